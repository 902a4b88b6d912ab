#!/usr/bin/env bash
# Out of memory in a real terminal: every allocation of a purge in a tmux
# pane is failed in turn, the terminal library's own among them (loading the
# terminal description, setting up the screen). Each run ends with 0 (the
# window served and closed) or with 203 and its report, and leaves the
# terminal's settings as it found them; never a crash, never a raw terminal.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FAIL_ALLOC="$IDSTOOLS_BIN/../lib/libfail_alloc.so"
[[ -f $FAIL_ALLOC ]] || {
  fail "$FAIL_ALLOC was not built"
  finish
}
term_setup
preload=$(preload_path "$FAIL_ALLOC") || {
  echo "skipped: $FAIL_ALLOC cannot be preloaded from here"
  exit 77
}

mkdir -p "$E2E_WORK/bbs"
gen_userfile "$E2E_WORK/bbs/ids.bbs" 30 2

PPOLL_CALL=$(syscall_number ppoll)
if [[ -z $PPOLL_CALL ]]; then
  echo "skipped: the number of ppoll on $(uname -m) is not known here"
  exit 77
fi

# The sweep runs in the pane: each run in the foreground of the pane's
# terminal, closed by SIGTERM once it waits inactive (in ppoll), then the
# terminal's settings compared with those before.
cat >"$E2E_WORK/sweep.sh" <<'SWEEP'
bin=$1 lib=$2 ppoll=$3 shell=$$
# Closes the run of the moment once it waits inactive.
close_when_waiting() {
  local pid
  while :; do
    pid=$(pgrep -P "$shell" -x acctsweep)
    if [[ -n $pid && $(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null) == "$ppoll" ]]; then
      kill -TERM "$pid"
    fi
    sleep 0.005
  done
}
before=$(stty -g)
: >results
close_when_waiting &
closer=$!
n=1
while ((n < 3000)); do
  rm -f mark
  BBS_DRIVE_X=$PWD LD_PRELOAD=$lib IDSTOOLS_FAIL_ALLOC=$n IDSTOOLS_FAIL_ALLOC_MARK=$PWD/mark \
    "$bin/acctsweep" 2>"err.$n"
  rc=$?
  [[ -f mark ]] || break
  after=$(stty -g)
  if [[ $after == "$before" ]]; then
    echo "$n $rc sane" >>results
  else
    echo "$n $rc changed: $(diff <(tr : '\n' <<<"$before") <(tr : '\n' <<<"$after") | grep '^[<>]' | xargs)" >>results
  fi
  [[ $after == "$before" ]] || stty "$before"
  n=$((n + 1))
done
kill "$closer"
echo "end $n" >>results
SWEEP

term_start 100 30 bash sweep.sh "$IDSTOOLS_BIN" "$preload" "$PPOLL_CALL"
E2E_DEADLINE=180 wait_until "the sweep to end" grep -q '^end' "$E2E_WORK/results" || finish

runs=$(grep -vc '^end' "$E2E_WORK/results")
# No allocation failed at all would mean the allocator was not in place.
expect_true "allocations were failed ($runs)" test "$runs" -gt 0
bad=$(awk '$1 != "end" && (($2 != 0 && $2 != 203) || $3 != "sane")' "$E2E_WORK/results")
expect_eq "each of the $runs allocations failed in turn: 0 or 203, the terminal sane" "" "$bad"
for n in $(awk '$2 == 203 {print $1}' "$E2E_WORK/results"); do
  grep -qE "^$(runtime_report_re 203)\$" "$E2E_WORK/err.$n" || fail "allocation $n: 203 without its report: $(head -c 300 "$E2E_WORK/err.$n")"
done
ok "outcomes: $(awk '$1 != "end" {print $2}' "$E2E_WORK/results" | sort | uniq -c | awk '{printf "%s x%s ", $2, $1}')"
finish
