#!/usr/bin/env bash
# What comes in at the very end of a purge: a stop signal while "Finished
# with update" is written (its write held back by strace), in plain mode
# and in the terminal window, and an allocation that fails while a run that
# met a run-time error ends.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

FAIL_ALLOC=$(preload_path "$IDSTOOLS_BIN/../lib/libfail_alloc.so") || {
  echo "skipped: the failing allocator cannot be preloaded from here"
  exit 77
}
HAVE_STRACE=0
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null && HAVE_STRACE=1
WRITE_CALL=$(syscall_number write)

# A board of 20 records whose purge frees some: a report of a few lines.
BOARD=$E2E_WORK/board
mkdir -p "$BOARD/bbs"
gen_userfile "$BOARD/bbs/ids.bbs" 20 1
sweep "$BOARD" "$BOARD/full"
mv "$BOARD/bbs/idsnew.bbs" "$BOARD/expected.bbs"

board_drive() {
  local x
  x=$(pl_drive "$1")
  cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# completion_write TRACE: the 1-based number, among the write calls of an
# strace log (strings whole, -s 65536), of the one that carries the
# completion line; empty where none does.
completion_write() { awk '/^write\(/ { n++; if (index($0, "Finished with update")) { print n; exit } }' "$1"; }

# The process held by strace on the way out of a write (delay_exit).
held_in_write() {
  [[ $(_process_state "$1") == t && $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$WRITE_CALL" ]]
}

# The write that strace held back carried the completion line: the case
# tested what it says (a write numbered otherwise than in the reference
# run, on a loaded machine, would not).
expect_completion_delayed() {
  local delayed
  delayed=$(grep -m1 '^write(.*DELAYED' "$2")
  if [[ $delayed == *"Finished with update"* ]]; then
    ok "$1"
  else
    fail "$1: the write held back was another: ${delayed:0:200}"
  fi
}

# ------------------------------------- a stop signal while the line is written

# The write numbered N in a reference run may be another in the run that is
# held (a loaded machine that paints or writes once more on the way): a
# hold whose write does not carry the line is let go without a signal, and
# the run is made again, up to three times.
ATTEMPTS=3

# acctsweep to a pipe that is read: the completion line goes out in one
# write, which strace holds for a second and a half on its way back while
# SIGTERM comes in. The line was written: the exit code is 0, the report is
# whole, and nothing is said of a stop.
test_stop_while_line_written_plain() {
  local label="SIGTERM while the completion line is written, plain" x n attempt
  x=$(board_drive completion-plain)
  mkfifo "$x/pipe"
  cat "$x/pipe" >"$x/ref.out" &
  BBS_DRIVE_X=$x strace -o "$x/ref.trace" -s 65536 -e trace=write "$ACCTSWEEP" </dev/null >"$x/pipe" 2>/dev/null
  wait $!
  n=$(completion_write "$x/ref.trace")
  [[ -n $n ]] || {
    fail "$label: no write carried the completion line in the reference run"
    return
  }
  for ((attempt = 1; attempt <= ATTEMPTS; attempt++)); do
    rm -f "$x/bbs/idsnew.bbs"
    cat "$x/pipe" >"$x/run.out" &
    local reader=$!
    BBS_DRIVE_X=$x strace -o "$x/trace" -s 65536 -e trace=write -e inject=write:delay_exit=1500000:when="$n" \
      "$ACCTSWEEP" </dev/null >"$x/pipe" 2>"$x/run.err" &
    local tracer=$! signalled=0 pid=
    wait_until "$label: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
    wait_until "$label: held in the write" held_in_write "$pid" || return
    if E2E_DEADLINE=1 poll_until grep -q 'Finished with update' "$x/run.out"; then
      kill -TERM "$pid"
      signalled=1
    fi
    local rc=0
    wait "$tracer" || rc=$?
    wait "$reader"
    ((signalled)) && break
    echo "$label: attempt $attempt held another write; again"
  done
  if ((!signalled)); then
    fail "$label: in $ATTEMPTS runs the write held was never the completion line's"
    return
  fi
  expect_completion_delayed "$label: the write held back" "$x/trace"
  expect_eq "$label: exit code" 0 "$rc"
  expect_same_text "$label: the whole report, the completion line last" "$BOARD/full.out" "$x/run.out"
  expect_eq "$label: nothing said of a stop" "" "$(cat "$x/run.err")"
  expect_same_file "$label: the new file complete" "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs"
}

# acctsweep in a terminal window. strace holds the new file's flush for a
# while, so that the window paints the completion line at once, and holds
# the write of that paint on its way back while SIGTERM comes in. The line
# is on the screen: the exit code is 0 and nothing is said of a stop; the
# signal then closes the inactive window, as SIGTERM does.
test_stop_while_line_drawn() {
  local label="SIGTERM while the completion line is drawn" x n attempt
  local delay_flush=fsync:delay_exit=300000:when=1
  x=$(board_drive completion-window)
  term_setup
  term_start 100 30 bash -c 'BBS_DRIVE_X=$1 exec strace -o "$1/ref.trace" -s 65536 -e trace=write,fsync \
    -e inject="$2" "$3" 2>"$1/ref.err"' - "$x" "$delay_flush" "$ACCTSWEEP"
  term_wait_screen "(Inactive" || return
  term_keys q
  term_expect_exit 0 || return
  n=$(completion_write "$x/ref.trace")
  [[ -n $n ]] || {
    fail "$label: no write carried the completion line in the reference run"
    return
  }
  for ((attempt = 1; attempt <= ATTEMPTS; attempt++)); do
    rm -f "$x/bbs/idsnew.bbs"
    term_start 100 30 bash -c 'BBS_DRIVE_X=$1 exec strace -o "$1/trace" -s 65536 -e trace=write,fsync \
      -e inject="$2" -e inject=write:delay_exit=1500000:when="$3" "$4" 2>"$1/run.err"' - \
      "$x" "$delay_flush" "$n" "$ACCTSWEEP"
    local tracer drawn=0 pid=
    tracer=$(term_program_pid) || return
    wait_until "$label: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
    wait_until "$label: held in the write" held_in_write "$pid" || return
    term_screen_has "Finished with update" && drawn=1 && break
    echo "$label: attempt $attempt held another write; again"
    term_wait_screen "(Inactive" || return
    term_keys q
    term_expect_exit 0 || return
  done
  if ((!drawn)); then
    fail "$label: in $ATTEMPTS runs the write held was never the one that draws the line"
    return
  fi
  kill -TERM "$pid"
  term_expect_exit 0
  expect_completion_delayed "$label: the write held back" "$x/trace"
  expect_eq "$label: nothing said of a stop" "" "$(cat "$x/run.err")"
  expect_same_file "$label: the new file complete" "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs"
}

# --------------------------------- out of memory while a failed run ends

# A run that meets a run-time error (a partial record at the end of the
# user file: 100) ends with 203 when an allocation fails while it ends (its
# report, its error box, its word), as when one fails before: running out
# of memory replaces any ending, and the code is the report's. Every
# allocation of the run is failed in turn: each run ends with 203 and its
# report, or, where the run did without what it asked for (the exception's
# own memory has a reserve), with 100 and its report alone; the run past
# its last allocation with 100.
test_out_of_memory_while_ending() {
  local label="out of memory while a run with run-time error 100 ends"
  if [[ ! -f $FAIL_ALLOC ]]; then
    fail "$label: $FAIL_ALLOC was not built"
    return
  fi
  local x n=1 rc bad=0 outcomes=()
  x=$(pl_drive oom-ending)
  rec_store "$x/bbs/ids.bbs" 1 user_name='ALICE' level=0
  head -c 50 /dev/zero >>"$x/bbs/ids.bbs"
  while ((n < 2000)); do
    rm -f "$x/mark"
    rc=0
    BBS_DRIVE_X=$x LD_PRELOAD=$FAIL_ALLOC IDSTOOLS_FAIL_ALLOC=$n IDSTOOLS_FAIL_ALLOC_MARK=$x/mark \
      "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || rc=$?
    [[ -f $x/mark ]] || break
    local said_203=0
    grep -qE "^$(runtime_report_re 203)\$" "$x/run.err" && said_203=1
    if ! { ((rc == 203 && said_203)) || ((rc == 100 && !said_203)); }; then
      fail "$label: allocation $n failed: exit code $rc: $(head -c 300 "$x/run.err")"
      bad=1
    fi
    outcomes+=("$rc")
    n=$((n + 1))
  done
  if ((n == 1)); then
    fail "$label: no allocation was failed (is $FAIL_ALLOC preloaded?)"
    return
  fi
  ((bad)) || ok "$label: each of its $((n - 1)) allocations failed: 203 with its report, or 100 without it ($(printf '%s\n' "${outcomes[@]}" | sort | uniq -c | awk '{printf "%s x%s ", $2, $1}'))"
  expect_eq "$label: past its last allocation, exit code" 100 "$rc"
  expect_runtime_error "$label: past its last allocation, the report" "$x/run.err" 100 \
    "short record, 50 of 177 bytes"
}

test_out_of_memory_while_ending
if ((HAVE_STRACE)) && [[ -n $WRITE_CALL ]]; then
  test_stop_while_line_written_plain
  test_stop_while_line_drawn
else
  skip "a stop signal while the completion line is written" "no strace, or the number of write is not known here"
fi
finish
