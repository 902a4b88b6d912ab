#!/usr/bin/env bash
# How a program in the terminal window ends: Ctrl+C and Ctrl+\ leave the
# window on screen, inactive, where they have no further effect and q, Esc or
# F10 close it; SIGINT from outside counts as Ctrl+C while the program runs;
# SIGTERM is the close and SIGHUP the hang-up, both ending the program with
# 255 at once, and so does SIGQUIT; SIGINT, SIGTERM and SIGQUIT close the
# inactive window with the exit code of the end. Each leaves the terminal as
# it found it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# The view moved up by one row: what was in row 1 is now in row 2.
moved_up() { [[ "$(term_row 2)" == "$1" ]]; }

echo "case: Ctrl+C while the program writes"
term_start 80 24 "$wintest" --title Running --forever 20
term_wait_screen "line 30"
term_keys C-c
term_wait_title '(Inactive Running)'
term_wait_row 0 '^ \(Inactive Running\) +q to close  rows [0-9]+-[0-9]+/[0-9]+(  \+[0-9]+ (earlier rows )?not kept)? \[■\]$'
term_wait_match '^line [0-9]+ '  # the contents stay
term_expect_running
# Inactive, Ctrl+C does nothing: the Up behind it is still served.
row=$(term_row 1)
term_keys C-c Up
wait_until "the view to move up" moved_up "$row"
term_expect_running
term_keys q
term_expect_exit 255
term_wait_title 'idstools-before'

echo "case: Ctrl+\\ (Ctrl+Break) in the key wait"
term_start 80 24 "$wintest" --title Waiting --lines 3 --wait-key
term_wait_screen "line 3"
term_keys 'C-\'
term_wait_title '(Inactive Waiting)'
term_keys Escape
term_expect_exit 255

echo "case: SIGINT from outside counts as Ctrl+C"
term_start 80 24 "$wintest" --title Outside --forever 20
term_wait_screen "line 3"
kill -INT "$(term_program_pid)"
term_wait_title '(Inactive Outside)'
term_keys F10
term_expect_exit 255

echo "case: SIGTERM is the close"
term_start 80 24 "$wintest" --title Closed --lines 3 --wait-key
term_wait_screen "line 3"
kill -TERM "$(term_program_pid)"
term_expect_exit 255
term_wait_gone "line 3"
term_wait_title 'idstools-before'

for signal in HUP QUIT; do
  echo "case: SIG$signal while the program writes"
  term_start 80 24 "$wintest" --title "Ended by $signal" --forever 20
  term_wait_screen "line 3"
  kill -"$signal" "$(term_program_pid)"
  term_expect_exit 255
  term_wait_gone "line 3"
  term_wait_title 'idstools-before'
done

for signal in INT TERM QUIT; do
  echo "case: SIG$signal closes the inactive window"
  term_start 80 24 "$wintest" --title Ended --lines 3 --exit-code 7
  term_wait_title '(Inactive Ended)'
  kill -"$signal" "$(term_program_pid)"
  term_expect_exit 7
  term_wait_gone "line 3"
  term_wait_title 'idstools-before'
done

echo "case: the terminal goes away in the key wait"
term_start 80 24 "$wintest" --title Gone --lines 3 --wait-key
term_wait_screen "line 3"
pid=$(term_program_pid)
term_tmux kill-server
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_until "the program to end without its terminal" gone

finish
