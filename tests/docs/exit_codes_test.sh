#!/usr/bin/env bash
# Each program's exit codes and their meanings, as its --help lists them
# (from the one table, runtime/exit_codes.h), are those of its manual page's
# EXIT STATUS section: the same codes, each listed once, each with the same
# words. The words are compared as a reader reads them: without the markup
# (roff's .B and .BR, \e and \-), line breaks and runs of spaces as one
# space, the first letter in either case and a full stop at the end left
# out. A page that gives a
# code other words fails, and says which code and both texts.
#
#   exit_codes_test.sh BIN_DIR SOURCE_DIR
set -u
bin=$1 src=$2
failures=0

# Each extractor prints one entry a line: CODE, a tab, the words as written.

# --help: "Exit codes:", then an entry a line that begins with its code,
# continued on lines indented to its words.
help_words() {
  "$bin/$1" --help | sed -n '/^Exit codes:$/,$p' | awk '
    function flush() { if (code != "") print code "\t" words; code = "" }
    /^ *[0-9]+  / { flush(); code = $1; words = $0; sub(/^ *[0-9]+  /, "", words); next }
    /^       +[^ ]/ && code != "" { line = $0; sub(/^ +/, "", line); words = words " " line; next }
    { flush() }
    END { flush() }'
}
# A manual page's EXIT STATUS: ".TP", ".B CODE", then the words up to the
# next .TP or .SH; a macro line gives its arguments (.BR without the spaces
# between them), .PD (the list's spacing) none, roff's \e is a backslash and
# \- a minus.
man_words() {
  sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$src/man/$1.1.in" | awk '
    function flush() { if (code != "") print code "\t" words; code = "" }
    /^\.SH / || /^\.TP/ { flush(); next }
    /^\.PD( |$)/ { next }
    /^\.B [0-9]+$/ && code == "" { code = $2; words = ""; next }
    code == "" { next }
    {
      line = $0
      if (line ~ /^\.BR /) { sub(/^\.BR /, "", line); gsub(/ /, "", line) }
      else if (line ~ /^\.[BI] /) sub(/^\.[BI] /, "", line)
      gsub(/\\e/, "\\", line); gsub(/\\-/, "-", line)
      words = words == "" ? line : words " " line
    }
    END { flush() }'
}
# The words as a reader reads them, entries sorted by code.
normal() {
  awk -F'\t' '{
      w = $2; gsub(/[ \t]+/, " ", w); gsub(/^ | $/, "", w); sub(/\.$/, "", w)
      print $1 "\t" tolower(substr(w, 1, 1)) substr(w, 2) }' | sort -s -n -k1,1
}

# compare LABEL EXPECTED ACTUAL: the entries of ACTUAL against those of
# --help (EXPECTED), code by code.
compare() {
  local label=$1 expected=$2 actual=$3 bad=0 code twice missing extra
  twice=$(cut -f1 <<<"$actual" | uniq -d | tr '\n' ' ')
  [[ -z $twice ]] || { echo "FAIL: $label lists ${twice% } more than once"; bad=1; }
  if [[ -z $actual ]]; then
    echo "FAIL: $label lists no exit code"
    failures=$((failures + 1))
    return
  fi
  missing=$(comm -23 <(cut -f1 <<<"$expected" | sort -u) <(cut -f1 <<<"$actual" | sort -u) | sort -n | tr '\n' ' ')
  extra=$(comm -13 <(cut -f1 <<<"$expected" | sort -u) <(cut -f1 <<<"$actual" | sort -u) | sort -n | tr '\n' ' ')
  [[ -z $missing ]] || { echo "FAIL: $label lacks ${missing% }, which --help lists"; bad=1; }
  [[ -z $extra ]] || { echo "FAIL: $label lists ${extra% }, which --help does not"; bad=1; }
  while IFS=$'\t' read -r code words; do
    local theirs
    theirs=$(awk -F'\t' -v c="$code" '$1 == c { print $2 }' <<<"$actual")
    [[ -n $theirs && $(head -n 1 <<<"$theirs") != "$words" ]] || continue
    echo "FAIL: $label gives $code other words than --help (the table in runtime/exit_codes.h):"
    echo "  --help: $words"
    echo "  $label: $(head -n 1 <<<"$theirs")"
    bad=1
  done <<<"$expected"
  if ((bad)); then
    failures=$((failures + 1))
  else
    echo "ok: $label: $(cut -f1 <<<"$actual" | tr '\n' ' ')with the words of --help"
  fi
}

purge=$(help_words acctsweep | normal)
compare "acctsweep --help" "$purge" "$purge"
compare "acctsweep(1) EXIT STATUS" "$purge" "$(man_words acctsweep | normal)"

listing=$(help_words rollview1 | normal)
compare "rollview1 --help" "$listing" "$listing"
for program in rollview2 rollview3; do
  compare "$program --help" "$listing" "$(help_words "$program" | normal)"
done
compare "rollview(1) EXIT STATUS" "$listing" "$(man_words rollview | normal)"

((failures == 0))
