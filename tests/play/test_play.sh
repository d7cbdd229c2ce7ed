#!/bin/sh
# kestrane play on real media. Usage:
#   test_play.sh KESTRANE FFPROBE CASE FILE [EXPECTED_CUES]
# CASE is one of
#   full     FILE plays to its end: counts equal ffprobe's, every frame is
#            played, the byte cap discards nothing, the cues equal
#            EXPECTED_CUES, and the cleared set holds nothing
#   cap      FILE plays to its end, its first stream above the byte cap:
#            the cap discards played frames; counts and the cleared set as
#            for full
# Every case that plays a file also checks that no stream held more than the
# cap and its largest frame, and that none played more than it added.
#   damaged  FILE cut at a quarter, half and three quarters, and its head
#            followed by random bytes: each plays what it reads (counts equal
#            ffprobe's; for the cuts, cues a prefix of EXPECTED_CUES) and ends
#            with exit 0, or 1 with a read error (or, with random bytes in
#            its header, is refused in one line); never a crash
#   random   files of random bytes: exit 0 or 1, one line on stderr when 1
#   errors   missing file, empty file, no streams, bad usage
set -u
KESTRANE=$1 FFPROBE=$2 CASE=$3 FILE=${4:-} EXPECTED=${5:-}

# shellcheck source-path=SCRIPTDIR source=../tool/cli_lib.sh
. "$(dirname "$0")/../tool/cli_lib.sh"

# Per stream "index frames bytes" from ffprobe, and the same columns of the
# tool's table, which follows the line that begins with "stream  codec".
probe_counts() {
  "$FFPROBE" -v quiet -show_entries packet=stream_index,size -of default=nw=1 "$1" |
    awk -F= '$1 == "stream_index" { s = $2 }
             $1 == "size" { n[s]++; b[s] += $2; if ($2 > m[s]) m[s] = $2 }
             END { for (s in n) print s, n[s], b[s], m[s] }' | sort -n
}
table_counts() {
  awk 'table && NF >= 9 && $1 ~ /^[0-9]+$/ && $4 > 0 { print $1, $4, $5 }
       /^stream  codec/ { table = 1 }' "$work/out" | sort -n
}

# check_common NAME MEDIA: the table matches ffprobe and the set was left
# empty.
check_common() {
  probe_counts "$2" >"$work/largest"
  cut -d ' ' -f 1-3 "$work/largest" >"$work/probe"
  table_counts >"$work/table"
  check
  if [ ! -s "$work/probe" ] || ! cmp -s "$work/probe" "$work/table"; then
    fail "$1: per-stream frames and bytes differ from ffprobe's (index frames bytes):"
    echo "  ffprobe:"; sed 's/^/  | /' "$work/probe"
    echo "  kestrane:"; sed 's/^/  | /' "$work/table"
  fi
  check
  grep -qx 'after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed' "$work/out" ||
    fail "$1: the set still holds something after the final clear"
  # A stream never holds more than the cap and its largest frame. Table
  # columns: index, kind, codec, frames, bytes, cap-discarded, peak, played.
  awk -v cap=5242880 'FNR == NR { largest[$1] = $4; next }
       table && NF >= 9 && $1 ~ /^[0-9]+$/ {
         if ($8 > $4) bad = bad " stream " $1 " played more than it added;"
         if ($7 > cap + largest[$1]) bad = bad " stream " $1 " held " $7 " bytes;"
       }
       /^stream  codec/ { table = 1 }
       END { if (bad != "") { print bad; exit 1 } }' "$work/largest" "$work/out" >"$work/bad" ||
    fail "$1:$(cat "$work/bad")"
}

cues() {
  grep '^\[' "$work/out"
}

show_output() {
  show "$work/out" "$work/err"
}

# exit_code NAME WANTED: checks $rc.
exit_code() {
  check
  [ "$rc" -eq "$2" ] || { fail "$1: exit code $rc"; show_output; }
}

case "$CASE" in
full)
  if run full play "$FILE"; then
    exit_code full 0
    check_common full "$FILE"
    cues >"$work/cues"
    check
    if ! cmp -s "$work/cues" "$EXPECTED"; then
      fail "full: cues differ from $EXPECTED:"
      diff "$EXPECTED" "$work/cues" | sed 's/^/  | /'
    fi
    check
    awk 'table && NF >= 9 && $1 ~ /^[0-9]+$/ && ($6 != 0 || $8 != $4) { print; bad = 1 }
         /^stream  codec/ { table = 1 }
         END { exit bad }' "$work/out" >"$work/bad" ||
      fail "full: frames discarded by the cap or left unplayed: $(cat "$work/bad")"
  fi
  ;;
cap)
  if run cap play "$FILE"; then
    exit_code cap 0
    check_common cap "$FILE"
    # The cap discards the oldest frames, which have been played already.
    check
    awk 'table && $1 == "0" {
           found = 1
           if ($6 == 0) bad = "nothing discarded"
           else if ($8 != $4) bad = "played " $8 " of " $4
         }
         /^stream  codec/ { table = 1 }
         END {
           if (!found) bad = "no row for stream 0"
           if (bad != "") { print bad; exit 1 }
         }' "$work/out" >"$work/bad" ||
      fail "cap: $(cat "$work/bad")"
  fi
  ;;
damaged)
  size=$(wc -c <"$FILE")
  head -c 4096 "$FILE" >"$work/head-random.bin"
  perl -e 'srand(11); print map { chr(int(rand(256))) } 1 .. 65536' >>"$work/head-random.bin"
  for part in 1 2 3; do
    head -c $((size * part / 4)) "$FILE" >"$work/cut-$part-of-4.bin"
  done
  for media in "$work"/cut-*.bin "$work/head-random.bin"; do
    name=$(basename "$media" .bin)
    run "$name" play "$media" || continue
    check
    case $rc in
    0) ;;
    1)
      # Random bytes may hit the header (an MP4 keeps its index there): then
      # the file is refused at once, in one line.
      if [ "$name" = head-random ] && [ ! -s "$work/out" ] &&
        [ "$(grep -cv '^Kestrane ' "$work/err")" -eq 1 ] && grep -q "^kestrane play: '.*': damaged " "$work/err"; then
        continue
      fi
      tail -n 1 "$work/err" | grep -q "^kestrane play: reading '.*' failed: ." ||
        { fail "$name: exit code 1 without a read error"; show_output; }
      ;;
    *) fail "$name: exit code $rc"; show_output; continue ;;
    esac
    check_common "$name" "$media"
    # What random bytes decode to is anybody's guess; a cut file's cues are
    # the first ones of the whole file.
    [ "$name" = head-random ] && continue
    cues >"$work/cues"
    n=$(wc -l <"$work/cues")
    check
    head -n "$n" "$EXPECTED" | cmp -s - "$work/cues" ||
      { fail "$name: the cues are not the first $n of $EXPECTED:"; sed 's/^/  | /' "$work/cues"; }
  done
  ;;
random)
  for seed in 1 2 3 4; do
    perl -e "srand($seed); print map { chr(int(rand(256))) } 1 .. 65536" >"$work/random.bin"
    run "random $seed" play "$work/random.bin" || continue
    check
    case $rc in
    0) grep -qx 'after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed' "$work/out" ||
         fail "random $seed: exit 0 without the final clear" ;;
    1)
      if [ "$(grep -cv '^Kestrane ' "$work/err")" -ne 1 ] || ! grep -q '^kestrane play: ' "$work/err"; then
        fail "random $seed: exit 1 without one clear line"
        show_output
      fi
      ;;
    *) fail "random $seed: exit code $rc"; show_output ;;
    esac
  done
  ;;
errors)
  # In a folder of the test's own, where no file is named like an option.
  cd "$work" || exit 1
  # says NAME CODE STDERR ARGS...: exit code CODE, nothing on stdout and
  # exactly the line(s) STDERR on stderr.
  says() {
    says_name=$1 says_code=$2 says_err=$(literal "$3")
    shift 3
    expect "$says_name" "$says_code" '' "$says_err
" -- "$@"
  }
  : >"$work/empty.mkv"
  printf ';FFMETADATA1\ntitle=nothing but a title\n' >"$work/meta.txt"
  help="Run 'kestrane play --help' for its usage."
  says "missing file" 1 "kestrane play: cannot open '$work/none.mkv': No such file or directory" \
    play "$work/none.mkv"
  says "empty file" 1 \
    "kestrane play: '$work/empty.mkv': unknown format (Invalid data found when processing input)" \
    play "$work/empty.mkv"
  says "no streams" 1 "kestrane play: '$work/meta.txt': no streams" play "$work/meta.txt"
  says "no file" 2 "kestrane play: no FILE given
$help" play
  says "two files" 2 "kestrane play: one FILE only, not also 'b'
$help" play a b
  says "unknown option" 2 "kestrane play: unknown option '--fast'
$help" play --fast a
  says "speed zero" 2 "kestrane play: --speed 0 refused: a factor from 0.01 to 1000
$help" play --speed 0 a
  says "window not a number" 2 "kestrane play: --window needs a number of milliseconds, not '-5'
$help" play --window -5 a
  says "window needs a value" 2 "kestrane play: --window needs a number of milliseconds
$help" play --window
  # The options joined to their values, and '--' before a FILE that looks
  # like an option: each gets as far as opening the file.
  says "values after =" 1 "kestrane play: cannot open '$work/none.mkv': No such file or directory" \
    play --window=500 --realtime --speed=1000 "$work/none.mkv"
  says "-- then FILE" 1 "kestrane play: cannot open '--fast': No such file or directory" play -- --fast
  says "window not a number after =" 2 "kestrane play: --window needs a number of milliseconds, not 'x'
$help" play --window=x a
  says "speed refused after =" 2 "kestrane play: --speed 2000 refused: a factor from 0.01 to 1000
$help" play --speed=2000 a
  says "flag given a value" 2 "kestrane play: --realtime takes no value
$help" play --realtime=yes a
  says "unknown option with a value" 2 "kestrane play: unknown option '--fast'
$help" play --fast=1 a
  says "unknown short option" 2 "kestrane play: unknown option '-f'
$help" play -f a
  expect "help" 0 'Usage: kestrane play .*' '' -- play --help
  ;;
*)
  echo "unknown case '$CASE'" >&2
  exit 2
  ;;
esac

finish "$CASE"
