#!/usr/bin/env bash
# What the sysop must see first, in a real terminal: at 80 columns on a
# large board the key hint while the purge runs and the note after Ctrl+C,
# beside a title whose cut stays put while the count of rows not kept gains
# digits.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure

drive=$E2E_WORK/x
mkdir -p "$drive/bbs"

echo "case: a large board at 80 columns: the hint while the purge runs, the note after Ctrl+C"
# Every record freed: a line or two each, some 7,900 for a read buffer of
# 5,925 records. Every read slowed by 320 ms, so that the count of rows not
# kept is seen with four digits and then with five while the purge runs.
sparse_userfile "$drive/bbs/ids.bbs" 60000 4 1
term_start 80 24 env BBS_DRIVE_X="$drive" strace -f -o /dev/null -P "$drive/bbs/ids.bbs" -e trace=read \
  -e inject=read:delay_exit=320000 "$IDSTOOLS_BIN/acctsweep"
# The caption row while the purge runs, with the short notice of the rows
# not kept beside the key hint and the rows: each title seen with the count
# of digits it was seen with.
running_re='^ (.*acctsweep) +Ctrl\+C or close box: stop  rows [0-9]+-399/399  \+([0-9]+) not kept \[■\]$'
declare -A titles=()
_seen_five_digits() {
  local row
  row=$(term_row 0)
  [[ $row =~ $running_re ]] || return 1
  titles[${#BASH_REMATCH[2]}]=${BASH_REMATCH[1]}
  ((${#BASH_REMATCH[2]} >= 5))
}
wait_until "a count of rows not kept of five digits, with the hint" _seen_five_digits
echo "titles seen, by the digits of the count: $(declare -p titles)"
expect_eq "the title at five digits" "...acctsweep" "${titles[5]}"
if [[ -n ${titles[4]:-} ]]; then
  expect_eq "the title's cut at four digits as at five" "${titles[5]}" "${titles[4]}"
fi
term_keys C-c
# After Ctrl+C: the note and the hint, beside "Inactive" and the program's name.
term_wait_row 0 '^ \(Inactive .*acctsweep\)  interrupted: new file incomplete  q to close \[■\]$'
term_keys q
term_expect_exit 255

finish
