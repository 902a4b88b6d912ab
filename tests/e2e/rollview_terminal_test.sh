#!/usr/bin/env bash
# The listing programs in a real terminal (a private tmux server, 120 x 40):
# caption and terminal title, the view held at the top while the block is
# written, the scroll keys during the key wait and during the listing, the
# typed key that ends the wait, the inactive window, q and Ctrl+C.
#
# Terminal layout: row 1 the caption, rows 2..39 the view (38 rows of 119
# columns), then the scroll bar. The virtual screen has 402 rows; the block's
# lines fill it from the top, so the view at the top shows its first 38
# records, and the view at the end (rows 364..401) shows records only once
# more than 364 lines are written.
set -u
source "${BASH_SOURCE[0]%/*}/lib.sh"
source "${BASH_SOURCE[0]%/*}/listing_lib.sh"
term_setup
bin=$IDSTOOLS_BIN

mkdir "$TERM_WORK/bbs"
ll_sample "$TERM_WORK/bbs/ids.bbs" 1300 11
# Its tag lies right of a 120-column terminal: only a sideways scroll shows it.
ll_put_record "$TERM_WORK/bbs/ids.bbs" 401 level=5 user_name='SIDEWAYS TEST' tag=RIGHTMOST

title1='Zarnu Modem BBS User ID Listing Part 1'
title2='Zarnu Modem BBS User ID Listing Part 2'

# The record numbers at the start of the view's rows, in order: the listing
# lines on screen (the caption and the scroll bar have none).
screen_numbers() { term_screen | sed -n '2,$p' | grep -oE '^[0-9]+'; }

# view_numbers_are FIRST LAST: the view shows exactly records FIRST..LAST.
view_numbers_are() { [[ "$(screen_numbers | tr '\n' ' ')" == "$(seq -s ' ' "$1" "$2") " ]]; }
first_number_between() {
  local n
  n=$(screen_numbers | head -n 1)
  [[ -n $n ]] && ((n >= $1 && n <= $2))
}
rc_is() { [[ -s $1 && "$(cat "$1")" == "$2" ]]; }

# The program in its key wait: asleep in the only poll that blocks (every
# event drain during the listing polls without waiting).
in_key_wait() {
  local pid
  pid=$(pgrep -P "$(term_pane_pid)" -x "$1") || return 1
  [[ "$(awk '{ print $3 }' "/proc/$pid/stat")" == S && "$(cat "/proc/$pid/wchan")" == *poll* ]]
}

# growing FIRST_MIN LAST_MAX: the view holds consecutive records from
# FIRST_MIN on, the newest below LAST_MAX, and more of them than at the
# previous call: lines are still arriving where the view is. A repaint cut
# short by typed-ahead input mixes new rows and old ones and does not count.
seen_last=0
growing() {
  local -a numbers
  mapfile -t numbers < <(screen_numbers)
  local count=${#numbers[@]}
  ((count > 0)) || return 1
  local first=${numbers[0]} last=${numbers[count - 1]}
  ((first >= $1 && last < $2)) || return 1
  [[ "${numbers[*]}" == "$(seq -s ' ' "$first" "$last")" ]] || return 1
  ((seen_last > 0 && last > seen_last)) && return 0
  seen_last=$last
  return 1
}

# check LABEL SECONDS PREDICATE...: polls for the state; on a timeout, the
# failure with the screen as it stands, and the test goes on.
check() {
  local label=$1 seconds=$2
  shift 2
  if ! TERM_DEADLINE=$seconds term_try "$@" >/dev/null; then
    ll_fail "$label"
    term_screen | sed 's/^/  | /' >&2
  fi
}

# --- the key wait ---------------------------------------------------------

term_start 120 40 "$bin/rollview2"
check "caption holds the title" 10 _term_screen_matches "^ $title2"
check "terminal title is the title" 10 _term_title_is "$title2"
check "the block written, the program waits for a key" 10 in_key_wait rollview2
check "after the block the view is at the top: records 400 to 437" 2 view_numbers_are 400 437
_term_screen_matches 'RIGHTMOST' && ll_fail "the tag column is already in view"

term_keys NPage
check "PgDn moves the view down a page" 10 first_number_between 430 480
term_keys End
check "End shows the last record" 10 _term_screen_matches '^799 '
term_keys Home
check "Home brings the view back to the top" 10 view_numbers_are 400 437
for _ in $(seq 16); do term_keys Right; done
check "Right scrolls the tag column into view" 10 _term_screen_matches 'RIGHTMOST'
_term_screen_matches '^400 ' && ll_fail "Right arrow did not move the view sideways"
term_keys Home
check "Home brings the view back to the left edge" 10 view_numbers_are 400 437
in_key_wait rollview2 || ll_fail "a scroll key ended the key wait"

term_keys x
check "a typed key ends the wait: caption inactive" 10 _term_screen_matches "^ \\(Inactive $title2\\)"
check "a typed key ends the wait: terminal title inactive" 10 _term_title_is "(Inactive $title2)"
term_keys End
check "the inactive window still scrolls" 10 _term_screen_matches '^799 '
_term_exited && ll_fail "the program ended before its window was closed"
term_keys q
check "q closes the window with exit code 0" 10 rc_is "$TERM_WORK/rc" 0

# --- Ctrl+C during the key wait ---------------------------------------------

term_start 120 40 "$bin/rollview1"
check "part 1: the program waits for a key" 10 in_key_wait rollview1
check "part 1: the view at the top: records 1 to 38" 2 view_numbers_are 1 38
term_keys C-c
check "Ctrl+C leaves the window inactive" 10 _term_screen_matches "^ \\(Inactive $title1\\)"
term_keys q
check "Ctrl+C during the wait gives exit code 255" 10 rc_is "$TERM_WORK/rc" 255

# --- keys during the listing ----------------------------------------------

# strace holds every poll() for 10 ms: the window makes one per event drain,
# that is before every listed line, and a few per repaint (the check for
# typed-ahead input), so the block of 400 takes some seconds to write and
# keys arrive while it is being written. The key wait blocks in ppoll() and
# is not slowed.
term_start 120 40 strace -o /dev/null -e trace=poll -e inject=poll:delay_exit=10000 "$bin/rollview2"
# 38 records fill the view: with auto-tracking the view would have moved on
# to the cursor's row below them.
check "slow listing: the view stays at the top as lines arrive" 10 view_numbers_are 400 437
term_keys NPage
check "PgDn answered during the listing: the next page fills as lines arrive" 10 growing 430 476
term_keys x End
seen_last=0
check "End answered after a typed key: the last page fills as lines arrive" 30 growing 764 799
check "the key typed during the listing ends the wait at once" 30 _term_screen_matches "^ \\(Inactive $title2\\)"
check "after the listing the view is at the end" 10 _term_screen_matches '^799 '
term_keys q
check "slow listing: exit code 0" 10 rc_is "$TERM_WORK/rc" 0

ll_finish
