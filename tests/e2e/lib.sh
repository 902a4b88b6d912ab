# shellcheck shell=bash
# The helper library of the end-to-end tests. Every tests/e2e/*_test.sh
# sources it, directly or through purge_lib.sh or listing_lib.sh, and so
# does tests/package/deb_test.sh; the programs are in $IDSTOOLS_BIN.
# Sourced, not run.
#
#   checks      ok, fail, skip and the expect_* family (eq, match, true,
#               false, same_file, same_text, whole_prefix); finish gives
#               the verdict. A failed check is counted and the script goes
#               on, or, after stop_at_first_failure, the script ends there.
#   waits       wait_until (a failed check at the deadline) and poll_until
#               (false at the deadline) poll for an end state; nothing
#               sleeps for a fixed time. process_stopped, process_gone and
#               syscall_number for waits on a process.
#   run-time    expect_runtime_error (a report on a stream) and
#   errors      runtime_report_re (the report line, for a screen); both
#               reject module 0000.
#   scratch     $E2E_WORK, removed at exit after what at_exit registered
#               and after the script's background jobs are killed.
#   terminal    term_*: a pane of a private tmux server of fixed size, that
#               runs a command or an interactive shell (job control).
#   records     records.sh: user records built byte by byte, generated
#               user files.

[[ -z ${_E2E_LIB_SOURCED:-} ]] || return 0
_E2E_LIB_SOURCED=1
set -u
: "${IDSTOOLS_BIN:?IDSTOOLS_BIN must name the directory of the built programs}"
source "$(dirname "${BASH_SOURCE[0]}")/records.sh"
# tmux runs a pane's command, and script(1) its command, through $SHELL -c,
# or where SHELL is unset through the account's login shell: nobody's is
# nologin, which runs nothing. This bash stands in where SHELL names no shell
# that runs commands.
if [[ -z ${SHELL:-} || ! -x ${SHELL:-} || ${SHELL:-} == */nologin || ${SHELL:-} == */false ]]; then
  export SHELL=$BASH
fi

# ---------------------------------------------------------------------------
# Scratch and clean-up
# ---------------------------------------------------------------------------

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/idstools-e2e.XXXXXX")
_E2E_AT_EXIT=()

# at_exit COMMAND...: runs COMMAND at exit, before the scratch directory is
# removed; the last registered runs first. Only calls made in the script's
# own shell count (not in $(...)). Background jobs of the script that are
# still running are killed before.
at_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  _E2E_AT_EXIT+=("$quoted")
}

_e2e_cleanup() {
  local i jobs
  jobs=$(jobs -p)
  # shellcheck disable=SC2086
  [[ -z $jobs ]] || { kill -KILL $jobs && wait $jobs; } 2>/dev/null
  for ((i = ${#_E2E_AT_EXIT[@]} - 1; i >= 0; i--)); do eval "${_E2E_AT_EXIT[i]}" >/dev/null 2>&1; done
  chmod -R u+rwX "$E2E_WORK" 2>/dev/null
  rm -rf "$E2E_WORK"
}
trap _e2e_cleanup EXIT

# need_space MB: skips the script (exit 77, saying why) unless the scratch
# directory's filesystem has MB megabytes free: for a script that makes
# large files, which a disk that fills up part-way would fail for a reason
# of the machine's, with words that do not say so.
need_space() {
  local free
  free=$(df -Pm "$E2E_WORK" 2>/dev/null | awk 'NR == 2 { print $4 }')
  [[ $free =~ ^[0-9]+$ ]] || return 0
  if ((free < $1)); then
    echo "skipped: needs $1 MB free for its files, and the filesystem of $E2E_WORK has $free MB"
    exit 77
  fi
}

# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------

# Failures are counted in a file, so that a check made in a subshell counts.
_E2E_FAILURES=$E2E_WORK/.failures
: >"$_E2E_FAILURES"
_E2E_STOP=0

# After this, the first failed check ends the script: for scripts whose
# steps build on the state the one before left.
stop_at_first_failure() { _E2E_STOP=1; }

ok() { echo "ok: $*"; }
skip() { echo "SKIP: $1 -- $2"; }

# fail MESSAGE: one failed check. In a terminal test the pane's screen and
# title follow the message.
fail() {
  echo "FAIL: $*" >&2
  echo "$*" >>"$_E2E_FAILURES"
  if [[ -n ${TERM_SOCKET:-} ]]; then
    {
      echo "  --- screen ---"
      term_screen 2>/dev/null | sed 's/^/  | /'
      echo "  --- pane title: $(term_title 2>/dev/null)"
    } >&2
  fi
  ((_E2E_STOP == 0)) || finish
}

# Ends the script: 1 after any failed check, else 0.
finish() {
  local failures
  failures=$(wc -l <"$_E2E_FAILURES")
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# expect_eq LABEL EXPECTED ACTUAL
expect_eq() {
  if [[ "$2" == "$3" ]]; then
    ok "$1"
  elif [[ "$2$3" == *$'\n'* ]]; then
    fail "$1: (- expected, + actual)"
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed '1,2d; s/^/  /' | head -40 >&2
  else
    fail "$1: expected $(printf %q "$2"), got $(printf %q "$3")"
  fi
}

# expect_match LABEL REGEX ACTUAL: ACTUAL matches the extended regular
# expression.
expect_match() {
  if [[ "$3" =~ $2 ]]; then ok "$1"; else fail "$1: $(printf %q "$3") does not match /$2/"; fi
}

# expect_true LABEL COMMAND...: the command succeeds. A failure names the
# command with its arguments, so that it says what it saw
# ("test 52746 -lt 5310000").
expect_true() {
  local label=$1
  shift
  if "$@"; then ok "$label"; else fail "$label (failed: $*)"; fi
}

# expect_false LABEL COMMAND...: the command fails.
expect_false() {
  local label=$1
  shift
  if "$@"; then fail "$label (succeeded: $*)"; else ok "$label"; fi
}

# expect_same_file LABEL EXPECTED ACTUAL: byte for byte; shows the first
# difference as record number and offset within the record.
expect_same_file() {
  local label=$1 expected=$2 actual=$3
  if [[ ! -f $actual ]]; then
    fail "$label: $actual does not exist"
    return
  fi
  if cmp -s "$expected" "$actual"; then
    ok "$label"
    return
  fi
  local first byte
  first=$(cmp "$expected" "$actual" 2>&1 | head -1)
  byte=$(sed -n 's/.* byte \([0-9]*\).*/\1/p' <<<"$first")
  if [[ -n $byte ]]; then
    fail "$label: $first (record $(((byte - 1) / RECORD_SIZE + 1)), offset $(((byte - 1) % RECORD_SIZE)))"
  else
    fail "$label: $first (sizes $(stat -c %s "$expected") and $(stat -c %s "$actual"))"
  fi
}

# expect_same_text LABEL EXPECTED_FILE ACTUAL_FILE: shows a diff on failure.
expect_same_text() {
  if diff -u "$2" "$3" >"$E2E_WORK/.diff"; then
    ok "$1"
  else
    fail "$1:"
    head -40 "$E2E_WORK/.diff" >&2
  fi
}

# expect_whole_prefix LABEL FILE REFERENCE: FILE holds whole records only,
# at least one, and each equals the record at its position in REFERENCE.
expect_whole_prefix() {
  local label=$1 file=$2 reference=$3
  local size
  size=$(stat -c %s "$file" 2>/dev/null || echo missing)
  if [[ $size == missing ]]; then
    fail "$label: $file does not exist"
  elif ((size == 0 || size % RECORD_SIZE != 0)); then
    fail "$label: size $size is not a positive multiple of $RECORD_SIZE"
  elif ! cmp -s -n "$size" "$file" "$reference"; then
    fail "$label: the $((size / RECORD_SIZE)) records differ from the complete run's: $(cmp -n "$size" "$file" "$reference" 2>&1 | head -1)"
  else
    ok "$label ($((size / RECORD_SIZE)) whole records)"
  fi
}

# ---------------------------------------------------------------------------
# Paths that depend on where the tree is
# ---------------------------------------------------------------------------

# preload_path FILE: a path to FILE that LD_PRELOAD takes whole. LD_PRELOAD
# splits its value at spaces and colons, which a checkout path may hold; a
# link in the scratch directory stands in then. False (with a message) where
# the scratch directory's path holds them too.
preload_path() {
  local link=$E2E_WORK/.preload/${1##*/}
  if [[ $1 != *[\ :]* ]]; then
    echo "$1"
  elif [[ $link != *[\ :]* ]]; then
    mkdir -p "${link%/*}" && ln -sf "$1" "$link" && echo "$link"
  else
    echo "preload_path: neither $1 nor $link can be preloaded (a space or colon in the path)" >&2
    return 1
  fi
}

# default_title PROGRAM: the window's default title for the program file
# PROGRAM: its real path, where that is longer than 79 characters cut in
# its middle to 79 ("..." for what is left out, the program's name kept
# whole at its end).
default_title() {
  local path kept tail name
  path=$(realpath "$1")
  if ((${#path} <= 79)); then
    echo "$path"
    return
  fi
  kept=76
  tail=$((kept - kept / 3))
  name=${path##*/}
  ((${#name} <= kept && ${#name} > tail)) && tail=${#name}
  echo "${path:0:kept-tail}...${path: -tail}"
}

# short_program NAME: the path of a copy of the built program NAME in the
# scratch directory, for the tests of the window's title whose expected
# caption rows should not depend on where the tree is: the copy's path is
# short and of a length that does not (with TMPDIR unset:
# /tmp/idstools-e2e.XXXXXX/bin/NAME).
short_program() {
  mkdir -p "$E2E_WORK/bin"
  [[ -x $E2E_WORK/bin/$1 ]] || cp "$IDSTOOLS_BIN/$1" "$E2E_WORK/bin/$1"
  echo "$E2E_WORK/bin/$1"
}

# title_shows SHOWN FULL: SHOWN is the title FULL whole, or FULL shortened in
# its middle (its beginning, "...", its end), as the caption row and the
# terminal's title shorten a title that does not fit.
title_shows() {
  local shown=$1 full=$2 head tail i
  [[ $shown == "$full" ]] && return 0
  [[ $shown == *...* ]] || return 1
  for ((i = 0; i <= ${#shown} - 3; i++)); do
    [[ ${shown:i:3} == ... ]] || continue
    head=${shown:0:i} tail=${shown:i+3}
    if [[ $full == "$head"* && $full == *"$tail" ]] && ((${#head} + ${#tail} < ${#full})); then
      return 0
    fi
  done
  return 1
}

# ---------------------------------------------------------------------------
# Run-time error reports
# ---------------------------------------------------------------------------

# runtime_report_re CODE: the report line "Runtime error 100 at 0501:0030."
# for CODE as an extended regular expression, unanchored. The place must
# name a module: a module number of 0000 does not match.
runtime_report_re() {
  local module='([1-9A-F][0-9A-F]{3}|0[1-9A-F][0-9A-F]{2}|00[1-9A-F][0-9A-F]|000[1-9A-F])'
  printf 'Runtime error %03d at %s:[0-9A-F]{4}\\.' "$((10#$1))" "$module"
}

# expect_runtime_error LABEL FILE CODE [FRAGMENT]: FILE (the program's
# standard error) holds the report: the report line for CODE at a place with
# a module, then one line of plain words, which names FRAGMENT if given;
# from acctsweep, then the line that says what the new user file holds.
expect_runtime_error() {
  local label=$1 file=$2 code=$3 fragment=${4:-}
  local lines first second
  lines=$(wc -l <"$file")
  first=$(sed -n 1p "$file")
  second=$(sed -n 2p "$file")
  if ((lines == 3)) && [[ $(sed -n 3p "$file") == "acctsweep: "*"the new user file "* ]]; then
    lines=2
  fi
  if ((lines != 2)); then
    fail "$label: $lines lines on stderr, expected 2: $(head -c 400 "$file")"
  elif [[ $first == *" at 0000:"* ]]; then
    fail "$label: report line '$first' names no module"
  elif ! [[ $first =~ ^$(runtime_report_re "$code")$ ]]; then
    fail "$label: report line '$first' does not match /^$(runtime_report_re "$code")$/"
  elif [[ $second != *"$fragment"* ]]; then
    fail "$label: plain-words line '$second' does not name '$fragment'"
  else
    ok "$label"
  fi
}

# ---------------------------------------------------------------------------
# Waits
# ---------------------------------------------------------------------------

E2E_DEADLINE=${E2E_DEADLINE:-20}  # seconds for any one expected state

# Microseconds since the epoch.
_e2e_now_us() { echo "${EPOCHREALTIME/./}"; }

# poll_until COMMAND...: polls until COMMAND succeeds; false when the
# deadline (E2E_DEADLINE seconds; set it for the one call to change it)
# passes first.
poll_until() {
  local deadline=$(($(_e2e_now_us) + E2E_DEADLINE * 1000000))
  until "$@"; do
    (($(_e2e_now_us) < deadline)) || return 1
    sleep 0.05
  done
}

# wait_until DESCRIPTION COMMAND...: polls until COMMAND succeeds; after the
# deadline, a failed check "timed out waiting for DESCRIPTION" and false.
wait_until() {
  local what=$1
  shift
  poll_until "$@" && return 0
  fail "timed out waiting for $what"
  return 1
}

# syscall_number NAME: the kernel's number of the system call NAME (read,
# write, ppoll, openat, renameat2 or fsync) on this machine's architecture,
# as /proc/PID/syscall shows it; empty where it is not known here.
syscall_number() {
  case $1:$(uname -m) in
    read:x86_64) echo 0 ;;
    read:aarch64 | read:riscv64 | read:loongarch64) echo 63 ;;
    read:i?86 | read:arm*) echo 3 ;;
    write:x86_64) echo 1 ;;
    write:aarch64 | write:riscv64 | write:loongarch64) echo 64 ;;
    write:i?86 | write:arm*) echo 4 ;;
    ppoll:x86_64) echo 271 ;;
    ppoll:aarch64 | ppoll:riscv64 | ppoll:loongarch64) echo 73 ;;
    ppoll:i?86) echo 309 ;;
    ppoll:arm*) echo 336 ;;
    openat:x86_64) echo 257 ;;
    openat:aarch64 | openat:riscv64 | openat:loongarch64) echo 56 ;;
    openat:i?86) echo 295 ;;
    openat:arm*) echo 322 ;;
    renameat2:x86_64) echo 316 ;;
    renameat2:aarch64 | renameat2:riscv64 | renameat2:loongarch64) echo 276 ;;
    renameat2:i?86) echo 353 ;;
    renameat2:arm*) echo 382 ;;
    fsync:x86_64) echo 74 ;;
    fsync:aarch64 | fsync:riscv64 | fsync:loongarch64) echo 82 ;;
    fsync:i?86 | fsync:arm*) echo 118 ;;
  esac
}

# States of a process of the test's own, for the waits.
process_stopped() { [[ $(_process_state "$1") == T ]]; }
process_gone() { ! kill -0 "$1" 2>/dev/null; }
# The state letter of a process (R, S, T, ...), from /proc.
_process_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # past the command name
  echo "${stat%% *}"
}

# ---------------------------------------------------------------------------
# Terminal tests: the window in a real terminal, a pane of a private tmux
# server. A script calls term_setup once, then term_start for every case;
# the screen and the pane title are read back and polled for.
# ---------------------------------------------------------------------------

TERM_SESSION=idstools

# Skips the script (exit 77) when tmux is missing; starts nothing yet.
term_setup() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped: tmux is not installed"
    exit 77
  fi
  export LC_ALL=C.UTF-8  # the screens read back hold glyphs: grep and [[ =~ ]] see characters
  _TERM_CASES=0
  TERM_SOCKET=idstools-$$-0
  at_exit _term_kill_server
}

_term_kill_server() { term_tmux kill-server >/dev/null 2>&1; }

term_tmux() { tmux -L "$TERM_SOCKET" -f /dev/null "$@"; }

# tmux_flag NAME: a tmux format of the pane (#{NAME}: mouse_sgr_flag,
# pane_title ...); wait_flag NAME VALUE polls until it is VALUE.
tmux_flag() { term_tmux display -p -t "$TERM_SESSION" "#{$1}"; }
_flag_is() { [[ $(tmux_flag "$1") == "$2" ]]; }
wait_flag() { wait_until "#{$1} to be $2" _flag_is "$1" "$2"; }

# term_start W H CMD [ARG]...: runs CMD in a new W x H pane in $E2E_WORK
# with LANG=C.UTF-8 and the TERM tmux sets, ending the case before. Each
# case has a server of its own: a new session never meets the server of
# the case before while that one is still shutting down. The
# pane's title is "idstools-before" when CMD starts; CMD's exit code goes to
# $E2E_WORK/rc, the terminal's settings before and after it to
# $E2E_WORK/stty.*, and the pane stays open after CMD so that what it left
# can be read.
# term_new_server: ends the case before and names the server of the next;
# term_start calls it, and so does a script that starts its own session.
term_new_server() {
  _term_kill_server
  _TERM_CASES=$((_TERM_CASES + 1))
  TERM_SOCKET=idstools-$$-$_TERM_CASES
}

term_start() {
  local width=$1 height=$2
  shift 2
  term_new_server
  rm -f "$E2E_WORK/rc" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after"
  {
    echo 'unset LC_ALL LC_CTYPE LC_MESSAGES LINES COLUMNS; export LANG=C.UTF-8'
    echo "cd $(printf %q "$E2E_WORK")"
    echo "printf '\\033]2;idstools-before\\007'"
    echo 'stty -g > stty.before'
    printf '%q ' "$@"
    echo
    echo 'echo $? > rc.new; stty -g > stty.after; mv rc.new rc'
    echo 'exec cat > /dev/null'
  } >"$E2E_WORK/pane.sh"
  term_tmux new-session -d -s "$TERM_SESSION" -x "$width" -y "$height" \
    "bash $(printf %q "$E2E_WORK/pane.sh")" || fail "tmux could not start the pane"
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

# States of the pane, for the waits and checks.
term_screen_has() { term_screen | grep -qF -- "$1"; }
term_screen_lacks() { ! term_screen | grep -qF -- "$1"; }
term_screen_matches() { term_screen | grep -qE -- "$1"; }
# term_row_is N REGEX: row N matches the extended regular expression.
term_row_is() { [[ "$(term_row "$1")" =~ $2 ]]; }
# term_row_has N TEXT: row N holds TEXT.
term_row_has() { [[ "$(term_row "$1")" == *"$2"* ]]; }
term_title_is() { [[ "$(term_title)" == "$1" ]]; }
term_exited() { [[ -s "$E2E_WORK/rc" ]]; }
term_exit_code_is() { term_exited && [[ "$(cat "$E2E_WORK/rc")" == "$1" ]]; }

term_wait_screen() { wait_until "the screen to show '$1'" term_screen_has "$1"; }
term_wait_gone() { wait_until "'$1' to leave the screen" term_screen_lacks "$1"; }
term_wait_match() { wait_until "the screen to match /$1/" term_screen_matches "$1"; }
term_wait_row() { wait_until "row $1 to match /$2/" term_row_is "$1" "$2"; }
term_wait_title() { wait_until "the pane title '$1'" term_title_is "$1"; }

# term_expect_exit CODE: waits for the program to end with CODE and checks
# that it left the terminal's settings as it found them.
term_expect_exit() {
  wait_until "the program to end" term_exited || return 1
  local code
  code=$(cat "$E2E_WORK/rc")
  [[ "$code" == "$1" ]] || fail "exit code $code, expected $1"
  cmp -s "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" ||
    fail "terminal settings changed: $(cat "$E2E_WORK/stty.before") -> $(cat "$E2E_WORK/stty.after")"
}

term_expect_running() {
  if term_exited; then fail "the program ended with $(cat "$E2E_WORK/rc")"; fi
  return 0
}

# term_shell_start W H: an interactive shell (job control on) in a new W x H pane.
term_shell_start() {
  term_new_server
  rm -f "$E2E_WORK/rc" "$E2E_WORK/pid" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after"
  term_tmux new-session -d -s "$TERM_SESSION" -x "$1" -y "$2" \
    "cd $(printf %q "$E2E_WORK") && unset LC_ALL && LANG=C.UTF-8 PS1='prompt\$ ' exec bash --norc --noprofile -i"
  term_wait_screen 'prompt$'
}

# term_shell_run CMD [ARG]...: types a command line that runs CMD as one job,
# with its pid in $E2E_WORK/pid, its exit code in $E2E_WORK/rc and the
# terminal's settings around it as term_start records them.
term_shell_run() {
  local line
  rm -f "$E2E_WORK/rc" "$E2E_WORK/pid" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after"
  line="( printf '\\033]2;idstools-before\\007'; stty -g > stty.before;"
  line+=" sh -c 'echo \$\$ > pid; exec \"\$0\" \"\$@\"' $(printf '%q ' "$@");"
  line+=" echo \$? > rc.new; stty -g > stty.after; mv rc.new rc )"
  term_keys -l "$line"
  term_keys Enter
  wait_until "the program to start" test -s "$E2E_WORK/pid"
}

# The pane's shell, which runs the program as its child.
term_pane_pid() { term_tmux display -p -t "$TERM_SESSION" '#{pane_pid}'; }
_term_child() { pgrep -P "$(term_pane_pid)" >/dev/null; }
# The process the pane's shell runs (the program, or script around it).
term_program_pid() {
  wait_until "the program to start" _term_child || return 1
  pgrep -P "$(term_pane_pid)" | head -n 1
}
