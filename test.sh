#!/usr/bin/env bash
# Installs what the build and the tests need where it is missing, builds, and
# runs every test: the unit tests, the end-to-end tests and the checks of the
# tree (formatting, manual pages, the Debian package). Arguments go to ctest
# (./test.sh -L unit, ./test.sh -R e2e). IDSTOOLS_PRESET names another preset
# (ci: warnings are errors). At the end it names every test, or part of one,
# that was skipped here, with the reason the test gave.
set -euo pipefail
cd "$(dirname "$0")"
preset=${IDSTOOLS_PRESET:-default}
IDSTOOLS_DEPS_CALLER=./test.sh scripts/install-deps
# BUILD_TESTING on even where the build directory was configured without the
# tests by hand (cmake -B build -DBUILD_TESTING=OFF); a run that finds no
# test is a failure, not a pass.
cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset"
status=0
ctest --preset "$preset" --no-tests=error "$@" || status=$?

# The skips, from the log of the run that just ended (the newest of the
# build directories'). ctest only says "Skipped" of a whole test, and
# nothing of a part that an end-to-end script skipped; the tests say why:
# a script skipped whole prints "skipped: WHY" (exit code 77), a part of
# one "SKIP: WHAT -- WHY", a GoogleTest case its message after "Skipped".
log=$(ls -t build*/Testing/Temporary/LastTest.log 2>/dev/null | head -n 1) || true
if [[ -n $log ]]; then
  skips=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next }
    /^skipped: / || /^SKIP: / { sub(/^(skipped|SKIP): /, ""); print "  " test ": " $0; next }
    reason { print "  " test ": " $0; reason = 0; next }
    /: Skipped$/ { reason = 1 }' "$log" | sort -u)
  if [[ -n $skips ]]; then
    echo "skipped here ($(wc -l <<<"$skips")), each with its reason (DEVELOPING.md, \"Testing\", says which parts need root):"
    echo "$skips"
  fi
fi
exit "$status"
