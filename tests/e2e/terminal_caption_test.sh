#!/usr/bin/env bash
# What the caption row says at 80 columns, with acctsweep on a board whose
# report is longer than the 399 rows the window keeps: the notice of the
# rows not kept takes its short form ("+N not kept") beside the key hint and
# the rows; a name freed on a line that was not kept is "not found (+N not
# kept)", and g at the top says that rows were lost; the title keeps
# "Inactive" and the program's name, and its cut stays put while the view
# scrolls; while the purge runs the hint is "Ctrl+C or close box: stop", and
# a q typed then does not close the window when the run ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_space 50  # its files take up to 20 MB at once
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

# The program's title is its file's path: a copy whose path is short, so
# that the title ends in the program's name wherever the tree is.
acctsweep=$(short_program acctsweep)

# The title: the caption row's text before the status, two spaces apart.
caption_title() { term_row 0 | sed -E 's/^ //; s/  .*//'; }

echo "case: the finished purge at 80 columns: the short notice of the rows not kept"
term_start 80 24 env BBS_DRIVE_X="$drive" "$acctsweep"
term_wait_screen 'Finished with update'
# The title gives way, keeping "Inactive" and the program's name; the
# notice and the slots freed (the records the purge left at level 0: each
# was reported) take their short forms, and the view's rows give way.
freed=$(od -An -v -tu1 -j61 -w177 "$drive/bbs/idsnew.bbs" | awk '$1 == 0' | wc -l)
term_wait_row 0 "^ \\(Inactive .*acctsweep\\) +$freed/1300 freed  q to close  \\+$lost not kept \\[■\\]\$"
title=$(caption_title)
expect_match "the title keeps Inactive and the program's name" '^\(Inactive .*acctsweep\)$' "$title"

echo "case: at 100 columns the view's rows are shown too"
term_keys q
term_expect_exit 0
term_start 100 24 env BBS_DRIVE_X="$drive" "$acctsweep"
term_wait_screen 'Finished with update'
term_wait_row 0 "^ \\(Inactive .*acctsweep\\) +$freed/1300 freed  q to close  rows 379-399/399  \\+$lost not kept \\[■\\]\$"
title=$(caption_title)

echo "case: the title's cut stays put while the view scrolls"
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
# Its short form stands for the notice of the lost rows.
term_wait_row 0 "^ \\(Inactive .*acctsweep\\) +top \\(\\+$lost not kept\\)  $freed/1300 freed  q to close  rows 1-22/399 \\[■\\]\$"
term_wait_row 1 "^$(sed -n "$((lost + 1))p" "$E2E_WORK/report.txt" | sed 's/[][\\.*^$()+?{}|]/\\&/g')"
term_keys j
term_wait_row 0 "  rows 2-23/399  \\+$lost not kept \\[■\\]\$"
expect_eq "the title at rows 2-23, as at rows 379-399" "$title" "$(caption_title)"

echo "case: a name freed on a line not kept"
term_keys /
term_keys -l 'zelda quimby'
term_keys Enter
term_wait_row 0 "^ \\(Inactive .*acctsweep\\) +not found \\(\\+$lost not kept\\)  $freed/1300 freed  q to close (  rows [0-9]+-[0-9]+/399 )?\\[■\\]\$"
# On a board whose report the window holds whole, the pattern is named.
small=$E2E_WORK/small
mkdir -p "$small/bbs"
gen_userfile "$small/bbs/ids.bbs" 30 1
term_keys q
term_expect_exit 0
term_start 80 24 env BBS_DRIVE_X="$small" "$acctsweep"
term_wait_screen 'Finished with update'
term_keys / z z z Enter
term_wait_row 0 '  not found: zzz  [0-9]+/30 freed  q to close '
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
  -e inject=read:delay_exit=320000 "$acctsweep"
term_wait_match '^ .*acctsweep +Ctrl\+C or close box: stop  rows '
term_keys q
term_keys Q
E2E_DEADLINE=60 term_wait_screen 'Finished with update'
term_wait_row 0 '^ \(Inactive .*acctsweep\) +[0-9]+/40000 freed  q to close  '
term_expect_running
term_keys q
term_expect_exit 0

finish
