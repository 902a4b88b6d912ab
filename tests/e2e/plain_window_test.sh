#!/usr/bin/env bash
# The text window as a plain stream (standard output not a terminal), end to
# end through wintest: the bytes on the stream, its buffering, and how the
# program ends when the reader goes away, on signals and on run-time errors.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
W=$IDSTOOLS_BIN/wintest
WORK=$E2E_WORK
export LC_ALL=C.UTF-8

# Bytes that a log viewer or terminal could obey: every control byte but \n.
control_bytes() { LC_ALL=C tr -d '\n\040-\176\200-\377' < "$1" | wc -c; }

valid_utf8() { iconv -f UTF-8 -t UTF-8 < "$1" > /dev/null 2>&1; }

nonempty() { [[ -s "$1" ]]; }
larger_than() { (($(stat -c %s "$1") > $2)); }

# Every line is whole and they count up from "line 1": nothing buffered was
# lost or torn at the end.
numbered_lines_whole() {
  awk '$0 != "line " NR { print "line " NR " is " $0; bad = 1; exit } END { exit bad }' "$1"
}

# --- the stream's bytes ---------------------------------------------------

# Every byte from 32 to 255 on a 32-column screen: seven full rows.
all_printable=$(printf '%02x' $(seq 32 255))
"$W" --size 32x10 --hex "$all_printable" > "$WORK/glyphs"
expect_eq "printable bytes: exit code" 0 $?
expect_true "printable bytes: the stream is valid UTF-8" valid_utf8 "$WORK/glyphs"
expect_eq "printable bytes: control bytes" 0 "$(control_bytes "$WORK/glyphs")"
expect_eq "printable bytes: rows" 7 "$(wc -l < "$WORK/glyphs")"
expect_eq "printable bytes: row 0x20" ' !"#$%&'"'"'()*+,-./0123456789:;<=>?' "$(sed -n 1p "$WORK/glyphs")"
expect_eq "printable bytes: row 0x60, DEL as the house" '`abcdefghijklmnopqrstuvwxyz{|}~⌂' "$(sed -n 3p "$WORK/glyphs")"
expect_eq "printable bytes: row 0x80" 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ' "$(sed -n 4p "$WORK/glyphs")"
expect_eq "printable bytes: row 0xE0, 0xFF a no-break space, kept" \
  $'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xc2\xa0' "$(sed -n 7p "$WORK/glyphs")"

# A title-setting and a screen-clearing sequence in 7-bit and 8-bit form, a
# bell, tab, line feed and other controls: the controls are dropped, the rest
# is plain cells; 0x9B becomes the cent sign.
"$W" --hex '41 1b 5d 32 3b 58 07 42 1b 5b 32 4a 43 9b 32 4a 00 01 09 0a 0b 0c 1f 44 9d 30 3b 59 9c' > "$WORK/escapes"
expect_eq "escape sequences: text" 'A]2;XB[2JC¢2JD¥0;Y£' "$(cat "$WORK/escapes")"
expect_eq "escape sequences: control bytes" 0 "$(control_bytes "$WORK/escapes")"

# Trailing spaces trimmed; a line exactly as wide as the screen wraps at once,
# so its line end leaves an empty row; the cursor's row comes out at the end.
# (The "." after the output keeps $(...) from eating its final newlines.)
"$W" --size 10x3 --line 'abc   ' --line 0123456789 --line x --text 'end  ' > "$WORK/rows"
expect_eq "rows" $'abc\n0123456789\n\nx\nend\n.' "$(cat "$WORK/rows"; echo .)"
expect_eq "rows: a blank cursor row is not written" $'a\n.' "$("$W" --line a --text '   '; echo .)"
expect_eq "rows: nothing written, nothing streamed" "" "$("$W")"

# Blocks (the listing's writes) end their lines with 13 alone.
expect_eq "blocks" $'line 1\nline 2\nhead\n.' "$("$W" --block --lines 2 --text head; echo .)"

# The screen's row count does not limit the stream, nor does the buffer a row.
"$W" --size 80x2 --lines 200000 > "$WORK/many"
expect_eq "many rows: count" 200000 "$(wc -l < "$WORK/many")"
expect_true "many rows: no line lost or torn" numbered_lines_whole "$WORK/many"
head -c 65535 /dev/zero | tr '\0' '\333' | "$W" --size 65535x1 --stdin > "$WORK/wide"
expect_eq "row of 65535 full blocks: bytes" $((65535 * 3 + 1)) "$(stat -c %s "$WORK/wide")"
expect_true "row of 65535 full blocks: valid UTF-8" valid_utf8 "$WORK/wide"

# --- ends -------------------------------------------------------------------

# The plain stream has no keyboard: a key wait ends at once.
expect_eq "key wait" $'line 1\nafter\n.' "$("$W" --lines 1 --wait-key --line after; echo .)"
"$W" --line x --exit-code 7 > /dev/null
expect_eq "normal end keeps the exit code" 7 $?

# A reader that goes away is the window's close: exit code 255, not a death
# by SIGPIPE; with write statements (key tests) and with blocks (drains).
"$W" --lines 1000000 | head -n 1 > "$WORK/first"
expect_eq "reader gone: exit code" 255 "${PIPESTATUS[0]}"
expect_eq "reader gone: first line" "line 1" "$(cat "$WORK/first")"
"$W" --block --lines 1000000 | head -n 1 > /dev/null
expect_eq "reader gone during blocks: exit code" 255 "${PIPESTATUS[0]}"
# Any other write error would lose the report without a word: a run-time
# error that names standard output.
"$W" --lines 10 > /dev/full 2> "$WORK/full.err"
expect_eq "write error (device full): exit code" 101 $?
expect_eq "write error (device full): report" "write standard output: No space left on device" "$(sed -n 2p "$WORK/full.err")"

# Signals end the program with 255 at its next event point, with every line
# written before it on the stream, whole: the program's end writes out the
# buffer (the output is a file, the buffered case). wintest writes lines 1-3,
# its mark, then line 4 and its key test, sleeps, and goes on with line 5 and
# its key test. The signal comes after the mark, so the program ends at the
# key test of line 4 or 5, with that line on the stream. Job control keeps
# SIGINT and SIGQUIT from being ignored in the background job.
marked() { grep -qx ready "$1"; }
for sig in TERM INT HUP QUIT; do
  out=$WORK/signal.$sig
  set -m
  "$W" --lines 3 --mark ready --forever 600000 > "$out" 2> "$out.err" &
  pid=$!
  set +m
  wait_until "wintest's mark" marked "$out.err"
  kill -s "$sig" "$pid"
  wait "$pid"
  expect_eq "SIG$sig: exit code" 255 $?
  expect_true "SIG$sig: no line torn" numbered_lines_whole "$out"
  expect_match "SIG$sig: 4 or 5 lines on the stream" '^[45]$' "$(wc -l < "$out")"
done

# The same while lines stream out as fast as they can.
out=$WORK/signal.stream
"$W" --forever 0 > "$out" &
pid=$!
wait_until "output before SIGTERM" nonempty "$out"
kill -s TERM "$pid"
wait "$pid"
expect_eq "SIGTERM in mid-stream: exit code" 255 $?
expect_true "SIGTERM in mid-stream: no line torn" numbered_lines_whole "$out"

# A program started with SIGHUP ignored (nohup), or SIGQUIT (a background
# job of a shell without job control), carries on after one.
for sig in HUP QUIT; do
  out=$WORK/nohup.$sig
  (
    trap '' "$sig"
    exec "$W" --forever 0 > "$out"
  ) &
  pid=$!
  wait_until "output before SIG$sig" nonempty "$out"
  kill -s "$sig" "$pid"
  size=$(stat -c %s "$out")
  alive_and_growing() { kill -0 "$pid" 2> /dev/null && larger_than "$out" $((size + 262144)); }
  wait_until "output after an ignored SIG$sig" alive_and_growing
  kill -s TERM "$pid"
  wait "$pid"
  expect_eq "SIGTERM after an ignored SIG$sig: exit code" 255 $?
done

# A run-time error: the program's end writes out the stream, the cursor's row
# included, then the report goes to standard error.
"$W" --line first --text partial --run-error 100 > "$WORK/error.out" 2> "$WORK/error.err"
expect_eq "run-time error: exit code" 100 $?
expect_eq "run-time error: stream" $'first\npartial\n.' "$(cat "$WORK/error.out"; echo .)"
expect_runtime_error "run-time error: report" "$WORK/error.err" 100
expect_eq "run-time error: second line" "wintest: run-time error requested" "$(sed -n 2p "$WORK/error.err")"

# More than 65,535 cells cannot be had: error 203 at the window's creation.
"$W" --size 256x256 --line x > "$WORK/big.out" 2> "$WORK/big.err"
expect_eq "256 x 256 screen: exit code" 203 $?
expect_eq "256 x 256 screen: stream" "" "$(cat "$WORK/big.out")"
expect_runtime_error "256 x 256 screen: report" "$WORK/big.err" 203
expect_eq "255 x 257 screen (65,535 cells)" "x" "$("$W" --size 255x257 --line x)"

# wintest's own command line.
"$W" --help > /dev/null
expect_eq "--help: exit code" 0 $?
"$W" --lines many > /dev/null 2>&1
expect_eq "bad option value: exit code" 64 $?

finish
