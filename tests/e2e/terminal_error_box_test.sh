#!/usr/bin/env bash
# The run-time error report in the terminal: the window is taken down first,
# then a box centred on the terminal with a stop sign, the report line, the
# detail and an OK button, dismissed by Enter, Esc, Space or a click on OK;
# the program then ends with the error code. The box follows a resize and
# answers Ctrl+Z; on a terminal too small for it (20 x 6, 40 x 10 with
# acctsweep's detail, 1 x 1) its text is wrapped to the terminal with the OK
# line last; with NO_COLOR set it has no colour, its word in reverse video.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# The box is shown and the window it replaced is gone.
expect_box() {
  term_wait_match "$(runtime_report_re "$1")"
  term_wait_screen 'STOP'
  term_wait_screen '[  OK  ]'
  term_wait_gone 'line 3'
  term_wait_gone '[■]'
}

# dismiss HOW: a key for send-keys, or "click" for the OK button.
dismiss() {
  if [[ $1 != click ]]; then
    term_keys "$1"
    return
  fi
  local y x
  y=$(term_screen | grep -nF '[  OK  ]' | cut -d: -f1)
  x=$(term_screen | sed -n "${y}p" | sed 's/\[  OK  \].*//' | wc -m)
  term_mouse 0 "$((x + 2))" "$((y - 1))"  # wc -m counts the newline
}

# label | wintest arguments | error code | how it is dismissed
cases=(
  "read error|--lines 3 --run-error 100|100|Enter"
  "screen over 65,535 cells|--size 300x300 --line x|203|Escape"
  "file not found|--lines 3 --run-error 2|002|Space"
  "access denied|--lines 3 --run-error 5|005|click"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r label args code how <<< "$entry"
  echo "case: $label, dismissed by $how"
  # shellcheck disable=SC2086
  term_start 80 24 "$wintest" --title Failing $args
  expect_box "$code"
  dismiss "$how"
  term_expect_exit "$((10#$code))"
  # The report stays readable on the terminal's normal screen.
  term_wait_match "^$(runtime_report_re "$code")"
done

echo "case: a terminal too small for the box: the text wrapped to it, the OK line last"
drive=$E2E_WORK/x
mkdir -p "$drive/bbs"
gen_userfile "$drive/bbs/full.bbs" 6 1
head -c $((177 * 5 + 50)) "$drive/bbs/full.bbs" >"$drive/bbs/ids.bbs"
detail="read x:\\bbs\\ids.bbs ($drive/bbs/ids.bbs): short record, 50 of 177 bytes"
note="the new user file x:\\bbs\\idsnew.bbs is incomplete, 5 whole records written"
# Every character of the report, the detail, what the new user file holds
# and the OK line on the screen, in order and nothing else (a word longer
# than a row is cut across rows).
whole_report_shown() {
  [[ $(term_screen | tr -d ' \n') == Runtimeerror100at????:????."${detail// /}${note// /}[OK]" ]]
}
# The program waits in the box (blocked in ppoll).
PPOLL_CALL=$(syscall_number ppoll)
in_the_box() {
  local pid
  pid=$(pgrep -P "$(term_pane_pid)" -x acctsweep) || return 1
  [[ -z $PPOLL_CALL || $(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null) == "$PPOLL_CALL" ]]
}
for size in 40x10 20x6 2x2 1x1; do
  echo "  $size"
  term_start "${size%x*}" "${size#*x}" env BBS_DRIVE_X="$drive" "$IDSTOOLS_BIN/acctsweep"
  case $size in
    40x10)
      # All of the report, the detail and the note, in order, then the OK line.
      wait_until "the whole report" whole_report_shown
      expect_false "no frame" term_screen_matches '┌|└|STOP' ;;
    20x6)
      term_wait_row 0 '^Runtime error 100 at$'
      term_wait_row 1 '^[0-9A-F]{4}:[0-9A-F]{4}\.$'
      term_wait_row 2 '^read x:\\bbs\\ids\.bbs$'
      term_wait_row 5 '^      \[  OK  \]$' ;;
    2x2)
      # As far as it fits: the start of the report, and of the OK line.
      term_wait_row 0 '^Ru$'
      term_wait_row 1 '^\[$' ;;
    1x1)
      # The one cell is the terminal's last, which curses cannot write
      # without the terminal scrolling: nothing shows, the box still waits.
      wait_until "the box waiting to be dismissed" in_the_box ;;
  esac
  term_expect_running
  term_keys Enter
  term_expect_exit 100
done

echo "case: Ctrl+Z suspends the box, fg brings it back"
term_shell_start 80 24
term_shell_run "$wintest" --lines 3 --run-error 100
expect_box 100
term_keys C-z
term_wait_screen 'Stopped'
term_wait_gone 'STOP'
term_keys -l 'fg'
term_keys Enter
expect_box 100
term_keys Enter
term_expect_exit 100

echo "case: NO_COLOR: the box without colour, its word in reverse video"
# Any colour set by an SGR sequence: 30-37, 40-47, 90-97, 100-107, 38;... 48;...
has_colour() { term_tmux capture-pane -p -e -t "$TERM_SESSION" | grep -qP '\e\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38|48)(;[0-9;]*)?m'; }
stop_reversed() { term_tmux capture-pane -p -e -t "$TERM_SESSION" | grep -qP '\e\[([0-9;]*;)?7(;[0-9;]*)?m(\e\[[34]9m)* STOP'; }
term_start 80 24 env NO_COLOR=1 "$wintest" --lines 3 --run-error 100
expect_box 100
expect_false "no colour with NO_COLOR=1" has_colour
expect_true "STOP in reverse video" stop_reversed
term_keys Enter
term_expect_exit 100
# Set but empty, as unset: the sign in red.
term_start 80 24 env NO_COLOR= "$wintest" --lines 3 --run-error 100
expect_box 100
wait_until "the sign in colour" has_colour
term_keys Enter
term_expect_exit 100

echo "case: the box follows a resize and stays until dismissed"
term_start 80 24 "$wintest" --lines 3 --run-error 100
expect_box 100
term_keys x
term_tmux resize-window -t "$TERM_SESSION" -x 50 -y 16
term_wait_match '^ ┌─+┐$'   # one free column on either side
term_wait_match '^ └─+┘$'
term_expect_running
term_keys Enter
term_expect_exit 100

finish
