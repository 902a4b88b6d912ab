# shellcheck shell=bash
# User records built byte by byte for the end-to-end tests, and generated
# user files. Sourced by lib.sh, not run.
#
# A record is a shell variable holding its 177 bytes as 354 hex digits, so
# that NUL and newline bytes survive. Field values are given as printf %b
# escapes ('J\x9aRGEN'). A record starts from rec_base (every byte a
# pattern, to show what is carried over) or rec_empty (every field empty,
# the rest filler); the rec_set family overwrites parts of it; rec_append,
# rec_write and rec_store put it into a file.

RECORD_SIZE=177

declare -A FIELD_OFFSET=([user_name]=0 [last_activity]=29 [tag]=46 [street_address]=81
  [city_state_zip]=117 [code8]=153 [phone]=162)
declare -A FIELD_CAPACITY=([user_name]=27 [last_activity]=16 [tag]=14 [street_address]=35
  [city_state_zip]=35 [code8]=8 [phone]=14)
LEVEL_OFFSET=61

hex_of() { printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# rec_base VAR SEED: every byte from a pattern of SEED, so that byte 28,
# bytes 62 to 80 and every storage tail hold something to be carried over.
rec_base() {
  local -n rec_=$1
  local i hex=
  for ((i = 0; i < RECORD_SIZE; i++)); do
    printf -v hex '%s%02x' "$hex" $(((i * 37 + $2 * 101 + 7) % 256))
  done
  rec_=$hex
}

# rec_empty VAR: every field empty and the level 0; every byte that belongs
# to no value ('#': byte 28, bytes 62 to 80, the storage of each field) is
# filler that a listing must never show.
rec_empty() {
  local -n rec_=$1
  local i field hex=
  for ((i = 0; i < RECORD_SIZE; i++)); do hex+=23; done
  rec_=$hex
  for field in "${!FIELD_OFFSET[@]}"; do rec_set "$1" "$field" ''; done
  rec_level "$1" 0
}

# rec_put VAR OFFSET HEX: overwrites bytes from OFFSET on.
rec_put() {
  local -n rec_=$1
  rec_=${rec_:0:$(($2 * 2))}$3${rec_:$(($2 * 2 + ${#3}))}
}

# rec_set VAR FIELD VALUE: the length byte and the characters; the storage
# past the new length keeps its bytes.
rec_set() {
  if [[ -z ${FIELD_OFFSET[$2]+set} ]]; then
    echo "rec_set: unknown field '$2'" >&2
    return 1
  fi
  local hex
  hex=$(hex_of "$3")
  local length=$((${#hex} / 2))
  if ((length > ${FIELD_CAPACITY[$2]})); then
    echo "rec_set: '$3' is longer than $2 holds" >&2
    return 1
  fi
  rec_put "$1" "${FIELD_OFFSET[$2]}" "$(printf %02x "$length")$hex"
}

# rec_level VAR LEVEL
rec_level() { rec_put "$1" "$LEVEL_OFFSET" "$(printf %02x "$2")"; }

# rec_fields VAR FIELD=VALUE...: rec_set for each field named, rec_level for
# level=N, rec_put for @OFFSET=HEX (raw bytes, for damaged records).
rec_fields() {
  local var=$1 pair name
  shift
  for pair in "$@"; do
    name=${pair%%=*}
    case $name in
      level) rec_level "$var" "${pair#*=}" ;;
      @*) rec_put "$var" "${name#@}" "${pair#*=}" ;;
      *) rec_set "$var" "$name" "${pair#*=}" || return 1 ;;
    esac
  done
}

# rec_freed VAR: the record as the purge leaves a freed slot.
rec_freed() {
  rec_fields "$1" user_name='***' level=0 street_address='NO Street Address...' \
    city_state_zip='NO City,State ZIP...' code8=NONE phone='(___) ___-____' tag='***'
}

# The record's first BYTES bytes (all of them without BYTES) on stdout.
_rec_bytes() {
  local -n rec_=$1
  local hex=${rec_:0:$((${2:-$RECORD_SIZE} * 2))}
  printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")"
}

# rec_append VAR FILE [BYTES]: appends the record (or its first BYTES bytes).
rec_append() { _rec_bytes "$1" "${3:-}" >>"$2"; }

# rec_write VAR FILE NUMBER: writes the record as record NUMBER (from 1) of
# FILE, over what is there or appended.
rec_write() {
  _rec_bytes "$1" | dd of="$2" bs="$RECORD_SIZE" seek=$(($3 - 1)) conv=notrunc status=none
}

# rec_store FILE NUMBER FIELD=VALUE...: writes a record as record NUMBER
# (from 1) of FILE, over what is there or appended: rec_empty with the
# fields named (rec_fields' forms), so that every byte that belongs to no
# value is filler ('#'), which a listing must never show.
rec_store() {
  local file=$1 number=$2 record
  shift 2
  rec_empty record
  rec_fields record "$@" || return 1
  rec_write record "$file" "$number"
}

# rec_levels FILE FIRST LAST: "number level" of records FIRST..LAST, read
# from the file's bytes.
rec_levels() {
  od -An -v -tu1 -j"$LEVEL_OFFSET" -w"$RECORD_SIZE" "$1" | awk -v first="$2" -v last="$3" \
    'NR >= first && NR <= last { print NR, $1 }'
}

# gen_userfile FILE RECORDS [SEED]: a user file of RECORDS generated
# records (gen_userfile's seed, 1 by default).
gen_userfile() { "$IDSTOOLS_BIN/gen_userfile" --seed "${3:-1}" --records "$2" "$1"; }

# sparse_userfile FILE RECORDS SEED EVERY: a generated user file in which
# only every EVERY-th record is freed (level 0) and every other one is kept
# (level 200, no phone and no street address: no two placeholders), so that
# a purge writes one or two report lines per EVERY records: for a stream of
# report lines that must come slowly, a buffer's worth of records at a time.
sparse_userfile() {
  gen_userfile "$1" "$2" "$3"
  perl -e '
    my ($file, $every) = @ARGV;
    open(my $f, "+<:raw", $file) or die "$file: $!";
    local $/; my $d = <$f>;
    for (my $n = 0; $n * 177 < length $d; ++$n) {
      if ($n % $every == 0) { substr($d, $n * 177 + 61, 1) = chr 0; next; }
      substr($d, $n * 177 + 61, 1) = chr 200;
      substr($d, $n * 177 + 81, 1) = chr 0;
      substr($d, $n * 177 + 162, 1) = chr 0;
    }
    seek($f, 0, 0) or die; print $f $d or die; close($f) or die;
  ' "$1" "$4"
}
