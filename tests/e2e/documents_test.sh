#!/usr/bin/env bash
# What the README and the manual pages show of the programs, run against
# them: the example report and listing (the example board is built here
# record by record), the placeholder rule's examples, the byte rule in plain
# mode and in a window, the commands that put the new user file in place
# (run as written, with the board's directory in a scratch drive), and the
# smaller statements about stops, truncation, the listing's q and the
# terminal's title that no other test runs.
#
# An example is found in a document by the fixed words that introduce it:
# in the README the indented block after the line that holds them, in a
# manual page the .EX block after it.
source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/listing_lib.sh"
: "${IDSTOOLS_SRC:?IDSTOOLS_SRC must name the source tree}"
README=$IDSTOOLS_SRC/README.md
MAN_PURGE=$IDSTOOLS_SRC/man/acctsweep.1.in
MAN_LISTING=$IDSTOOLS_SRC/man/rollview.1.in
MAN_TOOLS=$IDSTOOLS_SRC/man/idstools.7.in

# readme_block WORDS: the indented block after the first line holding WORDS,
# without its indent.
readme_block() {
  awk -v words="$1" '
    !found && index($0, words) { found = 1; next }
    found == 1 && /^$/ { found = 2; next }
    found == 2 && /^    / { print substr($0, 5); next }
    found == 2 { exit }' "$README"
}

# man_block PAGE WORDS: the lines of the first .EX block after the line
# holding WORDS, as the page shows them.
man_block() {
  awk -v words="$2" '
    !found && index($0, words) { found = 1; next }
    found == 1 && /^\.EX$/ { found = 2; next }
    found == 2 && /^\.EE$/ { exit }
    found == 2 { print }' "$1" |
    sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\(ti/~/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}

# expect_block LABEL BLOCK ACTUAL: a document's block is what the program gave.
expect_block() {
  if [[ -z $2 ]]; then
    fail "$1: the document holds no such example"
  else
    expect_eq "$1" "$2" "$3"
  fi
}

# ------------------------------------------------------- the example board

# The six records that the documents' examples show: as rollview1 lists
# them, and as the purge reports them.
example_board() {
  local f=$1
  rec_store "$f" 1 user_name='JOHN DOE' level=0 code8=12345678 phone='(555) 123-4567' \
    street_address='12 MAIN ST' city_state_zip='SPRINGFIELD, IL 62701' last_activity='09:42:08 Mar 12' tag=VALIDATED
  rec_store "$f" 2 user_name='MARY SMITH' level=1 code8=ABC phone='(555) 987-6543' \
    street_address='4 OAK AVE' city_state_zip='DAYTON, OH 45402' last_activity='14:03:55 Jan 02' tag=NEW
  rec_store "$f" 3 user_name='BOB JONES' level=50 code8=555 phone='(___) ___-____' \
    street_address='NO Street Address...' city_state_zip='ALBANY, NY 12207' last_activity='08:15:00 Jul 30'
  rec_store "$f" 4 user_name='ANN NORTH' level=20 code8=2024 phone='(___) ___-____' \
    street_address='NORTH MAIN ST' city_state_zip='NORFOLK, VA 23510' last_activity='11:11:11 Apr 01' tag=VIP
  rec_store "$f" 5 user_name='CARL WEST' level=10 code8=77 phone='(555) 222-3333' \
    street_address='9 ELM ST' city_state_zip='BOISE, ID 83702' last_activity='10:00:00 Jun 30' tag=TRIAL
  rec_store "$f" 6 user_name='SYSOP' level=255 code8=1 phone='(555) 000-0001' \
    street_address='1 BOARD RD' city_state_zip='AUSTIN, TX 78701' last_activity='23:59:59 Dec 31' tag=SYSOP
}

test_examples() {
  local x listing
  x=$(pl_drive example)
  example_board "$x/bbs/ids.bbs"
  ll_rc=0
  listing=$(cd "$x" && "$IDSTOOLS_BIN/rollview1" </dev/null 2>&1) || ll_rc=$?
  expect_eq "example listing: exit code" 0 "$ll_rc"
  expect_block "rollview(1): the example listing" "$(man_block "$MAN_LISTING" '255 lists as:')" "$listing"

  sweep "$x" "$x/run"
  expect_eq "example report: exit code" 0 "$RC"
  expect_block "acctsweep(1): the example report" "$(man_block "$MAN_PURGE" '255 gets this report:')" \
    "$(cat "$x/run.out")"
  # The report line's template, as man shows it, two spaces apart as the
  # lines are.
  if command -v man >/dev/null; then
    expect_true "acctsweep(1): the report line's template, two spaces apart" \
      grep -qE '^ +name  last-activity  reason  code$' <<<"$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$MAN_PURGE" 2>/dev/null)"
  fi
}

# The run-time error that rollview(1) shows, for a user file that ends in
# 50 bytes of a record: the report line with the exit status, then the
# operation, the file and what was wrong.
test_runtime_error_example() {
  local x block
  x=$(pl_drive runtime-error)
  example_board "$x/bbs/ids.bbs"
  head -c 50 /dev/zero >>"$x/bbs/ids.bbs"
  ll_rc=0
  (cd "$x" && "$IDSTOOLS_BIN/rollview1" </dev/null >/dev/null 2>"$x/run.err") || ll_rc=$?
  expect_eq "the run-time error example: exit code" 100 "$ll_rc"
  block=$(man_block "$MAN_LISTING" 'ends in 50 bytes of a record:' | sed 's/\\fI//g; s/\\fP//g')
  expect_match "rollview(1): the report line of the example" "^Runtime error 100 at MMMM:PPPP\\.\$" \
    "$(sed -n 1p <<<"$block")"
  expect_match "the run-time error example: the report line" "^$(runtime_report_re 100)\$" "$(sed -n 1p "$x/run.err")"
  expect_block "rollview(1): the run-time error example" "$(sed -n 2p <<<"$block" | sed "s|/srv/board|$x|")" \
    "$(sed -n 2p "$x/run.err")"
}

# ------------------------------------------------- the placeholder rule

# Level 5, a month outside the list: the phone and the two address fields
# are the only tests that can free the slot. "NO" counts as a placeholder
# only where no letter A to Z or a to z follows it.
#
# label | street_address | city_state_zip | phone | reason ("" kept)
PLACEHOLDER_CASES=(
  "NORTH MAIN ST beside the phone mask|NORTH MAIN ST|AUSTIN, TX 78701|(___) ___-____|"
  "NORFOLK, VA beside the phone mask|12 MAIN ST|NORFOLK, VA|(___) ___-____|"
  "both words, no phone|NORTH MAIN ST|NORFOLK, VA|(___) ___-____|"
  "NO beside the phone mask|NO|AUSTIN, TX 78701|(___) ___-____|Bad_count"
  "NO. beside the phone mask|12 MAIN ST|NO.|(___) ___-____|Bad_count"
  "NO and NO. with a phone|NO|NO.|(555) 123-4567|Bad_count"
  "NOrth: a small letter after NO|NOrth|NORFOLK, VA|(___) ___-____|"
  "the placeholder texts|NO Street Address...|NO City,State ZIP...|(555) 123-4567|Bad_count"
)

test_placeholder_rule() {
  local c label street city phone reason x
  for c in "${PLACEHOLDER_CASES[@]}"; do
    IFS='|' read -r label street city phone reason <<<"$c"
    x=$(pl_drive "placeholder-$RANDOM")
    rec_store "$x/bbs/ids.bbs" 1 user_name='A CALLER' level=5 code8=42 phone="$phone" \
      street_address="$street" city_state_zip="$city" last_activity='12:00:00 Jul 01'
    sweep "$x" "$x/run"
    if [[ -z $reason ]]; then
      expect_eq "placeholders, $label: kept, nothing reported" "Finished with update" "$(cat "$x/run.out")"
      expect_same_file "placeholders, $label: the record unchanged" "$x/bbs/ids.bbs" "$x/bbs/idsnew.bbs"
    else
      expect_eq "placeholders, $label: freed" \
        "$(printf 'A CALLER  12:00:00 Jul 01  %s  42\nFinished with update' "$reason")" "$(cat "$x/run.out")"
    fi
  done
}

# ------------------------------------------------------ the byte rule

# A name and a tag with every kind of byte the rule names: a carriage
# return ends the row, a backspace blanks the cell before it, a bell, a tab,
# a line feed and an escape are dropped, 127 is the house sign, 255 a
# no-break space, 0x9A the capital U with umlaut.
BYTES_NAME='AB\bC\x07D\tE\nF\x1bG\x7fH\xffI\x9aJ\rK'
bytes_board() {
  rec_store "$1" 1 user_name="$BYTES_NAME" level=0 code8=9 tag='T\x01U' last_activity='12:00:00 Jul 01'
}

test_byte_rule_in_plain_mode() {
  local x nbsp=$'\xc2\xa0'
  x=$(pl_drive bytes)
  bytes_board "$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "bytes in a report line" \
    "$(printf '%s\n' "ACDEFG⌂H${nbsp}IÜJ" 'K  12:00:00 Jul 01  Access=0  9' 'Finished with update')" \
    "$(cat "$x/run.out")"
  ll_run_plain "$x" rollview1 "$x/list.out" "$x/list.err"
  # The name's column is its first 20 bytes, up to the K after the carriage
  # return, which begins a row of its own; the dropped bytes, and the
  # backspace with the cell it blanked, pull the rest of the line left.
  expect_eq "bytes in a listing line" \
    "$(printf '%s\n' "1   0 ACDEFG⌂H${nbsp}IÜJ" "K9$(printf '%78s' '')Jul 01$(printf '%8s' '')TU")" \
    "$(cat "$x/list.out")"
  expect_false "no control byte but the newline in the plain stream" \
    grep -qP '[\x00-\x09\x0b-\x1f]' "$x/run.out" "$x/list.out"
}

# ------------------------------------------------ after a purge, as written

# run_commands LABEL DRIVE BLOCK: the commands of BLOCK in bash, the board in
# DRIVE (for /srv/board) and the programs first in PATH. Sets RC.
run_commands() {
  local label=$1 drive=$2 block=$3
  if [[ -z $block ]]; then
    fail "$label: the README holds no such commands"
    RC=none
    return
  fi
  RC=0
  PATH=$IDSTOOLS_BIN:$PATH bash -e -c "${block//\/srv\/board/$(printf %q "$drive")}" </dev/null >"$drive/commands.out" \
    2>"$drive/commands.err" || RC=$?
}

# joined: a line of a page's example broken to fit ("(one line, broken
# here to fit)"), its further lines indented by two spaces, as one line.
joined() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\n  / /g'; }

# same_block LABEL README_WORDS MAN_WORDS: the README's block and the
# manual page's are one; prints it.
same_block() {
  local block
  block=$(readme_block "$2")
  expect_block "$1: acctsweep(1) shows what the README shows" "$(man_block "$MAN_PURGE" "$3")" "$block" >&2
  printf '%s\n' "$block"
}

# A shown line with its numbers and times as a pattern: the rest as written.
as_pattern() { sed -e 's/[][\\.*^$()+?{}|]/\\&/g' -e 's/[0-9][0-9]*/[0-9]+/g' <<<"$1"; }

test_after_a_purge() {
  local cycle backups cron recipe upper x f
  cycle=$(same_block "the cycle" 'go back if something is wrong:' 'go back if something is wrong:')
  backups=$(man_block "$MAN_PURGE" 'The backups, with their records and times:')
  cron=$(man_block "$MAN_PURGE" 'a purge that ended with 0:')
  recipe=$(man_block "$MAN_TOOLS" 'ended with 0):')
  upper=$(man_block "$MAN_TOOLS" 'Replace the existing name:')

  # The cycle, run twice in a row on one board: every backup is the file it
  # came from, and the restore after each install brings back the user file
  # as it was before the purge.
  x=$(pl_drive after)
  f=$x/bbs
  example_board "$f/ids.bbs"
  chmod 0640 "$f/ids.bbs"
  cp -p "$f/ids.bbs" "$E2E_WORK/before.bbs"
  sweep "$x" "$E2E_WORK/purged"
  mv "$f/idsnew.bbs" "$E2E_WORK/purged.bbs"
  local round
  for round in 1 2; do
    run_commands "the cycle, round $round" "$x" "$cycle"
    expect_eq "the cycle, round $round: exit code" 0 "$RC"
    expect_same_file "the cycle, round $round: the user file as before the purge" "$E2E_WORK/before.bbs" "$f/ids.bbs"
    expect_same_text "the cycle, round $round: the whole report in its log" "$E2E_WORK/purged.out" \
      "$(ls -t "$x"/purge-*.log | head -1)"
  done
  expect_same_file "the cycle: backup 1, the user file before the first install" "$E2E_WORK/before.bbs" "$f/ids.bbs.~1~"
  expect_same_file "the cycle: backup 2, the purge before the first restore" "$E2E_WORK/purged.bbs" "$f/ids.bbs.~2~"
  expect_same_file "the cycle: backup 3, the user file before the second install" "$E2E_WORK/before.bbs" "$f/ids.bbs.~3~"
  expect_same_file "the cycle: backup 4, the purge before the second restore" "$E2E_WORK/purged.bbs" "$f/ids.bbs.~4~"
  expect_eq "the cycle: the backups keep the user file's mode" "640 640 640 640" \
    "$(stat -c %a "$f"/ids.bbs.~[1-4]~ | tr '\n' ' ' | sed 's/ $//')"
  expect_match "the cycle: the install's line is as acctsweep(1) shows it" \
    "$(as_pattern "$(man_block "$MAN_PURGE" 'says what it did in one line:' | joined | sed "s|/srv/board|$x|")" | sed 's/ids\\.bbs\\.~\[0-9\]+~/ids\\.bbs\\.~[0-9]+~/')" \
    "$(grep '^Installed' "$x/commands.out" | tail -1)"

  run_commands "the backups" "$x" "$backups"
  expect_eq "the backups: exit code" 0 "$RC"
  local shown
  shown=$(man_block "$MAN_PURGE" 'which shows:')
  expect_match "the backups: the first line and a backup's as acctsweep(1) shows them" \
    "^$(as_pattern "$(sed -n 1p <<<"$shown" | sed "s|/srv/board|$x|g")")"$'\n'"$(as_pattern "$(sed -n 2p <<<"$shown")" | sed 's/~\[0-9\]+~/~1~/')" \
    "$(cat "$x/commands.out")"

  # cron's PATH has no /usr/local/bin: the line names the program by its
  # full path, and runs in /bin/sh with cron's PATH alone.
  x=$(pl_drive after-cron)
  example_board "$x/bbs/ids.bbs"
  local command
  command=$(sed -E 's/^([^ ]+ +){5}//' <<<"$cron")
  command=${command//\/usr\/local\/bin\//$(printf %q "$IDSTOOLS_BIN")/}
  command=${command//\/srv\/board/$(printf %q "$x")}
  command=${command//\\%/%}
  RC=0
  env -i PATH=/usr/bin:/bin HOME="$x" /bin/sh -c "$command" </dev/null >"$x/cron.out" 2>&1 || RC=$?
  expect_eq "the crontab line: exit code" 0 "$RC"
  expect_same_file "the crontab line: the user file is the purge" "$E2E_WORK/purged.bbs" "$x/bbs/ids.bbs"
  expect_same_file "the crontab line: the backup" "$E2E_WORK/before.bbs" "$x/bbs/ids.bbs.~1~"
  expect_same_text "the crontab line: the report under the day's date" "$E2E_WORK/purged.out" "$x/purge-$(date +%F).log"
  RC=0
  env -i PATH=/usr/bin:/bin /bin/sh -c "cd $(printf %q "$x") && acctsweep" </dev/null >"$x/cron.out" 2>&1 || RC=$?
  expect_eq "the crontab line without the full path: not found" 127 "$RC"

  # The shell's way (idstools(7), "Without --install"), twice in a row: the
  # second purge and mv keep the first backup as it was (or, in the same
  # second, noclobber stops the second).
  x=$(pl_drive after-shell)
  f=$x/bbs
  example_board "$f/ids.bbs"
  for round in 1 2; do
    run_commands "the shell's way, round $round" "$x" "$recipe"
    [[ $round == 1 ]] && expect_eq "the shell's way: exit code" 0 "$RC"
    [[ $round == 1 ]] && expect_same_file "the shell's way: the purged file is the user file" "$E2E_WORK/purged.bbs" "$f/ids.bbs"
    expect_same_file "the shell's way, round $round: the first backup as it was" "$E2E_WORK/before.bbs" "$f/ids.bbs.~1~"
  done
  expect_same_text "the shell's way: the report in its log" "$E2E_WORK/purged.out" "$(ls "$x"/purge-*.log | head -1)"

  # A purge that fails moves nothing: the && stop there.
  x=$(pl_drive after-failed)
  example_board "$x/bbs/ids.bbs"
  head -c 50 /dev/zero >>"$x/bbs/ids.bbs"
  cp "$x/bbs/ids.bbs" "$E2E_WORK/damaged.bbs"
  run_commands "the shell's way after a failed purge" "$x" "$recipe"
  expect_eq "the shell's way after a failed purge: the purge's code" 100 "$RC"
  expect_same_file "the shell's way after a failed purge: the user file untouched" \
    "$E2E_WORK/damaged.bbs" "$x/bbs/ids.bbs"
  expect_eq "the shell's way after a failed purge: no backup made" "ids.bbs idsnew.bbs" "$(ls "$x/bbs" | tr '\n' ' ' | sed 's/ $//')"

  # Upper case: the new file replaces IDS.BBS and no second name appears.
  x=$(pl_drive after-upper BBS)
  example_board "$x/BBS/IDS.BBS"
  run_commands "upper case" "$x" "$upper"
  expect_eq "upper case: exit code" 0 "$RC"
  expect_same_file "upper case: the purged file is IDS.BBS" "$E2E_WORK/purged.bbs" "$x/BBS/IDS.BBS"
  expect_same_file "upper case: the old one kept" "$E2E_WORK/before.bbs" "$x/BBS/IDS.BBS.~1~"
  expect_eq "upper case: the files left" "IDS.BBS IDS.BBS.~1~" "$(ls "$x/BBS" | tr '\n' ' ' | sed 's/ $//')"
  ll_run_plain "$x" rollview1 "$x/list.out" "$x/list.err"
  expect_eq "upper case: the listing finds one name" "" "$(cat "$x/list.err")"

  # The plain mv of the lower-case name makes a second file, which the tools
  # then use, saying so.
  x=$(pl_drive after-upper-wrong BBS)
  example_board "$x/BBS/IDS.BBS"
  (cd "$x" && BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >/dev/null 2>&1 && mv BBS/idsnew.bbs BBS/ids.bbs)
  ll_run_plain "$x" rollview1 "$x/list.out" "$x/list.err"
  expect_eq "upper case, mv to ids.bbs: the tools use the new name" \
    "rollview1: \\bbs\\ids.bbs: $x/BBS holds both IDS.BBS and ids.bbs; ids.bbs is used" "$(cat "$x/list.err")"
}

# ------------------------------------------------------ the front page

# The README's two commands set up, run and test from the checkout: they are
# the tree's own scripts, and CI runs the second (.ci/run, as root and as
# another account). Its way to a page before the install names the file
# the demo's build makes.
test_front_page() {
  local commands
  commands=$(awk '/^    \.\/[a-z]+\.sh / { print $1 }' "$README" | tr '\n' ' ')
  expect_eq "README: its two commands" "./demo.sh ./test.sh " "$commands"
  expect_true "README: ./demo.sh is the tree's" test -x "$IDSTOOLS_SRC/demo.sh"
  expect_true "README: ./test.sh is the tree's" test -x "$IDSTOOLS_SRC/test.sh"
  expect_true "CI runs the README's test command" grep -q '^  env IDSTOOLS_PRESET=ci ./test.sh$' "$IDSTOOLS_SRC/.ci/run"
  local page
  page=$(grep -o 'man -l build-demo/[a-z/]*\.[17]' "$README" | head -1)
  expect_true "README: $page names the demo's build directory" grep -q -- '-B build-demo ' "$IDSTOOLS_SRC/demo.sh"
  expect_true "README: $page is a page the build makes" test -f "${IDSTOOLS_BIN%/bin}/${page#man -l build-demo/}"
}

# ------------------------------------------------------- the drive

# acctsweep(1)'s FILES and --help: where BBS_DRIVE_X is unset or empty, the
# files are below the current directory.
test_drive_unset_or_empty() {
  local x how
  for how in unset empty; do
    x=$(pl_drive "drive-$how")
    example_board "$x/bbs/ids.bbs"
    RC=0
    if [[ $how == unset ]]; then
      (cd "$x" && env -u BBS_DRIVE_X "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
    else
      (cd "$x" && BBS_DRIVE_X= "$ACCTSWEEP" </dev/null >"$x/run.out" 2>"$x/run.err") || RC=$?
    fi
    expect_eq "BBS_DRIVE_X $how: exit code" 0 "$RC"
    expect_true "BBS_DRIVE_X $how: the new user file below the current directory" test -s "$x/bbs/idsnew.bbs"
  done
  expect_true "acctsweep --help: an empty drive variable is as one unset" \
    grep -q "whose variable is unset or empty, is the current directory" <<<"$("$ACCTSWEEP" --help | tr '\n' ' ')"
}

# ------------------------------------------------- the new file's start

# A run that stops before the new user file is locked leaves it as it was;
# one that fails on its first record leaves it empty.
test_new_file_at_the_start() {
  local x
  x=$(pl_drive start-missing)
  printf 'an earlier run' >"$x/bbs/idsnew.bbs"
  sweep "$x" "$x/run"
  expect_eq "a missing user file: exit code" 2 "$RC"
  expect_eq "a missing user file: an earlier new file as it was" "an earlier run" "$(cat "$x/bbs/idsnew.bbs")"

  x=$(pl_drive start-short)
  printf 'an earlier run' >"$x/bbs/idsnew.bbs"
  head -c 100 /dev/zero >"$x/bbs/ids.bbs"
  sweep "$x" "$x/run"
  expect_eq "a user file shorter than a record: exit code" 100 "$RC"
  expect_eq "a user file shorter than a record: the new file empty" 0 "$(stat -c %s "$x/bbs/idsnew.bbs")"
}

# --------------------------------------------------------------- the window

test_window() {
  if ! command -v tmux >/dev/null 2>&1; then
    skip "the window's statements" "tmux is not installed"
    return
  fi
  term_setup
  local x
  x=$(pl_drive window)
  bytes_board "$x/bbs/ids.bbs"
  ll_run_plain "$x" rollview1 "$x/plain.out" "$x/plain.err"

  echo "case: the byte rule in the window, as in plain mode"
  term_start 140 10 bash -c "cd $(printf %q "$x") && exec $(printf %q "$IDSTOOLS_BIN/rollview1")"
  term_wait_row 0 'press a key'
  expect_eq "the byte rule: the window's rows as the plain lines" "$(cat "$x/plain.out")" \
    "$(term_screen | sed -n '2,3p' | sed -E 's/ *[█░]$//; s/ +$//')"

  echo "case: the listing's first q ends its wait, the second closes it"
  term_keys q
  term_wait_row 0 '^ \(Inactive Zarnu Modem BBS User ID Listing Part 1\) +q to close'
  term_expect_running
  term_keys q
  term_expect_exit 0

  echo "case: the terminal's title is set when the caption changes and after a resize"
  term_start 30 10 bash -c "cd $(printf %q "$x") && exec $(printf %q "$IDSTOOLS_BIN/rollview1")"
  term_wait_row 0 'press a key|ro'
  term_wait_title 'Zarnu Mod... ID Listing Part 1'
  term_tmux resize-window -t "$TERM_SESSION" -x 140 -y 10
  term_wait_row 0 'Zarnu Modem BBS User ID Listing Part 1 +press a key'
  term_wait_title 'Zarnu Modem BBS User ID Listing Part 1'
  term_keys x
  term_wait_title '(Inactive Zarnu Modem BBS User ID Listing Part 1)'
  term_tmux resize-window -t "$TERM_SESSION" -x 30 -y 10
  term_wait_title '(Inactive Zarnu...ting Part 1)'
  term_keys q
  term_expect_exit 0

  # SIGQUIT in the key wait ends the listing with 255 and gives the terminal
  # back as it was found: its settings, the screen and the title.
  echo "case: SIGQUIT in the window"
  term_start 140 10 bash -c "cd $(printf %q "$x") && exec $(printf %q "$IDSTOOLS_BIN/rollview1")"
  term_wait_row 0 'press a key'
  kill -QUIT "$(term_program_pid)"
  term_expect_exit 255
  term_wait_gone 'press a key'
  term_wait_title 'idstools-before'
}

test_front_page
test_examples
test_runtime_error_example
test_placeholder_rule
test_byte_rule_in_plain_mode
test_after_a_purge
test_drive_unset_or_empty
test_new_file_at_the_start
test_window
finish
