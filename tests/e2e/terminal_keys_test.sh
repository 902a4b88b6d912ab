#!/usr/bin/env bash
# The window's keys and mouse in a real terminal: G, End and the thumb
# dragged to the end put the last row written at the bottom of the view of
# a short listing (rollview1 on a 10-record board, rollview2 on a 450-record
# one), never the ring's unused rows; Enter and e a row down and y a row up
# once inactive; q, Q, Esc and F10 close; h and F1 show the keys of the state
# in a box that any key leaves, in the listing's key wait too; the close box
# acts at the release over it; the thumb follows the mouse with its button
# held (the terminal asked for button-motion reports, 1002).
source "$(dirname "${BASH_SOURCE[0]}")/listing_lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# sgr BUTTON X Y [m]: an SGR mouse report at column X, row Y (from 0); m for
# a release. BUTTON 0 the left button, 32 a move with it held.
sgr() {
  local hex
  hex=$(printf '\033[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "${4:-M}" | od -An -tx1)
  # shellcheck disable=SC2086
  term_keys -H $hex
}

# The record numbers at the start of the view's rows (80 x 24: pane rows 1..22).
screen_numbers() { term_screen | sed -n '2,23p' | grep -oE '^[0-9]+'; }
last_number_is() { [[ $(screen_numbers | tail -n 1) == "$1" ]]; }

echo "case: the end of a short listing: the last record at the bottom of the view"
for board in "10 rollview1 1 10" "450 rollview2 400 450"; do
  read -r records program first last <<<"$board"
  rm -rf "$E2E_WORK/bbs"
  mkdir "$E2E_WORK/bbs"
  gen_userfile "$E2E_WORK/bbs/ids.bbs" "$records" 5
  held=$((last - first + 1))
  for end in G End drag; do
    echo "  $program, $records records, $end"
    term_start 80 24 "$IDSTOOLS_BIN/$program"
    term_wait_row 0 'press a key'
    term_keys x
    term_wait_row 0 'q to close'
    case $end in
      drag)
        wait_flag mouse_button_flag 1
        sgr 0 79 1       # the thumb's top cell (the view is at the top)
        sgr 32 79 10     # moved down with the button held ...
        sgr 32 79 22     # ... to the end of the track
        sgr 0 79 22 m ;;
      *) term_keys "$end" ;;
    esac
    if ((held <= 21)); then
      # Every row written fits in the view: it stays at the top.
      wait_until "$end: every record in view" last_number_is "$last"
      term_wait_row 0 "rows 1-$held/$held \\[■\\]\$"
      term_wait_row 1 "^$first "
    else
      # The cursor's row, blank, at the view's bottom, the last record above it.
      term_wait_row 0 "rows $((held - 20))-$held/$held \\[■\\]\$"
      wait_until "$end: the last record at the bottom" last_number_is "$last"
      term_wait_row 21 "^$last "
      term_wait_row 22 '^ +(░|█)$'
    fi
    term_keys q
    term_expect_exit 0
  done
done

echo "case: Enter and e a row down, y a row up once inactive"
term_start 80 24 "$wintest" --title Rows --size 80x101 --no-track --lines 100
term_wait_row 0 'q to close'
term_wait_row 1 '^line 1 '
term_keys Enter
term_wait_row 1 '^line 2 '
term_keys e e
term_wait_row 1 '^line 4 '
term_keys y
term_wait_row 1 '^line 3 '
term_expect_running
term_keys q
term_expect_exit 0

echo "case: q, Q, Esc and F10 close the inactive window"
for key in q Q Escape F10; do
  term_start 80 24 "$wintest" --title Closing --lines 3
  term_wait_row 0 'q to close'
  term_keys "$key"
  term_expect_exit 0
done

echo "case: h and F1 show the keys of the inactive window; any key leaves them"
for key in h F1; do
  term_start 80 24 "$wintest" --title Helped --size 80x101 --no-track --lines 100
  term_wait_row 0 'q to close'
  term_keys "$key"
  term_wait_screen 'Keys of the inactive window'
  term_wait_match 'q, Q, Esc, F10 +close the window'
  term_wait_screen 'any key leaves this help'
  # q leaves the help and does nothing else: the window stays, the view too.
  term_keys q
  term_wait_gone 'Keys of the inactive window'
  term_wait_row 1 '^line 1 '
  term_expect_running
  term_keys q
  term_expect_exit 0
done

echo "case: F1 in the listing's key wait says that any key ends the wait"
rm -rf "$E2E_WORK/bbs"
mkdir "$E2E_WORK/bbs"
gen_userfile "$E2E_WORK/bbs/ids.bbs" 30 5
term_start 80 24 "$IDSTOOLS_BIN/rollview1"
term_wait_row 0 'press a key'
term_keys F1
term_wait_screen 'The program waits for a key (any character key ends the wait)'
term_wait_match 'any character key +ends the wait; the window stays'
# The key that leaves the help does not end the wait; the next one does.
term_keys x
term_wait_gone 'The program waits'
term_wait_row 0 'press a key'
term_expect_running
term_keys x
term_wait_row 0 '^ \(Inactive .*q to close'
term_keys q
term_expect_exit 0

echo "case: at 30 x 4 the help takes the caption row"
term_start 30 4 "$wintest" --title Tiny --lines 3
term_wait_row 0 '\[■\]$'
term_keys h
term_wait_row 0 '^ q close'
term_keys x
term_wait_row 0 '^ \(Inactive Tiny\) +\[■\]$'
term_keys q
term_expect_exit 0

echo "case: the close box acts at the release over it"
term_start 80 24 "$wintest" --title Boxed --lines 30
term_wait_row 0 'q to close'
wait_flag mouse_sgr_flag 1
# Pressed on the box, moved off and released: nothing.
sgr 0 78 0
sgr 32 60 0
sgr 0 60 0 m
# Pressed elsewhere, released on the box: nothing.
sgr 0 40 0
sgr 0 78 0 m
# A press alone on the box: nothing yet.
sgr 0 79 0
term_keys Up  # something after the press, so that it has been read
term_wait_row 1 '^line 9 '
term_expect_running
# Its release there closes.
sgr 0 79 0 m
term_expect_exit 0

echo "case: the thumb dragged with the button held"
term_start 80 24 "$wintest" --title Dragged --size 200x101 --no-track --lines 100
term_wait_row 0 'q to close'
wait_flag mouse_button_flag 1
wait_flag mouse_sgr_flag 1
term_wait_row 1 '^line 1 '
# The vertical thumb (rows 1..5 of the track of 22 for 22 of 101 rows) taken
# at its top, moved down ten cells: the view follows, and back to the top.
sgr 0 79 1
sgr 32 79 11
wait_until "the view to follow the thumb" term_row_is 1 '^line (4[0-9]|5[0-9]) '
expect_true "the thumb drawn where it was dragged" term_row_is 11 '█$'
sgr 32 79 0
term_wait_row 1 '^line 1 '
sgr 0 79 0 m
# A move after the release drags nothing.
sgr 32 79 15
term_keys Down
term_wait_row 1 '^line 2 '
# The horizontal thumb, to the right end.
sgr 0 1 23
sgr 32 78 23
sgr 0 78 23 m
wait_until "the view at the right end" term_row_is 23 '█$'
term_keys q
term_expect_exit 0
# The button-motion mode is given back with the terminal.
wait_flag mouse_button_flag 0

finish
