#!/bin/sh
# Runs the benchmark programs of a bench build and keeps their raw results.
#   bench/run.sh BUILD_DIR OUT_DIR          rounds, JSON under OUT_DIR
#   bench/run.sh BUILD_DIR OUT_DIR --smoke  about one iteration each, nothing kept
# Each program runs its benchmarks in rounds (bench/bench_main.h): every
# round takes the rows in a random order and runs the columns of a row one
# right after the other, so that the ratio of two columns of one round
# compares runs that met the machine in the same state; bench/report.py
# judges every goal on those ratios. The queue benchmarks run in several
# processes, the play (bench/play.py) runs the tool and ffmpeg on a long
# file that it makes once in BUILD_DIR, and the subtitles (bench/subtitles.py)
# run `kestrane subtitles` against sed and python3 on SubRip files that it
# makes once there too, and the media edit (bench/media_edit.py) runs
# `kestrane subtitles` on a 1 GiB Matroska file against cp and an ffmpeg
# remux. A search call costs nanoseconds, and the machine's
# state can change between one column and the next: each of its cells runs
# in SEARCH_SLICES slices a round, the columns of the row taking turns,
# together MIN_TIME long. ROUNDS, QUEUE_PROCESSES, PLAY_ROUNDS,
# SUBTITLE_ROUNDS, MEDIA_ROUNDS, MIN_TIME (seconds per run), SEARCH_SLICES and
# FAMILIES (a subset of "search cleanup log queue play subtitles media") may
# be set in the
# environment. A run that finishes leaves OUT_DIR/run-facts.txt (when and
# where it ran, and how), which bench/report.py puts at the top of
# docs/benchmark-results.md.
set -eu

build=${1:?usage: bench/run.sh BUILD_DIR OUT_DIR [--smoke]}
out=${2:?usage: bench/run.sh BUILD_DIR OUT_DIR [--smoke]}
mode=${3:-}
ROUNDS=${ROUNDS:-9}
QUEUE_PROCESSES=${QUEUE_PROCESSES:-10}
MIN_TIME=${MIN_TIME:-0.05}
SEARCH_SLICES=${SEARCH_SLICES:-5}
FAMILIES=${FAMILIES:-search cleanup log queue play subtitles media}
PYTHON=${PYTHON:-python3}
here=$(dirname "$0")

mkdir -p "$out"
status=0

# When, at which commit and on what machine the run was made; the end's
# facts are added once every family has run, so that only a run that
# finished has them.
facts=$out/run-facts.txt
first_line() {
  sed -n "s/^$1[[:space:]]*: *//p" "$2" 2>/dev/null | head -n 1
}
start_facts() {
  top=$here/..
  commit=$(git -C "$top" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
  if [ -n "$(git -C "$top" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    commit="$commit, with changes not committed"
  fi
  cpu=$(first_line 'model name' /proc/cpuinfo)
  [ -n "$cpu" ] || cpu=$(LC_ALL=C lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo 2>/dev/null)
  echo "started: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
  echo "commit: $commit"
  echo "nproc: $(nproc 2>/dev/null || echo unknown)"
  echo "cpu: ${cpu:-unknown}"
  echo "memory: ${memory:-unknown}"
  echo "system: $(uname -srm)"
  echo "load_start: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
  echo "families: $FAMILIES"
  echo "rounds: $ROUNDS"
  echo "queue_processes: $QUEUE_PROCESSES"
  echo "play_rounds: ${PLAY_ROUNDS:-9}"
  echo "subtitle_rounds: ${SUBTITLE_ROUNDS:-7}"
  echo "media_rounds: ${MEDIA_ROUNDS:-5}"
  echo "min_time: $MIN_TIME"
  echo "search_slices: $SEARCH_SLICES"
}
if [ "$mode" != "--smoke" ]; then
  rm -f "$facts"
  start_facts >"$out/run-facts.partial"
fi
# run_script FAMILY SCRIPT ROUNDS: a family that a Python script of its own
# runs. Its smoke run (play: the sample; subtitles: the smallest file once,
# its output still compared with the peers'; media: the 8 s clip once)
# marks the run failed and goes on; a whole run that fails ends it.
run_script() {
  if [ "$mode" = "--smoke" ]; then
    if ! "$PYTHON" "$here/$2" "$build" "$out" --smoke >"$out/$1.smoke.txt" 2>&1; then
      echo "bench: $1 failed its smoke run; see $out/$1.smoke.txt" >&2
      status=1
    fi
    return
  fi
  echo "bench: $1 ($3 rounds)" >&2
  "$PYTHON" "$here/$2" "$build" "$out" >"$out/$1.txt" 2>&1 ||
    { echo "bench: $1 failed; see $out/$1.txt" >&2; exit 1; }
}
for family in $FAMILIES; do
  case $family in
    play) run_script play play.py "${PLAY_ROUNDS:-9}"; continue ;;
    subtitles) run_script subtitles subtitles.py "${SUBTITLE_ROUNDS:-7}"; continue ;;
    media) run_script media media_edit.py "${MEDIA_ROUNDS:-5}"; continue ;;
  esac
  program="$build/bench/bench_$family"
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing; build the 'bench' preset first" >&2
    exit 1
  fi
  if [ "$mode" = "--smoke" ]; then
    # The first run of every benchmark is a single iteration, and a run that
    # took longer than this is the last.
    if ! "$program" --benchmark_min_time=0.000001 >"$out/$family.smoke.txt" 2>&1 ||
      grep -q "ERROR OCCURRED" "$out/$family.smoke.txt"; then
      echo "bench: $family failed its smoke run; see $out/$family.smoke.txt" >&2
      status=1
    fi
    continue
  fi
  : >"$out/$family.txt"
  if [ "$family" = queue ]; then
    echo "bench: $family ($QUEUE_PROCESSES processes of 2 rounds)" >&2
    # Where a queue's 5 MiB land moves its time by up to a half from one
    # process to the next, alike for all the benchmarks of the process: so
    # several processes, each with its rounds, and the ratios of all.
    rm -rf "$out/queue" "$out/queue.json"
    mkdir -p "$out/queue"
    process=1
    while [ "$process" -le "$QUEUE_PROCESSES" ]; do
      "$program" --rounds=2 --benchmark_min_time="$MIN_TIME" --out="$out/queue/$process.json" \
        >>"$out/$family.txt" 2>&1 || { echo "bench: $family failed; see $out/$family.txt" >&2; exit 1; }
      process=$((process + 1))
    done
    continue
  fi
  slices=1
  if [ "$family" = search ]; then
    slices=$SEARCH_SLICES
  fi
  slice_time=$(awk -v t="$MIN_TIME" -v n="$slices" 'BEGIN { printf "%.6f", t / n }')
  echo "bench: $family ($ROUNDS rounds)" >&2
  "$program" --rounds="$ROUNDS" --slices="$slices" --benchmark_min_time="$slice_time" --out="$out/$family.json" \
    >"$out/$family.txt" 2>&1 || { echo "bench: $family failed; see $out/$family.txt" >&2; exit 1; }
done
if [ "$mode" != "--smoke" ]; then
  {
    cat "$out/run-facts.partial"
    echo "finished: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
    echo "load_end: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
  } >"$facts"
  rm -f "$out/run-facts.partial"
fi
exit $status
