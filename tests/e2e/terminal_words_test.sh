#!/usr/bin/env bash
# What the tools say last, in a real terminal: a TERM that cannot hold a
# window gets its line on standard error again after the plain lines that
# scrolled it away, where standard error is a terminal; acctsweep's
# run-time error box, and standard error after it, say what the new user
# file holds (the whole records written, or that this run wrote nothing to
# it), in the window and in plain mode alike.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure

drive=$E2E_WORK/x
mkdir -p "$drive/bbs"
gen_userfile "$drive/bbs/ids.bbs" 1300 1
new="$drive/bbs/idsnew.bbs"

# The pane's whole history, its scrollback included, without empty rows.
pane_history() { term_tmux capture-pane -p -S - -t "$TERM_SESSION" | grep -v '^$'; }

echo "case: an unknown or dumb TERM: its line first and again at the end"
# label | env's arguments | program | the line on standard error
cases=(
  "acctsweep, dumb|TERM=dumb BBS_DRIVE_X=$drive|acctsweep|acctsweep: terminal type 'dumb' cannot move the cursor: writing plain text"
  "rollview1, unknown|TERM=idstools-no-such-terminal|rollview1|rollview1: terminal type 'idstools-no-such-terminal' unknown: writing plain text"
)
mkdir -p "$E2E_WORK/bbs"
cp "$drive/bbs/ids.bbs" "$E2E_WORK/bbs/ids.bbs"
for entry in "${cases[@]}"; do
  IFS='|' read -r label env_args program line <<<"$entry"
  echo "  $label"
  # shellcheck disable=SC2086
  term_start 80 24 env $env_args "$IDSTOOLS_BIN/$program"
  term_expect_exit 0
  history=$(pane_history)
  plain_lines=$(grep -cvF -- "$line" <<<"$history")
  echo "  $plain_lines plain lines between"
  expect_eq "$label: the line first" "$line" "$(head -1 <<<"$history")"
  expect_eq "$label: and last" "$line" "$(tail -1 <<<"$history")"
  expect_eq "$label: twice in all" 2 "$(grep -cxF -- "$line" <<<"$history")"
  expect_true "$label: hundreds of plain lines between ($plain_lines)" test "$plain_lines" -ge 399
done
# Where standard error is no terminal (a log), it is said once.
term_start 80 24 sh -c 'TERM=dumb BBS_DRIVE_X="$1" "$2" 2>"$3"' sh "$drive" "$IDSTOOLS_BIN/acctsweep" "$E2E_WORK/err"
term_expect_exit 0
expect_eq "standard error to a file: the line once" \
  "acctsweep: terminal type 'dumb' cannot move the cursor: writing plain text" "$(cat "$E2E_WORK/err")"

echo "case: the error box and standard error say what the new user file holds"
# A partial record after 1,300 whole ones: run-time error 100, and the new
# user file holds those 1,300.
printf 'partial record' >>"$drive/bbs/ids.bbs"
term_start 80 24 sh -c 'BBS_DRIVE_X="$1" "$2" 2>"$3"' sh "$drive" "$IDSTOOLS_BIN/acctsweep" "$E2E_WORK/err"
term_wait_match "$(runtime_report_re 100)"
term_wait_screen 'short record, 14 of 177 bytes'
# The box names the new file by its DOS name; its words may be wrapped.
box_says() { term_screen | sed 's/[│┌┐└┘─]//g' | tr -s ' \n' ' ' | grep -qF -- "$1"; }
wait_until "the box says what the new file holds" \
  box_says 'the new user file x:\bbs\idsnew.bbs is incomplete, 1300 whole records written'
expect_eq "the new file holds the 1,300 whole records" $((177 * 1300)) "$(stat -c %s "$new")"
term_keys Enter
term_expect_exit 100
expect_runtime_error "standard error after the box" "$E2E_WORK/err" 100 'short record'
expect_eq "its third line" \
  "acctsweep: the new user file x:\\bbs\\idsnew.bbs ($new) is incomplete, 1300 whole records written" \
  "$(sed -n 3p "$E2E_WORK/err")"
# In plain mode the same word follows the report.
BBS_DRIVE_X=$drive "$IDSTOOLS_BIN/acctsweep" >/dev/null 2>"$E2E_WORK/plain.err"
expect_eq "plain mode: the same word" "$(sed -n 3p "$E2E_WORK/err")" "$(sed -n 3p "$E2E_WORK/plain.err")"
# An error before the files are opened says nothing of them.
"$IDSTOOLS_BIN/acctsweep" --help >/dev/full 2>"$E2E_WORK/help.err"
expect_eq "--help onto a full disk: the report's two lines alone" 2 "$(wc -l <"$E2E_WORK/help.err")"

# No user file: nothing opened, nothing written; an idsnew.bbs from an
# earlier run is left as it was, and the box says so.
rm "$drive/bbs/ids.bbs"
printf 'an earlier run' >"$new"
term_start 80 24 sh -c 'BBS_DRIVE_X="$1" "$2" 2>"$3"' sh "$drive" "$IDSTOOLS_BIN/acctsweep" "$E2E_WORK/err"
term_wait_match "$(runtime_report_re 2)"
wait_until "the box says the new file was left alone" \
  box_says 'the new user file x:\bbs\idsnew.bbs was left as it was: this run wrote nothing to it'
term_keys Enter
term_expect_exit 2
expect_eq "standard error's third line" \
  'acctsweep: the new user file x:\bbs\idsnew.bbs was left as it was: this run wrote nothing to it' \
  "$(sed -n 3p "$E2E_WORK/err")"
expect_eq "the earlier idsnew.bbs as it was" "an earlier run" "$(cat "$new")"

# The listing has no new user file: its box and standard error say nothing more.
rm -rf "$E2E_WORK/bbs"
mkdir "$E2E_WORK/bbs"
printf 'partial record' >"$E2E_WORK/bbs/ids.bbs"
term_start 80 24 sh -c '"$1" 2>"$2"' sh "$IDSTOOLS_BIN/rollview1" "$E2E_WORK/err"
term_wait_match "$(runtime_report_re 100)"
term_keys Enter
term_expect_exit 100
expect_eq "the listing's report: two lines" 2 "$(wc -l <"$E2E_WORK/err")"

finish
