#!/usr/bin/env bash
# rollview1, rollview2 and rollview3 in plain mode (output piped): each lists
# exactly the records of its block, one text line per record, from a user
# file that it only reads; the failures end with the run-time error report.
source "$(dirname "${BASH_SOURCE[0]}")/listing_lib.sh"

work=$E2E_WORK
chmod 755 "$work"  # the unprivileged runs below reach into it

# One expected plain line: the record number (at least 3 wide), the access
# level, then the columns as the screen shows them, each value already cut to
# its width by hand and padded here, trailing spaces trimmed as plain mode
# does. Widths in cells: name 20, code 9, phone 15, street 28, city 26, last
# activity 14, a space, tag 12.
expected_line() {
  local LC_ALL=C.UTF-8
  local line column i
  local -a widths=(20 9 15 28 26 14)
  line=$(printf '%-3s %s ' "$1" "$2")
  shift 2
  for i in "${!widths[@]}"; do
    column=$1
    shift
    if ((${#column} > widths[i])); then
      echo "expected_line: '$column' is wider than ${widths[i]}" >&2
      exit 2
    fi
    line+=$column$(printf '%*s' $((widths[i] - ${#column})) '')
  done
  line+=" $1"
  printf '%s\n' "${line%"${line##*[! ]}"}"
}

# --- fixtures -------------------------------------------------------------

# 1,300 generated records with crafted ones at the block edges and where a
# column's rule shows; the directory and file names in upper case.
big=$work/big
mkdir -p "$big/BBS"
big_file=$big/BBS/IDS.BBS
gen_userfile "$big_file" 1300 7
rec_store "$big_file" 1 level=5
rec_store "$big_file" 400 level=255 user_name=ABCDEFGHIJKLMNOPQRSTUVWXYZ! code8=12345678 \
  phone='(555) 123-4567' street_address='1234 NORTHWOOD DR' city_state_zip='NORFOLK, VA 23510' \
  last_activity='12:34:56 Mar 15' tag='***'
# Bytes 0x7F to 0xFE as their code page 437 glyphs.
rec_store "$big_file" 401 level=10 user_name='J\x9aRGEN M\x9aLLER' code8='\x7f\x9b\xfe' \
  phone='\xc9\xcd\xcd\xbb' street_address='K\x94NIGSSTRA\xe1E 12' city_state_zip='M\x9aNCHEN \xb0\xdb' \
  last_activity='01/02/93 \xe0\xe3\xf8' tag=VIP
# ESC and BEL are dropped, a backspace erases the cell before it: the line
# moves left by one place per dropped byte and two per backspace.
rec_store "$big_file" 402 level=7 user_name='EVIL\x1b]2;PWNED\x07' code8='AB\bC' \
  phone='\x1b[2J' street_address='1 MAIN ST' tag=T
rec_store "$big_file" 799 level=20 user_name='LAST OF PART TWO' tag=END
rec_store "$big_file" 800 level=100 user_name='FIRST OF PART THREE'
rec_store "$big_file" 1000 level=1 user_name='ONE THOUSAND'
rec_store "$big_file" 1042 level=42 user_name=FORTY-TWO
# The widest line: four-digit number, three-digit level, every column full.
rec_store "$big_file" 1199 level=200 user_name=NAME-OF-TWENTY-CHARS-XYZ code8=87654321 \
  phone='(999)999-99999' street_address=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi \
  city_state_zip=abcdefghijklmnopqrstuvwxyz012345678 last_activity=ABCDEFGHIJKLMNOP tag=TAG-OF-14-CHRS
rec_store "$big_file" 1200 level=9 user_name='BEYOND THE BLOCK'

small=$work/small
mkdir -p "$small/bbs"
small_file=$small/bbs/ids.bbs
gen_userfile "$small_file" 450 3

# A carriage return inside a field breaks its line there.
split=$work/split
mkdir -p "$split/bbs"
rec_store "$split/bbs/ids.bbs" 1 level=3 user_name=BEFORE
rec_store "$split/bbs/ids.bbs" 2 level=4 user_name=SPLIT city_state_zip='SPRING\rFIELD, IL' tag=T2
rec_store "$split/bbs/ids.bbs" 3 level=5 user_name=AFTER

sums_before=$(sha256sum "$big_file" "$small_file")

# --- the blocks, line for line -------------------------------------------

# label | directory | program | first listed | last listed (0: no line)
blocks=(
  "1300 records, part 1|$big|rollview1|1|399"
  "1300 records, part 2|$big|rollview2|400|799"
  "1300 records, part 3|$big|rollview3|800|1199"
  "450 records, part 1|$small|rollview1|1|399"
  "450 records, part 2|$small|rollview2|400|450"
  "450 records, part 3 (empty)|$small|rollview3|0|0"
)
for row in "${blocks[@]}"; do
  IFS='|' read -r label dir program first last <<<"$row"
  out=$work/out.$program.${dir##*/}
  ll_run_plain "$dir" "$program" "$out" "$work/err"
  expect_eq "$label: exit code" 0 "$ll_rc"
  expect_eq "$label: standard error" "" "$(cat "$work/err")"
  # Every line's record number and access level against the file's bytes.
  data_file=$(echo "$dir"/*/*)
  expected=$( ((first > 0)) && rec_levels "$data_file" "$first" "$last")
  expect_eq "$label: record numbers and levels, line for line" \
    "$expected" "$(awk '{ print $1, $2 }' "$out")"
  expect_eq "$label: line count" $((first > 0 ? last - first + 1 : 0)) "$(wc -l <"$out")"
  expect_true "$label: output is valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$out"
  expect_false "$label: no control character reached the output" \
    env LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$out"
  expect_false "$label: trailing spaces trimmed" env LC_ALL=C grep -q ' $' "$out"
done

# --- the crafted records, exactly ----------------------------------------

line_of() { grep -E "^$2 " "$work/out.$1.big"; }

crafted=(
  "record 1: level 5, empty fields|rollview1|1|1   5"
  "record 400: 3-digit level, long name cut to 20|rollview2|400|$(
    expected_line 400 255 ABCDEFGHIJKLMNOPQRST 12345678 '(555) 123-4567' \
      '1234 NORTHWOOD DR' 'NORFOLK, VA 23510' ' Mar 15' '***')"
  "record 401: bytes 0x7F-0xFE as glyphs|rollview2|401|$(
    expected_line 401 10 'JÜRGEN MÜLLER' '⌂¢■' '╔══╗' 'KöNIGSSTRAßE 12' 'MÜNCHEN ░█' \
      ' απ°' VIP)"
  "record 402: ESC, BEL and backspace in fields|rollview2|402|$(
    printf '402 7 %-18s%-7s%-14s%-28s%-26s%-14s %s' 'EVIL]2;PWNED' AC '[2J' '1 MAIN ST' '' '' T)"
  "record 799: last of part 2|rollview2|799|$(expected_line 799 20 'LAST OF PART TWO' '' '' '' '' '' END)"
  "record 800: first of part 3|rollview3|800|800 100 FIRST OF PART THREE"
  "record 1000: whole 4-digit number|rollview3|1000|1000 1 ONE THOUSAND"
  "record 1042: whole 4-digit number|rollview3|1042|1042 42 FORTY-TWO"
  "record 1199: widest line, every column full|rollview3|1199|$(
    expected_line 1199 200 NAME-OF-TWENTY-CHARS '87654321' '(999)999-99999' \
      ABCDEFGHIJKLMNOPQRSTUVWXYZab abcdefghijklmnopqrstuvwxyz IJKLMNOP TAG-OF-14-CH)"
)
for row in "${crafted[@]}"; do
  IFS='|' read -r label program number expected <<<"$row"
  expect_eq "$label" "$expected" "$(line_of "$program" "$number")"
done
expect_eq "record 1199 is 134 characters, on one line" 134 "$(line_of rollview3 1199 | tr -d '\n' | wc -c)"
expect_false "record 1200 is not listed" grep -q 'BEYOND THE BLOCK' "$work"/out.*
expect_false "no storage past a field's length is listed" grep -q '#' "$work"/out.*.big

ll_run_plain "$split" rollview1 "$work/out.split" "$work/err"
expect_eq "carriage return in a field: exit code" 0 "$ll_rc"
expect_eq "carriage return in a field breaks the line there" "$(
  printf '1   3 BEFORE\n'
  printf '2   4 %-20s%-9s%-15s%-28s%s\n' SPLIT '' '' '' SPRING
  printf '%-19s%-14s %s\n' 'FIELD, IL' '' T2
  printf '3   5 AFTER')" "$(cat "$work/out.split")"

expect_eq "the user files are unchanged" "$sums_before" "$(sha256sum "$big_file" "$small_file")"

# --- read-only ------------------------------------------------------------

# A user file that may only be read, in a directory that may not be written,
# run by a user for whom the modes hold: the file is opened read-only.
ro=$work/readonly
mkdir -p "$ro/bbs"
cp "$small_file" "$ro/bbs/ids.bbs"
chmod 444 "$ro/bbs/ids.bbs"
chmod 555 "$ro/bbs" "$ro"
ll_rc=0
(cd "$ro" && ll_unprivileged "$IDSTOOLS_BIN/rollview2") >"$work/out.ro" 2>"$work/err" || ll_rc=$?
expect_eq "read-only file and directory: exit code" 0 "$ll_rc"
expect_eq "read-only file and directory: standard error" "" "$(cat "$work/err")"
expect_eq "read-only file and directory: the same lines" "$(cat "$work/out.rollview2.small")" \
  "$(cat "$work/out.ro")"

# --- failures -------------------------------------------------------------

# A user file that cannot be opened and one whose last record is partial
# stop with the run-time error report and its code.
fail_dir() {
  local dir=$work/fail.$2
  mkdir "$dir"
  chmod 755 "$dir"
  case $1 in
    missing) mkdir "$dir/bbs" ;;
    nodir) ;;
    denied)
      mkdir "$dir/bbs"
      gen_userfile "$dir/bbs/ids.bbs" 5 1
      chmod 000 "$dir/bbs/ids.bbs"
      ;;
    partial)
      mkdir "$dir/bbs"
      gen_userfile "$dir/bbs/ids.bbs" 11 1
      truncate -s $((177 * 10 + 50)) "$dir/bbs/ids.bbs"
      ;;
  esac
  echo "$dir"
}

case_number=0
# label | setup | program | exit code | lines listed before the stop
failures=(
  "user file missing|missing|rollview1|2|0"
  "no bbs directory|nodir|rollview2|3|0"
  "user file not readable|denied|rollview1|5|0"
  "partial record inside the block|partial|rollview1|100|10"
  "partial record before the block|partial|rollview2|100|0"
)
for row in "${failures[@]}"; do
  IFS='|' read -r label setup program code lines <<<"$row"
  case_number=$((case_number + 1))
  dir=$(fail_dir "$setup" "$case_number")
  ll_rc=0
  (cd "$dir" && ll_unprivileged "$IDSTOOLS_BIN/$program") >"$work/out" 2>"$work/err" </dev/null ||
    ll_rc=$?
  expect_eq "$label: exit code" "$code" "$ll_rc"
  expect_runtime_error "$label: run-time error report" "$work/err" "$code" 'ids.bbs'
  expect_eq "$label: lines listed before the stop" "$lines" "$(wc -l <"$work/out")"
done

# --- signals in plain mode -------------------------------------------------

# In plain mode SIGINT, SIGTERM, SIGHUP and SIGQUIT end a listing with 255 at
# its next event point (the first listed line), not only in a window's key
# wait. The signal comes while the read of the user file is held up by
# strace.
read_call=$(syscall_number read)
if ! command -v strace >/dev/null 2>&1 || [[ -z $read_call ]]; then
  skip "signals in plain mode" "no strace, or the number of read on $(uname -m) is not known here"
else
  for signal in TERM INT HUP QUIT; do
    dir=$work/signal.$signal
    mkdir -p "$dir/bbs"
    gen_userfile "$dir/bbs/ids.bbs" 20 1
    (cd "$dir" && exec env --default-signal=INT,QUIT strace -o /dev/null -P bbs/ids.bbs \
      -e inject=read:delay_enter=1000000 "$IDSTOOLS_BIN/rollview1") >"$work/out" 2>/dev/null </dev/null &
    tracer=$!
    # In a read of the user file: the call's number, and its descriptor the file.
    in_read() {
      local pid call fd
      pid=$(pgrep -P "$tracer" -x rollview1) || return 1
      read -r call fd _ <"/proc/$pid/syscall" 2>/dev/null || return 1
      [[ $call == "$read_call" && $(readlink "/proc/$pid/fd/$((fd))") == */bbs/ids.bbs ]]
    }
    wait_until "rollview1 to read the user file" in_read
    kill -"$signal" "$(pgrep -P "$tracer" -x rollview1)"
    ll_rc=0
    wait "$tracer" || ll_rc=$?
    expect_eq "SIG$signal in plain mode: exit code" 255 "$ll_rc"
    expect_eq "SIG$signal in plain mode: no line listed" 0 "$(wc -l <"$work/out")"
  done
fi

# --- the command line -----------------------------------------------------

# Run where there is no user file: nothing may be read.
empty=$work/empty
mkdir "$empty"
for program in rollview1 rollview2 rollview3; do
  ll_run_plain "$empty" "$program" "$work/out" "$work/err" --help
  expect_eq "$program --help: exit code" 0 "$ll_rc"
  expect_true "$program --help: a version line" grep -q "^$program [0-9]" "$work/out"
  expect_eq "$program --help: its own usage line" "Usage: $program [--help | --version]" "$(head -1 "$work/out")"
  ll_run_plain "$empty" "$program" "$work/out" "$work/err" --version
  expect_eq "$program --version: exit code" 0 "$ll_rc"
  expect_eq "$program --version: one line" 1 "$(grep -c "^$program [0-9]" "$work/out")"
  ll_run_plain "$empty" "$program" "$work/out" "$work/err" --list-all
  expect_eq "$program --list-all: exit code" 64 "$ll_rc"
  expect_eq "$program --list-all: one line on standard error" 1 "$(wc -l <"$work/err")"
  expect_eq "$program --list-all: nothing on standard output" "" "$(cat "$work/out")"
done

finish
