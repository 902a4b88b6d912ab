#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan in build-fuzz/ and runs
# one target, or all of them side by side, for the given number of seconds.
#
#   fuzz/run.sh TARGET|all SECONDS [LIBFUZZER_OPTION]...
#   fuzz/run.sh list
#
# TARGET is a name from fuzz/CMakeLists.txt (record_reader, purge_record, ...).
# Each target starts from its committed seeds in fuzz/corpus/TARGET and keeps
# what it finds new in build-fuzz/corpus/TARGET, which later runs start from
# too. A failing input is saved under build-fuzz/findings/TARGET/ and the
# run ends with status 1; the log of each run is build-fuzz/logs/TARGET.log.
# Reproduce a finding with build-fuzz/fuzz/fuzz_TARGET FILE.
#
# Installs what is missing first, through scripts/install-deps --fuzz: the
# build's and the tests' packages and Debian 12's own clang 14 with its
# sanitizer and libFuzzer runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(record_reader purge_record listing_line screen plain_stream cp437 dos_path error_box)

usage() {
  echo "usage: fuzz/run.sh TARGET|all SECONDS [LIBFUZZER_OPTION]...   (targets: ${targets[*]})" >&2
  exit 2
}
if [[ ${1:-} == list ]]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
[[ $# -ge 2 && $2 =~ ^[0-9]+$ && $2 -gt 0 ]] || usage
which=$1 seconds=$2
shift 2
if [[ $which == all ]]; then
  run=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $which "* ]] || usage
  run=("$which")
fi

# What is missing: the build's and the tests' packages and Debian 12's own
# clang 14 with its sanitizer and libFuzzer runtime (one line per stage;
# apt's output goes to install-deps.log).
IDSTOOLS_DEPS_CALLER=fuzz/run.sh scripts/install-deps --fuzz

build=$PWD/build-fuzz  # absolute: a target may change its working directory
mkdir -p "$build/logs"
# The build's output is shown only when it fails.
echo "fuzz/run.sh: building ${#run[@]} fuzz target(s) in build-fuzz/ ..."
started=$SECONDS
if ! { CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DIDSTOOLS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --parallel "$(nproc)" --target "${run[@]/#/fuzz_}"; } >"$build/logs/build.log" 2>&1; then
  cat "$build/logs/build.log" >&2
  echo "fuzz/run.sh: the build failed" >&2
  exit 1
fi
echo "fuzz/run.sh: built in $((SECONDS - started)) s; running them for $seconds s ..."

pids=()
for t in "${run[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # New inputs go to the first directory; the committed seeds stay as they are.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$@" "$build/corpus/$t" "$PWD/fuzz/corpus/$t" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!run[@]}"; do
  t=${run[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
    echo "$t: ${runs:-?} executions in $seconds s, nothing found"
  else
    failed=1
    echo "$t: FAILED (log $build/logs/$t.log)"
    ls "$build/findings/$t/" 2>/dev/null | sed "s|^|  finding: $build/findings/$t/|"
    grep -E 'check failed|ERROR:|runtime error|SUMMARY' "$build/logs/$t.log" | head -5 | sed 's/^/  /'
  fi
done
exit "$failed"
