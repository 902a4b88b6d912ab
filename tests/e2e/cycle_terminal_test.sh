#!/usr/bin/env bash
# The cycle in a terminal: --log keeps the whole report, as plain mode
# writes it, while the window shows it (and keeps only its latest 399
# rows); rollview3, the last block, says in its caption when the user file
# holds records that no listing shows.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup

drive=$E2E_WORK/x
mkdir -p "$drive/bbs"
gen_userfile "$drive/bbs/ids.bbs" 1300 1
BBS_DRIVE_X=$drive "$IDSTOOLS_BIN/acctsweep" >"$E2E_WORK/plain.txt" 2>&1 </dev/null || fail "the plain run failed"
cp "$drive/bbs/idsnew.bbs" "$E2E_WORK/plain.bbs"
rm "$drive/bbs/idsnew.bbs"

echo "case: --log in the window"
term_start 100 24 env BBS_DRIVE_X="$drive" "$IDSTOOLS_BIN/acctsweep" --log "$E2E_WORK/window.log"
term_wait_screen 'Finished with update'
term_wait_row 0 "  [0-9]+/1300 freed  q to close  "
expect_same_file "--log in the window: the whole report, as plain mode writes it" "$E2E_WORK/plain.txt" "$E2E_WORK/window.log"
expect_true "--log in the window: more lines than the window keeps" test "$(wc -l <"$E2E_WORK/window.log")" -gt 399
term_keys q
term_expect_exit 0
expect_same_file "--log in the window: the new user file" "$E2E_WORK/plain.bbs" "$drive/bbs/idsnew.bbs"

# rollview3 CASE RECORDS NOTE: rollview3 on a user file of RECORDS
# records: its caption holds NOTE at the key wait and once inactive (no
# note where NOTE is empty).
rollview3() {
  local label=$1 records=$2 note=$3
  head -c $((records * 177)) "$drive/bbs/big.bbs" >"$E2E_WORK/bbs/ids.bbs"
  term_start 150 30 "$IDSTOOLS_BIN/rollview3"
  term_wait_row 0 'press a key'
  if [[ -n $note ]]; then
    expect_true "$label: at the key wait the caption says '$note'" term_row_has 0 "  $note  press a key"
  else
    expect_true "$label: no note at the key wait" term_row_is 0 '\)?  press a key  rows '
  fi
  term_keys x
  term_wait_row 0 'q to close'
  if [[ -n $note ]]; then
    expect_true "$label: inactive, the caption says '$note'" term_row_has 0 "  $note  q to close"
  else
    expect_false "$label: no note inactive" term_row_has 0 'not listed'
  fi
  term_keys q
  term_expect_exit 0
}
mkdir -p "$E2E_WORK/bbs"
gen_userfile "$drive/bbs/big.bbs" 1300 2
rollview3 "1300 records" 1300 "records 1200-1300 not listed"
rollview3 "1200 records" 1200 "record 1200 not listed"
rollview3 "1199 records" 1199 ""
finish
