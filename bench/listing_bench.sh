#!/usr/bin/env bash
# Speed of the listing programs in a real terminal (a private tmux server,
# 120 x 40), on a generated user file of 1,300 records, so that each program
# writes its whole block (399 or 400 lines):
#
#  - block written: from the program's start to the program asleep in its
#    key wait, which it enters only after the last line is in the window and
#    the window is painted. Read from /proc with shell builtins, so the
#    polling costs well under a millisecond per look.
#  - last record on screen: from the start to the first capture of the pane
#    that shows the block's last record number, with End sent as soon as the
#    caption appears (the view is at the top otherwise). Each capture runs a
#    tmux client, so this figure is an upper bound by a few milliseconds.
#  - the reference, side by side in the same run: cat of the same block (the
#    program's plain output) in the same pane, timed the same way to the
#    first capture that shows the block's last record; the ratio of the best
#    runs of the two is printed.
#  - key wait: CPU time used during 5 s of the key wait with no input:
#    utime + stime from /proc/PID/stat, and the scheduler's nanosecond figure
#    from /proc/PID/schedstat where the kernel has it.
#
# The start is stamped by the pane's shell just before it execs the program.
# Targets: block on screen under 0.2 s, key wait under 0.05 s of CPU.
#
#   bench/listing_bench.sh [BIN_DIR] [RUNS]   (default build/bin, 5 runs)
set -u

bin=${1:-${IDSTOOLS_BIN:-$(cd "${BASH_SOURCE[0]%/*}/.." && pwd)/build/bin}}
runs=${2:-5}
for program in gen_userfile rollview1 rollview2 rollview3; do
  [[ -x $bin/$program ]] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
socket=rollbench-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/bbs"
"$bin/gen_userfile" --seed 5 --records 1300 "$work/bbs/ids.bbs"

now_ns() { echo "${EPOCHREALTIME/./}000"; }
screen() { tm capture-pane -p -t "$session" 2>/dev/null; }

# wait_for SECONDS TEST...: runs TEST until it succeeds, as fast as it can;
# false when the deadline passes first.
wait_for() {
  local deadline=$(($(now_ns) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(now_ns) < deadline)) || return 1
  done
}

has_caption() { screen | head -n 1 | grep -q 'Zarnu Modem BBS User ID Listing'; }
last_on_screen() { screen | grep -q "^$last "; }
# The program (not the shell before its exec) asleep in a blocking poll.
in_key_wait() {
  local comm stat wchan
  read -r comm <"/proc/$pid/comm" || return 1
  [[ $comm == "$program" ]] || return 1
  read -r stat <"/proc/$pid/stat" || return 1
  stat=${stat##*) }
  [[ ${stat%% *} == S ]] || return 1
  # wchan has no line end: read answers false at its end but sets the value.
  wchan=
  read -r wchan <"/proc/$pid/wchan" 2>/dev/null
  [[ $wchan == *poll* ]]
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat" 2>/dev/null || echo 0; }
ticks_per_s=$(getconf CLK_TCK)

# start NAME [COMMAND]: the program (or the shell COMMAND) in a new session
# NAME; sets session and pid.
start() {
  session=$1
  local command=${2:-exec $bin/$program}
  rm -f "$work/t0"
  LANG=C.UTF-8 tm new-session -d -s "$session" -x 120 -y 40 -e LANG=C.UTF-8 \
    "sh -c 'date +%s%N > $work/t0; cd $work && $command'"
  pid=$(tm display -p -t "$session" '#{pane_pid}')
}
stop() { tm kill-session -t "$session" 2>/dev/null; }
since_start() { echo $(($(now_ns) - $(cat "$work/t0"))); }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
row() {
  local label=$1 max=0 t out=""
  shift
  for t; do
    out+="$(ms "$t") "
    ((t > max)) && max=$t
  done
  printf '%-10s %-24s %s| max %s ms\n' "$program" "$label" "$out" "$(ms "$max")"
}
least() {
  local t min=$1
  for t; do ((t < min)) && min=$t; done
  echo "$min"
}

echo "$runs runs each; figures in ms from the program's start"
for part in 1 2 3; do
  program=rollview$part
  last=$((part * 400 - 1))
  written=() seen=() seen_cat=()
  (cd "$work" && LANG=C.UTF-8 "$bin/$program" </dev/null >"block$part.txt")
  for ((run = 1; run <= runs; run++)); do
    start "wait$part$run"
    wait_for 10 in_key_wait || { echo "$program: never reached its key wait" >&2; exit 1; }
    written+=("$(since_start)")
    stop

    start "end$part$run"
    wait_for 10 has_caption || { echo "$program: no window" >&2; exit 1; }
    tm send-keys -t "$session" End
    wait_for 10 last_on_screen || { echo "$program: last record never shown" >&2; exit 1; }
    seen+=("$(since_start)")
    stop

    start "cat$part$run" "cat block$part.txt; exec sleep 600"
    wait_for 10 last_on_screen || { echo "cat: last record never shown" >&2; exit 1; }
    seen_cat+=("$(since_start)")
    stop
  done
  row "block written, waiting" "${written[@]}"
  row "last record on screen" "${seen[@]}"
  program=cat row "last record on screen" "${seen_cat[@]}"; program=rollview$part
  printf '%-10s %-24s %s (best of %s each)\n' "$program" "ratio to cat, last record" \
    "$(awk -v a="$(least "${seen[@]}")" -v b="$(least "${seen_cat[@]}")" 'BEGIN { printf "%.2f", a / b }')" "$runs"

  # The key wait: 5 s without input.
  start "idle$part"
  wait_for 10 in_key_wait || { echo "$program: never reached its key wait" >&2; exit 1; }
  ticks0=$(cpu_ticks "$pid") ns0=$(cpu_ns "$pid")
  sleep 5
  ticks1=$(cpu_ticks "$pid") ns1=$(cpu_ns "$pid")
  stop
  printf '%-10s %-24s %s s (stat, %s ticks/s); %s s (schedstat)\n' "$program" "CPU in a 5 s key wait" \
    "$(awk -v t=$((ticks1 - ticks0)) -v hz="$ticks_per_s" 'BEGIN { printf "%.3f", t / hz }')" \
    "$ticks_per_s" "$(awk -v ns=$((ns1 - ns0)) 'BEGIN { printf "%.6f", ns / 1e9 }')"
done
