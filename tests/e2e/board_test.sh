#!/usr/bin/env bash
# The board around the purge, each with the real situation: links planted
# in bbs/ by the board's own account (two real accounts, root and nobody),
# the privacy of the new user file, a board that writes the user file while
# the purge reads it (a real writer process) or holds a lock on it (a real
# lock holder), and the smaller edges: a directory that cannot be opened
# during the name lookup (strace), two names for one DOS name, a socket as
# the user file, a removed working directory, flock(1) on the new file and a
# closed standard output.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
need_space 150  # its files take up to 90 MB at once

ROLLVIEW1="$IDSTOOLS_BIN/rollview1"
HAVE_STRACE=0
command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null && HAVE_STRACE=1
NOBODY=65534

# as_nobody COMMAND...: runs COMMAND as the account nobody (its own group
# only); false where this process cannot change its user (not root).
as_nobody() { setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups -- "$@"; }
can_be_nobody() { pl_is_root && command -v setpriv >/dev/null && as_nobody true 2>/dev/null; }

# The scratch directory must be reachable by nobody for its runs.
chmod 711 "$E2E_WORK"

# The reference board and its purge.
REF=$E2E_WORK/ref
mkdir -p "$REF/bbs"
gen_userfile "$REF/bbs/ids.bbs" 2000 21
sweep "$REF" "$REF/run"
[[ $RC == 0 ]] || fail "reference run: exit code $RC"
mv "$REF/bbs/idsnew.bbs" "$REF/expected.bbs"

# board NAME: a drive X holding a copy of the reference board; prints it.
board() {
  local x
  x=$(pl_drive "$1")
  cp "$REF/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# oracle FILE OUT: the new user file a purge of FILE, left as it stands,
# makes, into OUT.
oracle() {
  local o
  o=$(pl_drive "oracle-$RANDOM$RANDOM")
  cp "$1" "$o/bbs/ids.bbs"
  sweep "$o" "$o/run"
  [[ $RC == 0 ]] || fail "oracle of $1: exit code $RC"
  mv "$o/bbs/idsnew.bbs" "$2"
  rm -rf "$o"
}

# ------------------------------------------ the board writes during the read

# The board's writer, a process of its own: in one of four ways it writes
# the user file in bursts of writes one after another (a few milliseconds'
# worth), with pauses of up to 40 ms in between, until it is stopped.
#   record    one record that straddles a page boundary (record 24, bytes
#             4071 to 4247) rewritten in place, version A and B in turn
#   whole     the whole file rewritten in place, A and B in turn
#   truncate  the file emptied and written again whole, A and B in turn
#   append    whole records appended (O_APPEND), one write each
# It writes its pid into READY once it has the file open.
writer() {
  exec perl -MFcntl -e '
    my ($mode, $file, $va, $vb, $ready) = @ARGV;
    sub slurp { open(my $f, "<:raw", $_[0]) or die "$_[0]: $!"; local $/; my $d = <$f>; $d }
    my @version = (slurp($va), slurp($vb));
    my $offset = 23 * 177;
    my @record = map { substr($_, $offset, 177) } @version;
    sysopen(my $fh, $file, $mode eq "append" ? O_WRONLY | O_APPEND : O_WRONLY) or die "$file: $!";
    binmode $fh;
    $SIG{TERM} = sub { exit 0 };
    open(my $r, ">", $ready) or die; print $r $$; close $r;
    srand(42);
    for (my $n = 0;; ) {
      my $burst = $mode eq "record" ? 3000 : $mode eq "append" ? 20 : 40;
      for (1 .. 1 + int(rand($burst))) {
        my $v = $n++ % 2;
        if ($mode eq "record") {
          sysseek($fh, $offset, 0); syswrite($fh, $record[$v]) == 177 or die;
        } elsif ($mode eq "whole") {
          sysseek($fh, 0, 0); syswrite($fh, $version[$v]) == length($version[$v]) or die;
        } elsif ($mode eq "truncate") {
          truncate($fh, 0) or die; sysseek($fh, 0, 0);
          syswrite($fh, $version[$v]) == length($version[$v]) or die;
        } else {
          syswrite($fh, substr($version[1], 177 * ($n % 2000), 177)) == 177 or die;
        }
      }
      select(undef, undef, undef, rand(0.04));
    }' "$@"
}

# Version B of the reference board: record 24 (the one that straddles a
# page) with every byte complemented, the rest from another seed; so that a
# torn record 24, or any record of a torn whole file, matches neither
# version's purge.
VERSIONS=$E2E_WORK/versions
mkdir -p "$VERSIONS"
cp "$REF/bbs/ids.bbs" "$VERSIONS/a.bbs"
gen_userfile "$VERSIONS/b-whole.bbs" 2000 22
perl -e 'local $/; open(A, "<:raw", $ARGV[0]) or die; my $a = <A>;
  substr($a, 23 * 177, 177) = ~substr($a, 23 * 177, 177); binmode STDOUT; print $a' \
  "$VERSIONS/a.bbs" >"$VERSIONS/b-record.bbs"
oracle "$VERSIONS/a.bbs" "$VERSIONS/a.new"
oracle "$VERSIONS/b-record.bbs" "$VERSIONS/b-record.new"
oracle "$VERSIONS/b-whole.bbs" "$VERSIONS/b-whole.new"

# True when FILE holds whole records and is the start of one of the other
# files (the purge treats each record alone: the purge of a file's first
# records is the start of the purge of the whole file).
whole_prefix_of() {
  local file=$1 size version
  size=$(stat -c %s "$file")
  ((size % RECORD_SIZE == 0)) || return 1
  shift
  for version in "$@"; do
    cmp -s -n "$size" "$file" "$version" && (($(stat -c %s "$version") >= size)) && return 0
  done
  return 1
}

# The purge runs again and again, for WRITER_MS milliseconds in each way (at least
# 20 runs), against the writer. A run may end with 0 only if its new file is
# the purge of one whole version of the user file: version A or B, or for
# appends the file as it stood after some number of appends (a prefix of the
# purge of the final file, since the purge treats each record alone), or for
# the truncating writer the file as it stood part-way through a rewrite,
# whole records of one version (a writer held up between its truncation and
# its write for longer than the purge waits for a file to settle). Where
# the writer changes the file's size (truncate, append), a run may also
# find the file as it stood part-way through one write, a partial record at
# its end, and end with 100 and the whole records before it, all of one
# version. Any other run must end with 32, "the user file changed while it
# was read", and without the completion line. Each failure says what the
# run gave.
WRITER_MS=${WRITER_MS:-1500}
test_writer_during_read() {
  local mode
  for mode in record whole truncate append; do
    local x b
    x=$(pl_drive "writer-$mode")
    b=$VERSIONS/b-whole
    [[ $mode == record ]] && b=$VERSIONS/b-record
    cp "$VERSIONS/a.bbs" "$x/bbs/ids.bbs"
    writer "$mode" "$x/bbs/ids.bbs" "$VERSIONS/a.bbs" "$b.bbs" "$x/ready" &
    local writer_job=$!
    wait_until "$mode writer: starts" test -s "$x/ready" || continue
    local writer_pid
    writer_pid=$(cat "$x/ready")
    local runs=0 finished=0 changed=0 short=0 bad=0 torn=0 prefixes=0 sha rc
    local deadline=$(($(_e2e_now_us) + WRITER_MS * 1000))
    local -A good=([$(sha_of "$VERSIONS/a.new")]=1 [$(sha_of "$b.new")]=1)
    mkdir -p "$x/kept"
    while ((runs < 20 || $(_e2e_now_us) < deadline)); do
      runs=$((runs + 1))
      rc=0
      BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || rc=$?
      case $rc in
        0)
          finished=$((finished + 1))
          if [[ $mode == append ]]; then
            cp "$x/bbs/idsnew.bbs" "$x/kept/$runs-$rc.bbs"  # checked against the final file below
          else
            sha=$(sha_of "$x/bbs/idsnew.bbs")
            if [[ -n ${good[$sha]:-} ]]; then
              :
            elif [[ $mode == truncate ]] && whole_prefix_of "$x/bbs/idsnew.bbs" "$VERSIONS/a.new" "$b.new"; then
              # The file as the board left it between its truncation and its
              # write, read whole after it had stayed so (a writer held up
              # that long on a loaded machine): a snapshot, not a tear.
              prefixes=$((prefixes + 1))
            else
              torn=$((torn + 1))
              bad=$((bad + 1))
              fail "$mode writer, run $runs: 0 with a new file that is the purge of neither version (torn): $(stat -c %s "$x/bbs/idsnew.bbs") bytes; against version A's purge: $(cmp "$VERSIONS/a.new" "$x/bbs/idsnew.bbs" 2>&1 | head -n 1); against B's: $(cmp "$b.new" "$x/bbs/idsnew.bbs" 2>&1 | head -n 1)"
              cp "$x/bbs/idsnew.bbs" "$x/kept/$runs-$rc.bbs"
            fi
          fi
          grep -q 'Finished with update' "$x/run.out" || { bad=$((bad + 1)) && fail "$mode writer, run $runs: 0 without the completion line: $(tail -c 200 "$x/run.out")"; }
          ;;
        100)
          short=$((short + 1))
          if [[ $mode != truncate && $mode != append ]]; then
            bad=$((bad + 1))
            fail "$mode writer, run $runs: 100, though this writer never changes the file's size: $(head -c 300 "$x/run.err")"
          elif grep -q 'Finished with update' "$x/run.out" || ! grep -q "ids.bbs ($x/bbs/ids.bbs): short record, " "$x/run.err"; then
            bad=$((bad + 1))
            fail "$mode writer, run $runs: 100 without its report, or with the completion line: $(head -c 300 "$x/run.err")"
          elif [[ $mode == append ]]; then
            cp "$x/bbs/idsnew.bbs" "$x/kept/$runs-$rc.bbs"  # checked against the final file below
          elif ! whole_prefix_of "$x/bbs/idsnew.bbs" "$VERSIONS/a.new" "$b.new"; then
            bad=$((bad + 1))
            fail "$mode writer, run $runs: 100 with a new file of $(stat -c %s "$x/bbs/idsnew.bbs") bytes that are not the first whole records of either version's purge"
          fi
          ;;
        32)
          changed=$((changed + 1))
          if grep -q 'Finished with update' "$x/run.out" ||
            ! grep -q "ids.bbs ($x/bbs/ids.bbs): the user file changed while it was read" "$x/run.err"; then
            bad=$((bad + 1))
            fail "$mode writer, run $runs: 32 without its report, or with the completion line: $(head -c 300 "$x/run.err")"
          fi
          ;;
        *)
          bad=$((bad + 1))
          fail "$mode writer, run $runs: exit code $rc: $(head -c 300 "$x/run.err")"
          ;;
      esac
    done
    kill -TERM "$writer_pid"
    wait "$writer_job"
    if [[ $mode == append ]]; then
      local final=$x/final.new kept size
      oracle "$x/bbs/ids.bbs" "$final"
      local run_rc
      for kept in "$x/kept"/*.bbs; do
        [[ -e $kept ]] || continue
        run_rc=$(basename "$kept" .bbs)
        size=$(stat -c %s "$kept")
        if ((size < $(stat -c %s "$VERSIONS/a.bbs") || size % RECORD_SIZE != 0)) || ! cmp -s -n "$size" "$kept" "$final"; then
          bad=$((bad + 1))
          fail "append writer: run ${run_rc%-*} ended with ${run_rc#*-} and a new file of $size bytes that is no purge of the file after some appends: $(cmp -n "$size" "$kept" "$final" 2>&1 | head -n 1)"
        fi
      done
    elif ((torn > 0)); then
      fail "$mode writer: $torn of $finished runs that ended with 0 hold a new file that is the purge of neither version (torn), kept in $x/kept"
    fi
    ((bad == 0)) && ok "$mode writer: $runs purges, $finished ended with 0, each the purge of a whole version$(
      ((prefixes > 0)) && echo " ($prefixes of the file as it stood part-way through a rewrite)"
    ); $changed ended with 32$( ((short > 0)) && echo "; $short with 100, the file read part-way through a write")"
    ((finished > 0)) || skip "$mode writer: a run that ends with 0" "no run fell between the writer's bursts"
    ((changed > 0)) || skip "$mode writer: a run that meets a write" "no run met the writer"
  done
}


READ_CALL=
case $(uname -m) in
  x86_64) READ_CALL=0 ;;
  aarch64 | riscv64 | loongarch64) READ_CALL=63 ;;
  i?86 | arm*) READ_CALL=3 ;;
esac
# A traced process held in a read (strace's delay).
held_in_read() {
  [[ $(_process_state "$1") == t && $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$READ_CALL" ]]
}

# The same faults made to happen at a chosen point: the purge is held in its
# second read of a user file of 7,000 records (the first read took records
# 1 to 5,925, a buffer's worth), and the board writes meanwhile. The purge must not finish: its new file would
# hold the old record 24, or lack the records appended, or stop short.
test_write_behind_the_read() {
  if ((!HAVE_STRACE)) || [[ -z $READ_CALL ]]; then
    skip "a write behind the read" "no strace, or the number of read is not known here"
    return
  fi
  local cases=(
    "record 24 rewritten|dd if=$VERSIONS/b-record.bbs of=\$f bs=177 skip=23 seek=23 count=1 conv=notrunc status=none"
    "three records appended|head -c 531 $VERSIONS/b-whole.bbs >>\$f"
    "the file cut to 1000 records|truncate -s 177000 \$f"
  )
  local c label change
  for c in "${cases[@]}"; do
    IFS='|' read -r label change <<<"$c"
    local x f
    x=$(pl_drive "behind-$RANDOM")
    f=$x/bbs/ids.bbs
    gen_userfile "$f" 7000 21
    BBS_DRIVE_X=$x strace -o /dev/null -P "$f" -e trace=read -e inject=read:delay_enter=1500000:when=2 \
      "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local tracer=$! pid=
    wait_until "$label: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || continue
    wait_until "$label: held in its second read" held_in_read "$pid" || continue
    eval "$change"
    local rc=0
    wait "$tracer" || rc=$?
    expect_eq "$label behind the read: exit code" 32 "$rc"
    expect_runtime_error "$label behind the read: report" "$x/run.err" 32 \
      "read x:\\bbs\\ids.bbs ($f): the user file changed while it was read"
    expect_not_finished "$label behind the read: no completion line" "$x/run.out"
  done
}

# ------------------------------------------------- a lock held by the board

# hold_lock FILE TYPE READY: a process of its own holds a POSIX lock (fcntl
# F_SETLK, as a board's software takes one) of TYPE (read or write) on the
# whole FILE until it is sent SIGTERM; its pid goes into READY once it does.
hold_lock() {
  exec perl -MFcntl -e '
    my ($file, $type, $ready) = @ARGV;
    sysopen(F, $file, $type eq "write" ? O_RDWR : O_RDONLY) or die "$file: $!";
    # struct flock: l_type, l_whence, l_start, l_len, l_pid.
    fcntl(F, F_SETLK, pack("s s x4 q q i x4", $type eq "write" ? F_WRLCK : F_RDLCK, 0, 0, 0, 0)) or die "lock: $!";
    $SIG{TERM} = sub { exit 0 };
    open(my $r, ">", $ready) or die; print $r $$; close $r;
    sleep 600;' "$@"
}

# A purge is sleeping in the wait for the lock (its one line said so).
waits_for_lock() { [[ -s $2 ]] && [[ $(_process_state "$1") == S ]] && grep -q 'waiting for it to be released' "$2"; }

# The board holds a write lock on the user file: the purge says so in one
# line on standard error, waits with nothing created, and goes on when the
# lock is released; a stop signal ends the wait with 255, nothing created,
# and a second line that says so. A read lock (another reader) is no reason
# to wait.
test_locked_user_file() {
  local signal
  for signal in release TERM INT HUP QUIT; do
    local x
    x=$(board "locked-$signal")
    hold_lock "$x/bbs/ids.bbs" write "$x/held" &
    local holder_job=$!
    wait_until "lock ($signal): the holder has it" test -s "$x/held" || continue
    BBS_DRIVE_X=$x env --default-signal=INT,QUIT "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
    local pid=$!
    wait_until "lock ($signal): the purge waits" waits_for_lock "$pid" "$x/run.err" || continue
    expect_true "lock ($signal): nothing created while it waits" test ! -e "$x/bbs/idsnew.bbs"
    local line="acctsweep: x:\\bbs\\ids.bbs ($x/bbs/ids.bbs) is locked by another program; waiting for it to be released"
    if [[ $signal == release ]]; then
      kill -TERM "$(cat "$x/held")"
      wait "$holder_job"
    else
      kill -"$signal" "$pid"
    fi
    local rc=0
    wait "$pid" || rc=$?
    if [[ $signal == release ]]; then
      expect_eq "lock released: exit code" 0 "$rc"
      expect_same_file "lock released: the new file" "$REF/expected.bbs" "$x/bbs/idsnew.bbs"
      expect_eq "lock released: one line said it waited" "$line" "$(cat "$x/run.err")"
    else
      expect_eq "SIG$signal while waiting for the lock: exit code" 255 "$rc"
      expect_true "SIG$signal while waiting for the lock: nothing created" test ! -e "$x/bbs/idsnew.bbs"
      expect_eq "SIG$signal while waiting for the lock: the line that it waited, and that nothing was created" \
        "$line"$'\n'"acctsweep: stopped before anything was created: the new user file x:\\bbs\\idsnew.bbs was left as it was" \
        "$(cat "$x/run.err")"
      kill -TERM "$(cat "$x/held")"
      wait "$holder_job"
    fi
  done

  local x
  x=$(board locked-read)
  hold_lock "$x/bbs/ids.bbs" read "$x/held" &
  local holder_job=$!
  if wait_until "read lock: the holder has it" test -s "$x/held"; then
    RC=0
    BBS_DRIVE_X=$x timeout 20 "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "another reader's lock: exit code" 0 "$RC"
    expect_eq "another reader's lock: nothing on stderr" "" "$(cat "$x/run.err")"
    kill -TERM "$(cat "$x/held")"
  fi
  wait "$holder_job"
}

# A filesystem that cannot lock: the read lock and the new file's flock are
# gone without, as the new file's lock already was.
test_no_locks() {
  if ((!HAVE_STRACE)); then
    skip "no locks" "no strace"
    return
  fi
  local x when
  x=$(board nolock-probe)
  BBS_DRIVE_X=$x strace -o "$x/probe" -e trace=fcntl "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  when=$(awk '/^fcntl\(/ { n++ } /F_OFD_SETLK, \{l_type=F_RDLCK/ { print n; exit }' "$x/probe")
  local c label inject
  for c in "the read lock|fcntl:error=ENOLCK:when=$when" "flock of the new file|flock:error=EOPNOTSUPP"; do
    IFS='|' read -r label inject <<<"$c"
    x=$(board "nolock-$RANDOM")
    RC=0
    BBS_DRIVE_X=$x strace -o "$x/trace" -e trace="${inject%%:*}" -e inject="$inject" \
      "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_true "$label refused by the filesystem: injected" grep -qi 'Injected' "$x/trace"
    expect_eq "$label refused by the filesystem: exit code" 0 "$RC"
    expect_same_file "$label refused by the filesystem: the new file" "$REF/expected.bbs" "$x/bbs/idsnew.bbs"
  done
}


# ------------------------------------------ links planted by another account

# The board's directory belongs to the board's account (nobody here), which
# plants links in it; root runs the purge (cron, sudo). A link not owned by
# the running user or root is refused with 5 before anything is created,
# truncated or read, and its target keeps its bytes; root's own links, and
# the links of the user who runs the tool, are followed as before.
test_planted_links() {
  if ! can_be_nobody; then
    skip "links planted by another account" "needs root, to act as a second account (nobody) with setpriv"
    return
  fi
  local secret=$E2E_WORK/secret
  mkdir -p "$secret"
  printf 'root:$6$not-a-real-hash:19000:0:99999:7:::\n' >"$secret/shadow"
  chmod 600 "$secret/shadow"
  local secret_sha
  secret_sha=$(sha_of "$secret/shadow")
  # label | which name the link takes | its target | the program
  local cases=(
    "new user file -> a root-only file|idsnew.bbs|$secret/shadow|acctsweep"
    "new user file -> a name that does not exist|idsnew.bbs|$secret/planted|acctsweep"
    "user file -> a root-only file|ids.bbs|$secret/shadow|acctsweep"
    "user file -> a root-only file, listing|ids.bbs|$secret/shadow|rollview1"
  )
  local c label name target program
  for c in "${cases[@]}"; do
    IFS='|' read -r label name target program <<<"$c"
    local x
    x=$(board "planted-$RANDOM")
    chown -R "$NOBODY:$NOBODY" "$x/bbs"
    rm -f "$x/bbs/$name"
    as_nobody ln -s "$target" "$x/bbs/$name"
    RC=0
    if [[ $program == acctsweep ]]; then
      sweep "$x" "$x/run"
    else
      (cd "$x" && "$ROLLVIEW1" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
    fi
    expect_eq "$label: exit code" 5 "$RC"
    expect_runtime_error "$label: report" "$x/run.err" 5 \
      "$x/bbs/$name is a symbolic link owned by another user (uid $NOBODY)"
    expect_eq "$label: the target's bytes unchanged" "$secret_sha" "$(sha_of "$secret/shadow")"
    expect_true "$label: nothing created there" test ! -e "$secret/planted"
    [[ $name == ids.bbs ]] && expect_true "$label: no new user file" test ! -e "$x/bbs/idsnew.bbs"
    expect_eq "$label: nothing written" "" "$(cat "$x/run.out")"
  done

  # Links that are followed: root's own in the board's directory, run as
  # root; nobody's own and root's, run as nobody; and a chain of them.
  local x
  x=$(pl_drive own-links)
  mkdir -p "$x/data"
  mv "$(board own-links-src)/bbs/ids.bbs" "$x/data/ids.bbs"
  chown -R "$NOBODY:$NOBODY" "$x/bbs" "$x/data"
  ln -s ../data/ids.bbs "$x/bbs/ids.bbs"
  ln -s ../data/out.bbs "$x/bbs/idsnew.bbs"
  sweep "$x" "$x/root"
  expect_eq "root's own links, run as root: exit code" 0 "$RC"
  expect_same_file "root's own links, run as root: written through the link" "$REF/expected.bbs" "$x/data/out.bbs"
  rm -f "$x/bbs/idsnew.bbs" "$x/data/out.bbs"
  as_nobody ln -s ../data/out.bbs "$x/bbs/idsnew.bbs"
  as_nobody ln -s ids.bbs "$x/data/hop.bbs"
  rm "$x/bbs/ids.bbs" && ln -s ../data/hop.bbs "$x/bbs/ids.bbs"  # root's link to nobody's link
  RC=0
  BBS_DRIVE_X=$x as_nobody "$ACCTSWEEP" </dev/null >"$x/nobody.out" 2>"$x/nobody.err" || RC=$?
  expect_eq "nobody's own links and root's, run as nobody: exit code" 0 "$RC"
  expect_same_file "nobody's own links and root's, run as nobody: the new file" "$REF/expected.bbs" "$x/data/out.bbs"
  # A third account's link is refused for nobody too.
  ln -sfn ../data/out.bbs "$x/bbs/idsnew.bbs" && chown -h 4242:4242 "$x/bbs/idsnew.bbs"
  RC=0
  BBS_DRIVE_X=$x as_nobody "$ACCTSWEEP" </dev/null >"$x/third.out" 2>"$x/third.err" || RC=$?
  expect_eq "a third account's link, run as nobody: exit code" 5 "$RC"
  expect_runtime_error "a third account's link, run as nobody: report" "$x/third.err" 5 \
    "$x/bbs/idsnew.bbs is a symbolic link owned by another user (uid 4242)"
}

# ------------------------------------------------ the new user file's privacy

# mode_of FILE: its permission bits, in octal.
mode_of() { stat -c %a "$1"; }

# A new file gets the user file's permission bits less the umask (as cp
# does); an existing one keeps its inode, owner and mode, less the bits the
# user file does not have. As root, a new file gets the user file's owner
# and group; a user who cannot give the group takes the group bits away.
test_private_new_file() {
  local mode mask
  for mode in 600 640 644; do
    for mask in 022 077; do
      local x expected
      x=$(board "private-$mode-$mask")
      chmod "$mode" "$x/bbs/ids.bbs"
      RC=0
      (umask "$mask" && BBS_DRIVE_X=$x exec "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
      printf -v expected '%o' $((8#$mode & ~8#$mask))
      expect_eq "user file $mode, umask $mask: exit code" 0 "$RC"
      expect_eq "user file $mode, umask $mask: a new file's mode" "$expected" "$(mode_of "$x/bbs/idsnew.bbs")"
      # An existing file that every user could read and write.
      install -m 666 /dev/null "$x/bbs/idsnew.bbs"
      local inode
      inode=$(stat -c %i "$x/bbs/idsnew.bbs")
      (umask "$mask" && BBS_DRIVE_X=$x exec "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
      printf -v expected '%o' $((8#666 & 8#$mode))
      expect_eq "user file $mode, umask $mask: an existing file's mode" "$expected" "$(mode_of "$x/bbs/idsnew.bbs")"
      expect_eq "user file $mode, umask $mask: an existing file's inode" "$inode" "$(stat -c %i "$x/bbs/idsnew.bbs")"
    done
  done

  if ! can_be_nobody; then
    skip "the new file's owner" "needs root, to give files to a second account (nobody) and run as it with setpriv"
    return
  fi
  local x
  x=$(board owner-nobody)
  chown -R "$NOBODY:$NOBODY" "$x/bbs"
  chmod 640 "$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "root over nobody's user file: exit code" 0 "$RC"
  expect_eq "root over nobody's user file: a new file's owner, group and mode" "$NOBODY:$NOBODY 640" \
    "$(stat -c '%u:%g %a' "$x/bbs/idsnew.bbs")"
  rm "$x/bbs/idsnew.bbs"
  install -m 664 -o 4242 -g 4242 /dev/null "$x/bbs/idsnew.bbs"
  sweep "$x" "$x/run"
  expect_eq "root over nobody's user file: an existing file's owner, group and mode" "4242:4242 640" \
    "$(stat -c '%u:%g %a' "$x/bbs/idsnew.bbs")"
  expect_same_file "root over nobody's user file: the new file" "$REF/expected.bbs" "$x/bbs/idsnew.bbs"

  # nobody purges root's user file (0644) in a directory nobody may write:
  # the new file is nobody's; its group cannot be root's, so it has no
  # group bits.
  x=$(board owner-root)
  chown "$NOBODY:$NOBODY" "$x/bbs"
  chmod 644 "$x/bbs/ids.bbs"
  RC=0
  (umask 022 && BBS_DRIVE_X=$x exec setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups -- \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
  expect_eq "nobody over root's user file: exit code" 0 "$RC"
  expect_eq "nobody over root's user file: a new file's owner, group and mode" "$NOBODY:$NOBODY 604" \
    "$(stat -c '%u:%g %a' "$x/bbs/idsnew.bbs")"
}


# ------------------------------------------------------------ smaller edges

# A directory that cannot be opened while the new file's name is looked up
# (strace makes the open of bbs/ fail): only EACCES (may be searched, not
# listed) means the name is taken as spelled; any other failure is an error
# of its own, and no second file is made beside the stale IDSNEW.BBS.
test_directory_open_fails() {
  if ((!HAVE_STRACE)); then
    skip "a directory that cannot be opened" "no strace"
    return
  fi
  local x when
  x=$(board diropen-probe)
  echo stale >"$x/bbs/IDSNEW.BBS"
  BBS_DRIVE_X=$x strace -y -o "$x/probe" -e trace=openat "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  # The open of bbs/ to be listed (through the descriptor the directory is
  # held by, which strace -y shows with its path), after the user file was
  # opened.
  when=$(awk -v dir="<$x/bbs>, \".\", O_RDONLY" '/^openat\(/ { n++ } /ids\.bbs"/ { seen = 1 }
    seen && index($0, dir) && /O_DIRECTORY/ { print n; exit }' "$x/probe")
  local c err code
  for c in "EIO 30" "EMFILE 4" "ENFILE 4" "ENOMEM 203" "EACCES 0"; do
    read -r err code <<<"$c"
    x=$(board "diropen-$err")
    echo stale >"$x/bbs/IDSNEW.BBS"
    RC=0
    BBS_DRIVE_X=$x strace -y -o "$x/trace" -e trace=openat -e inject=openat:error="$err":when="$when" \
      "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_true "$err opening bbs/ in the lookup: injected there" grep -q "<$x/bbs>, \"\.\".*$err (.*(INJECTED)" "$x/trace"
    expect_eq "$err opening bbs/ in the lookup: exit code" "$code" "$RC"
    if [[ $err == EACCES ]]; then
      expect_eq "$err opening bbs/ in the lookup: the name as spelled" "IDSNEW.BBS ids.bbs idsnew.bbs" \
        "$(ls -A "$x/bbs" | LC_ALL=C sort | xargs)"
    else
      expect_runtime_error "$err opening bbs/ in the lookup: report" "$x/run.err" "$code" \
        "looking up the name in $x/bbs"
      expect_eq "$err opening bbs/ in the lookup: no second file" "IDSNEW.BBS ids.bbs" \
        "$(ls -A "$x/bbs" | LC_ALL=C sort | xargs)"
      expect_eq "$err opening bbs/ in the lookup: the stale file kept" stale "$(cat "$x/bbs/IDSNEW.BBS")"
    fi
  done
}

# Two names for one DOS name: the exact spelling is used, else the first by
# bytes, and one line on standard error names them all and the one used.
test_two_names() {
  local x
  x=$(board two-names)
  gen_userfile "$x/bbs/IDS.BBS" 5 3
  sweep "$x" "$x/run"
  expect_eq "ids.bbs and IDS.BBS: exit code" 0 "$RC"
  expect_same_file "ids.bbs and IDS.BBS: the exact spelling purged" "$REF/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_eq "ids.bbs and IDS.BBS: the line" \
    "acctsweep: x:\\bbs\\ids.bbs: $x/bbs holds both IDS.BBS and ids.bbs; ids.bbs is used" "$(cat "$x/run.err")"

  x=$(pl_drive two-dirs Bbs)
  mkdir "$x/BBS" "$x/bBs"
  gen_userfile "$x/BBS/ids.bbs" 5 3
  cp "$REF/bbs/ids.bbs" "$x/Bbs/ids.bbs"
  local rc=0
  (cd "$x" && "$ROLLVIEW1" </dev/null >"$x/run.out" 2>"$x/run.err") || rc=$?
  expect_eq "three directories for bbs, none spelled so: exit code" 0 "$rc"
  expect_eq "three directories for bbs, none spelled so: the first by bytes listed" 5 "$(wc -l <"$x/run.out")"
  expect_eq "three directories for bbs, none spelled so: the line" \
    "rollview1: \\bbs: $x holds BBS, Bbs and bBs; BBS is used" "$(cat "$x/run.err")"
}

# A socket in the place of the user file is no record file; a removed
# working directory is a path not found.
test_odd_places() {
  local x
  x=$(pl_drive socket)
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!"' "$x/bbs/ids.bbs"
  if [[ -S $x/bbs/ids.bbs ]]; then
    sweep "$x" "$x/run"
    expect_eq "a socket as the user file: exit code" 5 "$RC"
    expect_runtime_error "a socket as the user file: report" "$x/run.err" 5 "($x/bbs/ids.bbs): not a regular file"
    expect_true "a socket as the user file: no new user file" test ! -e "$x/bbs/idsnew.bbs"
  else
    fail "a socket as the user file: no socket could be made"
  fi

  local gone=$E2E_WORK/gone program
  for program in rollview1 acctsweep; do
    mkdir -p "$gone/bbs"
    cp "$REF/bbs/ids.bbs" "$gone/bbs/ids.bbs"
    local rc=0
    (cd "$gone" && rm -rf "$gone" && exec env -u BBS_DRIVE_X "$IDSTOOLS_BIN/$program" </dev/null \
      >"$E2E_WORK/gone.out" 2>"$E2E_WORK/gone.err") || rc=$?
    expect_eq "$program in a removed working directory: exit code" 3 "$rc"
    expect_runtime_error "$program in a removed working directory: report" "$E2E_WORK/gone.err" 3 \
      "the working directory was removed"
  done
}

# flock(1) on the new file and the purge exclude each other: a script that
# holds it (flock bbs/idsnew.bbs mv ...) makes the purge stop with 5, say
# who holds it and leave the file alone, and a purge under way makes
# flock(1) wait. Where the filesystem takes no fcntl lock (strace makes the
# purge's fail with ENOLCK) a flock held may be another run's: the report
# names both.
# The number of the new file's lock among the purge's fcntl calls on it, from
# a run of a board of its own.
new_file_lock_call() {
  local x
  x=$(board flock-probe)
  BBS_DRIVE_X=$x strace -o "$x/probe" -P "$x/bbs/idsnew.bbs" -e trace=fcntl "$ACCTSWEEP" </dev/null >/dev/null 2>&1
  awk '/^fcntl\(/ { n++ } /F_OFD_SETLK, \{l_type=F_WRLCK/ { print n; exit }' "$x/probe"
}

test_flock() {
  if ! command -v flock >/dev/null; then
    skip "flock(1) on the new file" "no flock"
    return
  fi
  # label | what runs the purge | the report's words on the new file
  local cases=(
    "new file under flock(1)||held with flock by another program"
    "new file under flock(1), no fcntl locks|strace|in use by another run, or held with flock by another program"
  )
  local c label how words x holder n=0
  for c in "${cases[@]}"; do
    IFS='|' read -r label how words <<<"$c"
    n=$((n + 1))
    if [[ $how == strace ]] && ((!HAVE_STRACE)); then
      skip "$label" "no strace"
      continue
    fi
    x=$(board "flock-held-$n")
    printf 'previous' >"$x/bbs/idsnew.bbs"
    flock "$x/bbs/idsnew.bbs" sh -c "echo \$\$ >'$x/held'; exec sleep 600" &
    holder=$!
    if wait_until "$label: flock(1) holds the new file" test -s "$x/held"; then
      RC=0
      if [[ $how == strace ]]; then
        BBS_DRIVE_X=$x strace -o "$x/trace" -P "$x/bbs/idsnew.bbs" -e trace=fcntl \
          -e inject="fcntl:error=ENOLCK:when=$(new_file_lock_call)" \
          "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
        expect_true "$label: injected" grep -qi 'F_OFD_SETLK.*ENOLCK.*Injected' "$x/trace"
      else
        sweep "$x" "$x/run"
      fi
      expect_eq "$label: exit code" 5 "$RC"
      expect_runtime_error "$label: report" "$x/run.err" 5 "idsnew.bbs): $words"
      expect_eq "$label: left alone" previous "$(cat "$x/bbs/idsnew.bbs")"
      kill "$(cat "$x/held")"
    fi
    wait "$holder"
  done

  # The purge held in its first write of the new file (strace), while
  # flock(1) is asked for the file, then for moving it into place.
  if ((!HAVE_STRACE)); then
    skip "flock(1) while the purge runs" "no strace"
    return
  fi
  x=$(board flock-purge)
  BBS_DRIVE_X=$x strace -o /dev/null -P "$x/bbs/idsnew.bbs" -e trace=write -e inject=write:delay_enter=1500000:when=1 \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
  local tracer=$! pid=
  wait_until "flock(1) while the purge runs: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
  wait_until "flock(1) while the purge runs: the purge writes" test -e "$x/bbs/idsnew.bbs" || return
  local rc=0
  flock -n "$x/bbs/idsnew.bbs" true || rc=$?
  expect_eq "flock -n while the purge runs: refused" 1 "$rc"
  flock "$x/bbs/idsnew.bbs" mv "$x/bbs/idsnew.bbs" "$x/bbs/moved.bbs"
  rc=0
  wait "$tracer" || rc=$?
  expect_eq "flock(1) while the purge runs: the purge's exit code" 0 "$rc"
  expect_same_file "flock(1) waited for the purge: the file moved whole" "$REF/expected.bbs" "$x/bbs/moved.bbs"
}

# Standard output closed, or open for reading only: an error before
# anything is created, not a report lost without a word.
test_standard_output_closed() {
  local c program redirect
  for c in "acctsweep >&-" "acctsweep 1</dev/null" "rollview1 >&-"; do
    read -r program redirect <<<"$c"
    local x
    x=$(board "stdout-$RANDOM")
    local rc=0
    (cd "$x" && export BBS_DRIVE_X=$x && eval "exec \"\$IDSTOOLS_BIN/$program\" $redirect </dev/null 2>\"$x/run.err\"") || rc=$?
    expect_eq "$c: exit code" 5 "$rc"
    expect_runtime_error "$c: report" "$x/run.err" 5 "write standard output: Bad file descriptor"
    expect_true "$c: nothing created" test ! -e "$x/bbs/idsnew.bbs"
  done
}

test_writer_during_read
test_write_behind_the_read
test_locked_user_file
test_no_locks
test_planted_links
test_private_new_file
test_directory_open_fails
test_two_names
test_odd_places
test_flock
test_standard_output_closed
finish
