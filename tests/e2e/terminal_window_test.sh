#!/usr/bin/env bash
# The text window in a real terminal: the caption and the terminal's title,
# the view with auto-tracking on and off, the scroll keys and the wheel, a
# resize, the code page 437 glyphs (and the ASCII stand-ins without a UTF-8
# locale), the close box, and the plain stream, with its one line on
# standard error, when TERM is unknown, unset, empty or dumb.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# Pane rows of an 80 x 24 terminal: 0 the caption, 1..22 the view, 23 the
# horizontal bar; column 79 the vertical bar.
THUMB='█'

# view_starts_after N: the view's top row holds a numbered line after line
# N, and every numbered line in view follows on from it without a gap.
view_starts_after() {
  local view first numbers
  view=$(term_screen | sed -n '2,23p')
  first=$(sed -nE '1s/^line ([0-9]+) .*/\1/p' <<<"$view")
  [[ -n $first ]] && ((first > $1)) || return 1
  numbers=$(sed -nE 's/^line ([0-9]+) .*/\1/p' <<<"$view" | tr '\n' ' ')
  [[ $numbers == "$(seq -s ' ' "$first" $((first + $(wc -w <<<"$numbers") - 1))) " ]]
}

echo "case: caption and terminal title, given back at the end"
term_start 80 24 "$wintest" --title 'Zarnu Test' --lines 40 --wait-key
term_wait_screen "line 40"
term_wait_row 0 '^ Zarnu Test +press a key  rows 4-24/24  \+16 earlier rows not kept \[■\]$'
term_wait_title 'Zarnu Test'
# Auto-tracking keeps the cursor's row, the last of the view, in sight.
term_wait_row 21 '^line 40 '
term_wait_row 1 '^line 20 '
term_keys x
term_wait_row 0 '^ \(Inactive Zarnu Test\) +q to close  rows 4-24/24  \+16 not kept \[■\]$'
term_wait_title '(Inactive Zarnu Test)'
term_keys q
term_expect_exit 0
term_wait_title 'idstools-before'
term_wait_gone 'Zarnu'

echo "case: auto-tracking off: the view stays at the top; scroll keys, wheel and bars"
wide="LEFT$(printf -- '-%.0s' {1..122})RIGHT"  # 131 of the 132 columns
term_start 80 24 "$wintest" --size 132x100 --no-track --title Rolls --line "$wide" --lines 98 --wait-key
term_wait_row 1 '^LEFT---'
term_wait_row 2 '^line 1 '
term_wait_row 1 "$THUMB\$"  # the vertical thumb at the top
term_keys End
term_wait_row 21 '^line 98 '
term_wait_row 22 "$THUMB\$"  # ... and at the bottom
term_keys Home
term_wait_row 1 '^LEFT---'
term_keys PageDown
term_wait_row 1 '^line (1[5-9]|2[0-9]) '
term_keys Home Down
term_wait_row 1 '^line 1 '
term_keys Up Right Right
term_wait_row 1 '^FT---'
term_keys Left
term_wait_row 1 '^EFT---'
term_wait_row 23 "^░$THUMB"  # the horizontal thumb moved off the left end
term_keys S-Right  # a page sideways
term_wait_row 1 'RIGHT'
term_keys Home
term_wait_row 1 '^LEFT---'
term_mouse 65 10 10  # wheel down: 3 rows
term_wait_row 1 '^line 3 '
term_mouse 64 10 10  # wheel up
term_wait_row 1 '^LEFT---'
term_mouse 0 79 20  # a click on the vertical bar below the thumb: a page down
term_wait_row 1 '^line (1[5-9]|2[0-9]) '
term_keys Home
term_wait_row 1 '^LEFT---'
term_mouse 0 70 23  # on the horizontal bar right of the thumb: a page sideways
term_wait_row 1 '^-+RIGHT +█$'
term_wait_title Rolls  # no scroll key counted as typed
term_keys Enter
term_wait_title '(Inactive Rolls)'
term_keys Escape
term_expect_exit 0

echo "case: a resized terminal re-lays the window at once"
term_start 80 24 "$wintest" --title Sized --lines 40
term_wait_row 0 '^ \(Inactive Sized\) +q to close  rows 4-24/24  \+16 earlier rows not kept \[■\]$'
term_tmux resize-window -t "$TERM_SESSION" -x 60 -y 15
# 60 columns: the notice of the lost rows takes its short form, then the
# rows give way; the title, the hint and the notice stay.
term_wait_row 0 '^ \(Inactive Sized\) +q to close  \+16 not kept \[■\]$'
term_wait_row 13 '^line [0-9]+ +(░|█)$'  # the last row of the view, beside the bar
term_wait_row 14 '^(░|█){59}$'           # the horizontal bar below it
expect_eq "the pane's rows" 15 "$(term_screen | wc -l)"
term_tmux resize-window -t "$TERM_SESSION" -x 100 -y 30
term_wait_row 0 '^ \(Inactive Sized\) +q to close  rows 1-24/24  \+16 earlier rows not kept \[■\]$'
# The view is taller than the screen's 25 rows: all of them show, lines 17
# to 40 and the cursor's row, with blank rows below.
term_wait_row 1 '^line 17 '
term_wait_row 24 '^line 40 '
term_wait_row 27 '^ +█$'
term_keys q
term_expect_exit 0

echo "case: code page 437 glyphs, 127 as the house"
term_start 80 24 "$wintest" --title $'Caf\x82 \xb3' --hex '7f b3 c4 9b 9d e1 fe db 80' --wait-key
term_wait_row 0 '^ Café │ +press a key  rows 1-1/1 \[■\]$'
term_wait_row 1 '^⌂│─¢¥ß■█Ç +█$'  # the first row, where the cursor starts
term_wait_title 'Café │'
term_keys q
term_wait_title '(Inactive Café │)'
term_keys q
term_expect_exit 0

echo "case: without a UTF-8 locale, ASCII stand-ins only"
term_start 80 24 env LANG=C "$wintest" --title $'Caf\x82 \xb3' --hex '41 7f b3 c4 9b 9d e1 fe db 80 5a' --wait-key
term_wait_row 0 '\[x\]$'
term_wait_screen 'Caf'
term_wait_match '^A[[:print:]]{9}Z +(\.|#)$'
expect_false "printable ASCII only on the screen" term_screen_matches '[^[:print:]]'
expect_match "printable ASCII only in the title" '^Caf[[:print:]]+$' "$(term_title)"
term_keys q
term_wait_row 0 Inactive
term_keys q
term_expect_exit 0

echo "case: the close box while the program writes: a new, empty window"
# Auto-tracking off, so that the view stays on the screen's first rows: the
# old window keeps lines 1 to 22 there. The new window's screen is empty but
# for the lines written since the close, which start again at its top row.
# (80 x 800: at one line per 100 ms, its ring moves only after 80 s.)
term_start 80 24 "$wintest" --size 80x800 --no-track --title Closing --block --forever 100
term_wait_screen "line 12 "
term_mouse 0 79 0
wait_until "the view to start with a line written after the close" view_starts_after 12
term_wait_title Closing
term_keys C-c
term_wait_title '(Inactive Closing)'
term_mouse 0 78 0
term_expect_exit 255

echo "case: the close box in the key wait ends the program"
term_start 80 24 "$wintest" --title Waiting --lines 3 --wait-key
term_wait_screen "line 3"
term_mouse 0 77 0
term_expect_exit 255
term_wait_gone "line 3"
term_wait_title 'idstools-before'

echo "case: TERM unknown, unset, empty or dumb: one line on standard error, then plain text"
# label | env's arguments | the line on standard error
cases=(
  "unknown|TERM=idstools-no-such-terminal|wintest: terminal type 'idstools-no-such-terminal' unknown: writing plain text"
  "unset|-u TERM|wintest: TERM not set: writing plain text"
  "empty|TERM=|wintest: TERM empty: writing plain text"
  "dumb|TERM=dumb|wintest: terminal type 'dumb' cannot move the cursor: writing plain text"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r label env_args line <<<"$entry"
  echo "  $label"
  # shellcheck disable=SC2086
  term_start 80 24 env $env_args "$wintest" --line 'plain hello' --line 'second' --wait-key
  term_expect_exit 0
  wait_until "$label: the line, then the rows" eval '[[ $(term_row 0) == "$line" && $(term_row 1) == "plain hello" ]]'
  expect_eq "$label: one line said, then the plain text" "second" "$(term_row 2)"
done
# Where standard output is no terminal, plain text is what is wanted: no word.
TERM=dumb "$wintest" --line x >"$E2E_WORK/plain.out" 2>"$E2E_WORK/plain.err"
expect_eq "no word where standard output is a file" "" "$(cat "$E2E_WORK/plain.err")"
expect_eq "the plain text in the file" "x" "$(cat "$E2E_WORK/plain.out")"

finish
