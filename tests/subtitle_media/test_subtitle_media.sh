#!/bin/sh
# kestrane subtitles editing media files in place. Usage:
#   test_subtitle_media.sh CASE FILE [LAYOUT]
# with KESTRANE, FFMPEG, FFPROBE, MKVMERGE, MKVEXTRACT and PYTHON in the
# environment. CASE is one of
#   checker   check_media_edit.py tells hand-made changes of FILE apart
#   edit      FILE cleaned with -o, --in-place, --check and --diff: the copy
#             judged by check_media_edit.py (bytes, CRC-32, what ffprobe and
#             mkvmerge tell, cue texts; LAYOUT faststart or fragmented kept),
#             cleaned again to the same bytes
#   unchanged FILE, with nothing to clean, copied to the same bytes and
#             left alone
#   refused   FILE, of a container not edited in place or with a cue that
#             cannot be cleaned in its place, refused with nothing written;
#             LAYOUT is then the reason (an awk regex)
#   commands  FILE (tracks.mkv) without an output, on standard input, cut
#             short, under another name, in a folder with and without
#             --no-media, and the names and texts that reports and --diff give
set -u
CASE=$1 FILE=$2 LAYOUT=${3:-}
here=$(dirname "$0")

# shellcheck source-path=SCRIPTDIR source=../tool/cli_lib.sh
. "$here/../tool/cli_lib.sh"

checker() {
  "$PYTHON" "$here/check_media_edit.py" "$@"
}

# judge NAME COMMAND...: a checker that prints its faults as FAIL lines.
judge() {
  name=$1
  shift
  check
  if ! "$@" >"$work/judged" 2>&1; then
    fail "$name:"
    show "$work/judged"
  fi
}

# stamp FILE: what tells that a file was left alone.
stamp() {
  stat -c '%i %s %Y' "$1"
}

# no_scratch: the tool left no new file beside its outputs.
no_scratch() {
  check
  left=$(find "$work" -name '.kestrane-*' | head -5)
  [ -z "$left" ] || fail "$1: left behind: $left"
}

ext=${FILE##*.}
case "$CASE" in
checker)
  judge "the checks on $FILE" checker selftest "$FILE"
  ;;
edit)
  run "-o" subtitles "$FILE" -o "$work/out.$ext"
  check
  if [ "$rc" -ne 0 ] || [ ! -f "$work/out.$ext" ]; then
    # Nothing else can be judged.
    fail "-o: exit code $rc"
    show "$work/err"
    finish "media $CASE $(basename "$FILE")"
    exit
  fi
  check
  [ "$(wc -c <"$work/out.$ext")" -eq "$(wc -c <"$FILE")" ] ||
    fail "-o: $(wc -c <"$work/out.$ext") bytes written of $(wc -c <"$FILE")"
  judge "the copy's bytes and streams" checker compare "$FILE" "$work/out.$ext" ${LAYOUT:+--layout "$LAYOUT"}
  judge "the copy's cue texts" checker texts "$FILE" "$work/out.$ext"

  # A second pass finds nothing to do, and its copy is the same bytes.
  expect "--check on the copy" 0 '' '.*' -- subtitles --check "$work/out.$ext"
  run "-o on the copy" subtitles "$work/out.$ext" -o "$work/again.$ext"
  check
  [ "$rc" -eq 0 ] || { fail "-o on the copy: exit code $rc"; show "$work/err"; }
  same "-o on the copy" "$work/out.$ext" "$work/again.$ext"

  # --check and --diff write nothing and find the input dirty.
  cp "$FILE" "$work/copy.$ext"
  touch -d '2001-02-03 04:05:06' "$work/copy.$ext"
  before=$(stamp "$work/copy.$ext")
  expect "--check" 1 "$(literal "$work/copy.$ext")
" '.*' -- subtitles --check "$work/copy.$ext"
  run "--diff" subtitles --diff "$work/copy.$ext"
  check
  # Lines taken out and put in, besides the two lines that name the files.
  if [ "$rc" -ne 1 ] || ! grep -v '^--- ' "$work/out" | grep -q '^-' ||
    ! grep -v '^+++ ' "$work/out" | grep -q '^+'; then
    fail "--diff: exit code $rc, stdout:"
    show "$work/out" "$work/err"
  fi
  check
  [ "$(stamp "$work/copy.$ext")" = "$before" ] || fail "--check or --diff touched the file"
  same "--check and --diff write nothing" "$FILE" "$work/copy.$ext"

  # --in-place makes what -o makes, and then leaves the clean file alone.
  run "--in-place" subtitles --in-place "$work/copy.$ext"
  check
  [ "$rc" -eq 0 ] || { fail "--in-place: exit code $rc"; show "$work/err"; }
  same "--in-place" "$work/out.$ext" "$work/copy.$ext"
  touch -d '2001-02-03 04:05:06' "$work/copy.$ext"
  before=$(stamp "$work/copy.$ext")
  run "--in-place, clean" subtitles --in-place "$work/copy.$ext"
  check
  if [ "$rc" -ne 0 ] || [ "$(stamp "$work/copy.$ext")" != "$before" ]; then
    fail "--in-place, clean: exit code $rc, or the file was touched"
    show "$work/err"
  fi
  expect "--check after --in-place" 0 '' '.*' -- subtitles --check "$work/copy.$ext"
  no_scratch "$CASE"
  ;;
unchanged)
  # -o always writes its copy; the rest find nothing to do.
  run "-o" subtitles "$FILE" -o "$work/out.$ext"
  status "-o" 0
  same "-o" "$FILE" "$work/out.$ext"
  cp "$FILE" "$work/copy.$ext"
  touch -d '2001-02-03 04:05:06' "$work/copy.$ext"
  before=$(stamp "$work/copy.$ext")
  expect "--check" 0 '' '' -- subtitles --check "$work/copy.$ext"
  expect "--diff" 0 '' '' -- subtitles --diff "$work/copy.$ext"
  expect "--in-place" 0 '' '' -- subtitles --in-place "$work/copy.$ext"
  check
  [ "$(stamp "$work/copy.$ext")" = "$before" ] || fail "a file with nothing to clean was touched"
  no_scratch "$CASE"
  ;;
refused)
  # Every way of writing is refused, as are --check and --diff, which plan
  # what a write would do: one line on stderr that names the file and says
  # why, and on stdout nothing (no name of a file that would change).
  refusal() {
    printf 'kestrane subtitles: %s: %s; nothing written' "$(literal "$1")" "$LAYOUT"
  }
  expect "-o" 3 '' "$(refusal "$FILE")
" -- subtitles "$FILE" -o "$work/out.$ext"
  check
  [ ! -e "$work/out.$ext" ] || fail "-o: refused, but written"
  cp "$FILE" "$work/copy.$ext"
  touch -d '2001-02-03 04:05:06' "$work/copy.$ext"
  before=$(stamp "$work/copy.$ext")
  for how in --in-place --check --diff; do
    expect "$how" 3 '' "$(refusal "$work/copy.$ext")
" -- subtitles "$how" "$work/copy.$ext"
  done
  check
  [ "$(stamp "$work/copy.$ext")" = "$before" ] || fail "the refused file was touched"
  same "the refused file" "$FILE" "$work/copy.$ext"

  # In a folder, under a name the walk takes as media: known by its content,
  # refused all the same, while a subtitle file beside it would change.
  mkdir "$work/walk"
  cp "$FILE" "$work/walk/a.mkv"
  printf '1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i>\n' >"$work/walk/b.srt"
  expect "--check, in a folder" 3 "$(literal "$work/walk/b.srt")
" "$(refusal "$work/walk/a.mkv")
" -- subtitles --check "$work/walk"
  no_scratch "$CASE"
  ;;
commands)
  run "-o" subtitles "$FILE" -o "$work/out.mkv"
  check
  [ "$rc" -eq 0 ] || { fail "-o: exit code $rc"; show "$work/err"; }
  # A report on a cue names the file, the stream, the cue and its time.
  check
  if grep -v -e '^kestrane subtitles: ' "$work/err" |
    grep -v -q "^$FILE: stream [0-9]*, cue [0-9]* at [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]: "; then
    fail "-o: a report that does not say where:"
    show "$work/err"
  fi

  run "--diff" subtitles --diff "$FILE"
  check
  if [ "$rc" -ne 1 ] || ! grep -qx -- "-{\\\\an8}<font color=\"#ffff00\">Top</font> <B>line</B>" "$work/out" ||
    ! grep -qx -- "+Top line" "$work/out" || ! grep -qx "+++ b/$FILE" "$work/out" ||
    ! grep -q "^ # $FILE: stream 3, cue 2 at 00:00:01\.[0-9]*$" "$work/out"; then
    fail "--diff: exit code $rc, stdout:"
    show "$work/out"
  fi

  # Refused, with nothing written and exit code 3: a media file without an
  # output, and one on standard input.
  expect "no output" 3 '' "kestrane subtitles: $(literal "$FILE"): media files need -o, --in-place, --check or --diff; nothing written
" -- subtitles "$FILE"
  stdin_refusal="kestrane subtitles: standard input: a media file is read from its FILE name, not from standard input; nothing written
"
  run_on "media on standard input, -o" "$FILE" subtitles -o "$work/stdin.mkv"
  status "media on standard input, -o" 3
  check
  match "$work/err" "$stdin_refusal" || { fail "media on standard input, -o: stderr:"; show "$work/err"; }
  check
  [ ! -e "$work/stdin.mkv" ] || fail "media on standard input: written"
  run_on "media on standard input, --check" "$FILE" subtitles --check -
  status "media on standard input, --check" 3
  check
  if [ -s "$work/out" ] || ! match "$work/err" "$stdin_refusal"; then
    fail "media on standard input, --check:"
    show "$work/out" "$work/err"
  fi

  # Known by its content, not its name: under a subtitle file's name it is
  # the same media file, with the same copy.
  cp "$FILE" "$work/movie.srt"
  expect "media named .srt, --check" 1 "$(literal "$work/movie.srt")
" '.*' -- subtitles --check "$work/movie.srt"
  run "media named .srt, -o" subtitles "$work/movie.srt" -o "$work/movie.out"
  status "media named .srt, -o" 0
  same "media named .srt, -o" "$work/out.mkv" "$work/movie.out"

  # In a folder, --no-media passes over the media file and still takes the
  # subtitle file beside it; --in-place then leaves the media file alone.
  mkdir "$work/walk"
  cp "$FILE" "$work/walk/a.mkv"
  printf '1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i>\n' >"$work/walk/b.srt"
  expect "a folder, --check" 1 "$(literal "$work/walk/a.mkv")
$(literal "$work/walk/b.srt")
" '.*' -- subtitles --check "$work/walk"
  expect "a folder, --check --no-media" 1 "$(literal "$work/walk/b.srt")
" '' -- subtitles --check --no-media "$work/walk"
  touch -d '2001-02-03 04:05:06' "$work/walk/a.mkv"
  before=$(stamp "$work/walk/a.mkv")
  expect "a folder, --in-place --no-media" 0 '' '' -- subtitles --in-place --no-media "$work/walk"
  check
  [ "$(stamp "$work/walk/a.mkv")" = "$before" ] || fail "--in-place --no-media touched the media file"
  same "--in-place --no-media: the media file" "$FILE" "$work/walk/a.mkv"
  printf '1\n00:00:01,000 --> 00:00:02,000\nHi\n' >"$work/b.want"
  same "--in-place --no-media: the subtitle file" "$work/b.want" "$work/walk/b.srt"

  # A file cut short is edited as far as it reads, or refused; never half
  # written.
  size=$(wc -c <"$FILE")
  head -c $((size / 2)) "$FILE" >"$work/cut.mkv"
  run "cut file" subtitles "$work/cut.mkv" -o "$work/cut.out.mkv"
  check
  case $rc in
  0) judge "cut file: the copy" checker compare "$work/cut.mkv" "$work/cut.out.mkv" ;;
  3) [ ! -e "$work/cut.out.mkv" ] || fail "cut file: refused, but written" ;;
  *) fail "cut file: exit code $rc" && show "$work/err" ;;
  esac
  no_scratch "$CASE"
  ;;
*)
  echo "unknown case $CASE" >&2
  exit 2
  ;;
esac

finish "media $CASE $(basename "$FILE")"
