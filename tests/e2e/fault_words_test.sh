#!/usr/bin/env bash
# Faults that ended a run without the right word or file, each with the
# real fault: a rollview whose reader went away before its first write (a
# pipe whose read end is closed); and standard output failing mid-report
# (/dev/full, a full tmpfs), after which the new file holds no freed slot
# whose report line reached no one.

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

# ------------------------------------------------- the reader gone at once

# Standard output a pipe whose read end is closed before the program starts:
# its first write meets EPIPE.
with_reader_gone() {
  perl -e 'pipe(R, W) or die; close R; open(STDOUT, ">&W") or die; close W; exec @ARGV or die "$ARGV[0]: $!"' "$@"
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
        skip "$label" "cannot mount"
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

test_reader_gone
test_output_fails
finish
