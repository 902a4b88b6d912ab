#!/usr/bin/env bash
# acctsweep in a real terminal (a pane of a private tmux server): the report
# and the completion line in the window, the window left inactive under the
# caption "(Inactive ...)" until q closes it, exit code 0; and the run-time
# error box for a partial last record, dismissed by Enter, exit code 100.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_space 200  # its files take up to 105 MB at once
term_setup
stop_at_first_failure

ACCTSWEEP=$IDSTOOLS_BIN/acctsweep
WIDTH=100
HEIGHT=30
DRIVE=$E2E_WORK/x
mkdir -p "$DRIVE/bbs"
gen_userfile "$DRIVE/bbs/full.bbs" 20 1
USER_FILE=$DRIVE/bbs/ids.bbs

# The report as the plain stream gives it is what the window must show.
cp "$DRIVE/bbs/full.bbs" "$USER_FILE"
BBS_DRIVE_X=$DRIVE "$ACCTSWEEP" </dev/null >"$E2E_WORK/expected.txt" 2>&1 ||
  fail "the plain run failed: $(cat "$E2E_WORK/expected.txt")"
mv "$DRIVE/bbs/idsnew.bbs" "$E2E_WORK/expected.bbs"
expect_true "the report fits the pane" test "$(wc -l <"$E2E_WORK/expected.txt")" -lt $((HEIGHT - 3))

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

# The title is the program file's path, at most 79 characters (cut in its
# middle, keeping the program's name): the
# terminal's title holds it whole, the caption row whole or, where the
# checkout's path makes it too long for the row, shortened in its middle.
caption="(Inactive $(default_title "$ACCTSWEEP"))"
term_wait_title "$caption"
shown=$(term_row 0 | sed -E 's/^ //; s/  .*//')
expect_true "the caption row's title '$shown' is '$caption', whole or shortened" title_shows "$shown" "$caption"
# The caption row says how many slots were freed (the records the purge
# left at level 0: each of them was reported) out of how many records; the
# title gives it room.
records=$(($(stat -c %s "$USER_FILE") / 177))
freed=$(od -An -v -tu1 -j61 -w177 "$E2E_WORK/expected.bbs" | awk '$1 == 0' | wc -l)
expect_match "the caption row: the title, the slots freed, the key" \
  "^ \(Inactive .*acctsweep\)  +$freed of $records slots freed  q to close  rows " "$(term_row 0)"
window_text >"$E2E_WORK/window.txt"
expect_same_text "the window shows the report and the completion line" "$E2E_WORK/expected.txt" "$E2E_WORK/window.txt"

# Inactive: the program has ended its work but serves the window until q.
term_expect_running
term_keys q
term_expect_exit 0
expect_same_file "the new user file is the plain run's" "$E2E_WORK/expected.bbs" "$DRIVE/bbs/idsnew.bbs"
expect_eq "the user file unchanged" "$sha_before" "$(sha256sum <"$USER_FILE")"
ok "q closes the inactive window, exit code 0"

# --- a partial last record: the run-time error box ------------------------
rm -f "$DRIVE/bbs/idsnew.bbs"
head -c $((177 * 5 + 50)) "$DRIVE/bbs/full.bbs" >"$USER_FILE"
term_start "$WIDTH" "$HEIGHT" env BBS_DRIVE_X="$DRIVE" "$ACCTSWEEP"
term_wait_match "$(runtime_report_re 100)"
term_wait_screen "OK"
# The program's end took the window down before the box: neither the
# report nor an inactive caption is left behind it.
expect_true "the window is not left behind the error box" term_screen_lacks "(Inactive"
expect_true "no report line behind the error box" term_screen_lacks "$(head -1 "$E2E_WORK/expected.txt")"
term_expect_running
term_keys Enter
term_expect_exit 100
head -c $((RECORD_SIZE * 5)) "$E2E_WORK/expected.bbs" >"$E2E_WORK/expected5.bbs"
expect_same_file "the new user file holds exactly the five whole records" "$E2E_WORK/expected5.bbs" "$DRIVE/bbs/idsnew.bbs"
ok "error box 'Runtime error 100 at ...', Enter dismisses it, exit code 100"

# --- Ctrl+C mid-run: the records so far are on disk while the window waits --
# The buffered records must reach the new file when the run stops, not when
# the sysop gets round to closing the inactive window; once it is closed,
# standard error says that the new file is incomplete (the window said it
# while it stayed).
# Every read of the user file is slowed by 320 ms (strace, where it can
# trace), so that the run, some 50 reads of 5,925 records, is still going
# when Ctrl+C comes.
gen_userfile "$USER_FILE" 300000 3
BBS_DRIVE_X=$DRIVE "$ACCTSWEEP" </dev/null >/dev/null 2>&1 || fail "the plain run of the large board failed"
mv "$DRIVE/bbs/idsnew.bbs" "$E2E_WORK/expected-slow.bbs"
slowly=()
if strace -o /dev/null true 2>/dev/null; then
  slowly=(strace -o /dev/null -P "$USER_FILE" -e trace=read -e inject=read:delay_exit=320000)
fi
_new_file_grows() { [[ $(stat -c %s "$DRIVE/bbs/idsnew.bbs" 2>/dev/null || echo 0) -gt 0 ]]; }
# start_slow_purge: the purge in the pane, its standard error to $E2E_WORK/err.
start_slow_purge() {
  rm -f "$DRIVE/bbs/idsnew.bbs" "$E2E_WORK/err"
  # The pane's shell runs in $E2E_WORK.
  term_start "$WIDTH" "$HEIGHT" bash -c 'exec "$@" 2>err' sweep \
    env BBS_DRIVE_X="$DRIVE" "${slowly[@]}" "$ACCTSWEEP"
  wait_until "the new user file to grow" _new_file_grows
}
expect_incomplete_said() {
  local records
  records=$(($(stat -c %s "$DRIVE/bbs/idsnew.bbs") / RECORD_SIZE))
  expect_eq "$1: the word on standard error" \
    "acctsweep: stopped before the end: the new user file x:\\bbs\\idsnew.bbs ($DRIVE/bbs/idsnew.bbs) is incomplete, $records records written" \
    "$(cat "$E2E_WORK/err")"
}

start_slow_purge
term_keys C-c
# The pane's title: the caption row may shorten the title, once the status
# has grown with the rows not kept.
term_wait_title "$caption"
size_inactive=$(stat -c %s "$DRIVE/bbs/idsnew.bbs")
expect_eq "whole records in the new file while inactive ($size_inactive bytes)" 0 $((size_inactive % RECORD_SIZE))
expect_eq "nothing on standard error while the window shows the stop" "" "$(cat "$E2E_WORK/err")"
term_expect_running
term_keys q
term_expect_exit 255
size_closed=$(stat -c %s "$DRIVE/bbs/idsnew.bbs")
expect_eq "the records were on disk while the window waited, not only at the close" "$size_inactive" "$size_closed"
expect_true "Ctrl+C stopped the run ($((size_closed / RECORD_SIZE)) records written)" \
  test "$size_closed" -lt $((300000 * RECORD_SIZE))
expect_incomplete_said "Ctrl+C, then q"

# --- the other stops while the purge runs: the window goes, the word stays ---
for how in "close box" SIGTERM SIGHUP SIGQUIT; do
  start_slow_purge
  case $how in
    "close box") term_mouse 0 $((WIDTH - 2)) 0 ;;
    SIG*) kill -"${how#SIG}" "$(pgrep -s "$(term_pane_pid)" -x acctsweep)" ;;
  esac
  term_expect_exit 255
  expect_true "$how: the window gone" term_screen_lacks "(Inactive"
  expect_whole_prefix "$how: the new file" "$DRIVE/bbs/idsnew.bbs" "$E2E_WORK/expected-slow.bbs"
  expect_incomplete_said "$how"
done

finish
