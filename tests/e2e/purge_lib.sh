# Helpers for the acctsweep end-to-end tests: checks with a failure count, a
# scratch directory that is cleaned up (mounts, immutable files, processes),
# the records a purge starts from and leaves, and runs of the program.
#
# Source it from a *_test.sh; it needs IDSTOOLS_BIN (the built programs).

set -u

: "${IDSTOOLS_BIN:?IDSTOOLS_BIN must name the directory of the built programs}"
ACCTSWEEP="$IDSTOOLS_BIN/acctsweep"
GEN_USERFILE="$IDSTOOLS_BIN/gen_userfile"
source "${BASH_SOURCE[0]%/*}/records.sh"

# ---------------------------------------------------------------- checks

PL_FAILURES=0

pl_fail() {
  echo "FAIL: $*" >&2
  PL_FAILURES=$((PL_FAILURES + 1))
}

pl_ok() { echo "ok: $*"; }

pl_skip() { echo "SKIP: $1 -- $2"; }

# expect_eq LABEL EXPECTED ACTUAL
expect_eq() {
  if [[ "$2" == "$3" ]]; then pl_ok "$1"; else pl_fail "$1: expected '$2', got '$3'"; fi
}

# expect_true LABEL COMMAND...: the command succeeds.
expect_true() {
  local label=$1
  shift
  if "$@"; then pl_ok "$label"; else pl_fail "$label"; fi
}

# expect_same_file LABEL EXPECTED ACTUAL: byte for byte; shows the first
# difference as record number and offset within the record.
expect_same_file() {
  local label=$1 expected=$2 actual=$3
  if [[ ! -f $actual ]]; then
    pl_fail "$label: $actual does not exist"
    return
  fi
  if cmp -s "$expected" "$actual"; then
    pl_ok "$label"
    return
  fi
  local first
  first=$(cmp "$expected" "$actual" 2>&1 | head -1)
  local byte
  byte=$(sed -n 's/.* byte \([0-9]*\).*/\1/p' <<<"$first")
  if [[ -n $byte ]]; then
    pl_fail "$label: $first (record $(((byte - 1) / RECORD_SIZE + 1)), offset $(((byte - 1) % RECORD_SIZE)))"
  else
    pl_fail "$label: $first (sizes $(stat -c %s "$expected") and $(stat -c %s "$actual"))"
  fi
}

# expect_same_text LABEL EXPECTED_FILE ACTUAL_FILE: shows a diff on failure.
expect_same_text() {
  if diff -u "$2" "$3" >"$PL_TMP/diff.txt"; then
    pl_ok "$1"
  else
    pl_fail "$1:"
    head -40 "$PL_TMP/diff.txt" >&2
  fi
}

# expect_whole_prefix LABEL FILE REFERENCE: FILE holds whole records only,
# at least one, and each equals the record at its position in REFERENCE.
expect_whole_prefix() {
  local label=$1 file=$2 reference=$3
  local size
  size=$(stat -c %s "$file" 2>/dev/null || echo missing)
  if [[ $size == missing ]]; then
    pl_fail "$label: $file does not exist"
  elif ((size == 0 || size % RECORD_SIZE != 0)); then
    pl_fail "$label: size $size is not a positive multiple of $RECORD_SIZE"
  elif ! cmp -s -n "$size" "$file" "$reference"; then
    pl_fail "$label: the $((size / RECORD_SIZE)) records differ from the complete run's: $(cmp -n "$size" "$file" "$reference" 2>&1 | head -1)"
  else
    pl_ok "$label ($((size / RECORD_SIZE)) whole records)"
  fi
}

# expect_runtime_error LABEL STDERR_FILE CODE PATH_FRAGMENT: the report is
# the template line with a known place (module not 0000), then one line of
# plain words that names the file.
expect_runtime_error() {
  local label=$1 file=$2 code=$3 fragment=$4
  local first second lines
  lines=$(wc -l <"$file")
  first=$(sed -n 1p "$file")
  second=$(sed -n 2p "$file")
  local pattern
  pattern="^Runtime error $(printf %03d "$code") at [0-9A-F]{4}:[0-9A-F]{4}\.\$"
  if [[ $lines -ne 2 ]]; then
    pl_fail "$label: $lines lines on stderr, expected 2: $(head -c 400 "$file")"
  elif ! [[ $first =~ $pattern ]]; then
    pl_fail "$label: report line '$first' does not match $pattern"
  elif [[ $first == *" at 0000:"* ]]; then
    pl_fail "$label: report line '$first' names no module"
  elif [[ $second != *"$fragment"* ]]; then
    pl_fail "$label: plain-words line '$second' does not name '$fragment'"
  else
    pl_ok "$label"
  fi
}

# expect_incomplete_word LABEL STDERR_FILE NEW_FILE
# A purge that stopped early in plain mode says, in one line on standard
# error, that the new user file is incomplete and how many records it holds.
expect_incomplete_word() {
  local label=$1 file=$2 new_file=$3
  local records expected
  records=$(($(stat -c %s "$new_file") / 177))
  expected="acctsweep: stopped before the end: the new user file x:\\bbs\\idsnew.bbs ($new_file) is incomplete, $records records written"
  expect_eq "$label" "$expected" "$(cat "$file")"
}

# expect_not_finished LABEL STDOUT_FILE
expect_not_finished() {
  if grep -q 'Finished with update' "$2"; then pl_fail "$1: 'Finished with update' was shown"; else pl_ok "$1"; fi
}

pl_finish() {
  if ((PL_FAILURES > 0)); then
    echo "$PL_FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# ------------------------------------------------- scratch and clean-up

PL_TMP=$(mktemp -d "${TMPDIR:-/tmp}/acctsweep-e2e.XXXXXX")
PL_MOUNTS=()
PL_IMMUTABLE=()
PL_PIDS=()

pl_cleanup() {
  local i
  for pid in "${PL_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for ((i = ${#PL_MOUNTS[@]} - 1; i >= 0; i--)); do umount "${PL_MOUNTS[i]}" 2>/dev/null; done
  for f in "${PL_IMMUTABLE[@]}"; do chattr -i "$f" 2>/dev/null; done
  chmod -R u+rwX "$PL_TMP" 2>/dev/null
  rm -rf "$PL_TMP"
}
trap pl_cleanup EXIT

# pl_mount ARGS... TARGET: mount, remembered for clean-up (TARGET last).
pl_mount() {
  mount "$@" 2>/dev/null || return 1
  PL_MOUNTS+=("${!#}")
}

# True when this process may mount (root with CAP_SYS_ADMIN).
pl_can_mount() {
  local probe=$PL_TMP/.mount-probe
  mkdir -p "$probe"
  if mount -t tmpfs -o size=4k tmpfs "$probe" 2>/dev/null; then
    umount "$probe"
    return 0
  fi
  return 1
}

# pl_make_immutable FILE: chattr +i, which stops root too; false if the
# filesystem or the process cannot.
pl_make_immutable() {
  command -v chattr >/dev/null || return 1
  chattr +i "$1" 2>/dev/null || return 1
  PL_IMMUTABLE+=("$1")
}

pl_is_root() { [[ $(id -u) -eq 0 ]]; }

# pl_drive NAME [DIRNAME]: a fresh drive X directory with an empty bbs
# directory (DIRNAME, default "bbs") in it; prints its path.
pl_drive() {
  local drive=$PL_TMP/$1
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

# gen FILE RECORDS [SEED]
gen() { "$GEN_USERFILE" --seed "${3:-1}" --records "$2" "$1"; }

# ------------------------------------------------------ user records
#
# Built with records.sh from rec_base, so that every byte no field claims
# holds something to be carried over.

# rec_fill VAR NAME ACTIVITY LEVEL STREET CITY CODE8 PHONE [TAG]
rec_fill() {
  rec_set "$1" user_name "$2"
  rec_set "$1" last_activity "$3"
  rec_level "$1" "$4"
  rec_set "$1" street_address "$5"
  rec_set "$1" city_state_zip "$6"
  rec_set "$1" code8 "$7"
  rec_set "$1" phone "$8"
  rec_set "$1" tag "${9:-}"
}

# rec_blank VAR: the record as the purge leaves a freed slot.
rec_blank() {
  rec_set "$1" user_name '***'
  rec_level "$1" 0
  rec_set "$1" street_address 'NO Street Address...'
  rec_set "$1" city_state_zip 'NO City,State ZIP...'
  rec_set "$1" code8 NONE
  rec_set "$1" phone '(___) ___-____'
  rec_set "$1" tag '***'
}
