#!/usr/bin/env bash
# Speed and memory of acctsweep, against a minimal purge written for the
# measurement (bench/purge_ref.c), on the boards sysops have (0, 1,300 and
# 65,535 records) and on large user files (1,000,000 and 10,000,000), where
# it is also held against cp of the same file, cp followed by sync of the
# copy, a pipe and a terminal, all on the same disk.
#
#   bench/purge_bench.sh [BIN_DIR]        (default build/bin)
#
#   SMALL_SIZES="N.."  the boards' record counts (default "0 1300 65535")
#   SMALL_PAIRS=N      interleaved pairs at each of them (default 40; fewer
#                      than 30 is said to be indicative only)
#   SIZES="N.."        the large record counts (default "1000000 10000000"; a
#                      size is skipped, and says so, where the scratch disk
#                      has less free than it needs: 6 GB for 10,000,000)
#   PAIRS=N            interleaved pairs per comparison at the large sizes
#                      (default 5)
#   PIN=auto|none|CPUS the CPU the runs at the boards' sizes are pinned to
#                      with taskset (default auto: the CPU that was idlest
#                      over one second before they start; none: not pinned)
#   SCRATCH=DIR        where the scratch directory is made (default $TMPDIR or
#                      /tmp); its filesystem is printed, and it is removed at
#                      the end
#
# It compiles bench/purge_ref.c and bench/runstat.c with cc -O2, then:
#
# 1. Checks that the reference purges as acctsweep does: on a crafted user
#    file (every byte value in the report's fields, carriage returns,
#    backspaces, bells, length bytes above the capacity, the rules' edge
#    cases) and then on the generated file of each size, the reference's new
#    file and report must equal acctsweep's, byte for byte (cmp). Nothing is
#    timed before that holds; when it does not, the script stops with 2.
# 2. For each size, on a file from gen_userfile --seed 1, page cache warm,
#    times interleaved pairs A B A B ... (every output removed and the disk
#    synced before each run, untimed) and prints each pair's ratio A / B, and
#    the least and the median of those ratios, of the wall time and, beside
#    it, of the CPU time (user + system), so that a machine's noise (a CPU
#    shared with other work) can be told from a program's own waits:
#      acctsweep > log      against purge_ref > log (same report, same
#                           flushes: the new file and its directory)
#    and at the large sizes also:
#      acctsweep > log      against cp of the user file
#      acctsweep > log      against cp, then sync of the copy
#      acctsweep | cat > log  against acctsweep > log (both run by sh -c)
#      acctsweep in a terminal against acctsweep > log
#    Every run but the terminal's is timed by runstat from exec to exit
#    (from just before the exec to the end, on the monotonic clock), with
#    the CPU it ran and the time it stood ready while another task had its
#    CPU (the zombie's /proc/PID/schedstat); the rest of the wall time is
#    time asleep (disk flushes, the kernel's waits, sleeps). At the boards'
#    sizes it prints, for acctsweep and the reference, each one's median and
#    largest time asleep, and acctsweep's largest excess over the
#    reference's median time asleep: a fixed wait of the program shows there
#    in every run, as its run count over 5 ms. The terminal is a pane of a
#    private tmux server, 80 x 25, timed from the pane's shell just before
#    it execs acctsweep to the program asleep in its inactive window's wait,
#    which it enters only once "Finished with update" is in the window.
#    runstat also gives the peak resident set (wait4's ru_maxrss).
# 3. The CPU acctsweep uses while it waits, over 3 s of each wait (on the
#    first large size): the inactive window in the terminal, a full pipe
#    that nobody reads (ended with SIGTERM), and the open of a new user file
#    that another program holds a lease on (until the holder lets go).
# 4. Peak resident memory of acctsweep at every size and at 10,000 records.
#
# Targets (judged on the median ratio; the least is printed beside it):
# acctsweep at most 1.2x the reference purge at the boards' sizes, with no
# run asleep more than 5 ms beyond the reference's median, and at most 1.1x
# at the large sizes; peak memory under 8 MB (8192 kB) and flat (the largest
# at most 1.1x the smallest); no CPU in a wait (under 1 ms in 3 s); the pipe
# and the terminal at most 1.1x plain to a file. cp and cp + sync are for
# scale: no target. The pipe and the terminal are measured at the large
# sizes, where their cost per record shows: at a board's size a shell, cat
# or a tmux pane would be most of what is timed.
#
# Exit status: 0 when it measured, whether or not the targets are met (a
# missed target says "target missed" in the output); 1 when it could not
# measure (a program missing or failing); 2 when the reference's outputs
# differ from acctsweep's.
set -euo pipefail

here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
bin_arg=${1:-$here/../build/bin}
pairs=${PAIRS:-5}
sizes=${SIZES-1000000 10000000}
small_pairs=${SMALL_PAIRS:-40}
small_sizes=${SMALL_SIZES-0 1300 65535}
pin=${PIN:-auto}

fail() {
  echo "purge_bench: $*" >&2
  exit 1
}
[[ -d $bin_arg ]] || fail "no directory $bin_arg: build first (cmake --preset default && cmake --build --preset default)"
bin=$(cd "$bin_arg" && pwd)
for program in gen_userfile acctsweep; do
  [[ -x $bin/$program ]] || fail "no $bin/$program: build it first"
done
for tool in cc cmp perl awk; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ $pairs =~ ^[1-9][0-9]*$ ]] || fail "PAIRS must be a positive number, not '$pairs'"
[[ $small_pairs =~ ^[1-9][0-9]*$ ]] || fail "SMALL_PAIRS must be a positive number, not '$small_pairs'"
if [[ $pin != none ]]; then
  command -v taskset >/dev/null || fail "taskset is not installed (util-linux); PIN=none runs unpinned"
fi

work=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/purge-bench.XXXXXX")
socket=purgebench-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  [[ -n ${holder_pid:-} ]] && kill "$holder_pid" 2>/dev/null
  [[ -n ${reader_pid:-} ]] && kill "$reader_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bbs" "$work/tools" "$work/check/bbs"

cc -O2 -o "$work/tools/purge_ref" "$here/purge_ref.c" || fail "cannot compile $here/purge_ref.c"
cc -O2 -o "$work/tools/runstat" "$here/runstat.c" || fail "cannot compile $here/runstat.c"
ref=$work/tools/purge_ref
runstat=$work/tools/runstat

# Decimal points in the figures whatever the caller's locale.
export LC_NUMERIC=C
echo "purge_bench: $(date '+%Y-%m-%d %H:%M:%S %z')"
echo "machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "scratch: $work ($(df --output=fstype,source "$work" | tail -1 | tr -s ' '))"
echo "acctsweep: $bin/acctsweep; reference: bench/purge_ref.c (cc -O2); $small_pairs interleaved pairs at the boards' sizes, $pairs per comparison at the large ones"
((small_pairs >= 30)) || echo "note: fewer than 30 pairs at the boards' sizes, the figures are only indicative"
((pairs >= 5)) || echo "note: fewer than 5 pairs at the large sizes, the figures are only indicative"

user_file=$work/bbs/ids.bbs
new_file=$work/bbs/idsnew.bbs
ref_file=$work/bbs/idsref.bbs
copy=$work/bbs/copy.bbs
log=$work/log
export BBS_DRIVE_X=$work

remove_outputs() {
  rm -f "$new_file" "$ref_file" "$copy" "$log"
  sync
}

# run_timed PROGRAM [ARG]...: runs it under runstat (pinned with taskset to
# $pinned where that is set); sets t (wall seconds, exec to exit), cpu
# (user + system seconds, descendants included), asleep (seconds neither on
# a CPU nor waiting for one, of the program's own process) and rss (peak
# kB). A failing run means nothing can be measured.
pinned=
run_timed() {
  local user sys status ran delay
  local pin_with=()
  [[ -n $pinned ]] && pin_with=(taskset -c "$pinned")
  "${pin_with[@]}" "$runstat" "$work/stat" "$@" || true
  read -r t user sys rss status ran delay <"$work/stat" || fail "no figures from runstat for $*"
  ((status == 0)) || fail "$* ended with $status"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.6f", u + s }')
  asleep=$(awk -v t="$t" -v r="$ran" -v d="$delay" 'BEGIN { a = t - r - d; printf "%.6f", (a < 0 ? 0 : a) }')
}

sweep_file() { run_timed "$bin/acctsweep" </dev/null >"$log"; }
reference() { run_timed "$ref" "$user_file" "$ref_file" </dev/null >"$log"; }
copy_file() { run_timed cp "$user_file" "$copy"; }
copy_and_sync() { run_timed sh -c 'cp "$1" "$2" && exec sync "$2"' sh "$user_file" "$copy"; }
sweep_file_sh() { run_timed sh -c '"$1" </dev/null >"$2"' sh "$bin/acctsweep" "$log"; }
sweep_pipe_sh() { run_timed sh -c '"$1" </dev/null | cat >"$2"' sh "$bin/acctsweep" "$log"; }

# --- The outputs must agree ---------------------------------------------

# outputs_agree DIR: acctsweep with drive X at DIR, and the reference on the
# same user file; both new files and both reports must be the same bytes.
outputs_agree() {
  local dir=$1 status=0
  BBS_DRIVE_X=$dir "$bin/acctsweep" </dev/null >"$dir/acctsweep.log" || status=$?
  ((status == 0)) || fail "acctsweep on $dir/bbs/ids.bbs ended with $status"
  "$ref" "$dir/bbs/ids.bbs" "$dir/bbs/idsref.bbs" </dev/null >"$dir/ref.log" || fail "purge_ref on $dir/bbs/ids.bbs failed"
  local differ=
  if ! cmp "$dir/bbs/idsnew.bbs" "$dir/bbs/idsref.bbs"; then differ+=" new file"; fi
  if ! cmp "$dir/acctsweep.log" "$dir/ref.log"; then
    differ+=" report"
    diff "$dir/acctsweep.log" "$dir/ref.log" | head -20 >&2 || true
  fi
  if [[ -n $differ ]]; then
    echo "purge_bench: FAILED: the reference purge's output differs from acctsweep's (${differ# }), on $dir/bbs/ids.bbs; no ratio is printed" >&2
    exit 2
  fi
  echo "  same new file ($(stat -c %s "$dir/bbs/idsnew.bbs") bytes) and report ($(wc -l <"$dir/acctsweep.log") lines, $(stat -c %s "$dir/acctsweep.log") bytes): cmp finds no difference"
  rm -f "$dir/bbs/idsnew.bbs" "$dir/bbs/idsref.bbs" "$dir/acctsweep.log" "$dir/ref.log"
}

# A user file made to hit every rule and every byte rule of the report.
make_crafted() {
  perl -e '
    use strict;
    srand(16);
    my @levels = (0, 0, 1, 2, 5, 10, 10, 11, 50, 255);
    my @months = qw(Mar Apr May Jun Jul Dec mar APR mAY JUN);
    my @controls = (0, 7, 8, 8, 9, 10, 13, 13, 27, 31);
    sub field { my ($r, $at, $value, $length) = @_;
      substr($$r, $at, 1) = chr(defined $length ? $length : length $value);
      substr($$r, $at + 1, length $value) = $value; }
    sub noise { my ($n) = @_; join "", map { my $p = rand;
      $p < 0.6 ? chr(32 + int rand 95) : $p < 0.85 ? chr(127 + int rand 129) : chr($controls[rand @controls]) } 1 .. $n }
    sub rec { join "", map { chr int rand 256 } 1 .. 177 }
    open(my $out, ">:raw", $ARGV[0]) or die "$ARGV[0]: $!";
    # Every byte value in a name, at level 0.
    for my $b (0 .. 255) {
      my $r = rec();
      field(\$r, 0, chr($b) x 3 . "X" . chr($b) . "Y");
      substr($r, 61, 1) = chr 0;
      print $out $r;
    }
    # The address rule: NO followed by nothing, a letter, a non-letter.
    for my $street ("NO", "NO.", "NO Street Address...", "NORTH MAIN ST", "No Street", "NOBLE WAY", "N", "") {
      for my $city ("NO", "NO,", "NORFOLK, VA", "NOME", "AUSTIN") {
        for my $phone ("(___) ___-____", "(_", "(", "(555) 123-4567") {
          my $r = rec();
          field(\$r, 0, "ADDRESS TEST");
          field(\$r, 29, "12:00:00 Jan 01");
          substr($r, 61, 1) = chr 5;
          field(\$r, 81, $street); field(\$r, 117, $city); field(\$r, 153, "123"); field(\$r, 162, $phone);
          print $out $r;
        }
      }
    }
    # Random records, control bytes and length bytes above the capacity included.
    for (1 .. 20000) {
      my $r = rec();
      substr($r, 61, 1) = chr $levels[rand @levels];
      field(\$r, 0, noise(27), int rand 40);
      if (rand() < 0.6) {
        my $date = sprintf("%02d:%02d:%02d %s %02d", rand 24, rand 60, rand 60, $months[rand @months], 1 + rand 28);
        field(\$r, 29, $date, 9 + int rand 9);
      } else {
        field(\$r, 29, noise(16), int rand 30);
      }
      my $no = sub { (rand() < 0.5 ? "NO" : "") . noise(33) };
      field(\$r, 81, $no->(), int rand 45);
      field(\$r, 117, $no->(), int rand 45);
      field(\$r, 162, (rand() < 0.4 ? "(_" : "") . noise(12), int rand 20);
      my $p = rand;
      field(\$r, 153, $p < 0.3 ? sprintf("%d", rand 1e8) : $p < 0.6 ? noise(8) : "ABCDEFGH", int rand 12);
      print $out $r;
    }
    close($out) or die "$ARGV[0]: $!";
  ' "$1"
}

echo
echo "the reference against acctsweep, crafted user file:"
make_crafted "$work/check/bbs/ids.bbs"
outputs_agree "$work/check"

# --- Timing -------------------------------------------------------------

misses=()
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }

# verdict VALUE TARGET NAME: sets judged to "met" when VALUE <= TARGET, else
# to "target missed" and remembers NAME for the summary.
verdict() {
  if awk -v m="$1" -v t="$2" 'BEGIN { exit !(m <= t) }'; then
    judged="met"
  else
    misses+=("$3")
    judged="target missed"
  fi
}

most() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }

# compare NAME TARGET A B [N]: N (default PAIRS) pairs A B, each run after
# remove_outputs; prints the ratios A / B of the wall times with their least
# and median, the ratios of the CPU times beside them, and the times. TARGET
# "-" is none. The A runs' peak memory is kept in peak_a; the times asleep
# of both sides in sa and sb.
compare() {
  local name=$1 target=$2 a=$3 b=$4 n=${5:-$pairs} i ratios=() cpu_ratios=() ta=() tb=() ca=() cb=()
  sa=() sb=()
  peak_a=0
  for ((i = 0; i < n; i++)); do
    remove_outputs
    "$a"
    ta+=("$t") ca+=("$cpu") sa+=("$asleep")
    if ((rss > peak_a)); then peak_a=$rss; fi
    remove_outputs
    "$b"
    tb+=("$t") cb+=("$cpu") sb+=("$asleep")
    ratios+=("$(ratio "${ta[i]}" "$t")")
    cpu_ratios+=("$(ratio "${ca[i]}" "$cpu")")
  done
  local med
  med=$(median "${ratios[@]}")
  printf '  %-38s wall min %.2fx median %.2fx' "$name" "$(least "${ratios[@]}")" "$med"
  if [[ $target == - ]]; then
    echo "  (no target)"
  else
    verdict "$med" "$target" "$name at $records records"
    printf '  target <= %sx: %s\n' "$target" "$judged"
  fi
  printf '  %-38s  CPU min %.2fx median %.2fx  (user + system)\n' "" "$(least "${cpu_ratios[@]}")" "$(median "${cpu_ratios[@]}")"
  printf '      pairs (wall): %s\n' "${ratios[*]}"
  printf '      pairs (CPU):  %s\n' "${cpu_ratios[*]}"
  printf '      ms wall: A min %s median %s max %s; B min %s median %s max %s\n' \
    "$(ms "$(least "${ta[@]}")")" "$(ms "$(median "${ta[@]}")")" "$(ms "$(most "${ta[@]}")")" \
    "$(ms "$(least "${tb[@]}")")" "$(ms "$(median "${tb[@]}")")" "$(ms "$(most "${tb[@]}")")"
  printf '      ms CPU:  A min %s median %s; B min %s median %s\n' \
    "$(ms "$(least "${ca[@]}")")" "$(ms "$(median "${ca[@]}")")" "$(ms "$(least "${cb[@]}")")" "$(ms "$(median "${cb[@]}")")"
}

# asleep_beyond NAME: after a compare of acctsweep against the reference,
# the times asleep of both and acctsweep's largest excess over the
# reference's median; judged: no run more than 5 ms beyond it.
asleep_beyond() {
  local name=$1 ref_median over=0 worst=-1 x
  ref_median=$(median "${sb[@]}")
  for x in "${sa[@]}"; do
    x=$(awk -v a="$x" -v m="$ref_median" 'BEGIN { printf "%.6f", a - m }')
    awk -v x="$x" -v w="$worst" 'BEGIN { exit !(x > w) }' && worst=$x
    awk -v x="$x" 'BEGIN { exit !(x > 0.005) }' && over=$((over + 1))
  done
  verdict "$over" 0 "$name at $records records: a run asleep more than 5 ms beyond the reference"
  printf '      ms asleep: A median %s max %s; B median %s max %s\n' \
    "$(ms "$(median "${sa[@]}")")" "$(ms "$(most "${sa[@]}")")" "$(ms "$ref_median")" "$(ms "$(most "${sb[@]}")")"
  printf '  %-38s asleep beyond the reference'"'"'s median: at most %s ms, %d of %d runs over 5 ms  target none: %s\n' \
    "" "$(ms "$worst")" "$over" "${#sa[@]}" "$judged"
}

# --- The terminal -------------------------------------------------------

have_tmux=
command -v tmux >/dev/null 2>&1 && have_tmux=1
now_ns() { echo "${EPOCHREALTIME/./}000"; }
syscall_number() { perl -e "require 'syscall.ph'; print &SYS_$1" 2>/dev/null || echo "$2"; }
ppoll_number=$(syscall_number ppoll 271)
openat_number=$(syscall_number openat 257)

# asleep_in PID CALL: the process is asleep in system call number CALL,
# read from /proc with shell builtins.
asleep_in() {
  local stat call
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat%% *} == S ]] || return 1
  read -r call _ <"/proc/$1/syscall" 2>/dev/null || return 1
  [[ $call == "$2" ]]
}
is_acctsweep() {
  local comm
  read -r comm <"/proc/$1/comm" 2>/dev/null && [[ $comm == acctsweep ]]
}
# await SECONDS WHAT TEST...: polls TEST as fast as it can.
await() {
  local seconds=$1 what=$2
  local deadline=$(($(now_ns) + seconds * 1000000000))
  shift 2
  until "$@"; do
    (($(now_ns) < deadline)) || fail "$what within $seconds s"
  done
}
cpu_ns() { local ns; read -r ns _ <"/proc/$1/schedstat" && echo "$ns"; }

# wait_cpu NAME PID: the CPU time PID uses in the next 3 s (schedstat).
wait_cpu() {
  local before after
  before=$(cpu_ns "$2")
  sleep 3
  after=$(cpu_ns "$2")
  local ms
  ms=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')
  verdict "$ms" 0.999 "CPU in the wait: $1"
  printf '  %-38s %s ms of CPU in 3 s  target 0 (under 1 ms): %s\n' "$1" "$ms" "$judged"
}

measure_inactive_wait=
# In the terminal: sets t, and rss from the VmHWM of /proc/PID/status in
# the inactive window; with measure_inactive_wait set, also measures the CPU
# of the inactive window's wait before closing it.
sweep_terminal() {
  rm -f "$work/t0"
  tm kill-session -t sweep 2>/dev/null || true
  tm new-session -d -s sweep -x 80 -y 25 -e LC_ALL=C.UTF-8 -e BBS_DRIVE_X="$work" \
    "sh -c 'date +%s%N > $work/t0; cd $work && exec $bin/acctsweep'"
  local pid
  pid=$(tm display -p -t sweep '#{pane_pid}')
  await 900 "acctsweep reached no inactive window in the terminal" eval 'is_acctsweep "$pid" && asleep_in "$pid" "$ppoll_number"'
  local end
  end=$(now_ns)
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  # Its CPU to the inactive window (the scheduler's nanoseconds); its time
  # asleep is not told apart here.
  cpu=$(awk '{ printf "%.6f", $1 / 1e9 }' "/proc/$pid/schedstat")
  asleep=0
  tm capture-pane -p -t sweep | grep -q 'Finished with update' || fail "the terminal shows no \"Finished with update\" in the inactive window"
  if [[ -n $measure_inactive_wait ]]; then
    wait_cpu "the inactive window (terminal)" "$pid"
    measure_inactive_wait=
  fi
  tm send-keys -t sweep q
  await 30 "acctsweep did not close" eval '! [[ -e /proc/$pid ]]'
  t=$(awk -v a="$(cat "$work/t0")" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
}

# --- The waits ----------------------------------------------------------

full_pipe_wait() {
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  sleep 1000 <"$work/fifo" &
  reader_pid=$!
  "$bin/acctsweep" </dev/null >"$work/fifo" 2>/dev/null &
  local pid=$! status=0
  await 60 "acctsweep did not wait for room in a full pipe" asleep_in "$pid" "$ppoll_number"
  wait_cpu "a full pipe nobody reads" "$pid"
  kill -TERM "$pid"
  wait "$pid" || status=$?
  kill "$reader_pid" 2>/dev/null || true
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=
  ((status == 255)) || fail "acctsweep on a full pipe ended with $status after SIGTERM, not 255"
  rm -f "$work/fifo"
}

lease_wait() {
  : >"$new_file"
  perl -e '
    $SIG{IO} = "IGNORE";
    open(my $f, "<", $ARGV[0]) or die "$ARGV[0]: $!\n";
    defined fcntl($f, 1024, 0) or die "F_SETLEASE: $!\n";   # F_SETLEASE, F_RDLCK
    open(my $ready, ">", $ARGV[1]) or die; close $ready;
    sleep 1000;
  ' "$new_file" "$work/leased" 2>"$work/lease.err" &
  holder_pid=$!
  local deadline=$(($(now_ns) + 10 * 1000000000))
  until [[ -e $work/leased ]] || ! kill -0 "$holder_pid" 2>/dev/null; do
    (($(now_ns) < deadline)) || break
  done
  if [[ ! -e $work/leased ]]; then
    printf '  %-38s skipped: no lease could be taken (%s)\n' "a new user file under a lease" "$(cat "$work/lease.err")"
    kill "$holder_pid" 2>/dev/null || true
    holder_pid=
    return
  fi
  "$bin/acctsweep" </dev/null >/dev/null &
  local pid=$! status=0
  await 30 "acctsweep did not wait for the lease" asleep_in "$pid" "$openat_number"
  wait_cpu "a new user file under a lease" "$pid"
  kill "$holder_pid"
  wait "$holder_pid" 2>/dev/null || true
  holder_pid=
  wait "$pid" || status=$?
  ((status == 0)) || fail "acctsweep after the lease was given up ended with $status"
  rm -f "$work/leased"
}

# --- The run ------------------------------------------------------------

# idlest_cpu: the CPU of this process's allowed set that was idle the most
# over one second (/proc/stat), for the pinned runs.
idlest_cpu() {
  local allowed
  allowed=$(taskset -cp $$ | sed 's/.*: //')
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  after=$(grep '^cpu[0-9]' /proc/stat)
  awk -v allowed="$allowed" '
    BEGIN { n = split(allowed, parts, ","); for (i = 1; i <= n; i++) {
      if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) ok[c] = 1 } else ok[parts[i]] = 1 } }
    { cpu = substr($1, 4) + 0; idle = $5 + $6 }
    NR == FNR { first[cpu] = idle; next }
    (cpu in ok) && (best == "" || idle - first[cpu] > most) { best = cpu; most = idle - first[cpu] }
    END { print best }' <(echo "$before") <(echo "$after")
}

declare -A peaks=()

# --- The boards sysops have ---------------------------------------------

for records in $small_sizes; do
  [[ $records =~ ^[0-9]+$ ]] || fail "SMALL_SIZES holds '$records', not a record count"
  echo
  "$bin/gen_userfile" --seed 1 --records "$records" "$user_file"
  case $pin in
    none) pinned= ;;
    auto) pinned=$(idlest_cpu) ;;
    *) pinned=$pin ;;
  esac
  echo "$records records ($(stat -c %s "$user_file") bytes), load average $(cut -d' ' -f1-3 /proc/loadavg), runs pinned to CPU ${pinned:-(none)}:"
  cat "$user_file" >/dev/null
  outputs_agree "$work"
  echo "  ratios A / B over $small_pairs interleaved pairs A B A B ...:"
  compare "acctsweep / purge_ref" 1.2 sweep_file reference "$small_pairs"
  asleep_beyond "acctsweep / purge_ref"
  peaks[$records]=$peak_a
  pinned=
  rm -f "$user_file"
  remove_outputs
done

# --- Large user files ---------------------------------------------------

waits_done=
for records in $sizes; do
  [[ $records =~ ^[0-9]+$ ]] || fail "SIZES holds '$records', not a record count"
  echo
  # The user file, the new file and a second output of the same size, and
  # the reports, with room to spare: 6 GB for 10,000,000 records.
  need_kb=$((records * 600 / 1000))
  free_kb=$(df --output=avail -k "$work" | tail -1 | tr -d ' ')
  if ((free_kb < need_kb)); then
    echo "$records records: skipped, $((free_kb / 1048576)) GB free on the scratch disk, $(((need_kb + 1048575) / 1048576)) GB needed"
    continue
  fi
  "$bin/gen_userfile" --seed 1 --records "$records" "$user_file"
  echo "$records records ($(stat -c %s "$user_file") bytes), load average $(cut -d' ' -f1-3 /proc/loadavg):"
  cat "$user_file" >/dev/null
  cat "$user_file" >/dev/null
  outputs_agree "$work"
  echo "  ratios A / B over $pairs interleaved pairs A B A B ...:"
  compare "acctsweep / purge_ref" 1.1 sweep_file reference
  peak=$peak_a
  compare "acctsweep / cp" - sweep_file copy_file
  peak=$((peak_a > peak ? peak_a : peak))
  compare "acctsweep / cp + sync" - sweep_file copy_and_sync
  peak=$((peak_a > peak ? peak_a : peak))
  compare "acctsweep | cat > log / > log" 1.1 sweep_pipe_sh sweep_file_sh
  peaks[$records]=$peak
  echo "  peak resident memory of acctsweep > log: $peak kB (the most of its runs)"
  if [[ -n $have_tmux ]]; then
    compare "terminal (tmux 80x25) / > log" 1.1 sweep_terminal sweep_file
    echo "  peak resident memory of acctsweep in the terminal: $peak_a kB (VmHWM, the most of its runs)"
  else
    echo "  terminal: skipped, tmux is not installed"
  fi
  if [[ -z $waits_done ]]; then
    waits_done=1
    echo "  CPU while acctsweep waits:"
    if [[ -n $have_tmux ]]; then
      remove_outputs
      measure_inactive_wait=1
      sweep_terminal
    fi
    remove_outputs
    full_pipe_wait
    remove_outputs
    lease_wait
  fi
  rm -f "$user_file"
  remove_outputs
done

echo
"$bin/gen_userfile" --seed 1 --records 10000 "$user_file"
small=0
for ((i = 0; i < 3; i++)); do
  remove_outputs
  sweep_file
  small=$((rss > small ? rss : small))
done
peaks[10000]=$small
echo "peak resident memory of acctsweep (wait4 ru_maxrss, the most of its runs), kB:"
# Flat is judged from 10,000 records on, where the read buffer is full:
# below that it is only as large as the file.
low=${peaks[10000]} high=0 flat_high=0
for records in $(printf '%s\n' "${!peaks[@]}" | sort -n); do
  kb=${peaks[$records]}
  printf '  %10s records: %6s kB\n' "$records" "$kb"
  high=$((kb > high ? kb : high))
  if ((records >= 10000)); then
    low=$((kb < low ? kb : low))
    flat_high=$((kb > flat_high ? kb : flat_high))
  fi
done
verdict "$high" 8191 "peak memory under 8 MB"
printf '  largest %s kB, under 8 MB (8192 kB): %s\n' "$high" "$judged"
verdict "$(awk -v h="$flat_high" -v l="$low" 'BEGIN { printf "%.3f", h / l }')" 1.1 "peak memory flat"
printf '  flat from 10,000 records on: largest %.2fx the smallest (%s kB), at most 1.1x: %s\n' \
  "$(awk -v h="$flat_high" -v l="$low" 'BEGIN { print h / l }')" "$low" "$judged"

echo
if ((${#misses[@]} == 0)); then
  echo "every target met"
else
  echo "target missed: ${#misses[@]}:"
  printf '  %s\n' "${misses[@]}"
fi
exit 0
