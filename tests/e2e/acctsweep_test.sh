#!/usr/bin/env bash
# acctsweep end to end in plain mode (standard output not a terminal), on
# user files in a temporary drive X: the new user file byte for byte, the
# report lines, the exit code and the user file left as it was; then every
# way the run can fail or be stopped, each with a real fault.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
need_space 200  # its files take up to 120 MB at once

# ------------------------------------------------------------- fixture
#
# Ten records, each from rec_base with its own seed (its number), so that
# each has its own filler in the bytes no field claims, and what the purge
# must make of each: kept, freed (rec_freed), or the fields given changed.
# The last column holds raw bytes (@OFFSET=HEX). Records 1 to 5 also serve
# the partial-record test.
#
# outcome | user_name | last_activity | level | street_address |
# city_state_zip | code8 | phone | tag | raw
FIXTURE_TABLE=(
  # 1. A live user at level 50: through unchanged.
  "kept|ALICE WONDER|12:00:00 Jul 04|50|12 MAIN ST|SPRINGFIELD, IL 62701|12345678|(217) 555-0100|VIP|"
  # 2. Level 0 last seen in April: freed twice, the second line showing the
  # freed record ("***", code8 NONE).
  "freed|BOB SMITH|08:15:00 Apr 10|0|7 ELM ST|DAYTON, OH 45402|4711|(937) 555-0199||"
  # 3. Level 5 with the phone mask and no street: two placeholders. Its
  # code8 holds a carriage return, which breaks the report line in two.
  "freed|DAVE JONES|10:30:00 Aug 02|5|NO Street Address...|AUSTIN, TX 78701|A\r1|(___) ___-____||"
  # 4. Real words beginning with NO are no placeholders; level 20 is above
  # the month test. Only code8, which has no digit, becomes NONE, over the
  # old letters (the tail EFGH stays in storage).
  "code8=NONE|NORA NORTH|09:00:00 Mar 15|20|NORTH MAIN ST|NORFOLK, VA 23510|ABCDEFGH|(757) 555-0142||"
  # 5. Level 10 (the limit) in June with an empty code8: NONE, then freed.
  "freed|CAROL KING|23:59:59 Jun 30|10|5 OAK AVE|TULSA, OK 74103||(918) 555-0123||"
  # 6. Level 11 in March: above the month test, kept.
  "kept|EVE ADAMS|01:01:01 Mar 01|11|9 PINE RD|BOISE, ID 83702|99|(208) 555-0170||"
  # 7. Level 1, a month in small letters (no match), a name with a bell,
  # code page 437 letters and a screen-clearing escape: one line, in which
  # the bell and ESC are dropped and the letters come out as their glyphs.
  "freed|\x07J\x9aRGEN M\x9aLLER\x1b[2J|07:07:07 may 07|1|K\x94NIGSSTRA\xe1E 3|M\x9aNCHEN 80331|555|(089) 555-0001||"
  # 8. Level 255 in June with a one-digit code8: kept as it is.
  "kept|SYSOP|12:12:12 Jun 12|255|1 BOARD WAY|ALBANY, NY 12207|9|(518) 555-0111|COSYSOP|"
  # 9. A phone length byte above the field's capacity: the record is
  # carried through byte for byte.
  "kept|FRANK OVER|03:03:03 Jan 03|100|3 LAKE SHORE DR|MADISON, WI 53703|77|(608) 555-0133||@162=ff"
  # 10. The longest report line (68 characters) fits one row of 80 columns.
  "freed|MAXIMILIAN ALEXANDER-SMYTHE|01:02:03 Mar 04X|3|44 CEDAR LN|PORTLAND, OR 97201|12345678|(503) 555-0188||"
)

FIXTURE=$E2E_WORK/fixture
mkdir -p "$FIXTURE"
for i in "${!FIXTURE_TABLE[@]}"; do
  IFS='|' read -r outcome name activity level street city code8 phone tag raw <<<"${FIXTURE_TABLE[i]}"
  rec_base record $((i + 1))
  rec_fields record user_name="$name" last_activity="$activity" level="$level" street_address="$street" \
    city_state_zip="$city" code8="$code8" phone="$phone" tag="$tag" ${raw:+"$raw"}
  expected=$record
  case $outcome in
    kept) ;;
    freed) rec_freed expected ;;
    *) rec_fields expected "$outcome" ;;
  esac
  rec_append record "$FIXTURE/ids.bbs"
  rec_append expected "$FIXTURE/expected.bbs"
done

cat >"$FIXTURE/expected.out" <<'EOF'
BOB SMITH  08:15:00 Apr 10  Access=0  4711
***  08:15:00 Apr 10  No Activity  NONE
DAVE JONES  10:30:00 Aug 02  Bad_count  A
1
CAROL KING  23:59:59 Jun 30  No Activity  NONE
JÜRGEN MÜLLER[2J  07:07:07 may 07  Access=1  555
MAXIMILIAN ALEXANDER-SMYTHE  01:02:03 Mar 04X  No Activity  12345678
Finished with update
EOF
FIXTURE_SHA=$(sha_of "$FIXTURE/ids.bbs")

# A large generated user file, its complete run's new file and report: the
# reference for the runs that are stopped half-way.
BIG=$E2E_WORK/big
BIG_RECORDS=300000
prepare_big() {
  [[ -f $BIG/expected.bbs ]] && return
  mkdir -p "$BIG/bbs"
  gen_userfile "$BIG/bbs/ids.bbs" "$BIG_RECORDS" 7
  BIG_SHA=$(sha_of "$BIG/bbs/ids.bbs")
  sweep "$BIG" "$BIG/full"
  expect_eq "large file: the complete run ends with 0" 0 "$RC"
  mv "$BIG/bbs/idsnew.bbs" "$BIG/expected.bbs"
}

# -------------------------------------------------------- normal runs

test_fixture_run() {
  local x
  x=$(pl_drive fixture-run)
  cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "fixture: exit code" 0 "$RC"
  expect_same_file "fixture: new user file byte for byte" "$FIXTURE/expected.bbs" "$x/bbs/idsnew.bbs"
  expect_same_text "fixture: report lines, then 'Finished with update'" "$FIXTURE/expected.out" "$x/run.out"
  expect_eq "fixture: nothing on stderr" "" "$(cat "$x/run.err")"
  expect_eq "fixture: user file unchanged" "$FIXTURE_SHA" "$(sha_of "$x/bbs/ids.bbs")"
}

# Names are found without regard to case; an existing new user file, longer
# than the new one, is truncated and rewritten under its own spelling; a
# new user file created where none is gets the program's spelling.
test_case_insensitive_names() {
  local x
  x=$(pl_drive upper BBS)
  cp "$FIXTURE/ids.bbs" "$x/BBS/IDS.BBS"
  head -c 100000 /dev/urandom >"$x/BBS/IDSNEW.BBS"
  sweep "$x" "$x/run"
  expect_eq "BBS/IDS.BBS: exit code" 0 "$RC"
  expect_same_file "BBS/IDSNEW.BBS truncated and rewritten" "$FIXTURE/expected.bbs" "$x/BBS/IDSNEW.BBS"
  expect_eq "BBS/: no second new file" "IDS.BBS IDSNEW.BBS" "$(cd "$x/BBS" && echo *)"
  expect_same_text "BBS/IDS.BBS: report" "$FIXTURE/expected.out" "$x/run.out"

  rm "$x/BBS/IDSNEW.BBS"
  sweep "$x" "$x/run2"
  expect_eq "BBS/: new file created as idsnew.bbs" "IDS.BBS idsnew.bbs" "$(cd "$x/BBS" && echo *)"
  expect_same_file "BBS/idsnew.bbs byte for byte" "$FIXTURE/expected.bbs" "$x/BBS/idsnew.bbs"
}

test_empty_user_file() {
  local x
  x=$(pl_drive empty)
  : >"$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "empty user file: exit code" 0 "$RC"
  expect_eq "empty user file: new file of 0 bytes" 0 "$(stat -c %s "$x/bbs/idsnew.bbs" 2>&1)"
  expect_eq "empty user file: only the completion line" "Finished with update" "$(cat "$x/run.out")"
}

# A generated file of 1,300 records: what the purge may change, checked
# record by record against the user file.
test_generated_file() {
  local x
  x=$(pl_drive generated)
  gen_userfile "$x/bbs/ids.bbs" 1300 3
  local sha
  sha=$(sha_of "$x/bbs/ids.bbs")
  sweep "$x" "$x/run"
  expect_eq "generated: exit code" 0 "$RC"
  expect_eq "generated: user file unchanged" "$sha" "$(sha_of "$x/bbs/ids.bbs")"
  expect_eq "generated: as many records written as read" "$(stat -c %s "$x/bbs/ids.bbs")" "$(stat -c %s "$x/bbs/idsnew.bbs")"
  expect_eq "generated: last line" "Finished with update" "$(tail -1 "$x/run.out")"

  # Per record (od prints one record per line, byte values in decimal):
  # byte 28, last_activity (29-45) and bytes 62-80 never change; the level
  # stays or drops to 0; levels 0 and 1 are always freed; a changed name is
  # "***". Prints the counts of level 0 and level 1 records.
  local counts
  counts=$(paste -d' ' \
    <(od -An -v -tu1 -w$RECORD_SIZE "$x/bbs/ids.bbs") \
    <(od -An -v -tu1 -w$RECORD_SIZE "$x/bbs/idsnew.bbs") |
    awk -v n=$RECORD_SIZE '
      {
        for (i = 0; i < n; i++) { a[i] = $(i + 1); b[i] = $(n + i + 1) }
        for (i = 28; i <= 45; i++) if (a[i] != b[i]) { print "record " NR ": byte " i " changed"; bad = 1 }
        for (i = 62; i <= 80; i++) if (a[i] != b[i]) { print "record " NR ": byte " i " changed"; bad = 1 }
        if (b[61] != a[61] && b[61] != 0) { print "record " NR ": level " a[61] " became " b[61]; bad = 1 }
        freed = b[0] == 3 && b[1] == 42 && b[2] == 42 && b[3] == 42 && b[61] == 0
        if (a[61] <= 1 && !freed) { print "record " NR ": level " a[61] " not freed"; bad = 1 }
        name_changed = 0
        for (i = 0; i <= 27; i++) if (a[i] != b[i]) name_changed = 1
        if (name_changed && !freed) { print "record " NR ": name changed, slot not freed"; bad = 1 }
        if (a[61] == 0) zero++
        if (a[61] == 1) one++
      }
      END { if (!bad) print zero + 0, one + 0 }')
  if [[ $counts =~ ^[0-9]+\ [0-9]+$ ]]; then
    ok "generated: every record changed only where the purge may change it"
    local zero=${counts% *} one=${counts#* }
    expect_eq "generated: one Access=0 line per level-0 record" "$zero" "$(grep -Ec '  Access=0(  |$)' "$x/run.out")"
    expect_eq "generated: one Access=1 line per level-1 record" "$one" "$(grep -Ec '  Access=1(  |$)' "$x/run.out")"
  else
    fail "generated: $(head -5 <<<"$counts")"
  fi
  expect_true "generated: the report is valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$x/run.out"
  if LC_ALL=C grep -q '[[:cntrl:]]' "$x/run.out"; then
    fail "generated: a control byte reached the report stream"
  else
    ok "generated: no control byte but the newline in the report"
  fi
}

# The user file is only read: a file that may not be written is purged all
# the same. Permission bits do not stop root, so as root the file also sits
# on a read-only bind mount.
test_read_only_user_file() {
  local x
  x=$(pl_drive readonly)
  cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
  chmod 444 "$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "mode 444 user file: exit code" 0 "$RC"
  expect_same_file "mode 444 user file: new user file" "$FIXTURE/expected.bbs" "$x/bbs/idsnew.bbs"

  if ! pl_is_root; then
    skip "user file on a read-only mount" "needs root (mount); as a user, mode 444 above already stops writes"
  elif pl_mount --bind "$x/bbs/ids.bbs" "$x/bbs/ids.bbs" &&
    mount -o remount,ro,bind "$x/bbs/ids.bbs" 2>/dev/null; then
    if : 2>/dev/null >>"$x/bbs/ids.bbs"; then
      skip "user file on a read-only mount" "the mount is still writable"
    else
      rm -f "$x/bbs/idsnew.bbs"
      sweep "$x" "$x/ro"
      expect_eq "read-only mount user file: exit code" 0 "$RC"
      expect_same_file "read-only mount user file: new user file" "$FIXTURE/expected.bbs" "$x/bbs/idsnew.bbs"
      expect_same_text "read-only mount user file: report" "$FIXTURE/expected.out" "$x/ro.out"
    fi
  else
    skip "user file on a read-only mount" "mount --bind is not permitted here (needs root)"
  fi
}

# --------------------------------------------------- failures to open

# The user file cannot be opened: the run stops with the system's code
# before the new user file is created, so an existing one keeps its bytes.
test_user_file_not_opened() {
  # label | drive set-up | code | plain-words fragment
  local cases=(
    "user file missing|missing|2|ids.bbs"
    "no bbs directory|nodir|3|ids.bbs"
    "drive X directory missing|nodrive|3|ids.bbs"
  )
  local entry label setup code fragment x
  for entry in "${cases[@]}"; do
    IFS='|' read -r label setup code fragment <<<"$entry"
    x=$E2E_WORK/open-$setup
    case $setup in
      missing)
        mkdir -p "$x/bbs"
        head -c 1000 /dev/urandom >"$x/bbs/idsnew.bbs"
        ;;
      nodir) mkdir -p "$x" ;;
      nodrive) ;;  # $x is never made
    esac
    local before=
    [[ -f $x/bbs/idsnew.bbs ]] && before=$(sha_of "$x/bbs/idsnew.bbs")
    sweep "$x" "$E2E_WORK/open-$setup-run"
    expect_eq "$label: exit code" "$code" "$RC"
    expect_runtime_error "$label: report" "$E2E_WORK/open-$setup-run.err" "$code" "$fragment"
    expect_not_finished "$label: no completion line" "$E2E_WORK/open-$setup-run.out"
    if [[ -n $before ]]; then
      expect_eq "$label: existing idsnew.bbs untouched" "$before" "$(sha_of "$x/bbs/idsnew.bbs")"
    else
      expect_eq "$label: nothing created" "" "$(find "$x" -type f 2>/dev/null)"
    fi
  done
}

# The new user file cannot be created: the run-time error with code 5, the
# user file untouched. Faults that stop root as well as anyone else.
test_new_file_not_created() {
  local x

  x=$(pl_drive create-dir)
  cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
  mkdir "$x/bbs/idsnew.bbs"
  sweep "$x" "$x/run"
  expect_eq "idsnew.bbs is a directory: exit code" 5 "$RC"
  expect_runtime_error "idsnew.bbs is a directory: report" "$x/run.err" 5 idsnew.bbs
  expect_not_finished "idsnew.bbs is a directory: no completion line" "$x/run.out"
  expect_eq "idsnew.bbs is a directory: left empty" "" "$(ls -A "$x/bbs/idsnew.bbs")"

  x=$(pl_drive create-ro)
  cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
  local made=
  if pl_is_root; then
    if pl_mount --bind "$x/bbs" "$x/bbs" && mount -o remount,ro,bind "$x/bbs" 2>/dev/null; then
      made="read-only mount"
    fi
  else
    chmod 555 "$x/bbs" && made="mode 555"
  fi
  if [[ -z $made ]]; then
    skip "bbs directory read-only" "cannot make a read-only bind mount here (needs root)"
  else
    sweep "$x" "$x/run"
    expect_eq "bbs directory read-only ($made): exit code" 5 "$RC"
    expect_runtime_error "bbs directory read-only: report" "$x/run.err" 5 idsnew.bbs
    expect_not_finished "bbs directory read-only: no completion line" "$x/run.out"
    expect_eq "bbs directory read-only: no new file" "ids.bbs" "$(cd "$x/bbs" && echo *)"
    expect_eq "bbs directory read-only: user file unchanged" "$FIXTURE_SHA" "$(sha_of "$x/bbs/ids.bbs")"
  fi

  x=$(pl_drive create-immutable)
  cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
  head -c 1000 /dev/urandom >"$x/bbs/idsnew.bbs"
  local before
  before=$(sha_of "$x/bbs/idsnew.bbs")
  if ! pl_make_immutable "$x/bbs/idsnew.bbs"; then
    skip "immutable idsnew.bbs" "chattr +i is not possible here (needs root, on a filesystem that has it)"
  else
    sweep "$x" "$x/run"
    expect_eq "immutable idsnew.bbs: exit code" 5 "$RC"
    expect_runtime_error "immutable idsnew.bbs: report" "$x/run.err" 5 idsnew.bbs
    expect_eq "immutable idsnew.bbs: its bytes kept" "$before" "$(sha_of "$x/bbs/idsnew.bbs")"
  fi
}

# A new-file path that leads to the user file itself would empty it.
test_new_file_is_the_user_file() {
  local kinds=("symlink|ln -s ids.bbs" "hard link|ln" "symlink by absolute path|ln -s ABS")
  local entry label how x
  for entry in "${kinds[@]}"; do
    IFS='|' read -r label how <<<"$entry"
    x=$(pl_drive "link-${label// /-}")
    cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
    case $how in
      "ln -s ids.bbs") ln -s ids.bbs "$x/bbs/idsnew.bbs" ;;
      ln) ln "$x/bbs/ids.bbs" "$x/bbs/idsnew.bbs" ;;
      "ln -s ABS") ln -s "$x/bbs/ids.bbs" "$x/bbs/idsnew.bbs" ;;
    esac
    sweep "$x" "$x/run"
    expect_eq "idsnew.bbs a $label to the user file: exit code" 5 "$RC"
    expect_runtime_error "idsnew.bbs a $label: report" "$x/run.err" 5 idsnew.bbs
    expect_eq "idsnew.bbs a $label: user file intact" "$FIXTURE_SHA" "$(sha_of "$x/bbs/ids.bbs")"
    expect_not_finished "idsnew.bbs a $label: no completion line" "$x/run.out"
  done
}

# ------------------------------------------------- failures mid-run

# Five whole records and 50 bytes: the five are processed and written, the
# sixth read stops the run with code 100.
test_partial_last_record() {
  local x
  x=$(pl_drive partial)
  head -c $((RECORD_SIZE * 5 + 50)) "$FIXTURE/ids.bbs" >"$x/bbs/ids.bbs"
  head -c $((RECORD_SIZE * 5)) "$FIXTURE/expected.bbs" >"$x/expected.bbs"
  local sha
  sha=$(sha_of "$x/bbs/ids.bbs")
  sweep "$x" "$x/run"
  expect_eq "partial record: user file of 177*5+50 bytes" $((RECORD_SIZE * 5 + 50)) "$(stat -c %s "$x/bbs/ids.bbs")"
  expect_eq "partial record: exit code" 100 "$RC"
  expect_runtime_error "partial record: report" "$x/run.err" 100 ids.bbs
  expect_same_file "partial record: the five records written" "$x/expected.bbs" "$x/bbs/idsnew.bbs"
  head -5 "$FIXTURE/expected.out" >"$x/expected.out"
  expect_same_text "partial record: report lines of the five, no completion line" "$x/expected.out" "$x/run.out"
  expect_eq "partial record: user file unchanged" "$sha" "$(sha_of "$x/bbs/ids.bbs")"
}

# A board of one record: what the program says of the new user file has
# the count in the singular. A partial second record stops the run with 100
# after it; a stop while the new file is flushed (strace holds the flush on
# its way back) comes after the last record.
test_one_record_words() {
  local x label
  x=$(pl_drive one-partial)
  head -c $((RECORD_SIZE + 50)) "$FIXTURE/ids.bbs" >"$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "one record and a partial one: exit code" 100 "$RC"
  expect_eq "one record and a partial one: what the new file holds" \
    "acctsweep: the new user file x:\\bbs\\idsnew.bbs ($x/bbs/idsnew.bbs) is incomplete, 1 whole record written" \
    "$(sed -n 3p "$x/run.err")"

  label="one record, SIGTERM while the new file is flushed"
  if ! command -v strace >/dev/null || [[ -z $(syscall_number fsync) ]]; then
    skip "$label" "strace is not installed, or the number of fsync on $(uname -m) is not known here"
    return
  fi
  x=$(pl_drive one-stopped)
  head -c "$RECORD_SIZE" "$FIXTURE/ids.bbs" >"$x/bbs/ids.bbs"
  BBS_DRIVE_X=$x strace -o "$x/trace" -e trace=fsync -e inject=fsync:delay_exit=1500000 \
    "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err" &
  local tracer=$! pid=
  wait_until "$label: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
  held_in_fsync() { [[ $(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null) == "$(syscall_number fsync)" ]]; }
  wait_until "$label: held in the flush" held_in_fsync || return
  kill -TERM "$pid"
  RC=0
  wait "$tracer" || RC=$?
  expect_eq "$label: exit code" 255 "$RC"
  local named="the new user file x:\\bbs\\idsnew.bbs ($x/bbs/idsnew.bbs)"
  expect_match "$label: what the new file holds" \
    "^acctsweep: stopped at the end: $(printf '%s' "$named" | sed 's/[][\\.*^$()+?{}|]/\\&/g') (holds its 1 record, but was not flushed to disk|is complete, its 1 record flushed to disk, but \"Finished with update\" was not reported)\$" \
    "$(cat "$x/run.err")"
}

# The process held by strace on the way into a write (delay_enter).
held_in_write() {
  [[ $(_process_state "$1") == t && $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) == "$WRITE_CALL" ]]
}

# A full disk: code 101, and the new file holds whole records only.
test_full_disk() {
  local x
  x=$(pl_drive full-dev)
  gen_userfile "$x/bbs/ids.bbs" 2000 5
  if [[ ! -c /dev/full ]]; then
    skip "new file on /dev/full" "no /dev/full"
  else
    # A device is no place for records: refused before anything is written.
    ln -s /dev/full "$x/bbs/idsnew.bbs"
    sweep "$x" "$x/run"
    expect_eq "new file on /dev/full: exit code" 5 "$RC"
    expect_runtime_error "new file on /dev/full: report" "$x/run.err" 5 "idsnew.bbs ($x/bbs/idsnew.bbs): not a regular file"
    expect_not_finished "new file on /dev/full: no completion line" "$x/run.out"
    expect_eq "new file on /dev/full: the link is left" /dev/full "$(readlink "$x/bbs/idsnew.bbs")"
  fi

  if ! pl_can_mount; then
    skip "new file on a full tmpfs" "mounting is not permitted here (needs root)"
    return
  fi
  # The reference: the same user file purged with room to spare.
  local ref
  ref=$(pl_drive full-ref)
  cp "$x/bbs/ids.bbs" "$ref/bbs/ids.bbs"
  sweep "$ref" "$ref/run"

  # A 512 KiB tmpfs as the bbs directory; the user file (354,000 bytes)
  # lies outside it and is reached through a symlink. The new file fits
  # when the purge begins; the board fills the disk to 16 KiB while the
  # purge is held in its first write (strace), so that the write is cut
  # short by the full disk.
  if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null || [[ -z $WRITE_CALL ]]; then
    skip "new file on a full tmpfs" "no strace, or the number of write is not known here"
    return
  fi
  local t
  t=$(pl_drive full-tmpfs)
  mkdir -p "$t/users"
  cp "$x/bbs/ids.bbs" "$t/users/ids.bbs"
  local sha
  sha=$(sha_of "$t/users/ids.bbs")
  pl_mount -t tmpfs -o size=512k tmpfs "$t/bbs" || { skip "new file on a full tmpfs" "mount failed"; return; }
  ln -s "$t/users/ids.bbs" "$t/bbs/ids.bbs"
  BBS_DRIVE_X=$t strace -o /dev/null -P "$t/bbs/idsnew.bbs" -e trace=write -e inject=write:delay_enter=1500000:when=1 \
    "$ACCTSWEEP" </dev/null >"$t/run.out" 2>"$t/run.err" &
  local tracer=$! pid=
  wait_until "full tmpfs: the purge starts" eval 'pid=$(pgrep -P "$tracer" -x acctsweep)' || return
  wait_until "full tmpfs: held in its first write" held_in_write "$pid" || return
  head -c $((496 * 1024)) /dev/zero >"$t/bbs/messages.dat"
  RC=0
  wait "$tracer" || RC=$?
  expect_eq "full tmpfs: exit code" 101 "$RC"
  expect_runtime_error "full tmpfs: report" "$t/run.err" 101 idsnew.bbs
  expect_whole_prefix "full tmpfs: new file" "$t/bbs/idsnew.bbs" "$ref/bbs/idsnew.bbs"
  expect_not_finished "full tmpfs: no completion line" "$t/run.out"
  expect_eq "full tmpfs: user file unchanged" "$sha" "$(sha_of "$t/users/ids.bbs")"
}

# A file size limit (ulimit -f) is a full disk: code 101 with the new file
# cut back to whole records, not a kill by SIGXFSZ in the middle of one.
test_file_size_limit() {
  local x ref
  x=$(pl_drive fsize)
  ref=$(pl_drive fsize-ref)
  gen_userfile "$x/bbs/ids.bbs" 2000 6
  cp "$x/bbs/ids.bbs" "$ref/bbs/ids.bbs"
  sweep "$ref" "$ref/run"
  RC=0
  (ulimit -f 200 && BBS_DRIVE_X=$x exec "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
  expect_eq "file size limit: exit code" 101 "$RC"
  expect_runtime_error "file size limit: report" "$x/run.err" 101 idsnew.bbs
  expect_whole_prefix "file size limit: new file" "$x/bbs/idsnew.bbs" "$ref/bbs/idsnew.bbs"
  expect_not_finished "file size limit: no completion line" "$x/run.out"
}

# Started with standard input and error closed (as by some supervisors),
# the records files must not take their numbers: error lines would be
# written into the new user file. (A closed standard output is an error of
# its own: board_test.sh.)
test_standard_descriptors_closed() {
  local x ref
  x=$(pl_drive closed-fds)
  ref=$(pl_drive closed-fds-ref)
  gen_userfile "$x/bbs/ids.bbs" 3000 7
  cp "$x/bbs/ids.bbs" "$ref/bbs/ids.bbs"
  sweep "$ref" "$ref/run"
  RC=0
  BBS_DRIVE_X=$x "$ACCTSWEEP" <&- >/dev/null 2>&- || RC=$?
  expect_eq "closed descriptors: exit code" 0 "$RC"
  expect_same_file "closed descriptors: new file as with them open" "$ref/bbs/idsnew.bbs" "$x/bbs/idsnew.bbs"

  local p
  p=$(pl_drive closed-fds-partial)
  gen_userfile "$p/bbs/ids.bbs" 5 8
  head -c 50 "$x/bbs/ids.bbs" >>"$p/bbs/ids.bbs"
  RC=0
  BBS_DRIVE_X=$p "$ACCTSWEEP" >/dev/null 2>&- || RC=$?
  expect_eq "closed descriptors, partial record: exit code" 100 "$RC"
  expect_eq "closed descriptors, partial record: five records, nothing else" \
    $((RECORD_SIZE * 5)) "$(stat -c %s "$p/bbs/idsnew.bbs")"
}

# "Finished with update" only once the new file is on disk: a failed flush
# of the file or of its directory, or a failed close, is a run-time error.
# The failures are injected into the system calls with strace.
test_injected_flush_failures() {
  if ! command -v strace >/dev/null; then
    skip "injected flush failures" "strace is not installed"
    return
  fi
  if ! strace -f -o /dev/null -e inject=fsync:error=EIO true 2>/dev/null; then
    skip "injected flush failures" "strace cannot trace here (ptrace not permitted)"
    return
  fi
  # label | injection | the path whose calls fail | code (EIO on output is
  # a write fault, 29; a full disk or quota is 101). strace -P confines the
  # failure to calls on that path (the loader's own closes are spared).
  local cases=(
    "fsync of the new file fails (EIO)|fsync:error=EIO|bbs/idsnew.bbs|29"
    "fsync of its directory fails (EIO)|fsync:error=EIO|bbs|29"
    "fsync finds the disk full (ENOSPC)|fsync:error=ENOSPC|bbs/idsnew.bbs|101"
    "fsync finds the quota used up (EDQUOT)|fsync:error=EDQUOT|bbs/idsnew.bbs|101"
    "close of the new file fails (EIO)|close:error=EIO|bbs/idsnew.bbs|29"
  )
  local entry label inject path code x n=0
  for entry in "${cases[@]}"; do
    IFS='|' read -r label inject path code <<<"$entry"
    n=$((n + 1))
    x=$(pl_drive "inject-$n")
    cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
    RC=0
    BBS_DRIVE_X=$x strace -f -o /dev/null -P "$x/$path" -e inject="$inject" "$ACCTSWEEP" \
      </dev/null >"$x/run.out" 2>"$x/run.err" || RC=$?
    expect_eq "$label: exit code" "$code" "$RC"
    expect_runtime_error "$label: report" "$x/run.err" "$code" idsnew.bbs
    expect_not_finished "$label: no completion line" "$x/run.out"
    expect_eq "$label: user file unchanged" "$FIXTURE_SHA" "$(sha_of "$x/bbs/ids.bbs")"
  done
}

# ------------------------------------------------------------ signals

# start_big NAME: starts a run on a copy of the large file in the
# background and returns once it waits, mid-run, on its report pipe with
# records in its new file. The report goes into a pipe that the test reads
# a little at a time until the new file has records (the first buffer's go
# out once the lines of its freed slots are delivered; how much of the
# report that takes depends on the machine), and then no more until
# read_report: the report is far longer than a pipe holds, so the run waits
# for room in it and cannot end before then, and a signal sent in between
# lands mid-run. Sets PID, DRIVE and REPORT (the pipe's read end); what was
# read goes to $DRIVE/run.out. SIGINT and SIGQUIT are given back their
# defaults: a background job of a script starts with them ignored, and the
# program keeps them so.
start_big() {
  DRIVE=$(pl_drive "$1")
  ln "$BIG/bbs/ids.bbs" "$DRIVE/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$DRIVE/bbs/ids.bbs"
  mkfifo "$DRIVE/report"
  BBS_DRIVE_X=$DRIVE env --default-signal=INT,QUIT "$ACCTSWEEP" </dev/null >"$DRIVE/report" 2>"$DRIVE/run.err" &
  PID=$!
  exec {REPORT}<"$DRIVE/report"  # returns once the program holds the other end
  : >"$DRIVE/run.out"
  if ! poll_until _read_until_records; then
    fail "timed out waiting for the new file to begin to grow while the report is read: $(stat -c %s "$DRIVE/run.out") bytes of the report read, the new file $(stat -c %s "$DRIVE/bbs/idsnew.bbs" 2>&1)"
    return
  fi
  wait_until "the run to wait on its full report pipe" waits_on_stdout "$PID"
}
# One more piece of the report, unless the new file has records already.
_read_until_records() {
  [[ -s $DRIVE/bbs/idsnew.bbs ]] && return 0
  process_gone "$PID" && return 0
  dd bs=16384 count=1 status=none <&"$REPORT" >>"$DRIVE/run.out"
  [[ -s $DRIVE/bbs/idsnew.bbs ]]
}

# read_report: the rest of the report of the run start_big started, to its
# end, after what was read of it in $DRIVE/run.out.
read_report() {
  cat <&"$REPORT" >>"$DRIVE/run.out"
  exec {REPORT}<&-
}

# A caught signal in mid-run ends the run with 255 at its next report line;
# every record written so far is in the new file, whole.
test_caught_signals() {
  prepare_big
  if [[ -z $WRITE_CALL ]]; then
    skip "signals mid-run" "the number of write on $(uname -m) is not known here"
    return
  fi
  local signal
  for signal in TERM INT HUP QUIT; do
    start_big "signal-$signal"
    kill -"$signal" "$PID"
    read_report
    RC=0
    wait "$PID" || RC=$?
    expect_eq "SIG$signal mid-run: exit code" 255 "$RC"
    expect_whole_prefix "SIG$signal mid-run: new file" "$DRIVE/bbs/idsnew.bbs" "$BIG/expected.bbs"
    local size
    size=$(stat -c %s "$DRIVE/bbs/idsnew.bbs")
    expect_true "SIG$signal mid-run: stopped before the end" test "$size" -lt "$(stat -c %s "$BIG/expected.bbs")"
    expect_not_finished "SIG$signal mid-run: no completion line" "$DRIVE/run.out"
    expect_incomplete_word "SIG$signal mid-run: the stop said on stderr" "$DRIVE/run.err" "$DRIVE/bbs/idsnew.bbs"
    expect_eq "SIG$signal mid-run: user file unchanged" "$BIG_SHA" "$(sha_of "$DRIVE/bbs/ids.bbs")"
  done
}

# A kill that cannot be caught leaves whole records only. The process is
# stopped first so that the kill lands between two system calls: a SIGKILL
# that lands inside a write() to the page cache can end that write at a
# page boundary, part-way through a record, which no program can prevent.
test_sigkill() {
  prepare_big
  if [[ -z $WRITE_CALL ]]; then
    skip "SIGKILL mid-run" "the number of write on $(uname -m) is not known here"
    return
  fi
  start_big sigkill
  kill -STOP "$PID"
  wait_until "the program to stop" process_stopped "$PID"
  kill -KILL "$PID"
  RC=0
  wait "$PID" 2>/dev/null || RC=$?
  exec {REPORT}<&-
  expect_eq "SIGKILL mid-run: killed" 137 "$RC"
  expect_whole_prefix "SIGKILL mid-run: new file" "$DRIVE/bbs/idsnew.bbs" "$BIG/expected.bbs"
  expect_eq "SIGKILL mid-run: user file unchanged" "$BIG_SHA" "$(sha_of "$DRIVE/bbs/ids.bbs")"
}

# A reader that goes away (acctsweep | head -1) is the window's close: 255,
# and the records written so far are in the file, whole.
test_broken_pipe() {
  prepare_big
  local x
  x=$(pl_drive pipe)
  ln "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs" 2>/dev/null || cp "$BIG/bbs/ids.bbs" "$x/bbs/ids.bbs"
  local first
  first=$(BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null 2>"$x/run.err" | head -1; echo "${PIPESTATUS[0]}" >"$x/rc")
  expect_eq "acctsweep | head -1: exit code" 255 "$(cat "$x/rc")"
  expect_eq "acctsweep | head -1: the first report line" "$(head -1 "$BIG/full.out")" "$first"
  expect_whole_prefix "acctsweep | head -1: new file" "$x/bbs/idsnew.bbs" "$BIG/expected.bbs"
  expect_incomplete_word "acctsweep | head -1: the stop said on stderr" "$x/run.err" "$x/bbs/idsnew.bbs"
}

# ------------------------------------------------------- command line

test_command_line() {
  # label | arguments | exit code | stdout pattern (extended regex, whole
  # output) | stderr lines
  local cases=(
    "--help|--help|0|^Usage: acctsweep.*x:.bbs.ids.bbs.*idsnew.bbs.*BBS_DRIVE_X.*acctsweep [0-9]|0"
    "--version|--version|0|^acctsweep [0-9][^ ]*$|0"
    "unknown argument|--purge-all|64|^$|1"
    "a file name|ids.bbs|64|^$|1"
    "--help with an extra argument|--help now|64|^$|1"
  )
  local entry label args code pattern errlines x n=0
  for entry in "${cases[@]}"; do
    IFS='|' read -r label args code pattern errlines <<<"$entry"
    n=$((n + 1))
    x=$(pl_drive "args-$n")
    cp "$FIXTURE/ids.bbs" "$x/bbs/ids.bbs"
    # shellcheck disable=SC2086  # the arguments are split on purpose
    sweep "$x" "$E2E_WORK/args-$n" $args
    expect_eq "$label: exit code" "$code" "$RC"
    local out
    out=$(tr '\n' ' ' <"$E2E_WORK/args-$n.out")
    if [[ ${out% } =~ $pattern ]]; then
      ok "$label: standard output"
    else
      fail "$label: standard output does not match $pattern: $(head -c 300 "$E2E_WORK/args-$n.out")"
    fi
    expect_eq "$label: lines on stderr" "$errlines" "$(wc -l <"$E2E_WORK/args-$n.err")"
    expect_eq "$label: no new user file" "ids.bbs" "$(cd "$x/bbs" && echo *)"
  done
}

test_fixture_run
test_case_insensitive_names
test_empty_user_file
test_generated_file
test_read_only_user_file
test_user_file_not_opened
test_new_file_not_created
test_new_file_is_the_user_file
test_partial_last_record
test_one_record_words
test_full_disk
test_file_size_limit
test_standard_descriptors_closed
test_injected_flush_failures
test_caught_signals
test_sigkill
test_broken_pipe
test_command_line
finish
