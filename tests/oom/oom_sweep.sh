#!/bin/sh
# The tool under allocation failure. Each case runs once cleanly, which
# counts its allocations from main on, then once for each chosen N with the
# N-th of them failing (the shim of oom_shim.c, through LD_PRELOAD). Every
# such run must end with exit code 0, or 1 and a line on stderr that names
# the tool; never a signal. A run that succeeds must leave what the clean run
# left (its standard output and its output file), and a file rewritten with
# --in-place is, whatever happens, either the old file or the new one. play
# may go on without a packet it could not store, as a player does: its cues
# must then be the clean run's, in order, less those it says it lost for
# want of memory. A run whose failed allocation lies in another
# library's frame (FFmpeg's, liblog) fails in that library's own ways: it is
# skipped and counted, by library.
#
# The cases choose every N up to the clean run's count, but play, whose clean
# run makes thousands of allocations inside FFmpeg: every N made in the
# tool's or the library's own frames and an even sample of about 60 of the
# rest. With --every, play too runs every N.
#
# Usage: oom_sweep.sh [--every] [--jobs N] [--case NAME]... KESTRANE SHIM DATA_DIR MEDIA
#   DATA_DIR  tests/data/subtitles; MEDIA a short file with a SubRip track;
#   --case    only the cases named (see CASES below)
set -u

every=0
jobs=1
only=''
while [ $# -gt 0 ]; do
  case $1 in
    --every) every=1 ;;
    --jobs) jobs=$2; shift ;;
    --case) only="$only $2"; shift ;;
    *) break ;;
  esac
  shift
done
if [ $# -ne 4 ]; then
  echo "usage: $0 [--every] [--jobs N] [--case NAME]... KESTRANE SHIM DATA_DIR MEDIA" >&2
  exit 2
fi
# Absolute, since every run has a folder of its own.
absolute() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}
KESTRANE=$(absolute "$1") SHIM=$(absolute "$2") DATA=$(absolute "$3") MEDIA=$(absolute "$4")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs"
for f in cues.srt sample.vtt sample.ass unclosed.srt; do
  cp "$DATA/$f" "$inputs/$f" || exit 1
done
cp "$MEDIA" "$inputs/media.mkv" || exit 1
# A UTF-16 file with its byte order mark, which the tool converts with iconv.
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$DATA/cues.srt"; } >"$inputs/utf16.srt" || exit 1
: >"$inputs/empty"

# The cases, and for each (describe) the files it finds in its folder, its
# standard input, the files a successful run is compared by (.out is the
# standard output, .cues the cue lines of it, .table the output with every
# decimal fraction masked and its columns closed up, for a table that shows
# timings) and the files it rewrites in place.
CASES="subtitles_formats subtitles_utf16 subtitles_output subtitles_in_place queue queue_streams play"
CASES=${only:-$CASES}

describe() {
  files='' stdin=empty compare=.out inplace=''
  case $1 in
    subtitles_formats) files="sample.vtt sample.ass unclosed.srt" ;;
    subtitles_utf16) stdin=utf16.srt ;;
    subtitles_output) files=cues.srt compare=out.srt ;;
    subtitles_in_place) files="cues.srt sample.vtt sample.ass" compare='' inplace=$files ;;
    queue | queue_streams) compare=.table ;;
    play) files=media.mkv compare=.cues ;;
  esac
}

invoke() {
  case $1 in
    subtitles_formats) launch subtitles sample.vtt sample.ass unclosed.srt ;;
    subtitles_utf16) launch subtitles ;;
    subtitles_output) launch subtitles -o out.srt cues.srt ;;
    subtitles_in_place) launch subtitles --in-place cues.srt sample.vtt sample.ass ;;
    # A second of 60 Mbit/s video: the stream runs into the byte cap.
    queue) launch queue --seconds 1 --video-kbps 60000 ;;
    queue_streams) launch queue --streams 7 --seconds 0.5 ;;
    play) launch play media.mkv ;;
  esac
}

# launch ARGS...: the tool in the current folder, its N-th allocation failing.
launch() {
  LD_PRELOAD=$SHIM KESTRANE_OOM_FAIL_AT=$fail_at KESTRANE_OOM_REPORT=$report KESTRANE_OOM_TRACE=$trace \
    "$KESTRANE" "$@"
}

# run_case CASE DIR N TRACE: one run in a fresh folder DIR, N 0 for none.
run_case() {
  name=$1 dir=$2 fail_at=$3 trace=$4 report=$2/.report
  describe "$name"
  mkdir -p "$dir"
  for f in $files; do
    cp "$inputs/$f" "$dir/$f"
  done
  (cd "$dir" && invoke "$name" <"$inputs/$stdin" >.out 2>.err)
  echo $? >"$dir/.rc"
  case $compare in
    .cues) grep '^\[' "$dir/.out" >"$dir/.cues" ;;
    .table) sed 's/[0-9][0-9]*\.[0-9][0-9]*/#/g; s/  */ /g' "$dir/.out" >"$dir/.table" ;;
  esac
  return 0
}

# failed_in DIR: the class and library of the failed allocation in a run's
# report, if any, in $failed.
failed_in() {
  failed=''
  while read -r report_word report_n report_class report_object; do
    if [ "$report_word" = failed ] && [ -n "$report_n" ]; then
      failed="$report_class $report_object"
    fi
  done <"$1/.report"
}

# subsequence PART WHOLE: every line of PART is a line of WHOLE, in order.
subsequence() {
  awk 'NR == FNR { part[++n] = $0; next } k < n && $0 == part[k + 1] { k++ } END { exit k != n }' "$1" "$2"
}

# verdict CASE DIR CLEAN N: judges one run, in one line.
verdict() {
  name=$1 dir=$2 clean=$3 n=$4
  describe "$name"
  read -r rc <"$dir/.rc"
  failed_in "$dir"
  case $failed in
    third-party*) echo "skip ${failed#third-party }"; return ;;
  esac
  for f in $inplace; do
    if ! cmp -s "$dir/$f" "$inputs/$f" && ! cmp -s "$dir/$f" "$clean/$f"; then
      echo "FAIL $n: $f is neither the old file nor the new one (exit code $rc)"
      return
    fi
  done
  case $rc in
    0)
      for f in $compare; do
        if cmp -s "$dir/$f" "$clean/$f"; then
          continue
        fi
        if [ "$f" = .cues ] && subsequence "$dir/$f" "$clean/$f" && cat "$dir/.out" "$dir/.err" | grep -qi memory; then
          continue
        fi
        echo "FAIL $n: exit code 0, but $f differs from the clean run's"
        return
      done
      echo "ok 0" ;;
    1)
      if grep -q '^kestrane' "$dir/.err"; then
        echo "ok 1"
      else
        echo "FAIL $n: exit code 1 without a message naming the tool: $(head -c 200 "$dir/.err" | tr '\n' ' ')"
      fi ;;
    *) echo "FAIL $n: exit code $rc: $(grep -v '^Kestrane ' "$dir/.err" | head -c 200 | tr '\n' ' ')" ;;
  esac
}

status=0
for name in $CASES; do
  clean=$work/$name/clean
  run_case "$name" "$clean" 0 "$work/$name.trace"
  if [ "$(cat "$clean/.rc")" -ne 0 ]; then
    echo "FAIL $name: the clean run ended with exit code $(cat "$clean/.rc"):"
    sed 's/^/  | /' "$clean/.err" | head -20
    status=1
    continue
  fi
  count=$(wc -l <"$work/$name.trace")
  # The N to run: every one, or for play those of the tool's and the
  # library's own frames and an even sample of the rest.
  if [ "$name" = play ] && [ "$every" -eq 0 ]; then
    others=$(grep -c ' third-party$' "$work/$name.trace")
    step=$(((others + 59) / 60))
    [ "$step" -ge 1 ] || step=1
    awk -v step="$step" '$2 != "third-party" { print $1; next } { if (k++ % step == 0) print $1 }' \
      "$work/$name.trace" >"$work/$name.n"
    chosen="the N of its own frames and 1 in $step of the others"
  else
    cut -d ' ' -f 1 "$work/$name.trace" >"$work/$name.n"
    chosen="every N"
  fi
  running=0
  while read -r n; do
    (run_case "$name" "$work/$name/$n" "$n" /dev/null &&
      verdict "$name" "$work/$name/$n" "$clean" "$n" >"$work/$name/$n.verdict" &&
      rm -rf "$work/${name:?}/$n") &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait
      running=0
    fi
  done <"$work/$name.n"
  wait
  runs=$(wc -l <"$work/$name.n")
  find "$work/$name" -maxdepth 1 -name '*.verdict' -exec cat {} + >"$work/$name.verdicts"
  ok0=$(grep -c '^ok 0' "$work/$name.verdicts")
  ok1=$(grep -c '^ok 1' "$work/$name.verdicts")
  skips=$(grep -c '^skip' "$work/$name.verdicts")
  fails=$(grep -c '^FAIL' "$work/$name.verdicts")
  by_library=$(sed -n 's/^skip //p' "$work/$name.verdicts" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $2, $1; sep = ", " }')
  echo "$name: $runs runs of $count allocations ($chosen): $((ok0 + ok1)) passed" \
    "(exit 0: $ok0, exit 1: $ok1), $skips skipped in third-party frames${by_library:+ ($by_library)}, $fails failed"
  if [ "$fails" -gt 0 ]; then
    sed -n 's/^FAIL [0-9]*: \([^:]*\).*/\1/p' "$work/$name.verdicts" | sort | uniq -c | sed 's/^ */  /'
    grep '^FAIL' "$work/$name.verdicts" | sort -t ' ' -k 2n | head -5 | sed "s/^FAIL /  $name, allocation /"
    status=1
  fi
done
exit $status
