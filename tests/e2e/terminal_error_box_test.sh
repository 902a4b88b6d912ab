#!/usr/bin/env bash
# The run-time error report in the terminal: the window is taken down first,
# then a box centred on the terminal with a stop sign, the report line, the
# detail and an OK button, dismissed by Enter, Esc, Space or a click on OK;
# the program then ends with the error code.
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
