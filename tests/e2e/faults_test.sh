#!/usr/bin/env bash
# What a real machine does to the programs, each with the real fault: a
# second purge at once, a stop signal while a call is blocked, files that
# are not regular files, allocations that fail, interrupted and failing
# system calls (strace injection), bytes from paths and the environment on
# standard error, and a signal between the commit and the completion line.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
need_space 500  # its files take up to 330 MB at once

ROLLVIEW1="$IDSTOOLS_BIN/rollview1"
FAIL_ALLOC="$IDSTOOLS_BIN/../lib/libfail_alloc.so"
HAVE_STRACE=0
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null && HAVE_STRACE=1


# first_call TRACE CALL PATTERN: the 1-based number, among the CALL lines of
# an strace log, of the first one that comes after a line matching PATTERN
# (PATTERN "" : the first CALL line after the program's own start, which
# begins with its fcntl(0, F_GETFD) before anything else).
first_call() {
  awk -v call="$2" -v pattern="${3:-^fcntl\\(0, F_GETFD}" '
    $0 ~ "^" call "\\(" { n++ }
    !seen && $0 ~ pattern { seen = 1; next }
    seen && $0 ~ "^" call "\\(" { print n; exit }' "$1"
}

# The reference board: a complete run's new file and report.
BIG=$E2E_WORK/big
prepare_big() {
  [[ -f $BIG/expected.bbs ]] && return
  mkdir -p "$BIG/bbs"
  gen_userfile "$BIG/bbs/ids.bbs" 300000 11
  BIG_SHA=$(sha_of "$BIG/bbs/ids.bbs")
  sweep "$BIG" "$BIG/full"
  expect_eq "reference run: exit code" 0 "$RC"
  mv "$BIG/bbs/idsnew.bbs" "$BIG/expected.bbs"
}

SMALL=$E2E_WORK/small
prepare_small() {
  [[ -f $SMALL/expected.bbs ]] && return
  mkdir -p "$SMALL/bbs"
  gen_userfile "$SMALL/bbs/ids.bbs" 60 4
  SMALL_SHA=$(sha_of "$SMALL/bbs/ids.bbs")
  sweep "$SMALL" "$SMALL/full"
  mv "$SMALL/bbs/idsnew.bbs" "$SMALL/expected.bbs"
  (cd "$SMALL" && "$ROLLVIEW1" </dev/null >"$SMALL/list.out" 2>&1)
}

# small_drive NAME: a drive X holding the small board.
small_drive() {
  local x
  x=$(pl_drive "$1")
  cp "$SMALL/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# ------------------------------------------------------- two purges at once

# The first run holds the new user file locked from before it empties it to
# its commit. A second run stops at once with 5 and leaves the file alone; the
# first completes as if alone; a listing of the same user file meanwhile is
# unaffected.
test_two_purges() {
  prepare_big
  prepare_small
  if [[ -z $WRITE_CALL ]]; then
    skip "two purges at once" "the number of write on $(uname -m) is not known here"
    return
  fi
  local x
  x=$(pl_drive concurrent)
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  # The first run's report goes into a pipe that is read only at the end:
  # the run waits there, mid-way, for as long as the test needs (a stop by
  # timing could come after a fast run has ended).
  mkfifo "$x/first.pipe"
  BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/first.pipe" 2>"$x/first.err" &
  local first=$!
  local report
  exec {report}<"$x/first.pipe"
  # It has taken its locks and emptied the new file before its first report
  # line; how many records it wrote before the pipe filled up depends on the
  # machine (none, where the first buffer's lines filled it).
  wait_until "first run waits on its report" waits_on_stdout "$first" || return
  local before
  before=$(sha_of "$x/bbs/idsnew.bbs")

  sweep "$x" "$x/second"
  expect_eq "second purge: exit code" 5 "$RC"
  expect_runtime_error "second purge: report" "$x/second.err" 5 "idsnew.bbs): in use by another run"
  expect_not_finished "second purge: no completion line" "$x/second.out"
  expect_eq "second purge: the new file left alone" "$before" "$(sha_of "$x/bbs/idsnew.bbs")"

  local rc=0
  (cd "$x" && "$ROLLVIEW1" </dev/null >"$x/list.out" 2>"$x/list.err") || rc=$?
  expect_eq "listing meanwhile: exit code" 0 "$rc"
  expect_eq "listing meanwhile: 399 lines" 399 "$(wc -l <"$x/list.out")"

  cat <&"$report" >"$x/first.out"
  exec {report}<&-
  rc=0
  wait "$first" || rc=$?
  expect_eq "first purge: exit code" 0 "$rc"
  expect_same_file "first purge: the new file as if alone" "$BIG/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_same_text "first purge: the report as if alone" "$BIG/full.out" "$x/first.out"
  expect_eq "first purge: user file unchanged" "$BIG_SHA" "$(sha_of "$BIG/bbs/ids.bbs")"
}

# A filesystem that cannot lock at all: the run goes on unlocked.
test_no_locking() {
  prepare_small
  if ((!HAVE_STRACE)); then
    skip "no locks on the filesystem" "no strace"
    return
  fi
  local x when
  x=$(small_drive nolock)
  # The new file's lock is the write lock among the program's fcntl calls.
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=fcntl "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  rm -f "$x/bbs/idsnew.bbs"
  when=$(awk '/^fcntl\(/ { n++ } /F_OFD_SETLK, \{l_type=F_WRLCK/ { print n; exit }' "$x/probe")
  RC=0
  BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=fcntl -e inject=fcntl:error=ENOLCK:when="$when" \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
  if ! grep -qi 'F_OFD_SETLK.*ENOLCK (.*Injected)' "$x/trace"; then
    fail "no locks: the injection missed the lock: $(grep -c . "$x/trace") fcntl calls"
    return
  fi
  expect_eq "no locks on the filesystem: exit code" 0 "$RC"
  expect_same_file "no locks on the filesystem: new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
}

# --------------------------------------------- a stop while a call is blocked

# acctsweep | a reader that never reads: the purge blocks on its standard
# output; a stop signal ends it with 255, the records whole. With standard
# error in the same pipe (acctsweep 2>&1 | ...), the line that says so
# cannot wait for the reader either.
test_blocked_write() {
  prepare_big
  if [[ -z $WRITE_CALL ]]; then
    skip "a stop while a write blocks" "the number of write on $(uname -m) is not known here"
    return
  fi
  local c signal errors
  for c in TERM INT HUP QUIT "TERM 2>&1"; do
    read -r signal errors <<<"$c"
    local x
    x=$(pl_drive "blocked-$signal${errors:+-same}")
    ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
    mkfifo "$x/pipe"
    sleep 600 <"$x/pipe" &
    local reader=$! err=$x/run.err
    [[ -n $errors ]] && err=$x/pipe
    set -m
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/pipe" 2>"$err" &
    local pid=$!
    set +m
    local label="SIG$signal while blocked in a write${errors:+, standard error in the same pipe}"
    wait_until "$label: the write blocks" waits_on_stdout "$pid" || continue
    kill -"$signal" "$pid"
    wait_until "$label: the program ends" process_gone "$pid" || kill -KILL "$pid"
    local rc=0
    wait "$pid" || rc=$?
    expect_eq "$label: exit code" 255 "$rc"
    drain_pipe "$x/pipe" >"$x/delivered"
    expect_report_covers "$label: new file and report" "$x" "$x/delivered"
    [[ -n $errors ]] || expect_incomplete_word "$label: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs"
    kill "$reader" 2>/dev/null
    rm -rf "$x"
  done
}

# drain_pipe FIFO: what the pipe behind FIFO holds, once its writer is gone
# (a reader of the test's, that never read, still holds it open).
drain_pipe() { dd if="$1" iflag=nonblock bs=65536 status=none 2>/dev/null || true; }

# A stop signal that comes while no call is blocked, before the report
# meets a pipe that is full: the program still ends, with 255. strace holds
# the purge in a call so that the signal lands there, and a second writer
# fills the pipe meanwhile. Two places: mid-run (held in its first write,
# which is the new file's, with report lines gathered: they are dropped, and
# the new file is cut back to the records whose lines were delivered), and
# after the commit (the purge held in the new file's flush to disk, with
# its report delivered before), where the completion line waits for room
# in the pipe: the new file is complete, and the word says so.
test_stop_with_full_pipe() {
  prepare_big
  prepare_small
  if ((!HAVE_STRACE)) || [[ -z $WRITE_CALL ]]; then
    skip "a stop before a full pipe" "no strace, or the number of write is not known here"
    return
  fi
  local where
  for where in mid-run completion; do
    local x
    x=$(pl_drive "full-pipe-$where")
    mkfifo "$x/pipe"
    sleep 600 <"$x/pipe" &
    local reader=$! inject
    if [[ $where == mid-run ]]; then
      ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
      inject=write:delay_exit=1000000:when=1
    else
      cp "$SMALL/bbs/ids.bbs" "$x/bbs/ids.bbs"
      inject=fsync:delay_exit=1500000:when=1
    fi
    BBS_DRIVE_X=$x strace -o /dev/null -e trace="${inject%%:*}" -e inject="$inject" \
      "$ACCTSWEEP" </dev/null >"$x/pipe" 2>"$x/run.err" &
    local tracer=$! pid=
    wait_until "full pipe, $where: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || continue
    if [[ $where == mid-run ]]; then
      wait_until "full pipe, $where: held in its first write" held_in_write "$pid" || continue
      fill_pipe "$x/pipe"
    else
      wait_until "full pipe, $where: held in the commit" commit_reached "$x" || continue
      fill_pipe "$x/pipe"
      wait_until "full pipe, $where: the completion line waits" completion_waits "$pid" "$x" || continue
    fi
    kill -TERM "$pid"
    if ! wait_until "full pipe, $where: the program ends after SIGTERM" process_gone "$pid"; then
      kill -KILL "$pid"
    fi
    local rc=0
    wait "$tracer" || rc=$?
    expect_eq "full pipe, $where: exit code" 255 "$rc"
    drain_pipe "$x/pipe" | tr -d '\0' >"$x/delivered"
    kill "$reader"
    if [[ $where == mid-run ]]; then
      expect_report_covers "full pipe, $where: new file and report" "$x" "$x/delivered"
      expect_incomplete_word "full pipe, $where: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs"
    else
      expect_same_file "full pipe, $where: the new file complete" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
      expect_same_text "full pipe, $where: the report delivered, all but its last line" \
        <(grep -v '^Finished with update$' "$SMALL/full.out") "$x/delivered"
      expect_whole_word "full pipe, $where: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs" flushed
    fi
  done
}

# acctsweep | a reader that stops reading part-way (stopped with SIGSTOP once
# it has a random share of the report), then SIGTERM, many times: at once,
# or once the purge waits for room in the pipe. Report lines that had no room
# are dropped; the new file must then hold only records whose freed slots
# have their lines in what the reader got, however the stop fell.
test_report_and_new_file_agree() {
  prepare_big
  [[ -n $WRITE_CALL ]] || {
    skip "the report and the new file agree" "the number of write on $(uname -m) is not known here"
    return
  }
  local report_size run runs=24
  report_size=$(stat -c %s "$BIG/full.out")
  for ((run = 1; run <= runs; run++)); do
    local x
    x=$(pl_drive "agree-$run")
    ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
    mkfifo "$x/pipe"
    cat "$x/pipe" >"$x/delivered" &
    local reader=$!
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/pipe" 2>"$x/run.err" &
    local pid=$! share=$(((RANDOM * 32768 + RANDOM) % (report_size / 2)))
    local label="run $run (reader stopped after $share bytes, SIGTERM $( ((run % 2)) && echo "once the purge waits" || echo "at once"))"
    poll_until eval '(($(stat -c %s "$x/delivered") >= share)) || process_gone "$pid"'
    kill -STOP "$reader"
    ((run % 2)) && poll_until eval 'waits_on_stdout "$pid" || process_gone "$pid"'
    kill -TERM "$pid" 2>/dev/null
    wait_until "$label: the program ends" process_gone "$pid" || kill -KILL "$pid"
    local rc=0
    wait "$pid" || rc=$?
    kill -CONT "$reader"
    wait "$reader"
    if ((rc == 0)); then
      expect_same_file "$label: finished before the stop" "$BIG/expected.bbs" "$x/bbs/idsnew.bbs"
      rm -rf "$x"
      continue
    fi
    expect_eq "$label: exit code" 255 "$rc"
    expect_report_covers "$label: new file and report" "$x" "$x/delivered"
    if cmp -s "$BIG/expected.bbs" "$x/bbs/idsnew.bbs"; then
      # Stopped after the last record: before the commit, or after it.
      expect_match "$label: the stop said" "^acctsweep: stopped at the end: .* (holds all|is complete, all) 300000 records" \
        "$(cat "$x/run.err")"
    else
      expect_incomplete_word "$label: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs"
    fi
    rm -rf "$x"  # a new file of up to 53 MB each run
  done
}

# fill_pipe FIFO: fills the pipe behind FIFO (which has a reader) to the brim.
fill_pipe() { dd if=/dev/zero of="$1" bs=65536 count=16 oflag=nonblock status=none 2>/dev/null || true; }

# A traced process held in a write (strace's delay), with the signal it is
# sent acted on only once the write has returned.
held_in_write() {
  [[ $(_process_state "$1") == t && $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$WRITE_CALL" ]]
}

# The purge of the small board waits for room in the pipe for its report
# after its commit: the new file is complete (its records go out only at the
# commit) and the program sleeps in a write to, or a wait on, standard output.
completion_waits() {
  [[ $(stat -c %s "$2/bbs/idsnew.bbs" 2>/dev/null) == "$(stat -c %s "$SMALL/expected.bbs")" ]] && waits_on_stdout "$1"
}

# Standard output a terminal that is not the process's controlling terminal
# (a session of its own, as setsid or a daemon starts it): no window can read
# keys there, so the report goes out as plain lines, and a stop says on
# standard error, as in any plain stream, that the new file is incomplete.
# strace holds the purge in its first write so that the signal lands mid-run.
test_stop_plain_on_terminal() {
  prepare_big
  if ! command -v tmux >/dev/null || ! command -v setsid >/dev/null || ((!HAVE_STRACE)) || [[ -z $WRITE_CALL ]]; then
    skip "a stop in plain mode on a terminal" "no tmux, setsid or strace, or the number of write is not known here"
    return
  fi
  local x
  x=$(pl_drive plain-terminal)
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  cat >"$x/run.sh" <<'RUN'
out=$(tty)
echo $$ >"$1/tracer"
BBS_DRIVE_X=$1 exec setsid strace -o /dev/null -e trace=write -e inject=write:delay_exit=1000000:when=1 \
  "$2" </dev/null >"$out" 2>"$1/run.err"
RUN
  _TERM_CASES=0
  TERM_SOCKET=idstools-$$-0
  at_exit _term_kill_server
  term_start 100 30 bash "$x/run.sh" "$x" "$ACCTSWEEP"
  stop_plain_on_terminal "$x"
  _term_kill_server
  TERM_SOCKET=  # the later checks are not about a pane
}

stop_plain_on_terminal() {
  local x=$1 pid=
  wait_until "plain on a terminal: the purge starts" \
    eval '[[ -s $x/tracer ]] && pid=$(pgrep -P "$(cat "$x/tracer")" -x acctsweep)' || return
  wait_until "plain on a terminal: held in its first write" held_in_write "$pid" || return
  kill -TERM "$pid"
  wait_until "plain on a terminal: the program ends" term_exited || return
  expect_eq "plain on a terminal, SIGTERM: exit code" 255 "$(cat "$E2E_WORK/rc")"
  expect_whole_prefix "plain on a terminal, SIGTERM: new file" "$x/bbs/idsnew.bbs" "$BIG/expected.bbs"
  expect_incomplete_word "plain on a terminal, SIGTERM: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs"
}

# The terminal's settings cannot be read, or curses cannot set its modes, at
# the set-up (strace fails the ioctl): a window there would run with the
# terminal echoing and waiting for whole lines, and its settings could not be
# put back. The report goes out as plain lines on the terminal instead, the
# program ends by itself with 0, and the terminal's settings are as they
# were. A probe run finds the calls: the set-up's own read of the settings
# (the first TCGETS on standard output once SIGCONT is caught for the
# session), and the first TCSETSW after it that turns the echo off.
test_terminal_settings_fault() {
  prepare_small
  if ! command -v tmux >/dev/null || ((!HAVE_STRACE)); then
    skip "terminal settings that cannot be read" "no tmux or strace"
    return
  fi
  local x
  x=$(small_drive tcgets)
  _TERM_CASES=0
  TERM_SOCKET=idstools-$$-0
  at_exit _term_kill_server
  term_start 100 30 env BBS_DRIVE_X="$x" strace -o "$x/probe" -e trace=ioctl,rt_sigaction "$ACCTSWEEP"
  term_wait_title "(Inactive $(default_title "$ACCTSWEEP"))"
  term_keys q
  term_expect_exit 0
  local read echo_off
  read=$(awk '/^ioctl\(/ { n++ } /^rt_sigaction\(SIGCONT/ { armed = 1 }
    armed && /^ioctl\(1, TCGETS/ { print n; exit }' "$x/probe")
  echo_off=$(awk -v after="$read" '/^ioctl\(/ { n++ }
    n > after && /TCSETSW/ && match($0, /c_lflag=[^,]*/) {
      echo = 0; k = split(substr($0, RSTART + 8, RLENGTH - 8), flags, "|")
      for (i = 1; i <= k; i++) if (flags[i] == "ECHO") echo = 1
      if (!echo) { print n; exit }
    }' "$x/probe")
  if [[ -z $read || -z $echo_off ]]; then
    fail "terminal settings: the probe found no read of the settings ($read) or no echo turned off ($echo_off)"
    return
  fi
  local cases=(
    "the settings cannot be read|$read"
    "no setting can be read or set after that read|$((read + 1))+"
    "curses cannot turn the echo off|$echo_off"
  )
  local c label when
  for c in "${cases[@]}"; do
    IFS='|' read -r label when <<<"$c"
    rm -f "$x/bbs/idsnew.bbs"
    term_start 100 30 env BBS_DRIVE_X="$x" strace -o "$x/trace" -e trace=ioctl \
      -e inject=ioctl:error=EIO:when="$when" "$ACCTSWEEP"
    # Plain lines end by themselves: no key is sent.
    term_expect_exit 0
    expect_true "$label: the fault injected" grep -q 'INJECTED' "$x/trace"
    expect_true "$label: the report as plain lines" term_screen_has "Finished with update"
    expect_true "$label: no window" term_screen_lacks "(Inactive"
    expect_same_file "$label: new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
  done
  _term_kill_server
  TERM_SOCKET=  # the later checks are not about a pane
}

# ------------------------------------------- files that are not regular files

test_not_regular() {
  prepare_small
  local cases=(
    "user file a FIFO with no writer|ids|fifo"
    "user file /dev/zero|ids|/dev/zero"
    "user file /dev/urandom through a symlink|ids|/dev/urandom"
    "user file a /proc file|ids|/proc/self/status"
    "new user file a FIFO|new|fifo"
    "new user file /dev/null|new|/dev/null"
  )
  local c label which target
  for c in "${cases[@]}"; do
    IFS='|' read -r label which target <<<"$c"
    local x
    x=$(pl_drive "notreg-$RANDOM")
    local path=$x/bbs/ids.bbs
    [[ $which == new ]] && path=$x/bbs/idsnew.bbs && cp "$SMALL/bbs/ids.bbs" "$x/bbs/ids.bbs"
    if [[ $target == fifo ]]; then mkfifo "$path"; else ln -s "$target" "$path"; fi
    RC=0
    BBS_DRIVE_X=$x timeout 20 "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "$label: exit code" 5 "$RC"
    expect_runtime_error "$label: report" "$x/run.err" 5 "($path): not a regular file"
    expect_not_finished "$label: no completion line" "$x/run.out"
    if [[ $which == ids ]]; then
      expect_true "$label: no new user file made" test ! -e "$x/bbs/idsnew.bbs"
    else
      expect_true "$label: left as it was" test -e "$path" -a ! -f "$path"
    fi
  done
  local x
  x=$(pl_drive notreg-listing)
  mkfifo "$x/bbs/ids.bbs"
  local rc=0
  (cd "$x" && timeout 20 "$ROLLVIEW1" </dev/null >"$x/run.out" 2>"$x/run.err") || rc=$?
  expect_eq "listing of a FIFO: exit code" 5 "$rc"
  expect_runtime_error "listing of a FIFO: report" "$x/run.err" 5 "not a regular file"
}

# A file that another program holds a lease on (a file server that lets its
# clients cache the file does so): the open waits until the holder has given
# the lease up, as it is asked to, and the run goes on as if alone.
test_leased_files() {
  prepare_small
  local cases=(
    "user file under a write lease|ids.bbs|write"
    "new user file under a read lease|idsnew.bbs|read"
  )
  local c label name kind
  for c in "${cases[@]}"; do
    IFS='|' read -r label name kind <<<"$c"
    local x
    x=$(small_drive "lease-$kind")
    [[ -e $x/bbs/$name ]] || cp "$SMALL/bbs/ids.bbs" "$x/bbs/$name"
    perl -MFcntl -e '
      my ($path, $kind, $ready) = @ARGV;
      # F_SETLEASE is 1024; F_RDLCK 0, F_WRLCK 1, F_UNLCK 2.
      $SIG{IO} = sub { fcntl(F, 1024, 2); exit 0 };
      sysopen(F, $path, $kind eq "write" ? O_RDWR : O_RDONLY) or exit 3;
      fcntl(F, 1024, $kind eq "write" ? 1 : 0) or exit 3;
      open(my $mark, ">", $ready) or exit 3;
      close $mark;
      sleep 60;
      exit 1' "$x/bbs/$name" "$kind" "$x/leased" &
    local holder=$!
    if ! poll_until eval "[[ -e $x/leased ]] || ! kill -0 $holder 2>/dev/null" || [[ ! -e $x/leased ]]; then
      skip "$label" "no lease can be taken here"
      continue
    fi
    RC=0
    BBS_DRIVE_X=$x timeout 60 "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    local held=0
    wait "$holder" || held=$?
    expect_eq "$label: the holder was asked to give it up" 0 "$held"
    expect_eq "$label: exit code" 0 "$RC"
    expect_same_file "$label: new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
    expect_same_text "$label: report" "$SMALL/full.out" "$x/run.out"
  done

  # A holder that does not give its lease up (it ignores the request; the
  # kernel takes the lease back only after lease-break-time): a stop signal
  # ends the wait in the open, and the run, with 255, before anything is
  # created. Caught with SA_RESTART, the open would go on waiting.
  local x
  x=$(small_drive lease-kept)
  perl -MFcntl -e '
    my ($path, $ready) = @ARGV;
    $SIG{IO} = "IGNORE";
    sysopen(F, $path, O_RDWR) or exit 3;
    fcntl(F, 1024, 1) or exit 3;
    open(my $mark, ">", $ready) or exit 3;
    close $mark;
    sleep 120;' "$x/bbs/ids.bbs" "$x/leased" &
  local holder=$!
  if [[ -z $OPENAT_CALL ]] || ! poll_until test -e "$x/leased"; then
    skip "a stop during the wait for a lease" "no lease can be taken here, or the number of openat is not known"
    kill "$holder" 2>/dev/null
    return
  fi
  BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
  local pid=$!
  wait_until "a lease kept: the purge waits in its open" waits_in_open "$pid"
  kill -TERM "$pid"
  wait_until "a lease kept: SIGTERM ends the wait" process_gone "$pid" || kill -KILL "$pid"
  local rc=0
  wait "$pid" || rc=$?
  kill "$holder" 2>/dev/null
  expect_eq "a lease kept, SIGTERM in the wait: exit code" 255 "$rc"
  expect_true "a lease kept, SIGTERM in the wait: nothing created" test ! -e "$x/bbs/idsnew.bbs"
}

# A process asleep in an open (a wait for a lease).
OPENAT_CALL=$(syscall_number openat)
waits_in_open() {
  [[ $(_process_state "$1") == S && $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$OPENAT_CALL" ]]
}

# ----------------------------------------------------- running out of memory

# Every allocation the run makes is failed in turn, alone (N) and with every
# later one (N+): each run ends with 0, the right file and the whole report,
# or with 203, the report on standard error and whole records; never an
# abort. An existing new user file is not emptied before the record buffers
# are there.
test_out_of_memory() {
  prepare_small
  if [[ ! -f $FAIL_ALLOC ]]; then
    fail "out of memory: $FAIL_ALLOC was not built"
    return
  fi
  local preload
  if ! preload=$(preload_path "$FAIL_ALLOC"); then
    skip "out of memory" "$FAIL_ALLOC cannot be preloaded from here"
    return
  fi
  local program mode
  for program in acctsweep rollview1; do
    for mode in "" "+"; do
      local x n=1 outcomes=() bad=0
      x=$(small_drive "oom-$program$mode")
      while ((n < 5000)); do
        rm -f "$x/mark"
        head -c 1000 /dev/zero >"$x/bbs/idsnew.bbs"
        local rc=0
        (cd "$x" && BBS_DRIVE_X=$x LD_PRELOAD=$preload IDSTOOLS_FAIL_ALLOC=$n$mode \
          IDSTOOLS_FAIL_ALLOC_MARK=$x/mark "$IDSTOOLS_BIN/$program" </dev/null >"$x/run.out" 2>"$x/run.err") || rc=$?
        [[ -f $x/mark ]] || break
        local reference=$SMALL/full.out
        [[ $program == rollview1 ]] && reference=$SMALL/list.out
        case $rc in
          0)
            if ! cmp -s "$reference" "$x/run.out"; then
              fail "$program, allocation $n$mode failed: exit 0 with a report that is not the whole one"
              bad=1
            fi
            ;;
          203)
            if ! grep -qE "^$(runtime_report_re 203)\$" "$x/run.err"; then
              fail "$program, allocation $n$mode failed: 203 without its report: $(head -c 300 "$x/run.err")"
              bad=1
            fi
            ;;
          *)
            fail "$program, allocation $n$mode failed: exit code $rc: $(head -c 300 "$x/run.err")"
            bad=1
            ;;
        esac
        if [[ $program == acctsweep ]]; then
          local size
          size=$(stat -c %s "$x/bbs/idsnew.bbs")
          if ((rc == 0)) && ! cmp -s "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"; then
            fail "$program, allocation $n$mode failed: exit 0 with a wrong new file"
            bad=1
          elif ((rc == 203 && size != 1000)) && { ((size % 177 != 0)) || ! cmp -s -n "$size" "$x/bbs/idsnew.bbs" "$SMALL/expected.bbs"; }; then
            fail "$program, allocation $n$mode failed: 203 with a new file of $size bytes that are not whole records"
            bad=1
          fi
        fi
        outcomes+=("$rc")
        n=$((n + 1))
      done
      # No allocation failed at all would mean the allocator was not in place.
      if ((n == 1)); then
        fail "$program$mode: no allocation was failed (is $preload preloaded?)"
      else
        ((bad)) || ok "$program, each of its $((n - 1)) allocations failed${mode:+ with every later one}: 0 or 203 ($(printf '%s\n' "${outcomes[@]}" | sort | uniq -c | awk '{printf "%s x%s ", $2, $1}'))"
      fi
      expect_eq "$program$mode: user file unchanged" "$SMALL_SHA" "$(sha_of "$x/bbs/ids.bbs")"
    done
  done
}

# ------------------------------------ interrupted calls and silent errors

# EINTR on the first call of each kind is only a pause: the run is the same.
test_interrupted_calls() {
  prepare_small
  if ((!HAVE_STRACE)); then
    skip "interrupted calls" "no strace"
    return
  fi
  local call
  for call in openat newfstatat fstatfs fcntl ftruncate read write fsync getdents64 close; do
    local x
    x=$(small_drive "eintr-$call")
    # The loader makes some of these calls too: the first one of the
    # program's own is the one interrupted.
    BBS_DRIVE_X=$x strace -o "$x/probe" -e trace="$call,fcntl" "$ACCTSWEEP" </dev/null >/dev/null 2>&1
    rm -f "$x/bbs/idsnew.bbs"
    local when
    when=$(first_call "$x/probe" "$call" "^fcntl\\(0, F_GETFD")
    [[ $call == fcntl ]] && when=1
    if [[ -z $when ]]; then
      skip "EINTR on $call" "the program makes no such call"
      continue
    fi
    RC=0
    BBS_DRIVE_X=$x strace -o "$x/trace" -e trace="$call" -e inject="$call":error=EINTR:when="$when" \
      "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_true "EINTR on $call: injected" grep -qi 'EINTR (.*Injected)' "$x/trace"
    expect_eq "EINTR on $call: exit code" 0 "$RC"
    expect_same_file "EINTR on $call: new file" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
    expect_same_text "EINTR on $call: report" "$SMALL/full.out" "$x/run.out"
  done
  # EINTR with a stop signal come meanwhile (delivered as the call returns)
  # is a stop: 255, and the records the stopped write was to store, all of
  # the board's here, reach the file at the stop all the same.
  local x
  x=$(small_drive eintr-stop)
  # The first write to the new file, among all writes (a sanitizer's own
  # come first in its builds).
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=openat,write "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  rm -f "$x/bbs/idsnew.bbs"
  local when
  when=$(awk '/^write\(/ { n++ } /^openat\(.*idsnew\.bbs".* = [0-9]+$/ && fd == "" { fd = $NF }
    fd != "" && index($0, "write(" fd ",") == 1 { print n; exit }' "$x/probe")
  RC=0
  BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=write -e inject=write:error=EINTR:signal=SIGTERM:when="${when:-1}" \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
  expect_true "EINTR and SIGTERM on the new file's write: injected" grep -qi 'EINTR (.*Injected)' "$x/trace"
  expect_eq "EINTR and SIGTERM on the new file's write: exit code" 255 "$RC"
  expect_same_file "EINTR and SIGTERM on the new file's write: every record in the file" \
    "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
  # The small board's records go out at the commit: all of them are written,
  # none is flushed to disk.
  expect_whole_word "EINTR and SIGTERM on the new file's write: the stop said" "$x/run.err" \
    "$x/bbs/idsnew.bbs" unflushed

  x=$(small_drive eintr-listing)
  local rc=0
  (cd "$x" && strace -o "$x/probe" -e trace=read,fcntl "$ROLLVIEW1" </dev/null >/dev/null 2>&1)
  local when
  when=$(first_call "$x/probe" read)
  (cd "$x" && strace -o "$x/trace" -e trace=read -e inject=read:error=EINTR:when="$when" \
    "$ROLLVIEW1" </dev/null >"$x/run.out" 2>"$x/run.err") || rc=$?
  expect_eq "EINTR on read, listing: exit code" 0 "$rc"
  expect_same_text "EINTR on read, listing: the lines" "$SMALL/list.out" "$x/run.out"
}

# A directory that cannot be read while a name is looked up is a read fault,
# not "no such name": no second new file beside the stale IDSNEW.BBS.
test_unreadable_directory() {
  prepare_small
  if ((!HAVE_STRACE)); then
    skip "directory read fault" "no strace"
    return
  fi
  local x
  x=$(small_drive getdents-eio)
  echo stale >"$x/bbs/IDSNEW.BBS"
  # The lookup of the new file's name starts with the first getdents64
  # after the user file was opened.
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=openat,getdents64 "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  rm -f "$x/bbs/idsnew.bbs" "$x/bbs/IDSNEW.BBS"
  echo stale >"$x/bbs/IDSNEW.BBS"
  local when
  when=$(first_call "$x/probe" getdents64 '^openat.*ids\\.bbs"')
  RC=0
  BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=getdents64 -e inject=getdents64:error=EIO:when="$when" \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
  expect_eq "EIO listing the directory: exit code" 30 "$RC"
  expect_runtime_error "EIO listing the directory: report" "$x/run.err" 30 "Input/output error"
  expect_eq "EIO listing the directory: no second file" "IDSNEW.BBS ids.bbs" "$(ls -A "$x/bbs" | LC_ALL=C sort | xargs)"
  expect_eq "EIO listing the directory: the stale file kept" stale "$(cat "$x/bbs/IDSNEW.BBS")"
}

# A non-blocking standard output (a pipe whose reader set O_NONBLOCK) that is
# full is waited for; an I/O error on it is a run-time error naming it.
test_standard_output() {
  if ((!HAVE_STRACE)); then
    skip "non-blocking full pipe, EIO on standard output" "no strace"
    return
  fi
  prepare_big
  local x
  x=$(pl_drive nonblocking)
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  # The reader starts to read once the purge, with the pipe full, sleeps in
  # the wait for room in it (a write cannot block on a non-blocking pipe).
  local rc
  rc=$(
    {
      BBS_DRIVE_X=$x perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die;
        open(my $p, ">", shift) or die; print $p $$; close $p; exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!"' \
        "$x/pid" "$ACCTSWEEP" </dev/null 2>"$x/run.err"
      echo $? >"$x/rc"
    } | {
      wait_until "non-blocking full pipe: the purge waits for room" \
        eval '[[ -s $x/pid ]] && waits_on_stdout "$(cat "$x/pid")"'
      cat >"$x/run.out"
    }
    cat "$x/rc"
  )
  expect_eq "non-blocking full pipe: exit code" 0 "$rc"
  expect_same_text "non-blocking full pipe: the whole report" "$BIG/full.out" "$x/run.out"
  expect_eq "non-blocking full pipe: nothing on stderr" "" "$(cat "$x/run.err")"

  prepare_small
  x=$(small_drive stdout-eio)
  # The first write to standard output: a write, or on a pipe that takes
  # writes that cannot block a pwritev2; counted among the calls of its kind.
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=write,pwritev2 "$ACCTSWEEP" </dev/null 2>/dev/null | cat >/dev/null
  rm -f "$x/bbs/idsnew.bbs"
  local call when
  read -r call when < <(awk -F'(' '/^(write|pwritev2)\(/ { n[$1]++ } /^(write|pwritev2)\(1,/ { print $1, n[$1]; exit }' "$x/probe")
  rc=$(
    {
      BBS_DRIVE_X=$x strace -o "$x/trace" -e trace="$call" -e inject="$call":error=EIO:when="$when" \
        "$ACCTSWEEP" </dev/null 2>"$x/run.err"
      echo $? >"$x/rc"
    } | cat >/dev/null
    cat "$x/rc"
  )
  expect_eq "EIO on standard output: exit code" 29 "$rc"
  expect_runtime_error "EIO on standard output: report" "$x/run.err" 29 "write standard output: Input/output error"
}

# A run-time error while standard output cannot take the report (a full
# device): the run-time error keeps its report and its code, and standard
# output's failure, met while the program ends, gets a line of its own. The
# board is one freed record, whose report line is still gathered when the
# partial record after it is read.
test_failure_while_ending() {
  local x
  x=$(pl_drive ending)
  rec_store "$x/bbs/ids.bbs" 1 user_name='ALICE' level=0
  head -c 50 /dev/zero >>"$x/bbs/ids.bbs"
  RC=0
  BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >/dev/full 2>"$x/run.err" || RC=$?
  expect_eq "partial record, standard output full: exit code" 100 "$RC"
  expect_eq "partial record, standard output full: its failure on a line of its own" \
    "acctsweep: write standard output: No space left on device" "$(sed -n 1p "$x/run.err")"
  sed 1d "$x/run.err" >"$x/report.err"
  expect_runtime_error "partial record, standard output full: the report" "$x/report.err" 100 \
    "short record, 50 of 177 bytes"
}

# Through a symbolic link the new file's entry is in the link target's
# directory: that is the one flushed.
test_symlinked_new_file() {
  prepare_small
  if ((!HAVE_STRACE)); then
    skip "symlinked new file" "no strace"
    return
  fi
  local x
  x=$(small_drive symlinked)
  mkdir "$x/elsewhere"
  ln -s ../elsewhere/idsnew.bbs "$x/bbs/idsnew.bbs"
  RC=0
  BBS_DRIVE_X=$x strace -y -o "$x/trace" -e trace=openat,fsync "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
  expect_eq "symlinked new file: exit code" 0 "$RC"
  expect_same_file "symlinked new file: written through the link" "$SMALL/expected.bbs" "$x/elsewhere/idsnew.bbs"
  # The directory is opened from the descriptor it is held by (strace -y
  # shows the directory's path in it) and then flushed.
  local flushed
  flushed=$(grep -A1 'O_DIRECTORY' "$x/trace" | grep '^fsync(' | tail -1 | sed 's/^fsync([0-9]*<\([^>]*\)>.*/\1/')
  expect_eq "symlinked new file: the directory flushed" "$x/elsewhere" "$flushed"
}

# The cut-back after a short write is checked too.
test_cut_back_failure() {
  prepare_big
  if ((!HAVE_STRACE)); then
    skip "cut-back failure" "no strace"
    return
  fi
  local x
  x=$(pl_drive cutback)
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  RC=0
  # A file size limit of 200 blocks of 512 bytes: a write stops part-way
  # through a record; the second ftruncate (the first empties the new file)
  # is the cut-back.
  (ulimit -f 200 && BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=ftruncate -e inject=ftruncate:error=EIO:when=2 \
    "$ACCTSWEEP" </dev/null >/dev/null 2>"$x/run.err") || RC=$?
  expect_eq "cut-back fails: exit code" 101 "$RC"
  expect_runtime_error "cut-back fails: report" "$x/run.err" 101 "the part-written record could not be cut off: Input/output error"
}

# --help and --version onto a full device: a run-time error that names
# standard output, not a silent 0.
test_help_write_error() {
  local c program argument
  for c in "acctsweep --help" "rollview1 --version"; do
    read -r program argument <<<"$c"
    local rc=0
    "$IDSTOOLS_BIN/$program" "$argument" >/dev/full 2>"$E2E_WORK/help.err" || rc=$?
    expect_eq "$c onto a full device: exit code" 101 "$rc"
    expect_runtime_error "$c onto a full device: report" "$E2E_WORK/help.err" 101 \
      "write standard output: No space left on device"
  done
}

test_generator_write_error() {
  local rc=0
  "$IDSTOOLS_BIN/gen_userfile" --seed 1 --records 1000 /dev/full 2>"$E2E_WORK/gen.err" || rc=$?
  expect_true "gen_userfile onto a full device: fails" test "$rc" -ne 0
  expect_true "gen_userfile onto a full device: says so" grep -q 'No space left on device' "$E2E_WORK/gen.err"
}

# ---------------------------------------- bytes from paths on standard error

# A working directory and a drive variable holding terminal control
# sequences: standard error shows them as \x escapes, never the raw bytes.
test_escaped_paths() {
  local evil
  evil=$(printf 'dir\033]2;owned\007\033[2J')
  local x=$E2E_WORK/$evil
  mkdir -p "$x/bbs"
  local rc=0
  (cd "$x" && "$ROLLVIEW1" </dev/null >"$E2E_WORK/evil.out" 2>"$E2E_WORK/evil.err") || rc=$?
  expect_eq "control bytes in the working directory: exit code" 2 "$rc"
  expect_true "control bytes in the working directory: no raw ESC or BEL" \
    bash -c "! LC_ALL=C grep -q \$'[\\x01-\\x09\\x0b-\\x1f\\x7f]' '$E2E_WORK/evil.err'"
  expect_true "control bytes in the working directory: shown escaped" grep -qF 'dir\x1b]2;owned\x07\x1b[2J' "$E2E_WORK/evil.err"
  RC=0
  sweep "$x" "$E2E_WORK/evil-sweep"
  expect_eq "control bytes in BBS_DRIVE_X: exit code" 2 "$RC"
  expect_true "control bytes in BBS_DRIVE_X: shown escaped" grep -qF 'dir\x1b]2;owned\x07\x1b[2J' "$E2E_WORK/evil-sweep.err"
  rc=0
  "$ACCTSWEEP" "$(printf 'x\033[2J\xff')" 2>"$E2E_WORK/evil-arg.err" || rc=$?
  expect_eq "control bytes in an argument: exit code" 64 "$rc"
  expect_eq "control bytes in an argument: shown escaped" "acctsweep: unknown argument 'x\\x1b[2J\\xff' (try --help)" \
    "$(cat "$E2E_WORK/evil-arg.err")"
}

# ------------------------------------- a signal between commit and completion

# The purge is held in the flush of the new file's directory (the last step
# of the commit) and signalled there: the new file is complete, but the
# completion line is not written and the exit code is 255, never both.
test_signal_after_commit() {
  prepare_small
  if ((!HAVE_STRACE)); then
    skip "signal after the commit" "no strace"
    return
  fi
  local x
  x=$(small_drive after-commit)
  # fsync is called twice: the file, then its directory.
  BBS_DRIVE_X=$x strace -o /dev/null -e trace=fsync -e inject=fsync:delay_exit=1500000:when=2 \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
  local tracer=$!
  local pid=
  wait_until "after the commit: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
  # Once the new file has its final size, the purge is in its commit, which
  # the delay holds for a second and a half.
  wait_until "after the commit: the commit" commit_reached "$x" || return
  kill -TERM "$pid"
  local rc=0
  wait "$tracer" || rc=$?
  expect_eq "signal after the commit: exit code" 255 "$rc"
  expect_not_finished "signal after the commit: no completion line" "$x/run.out"
  expect_same_file "signal after the commit: the new file complete" "$SMALL/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_whole_word "signal after the commit: the stop said" "$x/run.err" "$x/bbs/idsnew.bbs" flushed
}

commit_reached() { [[ $(stat -c %s "$1/bbs/idsnew.bbs" 2>/dev/null) == "$(stat -c %s "$SMALL/expected.bbs")" ]]; }

test_two_purges
test_no_locking
test_blocked_write
test_stop_with_full_pipe
test_report_and_new_file_agree
test_stop_plain_on_terminal
test_terminal_settings_fault
test_not_regular
test_leased_files
test_out_of_memory
test_interrupted_calls
test_unreadable_directory
test_standard_output
test_failure_while_ending
test_symlinked_new_file
test_cut_back_failure
test_generator_write_error
test_help_write_error
test_escaped_paths
test_signal_after_commit
finish
