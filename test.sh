#!/usr/bin/env bash
# Installs what the build and the tests need where it is missing, builds, and
# runs every test: the unit tests, the end-to-end tests and the checks of the
# tree (formatting, manual pages, the Debian package). Arguments go to ctest
# (./test.sh -L unit, ./test.sh -R e2e). IDSTOOLS_PRESET names another preset
# (ci: warnings are errors).
set -euo pipefail
cd "$(dirname "$0")"
preset=${IDSTOOLS_PRESET:-default}
IDSTOOLS_DEPS_CALLER=./test.sh scripts/install-deps
# BUILD_TESTING on even where the build directory was configured without the
# tests by hand (cmake -B build -DBUILD_TESTING=OFF); a run that finds no
# test is a failure, not a pass.
cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" --no-tests=error "$@"
