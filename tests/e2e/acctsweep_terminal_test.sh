#!/usr/bin/env bash
# acctsweep in a real terminal (a pane of a private tmux server): the report
# and the completion line in the window, the window left inactive under the
# caption "(Inactive ...)" until q closes it, exit code 0; and the run-time
# error box for a partial last record, dismissed by Enter, exit code 100.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup

ACCTSWEEP=$IDSTOOLS_BIN/acctsweep
WIDTH=100
HEIGHT=30
DRIVE=$TERM_WORK/x
mkdir -p "$DRIVE/bbs"
"$IDSTOOLS_BIN/gen_userfile" --seed 1 --records 20 "$DRIVE/bbs/full.bbs"
USER_FILE=$DRIVE/bbs/ids.bbs

# The report as the plain stream gives it is what the window must show.
cp "$DRIVE/bbs/full.bbs" "$USER_FILE"
BBS_DRIVE_X=$DRIVE "$ACCTSWEEP" </dev/null >"$TERM_WORK/expected.txt" 2>&1 ||
  term_fail "the plain run failed: $(cat "$TERM_WORK/expected.txt")"
mv "$DRIVE/bbs/idsnew.bbs" "$TERM_WORK/expected.bbs"
(($(wc -l <"$TERM_WORK/expected.txt") < HEIGHT - 3)) || term_fail "the report does not fit the pane"

# The window's text: columns 1 to 80 (the virtual screen's width) of the
# rows between the caption and the bottom scroll bar, trailing blanks and
# blank rows dropped.
window_text() {
  term_screen | sed -n "2,$((HEIGHT - 1))p" | sed -E 's/^(.{0,80}).*$/\1/; s/ +$//' | grep -v '^$'
}

# --- a normal run -----------------------------------------------------------
sha_before=$(sha256sum <"$USER_FILE")
term_start "$WIDTH" "$HEIGHT" env BBS_DRIVE_X="$DRIVE" "$ACCTSWEEP"
term_wait_screen "Finished with update"

# The title is the program file's full path, at most 79 characters.
caption="(Inactive $(realpath "$ACCTSWEEP" | cut -c1-79))"
term_wait_title "$caption"
[[ $(term_row 0) == *"$caption"* ]] || term_fail "caption row: '$(term_row 0)', expected '$caption'"

if ! diff -u "$TERM_WORK/expected.txt" <(window_text) >"$TERM_WORK/diff.txt"; then
  cat "$TERM_WORK/diff.txt"
  term_fail "the window does not show the report"
fi
echo "ok: the report and the completion line in the window, caption '$caption'"

# Inactive: the program has ended its work but serves the window until q.
term_expect_running
term_keys q
term_expect_exit 0
cmp -s "$TERM_WORK/expected.bbs" "$DRIVE/bbs/idsnew.bbs" || term_fail "the new user file differs from the plain run's"
[[ $(sha256sum <"$USER_FILE") == "$sha_before" ]] || term_fail "the user file changed"
echo "ok: q closes the inactive window, exit code 0, the new user file complete"

# --- a partial last record: the run-time error box ------------------------
rm -f "$DRIVE/bbs/idsnew.bbs"
head -c $((177 * 5 + 50)) "$DRIVE/bbs/full.bbs" >"$USER_FILE"
term_start "$WIDTH" "$HEIGHT" env BBS_DRIVE_X="$DRIVE" "$ACCTSWEEP"
term_wait_match "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\."
term_wait_screen "OK"
# The exit handlers took the window down before the box: neither the
# report nor an inactive caption is left behind it.
_term_screen_lacks "(Inactive" || term_fail "the window stayed on screen behind the error box"
_term_screen_lacks "$(head -1 "$TERM_WORK/expected.txt")" || term_fail "report lines behind the error box"
term_expect_running
term_keys Enter
term_expect_exit 100
cmp -s <(head -c $((177 * 5)) "$TERM_WORK/expected.bbs") "$DRIVE/bbs/idsnew.bbs" ||
  term_fail "the new user file does not hold exactly the five whole records"
echo "ok: error box 'Runtime error 100 at ...', Enter dismisses it, exit code 100, five records written"

# --- Ctrl+C mid-run: the records so far are on disk while the window waits --
# The buffered records must reach the new file when the run stops, not when
# the sysop gets round to closing the inactive window.
"$IDSTOOLS_BIN/gen_userfile" --seed 3 --records 300000 "$USER_FILE"
rm -f "$DRIVE/bbs/idsnew.bbs"
term_start "$WIDTH" "$HEIGHT" env BBS_DRIVE_X="$DRIVE" "$ACCTSWEEP"
_new_file_grows() { [[ $(stat -c %s "$DRIVE/bbs/idsnew.bbs" 2>/dev/null || echo 0) -gt 0 ]]; }
term_poll "the new user file to grow" _new_file_grows
term_keys C-c
term_wait_match '^ \(Inactive '
size_inactive=$(stat -c %s "$DRIVE/bbs/idsnew.bbs")
((size_inactive % 177 == 0)) || term_fail "new file of $size_inactive bytes: not whole records"
term_expect_running
term_keys q
term_expect_exit 255
size_closed=$(stat -c %s "$DRIVE/bbs/idsnew.bbs")
[[ $size_closed == "$size_inactive" ]] ||
  term_fail "records reached the file only at the close: $size_inactive bytes while inactive, $size_closed after"
((size_closed < 300000 * 177)) || term_fail "Ctrl+C did not stop the run"
echo "ok: Ctrl+C: exit 255, $((size_closed / 177)) whole records on disk while the window waited"

echo "all checks passed"
