#!/usr/bin/env bash
# The board's locks around a purge, each with the real holder: a board
# process that asks for a blocking write lock (fcntl, as a board's software
# takes one, and flock(1)) while the purge waits on its output (a pipe
# nobody reads, less not scrolled, a terminal emulator that stopped reading,
# a window suspended with Ctrl+Z); a board that keeps the user file locked
# from before the purge, or takes the lock mid-run, with and without a
# terminal and --wait; a stop in the lock wait and in the settle, before
# anything was created; and a stop acted on at the next buffer read where
# the purge writes no report line for a long while.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

HAVE_STRACE=0
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null && HAVE_STRACE=1
HAVE_TMUX=0
command -v tmux >/dev/null && HAVE_TMUX=1
WRITE_CALL=$(syscall_number write)
PPOLL_CALL=$(syscall_number ppoll)

# The reference board: 200,000 records, a report of about 100,000 lines
# that fills any pipe or terminal; and its purge.
REF=$E2E_WORK/ref
mkdir -p "$REF/bbs"
gen_userfile "$REF/bbs/ids.bbs" 200000 31
sweep "$REF" "$REF/run"
[[ $RC == 0 ]] || fail "reference run: exit code $RC"
mv "$REF/bbs/idsnew.bbs" "$REF/expected.bbs"

# A small board of 2,000 records, and its purge.
SMALL=$E2E_WORK/small
mkdir -p "$SMALL/bbs"
gen_userfile "$SMALL/bbs/ids.bbs" 2000 32
sweep "$SMALL" "$SMALL/run"
mv "$SMALL/bbs/idsnew.bbs" "$SMALL/expected.bbs"

# board NAME: a drive X holding the reference board (a hard link: no run
# writes the user file, and no board locks it); prints it.
board() {
  local x
  x=$(pl_drive "$1")
  ln "$REF/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$REF/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# locked_board NAME [big]: a drive X with a copy of its own of the small
# board (or the reference board), for a board that locks or writes it.
locked_board() {
  local x
  x=$(pl_drive "$1")
  cp "$([[ ${2:-} == big ]] && echo "$REF" || echo "$SMALL")/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# board_asks FILE KIND SECONDS [WRITE]: the board asks for a blocking lock
# of KIND (fcntl: a POSIX write lock, F_SETLKW; flock: flock LOCK_EX) on
# FILE, as its software does before it writes, and gives up after SECONDS;
# with WRITE it changes record 1 (its access level) while it holds the lock.
# Prints the milliseconds it waited, or "held up" where it gave up.
board_asks() {
  perl -MFcntl -MFcntl=:flock -MTime::HiRes=time -e '
    my ($file, $kind, $limit, $write) = @ARGV;
    sysopen(my $f, $file, O_RDWR) or die "$file: $!";
    my $t = time;
    $SIG{ALRM} = sub { print "held up\n"; exit 0 };
    alarm($limit);
    if ($kind eq "flock") {
      flock($f, LOCK_EX) or die "flock: $!";
    } else {
      my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl($f, F_SETLKW, $lock) or die "lock: $!";
    }
    alarm(0);
    my $waited = int((time - $t) * 1000);
    if ($write) {
      sysseek($f, 61, 0) or die; sysread($f, my $level, 1) == 1 or die;
      sysseek($f, 61, 0) or die; syswrite($f, chr((ord($level) + 1) % 256)) == 1 or die;
    }
    print "$waited\n";' "$@"
}

# hold_lock FILE KIND READY: a board process that takes a lock of KIND
# (fcntl: a POSIX write lock; flock: LOCK_EX) on FILE, waiting for it, and
# holds it until SIGTERM; its pid goes into READY once it has it.
hold_lock() {
  exec perl -MFcntl -MFcntl=:flock -e '
    my ($file, $kind, $ready) = @ARGV;
    sysopen(F, $file, O_RDWR) or die "$file: $!";
    if ($kind eq "flock") {
      flock(F, LOCK_EX) or die "flock: $!";
    } else {
      my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl(F, F_SETLKW, $lock) or die "lock: $!";
    }
    $SIG{TERM} = sub { exit 0 };
    open(my $r, ">", $ready) or die; print $r $$; close $r;
    sleep 600;' "$@"
}

# The purge PID waits on its output: stopped (as a job, or traced by an
# strace that is stopped as a job), or asleep in a write or a wait for
# room, three looks in a row, with records in its new file.
waits_on_output() {
  local pid=$1 new_file=$2 look call rest
  [[ -n $pid && -s $new_file ]] || return 1
  for look in 1 2 3; do
    case $(_process_state "$pid") in
      T) ;;
      t) [[ $(_process_state "$(ps -o ppid= -p "$pid" | tr -d ' ')") == T ]] || return 1 ;;
      S)
        read -r call rest <"/proc/$pid/syscall" 2>/dev/null || return 1
        [[ $call == "$WRITE_CALL" || $call == "$PPOLL_CALL" ]] || return 1
        ;;
      *) return 1 ;;
    esac
    sleep 0.05
  done
}

# slowed_purge X: in SLOWED_PURGE, the command that runs acctsweep on drive
# X with every read of its user file slowed by 20 ms (strace), so that a
# window or a stream is well under way while the test acts on it.
slowed_purge() {
  SLOWED_PURGE=(env BBS_DRIVE_X="$1" strace -o /dev/null -P "$1/bbs/ids.bbs" -e trace=read
    -e inject=read:delay_exit=20000 "$ACCTSWEEP")
}

# purge_under PARENT LABEL: waits until acctsweep runs as a child of PARENT
# (its shell, or the strace that runs it); its pid in PURGE_PID.
purge_under() {
  PURGE_PID=
  _PURGE_PARENT=$1
  wait_until "$2: the purge runs" eval 'PURGE_PID=$(pgrep -P "$_PURGE_PARENT" -x acctsweep)'
}

# The waits of a purge: in the wait for a lock, or in the settle.
in_lock_wait() { [[ $(cat "/proc/$1/wchan" 2>/dev/null) =~ (setlk|lock) ]]; }
in_settle() {
  local wchan=
  read -r wchan <"/proc/$1/wchan" 2>/dev/null
  [[ $wchan =~ nanosleep ]]
}
# in_settle_or_ended PID: in its settle, or already ended (a zombie not yet
# waited for): the poll need not wait for a settle that is over.
in_settle_or_ended() {
  in_settle "$1" && return 0
  local stat=
  read -r stat <"/proc/$1/stat" 2>/dev/null
  stat=${stat##*) }
  [[ ${stat%% *} == Z ]]
}

NOTHING_CREATED="acctsweep: stopped before anything was created: the new user file x:\\bbs\\idsnew.bbs was left as it was"
waiting_line() { echo "acctsweep: x:\\bbs\\ids.bbs ($1/bbs/ids.bbs) is locked by another program; waiting for it to be released"; }

# ------------------------------------- no lock held while the output waits

# expect_board_not_held LABEL FILE: a board that asks for a write lock, and
# then a flock, gets each at once (within two seconds at most).
expect_board_not_held() {
  local label=$1 file=$2 kind waited
  for kind in fcntl flock; do
    waited=$(board_asks "$file" "$kind" 2)
    if [[ $waited =~ ^[0-9]+$ ]]; then
      ok "$label: the board's $kind lock taken after $waited ms"
    else
      fail "$label: the board's $kind lock $waited for 2 s"
    fi
  done
}

# A pipe nobody reads: the board takes its lock, writes record 1 under it
# and lets it go; once the report is read on, the purge ends with 32 (the
# change seen), not "Finished with update".
test_pipe_not_read() {
  local label="a pipe nobody reads" x
  x=$(locked_board pipe big)
  mkfifo "$x/pipe"
  exec {held}<>"$x/pipe"
  BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/pipe" 2>"$x/run.err" &
  local pid=$!
  if wait_until "$label: the purge waits on its output" waits_on_output "$pid" "$x/bbs/idsnew.bbs"; then
    expect_board_not_held "$label" "$x/bbs/ids.bbs"
    local waited
    waited=$(board_asks "$x/bbs/ids.bbs" fcntl 2 write)
    expect_match "$label: the board writes record 1 under its lock at once" '^[0-9]+$' "$waited"
  fi
  exec {out}<"$x/pipe"
  cat <&"$out" {held}<&- >"$x/run.out" &
  local reader=$!
  exec {held}<&- {out}<&-
  local rc=0
  wait "$pid" || rc=$?
  wait "$reader"
  expect_eq "$label: the board's write seen: exit code" 32 "$rc"
  expect_runtime_error "$label: the report" "$x/run.err" 32 "the user file changed while it was read"
  expect_not_finished "$label" "$x/run.out"
}

# The pager: acctsweep | less in a terminal, never scrolled.
test_pager() {
  if ((!HAVE_TMUX)) || ! command -v less >/dev/null; then
    skip "less not scrolled" "no tmux or no less"
    return
  fi
  local label="less not scrolled" x
  x=$(board pager)
  term_start 100 30 bash -c 'BBS_DRIVE_X=$1 "$2" 2>"$1/run.err" | less' pager "$x" "$ACCTSWEEP"
  term_wait_screen "Access=0"
  purge_under "$(term_program_pid)" "$label" || return
  local pid=$PURGE_PID
  if wait_until "$label: the purge waits on its output" waits_on_output "$pid" "$x/bbs/idsnew.bbs"; then
    expect_board_not_held "$label" "$x/bbs/ids.bbs"
  fi
  term_keys q
  wait_until "$label: the purge ends when less does" process_gone "$pid"
  expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$REF/expected.bbs"
}

# A terminal emulator that stopped reading: the tmux server stopped while the
# window writes.
test_terminal_not_read() {
  if ((!HAVE_TMUX || !HAVE_STRACE)); then
    skip "a terminal that stopped reading" "no tmux or no strace"
    return
  fi
  local label="a terminal that stopped reading" x
  x=$(board unread)
  # Every read of the user file slowed by 20 ms: the window is under way
  # when the terminal stops.
  slowed_purge "$x"
  term_start 100 30 "${SLOWED_PURGE[@]}"
  term_wait_screen "Ctrl+C"
  purge_under "$(term_program_pid)" "$label" || return
  local pid=$PURGE_PID server
  server=$(tmux_flag pid)
  # The stopped server answers no tmux command: no failed check shows the
  # screen until it runs again.
  local socket=$TERM_SOCKET
  TERM_SOCKET=
  kill -STOP "$server"
  at_exit kill -CONT "$server"
  local waited=0
  poll_until waits_on_output "$pid" "$x/bbs/idsnew.bbs" && waited=1
  ((waited)) && expect_board_not_held "$label" "$x/bbs/ids.bbs"
  kill -TERM "$pid"
  kill -CONT "$server"
  TERM_SOCKET=$socket
  ((waited)) || fail "timed out waiting for $label: the purge waits on its output"
  wait_until "$label: the purge ends" process_gone "$pid"
  expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$REF/expected.bbs"
}

# The window suspended with Ctrl+Z from an interactive shell.
test_suspended_window() {
  if ((!HAVE_TMUX || !HAVE_STRACE)); then
    skip "a window suspended with Ctrl+Z" "no tmux or no strace"
    return
  fi
  local label="a window suspended with Ctrl+Z" x
  x=$(board suspended)
  term_shell_start 100 30
  slowed_purge "$x"
  term_shell_run "${SLOWED_PURGE[@]}"
  term_wait_screen "Ctrl+C"
  purge_under "$(cat "$E2E_WORK/pid")" "$label" || return
  local pid=$PURGE_PID
  term_keys C-z
  term_wait_screen "Stopped"
  if wait_until "$label: the purge waits, stopped" waits_on_output "$pid" "$x/bbs/idsnew.bbs"; then
    expect_board_not_held "$label" "$x/bbs/ids.bbs"
  fi
  term_keys -l 'fg'
  term_keys Enter
  term_wait_screen "Ctrl+C"
  term_keys C-c
  term_wait_screen "interrupted: new file incomplete"
  term_keys q
  term_expect_exit 255
  expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$REF/expected.bbs"
}

# --------------------------------------------- a board that keeps its lock

# The board holds the user file locked from before the purge, with a
# terminal or without one (cron: standard input, output and error not a
# terminal), with fcntl or flock(1):
#   without a terminal, --wait=N ends the wait after N seconds with 33 and
#   nothing created, and --wait=0 does not wait at all; with a terminal and
#   no --wait the wait has no bound, and a stop signal ends it, saying that
#   nothing was created.
test_kept_lock() {
  local c
  local cases=(
    "fcntl, no terminal, --wait=1|fcntl|--wait=1|1"
    "flock(1), no terminal, --wait=1|flock|--wait=1|1"
    "fcntl, no terminal, --wait=0|fcntl|--wait=0|0"
    "flock(1), no terminal, --wait=0|flock|--wait=0|0"
  )
  for c in "${cases[@]}"; do
    local label kind option seconds x
    IFS='|' read -r label kind option seconds <<<"$c"
    x=$(locked_board "kept-$kind-$seconds")
    if [[ $kind == flock ]]; then
      flock -x "$x/bbs/ids.bbs" sh -c "echo \$\$ >'$x/held'; exec sleep 600" &
    else
      hold_lock "$x/bbs/ids.bbs" fcntl "$x/held" &
    fi
    local holder=$!
    wait_until "$label: the board holds the lock" test -s "$x/held" || continue
    local t0
    t0=$(_e2e_now_us)
    sweep "$x" "$x/run" "$option"
    local took=$((($(_e2e_now_us) - t0) / 1000))
    expect_eq "$label: exit code" 33 "$RC"
    local how="with a write lock"
    [[ $kind == flock ]] && how="with flock"
    if ((seconds == 0)); then
      expect_runtime_error "$label: the report" "$x/run.err" 33 \
        "open x:\\bbs\\ids.bbs ($x/bbs/ids.bbs): locked by another program ($how), and no wait is allowed"
    else
      expect_eq "$label: the line that it waits" "$(waiting_line "$x")" "$(head -1 "$x/run.err")"
      tail -n +2 "$x/run.err" >"$x/report"
      expect_runtime_error "$label: the report" "$x/report" 33 \
        "open x:\\bbs\\ids.bbs ($x/bbs/ids.bbs): still locked by another program ($how) after 1 s of waiting"
    fi
    if ((took >= seconds * 1000 && took < seconds * 1000 + 5000)); then
      ok "$label: ended after $took ms"
    else
      fail "$label: ended after $took ms, for a wait of $seconds s"
    fi
    expect_true "$label: nothing created" test ! -e "$x/bbs/idsnew.bbs"
    expect_eq "$label: the new file's word" \
      "acctsweep: the new user file x:\\bbs\\idsnew.bbs was left as it was: this run wrote nothing to it" \
      "$(tail -n 1 "$x/run.err")"
    kill -TERM "$(cat "$x/held")"
    wait "$holder" 2>/dev/null
  done

  # A value --wait does not take is a bad command line, with nothing read.
  local value
  for value in x -1 1.5 1000000000 ''; do
    local label="--wait=$value"
    x=$(locked_board "bad-wait-$RANDOM")
    sweep "$x" "$x/run" "--wait=$value"
    expect_eq "$label: exit code" 64 "$RC"
    expect_match "$label: the word" "^acctsweep: .*(--wait|SECONDS).* \\(try --help\\)$" "$(cat "$x/run.err")"
    expect_true "$label: nothing created" test ! -e "$x/bbs/idsnew.bbs"
  done

  # flock(1) on the user file released: the purge that waited for it goes on.
  local x label="flock(1) released"
  x=$(locked_board kept-flock-released)
  flock -x "$x/bbs/ids.bbs" sh -c "echo \$\$ >'$x/held'; exec sleep 600" &
  local holder=$!
  if wait_until "$label: the board holds the lock" test -s "$x/held"; then
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local pid=$!
    wait_until "$label: the purge waits" in_lock_wait "$pid"
    expect_true "$label: nothing created while it waits" test ! -e "$x/bbs/idsnew.bbs"
    kill -TERM "$(cat "$x/held")"
    local rc=0
    wait "$pid" || rc=$?
    expect_eq "$label: exit code" 0 "$rc"
    expect_same_file "$label: the new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
    expect_eq "$label: the line that it waited" "$(waiting_line "$x")" "$(cat "$x/run.err")"
  fi
  wait "$holder" 2>/dev/null
}

# With a terminal the wait has no bound: still waiting after longer than the
# limit without one would be in a test (--wait=1 shows that limit works), and
# Ctrl+C ends it, saying that nothing was created.
test_kept_lock_terminal() {
  if ((!HAVE_TMUX)); then
    skip "a kept lock with a terminal" "no tmux"
    return
  fi
  local x label="fcntl, in a terminal"
  x=$(locked_board kept-terminal)
  hold_lock "$x/bbs/ids.bbs" fcntl "$x/held" &
  local holder=$!
  wait_until "$label: the board holds the lock" test -s "$x/held" || return
  # Standard input and output are the terminal; its words go to a file.
  term_start 120 30 bash -c 'BBS_DRIVE_X=$1 exec "$2" 2>"$1/run.err"' - "$x" "$ACCTSWEEP"
  local pid
  pid=$(term_program_pid)
  wait_until "$label: the purge waits" in_lock_wait "$pid"
  # Three seconds, three times --wait=1: without a terminal it would have ended.
  local t0
  t0=$(_e2e_now_us)
  E2E_DEADLINE=3 poll_until term_exited
  expect_false "$label: still waiting after $((($(_e2e_now_us) - t0) / 1000)) ms" term_exited
  term_keys C-c
  term_expect_exit 255
  expect_eq "$label: the words" "$(waiting_line "$x")"$'\n'"$NOTHING_CREATED" "$(cat "$x/run.err")"
  expect_true "$label: nothing created" test ! -e "$x/bbs/idsnew.bbs"
  kill -TERM "$(cat "$x/held")"
  wait "$holder" 2>/dev/null
}

# The board takes its lock mid-run, while the purge waits on a pipe nobody
# reads, and keeps it; once the report is read on, the purge meets the lock
# at its next buffer: without a terminal and --wait=2 it says on standard
# error, after a second, that it waits, and ends with 33 after two, the new
# file holding the whole records before that buffer.
test_lock_taken_mid_run() {
  local label="the lock taken mid-run, --wait=2" x
  x=$(locked_board midrun big)
  mkfifo "$x/pipe"
  exec {held}<>"$x/pipe"
  BBS_DRIVE_X=$x "$ACCTSWEEP" --wait=2 </dev/null >"$x/pipe" 2>"$x/run.err" &
  local pid=$!
  if wait_until "$label: the purge waits on its output" waits_on_output "$pid" "$x/bbs/idsnew.bbs"; then
    hold_lock "$x/bbs/ids.bbs" fcntl "$x/held" {held}<&- &
    local holder=$!
    wait_until "$label: the board holds the lock" test -s "$x/held"
    exec {out}<"$x/pipe"
    cat <&"$out" {held}<&- >"$x/run.out" &
    local reader=$!
    exec {held}<&- {out}<&-
    local t0 rc=0
    t0=$(_e2e_now_us)
    wait "$pid" || rc=$?
    local took=$((($(_e2e_now_us) - t0) / 1000))
    wait "$reader"
    expect_eq "$label: exit code" 33 "$rc"
    expect_eq "$label: the line that it waits" "$(waiting_line "$x")" "$(head -1 "$x/run.err")"
    expect_match "$label: the report" "^$(runtime_report_re 33)$" "$(sed -n 2p "$x/run.err")"
    expect_match "$label: the report's words" \
      "^read x:.bbs.ids\\.bbs \\(.*\\): still locked by another program \\(with a write lock\\) after 2 s of waiting" \
      "$(sed -n 3p "$x/run.err")"
    expect_match "$label: the new file's word" \
      "^acctsweep: the new user file x:.bbs.idsnew\\.bbs \\(.*\\) is incomplete, [0-9]+ whole records written$" \
      "$(sed -n 4p "$x/run.err")"
    ((took >= 2000 && took < 10000)) && ok "$label: ended $took ms after the reader read on" ||
      fail "$label: ended $took ms after the reader read on"
    expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$REF/expected.bbs"
    expect_not_finished "$label" "$x/run.out"
    kill -TERM "$(cat "$x/held")"
    wait "$holder" 2>/dev/null
  else
    exec {held}<&-
  fi
}

# The same in the window, where no wait has a bound: the purge waits at the
# next buffer, says nothing on the terminal, and Ctrl+C (a key there) ends
# the wait at once, the new file holding the records read before.
test_lock_taken_mid_run_window() {
  if ((!HAVE_TMUX || !HAVE_STRACE)); then
    skip "the lock taken mid-run, in the window" "no tmux or no strace"
    return
  fi
  local label="the lock taken mid-run, in the window" x
  x=$(locked_board midrun-window big)
  slowed_purge "$x"
  term_start 100 30 bash -c '"${@:2}" 2>"$1/run.err"' - "$x" "${SLOWED_PURGE[@]}"
  term_wait_screen "Access=0"
  purge_under "$(pgrep -P "$(term_program_pid)" -x strace)" "$label" || return
  local pid=$PURGE_PID
  hold_lock "$x/bbs/ids.bbs" fcntl "$x/held" &
  local holder=$!
  wait_until "$label: the board holds the lock" test -s "$x/held"
  wait_until "$label: the purge waits" in_lock_wait "$pid"
  local t0
  t0=$(_e2e_now_us)
  term_keys C-c
  term_wait_screen "interrupted: new file incomplete"
  ok "$label: Ctrl+C acted on after $((($(_e2e_now_us) - t0) / 1000)) ms"
  term_keys q
  term_expect_exit 255
  expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$REF/expected.bbs"
  expect_incomplete_word "$label: the word" "$x/run.err" "$x/bbs/idsnew.bbs"
  kill -TERM "$(cat "$x/held")"
  wait "$holder" 2>/dev/null
}

# A stop before anything was created: in the wait for a flock(1) holder,
# and in the settle of a user file that the board has just emptied and keeps
# touching (its times set anew every few milliseconds): an empty file is
# waited for a second after its last change, so that a machine that holds
# the toucher up for a moment does not end the settle.
test_stop_before_anything() {
  local x label="SIGTERM in the wait for flock(1)"
  x=$(locked_board stop-flock)
  flock -x "$x/bbs/ids.bbs" sh -c "echo \$\$ >'$x/held'; exec sleep 600" &
  local holder=$!
  if wait_until "$label: the board holds the lock" test -s "$x/held"; then
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local pid=$!
    wait_until "$label: the purge waits" in_lock_wait "$pid"
    kill -TERM "$pid"
    local rc=0
    wait "$pid" || rc=$?
    expect_eq "$label: exit code" 255 "$rc"
    expect_eq "$label: the words" "$(waiting_line "$x")"$'\n'"$NOTHING_CREATED" "$(cat "$x/run.err")"
    expect_true "$label: nothing created" test ! -e "$x/bbs/idsnew.bbs"
    kill -TERM "$(cat "$x/held")"
  fi
  wait "$holder" 2>/dev/null

  label="SIGTERM in the settle"
  local attempt settled=0
  for attempt in 1 2 3; do
    x=$(board "stop-settle-$attempt")
    : >"$x/bbs/ids.bbs"
    (while :; do touch "$x/bbs/ids.bbs"; sleep 0.002; done) &
    local toucher=$!
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local pid=$!
    if poll_until in_settle_or_ended "$pid"; then
      settled=1
      kill -TERM "$pid" 2>/dev/null
    fi
    local rc=0
    wait "$pid" || rc=$?
    kill "$toucher"
    wait "$toucher" 2>/dev/null
    # A machine that held this script up past the longest settle (1.5 s)
    # found, or signalled, a purge that had already ended, still being
    # written: again.
    if ((rc == 32)) && grep -q 'still being written after a wait of' "$x/run.err"; then
      settled=0
    fi
    ((settled)) || continue
    expect_eq "$label: exit code" 255 "$rc"
    expect_eq "$label: the words" "$NOTHING_CREATED" "$(cat "$x/run.err")"
    expect_true "$label: nothing created" test ! -e "$x/bbs/idsnew.bbs"
    break
  done
  ((settled)) || fail "$label: the purge was never seen in its settle"
}

# ------------------------------------------------- a stop at every buffer

# A board of 600,001 records whose only freed slot is the first: no report
# line after the first record. With every read of the user file slowed, a
# stop signal, Ctrl+C typed in the window and a click on its close box each
# end the purge at the next buffer, long before its end, with the records
# of the buffers before in the new file and the word that it is incomplete.
SPARSE=$E2E_WORK/sparse
test_stop_at_next_buffer() {
  if ((!HAVE_STRACE)); then
    skip "a stop at the next buffer" "no strace"
    return
  fi
  mkdir -p "$SPARSE/bbs"
  sparse_userfile "$SPARSE/bbs/ids.bbs" 600001 5 600001
  sweep "$SPARSE" "$SPARSE/run"
  mv "$SPARSE/bbs/idsnew.bbs" "$SPARSE/expected.bbs"
  local all=600001
  local signal
  for signal in TERM INT HUP QUIT; do
    local x label="SIG$signal mid-copy, plain"
    x=$(pl_drive "buffer-$signal")
    ln "$SPARSE/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$SPARSE/bbs/ids.bbs" "$x/bbs/ids.bbs"
    slowed_purge "$x"
    env --default-signal=INT,QUIT "${SLOWED_PURGE[@]}" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local tracer=$!
    purge_under "$tracer" "$label" || continue
    local pid=$PURGE_PID
    wait_until "$label: records written" eval '(($(stat -c %s "$x/bbs/idsnew.bbs" 2>/dev/null || echo 0) > 2000000))'
    local t0
    t0=$(_e2e_now_us)
    kill -"$signal" "$pid"
    local rc=0
    wait "$tracer" || rc=$?
    local took=$((($(_e2e_now_us) - t0) / 1000))
    expect_eq "$label: exit code" 255 "$rc"
    ((took < 1000)) && ok "$label: ended after $took ms" || fail "$label: ended $took ms after the signal"
    local records=$(($(stat -c %s "$x/bbs/idsnew.bbs") / RECORD_SIZE))
    ((records < all)) && ok "$label: $records of $all records written" || fail "$label: all $all records written"
    expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$SPARSE/expected.bbs"
    expect_incomplete_word "$label: the word" "$x/run.err" "$x/bbs/idsnew.bbs"
  done

  if ((!HAVE_TMUX)); then
    skip "Ctrl+C and the close box at the next buffer" "no tmux"
    return
  fi
  local how
  for how in Ctrl+C "close box"; do
    local x label="$how mid-copy, in the window"
    x=$(pl_drive "buffer-window-${how// /-}")
    ln "$SPARSE/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$SPARSE/bbs/ids.bbs" "$x/bbs/ids.bbs"
    slowed_purge "$x"
    term_start 100 30 "${SLOWED_PURGE[@]}"
    term_wait_screen "Access=0"
    wait_until "$label: records written" eval '(($(stat -c %s "$x/bbs/idsnew.bbs" 2>/dev/null || echo 0) > 2000000))'
    local t0
    t0=$(_e2e_now_us)
    if [[ $how == Ctrl+C ]]; then
      term_keys C-c
      term_wait_screen "interrupted: new file incomplete"
      local took=$((($(_e2e_now_us) - t0) / 1000))
      term_keys q
    else
      term_mouse 0 98 0
      term_expect_exit 255
      local took=$((($(_e2e_now_us) - t0) / 1000))
    fi
    term_expect_exit 255
    ((took < 2000)) && ok "$label: stopped after $took ms" || fail "$label: stopped $took ms after it"
    local records=$(($(stat -c %s "$x/bbs/idsnew.bbs") / RECORD_SIZE))
    ((records < all)) && ok "$label: $records of $all records written" || fail "$label: all $all records written"
    expect_whole_prefix "$label: the new file" "$x/bbs/idsnew.bbs" "$SPARSE/expected.bbs"
  done
}

# The default limit without a terminal (60 s) runs beside the other cases
# (CASES names the cases to run, all of them by default).
CASES=${CASES:-"pipe_not_read pager terminal_not_read suspended_window kept_lock kept_lock_terminal
  lock_taken_mid_run lock_taken_mid_run_window stop_before_anything stop_at_next_buffer default_limit"}
if [[ " $CASES " == *" default_limit "* ]]; then
  DEFAULT=$(locked_board default-limit)
  hold_lock "$DEFAULT/bbs/ids.bbs" fcntl "$DEFAULT/held" &
  DEFAULT_HOLDER=$!
  wait_until "default limit: the board holds the lock" test -s "$DEFAULT/held"
  DEFAULT_T0=$(_e2e_now_us)
  BBS_DRIVE_X=$DEFAULT "$ACCTSWEEP" </dev/null >"$DEFAULT/run.out" 2>"$DEFAULT/run.err" &
  DEFAULT_PID=$!
fi

# Without a terminal and without --wait, the wait's limit is 60 s.
test_default_limit() {
  local label="no terminal, no --wait: the default limit" rc=0
  wait "$DEFAULT_PID" || rc=$?
  local took=$((($(_e2e_now_us) - DEFAULT_T0) / 1000))
  expect_eq "$label: exit code" 33 "$rc"
  ((took >= 60000 && took < 65000)) && ok "$label: ended after $took ms" || fail "$label: ended after $took ms"
  expect_match "$label: the report's words" \
    "still locked by another program \\(with a write lock\\) after 60 s of waiting" "$(cat "$DEFAULT/run.err")"
  expect_true "$label: nothing created" test ! -e "$DEFAULT/bbs/idsnew.bbs"
  kill -TERM "$(cat "$DEFAULT/held")"
  wait "$DEFAULT_HOLDER" 2>/dev/null
}

((HAVE_TMUX)) && term_setup
for case in $CASES; do
  echo "case: ${case//_/ }"
  "test_$case"
done
finish
