#!/bin/sh
# Runs the benchmark programs of a bench build and keeps their raw results.
#   bench/run.sh BUILD_DIR OUT_DIR          repetitions, JSON under OUT_DIR
#   bench/run.sh BUILD_DIR OUT_DIR --smoke  about one iteration each, nothing kept
# Repetitions are interleaved at random, so that a slow spell of the machine
# falls on all the columns of a table alike; the tables take the best run of
# each benchmark on one thread (on a shared virtual machine a run may find its
# processor at half speed, which says nothing about the code) and the median
# of those on several (bench/report.py). The queue benchmarks run in several
# processes, and their tables take medians (see below). REPETITIONS,
# QUEUE_ROUNDS (processes), MIN_TIME (seconds per run) and FAMILIES
# (a subset of "search cleanup log queue") may be set in the environment.
set -eu

build=${1:?usage: bench/run.sh BUILD_DIR OUT_DIR [--smoke]}
out=${2:?usage: bench/run.sh BUILD_DIR OUT_DIR [--smoke]}
mode=${3:-}
REPETITIONS=${REPETITIONS:-9}
QUEUE_ROUNDS=${QUEUE_ROUNDS:-10}
MIN_TIME=${MIN_TIME:-0.05}
FAMILIES=${FAMILIES:-search cleanup log queue}

mkdir -p "$out"
status=0
for family in $FAMILIES; do
  program="$build/bench/bench_$family"
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing; build the 'bench' preset first" >&2
    exit 1
  fi
  if [ "$mode" = "--smoke" ]; then
    # The first round of every benchmark is a single iteration, and a round
    # that took longer than this is the last.
    if ! "$program" --benchmark_min_time=0.000001 >"$out/$family.smoke.txt" 2>&1 ||
      grep -q "ERROR OCCURRED" "$out/$family.smoke.txt"; then
      echo "bench: $family failed its smoke run; see $out/$family.smoke.txt" >&2
      status=1
    fi
    continue
  fi
  : >"$out/$family.txt"
  if [ "$family" = queue ]; then
    echo "bench: $family ($QUEUE_ROUNDS processes of 2 repetitions)" >&2
    # Where a queue's 5 MiB land moves its time by up to a half from one
    # process to the next, alike for all the benchmarks of the process: so
    # several processes, each with every column and its repetitions
    # interleaved, and the median of all their runs.
    rm -rf "$out/queue" "$out/queue.json"
    mkdir -p "$out/queue"
    round=1
    while [ "$round" -le "$QUEUE_ROUNDS" ]; do
      "$program" \
        --benchmark_repetitions=2 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_min_time="$MIN_TIME" \
        --benchmark_out="$out/queue/$round.json" --benchmark_out_format=json \
        >>"$out/$family.txt" 2>&1 || { echo "bench: $family failed; see $out/$family.txt" >&2; exit 1; }
      round=$((round + 1))
    done
    continue
  fi
  echo "bench: $family ($REPETITIONS repetitions)" >&2
  "$program" \
    --benchmark_repetitions="$REPETITIONS" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$MIN_TIME" \
    --benchmark_out="$out/$family.json" --benchmark_out_format=json \
    >"$out/$family.txt" 2>&1 || { echo "bench: $family failed; see $out/$family.txt" >&2; exit 1; }
done
exit $status
