# shellcheck shell=bash
# Helpers of the listing programs' end-to-end tests (rollview1..3): checks
# that count failures, crafted user records (records.sh), runs of a program
# in plain mode. The terminal runs use lib.sh. Sourced, not run.

: "${IDSTOOLS_BIN:?IDSTOOLS_BIN must name the directory of the built programs}"

# ---------------------------------------------------------------- checks ---

ll_failures=0

ll_fail() {
  echo "FAIL: $*" >&2
  ll_failures=$((ll_failures + 1))
}

# ll_expect_eq LABEL EXPECTED ACTUAL
ll_expect_eq() {
  if [[ "$2" != "$3" ]]; then
    ll_fail "$1"
    printf '  expected: [%s]\n  actual:   [%s]\n' "$2" "$3" >&2
  fi
}

# Ends the test: exit 1 after any failure.
ll_finish() {
  if ((ll_failures > 0)); then
    echo "$ll_failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# --------------------------------------------------------- user records ---

source "${BASH_SOURCE[0]%/*}/records.sh"

# ll_put_record FILE NUMBER FIELD=VALUE...: writes a record as record NUMBER
# (from 1) of FILE, over what is there or appended. Fields (rec_fields'
# names, and level=N) not named are empty, the level 0; every byte that
# belongs to no value is filler ('#'), which the listing must never show.
ll_put_record() {
  local file=$1 number=$2 record
  shift 2
  rec_empty record
  rec_fields record "$@" || return 1
  rec_write record "$file" "$number"
}

# ll_levels FILE FIRST LAST: "number level" of records FIRST..LAST, read from
# the file's bytes.
ll_levels() {
  od -An -v -tu1 -j"$LEVEL_OFFSET" -w"$RECORD_SIZE" "$1" | awk -v first="$2" -v last="$3" \
    'NR >= first && NR <= last { print NR, $1 }'
}

# ll_sample FILE RECORDS SEED: a generated user file.
ll_sample() {
  "$IDSTOOLS_BIN/gen_userfile" --seed "$3" --records "$2" "$1"
}

# ------------------------------------------------------------ plain runs ---

# ll_run_plain DIR PROGRAM OUT ERR [ARGS...]: runs PROGRAM in DIR with its
# output piped to files; sets ll_rc to its exit code.
ll_run_plain() {
  local dir=$1 program=$2 out=$3 err=$4
  shift 4
  ll_rc=0
  (cd "$dir" && exec "$IDSTOOLS_BIN/$program" "$@") >"$out" 2>"$err" </dev/null || ll_rc=$?
}

# Runs a command as a user without special rights: as root, the nobody
# account, so that file modes are really enforced; otherwise as it is.
ll_unprivileged() {
  if (($(id -u) == 0)); then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}
