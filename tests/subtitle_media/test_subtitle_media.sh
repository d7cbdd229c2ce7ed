#!/bin/sh
# kestrane subtitles on media files. Usage:
#   test_subtitle_media.sh KESTRANE FFMPEG FFPROBE CASE TRACKS.mkv TIMED.mp4
# CASE is one of
#   matroska  TRACKS.mkv (SubRip, ASS/SSA and WebVTT tracks, chapters, an
#             attachment, metadata) copied with -o, --in-place, --check and
#             --diff, and refused where it must be
#   mp4       TIMED.mp4 (MP4 timed text) copied with -o
# Every copy is compared with its input as ffprobe and ffmpeg see them: the
# packets of every stream but the subtitles byte for byte (framemd5 with
# stream copy), the subtitle packets at the same times, the streams with
# their parameters, extra data and metadata, the chapters and the global
# metadata; and the subtitle packets' text is what `kestrane subtitles` makes
# of the same cues in a file.
set -u
KESTRANE=$1 FFMPEG=$2 FFPROBE=$3 CASE=$4 TRACKS=$5 TIMED=$6
SKIP_DUMP=

# shellcheck source-path=SCRIPTDIR source=../tool/cli_lib.sh
. "$(dirname "$0")/../tool/cli_lib.sh"

# packets FILE: per stream, in the file's order, each packet's times, flags
# and size.
packets() {
  "$FFPROBE" -v error -show_entries packet=stream_index,pts,dts,duration,flags,size -of csv=p=0 "$1" |
    sort -s -t, -k1,1n
}

# without_sizes STREAMS...: packets with the sizes of these streams' taken
# out.
without_sizes() {
  awk -F, -v OFS=, -v streams=" $* " 'index(streams, " " $1 " ") { $5 = "size" } { print }'
}

# description FILE: what ffprobe says of the streams (extra data included),
# the chapters and the format, less what follows from the bytes written: the
# file's name and size, bit rates, and durations (Matroska's muxer works a
# track's duration out from its last packet).
# The MP4 muxer writes the 'btrt' box at the end of a timed-text stream's
# sample description itself, from the bytes it writes: its hex dump is left
# out here, and extra_data compares the rest.
description() {
  "$FFPROBE" -v error -show_streams -show_chapters -show_format -show_data "$1" |
    grep -v -e '^filename=' -e '^size=' -e '^bit_rate=' -e '^duration=' -e '^duration_ts=' -e '^TAG:DURATION=' |
    awk '/^extradata=/ { dump = 1 } /^\[/ || /^[a-z_]+=/ && !/^extradata=/ { dump = 0 } !(dump && skip) { print }' \
      skip="$SKIP_DUMP"
}

# extra_data FILE STREAM: the stream's extra data in hex, without a 'btrt'
# box at its end.
extra_data() {
  "$FFPROBE" -v error -select_streams "$2" -show_entries stream=extradata -show_data -of default=nw=1 "$1" |
    awk '/^[0-9a-f]+: / { hex = hex substr($0, 11, 39) } END {
           gsub(/ /, "", hex)
           n = length(hex)
           if (n >= 40 && substr(hex, n - 39, 16) == "0000001462747274") hex = substr(hex, 1, n - 40)
           print hex
         }'
}

# hashes FILE STREAMS: framemd5 of the packets of the given streams, copied.
hashes() {
  "$FFMPEG" -nostdin -v error -i "$1" -map "0:$2" -c copy -f framemd5 - | grep -v '^#'
}

# compare NAME IN OUT SUBTITLE_STREAMS...: OUT is IN with only the packets
# of the subtitle streams changed.
compare() {
  name=$1 in=$2 out=$3
  shift 3
  # The subtitle packets keep their times and flags; their sizes change.
  packets "$in" | without_sizes "$@" >"$work/in.packets"
  packets "$out" | without_sizes "$@" >"$work/out.packets"
  check
  cmp -s "$work/in.packets" "$work/out.packets" ||
    { fail "$name: packets differ:"; diff "$work/in.packets" "$work/out.packets" | head -20 | sed 's/^/  | /'; }
  description "$in" >"$work/in.description"
  description "$out" >"$work/out.description"
  check
  cmp -s "$work/in.description" "$work/out.description" ||
    { fail "$name: streams, chapters or format differ:"; diff "$work/in.description" "$work/out.description" | sed 's/^/  | /'; }
  # framemd5 of the streams other than the subtitles.
  others=$("$FFPROBE" -v error -show_entries stream=index,codec_type -of csv=p=0 "$in" |
    awk -F, '$2 != "subtitle" && $2 != "attachment" { print $1 }')
  for s in $others; do
    hashes "$in" "$s" >"$work/in.md5"
    hashes "$out" "$s" >"$work/out.md5"
    check
    if [ ! -s "$work/in.md5" ] || ! cmp -s "$work/in.md5" "$work/out.md5"; then
      fail "$name: the packets of stream $s are not the same bytes"
    fi
  done
}

# track FILE STREAM FORMAT: the packets of a subtitle stream as a file of
# FORMAT, copied as they are.
track() {
  "$FFMPEG" -nostdin -v error -i "$1" -map "0:$2" -c copy -f "$3" -
}

case "$CASE" in
matroska)
  run "-o" subtitles "$TRACKS" -o "$work/out.mkv"
  status_ok=$rc
  check
  [ "$status_ok" -eq 0 ] || { fail "-o: exit code $rc"; show "$work/err"; }
  # Reports name the file, the stream, the cue and its time.
  check
  grep -qx "$TRACKS: stream 2, cue 4 at 00:00:03.600: warning: cleaning would leave the packet empty, which a muxer drops: left as it is" "$work/err" ||
    { fail "-o: no report on the emptied cue 4:"; show "$work/err"; }
  compare "-o" "$TRACKS" "$work/out.mkv" 2 3 4
  # Each track's packets hold what the tool makes of the same cues in a file.
  for t in 2:srt:srt 3:ass:ass 4:webvtt:vtt; do
    s=${t%%:*} rest=${t#*:}
    format=${rest%%:*} ext=${rest#*:}
    track "$TRACKS" "$s" "$format" >"$work/in.$ext"
    track "$work/out.mkv" "$s" "$format" >"$work/out.$ext"
    "$KESTRANE" subtitles "$work/in.$ext" >"$work/want.$ext" 2>/dev/null
    if [ "$s" = 2 ]; then
      # SubRip cue 4 cleans to nothing; the container cannot hold an empty
      # cue, which is kept as it is.
      cue4() { awk 'BEGIN { RS = ""; ORS = "\n\n" } ($1 == 4) == keep' keep="$1" "$2"; }
      cue4 1 "$work/in.$ext" >"$work/in.cue4"
      cue4 1 "$work/out.$ext" >"$work/out.cue4"
      same "stream 2: cue 4 kept" "$work/in.cue4" "$work/out.cue4"
      cue4 0 "$work/want.$ext" >"$work/want.others"
      cue4 0 "$work/out.$ext" >"$work/out.others"
      same "stream 2 (srt) as a file" "$work/want.others" "$work/out.others"
    else
      same "stream $s ($format) as a file" "$work/want.$ext" "$work/out.$ext"
    fi
    check
    cmp -s "$work/in.$ext" "$work/out.$ext" && fail "stream $s ($format): nothing was cleaned"
  done

  # --check and --diff write nothing; they find the input dirty and the copy
  # clean.
  cp "$TRACKS" "$work/copy.mkv"
  expect "--check" 1 "$(literal "$work/copy.mkv")
" '.*' -- subtitles --check "$work/copy.mkv"
  expect "--check on the copy" 0 '' '.*' -- subtitles --check "$work/out.mkv"
  run "--diff" subtitles --diff "$work/copy.mkv"
  status_ok=$rc
  check
  if [ "$status_ok" -ne 1 ] || ! grep -qx -- "-{\\\\an8}<font color=\"#ffff00\">Top</font> <B>line</B>" "$work/out" ||
    ! grep -qx -- "+Top line" "$work/out" || ! grep -qx "+++ b/$work/copy.mkv" "$work/out" ||
    ! grep -qx " # $work/copy.mkv: stream 3, cue 2 at 00:00:01.600" "$work/out"; then
    fail "--diff: exit code $status_ok, stdout:"
    show "$work/out"
  fi
  same "--check and --diff write nothing" "$TRACKS" "$work/copy.mkv"

  # --in-place makes what -o makes; a file that would not change is not
  # touched.
  run "--in-place" subtitles --in-place "$work/copy.mkv"
  check
  [ "$rc" -eq 0 ] || { fail "--in-place: exit code $rc"; show "$work/err"; }
  same "--in-place" "$work/out.mkv" "$work/copy.mkv"
  touch -d '2001-02-03 04:05:06' "$work/copy.mkv"
  before=$(stat -c '%i %Y' "$work/copy.mkv")
  run "--in-place, clean" subtitles --in-place "$work/copy.mkv"
  check
  if [ "$rc" -ne 0 ] || [ "$(stat -c '%i %Y' "$work/copy.mkv")" != "$before" ]; then
    fail "--in-place, clean: exit code $rc, or the file was touched"
  fi

  # Refused, with nothing written and exit code 3: a media file without an
  # output, from a file or standard input, or to be read from standard
  # input, an output container that cannot hold the streams, and an output
  # name without a container.
  expect "no output" 3 '' "kestrane subtitles: $TRACKS: media files need -o, --in-place, --check or --diff; nothing written
" -- subtitles "$TRACKS"
  run_on "media on standard input" "$TRACKS" subtitles
  status "media on standard input" 3
  match "$work/err" "kestrane subtitles: standard input: media files need -o, --in-place, --check or --diff; nothing written
" || { fail "media on standard input: stderr:"; show "$work/err"; }
  run_on "media on standard input, -o" "$TRACKS" subtitles -o "$work/stdin.mkv"
  status "media on standard input, -o" 3
  match "$work/err" "kestrane subtitles: standard input: a media file is read from its FILE name, not from standard input; nothing written
" || { fail "media on standard input, -o: stderr:"; show "$work/err"; }
  expect "MP4 cannot hold SubRip" 3 '' "kestrane subtitles: cannot write $work/out.mp4 as mp4: .*; nothing written
" -- subtitles "$TRACKS" -o "$work/out.mp4"
  expect "no container" 3 '' "kestrane subtitles: cannot tell a container from the name $work/out.xyz .*; nothing written
" -- subtitles "$TRACKS" -o "$work/out.xyz"
  check
  if [ -e "$work/stdin.mkv" ] || [ -e "$work/out.mp4" ] || [ -e "$work/out.xyz" ] ||
    [ "$(find "$work" -name '.kestrane-*.tmp' | wc -l)" -ne 0 ]; then
    fail "refused: something was written"
  fi
  # A cut file is copied as far as it reads, or refused; never half written.
  size=$(wc -c <"$TRACKS")
  head -c $((size / 2)) "$TRACKS" >"$work/cut.mkv"
  run "cut file" subtitles "$work/cut.mkv" -o "$work/cut.out.mkv"
  check
  case $rc in
  0) "$FFPROBE" -v error "$work/cut.out.mkv" || fail "cut file: the copy does not read" ;;
  3) [ ! -e "$work/cut.out.mkv" ] || fail "cut file: refused, but written" ;;
  *) fail "cut file: exit code $rc" ;;
  esac
  ;;
mp4)
  run "-o" subtitles "$TIMED" -o "$work/out.mp4"
  check
  [ "$rc" -eq 0 ] || { fail "-o: exit code $rc"; show "$work/err"; }
  SKIP_DUMP=1
  compare "-o" "$TIMED" "$work/out.mp4" 2
  extra_data "$TIMED" 2 >"$work/in.extra"
  extra_data "$work/out.mp4" 2 >"$work/out.extra"
  check
  if [ "$(wc -c <"$work/in.extra")" -le 40 ] || ! cmp -s "$work/in.extra" "$work/out.extra"; then
    fail "timed text: the sample description differs: $(cat "$work/in.extra") / $(cat "$work/out.extra")"
  fi
  # Timed text read back as SubRip, where the style records show as <b> and
  # <i>: the tags in the text are gone, and the style records move with the
  # characters they style ("bold" in cue 2, "Hi" in cue 3).
  "$FFMPEG" -nostdin -v error -i "$TIMED" -map 0:2 -f srt - >"$work/in.srt"
  "$FFMPEG" -nostdin -v error -i "$work/out.mp4" -map 0:2 -f srt - >"$work/out.srt"
  sed -e 's|^<i>Hello</i>, <b>bold</b> world$|Hello, <b>bold</b> world|' -e 's|^<b>Hi</b> <i>there</i>$|<b>Hi</b> there|' \
    "$work/in.srt" >"$work/want.srt"
  check
  [ "$(diff "$work/in.srt" "$work/want.srt" | grep -c '^>')" -eq 2 ] || fail "timed text: the fixture is not as expected"
  same "timed text read back" "$work/want.srt" "$work/out.srt"
  expect "--check on the copy" 0 '' '' -- subtitles --check "$work/out.mp4"
  ;;
*)
  echo "unknown case $CASE" >&2
  exit 2
  ;;
esac

finish "media $CASE"
