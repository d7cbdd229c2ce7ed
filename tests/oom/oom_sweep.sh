#!/bin/sh
# The tool under allocation failure. Each case runs once cleanly, which
# counts its allocations from main on, then once for each chosen N with the
# N-th of them failing (a shim preloaded through LD_PRELOAD: oom_shim.c fails
# the C allocator, and so operator new too; oom_new.cpp, for the sanitizer
# builds, fails operator new alone). Every such run must end as the clean run
# did, or with exit code 1 (or 3 from subtitles, which goes on after an input
# it could not do) and a line on stderr that names the tool, which says "out
# of memory" when it was operator new that failed; never a signal,
# nor a sanitizer's report. A run that ends as the clean run did must leave
# what the clean run left (its standard output and its output file). Whatever
# happens, every file in the run's folder is either the old file or the one
# the clean run left: a file rewritten in place or written over is one or the
# other, and no new file is left behind. play may go on without a packet it
# could not store, as a player does: its cues must then be the clean run's,
# in order, less those it says it lost for want of memory. A run whose failed
# allocation lies in another library's frame (FFmpeg's, liblog) fails in that
# library's own ways, unless operator new failed there and threw: it is
# skipped and counted, by library, except in the cases that write or compare
# files (subtitles_*, media_*), where it is judged by its outcome alone: the
# files old or new, exit code 0 only with the clean run's output, and no
# signal. A run is also skipped where the C library failed to
# register a thread_local object's destructor, and answered with abort().
#
# The cases choose every N up to the clean run's count, but those on a media
# file, whose clean runs make thousands of allocations inside FFmpeg: every N
# made in the tool's or the library's own frames and an even sample of about
# 60 of the rest. With --every, they too run every N.
#
# Usage: oom_sweep.sh [--every] [--jobs N] [--case NAME]... KESTRANE SHIM DATA_DIR [MEDIA]
#   DATA_DIR  tests/data/subtitles; MEDIA a short file with a SubRip track,
#             without which the cases on a media file are left out;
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
if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: $0 [--every] [--jobs N] [--case NAME]... KESTRANE SHIM DATA_DIR [MEDIA]" >&2
  exit 2
fi
# Absolute, since every run has a folder of its own.
absolute() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}
KESTRANE=$(absolute "$1") SHIM=$(absolute "$2") DATA=$(absolute "$3") MEDIA=${4:+$(absolute "$4")}

# A preloaded library comes ahead of a sanitizer's runtime, which oom_new.cpp
# does not mind. Leaks are not judged: a command that gives up on a failed
# allocation leaves what it holds to the exit (a queue set made through the
# C interface, say), which LeakSanitizer would report on nearly every run.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0
export ASAN_OPTIONS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs"
for f in cues.srt sample.vtt sample.ass unclosed.srt tags.vtt case.srt; do
  cp "$DATA/$f" "$inputs/$f" || exit 1
done
# A UTF-16 file with its byte order mark, which the tool converts with iconv.
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$DATA/cues.srt"; } >"$inputs/utf16.srt" || exit 1
# The file that -o writes over.
printf 'old\n' >"$inputs/over.vtt"
: >"$inputs/empty"

# The cases, and for each (describe) the files it finds in its folder, its
# standard input, the exit code of its clean run (whole; "any" for 0 or 1,
# which the clean run decides), whether it runs on the media file (media),
# and what a run that ends as the clean run did is compared by (stdout, cues:
# the cue lines of it, table: the output with every decimal fraction masked
# and its columns closed up, for a table that shows timings, or files/NAME: a
# file the run writes).
CASES="subtitles_formats subtitles_utf16 subtitles_output subtitles_over subtitles_in_place subtitles_diff
  subtitles_check queue queue_streams"
if [ -n "$MEDIA" ]; then
  cp "$MEDIA" "$inputs/media.mkv" || exit 1
  CASES="$CASES play media_output media_in_place media_diff"
fi
CASES=${only:-$CASES}

describe() {
  files='' stdin=empty compare=stdout whole=0 media=0
  case $1 in
    subtitles_formats) files="sample.vtt sample.ass unclosed.srt" whole=1 ;;
    subtitles_utf16) stdin=utf16.srt ;;
    subtitles_output) files=cues.srt compare=files/out.srt ;;
    subtitles_over) files="tags.vtt over.vtt" compare=files/over.vtt ;;
    # An exit code 0 must mean every file is the new one.
    subtitles_in_place) files="cues.srt sample.vtt sample.ass" compare="files/cues.srt files/sample.vtt files/sample.ass" ;;
    # Both end with 1 when a file would change; case.srt holds a cue that is
    # left with its markup, which makes it 3.
    subtitles_diff) files=case.srt whole=3 ;;
    subtitles_check) files=cues.srt whole=1 ;;
    queue | queue_streams) compare=table ;;
    play) files=media.mkv compare=cues media=1 ;;
    media_output) files=media.mkv compare=files/out.mkv media=1 ;;
    media_in_place) files=media.mkv compare=files/media.mkv media=1 ;;
    media_diff) files=media.mkv whole=any media=1 ;;
  esac
}

invoke() {
  case $1 in
    # One input only may go to standard output: the diff shows all three.
    subtitles_formats) launch subtitles --diff sample.vtt sample.ass unclosed.srt ;;
    subtitles_utf16) launch subtitles ;;
    subtitles_output) launch subtitles -o out.srt cues.srt ;;
    subtitles_over) launch subtitles tags.vtt -o over.vtt ;;
    subtitles_in_place) launch subtitles --in-place cues.srt sample.vtt sample.ass ;;
    subtitles_diff) launch subtitles --diff case.srt ;;
    subtitles_check) launch subtitles --check --stats . ;;
    # A second of 60 Mbit/s video: the stream runs into the byte cap.
    queue) launch queue --seconds 1 --video-kbps 60000 ;;
    queue_streams) launch queue --streams 7 --seconds 0.5 ;;
    play) launch play media.mkv ;;
    media_output) launch subtitles media.mkv -o out.mkv ;;
    media_in_place) launch subtitles --in-place media.mkv ;;
    media_diff) launch subtitles --diff media.mkv ;;
  esac
}

# launch ARGS...: the tool in the current folder, its N-th allocation failing.
launch() {
  LD_PRELOAD=$SHIM KESTRANE_OOM_FAIL_AT=$fail_at KESTRANE_OOM_REPORT=$report KESTRANE_OOM_TRACE=$trace \
    "$KESTRANE" "$@"
}

# run_case CASE DIR N TRACE: one run, N 0 for none: the tool works in
# DIR/files, and DIR keeps its stdout, stderr, exit code (rc) and the shim's
# report.
run_case() {
  name=$1 dir=$2 fail_at=$3 trace=$4 report=$2/report
  describe "$name"
  mkdir -p "$dir/files"
  for f in $files; do
    cp "$inputs/$f" "$dir/files/$f"
  done
  (cd "$dir/files" && invoke "$name" <"$inputs/$stdin" >../stdout 2>../stderr)
  echo $? >"$dir/rc"
  case $compare in
    cues) grep '^\[' "$dir/stdout" >"$dir/cues" ;;
    table) sed 's/[0-9][0-9]*\.[0-9][0-9]*/#/g; s/  */ /g' "$dir/stdout" >"$dir/table" ;;
  esac
  return 0
}

# failed_in DIR: the class, library and way of the failed allocation in a
# run's report, if any, in $failed_class, $failed_object and $failed_way.
failed_in() {
  failed_class='' failed_object='' failed_way=''
  while read -r report_word report_n report_class report_object report_way; do
    if [ "$report_word" = failed ] && [ -n "$report_n" ]; then
      failed_class=$report_class failed_object=$report_object failed_way=$report_way
    fi
  done <"$1/report"
}

# subsequence PART WHOLE: every line of PART is a line of WHOLE, in order.
subsequence() {
  awk 'NR == FNR { part[++n] = $0; next } k < n && $0 == part[k + 1] { k++ } END { exit k != n }' "$1" "$2"
}

# folder_problem DIR CLEAN: what is wrong with the files of a run's folder, if
# anything: each is the old file or the clean run's, and none is missing.
folder_problem() {
  for f in $(cd "$1/files" && find . -type f | sed 's|^\./||'); do
    if [ -f "$inputs/$f" ] && cmp -s "$1/files/$f" "$inputs/$f"; then
      continue
    elif [ -f "$2/files/$f" ] && cmp -s "$1/files/$f" "$2/files/$f"; then
      continue
    elif [ -f "$inputs/$f" ] || [ -f "$2/files/$f" ]; then
      echo "$f is neither the old file nor the new one"
    else
      echo "a new file $f was left behind"
    fi
    return
  done
  for f in $files; do
    if [ ! -e "$1/files/$f" ] && [ -e "$2/files/$f" ]; then
      echo "$f is gone"
      return
    fi
  done
}

# ran_through DIR CLEAN: the run left what the clean run left.
ran_through() {
  for f in $compare; do
    cmp -s "$1/$f" "$2/$f" || return 1
  done
}

# verdict CASE DIR CLEAN N: judges one run, in one line.
verdict() {
  name=$1 dir=$2 clean=$3 n=$4
  describe "$name"
  read -r rc <"$dir/rc"
  read -r clean_rc <"$clean/rc"
  failed_in "$dir"
  if grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/stderr"; then
    echo "FAIL $n: a sanitizer's report (exit code $rc): $(grep -m 1 -e 'Sanitizer' -e 'runtime error:' "$dir/stderr" |
      head -c 200)"
    return
  fi
  # operator new throws wherever it is called, and the exception comes out
  # into the tool's frames: that failure is the tool's to answer.
  # A writer's outcome is judged wherever the failure fell: another
  # library may answer it in its own ways, but the files must still be the
  # old ones or the new, and exit code 0 must mean the new ones.
  outcome_only=0
  if [ "$failed_class" = third-party ] && [ "$failed_way" != new ]; then
    case $name in
      subtitles_* | media_*) outcome_only=1 ;;
      *)
        echo "skip $failed_object"
        return
        ;;
    esac
  fi
  # The C library aborts when it cannot register a thread_local destructor:
  # no program can answer that failure but by having no such object there.
  if [ "$failed_way" = tls ] && [ "$rc" -eq 134 ]; then
    echo "skip thread_local-destructor"
    return
  fi
  # subtitles goes on after an input it could not do, and says so with 3.
  case $name in
    subtitles_* | media_*) failure_rc=3 ;;
    *) failure_rc=1 ;;
  esac
  problem=$(folder_problem "$dir" "$clean")
  if [ -n "$problem" ]; then
    echo "FAIL $n: $problem (exit code $rc)"
    return
  fi
  if [ "$outcome_only" -eq 1 ]; then
    if [ "$rc" -ge 128 ]; then
      echo "FAIL $n: signal $((rc - 128)) after a failure in $failed_object"
    elif [ "$rc" -eq 0 ] && ! ran_through "$dir" "$clean"; then
      echo "FAIL $n: exit code 0 after a failure in $failed_object, but $compare differs from the clean run's"
    else
      echo "ok $rc"
    fi
    return
  fi
  if [ "$rc" -eq "$clean_rc" ] && ran_through "$dir" "$clean"; then
    echo "ok $rc"
  elif [ "$rc" -eq 0 ] && [ "$compare" = cues ] && subsequence "$dir/cues" "$clean/cues" &&
    cat "$dir/stdout" "$dir/stderr" | grep -qi memory; then
    echo "ok 0"
  elif [ "$rc" -eq 0 ]; then
    echo "FAIL $n: exit code 0, but $compare differs from the clean run's"
  elif [ "$rc" -ne 1 ] && [ "$rc" -ne "$failure_rc" ]; then
    echo "FAIL $n: exit code $rc: $(grep -v '^Kestrane ' "$dir/stderr" | head -c 200 | tr '\n' ' ')"
  elif ! grep -q '^kestrane' "$dir/stderr"; then
    echo "FAIL $n: exit code $rc without a message naming the tool: $(head -c 200 "$dir/stderr" | tr '\n' ' ')"
  elif [ "$failed_way" = new ] && ! grep -q 'out of memory' "$dir/stderr"; then
    echo "FAIL $n: operator new failed, and exit code $rc without \"out of memory\": $(head -c 200 "$dir/stderr" |
      tr '\n' ' ')"
  else
    echo "ok $rc"
  fi
}

status=0
for name in $CASES; do
  describe "$name"
  clean=$work/$name/clean
  run_case "$name" "$clean" 0 "$work/$name.trace"
  read -r clean_rc <"$clean/rc"
  case $whole in
    any) [ "$clean_rc" -le 1 ] ;;
    *) [ "$clean_rc" -eq "$whole" ] ;;
  esac || {
    echo "FAIL $name: the clean run ended with exit code $clean_rc, not ${whole#any}:"
    sed 's/^/  | /' "$clean/stderr" | head -20
    status=1
    continue
  }
  count=$(wc -l <"$work/$name.trace")
  # The N to run: every one, or for a media file those of the tool's and the
  # library's own frames and an even sample of the rest.
  if [ "$media" -eq 1 ] && [ "$every" -eq 0 ]; then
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
  ok3=$(grep -c '^ok 3' "$work/$name.verdicts")
  skips=$(grep -c '^skip' "$work/$name.verdicts")
  fails=$(grep -c '^FAIL' "$work/$name.verdicts")
  by_library=$(sed -n 's/^skip //p' "$work/$name.verdicts" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $2, $1; sep = ", " }')
  echo "$name: $runs runs of $count allocations ($chosen): $((ok0 + ok1 + ok3)) passed" \
    "(exit 0: $ok0, exit 1: $ok1, exit 3: $ok3), $skips skipped${by_library:+ ($by_library)}, $fails failed"
  if [ "$fails" -gt 0 ]; then
    sed -n 's/^FAIL [0-9]*: \([^:(]*\).*/\1/p' "$work/$name.verdicts" | sort | uniq -c | sed 's/^ */  /'
    grep '^FAIL' "$work/$name.verdicts" | sort -t ' ' -k 2n | head -5 | sed "s/^FAIL /  $name, allocation /"
    status=1
  fi
done
exit $status
