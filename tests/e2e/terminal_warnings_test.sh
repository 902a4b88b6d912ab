#!/usr/bin/env bash
# What the sysop must see first, in a real terminal: at 80 columns on a
# large board the key hint while the purge runs and the note after Ctrl+C,
# beside a title whose cut stays put while the count of rows not kept gains
# digits; while the purge runs, the help says what the close box does, and
# a click on it stops the purge with 255; at 20 rows and at 30 x 8 the help
# shows its close keys first and scrolls; in the listing's key wait, / and h
# end the wait and then open the search and the help of the inactive window.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure

drive=$E2E_WORK/x
mkdir -p "$drive/bbs"

echo "case: a large board at 80 columns: the hint while the purge runs, the note after Ctrl+C"
# Every record freed: a line or two each, some 7,900 for a read buffer of
# 5,925 records. Every read slowed by 320 ms, so that the count of rows not
# kept is seen with four digits and then with five while the purge runs.
sparse_userfile "$drive/bbs/ids.bbs" 60000 4 1
term_start 80 24 env BBS_DRIVE_X="$drive" strace -f -o /dev/null -P "$drive/bbs/ids.bbs" -e trace=read \
  -e inject=read:delay_exit=320000 "$IDSTOOLS_BIN/acctsweep"
# The caption row while the purge runs, with the short notice of the rows
# not kept beside the key hint and the rows: each title seen with the count
# of digits it was seen with.
running_re='^ (.*acctsweep) +Ctrl\+C or close box: stop  rows [0-9]+-399/399  \+([0-9]+) not kept \[■\]$'
declare -A titles=()
_seen_five_digits() {
  local row
  row=$(term_row 0)
  [[ $row =~ $running_re ]] || return 1
  titles[${#BASH_REMATCH[2]}]=${BASH_REMATCH[1]}
  ((${#BASH_REMATCH[2]} >= 5))
}
wait_until "a count of rows not kept of five digits, with the hint" _seen_five_digits
echo "titles seen, by the digits of the count: $(declare -p titles)"
expect_eq "the title at five digits" "...acctsweep" "${titles[5]}"
if [[ -n ${titles[4]:-} ]]; then
  expect_eq "the title's cut at four digits as at five" "${titles[5]}" "${titles[4]}"
fi
term_keys C-c
# After Ctrl+C: the note and the hint, beside "Inactive" and the program's name.
term_wait_row 0 '^ \(Inactive .*acctsweep\)  interrupted: new file incomplete  q to close \[■\]$'
term_keys q
term_expect_exit 255

echo "case: while the purge runs, the help says what the close box does, and one click stops it"
term_start 80 24 env BBS_DRIVE_X="$drive" strace -f -o /dev/null -P "$drive/bbs/ids.bbs" -e trace=read \
  -e inject=read:delay_exit=320000 "$IDSTOOLS_BIN/acctsweep"
term_wait_row 0 'Ctrl\+C or close box: stop'
wait_flag mouse_sgr_flag 1
term_keys F1
term_wait_screen 'Keys while the program runs'
term_wait_match 'Ctrl\+C, Ctrl\+\\, Break +stop \(exit code 255\); the window stays'
term_wait_match 'close box +stop \(exit code 255\) and close the window'
term_mouse 0 78 0
term_expect_exit 255
expect_true "the window gone" term_screen_lacks '(Inactive'
term_wait_screen 'acctsweep: stopped before the end: the new user file'

echo "case: at 80 x 20 the help of the inactive window keeps its close keys and scrolls"
term_start 80 20 "$IDSTOOLS_BIN/wintest" --title Short --lines 30
term_wait_row 0 'q to close'
term_keys h
term_wait_screen 'Keys of the inactive window'
# The close keys first, and the last row says that lines were left out.
term_wait_row 3 '│ q, Q, Esc, F10           close the window \(the close box too\) +│'
term_wait_screen 'Down, Up, PgDn, PgUp: more (1-14 of 15); other keys leave'
expect_true "the last key line is not shown yet" term_screen_lacks 'show the keys of the moment'
view_top=$(term_row 1 | cut -c1-8)
term_keys Down
term_wait_match 'h, F1 +show the keys of the moment'
term_wait_screen 'more (2-15 of 15)'
expect_eq "the window's view did not move" "$view_top" "$(term_row 1 | cut -c1-8)"
# Any other key leaves the help, and does not close the window.
term_keys q
term_wait_gone 'Keys of the inactive window'
term_expect_running
term_keys q
term_expect_exit 0

echo "case: at 30 x 8 the help shows its close keys first, wrapped, and scrolls"
term_start 30 8 "$IDSTOOLS_BIN/wintest" --title Tiny --lines 30
term_wait_row 0 '\[■\]$'
term_keys h
term_wait_screen 'Keys of the inactive'
term_wait_screen '│ q, Q, Esc, F10'
term_wait_screen '│   close the window (the'
term_wait_screen 'Down/Up: more (1-2 of 35)'
term_keys PageDown
term_wait_screen 'Down/Up: more (3-4 of 35)'
term_wait_screen '│   close box too)'
term_keys Escape
term_wait_gone 'Keys of the inactive'
term_expect_running
term_keys q
term_expect_exit 0

echo "case: in the listing's key wait, / ends the wait and opens the search; h the help"
rm -rf "$E2E_WORK/bbs"
mkdir "$E2E_WORK/bbs"
gen_userfile "$E2E_WORK/bbs/ids.bbs" 30 5
rec_store "$E2E_WORK/bbs/ids.bbs" 12 user_name='ZELDA QUIMBY'
term_start 80 24 "$IDSTOOLS_BIN/rollview1"
term_wait_row 0 'press a key'
term_keys /
term_wait_row 0 '^ /_ '
term_keys -l 'zelda'
term_keys Enter
term_wait_row 0 '^ \(Inactive Zarnu.*Part 1\) +q to close  rows'
# _highlighted TEXT: TEXT is drawn bold (and reversed), as only a match is.
_highlighted() {
  term_tmux capture-pane -p -e -t "$TERM_SESSION" | grep -qE $'\e''\[([0-9]+;)*1(;[0-9]+)*m'"$1"
}
wait_until "ZELDA highlighted" _highlighted ZELDA
term_keys q
term_expect_exit 0
# Typed fast, the pattern and Enter with it.
term_start 80 24 "$IDSTOOLS_BIN/rollview1"
term_wait_row 0 'press a key'
term_keys -l '/quimby'
term_keys Enter
wait_until "QUIMBY highlighted" _highlighted QUIMBY
term_keys q
term_expect_exit 0
term_start 80 24 "$IDSTOOLS_BIN/rollview1"
term_wait_row 0 'press a key'
term_keys h
term_wait_screen 'Keys of the inactive window'
term_wait_row 0 '^ \(Inactive '
term_keys x
term_wait_gone 'Keys of the inactive window'
term_expect_running
# A q only answers the wait; the next one closes.
term_keys q
term_expect_exit 0

finish
