#!/usr/bin/env bash
# The waits block on the terminal's input: five seconds of the key wait, and
# five of the inactive window after the end, cost under 0.05 s of CPU each.
# A CPU budget measured over an idle stretch, not a timing test: the
# stretch is the measurement, nothing waits on it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure

idle_seconds=5
budget_ticks=$(($(getconf CLK_TCK) * 5 / 100))  # 0.05 s

# User plus system CPU of a process, in clock ticks.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || fail "process $1 is gone"
  stat=${stat##*) }  # past the command name
  read -r -a fields <<< "$stat"
  echo $((fields[11] + fields[12]))  # utime, stime: fields 14 and 15 of the line
}

# expect_idle PID WHAT: the process spends at most the budget while idle.
expect_idle() {
  local before after
  before=$(cpu_ticks "$1")
  sleep "$idle_seconds"
  after=$(cpu_ticks "$1")
  (((after - before) <= budget_ticks)) ||
    fail "$2: $((after - before)) ticks of CPU in ${idle_seconds} s (budget $budget_ticks)"
  echo "$2: $((after - before)) ticks of CPU in ${idle_seconds} s"
}

echo "case: the key wait and the inactive window"
term_start 80 24 "$IDSTOOLS_BIN/wintest" --title Idle --lines 500 --wait-key
term_wait_screen "line 500"
pid=$(term_program_pid)
expect_idle "$pid" "key wait"
term_keys x
term_wait_title '(Inactive Idle)'
expect_idle "$pid" "inactive window"
term_keys q
term_expect_exit 0

finish
