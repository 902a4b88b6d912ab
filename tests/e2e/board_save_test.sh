#!/usr/bin/env bash
# A board caught mid-save: a second process (board_saver) saves the user
# file without locking it while the purge runs again and again, in the ways
# a board does: emptied and written again in a loop with no pause, a save
# that pauses half-way (after none, one or 500 of 1,000 records), and a
# writer through a shared mapping, which makes no write(2) at all. A run may
# end with 0 only over a new file that is the purge of one whole version of
# the user file; any other run must end with 32 and its word on standard
# error, without "Finished with update". Each case prints how many of its
# runs ended 0 over a whole version, how many with 32, and how many ended 0
# over a bad file (empty, short or torn): none may, but for as many saves as
# the machine held the board up, mid-save, for longer than the purge watches
# a file (the board counts them); such a run may also end with 100 over a
# file it read ending in part of a record.
#
# One save the purge cannot tell from a finished one is a board that
# pauses, mid-save, for longer than the purge waits for a file to settle,
# and stays paused until the purge has ended: what it read is then the file
# as it stood, whole records, nothing torn. That case is run too, and its
# count is printed, not judged.

source "$(dirname "${BASH_SOURCE[0]}")/purge_lib.sh"

BOARD_SAVER="$IDSTOOLS_BIN/board_saver"
SAVE_RUNS=${SAVE_RUNS:-40}  # purges against each save
SAVE_ONLY=${SAVE_ONLY:-}    # only the cases whose label holds this text
[[ -x $BOARD_SAVER ]] || {
  skip "board saves" "no $BOARD_SAVER (built with the tests)"
  finish
}

# The versions the board saves in turn, and their purges. Every record of
# B differs from A's, so that a torn file is the purge of neither.
VERSIONS=$E2E_WORK/versions
mkdir -p "$VERSIONS"
make_version() {
  local name=$1 records=$2 seed=$3 o
  gen_userfile "$VERSIONS/$name.bbs" "$records" "$seed"
  o=$(pl_drive "oracle-$name")
  cp "$VERSIONS/$name.bbs" "$o/bbs/ids.bbs"
  sweep "$o" "$o/run"
  [[ $RC == 0 ]] || fail "oracle of $name: exit code $RC"
  mv "$o/bbs/idsnew.bbs" "$VERSIONS/$name.new"
  rm -rf "$o"
}
make_version a 1000 31
make_version b 1000 32
make_version big-a 200000 33
make_version big-b 200000 34

# against_saver LABEL JUDGED A B MODE [ARGS...]: the board saves versions A
# and B (names in $VERSIONS) in MODE while SAVE_RUNS purges run one after
# another; JUDGED "judged" fails on any run that ends 0 over a bad file,
# "untold" only prints the count. With CLOCK_AHEAD_MS set, the purges run
# on a wall clock that many milliseconds ahead of the file's times.
against_saver() {
  local label=$1 judged=$2 a=$3 b=$4 mode=$5 preload='' ahead=${CLOCK_AHEAD_MS:-}
  shift 5
  [[ $label == *"$SAVE_ONLY"* ]] || return 0
  if [[ -n $ahead ]]; then
    preload=$(preload_path "$IDSTOOLS_BIN/../lib/libclock_ahead.so") || {
      skip "$label" "no path to the clock library that LD_PRELOAD takes"
      return 0
    }
  fi
  local x
  x=$(pl_drive "save-${label//[^a-z0-9]/-}")
  cp "$VERSIONS/$a.bbs" "$x/bbs/ids.bbs"
  "$BOARD_SAVER" "$mode" "$x/bbs/ids.bbs" "$VERSIONS/$a.bbs" "$VERSIONS/$b.bbs" "$x/ready" "$@" &
  local saver_job=$!
  wait_until "$label: the board starts saving" test -s "$x/ready" || return
  local -A good=([$(sha_of "$VERSIONS/$a.new")]=1 [$(sha_of "$VERSIONS/$b.new")]=1)
  local runs=0 whole=0 refused=0 bad=0 partial=0 rc records bad_sizes=() limit=$SAVE_RUNS
  # A board that never stops writing is waited for 1.5 s at every run.
  [[ $mode == rewrite ]] && limit=$(((SAVE_RUNS + 1) / 2))
  mkdir -p "$x/kept"
  while ((runs < limit)); do
    runs=$((runs + 1))
    LD_PRELOAD=$preload IDSTOOLS_CLOCK_AHEAD_MS=$ahead sweep "$x" "$x/run"
    rc=$RC
    case $rc in
      0)
        if [[ -n ${good[$(sha_of "$x/bbs/idsnew.bbs")]:-} ]]; then
          whole=$((whole + 1))
        else
          bad=$((bad + 1))
          records=$(($(stat -c %s "$x/bbs/idsnew.bbs") / RECORD_SIZE))
          bad_sizes+=("$records")
          cp "$x/bbs/idsnew.bbs" "$x/kept/$runs.bbs"
        fi
        grep -q '^Finished with update$' "$x/run.out" || fail "$label, run $runs: 0 without the completion line"
        ;;
      32)
        refused=$((refused + 1))
        if grep -q 'Finished with update' "$x/run.out" ||
          ! grep -q "ids.bbs ($x/bbs/ids.bbs): the user file changed while it was read" "$x/run.err"; then
          fail "$label, run $runs: 32 without its word, or with the completion line: $(head -c 300 "$x/run.err")"
        fi
        ;;
      100)
        # The file stood still part-written, ending in part of a record, for
        # as long as the purge watches it: as a torn file, the machine must
        # have held the board up.
        if grep -q "^read x:.bbs.ids.bbs (.*): short record, " "$x/run.err" &&
          ! grep -q 'Finished with update' "$x/run.out"; then
          partial=$((partial + 1))
        else
          fail "$label, run $runs: exit code 100 without its word: $(head -c 300 "$x/run.err")"
        fi
        ;;
      *)
        fail "$label, run $runs: exit code $rc: $(head -c 300 "$x/run.err")"
        ;;
    esac
  done
  kill -TERM "$(cat "$x/ready")"
  wait "$saver_job" || fail "$label: the board's saver failed"
  local counts="$runs purges: $whole ended 0 over a whole version, $refused with 32, $bad ended 0 over a bad file"
  ((bad > 0)) && counts+=" (records in those new files: ${bad_sizes[*]})"
  ((partial > 0)) && counts+=", $partial with 100 over a file read ending in a partial record"
  # A save that the machine held up for longer than the purge waits, or
  # than it takes to read and read again, is the case that cannot be told:
  # as many bad runs are excused.
  local held=0
  [[ -s $x/ready.held ]] && held=$(cat "$x/ready.held")
  ((held > 0)) && counts+="; the machine held $held of the board's saves part-written past what a purge can see"
  if [[ $judged == untold ]]; then
    ok "$label (cannot be told, not judged): $counts"
  elif ((bad + partial > held)); then
    fail "$label: $counts"
  else
    ok "$label: $counts"
  fi
}

# A board that saves its 200,000 records again and again, emptying the file
# before each save, without a pause (half as many runs: each waits the
# longest wait); it counts the saves in which the machine held it up between
# two of its writes for longer than 10 ms.
against_saver "emptied and rewritten in a loop, 200,000 records" judged big-a big-b rewrite 10
# A save that empties the file and pauses before it writes anything (an
# empty file is waited for a second); and one that pauses after one or 500
# of its 1,000 records, for less than the purge waits for a file to settle
# (it must see the file stay as it is for 10 ms), at random moments of the
# run. The board counts its saves that the machine held part-written, from
# the truncation to the write of the rest, for longer than that (the last
# argument, in ms).
against_saver "emptied, a pause of 200 ms, then written" judged a b pause 0 200 100 900
against_saver "1 record written, a pause of 4 ms, then the rest" judged a b pause 1 4 30 10
against_saver "500 records written, a pause of 4 ms, then the rest" judged a b pause 500 4 30 10
# The same save on a machine whose file times lag its clock (a virtual
# machine whose host holds up the processor that keeps the time): the file
# written a moment ago looks 50 ms old by its times.
CLOCK_AHEAD_MS=50 against_saver "1 record written, a pause of 4 ms, then the rest, the file's times 50 ms behind the clock" judged a b pause 1 4 30 10
# Through a shared mapping: every record rewritten in place, version A and B
# in turn, with no write(2). A purge reads the file and reads it again well
# within 250 us; ten records and a sleep of the board stretched past that
# left the file standing part A, part B, as a save paused half-way (counted).
against_saver "a writer through a shared mapping" judged a b map 250
# A save paused after 500 records for far longer than the settle: the purge
# that comes in the pause reads 500 whole records of a quiet file.
against_saver "500 records written, a pause of 300 ms, then the rest" untold a b pause 500 300 30

finish
