#!/usr/bin/env bash
# The terminal's own title at the end, in terminals that keep a stack of
# titles and in one that does not: tmux gives back the title found (the one
# pushed at the start is popped); GNU screen ignores the stack, and there the
# title is left empty, not "(Inactive ...)": it does not claim the tool still
# runs. Both run their programs as TERM=screen, so the tool cannot tell them
# apart and does both: an empty title, then the pop.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

echo "case: tmux keeps the stack: the title found comes back"
term_start 80 24 "$wintest" --title Stacked --lines 3
term_wait_title '(Inactive Stacked)'
term_keys q
term_expect_exit 0
term_wait_title 'idstools-before'

if ! command -v screen >/dev/null 2>&1; then
  skip "GNU screen" "screen is not installed"
  finish
fi
# GNU screen's access lists take the account "nobody" for the template of
# users it does not know, and refuse its commands, its own screenrc's too.
if [[ $(id -un 2>/dev/null) == nobody ]]; then
  skip "GNU screen" "screen refuses the commands of the account nobody"
  finish
fi

echo "case: GNU screen ignores the stack: the title is left empty, not the inactive caption"
# The window's title that screen keeps (its hardstatus, set by the xterm
# title sequence) is shown in brackets on screen's last line.
export SCREENDIR=$E2E_WORK/screen
mkdir -m 700 "$SCREENDIR"
# A hang-up (the tmux server killed) ends screen instead of detaching it.
printf 'startup_message off\nautodetach off\nhardstatus alwayslastline "[%%h]"\n' >"$E2E_WORK/screenrc"
at_exit screen -S "idstools-$$" -X quit
cat >"$E2E_WORK/in-screen.sh" <<'EOF'
printf '\033]2;before-screen\007'
"$@"
echo $? > rc.screen
exec cat > /dev/null
EOF
term_start 80 24 screen -c "$E2E_WORK/screenrc" -S "idstools-$$" sh "$E2E_WORK/in-screen.sh" \
  "$wintest" --title Screened --lines 3
term_wait_row 23 '^\[\(Inactive Screened\)\] *$'
term_keys q
wait_until "the program to end in screen" test -s "$E2E_WORK/rc.screen"
expect_eq "its exit code" 0 "$(cat "$E2E_WORK/rc.screen")"
# The pop was ignored: the empty title stays, and nothing says the tool runs.
term_wait_row 23 '^\[\] *$'
expect_true "no inactive caption left in the pane's title" eval '[[ $(term_title) != *Inactive* ]]'
screen -S "idstools-$$" -X quit >/dev/null 2>&1
term_expect_exit 0

finish
