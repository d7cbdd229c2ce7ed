#!/bin/sh
# Runs each fuzz target for a fixed time, starting from its seed corpus in
# fuzz/corpus/TARGET (left as it is), with fuzz/dict/TARGET.dict where there
# is one. What a run adds is kept in
# BUILD/corpus/TARGET, its output in BUILD/logs/TARGET.log and an input that
# fails in BUILD/artifacts/. Prints one line per target: executions and
# corpus size.
#
# Usage: fuzz/run.sh BUILD SECONDS TARGET...
set -eu

if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD SECONDS TARGET..." >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
seeds=$here/corpus

status=0
for target in "$@"; do
  found="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$found" "$build/logs" "$build/artifacts"
  # Each target's own cap plus its header: fuzz_subtitle takes at most 512
  # bytes of text. The cleaner leaves a cue above 64 KiB as it is, so the
  # targets that clean cues take 80 KiB of file or packet, and
  # fuzz_subtitle_long, which builds texts of up to 64 KiB from pieces (and
  # shares its dictionary), may also spell one out byte by byte. The others
  # read a few operations and need no more than 4 KiB. fuzz_mp4_edits reads
  # boxes and small text samples, which 16 KiB of file holds many times over.
  case $target in
    fuzz_subtitle) max_len=600 ;;
    fuzz_subtitle_long) max_len=70000 ;;
    fuzz_subtitle_file | fuzz_packet_cues | fuzz_matroska_edits) max_len=82000 ;;
    fuzz_mp4_edits) max_len=16384 ;;
    *) max_len=4096 ;;
  esac
  case $target in
    fuzz_subtitle_long) dict_name=fuzz_subtitle ;;
    *) dict_name=$target ;;
  esac
  dict=
  if [ -f "$here/dict/$dict_name.dict" ]; then
    dict=-dict=$here/dict/$dict_name.dict
  fi
  # shellcheck disable=SC2086
  if "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 $dict \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
       "$found" "$seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1 | sed 's/corp: //')
    echo "$target: $runs executions in $seconds s ($rate a second), corpus $corpus (inputs/bytes)"
  else
    echo "$target: failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
