# shellcheck shell=bash
# Helpers of the acctsweep end-to-end tests, on lib.sh: drives X in the
# scratch directory, faults that are undone at exit (mounts, immutable
# files, processes), and runs of the program. Sourced, not run.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ACCTSWEEP="$IDSTOOLS_BIN/acctsweep"

# expect_not_finished LABEL STDOUT_FILE: no completion line.
expect_not_finished() { expect_false "$1" grep -q 'Finished with update' "$2"; }

# records_words N [KIND]: "1 record", "226 records", "1 whole record": the
# program's words for a count of records. all_records_words N: "its 1
# record", "all 1300 records".
records_words() {
  local n=$1 kind=${2:+$2 }
  if ((n == 1)); then echo "1 ${kind}record"; else echo "$n ${kind}records"; fi
}
all_records_words() { if (($1 == 1)); then echo "its 1 record"; else echo "all $1 records"; fi; }

# expect_incomplete_word LABEL STDERR_FILE NEW_FILE
# A purge that stopped early in plain mode says, in one line on standard
# error, that the new user file is incomplete and how many records it holds.
expect_incomplete_word() {
  local label=$1 file=$2 new_file=$3
  local records expected
  records=$(($(stat -c %s "$new_file") / RECORD_SIZE))
  expected="acctsweep: stopped before the end: the new user file x:\\bbs\\idsnew.bbs ($new_file) is incomplete, $(records_words "$records") written"
  expect_eq "$label" "$expected" "$(cat "$file")"
}

# expect_whole_word LABEL STDERR_FILE NEW_FILE FLUSHED
# A purge stopped after its last record says that the new user file holds
# them all: with FLUSHED "flushed" once it was committed, with "unflushed"
# before that.
expect_whole_word() {
  local label=$1 file=$2 new_file=$3 flushed=$4
  local records named expected
  records=$(($(stat -c %s "$new_file") / RECORD_SIZE))
  named="the new user file x:\\bbs\\idsnew.bbs ($new_file)"
  if [[ $flushed == flushed ]]; then
    expected="acctsweep: stopped at the end: $named is complete, $(all_records_words "$records") flushed to disk, but \"Finished with update\" was not reported"
  else
    expected="acctsweep: stopped at the end: $named holds $(all_records_words "$records"), but was not flushed to disk"
  fi
  expect_eq "$label" "$expected" "$(cat "$file")"
}

# expect_report_covers LABEL DRIVE DELIVERED: after a stop, DRIVE's new user
# file holds whole records, those a purge of the same records of its user
# file alone gives, and every slot freed in them has its report line among
# the lines DELIVERED holds (what the reader got): the report of that purge
# is where DELIVERED begins. No record, and a report that begins anyhow, is
# a new file that says nothing.
expect_report_covers() {
  local label=$1 drive=$2 delivered=$3
  local size check lines
  size=$(stat -c %s "$drive/bbs/idsnew.bbs" 2>/dev/null || echo missing)
  if [[ $size == missing ]] || ((size % RECORD_SIZE != 0)); then
    fail "$label: the new file's size $size is not whole records"
    return
  fi
  check=$(mktemp -d "$E2E_WORK/covers.XXXXXX")
  mkdir "$check/bbs"
  head -c "$size" "$drive/bbs/ids.bbs" >"$check/bbs/ids.bbs"
  BBS_DRIVE_X=$check "$ACCTSWEEP" </dev/null 2>/dev/null | grep -v '^Finished with update$' >"$check/lines"
  lines=$(wc -l <"$check/lines")
  if ! cmp -s "$check/bbs/idsnew.bbs" "$drive/bbs/idsnew.bbs"; then
    fail "$label: the $((size / RECORD_SIZE)) records differ from a purge of the same records"
  elif ! head -n "$lines" "$delivered" | cmp -s - "$check/lines"; then
    fail "$label: $((size / RECORD_SIZE)) records in the new file, whose $lines report lines are not all among the $(wc -l <"$delivered") delivered"
  else
    ok "$label ($((size / RECORD_SIZE)) records, their $lines report lines delivered, of $(wc -l <"$delivered"))"
  fi
  rm -rf "$check"
}

# ------------------------------------------------- waits on the program

WRITE_CALL=$(syscall_number write)
PPOLL_CALL=$(syscall_number ppoll)
# waits_on_stdout PID: a plain-mode program blocked on standard output: in
# a write to it, or in the wait for room in it (the only ppoll of plain
# mode). Where a pipe that nobody reads is full, this is where the run stays.
waits_on_stdout() {
  local call
  call=$(cut -d' ' -f1-2 "/proc/$1/syscall" 2>/dev/null)
  [[ $call == "$WRITE_CALL 0x1" || (-n $PPOLL_CALL && ${call%% *} == "$PPOLL_CALL") ]]
}

# ------------------------------------------------- faults and clean-up

# pl_mount ARGS... TARGET: mount, undone at exit (TARGET last).
pl_mount() {
  mount "$@" 2>/dev/null || return 1
  at_exit umount "${!#}"
}

# True when this process may mount (root with CAP_SYS_ADMIN).
pl_can_mount() {
  local probe=$E2E_WORK/.mount-probe
  mkdir -p "$probe"
  if mount -t tmpfs -o size=4k tmpfs "$probe" 2>/dev/null; then
    umount "$probe"
    return 0
  fi
  return 1
}

# pl_make_immutable FILE: chattr +i, which stops root too, undone at exit;
# false if the filesystem or the process cannot.
pl_make_immutable() {
  command -v chattr >/dev/null || return 1
  chattr +i "$1" 2>/dev/null || return 1
  at_exit chattr -i "$1"
}

pl_is_root() { [[ $(id -u) -eq 0 ]]; }

# pl_drive NAME [DIRNAME]: a fresh drive X directory with an empty bbs
# directory (DIRNAME, default "bbs") in it; prints its path.
pl_drive() {
  local drive=$E2E_WORK/$1
  mkdir -p "$drive/${2:-bbs}"
  echo "$drive"
}

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# ---------------------------------------------------------------- runs

# sweep DRIVE OUT [ARGS...]: runs acctsweep with drive X = DRIVE, standard
# input from /dev/null and standard output to OUT.out (not a terminal: plain
# mode), standard error to OUT.err. Sets RC.
sweep() {
  local drive=$1 out=$2
  shift 2
  RC=0
  BBS_DRIVE_X=$drive "$ACCTSWEEP" "$@" </dev/null >"$out.out" 2>"$out.err" || RC=$?
}
