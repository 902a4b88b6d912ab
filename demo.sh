#!/usr/bin/env bash
# Installs what the build needs where it is missing, builds the programs
# alone (no tests) in build-demo/, generates a sample user file, purges it
# with acctsweep, then lists the purged file with rollview1.
#
#   demo/bbs/ids.bbs          the generated user file (1,300 records)
#   demo/bbs/idsnew.bbs       what acctsweep made of it
#   demo/after/bbs/ids.bbs    a copy of the new user file, for the listing
set -euo pipefail
cd "$(dirname "$0")"
IDSTOOLS_DEPS_CALLER=./demo.sh scripts/install-deps --build
echo "building the programs in build-demo/ ..."
started=$SECONDS
cmake -S . -B build-demo -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo --parallel "$(nproc)" >/dev/null
echo "built in $((SECONDS - started)) s"

bin=build-demo/bin
mkdir -p demo/bbs demo/after/bbs
"$bin/gen_userfile" --seed 1 --records 1300 demo/bbs/ids.bbs

# The tools draw their window only on a terminal that curses can address
# (TERM known, with cursor movement); elsewhere they write plain lines.
if [[ -t 1 ]] && tput cup 0 0 >/dev/null 2>&1; then
  echo "acctsweep: purging demo/bbs/ids.bbs into demo/bbs/idsnew.bbs; close its window with q to see the listing"
else
  echo "acctsweep: purging demo/bbs/ids.bbs into demo/bbs/idsnew.bbs; the output is not a terminal that can"
  echo "show a window, so the report comes as plain text lines, then rollview1's listing of the new file's"
  echo "records 1 to 399, and the demo ends"
fi
status=0
# Drive X of the purge is the demo directory.
BBS_DRIVE_X="$PWD/demo" "$bin/acctsweep" || status=$?
if [ "$status" -ne 0 ]; then
  echo "acctsweep ended with exit code $status" >&2
  exit "$status"
fi

cp demo/bbs/idsnew.bbs demo/after/bbs/ids.bbs
cd demo/after
exec "../../$bin/rollview1"
