# Terminal helpers shared by the end-to-end tests that run in tmux; the
# terminal_*, acctsweep_terminal and rollview_terminal tests source this file.
# The programs are in $IDSTOOLS_BIN.

# ---------------------------------------------------------------------------
# Terminal tests: the window in a real terminal, a pane of a private tmux
# server. Each script calls term_setup once, then term_start for every case;
# the screen and the pane title are read back and polled for with a deadline.
# ---------------------------------------------------------------------------

TERM_SESSION=idstools
TERM_DEADLINE=${TERM_DEADLINE:-20}  # seconds for any one expected state

# Skips the script (exit 77) when tmux is missing; starts nothing yet.
term_setup() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped: tmux is not installed"
    exit 77
  fi
  : "${IDSTOOLS_BIN:?IDSTOOLS_BIN must name the directory of the built programs}"
  export LC_ALL=C.UTF-8  # the screens read back hold glyphs: grep and [[ =~ ]] see characters
  TERM_WORK=$(mktemp -d "${TMPDIR:-/tmp}/idstools-term.XXXXXX")
  TERM_SOCKET=idstools-$$
  trap term_cleanup EXIT
}

term_cleanup() {
  tmux -L "$TERM_SOCKET" -f /dev/null kill-server >/dev/null 2>&1
  rm -rf "$TERM_WORK"
}

term_tmux() { tmux -L "$TERM_SOCKET" -f /dev/null "$@"; }

# term_start W H CMD [ARG]...: runs CMD in a new W x H pane with LANG=C.UTF-8
# and the TERM tmux sets, ending the case before. The pane's title is
# "idstools-before" when CMD starts; CMD's exit code goes to $TERM_WORK/rc,
# the terminal's settings before and after it to $TERM_WORK/stty.*, and the
# pane stays open after CMD so that what it left can be read.
term_start() {
  local width=$1 height=$2
  shift 2
  term_tmux kill-server >/dev/null 2>&1
  rm -f "$TERM_WORK/rc" "$TERM_WORK/stty.before" "$TERM_WORK/stty.after"
  {
    echo 'unset LC_ALL LC_CTYPE LC_MESSAGES LINES COLUMNS; export LANG=C.UTF-8'
    echo "cd $(printf %q "$TERM_WORK")"
    echo "printf '\\033]2;idstools-before\\007'"
    echo 'stty -g > stty.before'
    printf '%q ' "$@"
    echo
    echo 'echo $? > rc.new; stty -g > stty.after; mv rc.new rc'
    echo 'exec cat > /dev/null'
  } > "$TERM_WORK/pane.sh"
  term_tmux new-session -d -s "$TERM_SESSION" -x "$width" -y "$height" \
    "bash $(printf %q "$TERM_WORK/pane.sh")"
}

term_screen() { term_tmux capture-pane -p -t "$TERM_SESSION"; }
term_title() { term_tmux display -p -t "$TERM_SESSION" '#{pane_title}'; }
term_keys() { term_tmux send-keys -t "$TERM_SESSION" "$@"; }
# Row N of the pane, counted from 0.
term_row() { term_screen | sed -n "$(($1 + 1))p"; }

# term_mouse BUTTON X Y: a mouse press as the terminal reports it (X10 form)
# at column X, row Y (from 0), and for a button its release. BUTTON: 0 left,
# 64 wheel up, 65 wheel down.
term_mouse() {
  local at
  at="$(printf %x $((33 + $2))) $(printf %x $((33 + $3)))"
  # shellcheck disable=SC2086
  term_keys -H 1b 5b 4d "$(printf %x $((32 + $1)))" $at
  # shellcheck disable=SC2086
  (($1 < 64)) && term_keys -H 1b 5b 4d 23 $at
  return 0
}

term_fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  term_screen
  echo "--- pane title: $(term_title)"
  exit 1
}

# Microseconds since the epoch.
_term_now_us() { echo "${EPOCHREALTIME/./}"; }

# term_try COMMAND...: polls until COMMAND succeeds; false when the deadline
# (TERM_DEADLINE seconds; set it for the one call to change it) passes first.
term_try() {
  local deadline=$(($(_term_now_us) + TERM_DEADLINE * 1000000))
  until "$@"; do
    (($(_term_now_us) < deadline)) || return 1
    sleep 0.05
  done
}

# term_poll DESCRIPTION COMMAND...: polls until COMMAND succeeds, failing the
# test with DESCRIPTION after the deadline.
term_poll() {
  local what=$1
  shift
  term_try "$@" || term_fail "timed out waiting for $what"
}

_term_screen_has() { term_screen | grep -qF -- "$1"; }
_term_screen_lacks() { ! term_screen | grep -qF -- "$1"; }
_term_screen_matches() { term_screen | grep -qE -- "$1"; }
_term_row_is() { [[ "$(term_row "$1")" =~ $2 ]]; }
_term_title_is() { [[ "$(term_title)" == "$1" ]]; }
_term_exited() { [[ -s "$TERM_WORK/rc" ]]; }

term_wait_screen() { term_poll "the screen to show '$1'" _term_screen_has "$1"; }
term_wait_gone() { term_poll "'$1' to leave the screen" _term_screen_lacks "$1"; }
term_wait_match() { term_poll "the screen to match /$1/" _term_screen_matches "$1"; }
# term_wait_row N REGEX: row N matches the extended regular expression.
term_wait_row() { term_poll "row $1 to match /$2/" _term_row_is "$1" "$2"; }
term_wait_title() { term_poll "the pane title '$1'" _term_title_is "$1"; }

# term_expect_exit CODE: waits for the program to end with CODE and checks
# that it left the terminal's settings as it found them.
term_expect_exit() {
  term_poll "the program to end" _term_exited
  local code
  code=$(cat "$TERM_WORK/rc")
  [[ "$code" == "$1" ]] || term_fail "exit code $code, expected $1"
  cmp -s "$TERM_WORK/stty.before" "$TERM_WORK/stty.after" ||
    term_fail "terminal settings changed: $(cat "$TERM_WORK/stty.before") -> $(cat "$TERM_WORK/stty.after")"
}

term_expect_running() { _term_exited && term_fail "the program ended with $(cat "$TERM_WORK/rc")"; return 0; }

# The pane's shell, which runs the program as its child.
term_pane_pid() { term_tmux display -p -t "$TERM_SESSION" '#{pane_pid}'; }
_term_child() { pgrep -P "$(term_pane_pid)" >/dev/null; }
# The process the pane's shell runs (the program, or script around it).
term_program_pid() {
  term_poll "the program to start" _term_child
  pgrep -P "$(term_pane_pid)" | head -n 1
}
