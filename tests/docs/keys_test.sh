#!/usr/bin/env bash
# The keys that each program's --help lists, state by state, are those that
# idstools(7) lists: the same keys, each with the same words. Both are made
# from the window's key table (window/key_table.cpp), which the window's
# help box shows; this finds a page whose lists were written by hand, or a
# build that did not fill them in. The page is read as man renders it, wide
# enough that no line wraps.
#
#   keys_test.sh BIN_DIR PAGE
set -u
bin=$1 page=$2
failures=0
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }

# --help's lists: after a heading line of the window's keys ("Keys ...:",
# "The program waits ...:"), a line "  KEYS  WHAT", the keys and their words
# two spaces or more apart. One "LIST<tab>KEYS<tab>WHAT" a line, LIST the
# list's number.
help_keys() {
  "$bin/$1" --help | awk '
    /^Exit codes:$/ { exit }
    /^(Keys |The program waits ).*:$/ { in_list = 1; list++; next }
    /^[A-Z].*:$/ { in_list = 0; next }
    /^$/ { in_list = 0; next }
    in_list && /^  [^ ]/ {
      line = substr($0, 3)
      split_at = match(line, /   */)
      print list "\t" substr(line, 1, split_at - 1) "\t" substr(line, split_at + RLENGTH) }'
}

# The page's lists: a tagged line "KEYS  WHAT" at the page's indent, and the
# lines below it at the indent of WHAT, where a key does one thing in one
# program and another in others ("acctsweep: WHAT."). A list is a run of
# such lines. One "LIST<tab>KEYS<tab>WHAT" a line, WHAT with the programs'
# names before it where it has them.
page_keys() {
  MANWIDTH=300 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | awk '
    /^       [^ ].*[^ ]  +[^ ]/ {
      if (keys == "") list++
      line = substr($0, 8)
      split_at = match(line, /   */)
      keys = substr(line, 1, split_at - 1)
      column = 7 + split_at - 1 + RLENGTH
      print list "\t" keys "\t" substr(line, split_at + RLENGTH)
      next }
    keys != "" && substr($0, 1, column) ~ /^ +$/ && substr($0, column + 1, 1) != " " {
      print list "\t" keys "\t" substr($0, column + 1); next }
    { keys = "" }'
}

listed=$(page_keys)
if [[ -z $listed ]]; then
  echo "FAIL: $page lists no keys"
  exit 1
fi

# check PROGRAM: each list of its --help is one of the page's lists, line
# for line: the same keys, each with the same words, or with the words the
# page gives for this program.
check() {
  local program=$1 lists out
  lists=$(help_keys "$program")
  if [[ -z $lists ]]; then
    echo "FAIL: $program --help lists no keys"
    failures=$((failures + 1))
    return
  fi
  out=$(awk -F'\t' -v p="$program" '
    # The words of a page line for this program, or "" where they are
    # those of other programs.
    function words_for(w,   names) {
      if (!match(w, /^[a-z0-9]+(, [a-z0-9]+)*: /)) return w
      names = substr(w, 1, RLENGTH - 2)
      if (!index(", " names ", ", ", " p ", ")) return ""
      w = substr(w, RLENGTH + 1)
      sub(/\.$/, "", w)
      return w
    }
    FNR == NR {
      w = words_for($3)
      if (w == "") next
      n = ++page_lines[$1]; page_keys[$1, n] = $2; page_words[$1, n] = w
      next
    }
    { n = ++help_lines[$1]; help_keys[$1, n] = $2; help_words[$1, n] = $3 }
    END {
      bad = 0
      for (h in help_lines) {
        found = 0
        for (l in page_lines) {
          if (page_lines[l] != help_lines[h]) continue
          same = 1
          for (i = 1; i <= help_lines[h]; i++)
            if (page_keys[l, i] != help_keys[h, i] || page_words[l, i] != help_words[h, i]) same = 0
          if (same) found = 1
        }
        if (found) continue
        bad = 1
        printf "FAIL: %s --help lists these keys, which no list of idstools(7) holds as they stand:\n", p
        for (i = 1; i <= help_lines[h]; i++) printf "  %s  %s\n", help_keys[h, i], help_words[h, i]
      }
      exit bad
    }' <(printf '%s\n' "$listed") <(printf '%s\n' "$lists"))
  if [[ $? -ne 0 ]]; then
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: the $(wc -l <<<"$lists") key lines of $program --help, in $(cut -f1 <<<"$lists" | sort -u | wc -l) lists as idstools(7) holds them"
  fi
}

for program in acctsweep rollview1 rollview2 rollview3; do check "$program"; done
((failures == 0))
