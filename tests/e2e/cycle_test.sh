#!/usr/bin/env bash
# The sysop's cycle after a purge: acctsweep --install puts the new user
# file in place, keeping the user file as a numbered backup; --restore goes
# back; --backups lists them; --log keeps the report. Each refusal and each
# real fault (a second process holding the user file open or locked, a
# rename and a link failed by strace, a small tmpfs, a read-only bind mount,
# another account's link, a stop signal during the check) leaves the user
# file and every backup as they were.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

ACCTSWEEP="$IDSTOOLS_BIN/acctsweep"
HAVE_STRACE=0
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null && HAVE_STRACE=1
NOBODY=65534
as_nobody() { setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups -- "$@"; }
can_be_nobody() { pl_is_root && command -v setpriv >/dev/null && as_nobody true 2>/dev/null; }
chmod 755 "$E2E_WORK"

# purged_board NAME [RECORDS] [DIR] [FILE]: a drive whose user file
# (DIR/FILE, default bbs/ids.bbs) a purge that ended with 0 has just been
# run on; prints its path.
purged_board() {
  local x
  x=$(pl_drive "$1" "${3:-bbs}")
  gen_userfile "$x/${3:-bbs}/${4:-ids.bbs}" "${2:-300}" 7
  chmod 640 "$x/${3:-bbs}/${4:-ids.bbs}"
  sweep "$x" "$x/purge"
  [[ $RC == 0 ]] || fail "$1: the purge ended with $RC"
  echo "$x"
}

# snapshot DRIVE: the names, sizes and sums of every file of its bbs
# directory, to tell that a run changed nothing.
snapshot() { (cd "$1" && find . -ipath './bbs/*' -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# expect_unchanged LABEL DRIVE BEFORE: the drive's files are as BEFORE.
expect_unchanged() { expect_eq "$1: the user file and every backup as they were" "$3" "$(snapshot "$2")"; }

# ---------------------------------------------------------------- the cycle

# Purge, install, purge, install, then a restore after each install, with
# every backup compared with the file it came from: nothing is lost
# whatever is repeated, and each step says what it did.
test_cycle_twice() {
  local x f
  x=$(purged_board cycle 300)
  f=$x/bbs
  cp "$f/ids.bbs" "$E2E_WORK/original"
  cp "$f/idsnew.bbs" "$E2E_WORK/purged1"
  sweep "$x" "$x/install" --install
  expect_eq "install: exit code" 0 "$RC"
  expect_match "install: its line" "^Installed x:.bbs.idsnew.bbs as x:.bbs.ids.bbs \($f/ids.bbs\): 300 records, [0-9]+ slots freed; the user file as it was is kept as ids.bbs.~1~$" "$(cat "$x/install.out")"
  # Every record the purge reports ends at level 0, and every record at
  # level 0 is reported (Access=0): the slots freed are those.
  expect_eq "install: the slots freed are the records the purge left at level 0" \
    "$(od -An -v -tu1 -j"$LEVEL_OFFSET" -w"$RECORD_SIZE" "$E2E_WORK/purged1" | awk '$1 == 0' | wc -l)" \
    "$(sed -n 's/.*, \([0-9]*\) slots freed.*/\1/p' "$x/install.out")"
  expect_same_file "install: the user file is the purge" "$E2E_WORK/purged1" "$f/ids.bbs"
  expect_same_file "install: the backup is the user file as it was" "$E2E_WORK/original" "$f/ids.bbs.~1~"
  expect_false "install: no new user file left" test -e "$f/idsnew.bbs"
  expect_eq "install: the user file keeps its mode" 640 "$(stat -c %a "$f/ids.bbs")"

  sweep "$x" "$x/again" --install
  expect_eq "a second install: nothing to install" 2 "$RC"
  expect_match "a second install: says so" "nothing to install: there is no new user file x:.bbs.idsnew.bbs" "$(cat "$x/again.err")"

  sweep "$x" "$x/purge2"
  cp "$f/idsnew.bbs" "$E2E_WORK/purged2"
  sweep "$x" "$x/install2" --install
  expect_eq "second cycle: install" 0 "$RC"
  expect_match "second cycle: a new backup" "kept as ids.bbs.~2~$" "$(cat "$x/install2.out")"
  expect_same_file "second cycle: backup 1 untouched" "$E2E_WORK/original" "$f/ids.bbs.~1~"
  expect_same_file "second cycle: backup 2 is the first purge" "$E2E_WORK/purged1" "$f/ids.bbs.~2~"

  sweep "$x" "$x/list" --backups
  expect_eq "--backups: exit code" 0 "$RC"
  expect_match "--backups: both, with records and times" \
    "ids.bbs.~1~  300 records, last written [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"$'\n'"  ids.bbs.~2~  300 records, last written " \
    "$(cat "$x/list.out")"

  sweep "$x" "$x/restore" --restore
  expect_eq "restore: exit code" 0 "$RC"
  expect_eq "restore: its line" \
    "Restored ids.bbs.~2~ as x:\\bbs\\ids.bbs ($f/ids.bbs): 300 records; the user file as it was is kept as ids.bbs.~3~" \
    "$(cat "$x/restore.out")"
  expect_same_file "restore: the user file is backup 2" "$E2E_WORK/purged1" "$f/ids.bbs"
  expect_same_file "restore: backup 3 is the user file as it was" "$E2E_WORK/purged2" "$f/ids.bbs.~3~"
  expect_same_file "restore: backup 2 stays as it was" "$E2E_WORK/purged1" "$f/ids.bbs.~2~"
  expect_eq "restore: the restored file is a copy, not the backup itself" 1 "$(stat -c %h "$f/ids.bbs")"
  expect_eq "restore: with the backup's mode" 640 "$(stat -c %a "$f/ids.bbs")"

  sweep "$x" "$x/restore1" --restore 1
  expect_eq "restore by number: exit code" 0 "$RC"
  expect_same_file "restore by number: the original" "$E2E_WORK/original" "$f/ids.bbs"
  sweep "$x" "$x/restore3" --restore ids.bbs.~3~
  expect_same_file "restore by name: the second purge" "$E2E_WORK/purged2" "$f/ids.bbs"
  expect_same_file "after all: backup 1" "$E2E_WORK/original" "$f/ids.bbs.~1~"
  expect_same_file "after all: backup 2" "$E2E_WORK/purged1" "$f/ids.bbs.~2~"
  expect_same_file "after all: backup 3" "$E2E_WORK/purged2" "$f/ids.bbs.~3~"
  expect_same_file "after all: backup 4 (before restore 1)" "$E2E_WORK/purged1" "$f/ids.bbs.~4~"
  expect_same_file "after all: backup 5 (before restore 3)" "$E2E_WORK/original" "$f/ids.bbs.~5~"

  local before
  before=$(snapshot "$x")
  for wanted in 9 ids.bbs ../ids.bbs.~1~ idsnew.bbs; do
    sweep "$x" "$x/nosuch" --restore "$wanted"
    expect_eq "restore $wanted: no such backup" 2 "$RC"
    expect_match "restore $wanted: says so" "nothing to restore: no backup '$wanted'" "$(cat "$x/nosuch.err")"
  done
  expect_unchanged "restore of no backup" "$x" "$before"
}

# An upper-case tree: the user file keeps its name's spelling, and so do
# its backups.
test_upper_case_tree() {
  local x f
  x=$(purged_board upper 50 BBS IDS.BBS)
  f=$x/BBS
  cp "$f/IDS.BBS" "$E2E_WORK/upper-original"
  sweep "$x" "$x/install" --install
  expect_eq "upper case: install" 0 "$RC"
  expect_eq "upper case: the names" "IDS.BBS IDS.BBS.~1~" "$(ls "$f" | tr '\n' ' ' | sed 's/ $//')"
  expect_same_file "upper case: the backup" "$E2E_WORK/upper-original" "$f/IDS.BBS.~1~"
  sweep "$x" "$x/restore" --restore
  expect_eq "upper case: restore" 0 "$RC"
  expect_same_file "upper case: restored" "$E2E_WORK/upper-original" "$f/IDS.BBS"
  expect_eq "upper case: the names after" "IDS.BBS IDS.BBS.~1~ IDS.BBS.~2~" "$(ls "$f" | tr '\n' ' ' | sed 's/ $//')"
}

# No backups yet: --backups says so, --restore has nothing to restore.
test_no_backups() {
  local x before
  x=$(purged_board nobackups 5)
  before=$(snapshot "$x")
  sweep "$x" "$x/list" --backups
  expect_eq "no backups: --backups ends with 0" 0 "$RC"
  expect_eq "no backups: says so" "No backups of x:\\bbs\\ids.bbs ($x/bbs/ids.bbs) in $x/bbs." "$(cat "$x/list.out")"
  sweep "$x" "$x/restore" --restore
  expect_eq "no backups: --restore" 2 "$RC"
  expect_unchanged "no backups" "$x" "$before"
}

# --------------------------------------------- a new file that is not the purge

# The new user file must be exactly the purge of the user file as it is now:
# a board that wrote the user file since, a purge that did not finish, a
# new file edited, a user file ending in a part of a record.
test_not_the_purge() {
  local c label change x before
  for c in \
    "the board wrote the user file since#printf X | dd of=bbs/ids.bbs bs=1 seek=100 conv=notrunc status=none#record 1 differs" \
    "the board added a caller since#cat bbs/ids.bbs.add >>bbs/ids.bbs#it holds 300 records, the user file 301 records" \
    "the purge did not finish#truncate -s 17700 bbs/idsnew.bbs#it holds 100 records, the user file 300 records" \
    "the new file was edited#printf Y | dd of=bbs/idsnew.bbs bs=1 seek=$((177 * 200 + 5)) conv=notrunc status=none#record 201 differs" \
    "a part of a record at the end#printf 12345 >>bbs/ids.bbs#the user file ends in a part of a record (300 records and 5 bytes)"; do
    IFS='#' read -r label change want <<<"$c"
    x=$(purged_board "notpurge-$RANDOM" 300)
    gen_userfile "$x/bbs/ids.bbs.add" 1 99
    (cd "$x" && eval "$change")
    rm -f "$x/bbs/ids.bbs.add"
    before=$(snapshot "$x")
    sweep "$x" "$x/install" --install
    expect_eq "$label: exit code" 13 "$RC"
    expect_eq "$label: the word" \
      "acctsweep: x:\\bbs\\idsnew.bbs ($x/bbs/idsnew.bbs) is not the purge of x:\\bbs\\ids.bbs ($x/bbs/ids.bbs) as it is now: $want; nothing was installed: run the purge again" \
      "$(cat "$x/install.err")"
    expect_unchanged "$label" "$x" "$before"
  done
}

# ------------------------------------------------ the board using the file

# hold FILE HOW READY: a process of its own has FILE open (HOW: open), or
# holds a POSIX read lock (posix), an OFD lock (ofd) or a flock (flock) on
# it, until killed; its pid goes into READY once it does.
hold() {
  exec perl -MFcntl -MFcntl=:flock -e '
    my ($file, $how, $ready) = @ARGV;
    sysopen(F, $file, O_RDONLY) or die "$file: $!";
    # struct flock: l_type, l_whence, l_start, l_len, l_pid; 37 is F_OFD_SETLK.
    my $lock = pack("s s x4 q q i x4", F_RDLCK, 0, 0, 0, 0);
    if ($how eq "posix") { fcntl(F, F_SETLK, $lock) or die "lock: $!"; }
    if ($how eq "ofd") { fcntl(F, 37, $lock) or die "ofd lock: $!"; }
    if ($how eq "flock") { flock(F, LOCK_SH) or die "flock: $!"; }
    open(my $r, ">", $ready) or die; print $r $$; close $r;
    sleep 600;' "$@"
}

# in_use_board NAME RUN: a board ready for RUN (install, or restore: a
# backup made by an install, and a new purge); prints its path.
in_use_board() {
  local x
  x=$(purged_board "$1" 20)
  if [[ $2 == restore ]]; then
    sweep "$x" "$x/first" --install
    sweep "$x" "$x/purge"
  fi
  echo "$x"
}

# lease_call RUN: the lease's fcntl among the fcntl calls of RUN (strace's
# count), for a run in which the filesystem is made to refuse leases.
lease_call() {
  local x
  x=$(in_use_board "lease-probe-$RANDOM" "$1")
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=fcntl "$ACCTSWEEP" "--$1" </dev/null >/dev/null 2>&1
  awk '/^fcntl\(/ { n++ } /F_SETLEASE/ { print n; exit }' "$x/probe"
}

# A user file that another program has open or holds locked is refused with
# 32 and the word to stop the board; with leases refused (strace) the locks
# alone tell, and one line says so.
test_board_using_it() {
  local c label how inject want x before run
  local -A lease=()
  if ((HAVE_STRACE)); then
    for run in install restore; do lease[$run]=$(lease_call "$run"); done
  fi
  for c in \
    "open in another program|open||open in another program (the board may be running: stop it first)" \
    "a POSIX lock|posix||open in another program" \
    "a POSIX lock, no leases|posix|lease|locked by another program (the board may be running: stop it first)" \
    "an OFD lock, no leases|ofd|lease|locked by another program" \
    "a flock, no leases|flock|lease|held with flock by another program (the board may be running: stop it first)"; do
    IFS='|' read -r label how inject want <<<"$c"
    for run in install restore; do
      if [[ -n $inject && -z ${lease[$run]:-} ]]; then
        skip "$label, $run" "no strace, or no lease call found"
        continue
      fi
      x=$(in_use_board "inuse-$RANDOM" "$run")
      hold "$x/bbs/ids.bbs" "$how" "$x/held" &
      wait_until "$label: the holder is ready" test -s "$x/held" || continue
      before=$(snapshot "$x")
      RC=0
      if [[ -n $inject ]]; then
        BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=fcntl -e inject="fcntl:error=EINVAL:when=${lease[$run]}" \
          "$ACCTSWEEP" "--$run" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
        expect_match "$label, $run: one line says only the locks tell" \
          "acctsweep: x:.bbs.ids.bbs \($x/bbs/ids.bbs\): whether another program has it open cannot be told \(its filesystem takes no leases\); going on with its locks alone" \
          "$(head -1 "$x/run.err")"
        sed -i 1d "$x/run.err"
      else
        sweep "$x" "$x/run" "--$run"
      fi
      expect_eq "$label, $run: exit code" 32 "$RC"
      expect_runtime_error "$label, $run: the word" "$x/run.err" 32 "$want"
      expect_unchanged "$label, $run" "$x" "$before"
      kill "$(cat "$x/held")"
      wait 2>/dev/null
    done
  done
}

# A purge still writing the new user file holds it locked: the install is
# refused with 5 and waits for nothing.
test_purge_running() {
  local x before
  x=$(purged_board "purge-running" 20)
  flock "$x/bbs/idsnew.bbs" sh -c 'echo $$ >"$1"; exec sleep 600' sh "$x/held" &
  wait_until "flock(1) holds the new file" test -s "$x/held" || return
  before=$(snapshot "$x")
  sweep "$x" "$x/run" --install
  expect_eq "new file held by a run: exit code" 5 "$RC"
  expect_runtime_error "new file held by a run: the word" "$x/run.err" 5 "held with flock by another program"
  expect_unchanged "new file held by a run" "$x" "$before"
  kill "$(cat "$x/held")"
  wait 2>/dev/null
}

# A board that opens the user file while the install checks it (its open
# waits for the lease, which the install gives up): refused with 32 at the
# next buffer, nothing changed; and the stop signals during the check end
# the run with 255, nothing changed. strace holds the install after its
# first buffer.
test_during_the_check() {
  if ((!HAVE_STRACE)); then
    skip "during the check" "no strace"
    return
  fi
  local c label x before pid tracer opener lease
  # The lease's fcntl among the fcntl calls on the user file, for the run
  # whose filesystem is made to refuse leases.
  x=$(purged_board "check-probe" 5)
  BBS_DRIVE_X=$x strace -o "$x/probe" -P "$x/bbs/ids.bbs" -e trace=fcntl "$ACCTSWEEP" --install </dev/null >/dev/null 2>&1
  lease=$(awk '/^fcntl\(/ { n++ } /F_SETLEASE/ { print n; exit }' "$x/probe")
  # (A background job of a shell without job control starts with SIGINT
  # and SIGQUIT ignored, and keeps them so: SIGTERM and SIGHUP here.)
  for c in "a board opens the user file|open" "a board writes the user file unlocked, no leases|write" \
    "SIGTERM|TERM" "SIGHUP|HUP"; do
    IFS='|' read -r label how <<<"$c"
    x=$(purged_board "check-$RANDOM" 12000)
    before=$(snapshot "$x")
    local no_lease=()
    [[ $how == write ]] && no_lease=(-e inject="fcntl:error=EINVAL:when=$lease")
    # The user file's second read waits 4 s: the first buffer is checked.
    BBS_DRIVE_X=$x strace -o "$x/trace" -P "$x/bbs/ids.bbs" -e trace=pread64,fcntl "${no_lease[@]}" \
      -e inject=pread64:delay_enter=4000000:when=2 \
      "$ACCTSWEEP" --install </dev/null >"$x/run.out" 2>"$x/run.err" &
    tracer=$!
    wait_until "$label: the first buffer is read" grep -q '^pread64(.* = [0-9]' "$x/trace" 2>/dev/null || continue
    pid=$(pgrep -n -P "$tracer" acctsweep)
    if [[ $how == open ]]; then
      cat "$x/bbs/ids.bbs" >/dev/null &
      opener=$!
      wait_until "$label: the lease is being broken" grep -q 'BREAKING' /proc/locks
    elif [[ $how == write ]]; then
      printf X | dd of="$x/bbs/ids.bbs" bs=1 seek=100 conv=notrunc status=none
      before=$(snapshot "$x")
    else
      kill "-$how" "$pid"
    fi
    RC=0
    wait "$tracer" || RC=$?
    if [[ $how == open ]]; then
      expect_eq "$label: exit code" 32 "$RC"
      expect_runtime_error "$label: the word" "$x/run.err" 32 "opened by another program during the check"
      wait "$opener"
      expect_eq "$label: the board's open goes on" 0 $?
    elif [[ $how == write ]]; then
      expect_eq "$label: exit code" 32 "$RC"
      sed 1d "$x/run.err" >"$x/run.report"
      expect_runtime_error "$label: the word" "$x/run.report" 32 "the user file changed while it was read"
    else
      expect_eq "$label: exit code" 255 "$RC"
      expect_eq "$label: the word" "acctsweep: stopped before the install: the user file and its backups are as they were" "$(cat "$x/run.err")"
    fi
    expect_unchanged "$label" "$x" "$before"
  done
}

# ------------------------------------------------------------ real faults

# The rename and the link failed (strace), the link refused as a filesystem
# without hard links refuses it (a copy is made instead), a small tmpfs
# that the copy fills, a read-only bind mount: the user file and every
# backup as they were, and no backup left of a failed run.
test_faults() {
  local x before
  if ((HAVE_STRACE)); then
    x=$(purged_board "rename-fails" 30)
    sweep "$x" "$x/first" --install
    sweep "$x" "$x/purge"
    before=$(snapshot "$x")
    RC=0
    BBS_DRIVE_X=$x strace -f -o "$x/trace" -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error=EIO \
      "$ACCTSWEEP" --install </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "rename fails: exit code (write fault)" 29 "$RC"
    expect_runtime_error "rename fails: the word" "$x/run.err" 29 "rename idsnew.bbs ($x/bbs/idsnew.bbs): Input/output error, to ids.bbs; nothing was changed"
    expect_unchanged "rename fails" "$x" "$before"

    x=$(purged_board "link-fails" 30)
    before=$(snapshot "$x")
    RC=0
    BBS_DRIVE_X=$x strace -f -o "$x/trace" -e trace=linkat -e inject=linkat:error=EIO \
      "$ACCTSWEEP" --install </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "link fails: exit code" 29 "$RC"
    expect_runtime_error "link fails: the word" "$x/run.err" 29 "link ids.bbs.~1~ ($x/bbs/ids.bbs.~1~): Input/output error"
    expect_unchanged "link fails" "$x" "$before"

    x=$(purged_board "no-hard-links" 30)
    cp "$x/bbs/ids.bbs" "$E2E_WORK/nolinks-original"
    RC=0
    BBS_DRIVE_X=$x strace -f -o "$x/trace" -e trace=linkat -e inject=linkat:error=EPERM \
      "$ACCTSWEEP" --install </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "no hard links: install" 0 "$RC"
    expect_same_file "no hard links: the backup is a copy" "$E2E_WORK/nolinks-original" "$x/bbs/ids.bbs.~1~"
    expect_eq "no hard links: a file of its own, with the user file's mode" "1 640" "$(stat -c '%h %a' "$x/bbs/ids.bbs.~1~")"
    x=$(purged_board "no-hard-links-flush" 5)
    BBS_DRIVE_X=$x strace -f -o "$x/trace" -e trace=linkat,fsync,rename,renameat,renameat2 \
      -e inject=linkat:error=EPERM "$ACCTSWEEP" --install </dev/null >/dev/null 2>&1
    expect_true "no hard links: the copy flushed to disk before the rename" \
      awk '$2 ~ /^fsync/ && !s { s = NR } $2 ~ /^rename/ { r = NR } END { exit !(s && r && s < r) }' "$x/trace"
  else
    skip "rename and link faults" "no strace"
  fi

  if ! pl_can_mount; then
    skip "a full disk and a read-only directory" "needs root, to mount a small tmpfs and a read-only bind mount"
    return
  fi
  # A full disk: the copy of a restore, and a backup copied where the
  # filesystem makes no hard links, do not fit.
  # Room for the user file and the new user file (88,500 bytes each), not
  # for a third file of their size.
  x=$(pl_drive full)
  pl_mount -t tmpfs -o size=240k tmpfs "$x/bbs"
  gen_userfile "$x/bbs/ids.bbs" 500 3
  sweep "$x" "$x/purge"
  if ((HAVE_STRACE)); then
    before=$(snapshot "$x")
    RC=0
    BBS_DRIVE_X=$x strace -f -o "$x/trace" -e trace=linkat -e inject=linkat:error=EPERM \
      "$ACCTSWEEP" --install </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "full disk: a backup copy (disk full)" 101 "$RC"
    expect_runtime_error "full disk: a backup copy's word" "$x/run.err" 101 "No space left on device"
    expect_unchanged "full disk: backup copy" "$x" "$before"
  fi
  sweep "$x" "$x/first" --install
  expect_eq "full disk: the install links, needing no room" 0 "$RC"
  before=$(snapshot "$x")
  sweep "$x" "$x/restore" --restore
  expect_eq "full disk: restore (disk full)" 101 "$RC"
  expect_runtime_error "full disk: restore's word" "$x/restore.err" 101 "No space left on device"
  expect_unchanged "full disk: restore" "$x" "$before"
  expect_eq "full disk: no copy left behind" "ids.bbs ids.bbs.~1~" "$(ls "$x/bbs" | tr '\n' ' ' | sed 's/ $//')"

  # A read-only directory.
  x=$(purged_board "read-only" 30)
  mkdir -p "$E2E_WORK/ro"
  pl_mount --bind "$x" "$E2E_WORK/ro"
  mount -o remount,bind,ro "$E2E_WORK/ro"
  before=$(snapshot "$x")
  sweep "$E2E_WORK/ro" "$x/run" --install
  expect_eq "read-only directory: install" 5 "$RC"
  expect_runtime_error "read-only directory: the word" "$x/run.err" 5 "Read-only file system"
  sweep "$E2E_WORK/ro" "$x/run" --restore
  expect_eq "read-only directory: restore (no backup there)" 2 "$RC"
  expect_unchanged "read-only directory" "$x" "$before"
}

# Another account's link in the place of the user file or the new user
# file: refused with 5, nothing changed; root's own link is followed and
# the install is made in its target's directory.
test_foreign_links() {
  if ! can_be_nobody; then
    skip "another account's links" "needs root, to act as a second account (nobody) with setpriv"
    return
  fi
  local name x before
  for name in ids.bbs idsnew.bbs; do
    x=$(purged_board "link-$name" 20)
    chown "$NOBODY" "$x/bbs"
    mv "$x/bbs/$name" "$x/real-$name"
    as_nobody ln -s "$x/real-$name" "$x/bbs/$name"
    before=$(snapshot "$x")
    sweep "$x" "$x/run" --install
    expect_eq "another account's link as $name: install" 5 "$RC"
    expect_runtime_error "another account's link as $name: the word" "$x/run.err" 5 "$x/bbs/$name is a symbolic link owned by another user (uid $NOBODY)"
    sweep "$x" "$x/run" --restore
    [[ $name == ids.bbs ]] && expect_eq "another account's link as $name: restore" 5 "$RC"
    expect_unchanged "another account's link as $name" "$x" "$before"
  done
  # The board's directory itself another account's link (the account that
  # may write the drive's directory): every run refused, the files there
  # as they were.
  x=$(purged_board "link-bbs" 20)
  sweep "$x" "$x/first" --install
  sweep "$x" "$x/purge"
  mv "$x/bbs" "$x/real-bbs"
  chown "$NOBODY" "$x"
  as_nobody ln -s "$x/real-bbs" "$x/bbs"
  before=$( (cd "$x/real-bbs" && sha256sum -- *) )
  for run in install restore backups; do
    sweep "$x" "$x/run" "--$run"
    expect_eq "another account's link as bbs: --$run" 5 "$RC"
    expect_runtime_error "another account's link as bbs: --$run's word" "$x/run.err" 5 \
      "$x/bbs is a symbolic link owned by another user (uid $NOBODY)"
  done
  expect_eq "another account's link as bbs: the files there as they were" "$before" "$( (cd "$x/real-bbs" && sha256sum -- *) )"
}

# ------------------------------------------------------------------- --log

# --log FILE holds the report as plain mode writes it, byte for byte, also
# for control bytes and code page 437's bytes; it is made as private as
# the user file, never through another account's link, and plain mode's
# own output is as it was.
test_log() {
  local x
  x=$(pl_drive log)
  gen_userfile "$x/bbs/ids.bbs" 200 5
  # A name with a carriage return, a backspace, a bell, an escape and bytes
  # of code page 437 above 127, and one too long for a row.
  rec_store "$x/bbs/ids.bbs" 3 user_name='CR\rBS\bX\a\x1b[2J\x8e\x99' level=0
  rec_store "$x/bbs/ids.bbs" 7 user_name="$(printf 'W%.0s' {1..27})" last_activity="$(printf 'D%.0s' {1..16})" \
    code8=1234567 level=1
  chmod 640 "$x/bbs/ids.bbs"
  sweep "$x" "$x/plain"
  cp "$x/plain.out" "$E2E_WORK/plain-report"
  umask 022
  sweep "$x" "$x/logged" --log "$x/purge.log"
  expect_eq "--log: exit code" 0 "$RC"
  expect_same_text "--log: plain mode's output is as it was" "$E2E_WORK/plain-report" "$x/logged.out"
  expect_same_file "--log: the log is plain mode's output" "$E2E_WORK/plain-report" "$x/purge.log"
  expect_eq "--log: as private as the user file" 640 "$(stat -c %a "$x/purge.log")"
  if can_be_nobody; then
    ln -sf /dev/null "$E2E_WORK/nolog"
    chown -h "$NOBODY" "$E2E_WORK/nolog"
    sha_before=$(sha_of "$x/bbs/idsnew.bbs")
    sweep "$x" "$x/foreign" --log "$E2E_WORK/nolog"
    expect_eq "--log through another account's link" 5 "$RC"
    expect_runtime_error "--log through another account's link: the word" "$x/foreign.err" 5 "symbolic link owned by another user"
    expect_eq "--log refused: the new user file as it was" "$sha_before" "$(sha_of "$x/bbs/idsnew.bbs")"
  fi
  sweep "$x" "$x/self" --log "$x/bbs/ids.bbs"
  expect_eq "--log onto the user file: refused" 5 "$RC"
  expect_runtime_error "--log onto the user file: the word" "$x/self.err" 5 'the same file as x:\bbs\ids.bbs, which is open'
}

for t in test_cycle_twice test_upper_case_tree test_no_backups test_not_the_purge test_board_using_it \
  test_purge_running test_during_the_check test_faults test_foreign_links test_log; do
  echo "--- $t"
  "$t"
done
finish
