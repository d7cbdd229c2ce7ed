#!/bin/sh
# Command-line behaviour of `kestrane subtitles`: formats, line ends, byte
# order marks, encodings, refusals, the cleaning rules, reports, outputs,
# batch work over folders and failures.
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

# A double-byte encoding whose second bytes look like braces ("ボ" is 83 7B,
# so "ボ\an8}" holds the bytes of an override group): named, it is
# converted and survives; unnamed, it is refused,
# with the offset of the first byte that cleaning could have cut, and no
# file is written or changed.
printf '1\n00:00:01,000 --> 00:00:02,000\n<b>ボ\\an8}タンを押すマス</b>!\n' | iconv -f UTF-8 -t SHIFT_JIS >"$work/sjis.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\nボ\\an8}タンを押すマス!\n' | iconv -f UTF-8 -t SHIFT_JIS >"$work/sjis.want"
run_on "--encoding SHIFT_JIS" /dev/null subtitles --encoding SHIFT_JIS "$work/sjis.srt"
status "--encoding SHIFT_JIS" 0
same "--encoding SHIFT_JIS" "$work/sjis.want" "$work/out"
cp "$work/sjis.srt" "$work/sjis.orig"
expect "Shift-JIS refused" 3 '' "kestrane subtitles: $work/sjis.srt: not UTF-8 \\(byte 35\\), and cleaning it as bytes could cut a multibyte character at byte 36; nothing written; name its encoding with --encoding \\(such as SHIFT_JIS, GBK or BIG5\\)
" -- subtitles "$work/sjis.srt"
for how in --in-place "-o $work/sjis.out" --check --diff; do
  # shellcheck disable=SC2086 # $how is an option and its value
  run "Shift-JIS refused with $how" subtitles $how "$work/sjis.srt"
  status "Shift-JIS refused with $how" 3
  same "Shift-JIS refused with $how leaves the file" "$work/sjis.orig" "$work/sjis.srt"
  check
  [ ! -e "$work/sjis.out" ] || fail "Shift-JIS refused with $how: $work/sjis.out written"
done
# Single-byte text that is no UTF-8 is cleaned as bytes where nothing next to
# a byte above 0x7F could be cut: Latin-1 markup goes, its letters stay.
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>caf\351</i> cr\350me {\\an8}br\373l\351e\n' >"$work/latin1.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\ncaf\351 cr\350me br\373l\351e\n' >"$work/latin1.want"
run_on "Latin-1 as bytes" /dev/null subtitles "$work/latin1.srt"
status "Latin-1 as bytes" 0
same "Latin-1 as bytes" "$work/latin1.want" "$work/out"
printf '1\n00:00:01,000 --> 00:00:02,000\n\203\n' >"$work/badsjis.srt"
run_on "invalid Shift-JIS" /dev/null subtitles --encoding SHIFT_JIS "$work/badsjis.srt"
status "invalid Shift-JIS" 3
expect "invalid Shift-JIS message" 3 '' "kestrane subtitles: $work/badsjis.srt: not valid SHIFT_JIS text at byte 32; nothing written
" -- subtitles --encoding SHIFT_JIS "$work/badsjis.srt"

# Tags and brace pairs named on the command line reach the cleaner, one
# option each (what they replace is the rules' to say).
printf '1\n00:00:01,000 --> 00:00:02,000\n<c.yellow>Hi</c> <v Bob>there</v> [x]\n' >"$work/tags.vtt"
printf '1\n00:00:01,000 --> 00:00:02,000\nHi there \n' >"$work/tags.want"
run_on "--tag and --brace" /dev/null subtitles --tag c --tag v --brace '[' ']' "$work/tags.vtt"
status "--tag and --brace" 0
same "--tag and --brace" "$work/tags.want" "$work/out"

# --no-braces, --no-tags and --keep-position on one cue: each keeps its part.
printf '1\n00:00:01,000 --> 00:00:02,000\n{\\an8\\b1}<i>Hi</i>\n' >"$work/kinds.srt"
while IFS='|' read -r option want; do
  printf '1\n00:00:01,000 --> 00:00:02,000\n%s\n' "$want" >"$work/kinds.want"
  run_on "$option" /dev/null subtitles "$option" "$work/kinds.srt"
  status "$option" 0
  same "$option" "$work/kinds.want" "$work/out"
done <<'EOF'
--no-braces|{\an8\b1}Hi
--no-tags|<i>Hi</i>
--keep-position|{\an8}Hi
EOF

# A tag opened and never closed still goes, and the cue counts as cleaned;
# the note on it is shown with --verbose only.
run_on "unclosed tag" /dev/null subtitles "$data/unclosed.srt"
check
if [ "$rc" -ne 0 ] || [ -s "$work/err" ]; then
  fail "unclosed tag: exit code $rc, stderr:"
  show "$work/err"
fi
same "unclosed tag" "$data/unclosed.expected.srt" "$work/out"
expect "unclosed tag, --verbose" 0 '.*' "$data/unclosed.srt:3: cue 1: note: <font> opened and never closed, removed all the same
" -- subtitles --verbose "$data/unclosed.srt"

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
status "--in-place bad UTF-16" 3
same "--in-place bad UTF-16 leaves the file" "$work/bad.orig" "$work/place/bad.srt"

# UTF-16 and UTF-32 without a mark are told by their zero bytes, cleaned and
# written back without one.
for name in UTF-16LE UTF-16BE UTF-32LE UTF-32BE; do
  iconv -f UTF-8 -t "$name" "$work/wide.utf8" >"$work/bare.srt"
  iconv -f UTF-8 -t "$name" "$work/wide.want8" >"$work/bare.want"
  run_on "$name without a mark" /dev/null subtitles "$work/bare.srt"
  status "$name without a mark" 0
  same "$name without a mark" "$work/bare.want" "$work/out"
done

# Refused, in one line that names the file and why, with nothing written:
# what is no SubRip, WebVTT or ASS/SSA file, and bytes that no encoding
# rule makes safe.
refusals="sami|<SAMI>\n<BODY>\n<!-- a comment -->\n<SYNC Start=1000><P><i>Hi</i>\n</BODY>\n</SAMI>\n|not a SubRip, WebVTT or ASS/SSA file \\(a SAMI file\\); nothing written; --format names its format
microdvd|{25}{50}<i>Hi</i>\n{60}{90}there\n|not a SubRip, WebVTT or ASS/SSA file \\(a MicroDVD file\\).*
ttml|<?xml version=\"1.0\"?>\n<tt><p begin=\"1s\">Hi</p></tt>\n|not a SubRip, WebVTT or ASS/SSA file \\(an XML file, such as TTML or DFXP\\).*
plain|Just some text\nwith <i>tags</i>\n|not a SubRip, WebVTT or ASS/SSA file \\(line 1 is no SubRip cue number or timing, WEBVTT header or \\[Script Info\\]\\).*
no events|[Script Info]\nTitle: x\n\n[V4+ Styles]\nStyle: Default\n|not a SubRip, WebVTT or ASS/SSA file \\(an \\[Script Info\\] section without an \\[Events\\] section with a Format: line naming Text\\).*
binary|1\n00:00:01,000 --> 00:00:02,000\n\0\001\002<i>x</i>\n|binary data \\(a zero byte at byte 32\\); nothing written
iso-2022-jp|1\n00:00:01,000 --> 00:00:02,000\n\033\$B%\\%?%s\033(B {x}\n|7-bit ISO-2022 text \\(an escape at byte 32\\), whose characters any byte may be part of: name its --encoding; nothing written
bad UTF-8 after a mark|\357\273\2771\n00:00:01,000 --> 00:00:02,000\n\377<i>x</i>\n|not valid UTF-8 text at byte 35; nothing written"
printf '%s\n' "$refusals" | while IFS='|' read -r what content message; do
  printf '%b' "$content" >"$work/refused.srt"
  cp "$work/refused.srt" "$work/refused.orig"
  expect "refused: $what" 3 '' "kestrane subtitles: $work/refused.srt: $message
" -- subtitles "$work/refused.srt"
  run "refused: $what, --in-place" subtitles --in-place "$work/refused.srt"
  status "refused: $what, --in-place" 3
  same "refused: $what, --in-place leaves the file" "$work/refused.orig" "$work/refused.srt"
  check
  [ "$(find "$work" -maxdepth 1 -name '.kestrane-*.tmp' | wc -l)" -eq 0 ] || fail "refused: $what: a new file left behind"
done
# Markers named on the command line may be bytes of a character: a cleaning
# that would cut a UTF-8 character is refused too.
printf '1\n00:00:01,000 --> 00:00:02,000\n\303\251x\n' >"$work/cut.srt"
expect "a UTF-8 character cut" 3 '' "kestrane subtitles: $work/cut.srt: cleaning would cut a UTF-8 character; nothing written
" -- subtitles --brace "$(printf '\251')" x "$work/cut.srt"

# --format overrides the detection: the SAMI file cleaned as SubRip text.
printf '<SAMI>\n1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i>\n' >"$work/forced.smi"
printf '<SAMI>\n1\n00:00:01,000 --> 00:00:02,000\nHi\n' >"$work/forced.want"
run "--format over the detection" subtitles --format srt "$work/forced.smi"
status "--format over the detection" 0
same "--format over the detection" "$work/forced.want" "$work/out"
# A timing line first, without its cue number, is still SubRip; so is a file
# with blank lines before it.
printf '\n\n00:00:01,000 --> 00:00:02,000\n<b>x</b>\n' >"$work/noindex.srt"
printf '\n\n00:00:01,000 --> 00:00:02,000\nx\n' >"$work/noindex.want"
run "SubRip without cue numbers" subtitles "$work/noindex.srt"
status "SubRip without cue numbers" 0
same "SubRip without cue numbers" "$work/noindex.want" "$work/out"

# The cleaning rules, on fixtures with a case of each kind: WebVTT loses every
# tag of its cue texts (classes, voices, ruby, languages, timestamps, stray
# closers) and keeps entities; SubRip tags go in any case, stray closing
# tags of known ones too, several unclosed tags of a kind all go, a group
# that ends a cue goes, emptied lines go and a cue that cleaning would give
# a "-->" is left as it is.
for pair in tags.vtt:tags.expected.vtt case.srt:case.expected.srt; do
  in=${pair%%:*} want=${pair#*:}
  run "rules: $in" subtitles "$data/$in"
  same "rules: $in" "$data/$want" "$work/out"
done
run "rules: the WebVTT cue texts hold no '<'" subtitles "$data/tags.vtt"
check
if awk '/-->/ { cue = 1; next } /^$/ { cue = 0 } cue && /</ { bad = 1; print } END { exit !bad }' "$work/out" >"$work/bad"; then
  fail "rules: '<' left in WebVTT cue text: $(cat "$work/bad")"
fi
# The bar: <c.x>, <v Name> and a timestamp tag leave no '<'.
printf 'WEBVTT\n\n00:01.000 --> 00:02.000\n<c.x>a</c> <v Name>b</v> <00:01.500>c\n' >"$work/bar.vtt"
printf 'WEBVTT\n\n00:01.000 --> 00:02.000\na b c\n' >"$work/bar.want"
run "WebVTT bar" subtitles "$work/bar.vtt"
status "WebVTT bar" 0
same "WebVTT bar" "$work/bar.want" "$work/out"

# Line ends of old Mac files (CR alone) and doubled CRs: the cues are found
# and cleaned, every CR stays where it was.
tr '\n' '\r' <"$data/case.srt" >"$work/cr.srt"
tr '\n' '\r' <"$data/case.expected.srt" >"$work/cr.want"
run "CR line ends" subtitles "$work/cr.srt"
same "CR line ends" "$work/cr.want" "$work/out"
sed 's/$/\r\r/' "$data/cues.srt" >"$work/crcrlf.srt"
sed 's/$/\r\r/' "$data/cues.expected.srt" >"$work/crcrlf.want"
run "CR CR LF line ends" subtitles "$work/crcrlf.srt"
status "CR CR LF line ends" 0
same "CR CR LF line ends" "$work/crcrlf.want" "$work/out"

# Reports are said once each, as FILE:LINE: cue N: warning|note: MESSAGE
# with the line of the cue's first text line: a cue left holding markup is a
# warning, always, and exit code 3; a note on a cue cleaned all the same
# only with --verbose.
expect "reports name file, line and cue" 3 '.*' "$data/case.srt:30: cue 7: warning: cleaning would leave \"-->\" in the cue text, which would end it: left as it is
" -- subtitles "$data/case.srt"
expect "reports, --verbose" 3 '.*' "$data/case.srt:11: cue 3: note: <i> opened and never closed, removed all the same
$data/case.srt:30: cue 7: warning: cleaning would leave \"-->\" in the cue text, which would end it: left as it is
" -- subtitles --verbose "$data/case.srt"
printf 'WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.000\nok\n\nid\n00:03.000 --> 00:04.000\n<i>a <i>b <i>c\n' >"$work/rep.vtt"
printf '[Script Info]\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,fine\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,<u>open\n' >"$work/rep.ass"
# WebVTT closes what a cue leaves open by itself: no note.
expect "reports: WebVTT, with --tag" 0 '.*' '' -- subtitles --verbose --tag i "$work/rep.vtt"
expect "reports: ASS" 0 '.*' "$work/rep.ass:6: cue 2: note: <u> opened and never closed, removed all the same
" -- subtitles -v "$work/rep.ass"

# A cue whose cleaned text would be read back as something else is left as
# it is, with a warning and exit code 3, and the cues around it are cleaned: a timing line
# made inside a cue that already held a "-->", a cue number made right
# before the next timing line, and an emptied cue whose CR and the LF after
# it would become one line end (the blank line that ends the cue with it).
# NAME|FORMAT|INPUT|OUTPUT|REPORT
while IFS='|' read -r name format input output report; do
  printf '%b' "$input" >"$work/readback.in"
  printf '%b' "$output" >"$work/readback.want"
  expect "read back: $name" 3 '.*' "$(literal "$work/readback.in:$report")
" -- subtitles --format "$format" "$work/readback.in"
  same "read back: $name" "$work/readback.want" "$work/out"
done <<'EOF'
timing line|srt|1\n00:00:01,000 --> 00:00:02,000\na --> b\n00:00:05,000 -{\\an8}-> 00:00:06,000\n\n2\n00:00:07,000 --> 00:00:08,000\n<i>x</i>\n|1\n00:00:01,000 --> 00:00:02,000\na --> b\n00:00:05,000 -{\\an8}-> 00:00:06,000\n\n2\n00:00:07,000 --> 00:00:08,000\nx\n|3: cue 1: warning: cleaning would leave a timing line in the cue text, which would start a cue: left as it is
cue number|srt|1\n00:00:01,000 --> 00:00:02,000\nHello\n<i>2</i>\n00:00:03,000 --> 00:00:04,000\n<b>World</b>\n|1\n00:00:01,000 --> 00:00:02,000\nHello\n<i>2</i>\n00:00:03,000 --> 00:00:04,000\nWorld\n|3: cue 1: warning: cleaning would leave a number as the cue text's last line, which the next cue would take for its own: left as it is
CR then LF|vtt|WEBVTT\n\n00:01.000 --> 00:02.000\r<i></i>\n\nNOTE <i>x</i>\n\n00:03.000 --> 00:04.000\n<b>y</b>\n|WEBVTT\n\n00:01.000 --> 00:02.000\r<i></i>\n\nNOTE <i>x</i>\n\n00:03.000 --> 00:04.000\ny\n|4: cue 1: warning: cleaning would leave no line between a CR and a line feed, which would then be read as one line end: left as it is
EOF

# One huge cue is left as it is, with a warning, in a run of seconds: the
# library's time on one cue grows with the square of its length. The
# cues around it are cleaned.
{
  printf '1\n00:00:01,000 --> 00:00:02,000\n'
  awk 'BEGIN { s = "<b>x</b>"; while (length(s) < 4194304) s = s s; printf "%s\n", s }'
  printf '\n2\n00:00:03,000 --> 00:00:04,000\n<i>small</i>\n'
} >"$work/huge.srt"
expect "4 MiB cue" 3 '.*' "$work/huge.srt:3: cue 1: warning: the cue text of 4194304 bytes is above the limit of 65536 bytes: left as it is
" -- subtitles "$work/huge.srt"
sed 's|<i>small</i>|small|' "$work/huge.srt" >"$work/huge.want"
same "4 MiB cue" "$work/huge.want" "$work/out"

# An unreadable file is one line on stderr and exit code 3, which wins over
# the 1 of a file that would change; the others are still done.
expect "missing file" 3 "$(literal "$data/cues.srt")
" "kestrane subtitles: cannot read $work/missing.srt: No such file or directory
" -- subtitles --check "$work/missing.srt" "$data/cues.srt"

# An empty input gives an empty output.
run_on "empty input" /dev/null subtitles
status "empty input" 0
same "empty input" /dev/null "$work/out"

# --check prints the files that would change and exits 1 if any would;
# --diff prints a unified diff; neither writes anything.
cp "$data/cues.srt" "$work/dirty.srt"
cp "$data/cues.expected.srt" "$work/clean.srt"
expect "--check, clean" 0 '' '' -- subtitles --check "$work/clean.srt"
expect "--check, dirty" 1 "$work/dirty.srt
" '' -- subtitles --check "$work/clean.srt" "$work/dirty.srt"
same "--check writes nothing" "$data/cues.srt" "$work/dirty.srt"
expect "--diff, clean" 0 '' '' -- subtitles --diff "$work/clean.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>a</i>\n\n2\n00:00:02,000 --> 00:00:03,000\nb\n\n3\n00:00:03,000 --> 00:00:04,000\n<b>c</b>\nd{\\i0}' >"$work/small.srt"
# The diff is diff -u's of the file and its cleaned copy, but for the times
# in its header, and says where a file ends without a line end.
cp "$work/small.srt" "$work/small.orig"
for f in "$work/small.srt" "$data/tags.vtt" "$data/case.srt" "$data/sample.ass"; do
  run "--diff of $f" subtitles --diff "$f"
  check
  # case.srt holds a cue that is left with its markup.
  want=1
  [ "$f" != "$data/case.srt" ] || want=3
  [ "$rc" -eq "$want" ] || fail "--diff of $f: exit code $rc"
  "$KESTRANE" subtitles "$f" 2>/dev/null >"$work/cleaned"
  diff -u "$f" "$work/cleaned" | sed -e "1s|.*|--- a/$f|" -e "2s|.*|+++ b/$f|" >"$work/diff.want"
  same "--diff of $f" "$work/diff.want" "$work/out"
done
same "--diff writes nothing" "$work/small.orig" "$work/small.srt"
# The diff applies: patch turns the file into what --in-place makes of it.
if command -v patch >/dev/null 2>&1; then
  cp "$work/small.srt" "$work/patched.srt"
  "$KESTRANE" subtitles --diff "$work/patched.srt" | sed "s|$work/patched.srt|patched.srt|" >"$work/small.diff"
  (cd "$work" && patch -s -p1 <small.diff)
  run "--diff applies" subtitles "$work/small.srt"
  same "--diff applies" "$work/out" "$work/patched.srt"
fi

# --in-place leaves a file whose bytes would not change alone (same inode and
# time), keeps a rewritten file's mode, and warns that another hard link to it
# keeps the old bytes.
mkdir "$work/keep"
cp "$data/cues.expected.srt" "$work/keep/clean.srt"
touch -d '2001-02-03 04:05:06' "$work/keep/clean.srt"
before=$(stat -c '%i %Y' "$work/keep/clean.srt")
run "--in-place, unchanged" subtitles --in-place "$work/keep/clean.srt"
status "--in-place, unchanged" 0
check
[ "$(stat -c '%i %Y' "$work/keep/clean.srt")" = "$before" ] || fail "--in-place touched an unchanged file"
cp "$data/cues.srt" "$work/keep/linked.srt"
chmod 604 "$work/keep/linked.srt"
ln "$work/keep/linked.srt" "$work/keep/other.srt"
expect "--in-place, hard link" 0 '' "kestrane subtitles: $work/keep/linked.srt is replaced; its 1 other hard link\\(s\\) keep the old bytes
" -- subtitles --in-place "$work/keep/linked.srt"
same "--in-place, hard link: the file" "$data/cues.expected.srt" "$work/keep/linked.srt"
same "--in-place, hard link: the other link" "$data/cues.srt" "$work/keep/other.srt"
check
[ "$(stat -c %a "$work/keep/linked.srt")" = 604 ] || fail "--in-place: mode $(stat -c %a "$work/keep/linked.srt")"
# The owner stays where the caller may give it: root may.
if [ "$(id -u)" -eq 0 ]; then
  cp "$data/cues.srt" "$work/keep/owned.srt"
  chown 1234:2345 "$work/keep/owned.srt"
  run "--in-place, owner" subtitles --in-place "$work/keep/owned.srt"
  status "--in-place, owner" 0
  check
  [ "$(stat -c %u:%g "$work/keep/owned.srt")" = 1234:2345 ] || fail "--in-place: owner $(stat -c %u:%g "$work/keep/owned.srt")"
fi

# A folder is walked for .srt, .vtt, .ass and .ssa files, in name order;
# symbolic links, hidden names and other files are passed over.
mkdir -p "$work/lib/b/deep" "$work/lib/a" "$work/lib/.hidden" "$work/elsewhere"
cp "$data/cues.srt" "$work/lib/a/one.srt"
cp "$data/sample.vtt" "$work/lib/b/deep/two.VTT"
cp "$data/sample.ass" "$work/lib/b/three.ssa"
cp "$data/cues.expected.srt" "$work/lib/b/clean.srt"
cp "$data/cues.srt" "$work/lib/notes.txt"
cp "$data/cues.srt" "$work/lib/.hidden/four.srt"
cp "$data/cues.srt" "$work/elsewhere/five.srt"
ln -s ../elsewhere "$work/lib/link"
ln -s ../elsewhere/five.srt "$work/lib/five.srt"
expect "folder, --check" 1 "$work/lib/a/one.srt
$work/lib/b/deep/two.VTT
$work/lib/b/three.ssa
" '' -- subtitles --check "$work/lib"
expect "folder, --in-place --stats" 0 '' "kestrane subtitles: 4 files: 3 changed, 1 unchanged, 0 refused; 10 cues changed
" -- subtitles --in-place --stats "$work/lib/"
same "folder, --in-place: one.srt" "$data/cues.expected.srt" "$work/lib/a/one.srt"
same "folder, --in-place: two.VTT" "$data/sample.expected.vtt" "$work/lib/b/deep/two.VTT"
same "folder, --in-place: link not followed" "$data/cues.srt" "$work/elsewhere/five.srt"
same "folder, --in-place: hidden left" "$data/cues.srt" "$work/lib/.hidden/four.srt"
same "folder, --in-place: other files left" "$data/cues.srt" "$work/lib/notes.txt"
expect "folder, --check when clean" 0 '' "kestrane subtitles: 4 files: 0 would change, 4 unchanged, 0 refused; 0 cues would change
" -- subtitles --check --stats "$work/lib"
cp "$work/sjis.srt" "$work/lib/b/sjis.srt"
expect "folder with a refused file" 3 '' "kestrane subtitles: $work/lib/b/sjis.srt: not UTF-8 .*
kestrane subtitles: 5 files: 0 changed, 4 unchanged, 1 refused; 0 cues changed
" -- subtitles --in-place --stats "$work/lib"

# Exit codes a script can rely on: 0 clean or cleaned; 1 --check or --diff
# found a file that would change; 3 a file refused or failed, or a cue left
# holding markup (a guard here), which wins over 1; the other files are done
# all the same.
printf '1\n00:00:01,000 --> 00:00:02,000\na -<i></i>-> b\n\n2\n00:00:03,000 --> 00:00:04,000\n<b>c</b>\n' >"$work/guard.srt"
# warning FILE: the guard's warning on guard.srt copied as FILE.
warning() {
  literal "$1:3: cue 1: warning: cleaning would leave \"-->\" in the cue text, which would end it: left as it is"
}
expect "exit code: clean" 0 '' '' -- subtitles --check "$work/clean.srt"
expect "exit code: would change" 1 "$work/dirty.srt
" '' -- subtitles --check "$work/clean.srt" "$work/dirty.srt"
expect "exit code: would change, --diff" 1 '.+' '' -- subtitles --diff "$work/dirty.srt"
expect "exit code: left holding markup" 3 "$work/guard.srt
" "$(warning "$work/guard.srt")
kestrane subtitles: 1 file: 1 would change, 0 unchanged, 0 refused; 1 cue would change, 1 cue left holding markup
" -- subtitles --check --stats "$work/guard.srt"
expect "exit code: 3 wins over 1" 3 "$work/dirty.srt
$work/guard.srt
" "$(warning "$work/guard.srt")
" -- subtitles --check "$work/dirty.srt" "$work/guard.srt"
expect "exit code: a huge cue" 3 "$work/huge.srt
" ".*: warning: the cue text of 4194304 bytes .*" -- subtitles --check "$work/huge.srt"
expect "exit code: refused among clean files" 3 '' "kestrane subtitles: $work/sjis.srt: not UTF-8 .*
" -- subtitles --check "$work/clean.srt" "$work/sjis.srt"
# Written all the same, with what could be cleaned: the guard cue stays.
printf '1\n00:00:01,000 --> 00:00:02,000\na -<i></i>-> b\n\n2\n00:00:03,000 --> 00:00:04,000\nc\n' >"$work/guard.want"
expect "exit code: cleaned around a cue left holding markup" 3 '' "$(warning "$work/guard.srt")
" -- subtitles -o "$work/guard.out" "$work/guard.srt"
same "exit code: cleaned around a cue left holding markup" "$work/guard.want" "$work/guard.out"

# --format on a file that is not of that format, in which it finds no cue,
# is refused; a file of that format without cues is not.
printf '1\n00:00:01,000 --> 00:00:02,000\n<i>x</i>\n' >"$work/notass.srt"
expect "--format ass on SubRip" 3 '' "kestrane subtitles: $work/notass.srt: no ASS/SSA cue in it, so not readable as ASS/SSA; nothing written
" -- subtitles --format ass --check "$work/notass.srt"
printf 'WEBVTT\n\nNOTE <i>only a note</i>\n' >"$work/nocues.vtt"
expect "--format vtt on WebVTT without cues" 0 '' '' -- subtitles --format vtt --check "$work/nocues.vtt"

# --skip-unknown: a file of a format the tool does not handle is reported
# as skipped and does not count; one of a known format that cannot be
# cleaned safely still does.
mkdir "$work/mixed"
cp "$data/cues.expected.srt" "$work/mixed/clean.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\n\0\001\002<i>x</i>\n' >"$work/mixed/binary.srt"
printf '<SAMI>\n<BODY>\n<SYNC Start=1000><P><i>Hi</i>\n</BODY>\n</SAMI>\n' >"$work/mixed/sami.srt"
expect "unknown formats refused" 3 '' "kestrane subtitles: $work/mixed/binary.srt: binary data .*
kestrane subtitles: $work/mixed/sami.srt: not a SubRip, WebVTT or ASS/SSA file .*
" -- subtitles --check "$work/mixed"
expect "--skip-unknown" 0 '' "kestrane subtitles: $work/mixed/binary.srt: skipped: binary data .*
kestrane subtitles: $work/mixed/sami.srt: skipped: not a SubRip, WebVTT or ASS/SSA file \\(a SAMI file\\).*
kestrane subtitles: 3 files: 0 would change, 1 unchanged, 0 refused, 2 skipped; 0 cues would change
" -- subtitles --check --skip-unknown --stats "$work/mixed"
cp "$work/sjis.srt" "$work/mixed/sjis.srt"
expect "--skip-unknown, an encoding refused" 3 '' "kestrane subtitles: $work/mixed/sjis.srt: not UTF-8 .*
" -- subtitles --check --skip-unknown --quiet "$work/mixed"

# --quiet: errors only. The cue left holding markup stays; the skipped file,
# the hard link remark and the summary go.
mkdir "$work/quiet"
cp "$work/guard.srt" "$work/quiet/guard.srt"
cp "$work/mixed/sami.srt" "$work/quiet/sami.srt"
cp "$data/cues.srt" "$work/quiet/linked.srt"
ln "$work/quiet/linked.srt" "$work/quiet-link"
expect "--quiet" 3 '' "$(warning "$work/quiet/guard.srt")
" -- subtitles --in-place --quiet --skip-unknown "$work/quiet"
same "--quiet still writes" "$data/cues.expected.srt" "$work/quiet/linked.srt"

# With no FILE on a terminal the tool says so rather than wait; on a
# terminal the summary comes unasked, but not with --quiet.
if command -v script >/dev/null 2>&1; then
  # on_terminal NAME CODE OUTPUT_REGEX ARGS...: the tool on a new terminal.
  on_terminal() {
    name=$1 code=$2 out_re=$3
    shift 3
    timeout 20 script -qec "\"$KESTRANE\" $*" /dev/null </dev/null >"$work/terminal.raw"
    rc=$?
    tr -d '\r' <"$work/terminal.raw" >"$work/terminal.out"
    check
    if [ "$rc" -ne "$code" ] || ! match "$work/terminal.out" "$out_re"; then
      fail "$name: exit code $rc, wanted $code; on the terminal:"
      show "$work/terminal.out"
    fi
  }
  on_terminal "no FILE on a terminal" 2 "kestrane subtitles: no FILE given, and standard input is a terminal: give FILE, or '-' to read standard input
Run 'kestrane subtitles --help' for its usage.
" subtitles
  on_terminal "summary on a terminal" 0 "kestrane subtitles: 1 file: 0 would change, 1 unchanged, 0 refused; 0 cues would change
" subtitles --check "$work/clean.srt"
  on_terminal "--quiet on a terminal" 0 "" subtitles --check --quiet "$work/clean.srt"
fi

# SIGINT during --in-place on a big file removes the new file and leaves the
# old one as it was, and the tool ends by that signal; or the run finished
# first and the file is cleaned. Started with SIGINT at its default action,
# which a shell's background job would otherwise ignore.
if env --default-signal=INT true 2>/dev/null; then
  mkdir "$work/big"
  awk 'BEGIN { for (i = 1; i <= 1400000; i++) printf "%d\n00:00:01,000 --> 00:00:02,000\n<i>line</i> %d, {\\an8}of the big file\n\n", i, i }' >"$work/big/big.srt"
  old_sum=$(cksum <"$work/big/big.srt")
  env --default-signal=INT "$KESTRANE" subtitles --in-place "$work/big/big.srt" 2>"$work/err" &
  pid=$!
  tries=0
  # The new file shows while the cleaned bytes are written.
  while [ "$tries" -lt 1200 ] && [ -z "$(find "$work/big" -name '.kestrane-*.tmp')" ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  check
  case $rc in
  130) [ "$(cksum <"$work/big/big.srt")" = "$old_sum" ] || fail "SIGINT: the file changed" ;;
  0) [ "$(cksum <"$work/big/big.srt")" != "$old_sum" ] || fail "SIGINT came late: the file is not cleaned" ;;
  *) fail "SIGINT: exit code $rc"; show "$work/err" ;;
  esac
  check
  [ -z "$(find "$work/big" -name '.kestrane-*.tmp')" ] || fail "SIGINT: a new file left behind"
  rm -rf "$work/big"
fi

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
for pair in "--check --in-place" "--diff -o x" "--check --diff" "--in-place --diff"; do
  # shellcheck disable=SC2086 # two options
  set -- $pair
  expect "$1 with $2" 2 '' "kestrane subtitles: $1 and $2 exclude each other.*" -- subtitles "$@" "$work/clean.srt"
done
expect "-o with a folder" 2 '' "kestrane subtitles: -o takes a single input file, not the folder $work/lib.*" -- \
  subtitles -o x "$work/lib"
expect "--stats takes no value" 2 '' "kestrane subtitles: --stats takes no value.*" -- subtitles --stats=1 a.srt
# Options that contradict each other, or leave nothing to do.
# FIRST|SECOND|ARGS (split on spaces)
while IFS='|' read -r first second args; do
  # shellcheck disable=SC2086 # ARGS are several arguments
  expect "$first with $second" 2 '' "kestrane subtitles: $first and $second exclude each other.*" -- \
    subtitles $args "$work/clean.srt"
done <<'EOF'
--tag|--no-tags|--tag=i --no-tags
--brace|--no-braces|--brace=[ ] --no-braces
--keep-position|--no-braces|--no-braces --keep-position
--quiet|--verbose|--verbose --quiet
-q|--stats|-q --stats
EOF
expect "--no-tags with --no-braces" 2 '' "kestrane subtitles: --no-tags and --no-braces leave nothing to remove.*" -- \
  subtitles --no-tags --no-braces "$work/clean.srt"
# Several inputs on standard output would make one file of them: refused,
# before any is read.
expect "two files to standard output" 2 '' "kestrane subtitles: several inputs would be joined on standard output: name -o OUT for each one, or use --in-place
.*" -- subtitles "$data/cues.srt" "$data/sample.ass"
expect "a folder to standard output" 2 '' "kestrane subtitles: the files of the folder $work/lib would be joined on standard output: use --in-place, --check or --diff
.*" -- subtitles "$work/lib"
# --brace takes short markers, neither of them a file: '--brace [ FILE'
# is a mistake, told before standard input is read.
cd "$data" || exit 1
expect "--brace [ FILE" 2 '' "kestrane subtitles: --brace takes OPEN and CLOSE, and 'cues.srt' is a file here: give both markers before the file names
.*" -- subtitles --brace '[' cues.srt
cd - >/dev/null || exit 1
for marker in "$work/no-such/x" '[[' 'a/' "$(printf '\303\251x')" "$(printf '\303')x"; do
  expect "--brace $marker" 2 '' "$(literal "kestrane subtitles: --brace needs OPEN and CLOSE of one character each, not '$marker'")
.*" -- subtitles --brace '[' "$marker"
done
# One character is one byte, or one UTF-8 character of up to four.
printf '1\n00:00:01,000 --> 00:00:02,000\n\302\253aside\302\273 and \360\237\230\200x\360\237\230\201 said\n' \
  >"$work/guillemets.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\n and  said\n' >"$work/guillemets.want"
run_on "--brace of UTF-8 characters" /dev/null subtitles --brace "$(printf '\302\253')" "$(printf '\302\273')" \
  --brace "$(printf '\360\237\230\200')" "$(printf '\360\237\230\201')" "$work/guillemets.srt"
status "--brace of UTF-8 characters" 0
same "--brace of UTF-8 characters" "$work/guillemets.want" "$work/out"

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
