# shellcheck shell=bash
# Helpers of the listing programs' end-to-end tests (rollview1..3), on
# lib.sh: runs of a program in plain mode, and as a user for whom file modes
# hold. Sourced, not run.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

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
