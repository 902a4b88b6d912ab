#!/usr/bin/env bash
# The source tree configures with BUILD_TESTING off while GoogleTest cannot be
# found at all, and then defines no test target and no test: building the
# programs alone needs no test tool. With the tests on, the same configure
# stops with words that name GoogleTest's Debian package and the way to
# build the programs alone.
#   build_without_tests_test.sh SOURCE_DIR CXX_COMPILER
set -u
src=$1 cxx=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cmake -S "$src" -B "$scratch" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch.log" 2>&1; then
  cat "$scratch.log"
  rm -f "$scratch.log"
  echo "FAIL: configure with BUILD_TESTING=OFF and no GoogleTest"
  exit 1
fi
rm -f "$scratch.log"
echo "ok: configures with BUILD_TESTING=OFF and no GoogleTest"

failures=0
if cmake -S "$src" -B "$scratch/with-tests" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/with-tests.log" 2>&1; then
  echo "FAIL: configure with the tests and no GoogleTest succeeded"
  failures=$((failures + 1))
elif ! words=$(tr -s ' \n' ' ' <"$scratch/with-tests.log") ||
  [[ $words != *libgtest-dev* || $words != *-DBUILD_TESTING=OFF* ]]; then
  echo "FAIL: configure with the tests and no GoogleTest does not name both libgtest-dev and -DBUILD_TESTING=OFF:"
  cat "$scratch/with-tests.log"
  failures=$((failures + 1))
else
  echo "ok: configure with the tests and no GoogleTest names libgtest-dev and -DBUILD_TESTING=OFF"
fi
rm -rf "$scratch/with-tests"

targets=$(cmake --build "$scratch" --target help | awk '{ print $2 }')
for program in acctsweep rollview1 rollview2 rollview3; do
  grep -qx "$program" <<<"$targets" || { echo "FAIL: no target $program"; failures=$((failures + 1)); }
done
test_targets=$(grep -E '_test$|^wintest$|^idstools_test' <<<"$targets")
if [[ -n $test_targets ]]; then
  echo "FAIL: test targets defined with BUILD_TESTING=OFF:" $test_targets
  failures=$((failures + 1))
fi
tests=$(cd "$scratch" && ctest -N | sed -n 's/^Total Tests: //p')
if [[ ${tests:-0} != 0 ]]; then
  echo "FAIL: $tests tests defined with BUILD_TESTING=OFF"
  failures=$((failures + 1))
fi
((failures == 0)) && echo "ok: the programs' targets only"
((failures == 0))
