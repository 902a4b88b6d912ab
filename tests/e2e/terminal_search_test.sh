#!/usr/bin/env bash
# The inactive window's search in a real terminal, typed as a sysop types
# it (UTF-8 from the terminal): case folded over code page 437's letters
# (müller finds MÜLLER and the other way round, josé finds JOSÉ), every
# match in view highlighted and the current one more strongly, ? backward,
# n and N in the last search's direction, a search that runs off the end
# wraps and says so, an empty / Enter repeats, and a pattern longer than the
# caption row keeps the prompt's / in sight.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
term_setup
stop_at_first_failure
wintest=$IDSTOOLS_BIN/wintest

# The rows, in code page 437 (0x9A Ü, 0x81 ü, 0x90 É, 0x82 é): row N of the
# screen holds line N+1. Rows 4, 30 and 50 hold MÜLLER in either case, row
# 30 twice; rows 12 and 40 JOSÉ in either case.
args=(--title Names --size 80x101 --no-track)
for n in $(seq 1 60); do
  case $n in
    5) line=$'   5 HANS M\x9aLLER' ;;
    13) line=$'  13 JOS\x90 GARCIA' ;;
    31) line=$'  31 m\x81ller, anna  and  M\x9aLLER, OTTO' ;;
    41) line=$'  41 jos\x82 lopez' ;;
    51) line=$'  51 ERNA M\x9aLLER' ;;
    *) line=$(printf '%4d USER %d' "$n" "$n") ;;
  esac
  args+=(--line "$line")
done

# The row of the pane, with its attributes (tmux writes only their changes).
attr_row() { term_tmux capture-pane -p -e -t "$TERM_SESSION" | sed -n "$(($1 + 1))p"; }
# current_match ROW TEXT: TEXT in pane row ROW drawn bold and underlined.
current_match() { attr_row "$1" | grep -qP '\e\[(?=[0-9;]*(?<![0-9])1(?![0-9]))(?=[0-9;]*(?<![0-9])4(?![0-9]))[0-9;]*m'"$2"; }
# other_match ROW TEXT: TEXT in pane row ROW reversed only.
other_match() { attr_row "$1" | grep -qP '\e\[7m'"$2"; }
# The pane row that shows screen row line N.
row_of_line() { term_screen | grep -nE "^ *$1 " | cut -d: -f1 | head -1; }

term_start 80 24 "$wintest" "${args[@]}"
term_wait_row 0 '^ \(Inactive Names\) +q to close'
term_keys g
term_wait_row 1 '^   1 USER 1 '

echo "case: müller, typed in small letters, finds MÜLLER"
term_keys /
term_keys -l 'müller'
term_wait_row 0 '^ /müller_ '
term_keys Enter
wait_until "MÜLLER in row 5 the current match" current_match 5 'MÜLLER'
term_wait_row 0 '^ \(Inactive Names\) +q to close  rows 1-22/60'

echo "case: n follows on; every match in view is highlighted, the current one more strongly"
term_keys n
term_wait_row 1 '^  31 '
wait_until "müller in line 31 the current match" current_match 1 'müller'
wait_until "MÜLLER in line 31 highlighted too" other_match 1 'MÜLLER'
term_keys n
wait_until "the second match in line 31 current" current_match 1 'MÜLLER'
wait_until "the first one in line 31 highlighted" other_match 1 'müller'
r51=$(row_of_line 51)
wait_until "line 51's match highlighted in view" other_match "$((r51 - 1))" 'MÜLLER'

echo "case: a search that runs off the end wraps and says so"
term_keys n
wait_until "line 51 the current match" current_match "$((r51 - 1))" 'MÜLLER'
term_keys n
term_wait_row 0 'search wrapped  q to close'
wait_until "line 5 the current match again" current_match "$(($(row_of_line 5) - 1))" 'MÜLLER'
# N goes back, round the other end.
term_keys N
term_wait_row 0 'search wrapped  q to close'
wait_until "line 51 again" current_match "$(($(row_of_line 51) - 1))" 'MÜLLER'

echo "case: MÜLLER in capitals finds müller; josé finds JOSÉ and JOSÉ josé"
term_keys g /
term_keys -l 'MÜLLER'
term_keys Enter
wait_until "line 5" current_match "$(($(row_of_line 5) - 1))" 'MÜLLER'
term_keys g /
term_keys -l 'josé'
term_keys Enter
wait_until "JOSÉ in line 13" current_match "$(($(row_of_line 13) - 1))" 'JOSÉ'
term_keys g /
term_keys -l 'JOSÉ'
term_keys Enter n
wait_until "josé in line 41" current_match "$(($(row_of_line 41) - 1))" 'josé'
# u is not ü.
term_keys / m u l l e r Enter
term_wait_row 0 'not found: muller  q to close'

echo "case: ? searches backward; n and N follow its direction; an empty / repeats"
term_keys G ?
term_wait_row 0 '^ \?_ '
term_keys -l 'müller'
term_keys Enter
wait_until "line 51, the last before the view's bottom" current_match "$(($(row_of_line 51) - 1))" 'MÜLLER'
term_keys n
wait_until "n backward: the second match of line 31" current_match "$(($(row_of_line 31) - 1))" 'MÜLLER'
term_keys N
wait_until "N forward: line 51" current_match "$(($(row_of_line 51) - 1))" 'MÜLLER'
# / with nothing typed: the last pattern again, forward.
term_keys / Enter
term_wait_row 0 'search wrapped'
wait_until "round to line 5" current_match "$(($(row_of_line 5) - 1))" 'MÜLLER'

echo "case: a pattern longer than the row keeps the prompt's / in sight"
long=$(printf 'x%.0s' {1..100})end
term_keys /
term_keys -l "$long"
term_wait_row 0 '^ /x+end_ '
expect_eq "the prompt fills the row up to the close box" 75 "$(term_row 0 | sed -E 's/^ (\/x+end_) .*/\1/' | wc -m | awk '{print $1 - 1}')"
term_keys Escape
term_wait_row 0 '^ \(Inactive Names\)'
term_expect_running
term_keys q
term_expect_exit 0

finish
