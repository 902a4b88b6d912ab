#!/usr/bin/env bash
# The window as a viewer, in a real terminal: job control (Ctrl+Z and
# SIGTSTP, fg from an interactive shell, the terminal given back and taken
# again at its new size), escape sequences that are never typed characters
# (undecoded keys under TERM=vt100, an arrow whose bytes arrive slowly),
# SGR mouse reports on a terminal wider than 223 columns, Ctrl+L, the bell
# at most once per repaint interval, the status in the caption row, and the
# pager keys and search of the inactive window.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_space 100  # its files take up to 60 MB at once
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

echo "case: SIGTSTP from outside, a resize while stopped, fg"
term_shell_start 80 24
term_shell_run "$wintest" --title Jobs --lines 40
term_wait_title '(Inactive Jobs)'
wait_flag alternate_on 1
wait_flag keypad_flag 1
wait_flag mouse_sgr_flag 1
kill -TSTP "$(cat "$E2E_WORK/pid")"
term_wait_screen 'Stopped'
# The terminal as it was found: the shell's screen, its modes and title.
wait_flag alternate_on 0
wait_flag keypad_flag 0
wait_flag mouse_sgr_flag 0
wait_flag mouse_any_flag 0
term_wait_title 'idstools-before'
term_tmux resize-window -t "$TERM_SESSION" -x 70 -y 20
term_keys -l 'fg'
term_keys Enter
# Back, laid out for 70 x 20 at once, every mode set again.
term_wait_row 0 '^ \(Inactive Jobs\) +q to close  rows 4-21/24  \+16 not kept \[■\]$'
expect_eq "the caption row is 70 columns wide" 71 "$(term_row 0 | wc -m)"
term_wait_row 19 '^(░|█){69}$'
wait_flag alternate_on 1
wait_flag keypad_flag 1
wait_flag mouse_sgr_flag 1
term_wait_title '(Inactive Jobs)'
# The first arrow key after fg scrolls; it does not close the window.
term_wait_row 1 '^line 20 '
term_keys Up
term_wait_row 1 '^line 19 '
term_expect_running

echo "case: Ctrl+Z once inactive and in the key wait, where it is no typed character"
term_keys C-z
term_wait_screen 'Stopped'
wait_flag alternate_on 0
term_keys -l 'fg'
term_keys Enter
term_wait_row 0 '^ \(Inactive Jobs\) +q to close  rows'
wait_flag keypad_flag 1
term_keys q
term_expect_exit 0
term_shell_run "$wintest" --title Waiting --lines 3 --wait-key
term_wait_row 0 '^ Waiting +press a key  rows 1-3/3 \[■\]$'
term_keys C-z
term_wait_screen 'Stopped'
term_keys -l 'fg'
term_keys Enter
term_wait_row 0 '^ Waiting +press a key  rows 1-3/3 \[■\]$'
term_keys x
term_wait_row 0 '^ \(Inactive Waiting\) +q to close  rows 1-3/3 \[■\]$'
term_keys q
term_expect_exit 0

echo "case: Ctrl+Z while the program writes: stopped, and going on after fg"
term_shell_run "$wintest" --title Running --forever 20
_last_line() { term_screen | sed -nE 's/^line ([0-9]+) .*/\1/p' | tail -1; }
_writing_past() { [[ $(_last_line) -gt $1 ]]; }
wait_until "line 30 in the window" _writing_past 30
term_keys C-z
term_wait_screen 'Stopped'
wait_flag alternate_on 0
term_keys -l 'fg'
term_keys Enter
wait_flag alternate_on 1
shown=$(_last_line)
wait_until "lines after line ${shown:-0}" _writing_past "${shown:-0}"
wait_flag alternate_on 1
term_keys C-c
term_wait_row 0 '^ \(Inactive Running\) +q to close  rows'
term_keys q
term_expect_exit 255

echo "case: SIGSTOP and SIGCONT from outside: the modes set again on continuing"
term_shell_run "$wintest" --title Cont --lines 40
term_wait_title '(Inactive Cont)'
pid=$(cat "$E2E_WORK/pid")
kill -STOP "$pid"
wait_until "the program stopped" process_stopped "$pid"
# Something else takes the terminal out of the keypad mode and draws on it
# meanwhile.
printf '\033[?1l\033>\033[3;1HSCRIBBLE' >"$(term_tmux display -p -t "$TERM_SESSION" '#{pane_tty}')"
wait_flag keypad_flag 0
term_wait_screen SCRIBBLE
kill -CONT "$pid"
wait_flag keypad_flag 1
wait_flag alternate_on 1
term_wait_gone SCRIBBLE
term_wait_row 0 '^ \(Inactive Cont\) +q to close  rows'
term_keys Up
term_wait_row 1 '^line 23 '
term_keys q
term_expect_exit 0

echo "case: an escape sequence curses does not know (PgDn under TERM=vt100)"
term_shell_start 80 24
term_shell_run env TERM=vt100 "$wintest" --title Vt --size 80x101 --no-track --lines 100 --wait-key
term_wait_row 0 'press a key'
term_wait_row 1 '^line 1 '
# In the key wait it neither ends the wait nor types anything ...
term_keys -H 1b 5b 36 7e
term_wait_row 1 '^line 23 '
term_wait_row 0 'press a key'
term_keys x
term_wait_row 0 'q to close'
# ... and once inactive it pages instead of closing the window.
term_keys -H 1b 5b 36 7e
term_wait_row 1 '^line 45 '
term_keys -H 1b 5b 35 7e
term_wait_row 1 '^line 23 '
term_expect_running

echo "case: an arrow whose bytes arrive 40 ms apart, as over a slow link"
for byte in 1b 5b 41; do
  term_keys -H "$byte"
  sleep 0.04 # the spacing of the bytes is the stimulus, not a wait for a state
done
term_wait_row 1 '^line 22 '
term_expect_running
# A lone Esc, with nothing after it, still closes; nothing is left over for
# the shell's prompt.
term_keys Escape
term_expect_exit 0
term_wait_screen 'prompt$'
expect_false "no bytes of a sequence reached the shell" term_screen_matches '\[A|\[6~|\[5~'

echo "case: SGR mouse reports on a terminal of 240 columns"
term_start 240 24 "$wintest" --title Wide --size 240x200 --lines 100
term_wait_row 0 '^ \(Inactive Wide\) +q to close'
wait_flag mouse_sgr_flag 1
term_wait_row 21 '^line 100 '
# The wheel up at column 200, row 10: three rows.
term_keys -H 1b 5b 3c 36 34 3b 32 30 30 3b 31 30 4d
term_wait_row 21 '^line 97 '
# A press (and release) on the vertical bar in column 240, row 2: a page up.
term_keys -H 1b 5b 3c 30 3b 32 34 30 3b 32 4d 1b 5b 3c 30 3b 32 34 30 3b 32 6d
term_wait_row 21 '^line (7[0-9]) '
term_expect_running
# The close box at column 239 of row 1.
term_keys -H 1b 5b 3c 30 3b 32 33 39 3b 31 4d 1b 5b 3c 30 3b 32 33 39 3b 31 6d
term_expect_exit 0
# The normal end gives the SGR mouse mode back too, not only the suspend.
wait_flag mouse_sgr_flag 0

echo "case: Ctrl+L repaints what something else drew over the window"
term_start 80 24 "$wintest" --title Repaint --lines 40
term_wait_row 0 'q to close'
tty=$(term_tmux display -p -t "$TERM_SESSION" '#{pane_tty}')
printf '\033[5;1HSCRIBBLE' >"$tty"
term_wait_screen SCRIBBLE
term_keys C-l
term_wait_gone SCRIBBLE
term_wait_row 4 '^line 23 '
term_keys q
term_expect_exit 0

echo "case: a bell in every line rings at most once per repaint interval"
bells=$E2E_WORK/bells.txt
awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "bell %d\a\r\n", i }' >"$E2E_WORK/bells.in"
start=$EPOCHREALTIME
term_start 80 24 script -qfec "$(printf %q "$wintest") --stdin < bells.in" "$bells"
term_wait_screen 'bell 20000'
elapsed_ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
term_keys q
term_expect_exit 0
# Bells outside the title sequences (ESC ] ... BEL) of the raw stream.
rung=$(perl -0777 -ne 's/\e\][^\a]*\a//g; print tr/\a//' "$bells")
echo "rung $rung times in ${elapsed_ms} ms for 20000 lines with a bell"
expect_true "a bell rang" test "$rung" -ge 1
expect_true "at most one bell per 25 ms ($rung in $elapsed_ms ms)" test "$rung" -le $((1 + elapsed_ms / 25))

echo "case: the status of an interrupted purge, and a title shortened to the terminal"
drive=$E2E_WORK/x
mkdir -p "$drive/bbs"
# One record in 40 freed, so that the window soon loses rows. Every read of
# the user file (a buffer of 5,925 records) slowed by 320 ms (strace), so
# that the run is still going when Ctrl+C comes.
sparse_userfile "$drive/bbs/ids.bbs" 300000 3 40
term_start 80 24 env BBS_DRIVE_X="$drive" strace -f -o /dev/null -P "$drive/bbs/ids.bbs" -e trace=read \
  -e inject=read:delay_exit=320000 \
  "$(short_program acctsweep)"
# Once the ring has lost rows, so that the caption has all its parts.
term_wait_match '^ .*rows [0-9]+-[0-9]+/[0-9]+  \+[0-9]+ (earlier rows )?not kept'
term_keys C-c
# At 80 columns the title is cut short, keeping "Inactive" and the
# program's name, then the rows and the notice of the lost rows give way;
# the note and the hint stay.
term_wait_row 0 '^ \(Inactive .*acctsweep\)  interrupted: new file incomplete  q to close \[■\]$'
_title_matches() { [[ $(term_title) =~ $1 ]]; }
wait_until "the inactive title" _title_matches '^\(Inactive /.*acctsweep\)$'
term_keys q
term_expect_exit 255
long_title="/srv/board/sysop/tools/of/the/board/with/a/long/path/acctsweep"
term_start 40 10 "$wintest" --title "$long_title" --lines 3
# In the caption row the title gives way to the status, keeping "Inactive"
# and the program's name at its end, and the rows give way before the hint.
term_wait_row 0 '^ \(Inactive \.\.\.acctsweep\)  q to close \[■\]$'
term_wait_title '(Inactive /srv/boa...ong/path/acctsweep)'
term_keys q
term_expect_exit 0

echo "case: the pager keys and the search once inactive"
# _highlighted ROW TEXT: TEXT in pane row ROW is drawn bold (and reversed),
# as only a match is. tmux gives attributes as changes from the cell before,
# so the reverse video may have been switched on on the row above.
_highlighted() {
  term_tmux capture-pane -p -e -t "$TERM_SESSION" | sed -n "$(($1 + 1))p" |
    grep -qE $'\e''\[([0-9]+;)*1(;[0-9]+)*m'"$2"
}
term_start 80 24 "$wintest" --title Pager --size 80x201 --lines 200
term_wait_row 0 'q to close  rows 180-200/200 \[■\]$'
term_keys g
term_wait_row 1 '^line 1 '
term_keys j
term_wait_row 1 '^line 2 '
term_keys Down
term_wait_row 1 '^line 3 '
term_keys k
term_wait_row 1 '^line 2 '
term_keys Space
term_wait_row 1 '^line 24 '
term_keys b
term_wait_row 1 '^line 2 '
term_keys f
term_wait_row 1 '^line 24 '
term_keys C-d
term_wait_row 1 '^line 35 '
term_keys C-u
term_wait_row 1 '^line 24 '
term_keys G
term_wait_row 1 '^line 180 '
term_keys Home
term_wait_row 1 '^line 1 '
term_keys End
term_wait_row 1 '^line 180 '
term_keys g /
term_wait_row 0 '^ /_ '
term_keys -l 'LINE 15'
term_wait_row 0 '^ /LINE 15_ '
term_keys Enter
# The first match from the top of the view, without regard to case,
# highlighted where it is already in view ...
term_wait_row 0 '^ \(Inactive Pager\) +q to close  rows 1-22/200'
wait_until "line 15 highlighted" _highlighted 15 'line 15'
# ... and scrolled into view where it is not.
term_keys n
term_wait_row 1 '^line 150 '
wait_until "line 150 highlighted" _highlighted 1 'line 15'
term_keys n n n n n n n n n
wait_until "line 159 highlighted" _highlighted 10 'line 15'
# Off the end the search goes on from the top, and says so; N goes back.
term_keys n
term_wait_row 0 'search wrapped  q to close'
term_wait_row 1 '^line 15 '
wait_until "line 15 highlighted" _highlighted 1 'line 15'
term_keys N
term_wait_row 1 '^line 159 '
term_wait_row 0 'search wrapped  q to close'
term_keys N
term_wait_row 1 '^line 158 '
term_wait_row 0 '^ \(Inactive Pager\) +q to close'
wait_until "line 158 highlighted" _highlighted 1 'line 15'
term_keys / x y z Enter
term_wait_row 0 'not found: xyz'
# Esc leaves the prompt, not the window; q, n and N are letters there.
term_keys / q n Escape
term_wait_row 0 '^ \(Inactive Pager\) +q to close'
term_expect_running
term_keys q
term_expect_exit 0

echo "case: while the program runs the pager keys are typed characters"
term_start 80 24 "$wintest" --title Typed --lines 3 --wait-key
term_wait_row 0 'press a key'
term_keys j
term_wait_row 0 '^ \(Inactive Typed\)'
term_keys q
term_expect_exit 0

finish
