#!/usr/bin/env bash
# A terminal that stops reading (a frozen ssh link, a stopped terminal
# emulator): the program's writes to it block for as long as nobody reads.
# The terminal here is the pty of script(1), which the shell it runs stops
# before the program starts, so that nothing reads what the program writes;
# SIGINT, SIGTERM, SIGHUP and SIGQUIT must still end the purge, with 255 within three
# seconds, whole records in the new file, the terminal's settings as they
# were and the word on standard error; also where the terminal takes a little
# more after the purge blocked, then nothing. And a terminal that stops reading
# after the purge has finished, while the window waits inactive: SIGTERM,
# SIGHUP and SIGQUIT close the window, with 0, although nothing can be
# written any more.
source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
need_space 200  # its files take up to 120 MB at once
command -v script >/dev/null 2>&1 || { echo "skipped: script is not installed"; exit 77; }
strace -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }
WRITE_CALL=$(syscall_number write)
[[ -n $WRITE_CALL ]] || { echo "skipped: the number of write on $(uname -m) is not known here"; exit 77; }

BIG=$E2E_WORK/big
mkdir -p "$BIG/bbs"
gen_userfile "$BIG/bbs/ids.bbs" 300000 11
sweep "$BIG" "$BIG/full"
expect_eq "reference run: exit code" 0 "$RC"
mv "$BIG/bbs/idsnew.bbs" "$BIG/expected.bbs"

SMALL=$E2E_WORK/small
mkdir -p "$SMALL/bbs"
gen_userfile "$SMALL/bbs/ids.bbs" 60 4
sweep "$SMALL" "$SMALL/full"
mv "$SMALL/bbs/idsnew.bbs" "$SMALL/expected.bbs"

# unread_start DIR HOW PROGRAM...: runs PROGRAM in DIR on a terminal of its
# own, the pty of script(1), 500 x 200 under TERM=xterm. HOW: "stopped",
# script is stopped by the shell it runs before PROGRAM starts; "piped",
# script writes what it reads to the FIFO DIR/output, which the test holds
# open and reads only when it wants to; "reading", script reads on. PROGRAM's
# exit code goes to DIR/rc, its standard error to DIR/err, the terminal's
# settings before and after it to DIR/stty.*. Sets UNREAD_SCRIPT (script's
# pid) and PROGRAM_PID once it runs.
unread_start() {
  local dir=$1 stop=$2
  shift 2
  local command stop_line=
  printf -v command '%q ' "$@"
  [[ $stop == stopped ]] && stop_line='kill -STOP "$(cat script.pid)"'
  cat >"$dir/run.sh" <<RUN
stty rows 200 cols 500
stty -g >stty.before
echo \$\$ >shell.pid
$stop_line
$command 2>err
echo \$? >rc.new
stty -g >stty.after
mv rc.new rc
RUN
  # script's input is a FIFO held open and never written: no end of input
  # reaches the program.
  mkfifo "$dir/input"
  exec {UNREAD_INPUT}<>"$dir/input"
  local output=/dev/null
  if [[ $stop == piped ]]; then
    output=$dir/output
    mkfifo "$output"
    exec {UNREAD_OUTPUT}<>"$output"
  fi
  # script runs the command with "$SHELL -c", which may be a shell that
  # forks it (dash, where SHELL is unset): script's pid and the session are
  # not taken from the shell's $PPID and $$.
  (cd "$dir" && echo "$BASHPID" >script.pid &&
    TERM=xterm SHELL=/bin/bash exec script -q -e -c "bash run.sh" /dev/null <"$dir/input" >"$output" 2>&1) &
  UNREAD_SCRIPT=$!
  PROGRAM_PID=
  wait_until "the program to start" program_started "$dir"
}

# The program runs in the session of script's shell (strace may stand between).
program_started() {
  local sid
  [[ -s $1/shell.pid ]] && sid=$(ps -o sid= -p "$(cat "$1/shell.pid")") &&
    PROGRAM_PID=$(pgrep -s "${sid// /}" -x acctsweep)
}

# unread_end: lets script read again and end, and waits for it.
unread_end() {
  kill -CONT "$UNREAD_SCRIPT" 2>/dev/null
  if [[ -n ${UNREAD_OUTPUT:-} ]]; then
    cat <&"$UNREAD_OUTPUT" >/dev/null &
    local drain=$!
    wait "$UNREAD_SCRIPT" 2>/dev/null
    kill "$drain" 2>/dev/null
    wait "$drain" 2>/dev/null
    exec {UNREAD_OUTPUT}<&-
    UNREAD_OUTPUT=
  fi
  wait "$UNREAD_SCRIPT" 2>/dev/null
  exec {UNREAD_INPUT}<&-
}

# The process PID sleeps in a write to its terminal (a pty), as the kernel
# shows it in /proc/PID/syscall and /proc/PID/wchan, three looks in a row.
blocked_on_terminal() {
  local look call fd rest
  for look in 1 2 3; do
    read -r call fd rest <"/proc/$1/syscall" 2>/dev/null || return 1
    [[ $call == "$WRITE_CALL" ]] || return 1
    [[ $(readlink "/proc/$1/fd/$((fd))") == /dev/pts/* ]] || return 1
    [[ $(cat "/proc/$1/wchan" 2>/dev/null) =~ ^(wait_woken|n_tty_write|tty_write)$ ]] || return 1
    sleep 0.05
  done
}

# expect_ends_soon LABEL DIR T0: the program's exit code is in DIR/rc within
# three seconds of T0 (microseconds); says how long it took.
expect_ends_soon() {
  local label=$1 dir=$2 t0=$3
  if E2E_DEADLINE=3 poll_until test -s "$dir/rc"; then
    ok "$label: ended after $((($(_e2e_now_us) - t0) / 1000)) ms"
  else
    fail "$label: still running 3 s after the signal"
  fi
}

expect_settings_kept() {
  expect_true "$1: the terminal's settings as they were" cmp -s "$2/stty.before" "$2/stty.after"
}

echo "case: a stop signal while the purge is blocked on the terminal"
for signal in TERM INT HUP QUIT; do
  x=$(pl_drive "unread-$signal")
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  label="SIG$signal, the terminal not read"
  # A job of its own: SIGINT is not ignored, as it is for a background job
  # of a shell without job control.
  # Every read of the user file (5,925 records) is slowed by 32 ms, so that
  # the terminal fills while the purge is well under way on any machine.
  set -m
  unread_start "$x" stopped env BBS_DRIVE_X="$x" \
    strace -o /dev/null -P "$x/bbs/ids.bbs" -e trace=read -e inject=read:delay_exit=32000 "$ACCTSWEEP"
  set +m
  [[ -n $PROGRAM_PID ]] || continue
  if ! wait_until "$label: the purge blocks in a write to the terminal" blocked_on_terminal "$PROGRAM_PID"; then
    unread_end
    continue
  fi
  ok "$label: blocked in write ($(cat "/proc/$PROGRAM_PID/wchan")), $(($(stat -c %s "$x/bbs/idsnew.bbs") / RECORD_SIZE)) records written"
  t0=$(_e2e_now_us)
  kill -"$signal" "$PROGRAM_PID"
  expect_ends_soon "$label" "$x" "$t0"
  expect_eq "$label: exit code" 255 "$(cat "$x/rc" 2>/dev/null)"
  expect_whole_prefix "$label: new file" "$x/bbs/idsnew.bbs" "$BIG/expected.bbs"
  expect_settings_kept "$label" "$x"
  expect_incomplete_word "$label: the stop said" "$x/err" "$x/bbs/idsnew.bbs"
  unread_end
done

# The terminal reads a little more once the purge blocks, then nothing, and
# the stop signal comes at that moment: it finds room for a few bytes (the
# write goes on, and blocks again), and the watch of the write must give the
# terminal up a second later. A few runs, as the signal may also fall after
# the write has filled the room again.
echo "case: the terminal takes a little more, then nothing"
for run in 1 2 3 4; do
  x=$(pl_drive "unread-little-$run")
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  label="run $run, SIGTERM after the terminal took a little more"
  unread_start "$x" piped env BBS_DRIVE_X="$x" \
    strace -o /dev/null -P "$x/bbs/ids.bbs" -e trace=read -e inject=read:delay_exit=32000 "$ACCTSWEEP"
  [[ -n $PROGRAM_PID ]] || continue
  if ! wait_until "$label: the purge blocks" blocked_on_terminal "$PROGRAM_PID"; then
    unread_end
    continue
  fi
  # The signal comes at once, while the terminal has room for what it took:
  # the purge writes that, and blocks again.
  dd if="$x/output" bs=4096 count=1 iflag=fullblock of=/dev/null status=none
  t0=$(_e2e_now_us)
  kill -TERM "$PROGRAM_PID"
  expect_ends_soon "$label" "$x" "$t0"
  expect_eq "$label: exit code" 255 "$(cat "$x/rc" 2>/dev/null)"
  expect_whole_prefix "$label: new file" "$x/bbs/idsnew.bbs" "$BIG/expected.bbs"
  expect_settings_kept "$label" "$x"
  unread_end
  rm -f "$x/bbs/idsnew.bbs"
done

echo "case: the terminal stops reading while the finished purge waits inactive"
for signal in TERM HUP QUIT; do
  x=$(pl_drive "unread-inactive-$signal")
  cp "$SMALL/bbs/ids.bbs" "$x/bbs/ids.bbs"
  label="SIG$signal in the inactive window, the terminal not read"
  unread_start "$x" reading env BBS_DRIVE_X="$x" "$ACCTSWEEP"
  [[ -n $PROGRAM_PID ]] || continue
  inactive() {
    cmp -s "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs" &&
      [[ $(cut -d' ' -f1 "/proc/$PROGRAM_PID/syscall" 2>/dev/null) == "$(syscall_number ppoll)" ]]
  }
  if ! wait_until "$label: the window waits inactive" inactive; then
    unread_end
    continue
  fi
  # Nothing reads the terminal any more, and another writer fills it.
  kill -STOP "$UNREAD_SCRIPT"
  cat /dev/zero >"$(readlink "/proc/$PROGRAM_PID/fd/1")" &
  filler=$!
  wait_until "$label: the terminal full" blocked_on_terminal "$filler"
  t0=$(_e2e_now_us)
  kill -"$signal" "$PROGRAM_PID"
  expect_ends_soon "$label" "$x" "$t0"
  expect_eq "$label: exit code" 0 "$(cat "$x/rc" 2>/dev/null)"
  expect_same_file "$label: new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_settings_kept "$label" "$x"
  expect_eq "$label: nothing on standard error" "" "$(cat "$x/err")"
  kill "$filler"
  wait "$filler" 2>/dev/null
  unread_end
done

finish
