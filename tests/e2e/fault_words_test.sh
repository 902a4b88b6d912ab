#!/usr/bin/env bash
# Faults that ended a run without a word, each with the real fault: a file
# size limit of 0 (ulimit -f 0) with standard error a file, which cannot take
# the report either: it goes to the terminal, or without one to the system
# log (a socket of the test's own in the place of /dev/log); a rollview
# whose reader went away before its first write (a pipe whose read end is
# closed); and standard output failing mid-report (/dev/full, a full tmpfs),
# after which the new file holds no freed slot whose report line reached
# no one.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

BOARD=$E2E_WORK/board
mkdir -p "$BOARD/bbs"
gen_userfile "$BOARD/bbs/ids.bbs" 2000 41

board() {
  local x
  x=$(pl_drive "$1")
  cp "$BOARD/bbs/ids.bbs" "$x/bbs/ids.bbs"
  echo "$x"
}

# --------------------------------------------- a file size limit of 0

# In a terminal: standard output and error are files that the limit stops;
# the report reaches the terminal.
test_size_limit_terminal() {
  if ! command -v tmux >/dev/null; then
    skip "ulimit -f 0 in a terminal" "no tmux"
    return
  fi
  local x label="ulimit -f 0, output and error files, in a terminal"
  x=$(board limit-terminal)
  term_setup
  term_start 120 30 bash -c 'ulimit -f 0; BBS_DRIVE_X=$1 "$2" >"$1/run.out" 2>"$1/run.err"' - "$x" "$ACCTSWEEP"
  term_expect_exit 101
  term_wait_match "^$(runtime_report_re 101)"
  term_wait_screen "File too large"
  expect_eq "$label: nothing in the error file" "" "$(cat "$x/run.err")"
  expect_eq "$label: nothing in the new file" 0 "$(stat -c %s "$x/bbs/idsnew.bbs")"
}

# Without a terminal (a new session, as under cron): the report reaches the
# system log. The test's own socket takes /dev/log's place in a mount
# namespace of the run's own (root only).
test_size_limit_no_terminal() {
  if ! pl_is_root || ! command -v unshare >/dev/null || ! unshare -m true 2>/dev/null; then
    skip "ulimit -f 0 without a terminal" "needs root (a mount namespace, for a /dev/log of the test's own)"
    return
  fi
  local x label="ulimit -f 0, output and error files, no terminal"
  x=$(board limit-log)
  local dev=$x/dev
  mkdir "$dev"
  cp -a /dev/null /dev/zero /dev/urandom "$dev/"
  perl -MIO::Socket::UNIX -MSocket -e '
    my ($path, $out, $ready) = @ARGV;
    my $s = IO::Socket::UNIX->new(Type => SOCK_DGRAM, Local => $path) or die "$path: $!";
    open(my $r, ">", $ready) or die; close $r;
    open(my $o, ">>", $out) or die; $o->autoflush(1);
    while (defined $s->recv(my $m, 4096)) { print $o "$m\n"; }' "$dev/log" "$x/syslog" "$x/listening" &
  local listener=$!
  wait_until "$label: the log listens" test -e "$x/listening" || return
  local rc=0
  setsid -w unshare -m bash -c 'mount --bind "$1" /dev && ulimit -f 0 && BBS_DRIVE_X=$2 exec "$3" \
    </dev/null >"$2/run.out" 2>"$2/run.err"' - "$dev" "$x" "$ACCTSWEEP" || rc=$?
  expect_eq "$label: exit code" 101 "$rc"
  expect_eq "$label: nothing in the error file" "" "$(cat "$x/run.err")"
  wait_until "$label: the report in the log" grep -q "File too large" "$x/syslog"
  expect_match "$label: the report line in the log" "acctsweep\\[[0-9]+\\]: $(runtime_report_re 101)" \
    "$(cat "$x/syslog")"
  expect_match "$label: its words in the log" "acctsweep\\[[0-9]+\\]: write .*: File too large" "$(cat "$x/syslog")"
  kill "$listener"
  wait "$listener" 2>/dev/null
}

# ------------------------------------------------- the reader gone at once

# Standard output a pipe whose read end is closed before the program starts:
# its first write meets EPIPE.
with_reader_gone() {
  perl -e 'pipe(R, W) or die; close R; open(STDOUT, ">&W") or die; close W; exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!"' "$@"
}

test_reader_gone() {
  local x program
  x=$(board reader-gone)
  for program in rollview1 rollview2 rollview3; do
    local label="$program, the reader gone before its first write" rc=0
    (cd "$x" && with_reader_gone "$IDSTOOLS_BIN/$program" </dev/null 2>"$x/$program.err") || rc=$?
    expect_eq "$label: exit code" 255 "$rc"
    expect_eq "$label: the word" \
      "$program: stopped: the reader of standard output went away before the whole listing reached it" \
      "$(cat "$x/$program.err")"
  done
  local label="acctsweep, the reader gone before its first write" rc=0
  BBS_DRIVE_X=$x with_reader_gone "$ACCTSWEEP" </dev/null 2>"$x/acctsweep.err" || rc=$?
  expect_eq "$label: exit code" 255 "$rc"
  expect_incomplete_word "$label: the word" "$x/acctsweep.err" "$x/bbs/idsnew.bbs"
  : >"$x/nothing"
  expect_report_covers "$label: the new file" "$x" "$x/nothing"
}

# ------------------------------------------ standard output failing mid-report

# /dev/full takes nothing; a tmpfs of 16 KB takes the first 16 KB of the
# report (about 40 KB, one block at the end) and then is full. Either way
# 101, and the new file keeps only the records whose report lines were
# delivered whole.
test_output_fails() {
  local where
  for where in /dev/full tmpfs; do
    local x label="standard output on $where fails mid-report" out
    x=$(board "out-${where//\//-}")
    if [[ $where == tmpfs ]]; then
      if ! pl_can_mount; then
        skip "$label" "mounting is not permitted here (needs root)"
        continue
      fi
      mkdir "$x/small"
      pl_mount -t tmpfs -o size=16k tmpfs "$x/small" || continue
      out=$x/small/report
    else
      out=/dev/full
    fi
    RC=0
    BBS_DRIVE_X=$x "$ACCTSWEEP" </dev/null >"$out" 2>"$x/run.err" || RC=$?
    expect_eq "$label: exit code" 101 "$RC"
    expect_eq "$label: the report line" 1 "$(grep -cE "^$(runtime_report_re 101)$" "$x/run.err")"
    expect_true "$label: the report names standard output" \
      grep -q "^write standard output: No space left on device$" "$x/run.err"
    local delivered=$x/delivered
    if [[ $where == tmpfs ]]; then cp "$out" "$delivered"; else : >"$delivered"; fi
    expect_report_covers "$label: the new file" "$x" "$delivered"
  done
}

test_size_limit_terminal
test_size_limit_no_terminal
test_reader_gone
test_output_fails
finish
