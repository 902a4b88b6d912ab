#!/usr/bin/env bash
# Speed and memory of acctsweep on a large user file, against cp of the same
# file on the same disk.
#
# Builds a user file of 1,000,000 records (177 MB) with gen_userfile in a
# scratch directory, warms the page cache with it, and then times, best of
# RUNS each:
#   - acctsweep in plain mode, report to /dev/null (it reads the user file,
#     writes the new user file and flushes it to disk before it finishes);
#   - cp of the user file to a new file in the same directory;
#   - cp followed by sync of the copy, which flushes it to disk as acctsweep
#     does with its new file.
# Each output file is removed before each run, untimed. Then it measures the
# peak resident memory of each (GNU time's %M where /usr/bin/time is
# installed, otherwise the VmHWM of /proc/PID/status, polled until the
# process ends), and the share of records the purge freed, counted from the
# new user file.
#
# Targets: acctsweep at most 2x cp; peak memory under 10 MB whatever the
# file's size (a small file is measured too, to show it does not grow).
#
#   bench/purge_bench.sh [BIN_DIR] [RUNS]   (default build/bin, 3 runs)
#   RECORDS=N and SCRATCH=DIR change the file size and where it is made.
set -euo pipefail

bin=${1:-${IDSTOOLS_BIN:-$(cd "${BASH_SOURCE[0]%/*}/.." && pwd)/build/bin}}
runs=${2:-3}
records=${RECORDS:-1000000}
for program in gen_userfile acctsweep; do
  [[ -x $bin/$program ]] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done

work=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/purge-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bbs" "$work/small/bbs"
user_file=$work/bbs/ids.bbs
new_file=$work/bbs/idsnew.bbs
copy=$work/bbs/copy.bbs

echo "scratch: $work ($(df -h --output=source,fstype "$work" | tail -1 | tr -s ' '))"
"$bin/gen_userfile" --seed 1 --records "$records" "$user_file"
echo "user file: $records records, $(stat -c %s "$user_file") bytes"

sweep() { BBS_DRIVE_X=$work "$bin/acctsweep" </dev/null >/dev/null; }
copy_file() { cp "$user_file" "$copy"; }
copy_and_sync() { cp "$user_file" "$copy" && sync "$copy"; }
remove_outputs() { rm -f "$new_file" "$copy" "$work/log"; sync; }

# Reads the user file twice, so both programs start from a warm page cache.
cat "$user_file" >/dev/null
cat "$user_file" >/dev/null

# wall COMMAND: seconds of wall time, microsecond resolution, no fork in
# the timed span.
wall() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# best COMMAND: the least wall time of RUNS runs; prints every run to stderr.
best() {
  local i t min=
  for ((i = 0; i < runs; i++)); do
    remove_outputs
    t=$(wall "$@")
    printf ' %s' "$t" >&2
    if [[ -z $min ]] || awk -v t="$t" -v m="$min" 'BEGIN { exit !(t < m) }'; then min=$t; fi
  done
  echo "$min"
}

# peak_kb PROGRAM [ARG]...: the peak resident memory of the program in kB,
# its standard output to /dev/null.
if [[ -x /usr/bin/time ]]; then
  memory_method="GNU time %M"
  peak_kb() {
    /usr/bin/time -f %M -o "$work/time.out" "$@" </dev/null >/dev/null
    tail -1 "$work/time.out"
  }
else
  memory_method="VmHWM polled from /proc"
  peak_kb() {
    "$@" </dev/null >/dev/null &
    local pid=$! hwm=0 key value
    while [[ -r /proc/$pid/status ]]; do
      while read -r key value _; do
        [[ $key == VmHWM: ]] && ((value > hwm)) && hwm=$value
      done <"/proc/$pid/status" 2>/dev/null || true
    done
    wait "$pid"
    echo "$hwm"
  }
fi

max_peak() {
  local i kb max=0
  for ((i = 0; i < runs; i++)); do
    remove_outputs
    kb=$(peak_kb "$@")
    ((kb > max)) && max=$kb
  done
  echo "$max"
}

echo "wall time, seconds (each run, then the best):"
printf '  acctsweep    ' >&2
t_sweep=$(best sweep)
echo " -> $t_sweep"
printf '  cp           ' >&2
t_cp=$(best copy_file)
echo " -> $t_cp"
printf '  cp + sync    ' >&2
t_cp_sync=$(best copy_and_sync)
echo " -> $t_cp_sync"
awk -v s="$t_sweep" -v c="$t_cp" -v cs="$t_cp_sync" 'BEGIN {
  printf "ratio acctsweep / cp:        %.2f (target at most 2)\n", s / c
  printf "ratio acctsweep / cp + sync: %.2f\n", s / cs
}'

# The report kept in a log: straight into the file, and through a pipe (a
# reader that waits for lines gets them gathered a few milliseconds at a
# time, not a write per line). Target: the pipe at most 1.1x the file.
sweep_to_log() { BBS_DRIVE_X=$work "$bin/acctsweep" </dev/null >"$work/log"; }
sweep_through_pipe() { BBS_DRIVE_X=$work "$bin/acctsweep" </dev/null | cat >"$work/log"; }
echo "the report kept in a log, seconds:"
printf '  acctsweep > log        ' >&2
t_log=$(best sweep_to_log)
echo " -> $t_log"
printf '  acctsweep | cat > log  ' >&2
t_pipe=$(best sweep_through_pipe)
echo " -> $t_pipe"
awk -v p="$t_pipe" -v l="$t_log" 'BEGIN { printf "ratio pipe / file:          %.2f (target at most 1.1)\n", p / l }'

"$bin/gen_userfile" --seed 1 --records 10000 "$work/small/bbs/ids.bbs"
echo "peak resident memory, kB ($memory_method, the most of $runs runs):"
echo "  acctsweep, $records records: $(max_peak env BBS_DRIVE_X="$work" "$bin/acctsweep")"
echo "  acctsweep, 10000 records:    $(max_peak env BBS_DRIVE_X="$work/small" "$bin/acctsweep")"
echo "  cp:                          $(max_peak cp "$user_file" "$copy")"

# The share of records freed: new-file records whose name is "***" with
# access level 0, and how many of those were freed already in the user file.
sweep
perl -e '
  my ($in, $out) = @ARGV;
  open(my $a, "<:raw", $in) or die "$in: $!";
  open(my $b, "<:raw", $out) or die "$out: $!";
  my ($ra, $rb, $total, $freed, $before) = ("", "", 0, 0, 0);
  sub free_slot { my $r = shift; substr($r, 0, 4) eq "\x03***" && ord(substr($r, 61, 1)) == 0 }
  while (read($a, $ra, 177) == 177 && read($b, $rb, 177) == 177) {
    $total++;
    $freed++ if free_slot($rb);
    $before++ if free_slot($ra);
  }
  printf "records freed in the new file: %d of %d (%.1f%%); already free in the user file: %d (%.1f%%); freed by this run: %d (%.1f%%)\n",
    $freed, $total, 100 * $freed / $total, $before, 100 * $before / $total,
    $freed - $before, 100 * ($freed - $before) / $total;
' "$user_file" "$new_file"
