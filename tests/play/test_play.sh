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

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# run NAME ARGS...: runs the tool into $work/out and $work/err, sets $rc, and
# fails NAME on a crash or a sanitizer report, whatever the exit code.
run() {
  name=$1
  shift
  "$KESTRANE" "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  if [ "$rc" -ge 128 ] || grep -q -e 'Sanitizer' -e 'runtime error:' "$work/err"; then
    fail "$name: crashed (exit code $rc):"
    sed 's/^/  | /' "$work/err" | head -40
    return 1
  fi
  return 0
}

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
  if [ ! -s "$work/probe" ] || ! cmp -s "$work/probe" "$work/table"; then
    fail "$1: per-stream frames and bytes differ from ffprobe's (index frames bytes):"
    echo "  ffprobe:"; sed 's/^/  | /' "$work/probe"
    echo "  kestrane:"; sed 's/^/  | /' "$work/table"
  fi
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
  sed 's/^/  | /' "$work/out" "$work/err" | head -60
}

case "$CASE" in
full)
  if run full play "$FILE"; then
    [ "$rc" -eq 0 ] || { fail "full: exit code $rc"; show_output; }
    check_common full "$FILE"
    cues >"$work/cues"
    if ! cmp -s "$work/cues" "$EXPECTED"; then
      fail "full: cues differ from $EXPECTED:"
      diff "$EXPECTED" "$work/cues" | sed 's/^/  | /'
    fi
    awk 'table && NF >= 9 && $1 ~ /^[0-9]+$/ && ($6 != 0 || $8 != $4) { print; bad = 1 }
         /^stream  codec/ { table = 1 }
         END { exit bad }' "$work/out" >"$work/bad" ||
      fail "full: frames discarded by the cap or left unplayed: $(cat "$work/bad")"
  fi
  ;;
cap)
  if run cap play "$FILE"; then
    [ "$rc" -eq 0 ] || { fail "cap: exit code $rc"; show_output; }
    check_common cap "$FILE"
    # The cap discards the oldest frames, which have been played already.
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
    head -n "$n" "$EXPECTED" | cmp -s - "$work/cues" ||
      { fail "$name: the cues are not the first $n of $EXPECTED:"; sed 's/^/  | /' "$work/cues"; }
  done
  ;;
random)
  for seed in 1 2 3 4; do
    perl -e "srand($seed); print map { chr(int(rand(256))) } 1 .. 65536" >"$work/random.bin"
    run "random $seed" play "$work/random.bin" || continue
    case $rc in
    0) grep -qx 'after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed' "$work/out" ||
         fail "random $seed: exit 0 without the final clear" ;;
    1) [ "$(grep -cv '^Kestrane ' "$work/err")" -eq 1 ] && grep -q '^kestrane play: ' "$work/err" ||
         { fail "random $seed: exit 1 without one clear line"; show_output; } ;;
    *) fail "random $seed: exit code $rc"; show_output ;;
    esac
  done
  ;;
errors)
  # expect NAME CODE STDERR ARGS...: exit code and the whole of stderr.
  expect() {
    name=$1 code=$2 want=$3
    shift 3
    run "$name" "$@" || return
    [ "$rc" -eq "$code" ] || fail "$name: exit code $rc, wanted $code"
    [ ! -s "$work/out" ] || { fail "$name: printed on stdout"; show_output; }
    [ "$(cat "$work/err")" = "$want" ] || { fail "$name: stderr:"; sed 's/^/  | /' "$work/err"; }
  }
  : >"$work/empty.mkv"
  printf ';FFMETADATA1\ntitle=nothing but a title\n' >"$work/meta.txt"
  help="Run 'kestrane play --help' for its usage."
  expect "missing file" 1 "kestrane play: cannot open '$work/none.mkv': No such file or directory" \
    play "$work/none.mkv"
  expect "empty file" 1 \
    "kestrane play: '$work/empty.mkv': unknown format (Invalid data found when processing input)" \
    play "$work/empty.mkv"
  expect "no streams" 1 "kestrane play: '$work/meta.txt': no streams" play "$work/meta.txt"
  expect "no file" 2 "kestrane play: no FILE given
$help" play
  expect "two files" 2 "kestrane play: one FILE only, not also 'b'
$help" play a b
  expect "unknown option" 2 "kestrane play: unknown option '--fast'
$help" play --fast a
  expect "speed zero" 2 "kestrane play: --speed 0 refused: a factor from 0.01 to 1000
$help" play --speed 0 a
  expect "window not a number" 2 "kestrane play: --window needs a number of milliseconds, not '-5'
$help" play --window -5 a
  expect "window needs a value" 2 "kestrane play: --window needs a value
$help" play --window
  run "help" play --help && { [ "$rc" -eq 0 ] && grep -q '^Usage: kestrane play ' "$work/out" ||
    fail "help: exit code $rc"; }
  ;;
*)
  echo "unknown case '$CASE'" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] && echo "$CASE: passed"
[ "$failures" -eq 0 ]
