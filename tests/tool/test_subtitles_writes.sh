#!/bin/sh
# How `kestrane subtitles` writes its outputs: into devices and pipes, never
# over a link to nothing, never over a change made while it ran, -o naming
# the input as --in-place, keeping extended attributes, never through a link
# put in a folder's tree while it ran, and telling the unfinished files of
# killed runs.
# Usage: test_subtitles_writes.sh PATH_TO_KESTRANE
KESTRANE=$1
# shellcheck source-path=SCRIPTDIR source=cli_lib.sh
. "$(dirname "$0")/cli_lib.sh"

printf '1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i> there\n' >"$work/cue.srt"
printf '1\n00:00:01,000 --> 00:00:02,000\nHi there\n' >"$work/cue.want"

# A file large enough that a run can be caught between its read and its
# rename, cleaned by each run of the race below.
awk 'BEGIN { for (i = 1; i <= 200000; i++)
  printf "%d\n00:00:01,000 --> 00:00:02,000\n<i>cue %d</i> {\\an8}said\n\n", i, i }' >"$work/big.orig"

# -o into a character device and a pipe writes into them; they stay what
# they are.
run "-o /dev/null" subtitles "$work/cue.srt" -o /dev/null
status "-o /dev/null" 0
check
[ -c /dev/null ] || fail "-o /dev/null: /dev/null is no longer a character device"
mkfifo "$work/pipe"
cat "$work/pipe" >"$work/piped" &
reader=$!
run "-o FIFO" subtitles "$work/cue.srt" -o "$work/pipe"
# A run that never opened the pipe would leave its reader waiting.
[ "$rc" -eq 0 ] || : >"$work/pipe"
wait "$reader"
status "-o FIFO" 0
same "-o FIFO: the reader's bytes" "$work/cue.want" "$work/piped"
check
[ -p "$work/pipe" ] || fail "-o FIFO: the pipe was replaced"

# A link to nothing is refused, and stays a link to nothing.
ln -s "$work/nowhere.srt" "$work/dangling.srt"
expect "-o dangling link" 3 '' '.*is a symbolic link to nothing: name the file to make instead.*' -- \
  subtitles "$work/cue.srt" -o "$work/dangling.srt"
check
if [ ! -L "$work/dangling.srt" ] || [ -e "$work/nowhere.srt" ]; then
  fail "-o dangling link: the link or its target changed"
fi

# A user attribute survives --in-place, where the file system keeps them.
cp "$work/cue.srt" "$work/attr.srt"
if python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.origin", b"ripped")' "$work/attr.srt" 2>/dev/null; then
  run "--in-place keeps xattrs" subtitles --in-place "$work/attr.srt"
  status "--in-place keeps xattrs" 0
  same "--in-place keeps xattrs: bytes" "$work/cue.want" "$work/attr.srt"
  check
  got=$(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.origin").decode())' "$work/attr.srt")
  [ "$got" = ripped ] || fail "--in-place keeps xattrs: user.origin is '$got'"
else
  echo "SKIP --in-place keeps xattrs: $work takes no user attributes"
fi

# stopped_in_place FILE ARGS...: starts --in-place on FILE, and stops it
# once its new file exists, which is after FILE was read; its pid in $pid,
# or 0 when it ended first (too fast a machine to catch it).
stopped_in_place() {
  file=$1
  shift
  "$KESTRANE" subtitles --in-place "$@" "$file" >"$work/out" 2>"$work/err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for tmp in "$(dirname "$file")"/.kestrane-*.tmp; do
      if [ -e "$tmp" ]; then
        kill -STOP "$pid"
        return 0
      fi
    done
  done
  wait "$pid"
  pid=0
}

# held ARGS...: starts the tool's subtitles with ARGS, its stderr into a pipe
# that is read no further than its first line until `release`: the run is
# held at its first report on a cue, which comes after the file was read
# and cleaned and before it is written, and once the pipe is full it waits
# there, wherever the machine's speed has taken it. Its pid in $pid.
held() {
  rm -f "$work/errpipe"
  mkfifo "$work/errpipe"
  "$KESTRANE" subtitles "$@" >"$work/out" 2>"$work/errpipe" &
  pid=$!
  exec 3<"$work/errpipe"
  IFS= read -r first <&3 || first=
}

# release: lets a held run go on to its end; its exit code in $rc, and its
# whole stderr in $work/err.
release() {
  { printf '%s\n' "$first"; cat <&3; } >"$work/err"
  exec 3<&-
  wait "$pid"
  rc=$?
}

# A file whose cues each hold a guard left as it is, a warning apiece, well
# past what a pipe holds; and one cue that is cleaned.
awk 'BEGIN { printf "1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i> there\n\n"
  for (i = 2; i <= 5000; i++) printf "%d\n00:00:03,000 --> 00:00:04,000\na -<i></i>-> b\n\n", i }' >"$work/held.orig"
"$KESTRANE" subtitles <"$work/held.orig" >"$work/held.clean" 2>/dev/null

# A cue appended while the run works survives, and the run fails naming
# the file.
cp "$work/big.orig" "$work/big.srt"
stopped_in_place "$work/big.srt"
if [ "$pid" -ne 0 ]; then
  printf '200001\n00:00:03,000 --> 00:00:04,000\n<b>late</b>\n' >>"$work/big.srt"
  kill -CONT "$pid"
  wait "$pid"
  rc=$?
  cat "$work/big.orig" >"$work/big.want"
  printf '200001\n00:00:03,000 --> 00:00:04,000\n<b>late</b>\n' >>"$work/big.want"
  status "appended during --in-place" 3
  same "appended during --in-place: the file" "$work/big.want" "$work/big.srt"
  check
  grep -q "big.srt.*changed while" "$work/err" || { fail "appended during --in-place: stderr:"; show "$work/err"; }
  check
  [ -z "$(find "$work" -name '.kestrane-*')" ] || fail "appended during --in-place: a new file was left"
else
  echo "SKIP appended during --in-place: the run ended before it could be stopped"
fi

# -o naming the input itself, by its own name, a symbolic link or a hard
# link, rewrites it as --in-place does: cleaned where it changes, and not
# touched at all (the same inode) where it would not.
for how in itself link hardlink; do
  for start in srt want; do
    rm -f "$work/self.srt" "$work/self-link.srt"
    cp "$work/cue.$start" "$work/self.srt"
    case $how in
    itself) out=$work/self.srt ;;
    link) ln -s self.srt "$work/self-link.srt" && out=$work/self-link.srt ;;
    hardlink) ln "$work/self.srt" "$work/self-link.srt" && out=$work/self-link.srt ;;
    esac
    inode=$(stat -c %i "$work/self.srt")
    run "-o $how ($start)" subtitles "$work/self.srt" -o "$out"
    check
    [ "$rc" -eq 0 ] || { fail "-o $how ($start): exit code $rc"; show "$work/err"; }
    same "-o $how ($start): OUT" "$work/cue.want" "$out"
    if [ "$start" = want ]; then
      check
      [ "$(stat -L -c %i "$out")" = "$inode" ] || fail "-o $how ($start): an unchanged input was replaced"
    fi
    if [ "$how" = link ]; then
      check
      [ -L "$out" ] || fail "-o $how ($start): the link was replaced by a file"
    fi
  done
done

# ... and so a cue appended meanwhile survives, and the run fails naming
# the file.
cp "$work/held.orig" "$work/held.srt"
held "$work/held.srt" -o "$work/held.srt"
printf '5001\n00:00:05,000 --> 00:00:06,000\n<b>late</b>\n' >>"$work/held.srt"
release
check
[ "$rc" -eq 3 ] || fail "appended during -o the input: exit code $rc"
{
  cat "$work/held.orig"
  printf '5001\n00:00:05,000 --> 00:00:06,000\n<b>late</b>\n'
} >"$work/held.want"
same "appended during -o the input: the file" "$work/held.want" "$work/held.srt"
check
grep -q "held.srt.*changed while" "$work/err" || { fail "appended during -o the input: stderr:"; tail -5 "$work/err" | show; }
check
[ -z "$(find "$work" -name '.kestrane-*')" ] || fail "appended during -o the input: a new file was left"

# A folder walk that a file and a folder of its tree are swapped for links
# under, while it is held at its first file: both are refused by name, and
# nothing outside the tree is written; the folder moved away is not walked,
# since the walk never saw its new name.
mkdir -p "$work/race/c" "$work/outside/c"
cp "$work/held.orig" "$work/race/a.srt"
for file in race/b.srt race/c/d.srt outside/b.srt outside/c/d.srt; do
  cp "$work/cue.srt" "$work/$file"
done
held --in-place "$work/race"
rm "$work/race/b.srt"
ln -s ../outside/b.srt "$work/race/b.srt"
mv "$work/race/c" "$work/race/c.moved"
ln -s ../outside/c "$work/race/c"
release
check
[ "$rc" -eq 3 ] || fail "links swapped in during a walk: exit code $rc"
same "links swapped in: the first file" "$work/held.clean" "$work/race/a.srt"
for file in outside/b.srt outside/c/d.srt race/c.moved/d.srt; do
  same "links swapped in: $file" "$work/cue.srt" "$work/$file"
done
check
if ! grep -q "race/b\.srt: it became a symbolic link" "$work/err" ||
  ! grep -q "folder $work/race/c: it became a symbolic link" "$work/err"; then
  fail "links swapped in: stderr:"
  grep -v 'cue [0-9]*: warning' "$work/err" | show
fi
check
[ -z "$(find "$work/race" "$work/outside" -name '.kestrane-*')" ] || fail "links swapped in: a new file was left"

# A FOLDER named by a symbolic link is walked all the same: it was named.
mkdir -p "$work/named/sub"
cp "$work/cue.srt" "$work/named/sub/x.srt"
ln -s named "$work/named-link"
expect "a folder named by a link" 1 "$(literal "$work/named-link/sub/x.srt")
" '' -- subtitles --check "$work/named-link"

# A walk takes the media files' extensions in any letter case too, and
# --no-media leaves them out: junk under those names is skipped as binary
# data only when it is taken; other names are never taken.
mkdir "$work/media"
for ext in mkv mka mks webm mp4 m4v mov 3gp MKV avi ts; do
  printf 'junk\0\1\2\3' >"$work/media/junk.$ext"
done
run "walk takes media" subtitles --check --skip-unknown "$work/media"
check
[ "$rc" -eq 0 ] || fail "walk takes media: exit code $rc"
sed -n 's|.*/media/junk\.\([^:]*\): skipped.*|\1|p' "$work/err" >"$work/taken"
printf '%s\n' 3gp MKV m4v mka mks mkv mov mp4 webm >"$work/taken.want"
same "walk takes media: the names taken" "$work/taken.want" "$work/taken"
expect "--no-media" 0 '' '' -- subtitles --check --skip-unknown --no-media "$work/media"

# Two runs at once with different rules: one run's result and a failure
# for the other, or, one after the other, both results; never a mix.
"$KESTRANE" subtitles --no-braces <"$work/big.orig" >"$work/tags.want"
"$KESTRANE" subtitles --no-tags <"$work/big.orig" >"$work/braces.want"
"$KESTRANE" subtitles <"$work/big.orig" >"$work/both.want"
cp "$work/big.orig" "$work/big.srt"
"$KESTRANE" subtitles --in-place --no-braces "$work/big.srt" 2>"$work/err1" &
first=$!
"$KESTRANE" subtitles --in-place --no-tags "$work/big.srt" 2>"$work/err2" &
second=$!
wait "$first"
rc1=$?
wait "$second"
rc2=$?
check
case $rc1:$rc2 in
0:3) cmp -s "$work/tags.want" "$work/big.srt" || fail "two runs: the first won, but the file is not its result" ;;
3:0) cmp -s "$work/braces.want" "$work/big.srt" || fail "two runs: the second won, but the file is not its result" ;;
0:0) cmp -s "$work/both.want" "$work/big.srt" || fail "two runs: both succeeded, but the file is not both results" ;;
*) fail "two runs: exit codes $rc1 and $rc2" ;;
esac

# The unfinished files of killed runs are named by a folder walk; with
# --remove-stale those older than the run go, and a newer one (perhaps
# another run's) stays.
mkdir -p "$work/tree/sub"
cp "$work/cue.want" "$work/tree/sub/clean.srt"
touch -d '2 days ago' "$work/tree/sub/.kestrane-abc123.tmp"
touch -d 'tomorrow' "$work/tree/.kestrane-XYZ789.tmp"
run "stale files listed" subtitles --check "$work/tree"
check
[ "$rc" -eq 0 ] || fail "stale files listed: exit code $rc"
check
if ! grep -q 'sub/\.kestrane-abc123\.tmp.*--remove-stale' "$work/err" ||
  ! grep -q 'tree/\.kestrane-XYZ789\.tmp' "$work/err"; then
  fail "stale files listed: stderr:"
  show "$work/err"
fi
check
[ -e "$work/tree/sub/.kestrane-abc123.tmp" ] || fail "stale files listed: one was removed without --remove-stale"
run "--remove-stale" subtitles --check --remove-stale "$work/tree"
check
[ "$rc" -eq 0 ] || fail "--remove-stale: exit code $rc"
check
if [ -e "$work/tree/sub/.kestrane-abc123.tmp" ] || [ ! -e "$work/tree/.kestrane-XYZ789.tmp" ]; then
  fail "--remove-stale: removed the wrong files:"
  find "$work/tree" | show
fi
check
grep -q 'XYZ789.*kept' "$work/err" || { fail "--remove-stale: the newer file is not named as kept:"; show "$work/err"; }

finish subtitles_writes
