# shellcheck shell=bash
# Helpers of the acctsweep end-to-end tests, on lib.sh: drives X in the
# scratch directory, faults that are undone at exit (mounts, immutable
# files, processes), and runs of the program. Sourced, not run.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ACCTSWEEP="$IDSTOOLS_BIN/acctsweep"

# expect_not_finished LABEL STDOUT_FILE: no completion line.
expect_not_finished() { expect_false "$1" grep -q 'Finished with update' "$2"; }

# expect_incomplete_word LABEL STDERR_FILE NEW_FILE
# A purge that stopped early in plain mode says, in one line on standard
# error, that the new user file is incomplete and how many records it holds.
expect_incomplete_word() {
  local label=$1 file=$2 new_file=$3
  local records expected
  records=$(($(stat -c %s "$new_file") / RECORD_SIZE))
  expected="acctsweep: stopped before the end: the new user file x:\\bbs\\idsnew.bbs ($new_file) is incomplete, $records records written"
  expect_eq "$label" "$expected" "$(cat "$file")"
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
