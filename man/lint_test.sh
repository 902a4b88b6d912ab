#!/usr/bin/env bash
# The manual pages given are clean: no warning from groff (-ww, every warning)
# nor from mandoc's lint (every level, style included), and each renders
# through man -l without a word broken at the end of a line. Exits 77 (skipped) when neither groff nor mandoc is there.
set -u
failures=0 checked=0
for page; do
  if command -v groff >/dev/null; then
    checked=1
    out=$(groff -man -ww -z "$page" 2>&1)
    [[ -z $out ]] || { echo "FAIL: groff on $page:"; echo "$out"; failures=$((failures + 1)); }
    out=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [[ -z $out ]] || { echo "FAIL: groff -Tutf8 on $page:"; echo "$out"; failures=$((failures + 1)); }
  fi
  if command -v mandoc >/dev/null; then
    checked=1
    out=$(mandoc -Tlint -Wall "$page" 2>&1)
    [[ -z $out ]] || { echo "FAIL: mandoc -Tlint on $page:"; echo "$out"; failures=$((failures + 1)); }
  fi
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 >/dev/null)
    [[ -z $out ]] || { echo "FAIL: man -l on $page:"; echo "$out"; failures=$((failures + 1)); }
    # No word broken at a line's end (groff marks the break with U+2010): a
    # command name, an option or a path reads as it is typed.
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -n $'\u2010$')
    [[ -z $out ]] || { echo "FAIL: words broken at a line's end in $page:"; echo "$out"; failures=$((failures + 1)); }
  fi
  echo "checked $page"
done
((checked)) || { echo "skipped: neither groff nor mandoc is installed"; exit 77; }
((failures == 0))
