#!/usr/bin/env bash
# Faults that ended a run without the right word or file, each with the
# real fault: standard output failing mid-report (/dev/full, a full tmpfs),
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

test_output_fails
finish
