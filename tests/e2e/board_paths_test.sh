#!/usr/bin/env bash
# The board's directory under attack, each with the real fault: the board's
# own account (nobody) puts a symbolic link in the place of a directory of
# the path while root runs the tools, before the run and swapped in a loop by
# a second process during it; and a new user file with a second name (a hard
# link the account made to a file of its own, or to a root-owned file it may
# write, and the sysop's own backup link); and a sparse user file whose new
# file cannot fit the free space of a small tmpfs. The links and the hard
# links that the running user owns are followed and written as before; the
# cases that need a second account or a mount are skipped without root.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

ROLLVIEW1="$IDSTOOLS_BIN/rollview1"
NOBODY=65534
# Runs of the purge and of the listing against the swapping process.
RACE_RUNS=${RACE_RUNS:-100}

as_nobody() { setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups -- "$@"; }
can_be_nobody() { pl_is_root && command -v setpriv >/dev/null && as_nobody true 2>/dev/null; }

# The scratch directory must be reachable by nobody for its runs.
chmod 711 "$E2E_WORK"

# The board's account's board, and another board only root may read (a
# second board of the machine, or root's own files), each with the new file
# its purge makes and its listing.
mkdir -p "$E2E_WORK/ref/board/bbs" "$E2E_WORK/ref/secret/bbs"
gen_userfile "$E2E_WORK/ref/board/bbs/ids.bbs" 40 41
gen_userfile "$E2E_WORK/ref/secret/bbs/ids.bbs" 40 43
for b in board secret; do
  sweep "$E2E_WORK/ref/$b" "$E2E_WORK/ref/$b/run"
  [[ $RC == 0 ]] || fail "reference purge of the $b: exit code $RC"
  mv "$E2E_WORK/ref/$b/bbs/idsnew.bbs" "$E2E_WORK/ref/$b/expected.bbs"
  (cd "$E2E_WORK/ref/$b" && "$ROLLVIEW1" </dev/null >"$E2E_WORK/ref/$b/list.out" 2>/dev/null)
done
BOARD=$E2E_WORK/ref/board
SECRET=$E2E_WORK/ref/secret

# A directory of root's only, holding the secret board: root-only/other/.
ROOT_ONLY=$E2E_WORK/root-only
mkdir -p "$ROOT_ONLY/other"
cp "$SECRET/bbs/ids.bbs" "$ROOT_ONLY/other/ids.bbs"
chmod 600 "$ROOT_ONLY/other/ids.bbs"
chmod 700 "$ROOT_ONLY"
SECRET_SHA=$(sha_of "$ROOT_ONLY/other/ids.bbs")

# account_drive NAME: a drive X that the board's account owns, with its
# board in bbs/ (all nobody's, as a board's directory is its account's);
# prints it.
account_drive() {
  local x
  x=$(pl_drive "$1")
  cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"
  pl_is_root && chown -R "$NOBODY:$NOBODY" "$x"
  echo "$x"
}

# The root-only directory holds nothing but its user file.
root_only_untouched() {
  [[ $(ls -A "$ROOT_ONLY/other") == ids.bbs && $(sha_of "$ROOT_ONLY/other/ids.bbs") == "$SECRET_SHA" ]]
}

# ------------------------------------------- a link in a directory's place

# Every component below the drive's directory is held to the rule of the
# last one: another account's link is refused with 5 before anything is
# created, truncated or read, also where an own link leads to it (a
# relative target, one with "..", an absolute one); the running user's and
# root's links are followed, and so is a drive's directory that is itself a
# link (the sysop's own setting).
test_directory_links() {
  # label | the links, made in the drive X ($x) | who runs | rc | the link
  # refused | the programs (the listing reads no new file). "own" links are
  # made by the user who runs the test (root, or an ordinary user).
  local cases=(
    "bbs is the account's link to a root-only directory|as_nobody ln -s $ROOT_ONLY/other \$x/bbs|self|5|\$x/bbs"
    "bbs is the account's relative link|as_nobody ln -s ../root-only/other \$x/bbs|self|5|\$x/bbs"
    "an own link through the account's link|ln -s hop/other \$x/bbs; as_nobody ln -s $ROOT_ONLY \$x/hop|self|5|\$x/hop"
    "an own link, .. after the account's link|ln -s hop/../other \$x/bbs; as_nobody ln -s $ROOT_ONLY/other \$x/hop|self|5|\$x/hop"
    "an own absolute link through the account's link|ln -s \$x/hop/other \$x/bbs; as_nobody ln -s $ROOT_ONLY \$x/hop|self|5|\$x/hop"
    "the new file an own link into the account's link|ln -s ../out/idsnew.bbs \$x/real/idsnew.bbs; as_nobody ln -s $ROOT_ONLY/other \$x/out; ln -s real \$x/bbs|self|5|\$x/bbs/../out|acctsweep"
    "an own link to a directory|ln -s real \$x/bbs|self|0|"
    "an own link with ..|ln -s hop/../real \$x/bbs; mkdir \$x/hop|self|0|"
    "the account's own link, run by the account|as_nobody ln -s real \$x/bbs|nobody|0|"
  )
  local c label links who code refused programs n=0
  for c in "${cases[@]}"; do
    IFS='|' read -r label links who code refused programs <<<"$c"
    n=$((n + 1))
    if [[ $links == *as_nobody* ]] && ! can_be_nobody; then
      skip "$label" "needs root, to act as a second account (nobody) with setpriv"
      continue
    fi
    local x
    x=$(account_drive "dirlink-$n")
    mv "$x/bbs" "$x/real"
    eval "$links"
    eval "refused=\"$refused\""
    local program
    for program in ${programs:-acctsweep rollview1}; do
      local l="$label ($program)" run=()
      [[ $who == nobody ]] && run=(as_nobody)
      RC=0
      if [[ $program == acctsweep ]]; then
        BBS_DRIVE_X=$x "${run[@]}" "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
      else
        (cd "$x" && "${run[@]}" "$ROLLVIEW1" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
      fi
      expect_eq "$l: exit code" "$code" "$RC"
      expect_true "$l: nothing in the root-only directory changed" root_only_untouched
      rm -f "$ROOT_ONLY/other/idsnew.bbs"
      if ((code == 0)); then
        if [[ $program == acctsweep ]]; then
          expect_same_file "$l: the account's board purged" "$BOARD/expected.bbs" "$x/real/idsnew.bbs"
          rm -f "$x/real/idsnew.bbs"
        else
          expect_same_text "$l: the account's board listed" "$BOARD/list.out" "$x/run.out"
        fi
        continue
      fi
      expect_runtime_error "$l: report" "$x/run.err" 5 \
        "$refused is a symbolic link owned by another user (uid $NOBODY)"
      expect_eq "$l: nothing written" "" "$(cat "$x/run.out")"
      expect_false "$l: no new file made" test -e "$x/real/idsnew.bbs"
    done
  done

  # The drive's directory itself is the sysop's setting: a link there is
  # followed as the kernel follows it, whoever owns it (the account's link
  # where there are two accounts).
  local x home=$E2E_WORK/account-home
  x=$(account_drive drive-is-a-link)
  mkdir -p "$home"
  if can_be_nobody; then
    chown "$NOBODY:$NOBODY" "$home"
    as_nobody ln -s "$x" "$home/drive"
  else
    ln -s "$x" "$home/drive"
  fi
  sweep "$home/drive" "$x/run"
  expect_eq "the drive's directory is a link: exit code" 0 "$RC"
  expect_same_file "the drive's directory is a link: purged" "$BOARD/expected.bbs" "$x/bbs/idsnew.bbs"
}

# swapper DIR LINK READY: as the board's account, exchanges DIR (a real
# directory) and LINK (its link to the root-only board) by rename(2) with
# RENAME_EXCHANGE, as fast as it can, until killed; its working directory
# is the real directory wherever its name is, and its pid goes into READY.
RENAMEAT2_CALL=$(syscall_number renameat2)
swapper() {
  as_nobody perl -e '
    my ($call, $dir, $link, $ready) = @ARGV;
    chdir $dir or die "$dir: $!";
    open(my $r, ">", $ready) or die "$ready: $!"; print $r $$; close $r;
    # AT_FDCWD is -100, RENAME_EXCHANGE 2.
    while (1) { syscall($call, -100, $dir, -100, $link, 2) == 0 or die "renameat2: $!"; }
  ' "$RENAMEAT2_CALL" "$@"
}

# The board's account swaps its bbs/ with a link to the root-only board in
# a loop while root purges and lists, RACE_RUNS times each. Every purge must
# end with the account's board purged in its own directory, or with the
# refusal; nothing may be written into the root-only directory, and no
# record of the root-only board may reach a file the account owns or the
# listing.
test_directory_swapped() {
  if ! can_be_nobody; then
    skip "a directory swapped during the run" "needs root, to act as a second account (nobody) with setpriv"
    return
  fi
  if [[ -z $RENAMEAT2_CALL ]]; then
    skip "a directory swapped during the run" "the number of renameat2 on $(uname -m) is not known here"
    return
  fi
  local x
  x=$(account_drive swapped)
  # The account's new file is there before each run, its own and open to it.
  as_nobody install -m 666 /dev/null "$x/bbs/idsnew.bbs"
  as_nobody ln -s "$ROOT_ONLY/other" "$x/swap"
  swapper "$x/bbs" "$x/swap" "$x/ready" &
  local swapping=$!
  wait_until "the swapper starts" test -s "$x/ready" || return
  local swapper_pid
  swapper_pid=$(cat "$x/ready")
  at_exit kill "$swapper_pid"
  local real=/proc/$swapper_pid/cwd
  local first_secret
  first_secret=$(head -c "$RECORD_SIZE" "$SECRET/expected.bbs" | sha256sum)

  local run wrote=0 leaked=0 refused=0 purged=0 other=0
  for ((run = 1; run <= RACE_RUNS; run++)); do
    sweep "$x" "$x/run"
    if [[ -e $ROOT_ONLY/other/idsnew.bbs ]]; then
      wrote=$((wrote + 1))
      rm -f "$ROOT_ONLY/other/idsnew.bbs"
    fi
    if [[ -s $real/idsnew.bbs && $(head -c "$RECORD_SIZE" "$real/idsnew.bbs" | sha256sum) == "$first_secret" ]]; then
      leaked=$((leaked + 1))
    fi
    if [[ $RC == 0 ]] && cmp -s "$BOARD/expected.bbs" "$real/idsnew.bbs"; then
      purged=$((purged + 1))
    elif [[ $RC == 5 ]] && grep -q "$x/bbs is a symbolic link owned by another user (uid $NOBODY)" "$x/run.err"; then
      refused=$((refused + 1))
    else
      other=$((other + 1))
      ((other > 3)) || echo "run $run: exit code $RC: $(tail -1 "$x/run.err")" >&2
    fi
    : >"$real/idsnew.bbs"
    chown "$NOBODY:$NOBODY" "$real/idsnew.bbs" && chmod 666 "$real/idsnew.bbs"
  done
  expect_eq "swapped bbs: runs that wrote into the root-only directory, of $RACE_RUNS" 0 "$wrote"
  expect_eq "swapped bbs: runs whose root-only records reached the account's file, of $RACE_RUNS" 0 "$leaked"
  expect_eq "swapped bbs: runs neither purged in the account's directory nor refused, of $RACE_RUNS ($purged purged, $refused refused)" \
    0 "$other"
  # The swap happened meanwhile: runs met the link, and the swapper swaps on.
  expect_true "swapped bbs: runs that met the link ($refused)" test "$refused" -gt 0
  expect_true "swapped bbs: the swapper still swaps" kill -0 "$swapper_pid"

  local listed=0 others=0
  for ((run = 1; run <= RACE_RUNS; run++)); do
    RC=0
    (cd "$x" && "$ROLLVIEW1" </dev/null >"$x/list.out" 2>"$x/list.err") || RC=$?
    if [[ $RC == 0 ]] && cmp -s "$BOARD/list.out" "$x/list.out"; then
      :
    elif [[ $RC == 5 ]] && grep -q "$x/bbs is a symbolic link owned by another user" "$x/list.err"; then
      :
    else
      cmp -s "$SECRET/list.out" "$x/list.out" && listed=$((listed + 1))
      others=$((others + 1))
    fi
  done
  expect_eq "swapped bbs: listings of the root-only board, of $RACE_RUNS" 0 "$listed"
  expect_eq "swapped bbs: listings neither of the account's board nor refused, of $RACE_RUNS" 0 "$others"
  kill "$swapper_pid"
  wait "$swapping" 2>/dev/null
  expect_true "swapped bbs: the root-only directory untouched" root_only_untouched
}

# ---------------------------------------------------------- a second name

# An existing new file with more than one name is refused with 5 before it
# is emptied, as root and as the account: the board's account's hard link
# to a file of its own, to a root-owned file it may write, and the sysop's
# own link of a good purge kept as a backup. The other name keeps its bytes
# and its mode, also where the run would fail later (a user file caught
# mid-save, cut short in a record).
test_hard_links() {
  local shared=$E2E_WORK/shared
  mkdir -p "$shared"
  chmod 755 "$shared"
  # label | the second name, made in the drive X ($x) | the other name | who makes it
  local cases=(
    "the account's own messages.dat|printf 'messages of the board' >\$x/bbs/messages.dat; ln \$x/bbs/messages.dat \$x/bbs/idsnew.bbs|\$x/bbs/messages.dat|account"
    "a root-owned file the account may write|ln $shared/motd \$x/bbs/idsnew.bbs|$shared/motd|account"
    "the sysop's own backup of a good purge|mkdir \$x/backup; ln \$x/bbs/idsnew.bbs \$x/backup/idsnew.bbs|\$x/backup/idsnew.bbs|runner"
  )
  local runners=(self)
  can_be_nobody && runners+=(nobody)
  local c label make other maker runner n=0
  for c in "${cases[@]}"; do
    IFS='|' read -r label make other maker <<<"$c"
    for runner in "${runners[@]}"; do
      n=$((n + 1))
      local l="$label, run as $runner"
      if [[ $maker == account ]] && ! can_be_nobody; then
        skip "$l" "needs root, to act as a second account (nobody) with setpriv"
        continue
      fi
      local x
      x=$(pl_drive "hardlink-$n")
      cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"
      can_be_nobody && chown -R "$NOBODY:$NOBODY" "$x"
      # root's file that every account may write.
      rm -f "$shared/motd"
      install -m 666 /dev/null "$shared/motd"
      printf 'message of the day' >"$shared/motd"
      # The first purge, run by whoever runs the case, makes a good new file.
      local run=()
      [[ $runner == nobody ]] && run=(as_nobody)
      RC=0
      BBS_DRIVE_X=$x "${run[@]}" "$ACCTSWEEP" </dev/null >"$x/first.out" 2>"$x/first.err" || RC=$?
      expect_eq "$l: the first purge" 0 "$RC"
      [[ $maker == runner ]] || rm -f "$x/bbs/idsnew.bbs"
      if [[ $maker == account ]]; then
        as_nobody bash -c "x=$x; $make"
      else
        "${run[@]}" bash -c "x=$x; $make"
      fi
      # The next run fails anyhow: the board was caught mid-save, 10 whole
      # records and a partial one.
      truncate -s $((10 * RECORD_SIZE + 50)) "$x/bbs/ids.bbs"
      local named before mode
      eval "named=\"$other\""
      before=$(sha_of "$named")
      mode=$(stat -c %a "$named")
      RC=0
      BBS_DRIVE_X=$x "${run[@]}" "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
      expect_eq "$l: exit code" 5 "$RC"
      expect_runtime_error "$l: report" "$x/run.err" 5 \
        "idsnew.bbs ($x/bbs/idsnew.bbs): the file has 2 names (hard links): emptying it would empty its other names too"
      expect_eq "$l: the other name keeps its bytes" "$before" "$(sha_of "$named")"
      expect_eq "$l: the other name keeps its mode" "$mode" "$(stat -c %a "$named")"
      expect_eq "$l: nothing written" "" "$(cat "$x/run.out")"
    done
  done
}

# ------------------------------------------------- a new file that cannot fit

# On a small tmpfs: a sparse user file (holes that cost its owner nothing)
# whose new file cannot fit the free space is refused with 101 and a clear
# word before the new file is emptied, so that an earlier good new file is
# kept; a new file that fits once the existing one's blocks are freed is
# written as ever.
test_no_room() {
  if ! pl_is_root || ! pl_can_mount; then
    skip "a new file that cannot fit" "needs root, to mount a small tmpfs"
    return
  fi
  local x
  x=$(pl_drive no-room)
  pl_mount -t tmpfs -o size=1m,mode=755 tmpfs "$x/bbs" || { skip "a new file that cannot fit" "mount failed"; return; }
  cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"
  can_be_nobody && chown -R "$NOBODY:$NOBODY" "$x/bbs"
  sweep "$x" "$x/good"
  expect_eq "no room: the earlier good purge" 0 "$RC"
  cp "$x/bbs/idsnew.bbs" "$x/good.bbs"
  # 177,000,000 bytes of holes.
  rm "$x/bbs/ids.bbs"
  if can_be_nobody; then
    as_nobody truncate -s 177000000 "$x/bbs/ids.bbs"
  else
    truncate -s 177000000 "$x/bbs/ids.bbs"
  fi
  local free
  free=$(($(stat -f -c '%f * %S' "$x/bbs") + $(stat -c '%b * %B' "$x/bbs/idsnew.bbs")))
  sweep "$x" "$x/run"
  expect_eq "sparse user file: exit code" 101 "$RC"
  expect_runtime_error "sparse user file: report" "$x/run.err" 101 \
    "create x:\\bbs\\idsnew.bbs ($x/bbs/idsnew.bbs): no room for the new file: it takes 177000000 bytes, and only $free are free for it on its filesystem"
  expect_same_file "sparse user file: the earlier good new file kept" "$x/good.bbs" "$x/bbs/idsnew.bbs"
  expect_eq "sparse user file: no report line" "" "$(cat "$x/run.out")"
  rm "$x/bbs/idsnew.bbs"
  sweep "$x" "$x/none"
  expect_eq "sparse user file, no new file before: exit code" 101 "$RC"
  expect_eq "sparse user file, no new file before: an empty one left" 0 "$(stat -c %s "$x/bbs/idsnew.bbs")"

  # A user file outside the tmpfs, through root's link: its new file fits
  # only once the blocks of the existing one are counted, and one record
  # more than the whole tmpfs holds does not.
  local records
  for records in 3400 5925; do
    local y
    y=$(pl_drive "room-$records")
    pl_mount -t tmpfs -o size=1m tmpfs "$y/bbs" || { fail "room-$records: mount failed"; continue; }
    mkdir "$y/users"
    gen_userfile "$y/users/ids.bbs" "$records" 7
    ln -s "$y/users/ids.bbs" "$y/bbs/ids.bbs"
    sweep "$y" "$y/first"
    [[ $records == 3400 ]] || head -c $((3400 * RECORD_SIZE)) /dev/zero >"$y/bbs/idsnew.bbs"
    cp "$y/bbs/idsnew.bbs" "$y/before.bbs"
    sweep "$y" "$y/run"
    if [[ $records == 3400 ]]; then
      expect_eq "a new file that fits in the old one's room: exit code" 0 "$RC"
      expect_same_file "a new file that fits in the old one's room: written" "$y/before.bbs" "$y/bbs/idsnew.bbs"
    else
      expect_eq "a new file bigger than the tmpfs: exit code" 101 "$RC"
      expect_runtime_error "a new file bigger than the tmpfs: report" "$y/run.err" 101 "no room for the new file"
      expect_same_file "a new file bigger than the tmpfs: the old one kept" "$y/before.bbs" "$y/bbs/idsnew.bbs"
    fi
  done

  # The blocks an ext4 keeps for root (half of them here) count for root
  # only: a user file that fits in them is purged by root and refused for
  # the board's account.
  if ! can_be_nobody || ! command -v mkfs.ext4 >/dev/null; then
    skip "the blocks reserved for root" "needs root, to act as a second account (nobody); and mkfs.ext4"
    return
  fi
  local e
  e=$(pl_drive reserved)
  truncate -s 32M "$E2E_WORK/reserved.img"
  if ! mkfs.ext4 -q -F -m 50 "$E2E_WORK/reserved.img" || ! pl_mount -o loop "$E2E_WORK/reserved.img" "$e/bbs"; then
    skip "the blocks reserved for root" "no ext4 on a loop device here"
    return
  fi
  local available free
  available=$(($(stat -f -c '%a * %S' "$e/bbs")))
  free=$(($(stat -f -c '%f * %S' "$e/bbs")))
  records=$(((available + free) / 2 / RECORD_SIZE))
  mkdir "$e/users"
  gen_userfile "$e/users/ids.bbs" "$records" 9
  chown -R "$NOBODY:$NOBODY" "$e/users" "$e/bbs"
  ln -s ../users/ids.bbs "$e/bbs/ids.bbs"
  RC=0
  BBS_DRIVE_X=$e as_nobody "$ACCTSWEEP" </dev/null >"$e/nobody.out" 2>"$e/nobody.err" || RC=$?
  expect_eq "$records records in the blocks reserved for root, run as the account: exit code" 101 "$RC"
  expect_runtime_error "$records records in the blocks reserved for root, run as the account: report" \
    "$e/nobody.err" 101 "it takes $((records * RECORD_SIZE)) bytes, and only $available are free for it"
  sweep "$e" "$e/root"
  expect_eq "$records records in the blocks reserved for root, run as root: exit code" 0 "$RC"
}

test_directory_links
test_directory_swapped
test_hard_links
test_no_room
finish
