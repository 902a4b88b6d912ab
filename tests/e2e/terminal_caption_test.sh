#!/usr/bin/env bash
# What the caption row says at 80 columns, with acctsweep on a board whose
# report is longer than the 399 rows the window keeps: the notice of the
# rows not kept is the last part to give way; a name freed on a line that
# was not kept is "not found in the 399 rows kept (+N not kept)", and g at
# the top says that rows were lost; the title's cut stays put while the view
# scrolls; while the purge runs the hint is "Ctrl+C to stop", and a q typed
# then does not close the window when the run ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure

drive=$E2E_WORK/x
mkdir -p "$drive/bbs"
gen_userfile "$drive/bbs/ids.bbs" 1300 1
# The first report line frees a name found nowhere else.
rec_store "$drive/bbs/ids.bbs" 1 level=0 user_name='ZELDA QUIMBY' last_activity='01/02/03 Jan 02'
BBS_DRIVE_X=$drive "$IDSTOOLS_BIN/acctsweep" >"$E2E_WORK/report.txt" 2>&1 </dev/null ||
  fail "the plain run failed: $(head -3 "$E2E_WORK/report.txt")"
lines=$(wc -l <"$E2E_WORK/report.txt")
lost=$((lines - 399))
expect_true "the report ($lines lines) is longer than the window keeps" test "$lost" -gt 0
expect_eq "ZELDA QUIMBY is on the first report line only" 1 "$(grep -c 'ZELDA QUIMBY' "$E2E_WORK/report.txt")"

# The title: the caption row's text before the status, two spaces apart.
caption_title() { term_row 0 | sed -E 's/^ //; s/  .*//'; }

echo "case: the finished purge at 80 columns: the notice of the rows not kept stays"
term_start 80 24 env BBS_DRIVE_X="$drive" "$IDSTOOLS_BIN/acctsweep"
term_wait_screen 'Finished with update'
# The title gives way, down to the program's name: all the rest fits.
# The slots freed (the records the purge left at level 0: each was
# reported) go before the key and the rows.
freed=$(od -An -v -tu1 -j61 -w177 "$drive/bbs/idsnew.bbs" | awk '$1 == 0' | wc -l)
term_wait_row 0 "^ \\(Inact\\.\\.\\.in/acctsweep\\)  $freed of 1300 slots freed  \\+$lost earlier rows not kept \\[■\\]\$"
title=$(caption_title)
expect_match "the title keeps the program's name" 'acctsweep\)$' "$title"

echo "case: the title's cut stays put while the view scrolls (at 110 columns, where the rows are shown)"
term_keys q
term_expect_exit 0
term_start 110 24 env BBS_DRIVE_X="$drive" "$IDSTOOLS_BIN/acctsweep"
term_wait_screen 'Finished with update'
term_wait_row 0 "  $freed of 1300 slots freed  q to close  rows 379-399/399  \\+$lost earlier rows not kept \\[■\\]\$"
title=$(caption_title)
rows_shown() { term_row 0 | grep -oE 'rows [0-9]+-[0-9]+/399'; }
rows_moved_from() { [[ $(rows_shown) != "$1" && -n $(rows_shown) ]]; }
for keys in b b b Space k y G; do
  before=$(rows_shown)
  term_keys "$keys"
  wait_until "the view moved by $keys from $before" rows_moved_from "$before"
  expect_eq "the title at $(rows_shown)" "$title" "$(caption_title)"
done

echo "case: g at the top of a ring that lost rows says so"
term_keys g
# The hint gives way to it, and the notice stands for that of the lost rows.
term_wait_row 0 "^ [^ ]+acctsweep\\) +top of the 399 rows kept \\(\\+$lost not kept\\)  $freed of 1300 slots freed  (q to close  )?rows 1-22/399 \\[■\\]\$"
term_wait_row 1 "^$(sed -n "$((lost + 1))p" "$E2E_WORK/report.txt" | sed 's/[][\\.*^$()+?{}|]/\\&/g')"
term_keys j
term_wait_row 0 "  rows 2-23/399  \\+$lost earlier rows not kept \\[■\\]\$"
expect_eq "the title at rows 2-23, as at rows 379-399" "$title" "$(caption_title)"

echo "case: a name freed on a line not kept"
term_keys /
term_keys -l 'zelda quimby'
term_keys Enter
term_wait_row 0 "^ \\([^ ]*acctsweep\\) +not found in the 399 rows kept \\(\\+$lost not kept\\)  $freed of 1300 slots freed  (q to close  )?rows [0-9]+-[0-9]+/399 \\[■\\]\$"
# On a board whose report the window holds whole, the pattern is named.
small=$E2E_WORK/small
mkdir -p "$small/bbs"
gen_userfile "$small/bbs/ids.bbs" 30 1
term_keys q
term_expect_exit 0
term_start 80 24 env BBS_DRIVE_X="$small" "$IDSTOOLS_BIN/acctsweep"
term_wait_screen 'Finished with update'
term_keys / z z z Enter
term_wait_row 0 '  not found: zzz  [0-9]+ of 30 slots freed  (q to close  )?rows '
term_keys q
term_expect_exit 0

echo "case: while the purge runs the hint says how to stop it; a q typed then is dropped"
slow=$E2E_WORK/slow
mkdir -p "$slow/bbs"
# One record in 40 freed, so that a buffer of 5,925 records gives fewer
# report lines than the window keeps: the caption shows the rows before any
# leave the ring. Every read of the user file (a buffer) slowed by 320 ms,
# so that the run is seen.
sparse_userfile "$slow/bbs/ids.bbs" 40000 2 40
term_start 80 24 env BBS_DRIVE_X="$slow" strace -f -o /dev/null -P "$slow/bbs/ids.bbs" -e trace=read \
  -e inject=read:delay_exit=320000 "$IDSTOOLS_BIN/acctsweep"
term_wait_match '^ /[^ ]*acctsweep +Ctrl\+C to stop  rows '
term_keys q
term_keys Q
E2E_DEADLINE=60 term_wait_screen 'Finished with update'
term_wait_row 0 '^ \(I[^ ]*acctsweep\)  1000 of 40000 slots freed  '
term_expect_running
term_keys q
term_expect_exit 0

finish
