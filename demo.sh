#!/usr/bin/env bash
# Installs what is missing, builds, generates a sample user file, purges it
# with acctsweep, then lists the purged file with rollview1.
#
#   demo/bbs/ids.bbs          the generated user file (1,300 records)
#   demo/bbs/idsnew.bbs       what acctsweep made of it
#   demo/after/bbs/ids.bbs    a copy of the new user file, for the listing
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
echo "building (the first build takes a minute or two) ..."
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

bin=build/bin
mkdir -p demo/bbs demo/after/bbs
"$bin/gen_userfile" --seed 1 --records 1300 demo/bbs/ids.bbs

# Drive X of the purge is the demo directory.
echo "acctsweep: purging demo/bbs/ids.bbs into demo/bbs/idsnew.bbs; close its window with q to see the listing"
status=0
BBS_DRIVE_X="$PWD/demo" "$bin/acctsweep" || status=$?
if [ "$status" -ne 0 ]; then
  echo "acctsweep ended with exit code $status" >&2
  exit "$status"
fi

cp demo/bbs/idsnew.bbs demo/after/bbs/ids.bbs
cd demo/after
exec "../../$bin/rollview1"
