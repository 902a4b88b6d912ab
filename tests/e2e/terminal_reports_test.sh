#!/usr/bin/env bash
# What the terminal reports, each as it was meant, in a real terminal: every
# mouse report of one read counts (two clicks on a scroll bar page twice, a
# press on a thumb and a move in one read drag it), in the older form that
# curses decodes and in the SGR form; and without a UTF-8 locale, where the
# window shows ASCII stand-ins (JOSE SMITH for JOSÉ SMITH), a search matches
# what it shows.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# x10_hex BUTTON X Y: the bytes of one report of the older form, as hex.
x10_hex() { printf '1b 5b 4d %x %x %x' $((32 + $1)) $((33 + $2)) $((33 + $3)); }
# sgr_hex BUTTON X Y M|m: one SGR report (press M, release m), as hex.
sgr_hex() { printf '\e[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "$4" | od -An -v -tx1; }
# in_one_read HEX...: the bytes sent to the program in one write.
in_one_read() {
  # shellcheck disable=SC2046
  term_keys -H $(echo "$@")
}

echo "case: mouse reports that arrive in one read all count"
term_start 80 24 "$wintest" --title Mice --size 80x201 --lines 200
term_wait_row 0 'q to close  rows 180-200/200'
wait_flag mouse_sgr_flag 1
# name | the reports, as hex | the rows in view after them, from the top
cases=(
  "two clicks below the thumb, older form|$(x10_hex 0 79 20) $(x10_hex 3 79 20) $(x10_hex 0 79 20) $(x10_hex 3 79 20)|45-66"
  "two clicks below the thumb, SGR form|$(sgr_hex 0 79 20 M) $(sgr_hex 0 79 20 m) $(sgr_hex 0 79 20 M) $(sgr_hex 0 79 20 m)|45-66"
  "a press on the thumb and a move, older form|$(x10_hex 0 79 1) $(x10_hex 32 79 10)|82-103"
  "a press on the thumb and a move, SGR form|$(sgr_hex 0 79 1 M) $(sgr_hex 32 79 10 M)|82-103"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r label reports rows <<<"$entry"
  echo "  $label"
  term_keys g
  term_wait_row 0 "rows 1-22/200 \\[■\\]\$"
  in_one_read "$reports"
  term_wait_row 0 "rows $rows/200 \\[■\\]\$"
  # The button let go, away from the close box.
  in_one_read "$(sgr_hex 0 40 10 m)"
done
term_expect_running
term_keys q
term_expect_exit 0

echo "case: without a UTF-8 locale a search matches the stand-ins the window shows"
# _highlighted ROW TEXT: TEXT in pane row ROW is drawn bold (and reversed),
# as only a match is.
_highlighted() {
  term_tmux capture-pane -p -e -t "$TERM_SESSION" | sed -n "$(($1 + 1))p" |
    grep -qE $'\e''\[([0-9]+;)*1(;[0-9]+)*m'"$2"
}
term_start 80 24 env LC_ALL=C "$wintest" --title Locale --lines 3 --line $'7 JOS\x90 SMITH' --lines 2
term_wait_row 4 '^7 JOSE SMITH '
term_keys /
term_keys -l 'jose smith'
term_keys Enter
term_wait_row 0 '^ \(Inactive Locale\) +q to close  rows'
expect_true "no word of a pattern not found" term_screen_lacks 'not found'
wait_until "JOSE SMITH highlighted" _highlighted 4 'JOSE SMITH'
# In a UTF-8 locale the window shows JOSÉ, and jose is not it.
term_start 80 24 "$wintest" --title Utf8 --lines 3 --line $'7 JOS\x90 SMITH' --lines 2
term_wait_row 4 '^7 JOSÉ SMITH '
term_keys /
term_keys -l 'jose smith'
term_keys Enter
term_wait_row 0 'not found: jose smith  q to close'
term_keys / j o s é Enter
term_wait_row 0 '^ \(Inactive Utf8\) +q to close  rows'
term_keys q
term_expect_exit 0

finish
