#!/usr/bin/env bash
# No byte of the data reaches the terminal except as a drawn cell. The data
# and the title carry a title-setting sequence (OSC 2, as ESC ] and as the
# 8-bit 0x9D) and a screen-clearing one (CSI 2 J, as ESC [ and as 0x9B): the
# pane's title and screen must not obey them, and the byte stream the program
# sends to the terminal, recorded by script(1), must hold none of them.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
command -v script >/dev/null 2>&1 || { echo "skipped: script is not installed"; exit 77; }
command -v iconv >/dev/null 2>&1 || { echo "skipped: iconv is not installed"; exit 77; }

log=$E2E_WORK/typescript
# ESC ] 2 ; PWNED BEL and 0x9D 2 ; PWNED 0x9C in the title. The window draws
# ESC as ←, BEL as •, 0x9D as ¥ and 0x9C as £.
title=$'T\e]2;PWNED\a\x9d2;PWNED\x9c'
title_drawn='T←]2;PWNED•¥2;PWNED£'
{
  printf '%q ' "$IDSTOOLS_BIN/wintest" --title "$title" \
    --line before \
    --hex '4d 31 1b 5d 32 3b 50 57 4e 45 44 07 4d 32' --line '' \
    --hex '4d 33 9d 32 3b 50 57 4e 45 44 9c 4d 34' --line '' \
    --hex '4d 35 1b 5b 32 4a 4d 36' --line '' \
    --hex '4d 37 9b 32 4a 4d 38' --line '' \
    --line after --wait-key
  echo
} > "$E2E_WORK/program.sh"

echo "case: sequences in the data and the title, in tmux"
term_start 80 24 script -q -e -c "bash $E2E_WORK/program.sh" "$log"
term_wait_screen after
term_wait_title "$title_drawn"
# Dropped below 32, the ESC leaves the rest as text; the 8-bit forms are glyphs.
term_wait_screen 'before'
term_wait_screen 'M1]2;PWNEDM2'
term_wait_screen 'M3¥2;PWNED£M4'
term_wait_screen 'M5[2JM6'
term_wait_screen 'M7¢2JM8'
term_keys x
term_wait_title "(Inactive $title_drawn)"
term_keys q
term_expect_exit 0

echo "case: the recorded byte stream"
# script(1) frames the stream with a line of its own before and after.
stream=$E2E_WORK/stream
sed '1d;$d' "$log" > "$stream"
expect_true "something recorded" test -s "$stream"
expect_true "the stream is valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$stream"
expect_false "no C1 control character in the stream" grep -qaP '[\x{80}-\x{9f}]' "$stream"
# Every title the program set is the drawn caption, active or inactive, or
# the empty one it leaves at the end before it pops the title found.
grep -aoP '\e\][^\a\e]*(\a|\e\\)' "$stream" | tr -d '\a' | sed 's/\x1b\\$//' > "$E2E_WORK/titles"
expect_true "title sequences in the stream" test -s "$E2E_WORK/titles"
expect_match "the last title set is the empty one" $'^\e\\][02];$' "$(grep -a . "$E2E_WORK/titles" | tail -1)"
while IFS= read -r osc; do
  case "$osc" in
    $'\e]'[02]";$title_drawn" | $'\e]'[02]";(Inactive $title_drawn)" | $'\e]'[02]";") ;;
    *) fail "a title sequence that is not the caption: $(printf %q "$osc")" ;;
  esac
done < "$E2E_WORK/titles"
# The clearing sequence of the data never went out: the markers around it
# were drawn with no ESC between them.
for marker in M5 M7; do
  expect_false "no escape right after $marker" grep -qaF "$marker"$'\e' "$stream"
done
expect_false "no screen clear before a marker" grep -qaF $'\e[2JM' "$stream"

finish
