#!/bin/sh
# `kestrane subtitles` when an allocation fails: for every N, the run in which
# the N-th allocation after main fails (through the preloaded fail_new
# library) ends with exit code 0, or 1 and "out of memory" on stderr; never
# with a crash, and never with a file half written or a new file left
# behind. The sweep of a scenario ends with the first N that the run does not
# reach. A run of queue and of play is swept too, since the message comes
# from main for every command. Usage:
#   test_subtitles_alloc.sh KESTRANE FAIL_NEW_LIBRARY DATA_DIR [MEDIA_FILE]
# With MEDIA_FILE the scenarios are those of the media path.
KESTRANE=$1 SHIM=$2
data=$(cd "$3" && pwd)
MEDIA=${4:-}
# shellcheck source-path=SCRIPTDIR source=cli_lib.sh
. "$(dirname "$0")/cli_lib.sh"

# A preloaded library must come after the sanitizer's runtime, which this
# one does not mind.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
export ASAN_OPTIONS

# sweep NAME STEP SETUP CHECK ARGS...: runs the tool with ARGS for N = 1,
# 1 + STEP, 1 + 2 STEP ..., after the shell function SETUP has put the files
# in place; the function CHECK then says whether the files are as they may
# be. A run may end as a whole run does (--check and --diff end with 1), or
# with 1 and "out of memory".
sweep() {
  name=$1 step=$2 setup=$3 verify=$4
  shift 4
  rm -rf "$work/files"
  mkdir "$work/files"
  "$setup"
  "$KESTRANE" "$@" >/dev/null 2>&1
  whole=$?
  n=1
  runs=0
  while :; do
    rm -rf "$work/files"
    mkdir "$work/files"
    "$setup"
    KESTRANE_FAIL_NEW_AT=$n LD_PRELOAD=$SHIM "$KESTRANE" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    if ! grep -q '^fail_new: this allocation fails$' "$work/err"; then
      # The run ended before allocation n: a whole run.
      check
      [ "$rc" -eq "$whole" ] || fail "$name: a whole run ended with exit code $rc, not $whole"
      "$verify" whole || fail "$name: a whole run left the files wrong"
      break
    fi
    check
    runs=$((runs + 1))
    if [ "$rc" -ne "$whole" ] && { [ "$rc" -ne 1 ] || ! grep -q 'out of memory' "$work/err"; }; then
      fail "$name: allocation $n failing: exit code $rc, stderr:"
      show "$work/err"
    elif ! "$verify" part; then
      fail "$name: allocation $n failing left the files wrong"
    elif [ "$(find "$work/files" -name '.*' | wc -l)" -ne 0 ]; then
      fail "$name: allocation $n failing left a new file behind"
    fi
    n=$((n + step))
  done
  echo "$name: $runs of the first $((n - 1)) allocations failed in turn"
}

# either FILE A B: FILE holds A's bytes or B's.
either() {
  cmp -s "$1" "$2" || cmp -s "$1" "$3"
}

if [ -z "$MEDIA" ]; then
  "$KESTRANE" subtitles "$data/cues.srt" >"$work/cues.clean"
  "$KESTRANE" subtitles "$data/tags.vtt" >"$work/tags.clean"
  printf 'old\n' >"$work/old"

  put_cues() { cp "$data/cues.srt" "$work/files/cues.srt"; }
  cues_ok() { either "$work/files/cues.srt" "$data/cues.srt" "$work/cues.clean"; }
  sweep "--in-place" 2 put_cues cues_ok subtitles --in-place "$work/files/cues.srt"

  put_old() { cp "$work/old" "$work/files/tags.vtt"; }
  tags_ok() { either "$work/files/tags.vtt" "$work/old" "$work/tags.clean"; }
  sweep "-o over a file" 3 put_old tags_ok subtitles "$data/tags.vtt" -o "$work/files/tags.vtt"

  nothing() { :; }
  always() { :; }
  sweep "--diff" 4 nothing always subtitles --diff "$data/case.srt"
  sweep "a folder, --check" 5 put_cues cues_ok subtitles --check --stats "$work/files"
  # The other commands end the same way: the message comes from main.
  sweep "queue" 2 nothing always queue --seconds 1
else
  "$KESTRANE" subtitles "$MEDIA" -o "$work/media.clean.mkv" 2>/dev/null
  put_media() { rm -f "$work/files/out.mkv"; cp "$MEDIA" "$work/files/in.mkv"; }
  out_ok() { [ ! -e "$work/files/out.mkv" ] || cmp -s "$work/files/out.mkv" "$work/media.clean.mkv"; }
  in_ok() { either "$work/files/in.mkv" "$MEDIA" "$work/media.clean.mkv"; }
  sweep "media -o" 3 put_media out_ok subtitles "$work/files/in.mkv" -o "$work/files/out.mkv"
  sweep "media --in-place" 5 put_media in_ok subtitles --in-place "$work/files/in.mkv"
  sweep "media --diff" 7 put_media in_ok subtitles --diff "$work/files/in.mkv"
  sweep "play" 4 put_media in_ok play "$work/files/in.mkv"
fi

finish "allocation failures"
