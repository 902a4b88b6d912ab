#!/usr/bin/env bash
# The exit codes that each program's --help lists (from the table in
# runtime/exit_codes.h) are exactly those of its manual page's EXIT STATUS
# section and of the README's table, each listed once.
#
#   exit_codes_test.sh BIN_DIR SOURCE_DIR
set -u
bin=$1 src=$2
failures=0

# One code a line, in the order given.
help_codes() {
  "$bin/$1" --help | sed -n '/^Exit codes:$/,$p' | sed -nE 's/^ {0,4}([0-9]+)  .*/\1/p'
}
man_codes() {
  sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$src/man/$1.1.in" | sed -nE 's/^\.B ([0-9]+)$/\1/p'
}
# The rows of the README's table for PROGRAM (acctsweep or rollview) and both.
readme_codes() {
  sed -n '/^## Exit codes/,/^## /p' "$src/README.md" |
    sed -nE "s/^\| *([0-9]+) *\| *($1|both) *\|.*/\1/p"
}

# compare LABEL EXPECTED ACTUAL: the same codes, none twice in ACTUAL.
compare() {
  local label=$1 expected=$2 actual=$3 twice
  twice=$(sort -n <<<"$actual" | uniq -d | tr '\n' ' ')
  if [[ -n $twice ]]; then
    echo "FAIL: $label lists $twice more than once"
    failures=$((failures + 1))
  fi
  if [[ -z $actual ]]; then
    echo "FAIL: $label lists no exit code"
    failures=$((failures + 1))
  elif [[ $(sort -nu <<<"$expected") != $(sort -nu <<<"$actual") ]]; then
    echo "FAIL: $label: the codes differ from --help's (- --help, + $label)"
    diff <(sort -nu <<<"$expected") <(sort -nu <<<"$actual") | sed -n 's/^[<>]/  &/p' | sed 's/</-/; s/>/+/'
    failures=$((failures + 1))
  else
    echo "ok: $label: $(sort -nu <<<"$actual" | tr '\n' ' ')"
  fi
}

purge=$(help_codes acctsweep)
compare "acctsweep --help" "$purge" "$purge"
compare "acctsweep(1) EXIT STATUS" "$purge" "$(man_codes acctsweep)"
compare "README's table for acctsweep" "$purge" "$(readme_codes acctsweep)"

listing=$(help_codes rollview1)
compare "rollview1 --help" "$listing" "$listing"
for program in rollview2 rollview3; do
  compare "$program --help" "$listing" "$(help_codes "$program")"
done
compare "rollview(1) EXIT STATUS" "$listing" "$(man_codes rollview)"
compare "README's table for rollview" "$listing" "$(readme_codes rollview)"

((failures == 0))
