#!/usr/bin/env bash
# The listing programs in a real terminal (a private tmux server, 120 x 40):
# caption and terminal title, the view held at the top while the block is
# written, the scroll keys during the key wait and during the listing, the
# typed key that ends the wait, the inactive window, q and Ctrl+C.
#
# Terminal layout: row 1 the caption, rows 2..39 the view (38 rows of 119
# columns), then the scroll bar. The virtual screen has 402 rows; the block's
# lines fill it from the top, so the view at the top shows its first 38
# records, and the view at the end (rows 364..401) shows records only once
# more than 364 lines are written.
source "$(dirname "${BASH_SOURCE[0]}")/listing_lib.sh"
term_setup
bin=$IDSTOOLS_BIN

mkdir "$E2E_WORK/bbs"
gen_userfile "$E2E_WORK/bbs/ids.bbs" 1300 11
# Its tag lies right of a 120-column terminal: only a sideways scroll shows it.
rec_store "$E2E_WORK/bbs/ids.bbs" 401 level=5 user_name='SIDEWAYS TEST' tag=RIGHTMOST

title1='Zarnu Modem BBS User ID Listing Part 1'
title2='Zarnu Modem BBS User ID Listing Part 2'

# The record numbers at the start of the view's rows, in order: the listing
# lines on screen (the caption and the scroll bar have none).
screen_numbers() { term_screen | sed -n '2,$p' | grep -oE '^[0-9]+'; }

# view_numbers_are FIRST LAST: the view shows exactly records FIRST..LAST.
view_numbers_are() { [[ "$(screen_numbers | tr '\n' ' ')" == "$(seq -s ' ' "$1" "$2") " ]]; }
first_number_between() {
  local n
  n=$(screen_numbers | head -n 1)
  [[ -n $n ]] && ((n >= $1 && n <= $2))
}

# The program's process, a child of the pane's shell.
program_pid() { pgrep -P "$(term_pane_pid)" -x "$1"; }

# holds_user_file PID: the process has the user file open.
holds_user_file() {
  local fd
  for fd in "/proc/$1/fd/"*; do
    [[ $(readlink "$fd") == "$E2E_WORK/bbs/ids.bbs" ]] && return 0
  done
  return 1
}

# The program has written its block and waits for a key: lines are on
# screen, so it has opened the user file, and it no longer holds the file,
# which it closes after the block's last line, right before the key wait.
in_key_wait() {
  local pid
  pid=$(program_pid "$1") || return 1
  [[ -n $(screen_numbers) ]] && ! holds_user_file "$pid"
}

# The key wait goes on: the program runs, and neither the caption nor the
# terminal's title has turned inactive, as they do at once when it ends.
key_wait_goes_on() { ! term_exited && term_title_is "$title2" && term_row_is 0 "^ $title2 "; }

# The listing program of the pane, run directly or under strace.
listing_pid() {
  local parent
  parent=$(term_pane_pid)
  pgrep -P "$parent" -x rollview2 || pgrep -P "$(pgrep -P "$parent" -x strace)" -x rollview2
}

# paged_while_listing FIRST_MIN FIRST_MAX: the view starts with a record
# from FIRST_MIN to FIRST_MAX while the program still reads its block (it
# holds the user file from before the first line to after the last): the
# scroll key was answered during the listing. The screen is read first.
paged_while_listing() {
  first_number_between "$1" "$2" && holds_user_file "$(listing_pid)"
}

# The view at the end while the block is read: the cursor's row, blank, at
# the view's bottom (pane row 38) with records above it, the first of them
# past the top of the block, while the program still reads its block.
last_number() { screen_numbers | tail -n 1; }
at_end_while_listing() {
  [[ -n $(screen_numbers) ]] && ! first_number_between 400 400 && term_row_is 38 '^ +(░|█)$' &&
    holds_user_file "$(listing_pid)"
}
# The view has followed the lines written since the last record was LAST.
followed_past() {
  local last
  last=$(last_number)
  [[ -n $last ]] && ((last > $1)) && term_row_is 38 '^ +(░|█)$'
}

# --- the key wait ---------------------------------------------------------

term_start 120 40 "$bin/rollview2"
wait_until "caption holds the title" term_screen_matches "^ $title2"
wait_until "terminal title is the title" term_title_is "$title2"
wait_until "the block written, the program waits for a key" in_key_wait rollview2
wait_until "after the block the view is at the top: records 400 to 437" view_numbers_are 400 437
expect_false "the tag column is not yet in view" term_screen_matches 'RIGHTMOST'

term_keys NPage
wait_until "PgDn moves the view down a page" first_number_between 430 480
term_keys End
wait_until "End shows the last record" term_screen_matches '^799 '
term_keys Home
wait_until "Home brings the view back to the top" view_numbers_are 400 437
for _ in $(seq 16); do term_keys Right; done
wait_until "Right scrolls the tag column into view" term_screen_matches 'RIGHTMOST'
expect_false "Right moved the view sideways" term_screen_matches '^400 '
term_keys Home
wait_until "Home brings the view back to the left edge" view_numbers_are 400 437
expect_true "no scroll key ended the key wait" key_wait_goes_on

term_keys x
wait_until "a typed key ends the wait: caption inactive" term_screen_matches "^ \\(Inactive $title2\\)"
wait_until "a typed key ends the wait: terminal title inactive" term_title_is "(Inactive $title2)"
term_keys End
wait_until "the inactive window still scrolls" term_screen_matches '^799 '
expect_false "the program runs until its window is closed" term_exited
term_keys q
wait_until "q closes the window with exit code 0" term_exit_code_is 0

# --- Ctrl+C during the key wait ---------------------------------------------

term_start 120 40 "$bin/rollview1"
wait_until "part 1: the program waits for a key" in_key_wait rollview1
wait_until "part 1: the view at the top: records 1 to 38" view_numbers_are 1 38
term_keys C-c
wait_until "Ctrl+C leaves the window inactive" term_screen_matches "^ \\(Inactive $title1\\)"
term_keys q
wait_until "Ctrl+C during the wait gives exit code 255" term_exit_code_is 255

# --- keys during the listing ----------------------------------------------

# strace holds every poll() for 10 ms: the window makes one per event drain,
# that is before every listed line, and a few per repaint (the check for
# typed-ahead input), so the block of 400 takes some seconds to write and
# keys arrive while it is being written. The key wait blocks in ppoll() and
# is not slowed.
term_start 120 40 strace -o /dev/null -e trace=poll -e inject=poll:delay_exit=10000 "$bin/rollview2"
# 38 records fill the view: with auto-tracking the view would have moved on
# to the cursor's row below them.
wait_until "slow listing: the view stays at the top as lines arrive" view_numbers_are 400 437
term_keys NPage
# The view goes no further than the rows written so far.
wait_until "PgDn answered during the listing: the view down while the block is read" \
  paged_while_listing 401 476
term_keys x End
wait_until "End answered after a typed key: the view at the end while the block is read" at_end_while_listing
seen=$(last_number)
wait_until "the view at the end follows the lines written after record ${seen:-0}" followed_past "${seen:-0}"
E2E_DEADLINE=30 wait_until "the key typed during the listing ends the wait at once" term_screen_matches "^ \\(Inactive $title2\\)"
wait_until "after the listing the view is at the end" term_screen_matches '^799 '
term_keys q
wait_until "slow listing: exit code 0" term_exit_code_is 0

finish
