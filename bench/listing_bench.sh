#!/usr/bin/env bash
# Speed of the listing programs in a real terminal (a pane of a private tmux
# server, 120 x 40), on a generated user file of 1,300 records, so that each
# program writes its whole block (399 or 400 lines).
#
#   bench/listing_bench.sh [BIN_DIR]      (default build/bin)
#
#   PAIRS=N  interleaved pairs (default 11: a pair takes a few tens of ms, and
#            the times are of the order of 10 ms, where the noise of a shared
#            machine weighs most)
#
# For each of rollview1, rollview2 and rollview3:
#
#  - last record on screen, against cat: PAIRS interleaved pairs A B A B ...
#    of A, the program: from its start to the first capture of the pane that
#    shows the block's last record number, with End sent as soon as the
#    caption appears (the view is at the top otherwise); and B, cat of the
#    same block (the program's plain output) in the same pane, timed the same
#    way to the first capture that shows the block's last record. Prints each
#    pair's ratio A / B, and the least and the median of those ratios. The
#    captures (and every other tmux command) go through one control-mode
#    client (tmux -C) that stays attached, rather than a new tmux client
#    each. The shell reads a capture's reply a byte at a time: a look at a
#    full 120 x 40 pane costs about 3 ms, a look at its top row (where the
#    caption is) a third of a millisecond, so the look for the caption
#    captures that row only. Both times are upper bounds by a look. The
#    program's time also holds the wait for the caption and the End key,
#    which cat does not need.
#  - block written: PAIRS runs from the program's start to the program asleep
#    in its key wait, which it enters only after the last line is in the
#    window and the window is painted; read from /proc with shell builtins,
#    so that a look costs well under a millisecond. Least and median.
#  - key wait: CPU time used during 5 s of the key wait with no input (utime
#    + stime from /proc/PID/stat, and the scheduler's nanoseconds from
#    /proc/PID/schedstat).
#
# The start is stamped by the pane's shell just before it execs the program.
# Targets: the last record on screen at most 1.3x cat (judged on the median
# ratio), the block written in under 0.2 s, the key wait under 0.05 s of CPU.
#
# Exit status: 0 when it measured, whether or not the targets are met (a
# missed target says "target missed"); 1 when it could not measure.
set -euo pipefail

here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
bin_arg=${1:-$here/../build/bin}
pairs=${PAIRS:-11}

fail() {
  echo "listing_bench: $*" >&2
  exit 1
}
[[ -d $bin_arg ]] || fail "no directory $bin_arg: build first (cmake --preset default && cmake --build --preset default)"
bin=$(cd "$bin_arg" && pwd)
for program in gen_userfile rollview1 rollview2 rollview3; do
  [[ -x $bin/$program ]] || fail "no $bin/$program: build it first"
done
command -v tmux >/dev/null || fail "tmux is not installed"
[[ $pairs =~ ^[1-9][0-9]*$ ]] || fail "PAIRS must be a positive number, not '$pairs'"

export LC_NUMERIC=C
work=$(mktemp -d)
socket=rollbench-$$
server_pid=
# The server and its control client by their ids: a kill-server sent while
# the control client's reader is gone can leave both behind.
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  if [[ -n ${CONTROL_PID:-} ]]; then kill "$CONTROL_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bbs"
"$bin/gen_userfile" --seed 5 --records 1300 "$work/bbs/ids.bbs"

echo "listing_bench: $(date '+%Y-%m-%d %H:%M:%S %z')"
echo "machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), Linux $(uname -r), tmux $(tmux -V | cut -d' ' -f2)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rollview: $bin; $pairs interleaved pairs; figures in ms from the start"
((pairs >= 5)) || echo "note: fewer than 5 pairs, the figures are only indicative"

now_ns() { echo "${EPOCHREALTIME/./}000"; }

# The control client, attached to a session of its own that stays idle.
coproc CONTROL { exec tmux -L "$socket" -f /dev/null -C new-session -s control -x 80 -y 10 "exec sleep 100000" 2>&1; }
# tm COMMAND: runs a tmux command through the control client; its output
# lines in reply. Lines outside a %begin ... %end block are notifications.
tm() {
  printf '%s\n' "$1" >&"${CONTROL[1]}"
  read_reply
}
# read_reply: the next block's lines in reply; false for an %error block.
read_reply() {
  reply=()
  local line in_block=
  while IFS= read -r line <&"${CONTROL[0]}"; do
    if [[ -z $in_block ]]; then
      [[ $line == %begin* ]] && in_block=1
      continue
    fi
    [[ $line == %end* ]] && return 0
    [[ $line == %error* ]] && return 1
    reply+=("$line")
  done
  fail "the tmux control client went away"
}
# The client's own start answers with an empty block first: read replies
# until the one to this command comes, so that each later reply is its own.
tm "display -p control-ready" || true
for ((i = 0; i < 3; i++)); do
  [[ ${reply[0]:-} == control-ready ]] && break
  read_reply || true
done
[[ ${reply[0]:-} == control-ready ]] || fail "no tmux control client"
tm "display -p '#{pid}'" && server_pid=${reply[0]:-}

has_caption() { tm "capture-pane -p -S 0 -E 0 -t $session" && [[ ${reply[0]:-} == *'Zarnu Modem BBS User ID Listing'* ]]; }
last_on_screen() {
  local line
  tm "capture-pane -p -t $session" || return 1
  for line in "${reply[@]}"; do
    [[ $line == "$last "* ]] && return 0
  done
  return 1
}

# wait_for SECONDS TEST...: runs TEST until it succeeds, as fast as it can;
# false when the deadline passes first.
wait_for() {
  local deadline=$(($(now_ns) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(now_ns) < deadline)) || return 1
  done
}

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
  read -r wchan <"/proc/$pid/wchan" 2>/dev/null || true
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
  tm "new-session -d -s $session -x 120 -y 40 -e LC_ALL=C.UTF-8 \"sh -c 'date +%s%N > $work/t0; cd $work && $command'\"" ||
    fail "tmux could not start $command: ${reply[*]}"
  tm "display -p -t $session '#{pane_pid}'" || fail "no pane for $command"
  pid=${reply[0]}
}
stop() { tm "kill-session -t $session" || true; }
since_start() { echo $(($(now_ns) - $(cat "$work/t0"))); }

ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
list_ms() {
  local t out=
  for t; do out+="$(ms "$t") "; done
  echo "${out% }"
}

misses=()
# verdict VALUE TARGET NAME: sets judged to "met" or "target missed".
verdict() {
  if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then
    judged=met
  else
    judged="target missed"
    misses+=("$3")
  fi
}

for part in 1 2 3; do
  program=rollview$part
  last=$((part * 400 - 1))
  (cd "$work" && "$bin/$program" </dev/null >"block$part.txt") || fail "$program in plain mode failed"
  grep -q "^$last " "$work/block$part.txt" || fail "$program: record $last is not in its plain output"
  echo
  echo "$program ($(wc -l <"$work/block$part.txt") lines):"

  seen=() seen_cat=() ratios=()
  for ((i = 1; i <= pairs; i++)); do
    start "end$part$i"
    wait_for 10 has_caption || fail "$program: no window"
    tm "send-keys -t $session End"
    wait_for 10 last_on_screen || fail "$program: last record never shown"
    seen+=("$(since_start)")
    stop

    start "cat$part$i" "cat block$part.txt; exec sleep 600"
    wait_for 10 last_on_screen || fail "cat: last record never shown"
    seen_cat+=("$(since_start)")
    stop
    ratios+=("$(awk -v a="${seen[-1]}" -v b="${seen_cat[-1]}" 'BEGIN { printf "%.3f", a / b }')")
  done
  med=$(median "${ratios[@]}")
  verdict "$med" 1.3 "$program: last record on screen against cat"
  printf '  last record on screen / cat: min %.2fx  median %.2fx  target <= 1.3x: %s\n' \
    "$(least "${ratios[@]}")" "$med" "$judged"
  printf '      pairs: %s\n' "${ratios[*]}"
  printf '      ms: %s min %s median %s; cat min %s median %s\n' "$program" \
    "$(ms "$(least "${seen[@]}")")" "$(ms "$(median "${seen[@]}")")" \
    "$(ms "$(least "${seen_cat[@]}")")" "$(ms "$(median "${seen_cat[@]}")")"

  written=()
  for ((i = 1; i <= pairs; i++)); do
    start "wait$part$i"
    wait_for 10 in_key_wait || fail "$program: never reached its key wait"
    written+=("$(since_start)")
    stop
  done
  verdict "$(median "${written[@]}")" 200000000 "$program: block written in under 0.2 s"
  printf '  block written, in the key wait: min %s ms  median %s ms  target under 200 ms: %s\n' \
    "$(ms "$(least "${written[@]}")")" "$(ms "$(median "${written[@]}")")" "$judged"
  printf '      runs: %s\n' "$(list_ms "${written[@]}")"

  # The key wait: 5 s without input.
  start "idle$part"
  wait_for 10 in_key_wait || fail "$program: never reached its key wait"
  ticks0=$(cpu_ticks "$pid") ns0=$(cpu_ns "$pid")
  sleep 5
  ticks1=$(cpu_ticks "$pid") ns1=$(cpu_ns "$pid")
  stop
  cpu_s=$(awk -v ns=$((ns1 - ns0)) 'BEGIN { printf "%.6f", ns / 1e9 }')
  verdict "$cpu_s" 0.05 "$program: key wait under 0.05 s of CPU"
  printf '  CPU in a 5 s key wait: %s s (schedstat); %s s (stat, %s ticks/s)  target under 0.05 s: %s\n' \
    "$cpu_s" "$(awk -v t=$((ticks1 - ticks0)) -v hz="$ticks_per_s" 'BEGIN { printf "%.3f", t / hz }')" \
    "$ticks_per_s" "$judged"
done

echo
if ((${#misses[@]} == 0)); then
  echo "every target met"
else
  echo "target missed: ${#misses[@]}:"
  printf '  %s\n' "${misses[@]}"
fi
exit 0
