#!/bin/sh
# `kestrane subtitles --diff` judged by patch: the diff of each file, applied
# with patch -p1 to a copy, must give the bytes that --in-place writes.
# Usage: test_subtitles_diff.sh PATH_TO_KESTRANE DATA_DIR
KESTRANE=$1
data=$(cd "$2" && pwd)
# shellcheck source-path=SCRIPTDIR source=cli_lib.sh
. "$(dirname "$0")/cli_lib.sh"

if ! command -v patch >/dev/null 2>&1; then
  echo "FAIL patch is not installed (scripts/bootstrap test installs it)"
  exit 1
fi

top=$PWD

# in_dir DIR NAME ARGS...: run, with DIR as the working folder.
in_dir() {
  dir=$1
  shift
  cd "$dir" || exit 1
  run "$@"
  in_dir_rc=$?
  cd "$top" || exit 1
  return "$in_dir_rc"
}

# fresh: an empty $work/case to make a case in.
fresh() {
  rm -rf "$work/case"
  mkdir "$work/case"
}

# round_trip NAME TARGET [OPTIONS...]: two copies of $work/case; in one,
# --in-place rewrites TARGET (a file or folder named from inside the case);
# in the other, patch -p1 applies what --diff printed for it. The copies must
# then be the same, byte for byte, every file of them: patch finds the names,
# and applies every hunk exactly, or it leaves a .orig or .rej file behind.
round_trip() {
  case_name=$1 target=$2
  shift 2
  rm -rf "$work/placed" "$work/patched"
  cp -R "$work/case" "$work/placed"
  cp -R "$work/case" "$work/patched"
  in_dir "$work/placed" "$case_name: --in-place" subtitles --in-place "$@" "$target" || return
  in_dir "$work/patched" "$case_name: --diff" subtitles --diff "$@" "$target" || return
  mv "$work/out" "$work/diff"
  check
  if [ -s "$work/diff" ]; then
    [ "$rc" -ne 0 ] || fail "$case_name: a diff, and exit code 0"
    if ! (cd "$work/patched" && patch -s -t -N -p1 <"$work/diff") >"$work/patch.log" 2>&1; then
      fail "$case_name: patch did not apply the diff:"
      show "$work/patch.log" "$work/diff"
      return
    fi
  fi
  if ! diff -r "$work/placed" "$work/patched" >"$work/differ" 2>&1; then
    fail "$case_name: the patched copy is not what --in-place writes:"
    show "$work/differ" "$work/diff"
  fi
}

crlf() { sed 's/$/\r/' "$1"; }

# Every fixture, whatever becomes of it: one that is refused or clean gives
# no diff and is left alone by --in-place too.
for f in "$data"/*; do
  fresh
  cp "$f" "$work/case/"
  round_trip "${f##*/}" "${f##*/}"
done

# Line ends as the file has them: CRLF, a byte order mark, CR alone (where
# diff and patch see a single line), and a mix, with a CR doubled before a
# line feed, blank lines of each kind, a cue that cleaning empties, and a
# last line without a line end.
fresh
crlf "$data/cues.srt" >"$work/case/crlf.srt"
round_trip "CRLF" crlf.srt
# The mark is part of the first line, which the first hunk holds here.
fresh
{
  printf '\357\273\277'
  crlf "$data/cues.srt"
} >"$work/case/bom.srt"
round_trip "a byte order mark and CRLF" bom.srt
fresh
tr '\n' '\r' <"$data/cues.srt" >"$work/case/cr.srt"
round_trip "CR alone" cr.srt
fresh
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>one</i>\n\r\n2\n00:00:02,000 --> 00:00:03,000\n' >"$work/case/mixed.srt"
printf '<b>two</b>\r\nplain\r\r\n<u>three</u>\r\n\n3\r00:00:03,000 --> 00:00:04,000\r<i>cr</i>\r\r\n' >>"$work/case/mixed.srt"
printf '4\n00:00:04,000 --> 00:00:05,000\n<b></b>\r\n\r\n5\r\n00:00:05,000 --> 00:00:06,000\r\n{\\an8}<i>last</i>' \
  >>"$work/case/mixed.srt"
round_trip "mixed line ends" mixed.srt

# Legacy encodings: the diff holds the file's bytes, not UTF-8. In SHIFT_JIS
# the second byte of one character here is a '{'.
fresh
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>caf\351</i> cr\350me\n' >"$work/case/cp1252.srt"
round_trip "CP1252 with --encoding" cp1252.srt --encoding CP1252
round_trip "CP1252 as bytes" cp1252.srt
fresh
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>\223\372\226{</i>\r\n\r\n2\r\n00:00:02,000 --> 00:00:03,000\r\n\214\352\r\n' \
  >"$work/case/sjis.srt"
round_trip "SHIFT_JIS with --encoding" sjis.srt --encoding SHIFT_JIS

# Names with spaces, and one with a tab that only a quoted name can hold, in a
# folder that --diff walks as one diff of several files.
fresh
mkdir "$work/case/my films"
cp "$data/cues.srt" "$work/case/my films/a film.srt"
cp "$data/tags.vtt" "$work/case/my films/b.vtt"
cp "$data/sample.ass" "$work/case/my films/$(printf 'tab\tname.ass')"
round_trip "names with a space and a tab" "my films"
round_trip "a name with a space, given as ./NAME" "./my films/a film.srt"

# Many cues, some of them tagged, make many hunks, some of them joined.
fresh
awk 'BEGIN {
  for (i = 1; i <= 3000; i++) {
    printf "%d\r\n00:00:%02d,000 --> 00:00:%02d,500\r\n", i, i % 60, i % 60
    printf (i % 7 == 0 || i % 11 == 0 ? "<i>cue %d</i>\r\n\r\n" : "cue %d\r\n\r\n"), i
  }
}' >"$work/case/many.srt"
round_trip "many cues" many.srt

# UTF-16 and UTF-32 files are shown as UTF-8, which patch cannot apply to
# them, and say so on one line.
for charset in UTF-16LE UTF-32BE; do
  fresh
  printf '1\n00:00:01,000 --> 00:00:02,000\n<i>caf\303\251</i>\n' | iconv -f UTF-8 -t "$charset" >"$work/case/wide.srt"
  cp "$work/case/wide.srt" "$work/wide.orig"
  in_dir "$work/case" "$charset" subtitles --diff wide.srt || continue
  check
  [ "$rc" -eq 1 ] || fail "$charset: exit code $rc"
  printf -- '--- a/wide.srt\n+++ b/wide.srt\n@@ -1,3 +1,3 @@\n 1\n 00:00:01,000 --> 00:00:02,000\n-<i>caf\303\251</i>\n+caf\303\251\n' \
    >"$work/want"
  same "$charset: the diff in UTF-8" "$work/want" "$work/out"
  check
  if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q "wide.srt: .*$charset.*cannot be applied" "$work/err"; then
    fail "$charset: stderr:"
    show "$work/err"
  fi
  same "$charset: --diff writes nothing" "$work/wide.orig" "$work/case/wide.srt"
  # --quiet keeps stderr for errors: the same diff, and not that line.
  in_dir "$work/case" "$charset" subtitles --diff --quiet wide.srt
  check
  same "$charset: the diff with --quiet" "$work/want" "$work/out"
  [ ! -s "$work/err" ] || fail "$charset: --quiet still printed on stderr"
done

finish "subtitles --diff"
