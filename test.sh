#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# end-to-end tests and the checks of the tree (formatting, manual pages, the
# Debian package). Arguments go to ctest (./test.sh -L unit, ./test.sh -R e2e).
# IDSTOOLS_PRESET names another preset (ci: warnings are errors).
set -euo pipefail
cd "$(dirname "$0")"
preset=${IDSTOOLS_PRESET:-default}
scripts/install-deps
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
