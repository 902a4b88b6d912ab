#!/usr/bin/env bash
# A frame that the terminal does not take: the one write of acctsweep's
# window that carries "Finished with update" fails (EIO, ENOSPC, EPIPE and
# others, injected with strace). The window is drawn again whole, so that
# the inactive window shows the line and its caption says "q to close"; a
# terminal that refuses every write after it too gets a line on standard
# error, once it is given back, that says the window could not be drawn.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null || {
  echo "skipped: strace cannot trace here"
  exit 77
}
term_setup

# A board of 20 records whose purge frees some: a report of a few lines.
BOARD=$E2E_WORK/board
mkdir -p "$BOARD/bbs"
gen_userfile "$BOARD/bbs/ids.bbs" 20 1
sweep "$BOARD" "$BOARD/full"
mv "$BOARD/bbs/idsnew.bbs" "$BOARD/expected.bbs"
x=$(pl_drive frame)
cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"

# The write numbered N in a reference run may be another in the run that
# fails it (a loaded machine that paints once more on the way): a run whose
# failed write did not carry the line is made again, up to three times.
ATTEMPTS=3

# completion_write TRACE: the 1-based number, among the write calls of an
# strace log (strings whole), of the one that carries the completion line.
completion_write() { awk '/^write\(/ { n++; if (index($0, "Finished with update")) { print n; exit } }' "$1"; }
PPOLL_CALL=$(syscall_number ppoll)
inactive() {
  [[ $(term_title) == "(Inactive "* ]] || term_exited && return 0
  cmp -s "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs" && [[ $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$PPOLL_CALL" ]]
}
failed_write_carried_line() { grep '^write(.*INJECTED' "$1" | head -1 | grep -q 'Finished with update'; }

# The writes traced and failed are those to the pane's terminal alone (-P),
# so that standard error, a file, takes the word.
term_start 100 30 bash -c 'BBS_DRIVE_X=$1 exec strace -o "$1/ref.trace" -s 65536 -P "$(tty)" -e trace=write \
  "$2" 2>"$1/ref.err"' - "$x" "$ACCTSWEEP"
term_wait_screen "(Inactive"
term_keys q
term_expect_exit 0
expect_eq "reference run: nothing on standard error" "" "$(cat "$x/ref.err")"
N=$(completion_write "$x/ref.trace")
[[ -n $N ]] || fail "no write carried the completion line in the reference run"

# run_failing LABEL WHEN ERRNO: acctsweep in a window, with the writes WHEN
# (strace's when=) failing with ERRNO, until the first failed write is the
# one that carries the line; waits for the inactive window. False where it
# never was.
run_failing() {
  local label=$1 when=$2 err=$3 attempt
  for ((attempt = 1; attempt <= ATTEMPTS; attempt++)); do
    rm -f "$x/bbs/idsnew.bbs"
    term_start 100 30 bash -c 'BBS_DRIVE_X=$1 exec strace -o "$1/trace" -s 65536 -P "$(tty)" -e trace=write \
      -e inject=write:error="$2":when="$3" "$4" 2>"$1/run.err"' - "$x" "$err" "$when" "$ACCTSWEEP"
    local tracer pid=
    tracer=$(term_program_pid) || return 1
    wait_until "$label: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return 1
    # The window is inactive once its title says so, or, where the terminal
    # takes nothing, once the new file is complete and the program waits for
    # its input.
    wait_until "$label: the window inactive" inactive "$pid" || return 1
    failed_write_carried_line "$x/trace" && return 0
    # Another write failed (one of the set-up, say): whatever that run did,
    # it is not this case's.
    echo "$label: attempt $attempt failed another write; again"
    term_keys q
    wait_until "$label: the run to end" term_exited || return 1
  done
  fail "$label: in $ATTEMPTS runs the write failed was never the one that draws the line"
  return 1
}

for err in EIO ENOSPC EPIPE EFBIG EBADF ENXIO; do
  label="the completion line's frame failed once with $err"
  run_failing "$label" "$N" "$err" || continue
  term_wait_screen "Finished with update"
  term_wait_match '^ \(Inactive .*q to close'
  term_keys q
  term_expect_exit 0
  expect_same_file "$label: the new file" "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_eq "$label: nothing on standard error" "" "$(cat "$x/run.err")"
done

# The frame and every write to the terminal after it fail: once the window
# is closed, standard error says so.
label="the completion line's frame and every write to the terminal after it failed"
if run_failing "$label" "$N+" EIO; then
  term_keys q
  term_expect_exit 0
  expect_same_file "$label: the new file" "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_eq "$label: the word on standard error" \
    "acctsweep: the terminal did not take the window's last drawing (Input/output error), even drawn again: the window may not have shown it" \
    "$(cat "$x/run.err")"
fi
finish
