#!/bin/sh
# Command-line behaviour of `kestrane subtitles`: formats, line ends, byte
# order marks, encodings, outputs and failures.
# Usage: test_subtitles_cli.sh PATH_TO_KESTRANE DATA_DIR
KESTRANE=$1
# Absolute, since one case runs in another folder.
data=$(cd "$2" && pwd)
# shellcheck source-path=SCRIPTDIR source=cli_lib.sh
. "$(dirname "$0")/cli_lib.sh"

crlf() { sed 's/$/\r/' "$1"; }
bom8() { printf '\357\273\277'; cat "$1"; }

# The bar: the library's tags and braces go, the cue stays.
printf '1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<font color=red>Hi</font> there\n' >"$work/bar.in"
printf '1\n00:00:01,000 --> 00:00:02,000\nHi there\n' >"$work/bar.want"
run_on "bar" "$work/bar.in" subtitles
status "bar" 0
same "bar" "$work/bar.want" "$work/out"

# Each format by its file name, and the same content on standard input.
for pair in cues.srt:cues.expected.srt sample.vtt:sample.expected.vtt sample.ass:sample.expected.ass; do
  in=${pair%%:*} want=${pair#*:}
  run_on "$in" /dev/null subtitles "$data/$in"
  status "$in" 0
  same "$in" "$data/$want" "$work/out"
  run_on "$in on stdin" "$data/$in" subtitles
  status "$in on stdin" 0
  same "$in on stdin" "$data/$want" "$work/out"
done

# --format wins over the name; an unknown extension looks at the content.
cp "$data/sample.ass" "$work/events.txt"
run_on "content decides for .txt" /dev/null subtitles "$work/events.txt"
same "content decides for .txt" "$data/sample.expected.ass" "$work/out"
cp "$data/cues.srt" "$work/cues.vtt"
run_on "--format srt" /dev/null subtitles --format srt "$work/cues.vtt"
status "--format srt" 0
same "--format srt" "$data/cues.expected.srt" "$work/out"

# CRLF line ends and a UTF-8 byte order mark come out as they went in.
for f in cues.srt sample.vtt sample.ass; do
  ext=${f##*.}
  want=${f%.*}.expected.$ext
  crlf "$data/$f" >"$work/crlf.$ext"
  crlf "$data/$want" >"$work/crlf.want"
  run_on "$f with CRLF" /dev/null subtitles "$work/crlf.$ext"
  status "$f with CRLF" 0
  same "$f with CRLF" "$work/crlf.want" "$work/out"
  bom8 "$work/crlf.$ext" >"$work/bom.$ext"
  bom8 "$work/crlf.want" >"$work/bom.want"
  run_on "$f with BOM and CRLF" "$work/bom.$ext" subtitles
  status "$f with BOM and CRLF" 0
  same "$f with BOM and CRLF" "$work/bom.want" "$work/out"
done

# A last line without a line end keeps lacking one.
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>a</i>\r\n<b>b</b>' >"$work/noend.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\na\r\nb' >"$work/noend.want"
run_on "no final line end" /dev/null subtitles "$work/noend.srt"
same "no final line end" "$work/noend.want" "$work/out"

# UTF-16 and UTF-32, recognised by their marks, are cleaned as text and
# written back in their own encoding.
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>Grüße</i> {\\an8}ボ!\n' >"$work/wide.utf8"
printf '1\n00:00:01,000 --> 00:00:02,000\nGrüße ボ!\n' >"$work/wide.want8"
for enc in UTF-16LE:'\0377\0376' UTF-16BE:'\0376\0377' UTF-32LE:'\0377\0376\0\0' UTF-32BE:'\0\0\0376\0377'; do
  name=${enc%%:*} mark=${enc#*:}
  { printf '%b' "$mark"; iconv -f UTF-8 -t "$name" "$work/wide.utf8"; } >"$work/wide.srt"
  { printf '%b' "$mark"; iconv -f UTF-8 -t "$name" "$work/wide.want8"; } >"$work/wide.want"
  run_on "$name" /dev/null subtitles "$work/wide.srt"
  status "$name" 0
  same "$name" "$work/wide.want" "$work/out"
done

# A double-byte encoding whose second bytes look like braces: named, it is
# converted and survives; as bytes, the braces it seems to hold are removed.
printf '1\n00:00:01,000 --> 00:00:02,000\n<b>ボールとマリ</b>!\n' | iconv -f UTF-8 -t SHIFT_JIS >"$work/sjis.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\nボールとマリ!\n' | iconv -f UTF-8 -t SHIFT_JIS >"$work/sjis.want"
run_on "--encoding SHIFT_JIS" /dev/null subtitles --encoding SHIFT_JIS "$work/sjis.srt"
status "--encoding SHIFT_JIS" 0
same "--encoding SHIFT_JIS" "$work/sjis.want" "$work/out"
run_on "Shift-JIS as bytes" /dev/null subtitles "$work/sjis.srt"
check
if cmp -s "$work/sjis.want" "$work/out"; then
  fail "Shift-JIS as bytes: expected the brace-like bytes to be taken for a group"
fi
printf '1\n00:00:01,000 --> 00:00:02,000\n\203\n' >"$work/badsjis.srt"
run_on "invalid Shift-JIS" /dev/null subtitles --encoding SHIFT_JIS "$work/badsjis.srt"
status "invalid Shift-JIS" 1
expect "invalid Shift-JIS message" 1 '' "kestrane subtitles: $work/badsjis.srt: not valid SHIFT_JIS text at byte [0-9]+
" -- subtitles --encoding SHIFT_JIS "$work/badsjis.srt"

# Other tag and brace pairs replace the default ones.
printf 'WEBVTT\n\n00:01.000 --> 00:02.000\n<c.yellow>Hi</c> <v Bob>there</v> <i>[x]</i>\n' >"$work/tags.vtt"
printf 'WEBVTT\n\n00:01.000 --> 00:02.000\nHi there <i></i>\n' >"$work/tags.want"
run_on "--tag and --brace" /dev/null subtitles --tag c --tag v --brace '[' ']' "$work/tags.vtt"
status "--tag and --brace" 0
same "--tag and --brace" "$work/tags.want" "$work/out"

# Malformed markup is left as the library leaves it, with its report shown.
run_on "unclosed tag" /dev/null subtitles "$data/unclosed.srt"
check
if [ "$rc" -ne 0 ] || ! grep -q 'subtitle is illegal can not find </font>' "$work/err"; then
  fail "unclosed tag: exit code $rc, stderr:"
  show "$work/err"
fi
same "unclosed tag" "$data/unclosed.expected.srt" "$work/out"

# Outputs: -o OUT, and --in-place through a temporary file and a rename.
run_on "-o" /dev/null subtitles -o "$work/o.srt" "$data/cues.srt"
status "-o" 0
same "-o leaves stdout empty" /dev/null "$work/out"
same "-o" "$data/cues.expected.srt" "$work/o.srt"
mkdir "$work/place"
cp "$data/cues.srt" "$work/place/a.srt"
cp "$data/sample.vtt" "$work/place/b.vtt"
chmod 640 "$work/place/a.srt"
ln -s a.srt "$work/place/link.srt"
run_on "--in-place" /dev/null subtitles --in-place "$work/place/link.srt" "$work/place/b.vtt"
status "--in-place" 0
same "--in-place leaves stdout empty" /dev/null "$work/out"
same "--in-place a.srt" "$data/cues.expected.srt" "$work/place/a.srt"
same "--in-place b.vtt" "$data/sample.expected.vtt" "$work/place/b.vtt"
check
if [ "$(stat -c %a "$work/place/a.srt")" != 640 ] || [ ! -L "$work/place/link.srt" ] ||
   [ "$(find "$work/place" -mindepth 1 | wc -l)" -ne 3 ]; then
  fail "--in-place: mode, link or leftover files:"
  find "$work/place" -mindepth 1 -exec ls -ld {} + | sed 's/^/  | /'
fi
# A file that cannot be converted is not touched.
{ printf '\377\376'; printf '1\000\n\000\000\330'; } >"$work/place/bad.srt"
cp "$work/place/bad.srt" "$work/bad.orig"
run_on "--in-place bad UTF-16" /dev/null subtitles --in-place "$work/place/bad.srt"
status "--in-place bad UTF-16" 1
same "--in-place bad UTF-16 leaves the file" "$work/bad.orig" "$work/place/bad.srt"

# An unreadable file is one line on stderr; the others are still processed.
run_on "missing file" /dev/null subtitles "$work/missing.srt" "$data/cues.srt"
status "missing file" 1
same "missing file, the other one" "$data/cues.expected.srt" "$work/out"
expect "missing file message" 1 '.*' "kestrane subtitles: cannot read $work/missing.srt: No such file or directory
" -- subtitles "$work/missing.srt" "$data/cues.srt"
expect "directory" 1 '' "kestrane subtitles: cannot read $work: Is a directory
" -- subtitles "$work"

# Several files go to standard output one after the other; an empty input
# gives an empty output.
cat "$data/cues.expected.srt" "$data/sample.expected.ass" >"$work/both.want"
run_on "two files" /dev/null subtitles "$data/cues.srt" "$data/sample.ass"
status "two files" 0
same "two files" "$work/both.want" "$work/out"
run_on "empty input" /dev/null subtitles
status "empty input" 0
same "empty input" /dev/null "$work/out"

# Usage.
expect "help" 0 'Usage: kestrane subtitles .*' '' -- subtitles --help
expect "unknown option" 2 '' "kestrane subtitles: unknown option '--bold'.*" -- subtitles --bold
expect "bad format" 2 '' "kestrane subtitles: --format needs srt, vtt or ass, not 'txt'.*" -- subtitles --format txt
expect "unknown encoding" 2 '' "kestrane subtitles: --encoding needs a character set that iconv knows, not 'NO-SUCH-SET'.*" -- \
  subtitles --encoding NO-SUCH-SET
expect "-o with two inputs" 2 '' 'kestrane subtitles: -o takes a single input.*' -- subtitles -o x a.srt b.srt
expect "-o and --in-place" 2 '' 'kestrane subtitles: -o and --in-place exclude each other.*' -- subtitles -o x --in-place a.srt
expect "--in-place on stdin" 2 '' 'kestrane subtitles: --in-place needs FILE names.*' -- subtitles --in-place
expect "--brace needs two" 2 '' 'kestrane subtitles: --brace needs OPEN and CLOSE.*' -- subtitles --brace '{'
expect "--tag needs a name" 2 '' 'kestrane subtitles: --tag needs a tag NAME.*' -- subtitles --tag

# The options in their other spellings: joined with '=', a short option with
# its value attached, and '--' before a file name that starts with '-'.
# spelled OPTION...: the output option spelled so, writing $work/spelled.srt.
spelled() {
  rm -f "$work/spelled.srt"
  run "$*" subtitles "$@" "$data/cues.srt"
  status "$*" 0
  same "$*" "$data/cues.expected.srt" "$work/spelled.srt"
}
spelled -o "$work/spelled.srt"
spelled "-o$work/spelled.srt"
spelled --output "$work/spelled.srt"
spelled "--output=$work/spelled.srt"
run "--format=srt" subtitles --format=srt "$work/cues.vtt"
status "--format=srt" 0
same "--format=srt" "$data/cues.expected.srt" "$work/out"
run "--tag= and --brace=" subtitles --tag=c --tag=v --brace='[' ']' "$work/tags.vtt"
status "--tag= and --brace=" 0
same "--tag= and --brace=" "$work/tags.want" "$work/out"
cp "$data/cues.srt" "$work/-dash.srt"
cd "$work" || exit 1
run "-- before -dash.srt" subtitles -- -dash.srt
status "-- before -dash.srt" 0
same "-- before -dash.srt" "$data/cues.expected.srt" "$work/out"
expect "-dash.srt without --" 2 '' "kestrane subtitles: unknown option '-d'.*" -- subtitles -dash.srt
cd - >/dev/null || exit 1
expect "- is standard input" 0 '' '' -- subtitles -
expect "-o needs a name" 2 '' "kestrane subtitles: -o needs a file name.*" -- subtitles -o
expect "--output needs a name" 2 '' "kestrane subtitles: --output needs a file name.*" -- subtitles --output
expect "empty --output=" 2 '' "kestrane subtitles: --output needs a file name.*" -- subtitles --output= a.srt
expect "--format needs a value" 2 '' "kestrane subtitles: --format needs srt, vtt or ass
.*" -- subtitles --format
expect "--brace= needs CLOSE" 2 '' "kestrane subtitles: --brace needs OPEN and CLOSE.*" -- subtitles --brace='['
expect "--in-place takes no value" 2 '' "kestrane subtitles: --in-place takes no value.*" -- subtitles --in-place=yes a.srt
expect "unknown option with a value" 2 '' "kestrane subtitles: unknown option '--bold'.*" -- subtitles --bold=1

finish subtitles
