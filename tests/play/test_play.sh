#!/bin/sh
# kestrane play (and the accounts of kestrane queue) on real media. Usage:
#   test_play.sh CASE FILE [EXPECTED_CUES]
# with KESTRANE, FFPROBE, FFMPEG and PYTHON (Debian's python3) in the
# environment. Every run that plays to its end is checked by check_report.py:
# its JSON holds to docs/report.schema.json, its error says its exit code,
# its accounts balance (every frame added is counted once as
# played, cap_unplayed, trimmed_unplayed or held_unplayed), its text tables
# and cues equal its JSON, its frames and bytes equal ffprobe's, nothing held
# more than the cap and its largest frame, and its trace rises in time and
# ends at the report's state. CASE is one of
#   full     FILE plays every frame, the cap discards nothing, the cues equal
#            EXPECTED_CUES (without their ends)
#   cap      FILE's first stream is above the cap: the cap discards played
#            frames only
#   pacing   FILE's first stream is far above the cap: paced, every frame is
#            played; with --no-pacing the cap discards unplayed ones
#   damaged  FILE cut at a quarter, half and three quarters, and its head
#            followed by random bytes: each plays what it reads; a cut one
#            ends with exit 3, the reason on stderr and in the JSON; the
#            random one with exit 0 or that (or, with random bytes in its
#            header, is refused in one line); never a crash
#   random   files of random bytes: exit 0, 1 with one line on stderr, or 3
#            after the report
#   range    --read-intervals --start, --duration and --streams keep the
#            packets that ffprobe -read_intervals and -select_streams show
#   cut      --start and --duration add, stream by stream, the packets that
#            ffmpeg -ss S -i FILE -t D -map 0 -c copy writes, on FILE (an
#            MP4) and on it in Matroska with the SubRip EXPECTED, and in
#            MPEG-TS; the frames before S are counted, the cues shown are
#            those that reach into the window
#   limits   FILE (an MP4 whose AAC priming packet is flagged discard):
#            discarded_by_file counts what ffprobe flags, --keep-discard plays
#            it; libavformat's messages with -v and --loglevel, and none
#            without; more streams than the set has slots: a warning naming
#            the ones left out, and --streams choosing among them
#   packets  --packets on FILE, with the play options EXPECTED: the fates of
#            the packets add up to the report's accounts, their times, sizes
#            and flags are ffprobe's, the cue texts the report's cues, and
#            --packets - writes the same lines after the text
#   stdin    play - from a redirect and from a pipe equals play FILE
#   fifo     a FIFO nobody writes to ends with --timeout; one written to
#            plays as FILE does
#   times    cue ends, the file's start line, and --zero-start against
#            ffmpeg's SubRip output
#   jump     FILE with one audio packet's time stamp moved 30 s ahead (made
#            here with ffmpeg): every frame plays, every cue as it does
#            without the jump, the report names
#            the jump away and back, and the media clock, virtual or paced by
#            the wall clock, never leaps
#   seek     --seek-at forward, back and twice on FILE (H.264 with a key
#            frame every second): the accounts balance with the frames the
#            seeks cleared, each seek's row says where it landed (the key
#            frame at or before S, by ffprobe) and that this frame played
#            first, and the fates from --packets add up; --decode-cost on
#            EXPECTED (a file above the cap) makes the paced reader wait
#   plot     the trace drawn as an SVG by scripts/plot_trace.py, with many
#            streams and discontinuities too; its choices of what to draw;
#            without matplotlib it says how to get it
#   queue    kestrane queue's reports, paced and not
#   errors   missing file, empty file, no streams, URLs, bad usage, and the
#            JSON error document of each failure
#   interrupt SIGINT ends play (--realtime, a stalled pipe too) and queue
#            with the report so far, exit code 130; an ignored SIGINT does not
set -u
CASE=$1 FILE=${2:-} EXPECTED=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source-path=SCRIPTDIR source=../tool/cli_lib.sh
. "$here/../tool/cli_lib.sh"

# probe_counts MEDIA [FFPROBE_OPTIONS...]: per stream "index frames bytes
# largest" from ffprobe, without the packets flagged discard (which play
# leaves out) unless KEEP_DISCARD is set.
probe_counts() {
  probe_media=$1
  shift
  "$FFPROBE" -v quiet "$@" -show_entries packet=stream_index,size,flags -of default=nw=1 "$probe_media" </dev/null |
    awk -F= -v keep="${KEEP_DISCARD:-}" '$1 == "stream_index" { s = $2 }
             $1 == "size" { z = $2 }
             $1 == "flags" && (keep != "" || $2 !~ /D/) { n[s]++; b[s] += z; if (z > m[s]) m[s] = z }
             END { for (s in n) print s, n[s], b[s], m[s] }' | sort -n
}

# report NAME ARGS...: check_report.py on the last JSON run ($work/json), whose
# exit code is $rc, with ARGS, as one check.
report() {
  report_name=$1
  shift
  check
  "$PYTHON" "$here/check_report.py" "$report_name" "$work/json" --exit-code "$rc" "$@" >"$work/report" 2>&1 ||
    { failures=$((failures + 1)); sed 's/^/  /' "$work/report"; echo "FAIL $report_name (above)"; }
}

# played NAME MEDIA WANTED_CODE PLAY_OPTIONS...: plays MEDIA twice, as text
# into $work/text and as JSON with a trace into $work/json and $work/trace.csv,
# both with exit code WANTED_CODE. Returns 1 after failing NAME otherwise.
played() {
  played_name=$1 played_media=$2 played_code=$3
  shift 3
  run "$played_name" play "$@" "$played_media" || return 1
  cp "$work/out" "$work/text"
  cp "$work/err" "$work/text-err"
  text_rc=$rc
  run "$played_name --json" play --json --trace "$work/trace.csv" "$@" "$played_media" || return 1
  cp "$work/out" "$work/json"
  check
  if [ "$text_rc" -ne "$played_code" ] || [ "$rc" -ne "$played_code" ]; then
    fail "$played_name: exit codes $text_rc (text) and $rc (JSON), wanted $played_code"
    show "$work/text-err" "$work/err"
    return 1
  fi
  check
  "$PYTHON" -m json.tool "$work/json" >/dev/null 2>&1 || { fail "$played_name: python3 -m json.tool refuses"; return 1; }
  return 0
}

# strip_timing FILE: the text output without the us_per_add column, the one
# figure that changes from run to run.
strip_timing() {
  awk '/^stream  kind .*us_per_add$/ { t = 1 } t && NF { sub(/ +[0-9.]+$/, "") } !NF { t = 0 } { print }' "$1"
}

show_output() {
  show "$work/out" "$work/err"
}

case "$CASE" in
full)
  probe_counts "$FILE" >"$work/probe"
  played full "$FILE" 0 &&
    report full --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --cues "$EXPECTED" \
      --expect all-played
  ;;
cap)
  probe_counts "$FILE" >"$work/probe"
  played cap "$FILE" 0 &&
    report cap --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --expect cap-played
  ;;
pacing)
  probe_counts "$FILE" >"$work/probe"
  for mode in paced unpaced; do
    if [ $mode = paced ]; then
      set -- && expect_mode=no-loss
    else
      set -- --no-pacing && expect_mode=lossy
    fi
    played "$mode" "$FILE" 0 "$@" || continue
    report "$mode" --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --expect "$expect_mode"
    # The paced reader waits, and says for how long; the other never does.
    check
    "$PYTHON" - "$work/json" "$mode" <<'EOF' || fail "$mode: the reader's waits"
import json, sys
b = json.load(open(sys.argv[1]))["streams"][0]["buffer"]
paced = sys.argv[2] == "paced"
if paced != (b["waits"] > 0) or paced != (b["wait_ms"] > 0) or not 0 <= b["longest_wait_ms"] <= b["wait_ms"] or \
        (b["waits"] == 1 and b["longest_wait_ms"] != b["wait_ms"]) or b["underruns"]:
    sys.exit(f"  {sys.argv[2]}: buffer {b}")
EOF
    check
    grep -q '^stream  ahead_ms_end  ahead_ms_min  underruns  waits  wait_ms  longest_wait_ms$' "$work/text" ||
      fail "$mode: no buffer table in the text"
  done
  ;;
damaged)
  size=$(wc -c <"$FILE")
  head -c 4096 "$FILE" >"$work/head-random.bin"
  perl -e 'srand(11); print map { chr(int(rand(256))) } 1 .. 65536' >>"$work/head-random.bin"
  for part in 1 2 3; do
    head -c $((size * part / 4)) "$FILE" >"$work/cut-$part-of-4.bin"
  done
  for media in "$work"/cut-*.bin "$work/head-random.bin"; do
    name=$(basename "$media" .bin)
    run "$name" play "$media" || continue
    check
    case $name:$rc in
    head-random:0) ;;
    *:3)
      tail -n 1 "$work/err" | grep -q "^kestrane play: reading '.*' failed: ." ||
        { fail "$name: exit code 3 without saying why"; show_output; }
      ;;
    head-random:1)
      # Random bytes may hit the header (an MP4 keeps its index there): then
      # the file is refused at once, in one line.
      if [ ! -s "$work/out" ] && [ "$(grep -cv '^Kestrane ' "$work/err")" -eq 1 ] &&
        grep -q "^kestrane play: '.*': damaged " "$work/err"; then
        continue
      fi
      fail "$name: exit code 1 without a refusal"
      show_output
      ;;
    *) fail "$name: exit code $rc"; show_output; continue ;;
    esac
    # What random bytes decode to is anybody's guess; a cut file's cues are
    # the first ones of the whole file.
    set --
    [ "$name" = head-random ] || set -- --cues "$EXPECTED" --cue-prefix
    probe_counts "$media" >"$work/probe"
    played "$name" "$media" "$rc" || continue
    report "$name" --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" "$@"
    check
    "$PYTHON" - "$work/json" "$rc" <<'EOF' || fail "$name: the JSON's read"
import json, sys
report = json.load(open(sys.argv[1]))
read = {key: report[key] for key in ("read", "complete", "reason")}
incomplete = sys.argv[2] == "3"
if report["complete"] == incomplete or report["read"]["complete"] == incomplete or \
        (report["reason"] is None) != (not incomplete):
    sys.exit(f"  exit code {sys.argv[2]}, read {read}")
EOF
  done
  ;;
random)
  for seed in 1 2 3 4; do
    perl -e "srand($seed); print map { chr(int(rand(256))) } 1 .. 65536" >"$work/random.bin"
    for format in text json; do
      set --
      [ $format = json ] && set -- --json
      run "random $seed $format" play "$@" "$work/random.bin" || continue
      check
      case $rc in
      0)
        if [ $format = json ]; then
          cp "$work/out" "$work/json"
          report "random $seed"
        else
          grep -qx 'after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed' "$work/out" ||
            fail "random $seed: exit 0 without the final clear"
        fi
        ;;
      1)
        if [ "$(grep -cv '^Kestrane ' "$work/err")" -ne 1 ] || ! grep -q '^kestrane play: ' "$work/err"; then
          fail "random $seed $format: exit 1 without one clear line"
          show_output
        fi
        if [ $format = json ]; then
          cp "$work/out" "$work/json"
          report "random $seed"
        fi
        ;;
      3)
        tail -n 1 "$work/err" | grep -q "^kestrane play: reading '.*' failed: ." ||
          { fail "random $seed $format: exit code 3 without saying why"; show_output; }
        ;;
      *) fail "random $seed $format: exit code $rc"; show_output ;;
      esac
    done
  done
  ;;
range)
  # start duration streams (ffprobe's -select_streams, "all" for none)
  while read -r start duration streams; do
    name="--start $start --duration $duration --streams $streams"
    if [ "$streams" = all ]; then
      probe_counts "$FILE" -read_intervals "$start%+$duration" >"$work/probe"
      set -- --read-intervals --start "$start" --duration "$duration"
    else
      probe_counts "$FILE" -read_intervals "$start%+$duration" -select_streams "$streams" >"$work/probe"
      set -- --read-intervals --start "$start" --duration "$duration" --streams "$streams"
    fi
    played "$name" "$FILE" 0 "$@" &&
      report "$name" --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --expect all-played
  done <<'EOF'
0 2 all
2.5 1.5 all
3.96 0.5 all
1 100 all
0 0.001 all
2 2 a
2 2 v
1 4 s
EOF
  # Only --duration: from the first packet on.
  probe_counts "$FILE" -read_intervals "%+1.5" >"$work/probe"
  played "--duration 1.5" "$FILE" 0 --read-intervals --duration 1.5 && report "--duration 1.5" --probe "$work/probe"
  # Stream numbers and letters together.
  probe_counts "$FILE" >"$work/all"
  grep -v '^1 ' "$work/all" >"$work/probe"
  played "--streams 0,s" "$FILE" 0 --streams=0,s && report "--streams 0,s" --probe "$work/probe"
  ;;
cut)
  # ffmpeg's own MPEG-TS seek lands by time, and its copy then begins at the
  # first key frame after it; play begins at the one before S, so a TS window
  # is compared with ffmpeg's cut of the same packets in Matroska.
  "$FFMPEG" -nostdin -v error -i "$FILE" -i "$EXPECTED" -map 0 -map 1 -c copy "$work/cut.mkv" || exit 1
  "$FFMPEG" -nostdin -v error -i "$FILE" -map 0 -c copy "$work/cut.ts" || exit 1
  "$FFMPEG" -nostdin -v error -i "$work/cut.ts" -map 0 -c copy "$work/ts.mkv" || exit 1
  # container start duration
  while read -r container start duration; do
    media=$work/cut.$container
    [ "$container" = mp4 ] && media=$FILE
    reference=$media
    [ "$container" = ts ] && reference=$work/ts.mkv
    name="$container --start $start --duration $duration"
    "$FFMPEG" -nostdin -v error -y -ss "$start" -i "$reference" -t "$duration" -map 0 -c copy "$work/ffmpeg.mkv" ||
      { fail "$name: ffmpeg"; continue; }
    probe_counts "$work/ffmpeg.mkv" >"$work/probe"
    # The key frames at or before S, and every packet's time, for the frames
    # before the start.
    "$FFPROBE" -v quiet -show_entries packet=stream_index,pts_time,flags -of csv=p=0 "$media" </dev/null \
      >"$work/packets.csv"
    played "$name" "$media" 0 --zero-start --start "$start" --duration "$duration" || continue
    report "$name" --text "$work/text" --trace "$work/trace.csv" --expect all-played
    check
    "$PYTHON" - "$work/json" "$work/probe" "$work/packets.csv" "$EXPECTED" "$start" "$duration" "$container" \
      <<'EOF' || fail "$name: against ffmpeg"
import csv, json, re, sys
report = json.load(open(sys.argv[1]))
start, duration, container = float(sys.argv[5]), float(sys.argv[6]), sys.argv[7]
wanted = {int(f[0]): int(f[1]) for f in (line.split() for line in open(sys.argv[2]))}
got = {s["index"]: s["added"] for s in report["streams"] if s["added"]}
if got != wanted:
    sys.exit(f"  frames added {got}, ffmpeg wrote {wanted}")
# The video frames from the key frame at or before S up to S are counted as
# before the start.
video = [(float(r[1]), "K" in r[2]) for r in csv.reader(open(sys.argv[3])) if r and r[0] == "0" and r[1] != "N/A"]
offset = report["format"]["start_time"] or 0
key = max(t for t, k in video if k and t - offset <= start + 1e-6)
early = sum(1 for t, _ in video if key <= t and t - offset < start - 1e-6)
if report["streams"][0]["before_start"] != early:
    sys.exit(f"  video before the start {report['streams'][0]['before_start']}, wanted {early} (key frame {key})")
if container != "mkv":
    sys.exit(0)
# The cues shown reach into [S, S+D); those that begin at the key frame or
# later are all there. The muxer moved the times by the AAC priming, 23 ms.
def ms(h, m, s, f):
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(f)
srt = [(ms(*m[0:4]), ms(*m[4:8])) for m in
       re.findall(r"(\d+):(\d+):(\d+),(\d+) --> (\d+):(\d+):(\d+),(\d+)", open(sys.argv[4]).read())]
lo, hi, key_ms = start * 1000, (start + duration) * 1000, (key - offset) * 1000
shown = [(c["start_time"] * 1000, c["end_time"] * 1000) for c in report["cues"]]
for b, e in shown:
    if not (e > lo and b < hi):
        sys.exit(f"  cue {b}-{e} shown, outside [{lo}, {hi})")
must = [(b, e) for b, e in srt if e + 23 > lo and key_ms <= b + 23 < hi]
missing = [(b, e) for b, e in must if not any(abs(b + 23 - x) <= 1 and abs(e + 23 - y) <= 1 for x, y in shown)]
if missing or not must:
    sys.exit(f"  cues shown {shown}, wanted at least {must} (23 ms later)")
EOF
  done <<'LIST'
mp4 5.5 2
mp4 0 3
mp4 3.99 0.5
mp4 7.1 4.3
mp4 19 5
mkv 5.5 2
mkv 4 2
mkv 7.1 4.3
mkv 12.5 100
ts 5.5 2
ts 4 2
ts 7.1 4.3
ts 19 5
LIST
  # --read-intervals keeps ffprobe's reading, which starts at the seek and
  # ends at the first packet D after the first one read.
  probe_counts "$FILE" -read_intervals "5.5%+2" >"$work/probe"
  played "read intervals" "$FILE" 0 --read-intervals --start 5.5 --duration 2 &&
    report "read intervals" --probe "$work/probe"
  ;;
limits)
  "$FFPROBE" -v quiet -show_entries packet=stream_index,flags -of csv=p=0 "$FILE" </dev/null |
    awk -F, '$2 ~ /D/ { n[$1]++ } END { for (s in n) print s, n[s] }' | sort -n >"$work/flagged"
  [ -s "$work/flagged" ] || { fail "$FILE has no packet flagged discard"; exit 1; }
  probe_counts "$FILE" >"$work/probe"
  played "discard" "$FILE" 0 && report "discard" --text "$work/text" --probe "$work/probe" --expect all-played
  check
  "$PYTHON" -c 'import json, sys
d = json.load(open(sys.argv[1]))
for s in d["streams"]:
    if s["discarded_by_file"]:
        print(s["index"], s["discarded_by_file"])' \
    "$work/json" >"$work/discarded"
  same "discarded_by_file" "$work/flagged" "$work/discarded"
  KEEP_DISCARD=1 probe_counts "$FILE" >"$work/probe"
  played "--keep-discard" "$FILE" 0 --keep-discard &&
    report "keep discard" --text "$work/text" --probe "$work/probe" --expect all-played
  # A file cut in half: libavformat's complaint only when asked for.
  size=$(wc -c <"$FILE")
  head -c $((size / 2)) "$FILE" >"$work/half.mp4"
  # options | a line of libavformat's on stderr?
  while IFS='|' read -r options shown; do
    # shellcheck disable=SC2086 # the options are words
    run "half $options" play $options "$work/half.mp4" || continue
    check
    [ "$rc" -eq 3 ] || { fail "half $options: exit code $rc"; show_output; continue; }
    check
    tail -n 1 "$work/err" | grep -q "^kestrane play: reading '.*' failed: the input ends early (.*partial file)" ||
      { fail "half $options: no reason at the end"; show_output; }
    check
    lines=$(grep -c 'partial file' "$work/err")
    if { [ "$shown" = yes ] && [ "$lines" -lt 2 ]; } || { [ "$shown" = no ] && [ "$lines" -ne 1 ]; }; then
      fail "half $options: libavformat's lines, wanted: $shown"
      show "$work/err"
    fi
  done <<'EOF'
|no
--loglevel quiet|no
--loglevel fatal|no
-v|yes
--verbose|yes
--loglevel error|yes
--loglevel 16|yes
EOF
  # 70 streams of a tenth of a second of PCM: the set has 64 slots.
  set --
  for _ in $(seq 70); do set -- "$@" -map 0; done
  "$FFMPEG" -nostdin -v error -f lavfi -i sine=duration=0.1 "$@" -c pcm_s16le "$work/many.mkv" || exit 1
  run "70 streams" play --json "$work/many.mkv" || exit 1
  check
  if [ "$rc" -ne 0 ] || [ "$(cat "$work/err")" != "kestrane play: warning: 70 streams chosen and the set has 64 slots: \
streams 64,65,66,67,68,69 cannot be stored (--streams picks which ones go in)" ]; then
    fail "70 streams: exit code $rc"
    show "$work/err"
  fi
  "$PYTHON" -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(" ".join(str(s["index"]) for s in d["streams"] if s["added"] == 0 and s["not_stored"] > 0))' \
    "$work/out" >"$work/left"
  echo "64 65 66 67 68 69" >"$work/wanted"
  same "70 streams left out" "$work/wanted" "$work/left"
  run "70 streams, two chosen" play --json --streams 69,3 "$work/many.mkv" || exit 1
  check
  if [ "$rc" -ne 0 ] || [ -s "$work/err" ]; then
    fail "two of 70 streams: exit code $rc"
    show_output
  fi
  check
  "$PYTHON" -c 'import json, sys
d = json.load(open(sys.argv[1]))
sys.exit([s["index"] for s in d["streams"] if s["added"] and not s["not_stored"]] != [3, 69])' "$work/out" ||
    fail "two of 70 streams: not both stored"
  ;;
packets)
  # shellcheck disable=SC2086 # the options are words
  set -- $EXPECTED
  run "--packets" play --json --packets "$work/packets.jsonl" "$@" "$FILE" || exit 1
  check
  [ "$rc" -eq 0 ] || { fail "--packets: exit code $rc"; show_output; exit 1; }
  cp "$work/out" "$work/json"
  "$FFPROBE" -v quiet -show_entries packet=stream_index,pts,dts,duration,size,flags -of json "$FILE" \
    </dev/null >"$work/probe.json" || exit 1
  check
  "$PYTHON" - "$work/json" "$work/packets.jsonl" "$work/probe.json" "$EXPECTED" <<'EOF' ||
    fail "--packets $EXPECTED"
import collections, json, sys
report = json.load(open(sys.argv[1]))
lines = [json.loads(line) for line in open(sys.argv[2])]
probed = json.load(open(sys.argv[3]))["packets"]
problems = []
# In read order, the packets ffprobe shows; ffprobe writes "N/A" as no key.
if [p["packet"] for p in lines] != list(range(len(lines))):
    problems.append("the packets are not numbered in read order")
mine = [(p["stream"], p["pts"], p["dts"], p["duration"], p["size"], p["key"], p["discard"]) for p in lines]
theirs = [(p["stream_index"], p.get("pts"), p.get("dts"), p.get("duration", 0), int(p["size"]),
           "K" in p["flags"], "D" in p["flags"]) for p in probed]
# After a seek the reading goes on in the file's order: a run of them.
at = theirs.index(mine[0]) if mine and mine[0] in theirs else 0
if "--start" in sys.argv[4] or "--duration" in sys.argv[4]:
    theirs = theirs[at:at + len(mine)]
if mine != theirs:
    first = next(i for i, (a, b) in enumerate(zip(mine + [None], theirs + [None])) if a != b)
    problems.append(f"packet {first}: {mine[first:first + 1]}, ffprobe {theirs[first:first + 1]} "
                    f"({len(mine)} and {len(theirs)} packets)")
for p in lines:
    if abs(p["pts_time"] - p["pts"] * eval(p["time_base"])) > 1e-6 if p["pts"] is not None else p["pts_time"] is not None:
        problems.append(f"packet {p['packet']}: pts_time {p['pts_time']}")
        break
# Every frame's fate, against the accounts.
count = collections.Counter()
for p in lines:
    count[p["stream"], p["fate"]] += 1
    if p["after_play"]:
        count[p["stream"], "after " + p["after_play"]] += 1
    if p["before_start"]:
        count[p["stream"], "before_start"] += 1
    if (p["fate"] == "played") != (p["played_at_ms"] is not None):
        problems.append(f"packet {p['packet']}: fate {p['fate']}, played at {p['played_at_ms']}")
for s in report["streams"]:
    c = lambda fate: count[s["index"], fate]
    figures = {
        "played": c("played"), "cap_unplayed": c("cap_unplayed"), "cap_played": c("after cap"),
        "trimmed": c("after trimmed") + c("trimmed_unplayed"), "trimmed_unplayed": c("trimmed_unplayed"),
        "held": c("after held") + c("held_unplayed"), "held_unplayed": c("held_unplayed"),
        "not_stored": c("not_stored"), "discarded_by_file": c("discarded_by_file"),
        "before_start": c("before_start"),
        "added": sum(c(f) for f in ("played", "cap_unplayed", "trimmed_unplayed", "held_unplayed")),
    }
    for name, value in figures.items():
        if s[name] != value:
            problems.append(f"stream {s['index']}: {name} {s[name]} in the report, {value} in the packets")
# The cues shown are the played cues with text, before the start left out.
texts = [(p["stream"], p["text"]) for p in lines
         if p["text"] and p["fate"] == "played" and not p["before_start"]]
cues = [(c["stream_index"], c["text"]) for c in report["cues"]]
if not set(cues) <= set(texts) or (not any(s["before_start"] for s in report["streams"]) and cues != texts):
    problems.append(f"cues {cues[:3]}..., packet texts {texts[:3]}...")
if problems:
    sys.exit("\n".join("  " + p for p in problems[:10]))
EOF
  # Onto stdout after the text, the same lines.
  run "--packets -" play --packets - "$@" "$FILE" || exit 1
  grep '^{"packet":' "$work/out" >"$work/stdout.jsonl"
  same "--packets -" "$work/packets.jsonl" "$work/stdout.jsonl"
  ;;
stdin)
  run "file" play "$FILE" || exit 1
  strip_timing "$work/out" >"$work/wanted"
  run "file --json" play --json "$FILE" || exit 1
  cp "$work/out" "$work/wanted.json"
  for how in redirect pipe; do
    if [ $how = redirect ]; then
      run_on "$how" "$FILE" play - || continue
    else
      # shellcheck disable=SC2002 # a pipe on standard input, not the file
      cat "$FILE" | "$KESTRANE" play - >"$work/out" 2>"$work/err"
    fi
    strip_timing "$work/out" >"$work/got"
    same "play - ($how)" "$work/wanted" "$work/got"
  done
  run_on "redirect --json" "$FILE" play --json - || exit 1
  check
  "$PYTHON" - "$work/wanted.json" "$work/out" <<'EOF' || fail "play --json - differs from play --json FILE"
import json, sys
def load(path):
    with open(path) as f:
        d = json.load(f)
    d["format"]["filename"] = None
    for s in d["streams"]:
        s.pop("us_per_add")
    return d
a, b = load(sys.argv[1]), load(sys.argv[2])
if a != b:
    print("  file:", json.dumps(a)[:400])
    print("  '-': ", json.dumps(b)[:400])
    sys.exit(1)
EOF
  ;;
fifo)
  mkfifo "$work/fifo" || exit 1
  if run_within 30 "unwritten FIFO" play --timeout 1 "$work/fifo"; then
    check
    if [ "$rc" -ne 1 ] || [ -s "$work/out" ] ||
      [ "$(cat "$work/err")" != "kestrane play: '$work/fifo': nothing was written to the FIFO within 1 s" ]; then
      fail "unwritten FIFO: exit code $rc"
      show_output
    fi
  fi
  run "file" play "$FILE" || exit 1
  strip_timing "$work/out" >"$work/wanted"
  # The player waits for its writer, which comes a moment later.
  (sleep 0.5 && cat "$FILE" >"$work/fifo") &
  if run_within 60 "written FIFO" play "$work/fifo"; then
    strip_timing "$work/out" >"$work/got"
    same "play FIFO" "$work/wanted" "$work/got"
  fi
  wait
  ;;
times)
  # The cues of ffmpeg's SubRip output, in ms, against --zero-start; without
  # it the times are the file's own, the start apart.
  "$FFMPEG" -nostdin -v error -i "$FILE" -map 0:s:0 -f srt - >"$work/ffmpeg.srt" || exit 1
  run "zero start" play --json --zero-start "$FILE" || exit 1
  cp "$work/out" "$work/zero.json"
  run "own times" play --json "$FILE" || exit 1
  check
  "$PYTHON" - "$work/ffmpeg.srt" "$work/zero.json" "$work/out" <<'EOF' || fail "cue times"
import json, re, sys
def ms(h, m, s, f):
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(f)
with open(sys.argv[1]) as f:
    srt = [(ms(*m[0:4]), ms(*m[4:8])) for m in
           re.findall(r"(\d+):(\d+):(\d+),(\d+) --> (\d+):(\d+):(\d+),(\d+)", f.read())]
zero, own = (json.load(open(p)) for p in sys.argv[2:4])
def in_ms(seconds):
    return None if seconds is None else round(seconds * 1000)
cues = [(in_ms(c["start_time"]), in_ms(c["end_time"])) for c in zero["cues"]]
if not srt or cues != srt:
    sys.exit(f"  --zero-start {cues}\n  ffmpeg       {srt}")
start = in_ms(own["format"]["start_time"]) or 0
shifted = [(in_ms(c["start_time"]) - start, in_ms(c["end_time"]) - start) for c in own["cues"]]
if shifted != cues:
    sys.exit(f"  own times less the start {start}: {shifted}\n  --zero-start {cues}")
EOF
  # The file's start, once at the top, when it is not 0.
  start_ms=$("$PYTHON" -c 'import json, sys; print(round(1000 * (json.load(open(sys.argv[1]))["format"]["start_time"] or 0)))' "$work/out")
  for zero in no yes; do
    set --
    [ $zero = yes ] && set -- --zero-start
    run "start line $zero" play "$@" "$FILE" || continue
    check
    starts=$(grep -c '^file start ' "$work/out")
    if [ "$start_ms" -eq 0 ]; then
      wanted=''
    elif [ $zero = yes ]; then
      wanted='file start -\{0,1\}00:00:0[0-9]\.[0-9]*: times count from it (--zero-start)'
    else
      wanted="file start .*: times are the file's own (--zero-start counts from the start)"
    fi
    if [ -z "$wanted" ]; then
      [ "$starts" -eq 0 ] || fail "start line $zero: a start line for a file that starts at 0"
    elif [ "$starts" -ne 1 ] || ! head -n 1 "$work/out" | grep -qx "$wanted"; then
      fail "start line $zero:"
      show_output
    fi
  done
  ;;
jump)
  # Only the presentation time moves: the muxer would hold a decode time that
  # went back to the one before it.
  "$FFMPEG" -nostdin -v error -i "$FILE" -map 0 -c copy \
    -bsf:a "setts=pts='if(eq(N\,40),PTS+30/TB,PTS)'" "$work/jump.mkv" || exit 1
  # The same remux without the jump gives the cues (the muxer moves the
  # times a little, off those of FILE).
  "$FFMPEG" -nostdin -v error -i "$FILE" -map 0 -c copy "$work/plain.mkv" || exit 1
  run "plain" play "$work/plain.mkv" || exit 1
  sed -n 's/^\[\([0-9:.]*\) --> [^]]*\]/[\1]/p' "$work/out" >"$work/cues"
  [ -s "$work/cues" ] || { fail "plain: no cues"; exit 1; }
  probe_counts "$work/jump.mkv" >"$work/probe"
  for pace in virtual realtime; do
    set --
    [ $pace = realtime ] && set -- --speed 20
    played "jump $pace" "$work/jump.mkv" 0 "$@" || continue
    report "jump $pace" --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --cues "$work/cues" \
      --expect all-played
    grep -q '^stream 1: packet 40 jumps from 00:00:00\.[0-9]* to 00:00:30\.[0-9]*; the clock goes on at 00:00:00\.' \
      "$work/text" || { fail "jump $pace: the text does not name the jump"; show "$work/text"; }
    check
    "$PYTHON" - "$work/json" "$work/trace.csv" <<'EOF' || fail "jump $pace: the report or the trace"
import csv, json, sys
report = json.load(open(sys.argv[1]))
jumps = [(d["stream"], d["packet"], round(1000 * (d["after"] - d["before"]))) for d in report["discontinuities"]]
# Away by 30 s and back by as much, give or take a frame.
if len(jumps) != 2 or jumps[0][:2] != (1, 40) or jumps[1][:2] != (1, 41) or \
        not 29900 < jumps[0][2] < 30100 or not -30100 < jumps[1][2] < -29900:
    sys.exit(f"  discontinuities {report['discontinuities']}")
# Both packets go on the clock next to where the stream was.
for d in report["discontinuities"]:
    if abs(d["placed"] - (d["before"] if d["packet"] == 40 else d["after"])) > 0.1:
        sys.exit(f"  placed far from the stream's other packets: {d}")
if any(s["overdue"] or s["before_start"] or s["discarded_by_file"] for s in report["streams"]):
    sys.exit(f"  streams {report['streams']}")
times = sorted({int(row["time_ms"]) for row in csv.DictReader(open(sys.argv[2]))})
leaps = [(a, b) for a, b in zip(times, times[1:]) if b - a > 1000]
if leaps:
    sys.exit(f"  the media clock leapt: {leaps}")
if any(s["buffer"]["underruns"] for s in report["streams"]):
    sys.exit(f"  an underrun: {[s['buffer'] for s in report['streams']]}")
EOF
  done
  # A gap of 2 s in the audio, below the jump threshold: no discontinuity,
  # but the audio runs dry once and comes back.
  "$FFMPEG" -nostdin -v error -i "$FILE" -map 0 -c copy \
    -bsf:a "setts=ts='if(gte(N\,40),TS+2/TB,TS)'" "$work/gap.mkv" || exit 1
  played "gap" "$work/gap.mkv" 0 || exit 1
  check
  "$PYTHON" - "$work/json" <<'EOF' || fail "gap: the audio's underrun"
import json, sys
report = json.load(open(sys.argv[1]))
runs = [s["buffer"]["underruns"] for s in report["streams"]]
if report["discontinuities"] or runs != [0, 1, 0]:
    sys.exit(f"  underruns {runs}, discontinuities {report['discontinuities']}")
EOF
  ;;
plot)
  plot() {
    check
    if ! "$PYTHON" "$here/../../scripts/plot_trace.py" "$@" >"$work/plot-err" 2>&1; then
      fail "plot_trace.py $*:"
      show "$work/plot-err"
    elif ! "$PYTHON" -c 'import sys, xml.etree.ElementTree as t; sys.exit(not t.parse(sys.argv[1]).getroot().tag.endswith("svg"))' \
      "$work/plot.svg"; then
      fail "plot_trace.py $*: not an SVG"
    fi
  }
  played plot "$FILE" 0 && plot "$work/trace.csv" --report "$work/json" -o "$work/plot.svg"
  run "queue trace" queue --seconds 3 --video-kbps 30000 --no-pacing --trace "$work/queue.csv" &&
    plot "$work/queue.csv" -o "$work/plot.svg" --linear
  # Many streams, some losses to trimming and discontinuities from the
  # report: drawn, whatever they hold.
  run "queue of 20" queue --json --streams 20 --seconds 3 --video-kbps 30000 --no-pacing \
    --trace "$work/queue.csv" && cp "$work/out" "$work/queue.json" &&
    "$PYTHON" - "$work/queue.json" <<'PY' && plot "$work/queue.csv" --report "$work/queue.json" -o "$work/plot.svg"
import json, sys
with open(sys.argv[1]) as f:
    report = json.load(f)
report["discontinuities"] = [{"stream": 0, "packet": 9, "before": 0.3, "after": 1.5}]
with open(sys.argv[1], "w") as f:
    json.dump(report, f)
PY
  # The choices the picture rests on.
  check
  "$PYTHON" - "$here/../../scripts" <<'PY' || fail "plot_trace.py: its choices"
import math, sys
sys.path.insert(0, sys.argv[1])
import plot_trace as p
bad = []
def want(what, got, wanted):
    if got != wanted:
        bad.append(f"  {what}: {got!r}, wanted {wanted!r}")
# Ten streams whose peaks are their ids times 100 bytes: the eight largest
# are drawn, the two smallest summed.
streams = {s: {"time_ms": [0, 100], "held_bytes": [0, 100 * s], "cap_unplayed": [0, s % 2]} for s in range(10)}
want("drawn and summed", p.choose_streams(streams), (list(range(2, 10)), [0, 1]))
want("eight or fewer", p.choose_streams({s: streams[s] for s in range(8)}), (list(range(8)), []))
# A stream whose rows start later counts from its first row on.
late = {"time_ms": [100, 200], "held_bytes": [5, 7], "cap_unplayed": [1, 2]}
want("summed", p.summed({1: streams[1], 2: late}, [1, 2]),
     {"time_ms": [0, 100, 200], "held_bytes": [0, 105, 107], "cap_unplayed": [0, 2, 3]})
held = p.held_values([0, 10], False)
want("nothing held, logarithmic", [math.isnan(held[0]), held[1]], [True, 10])
want("nothing held, linear", p.held_values([0, 1048576], True), [0.0, 1.0])
want("rises", p.rises([0, 2, 2, 3, 3]), [1, 3])
want("rises from a first count", p.rises([1, 1]), [0])
report = {"discontinuities": [{"stream": 0, "packet": 3, "before": 1.0, "after": 4.5}]}
traced = {0: {"time_ms": [0, 100, 200], "discontinuities": [0, 1, 1]}}
want("discontinuities", p.discontinuities(report, traced), [0.1, 4.5])
want("no discontinuities", p.discontinuities({"discontinuities": None}, {0: {"time_ms": [0]}}), [])
if bad:
    sys.exit("\n".join(bad))
PY
  # Without matplotlib it says how to get it.
  mkdir -p "$work/no-matplotlib/matplotlib"
  echo 'raise ImportError("none here")' >"$work/no-matplotlib/matplotlib/__init__.py"
  check
  if PYTHONPATH="$work/no-matplotlib" "$PYTHON" "$here/../../scripts/plot_trace.py" "$work/queue.csv" \
    -o "$work/none.svg" >"$work/out" 2>"$work/err"; then
    fail "plot_trace.py without matplotlib: exit code 0"
  elif ! grep -q 'apt-get install python3-matplotlib' "$work/err" || [ -e "$work/none.svg" ]; then
    fail "plot_trace.py without matplotlib:"
    show_output
  fi
  ;;
seek)
  "$FFPROBE" -v quiet -select_streams 0 -show_entries packet=pts_time,flags -of csv=p=0 "$FILE" </dev/null |
    awk -F, '$2 ~ /K/ { print $1 }' >"$work/keys"
  # name | play options
  while IFS='|' read -r name options; do
    # shellcheck disable=SC2086 # the options are words
    played "$name" "$FILE" 0 $options || continue
    report "$name" --text "$work/text"
    cp "$work/json" "$work/seek.json"
    # shellcheck disable=SC2086
    run "$name --packets" play --json --packets "$work/packets.jsonl" $options "$FILE" || continue
    check
    [ "$rc" -eq 0 ] || { fail "$name --packets: exit code $rc"; show_output; continue; }
    check
    "$PYTHON" - "$work/seek.json" "$work/out" "$work/packets.jsonl" "$work/keys" "$work/text" "$options" <<'EOF' ||
import collections, json, re, sys
report, again = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
lines = [json.loads(line) for line in open(sys.argv[3])]
keys = [float(k) for k in open(sys.argv[4])]
text, options = open(sys.argv[5]).read(), sys.argv[6]
problems = []
asked = [tuple(float(v) for v in pair.split(":")) for pair in re.findall(r"--seek-at[ =]([0-9.:]+)", options)]
cost = re.search(r"--decode-cost 0:([0-9]+)", options)
cost = int(cost.group(1)) if cost else 0
seeks = report["seeks"]
if [(s["at"], s["to"]) for s in seeks] != asked or report["settings"]["seek_at"] != [
        {"at": a, "to": t} for a, t in asked]:
    problems.append(f"seeks {seeks}, settings {report['settings']['seek_at']}, asked {asked}")
for n, seek in enumerate(seeks, start=1):
    # The key frame at or before S, and it is what played first, at S
    # and the first frame's decode cost later.
    key = max(k for k in keys if k <= seek["to"] + 1e-6)
    if seek["stream"] != 0 or abs(seek["landed"] - key) > 1e-6 or seek["first_played"] != seek["landed"] or \
            seek["to_first_ms"] != cost or seek["to_first_wall_ms"] < 0:
        problems.append(f"seek {n}: {seek}, wanted to land on {key}")
    read = [p for p in lines if p["seek"] == n and p["stream"] == 0 and p["fate"] != "outside_cut"]
    if not read or not read[0]["key"] or abs(read[0]["pts_time"] - key) > 1e-6:
        problems.append(f"seek {n}: the first packet of stream 0 read after it is {read[:1]}")
    played = [p["played_at_ms"] for p in read if p["played_at_ms"] is not None]
    if not played or min(played) != round(seek["to"] * 1000) + cost:
        problems.append(f"seek {n}: the first frame after it played at {min(played or [None])} ms")
    if not re.search(rf"^seek at [0-9:.]+ to [0-9:.]+: landed on 00:00:0{key:.3f} \(stream 0\), its first frame "
                     rf"played {cost} ms of media and [0-9.]+ ms of wall clock later; {seek['cleared']} frames "
                     rf"cleared, {seek['cleared_unplayed']} of them unplayed$", text, re.M):
        problems.append(f"seek {n}: no line for it in the text")
# What the seeks cleared is part of the trimming.
for s in report["streams"]:
    if s["seek_cleared"] > s["trimmed"] or s["seek_cleared_unplayed"] > min(s["trimmed_unplayed"], s["seek_cleared"]):
        problems.append(f"stream {s['index']}: seek_cleared {s['seek_cleared']} ({s['seek_cleared_unplayed']} "
                        f"unplayed), trimmed {s['trimmed']} ({s['trimmed_unplayed']} unplayed)")
for field in ("cleared", "cleared_unplayed"):
    total = sum(s["seek_" + field] for s in report["streams"])
    if sum(seek[field] for seek in seeks) != total or total == 0:
        problems.append(f"the seeks' {field} add up to {sum(seek[field] for seek in seeks)}, the streams' to {total}")
strip = lambda r: [{k: v for k, v in s.items() if k != "us_per_add"} for s in r["streams"]]
if strip(report) != strip(again):
    problems.append("the run with --packets counted otherwise")
# Every packet's fate against the accounts.
count = collections.Counter()
for p in lines:
    count[p["stream"], p["fate"]] += 1
    count[p["stream"], "after " + str(p["after_play"])] += 1
    count[p["stream"], "before_start"] += p["before_start"]
for s in again["streams"]:
    c = lambda fate: count[s["index"], fate]
    figures = {
        "played": c("played"), "cap_unplayed": c("cap_unplayed"), "cap_played": c("after cap"),
        "trimmed": c("after trimmed") + c("trimmed_unplayed") + c("after seek_cleared") + c("seek_cleared"),
        "trimmed_unplayed": c("trimmed_unplayed") + c("seek_cleared"),
        "seek_cleared": c("after seek_cleared") + c("seek_cleared"), "seek_cleared_unplayed": c("seek_cleared"),
        "held": c("after held") + c("held_unplayed"), "held_unplayed": c("held_unplayed"),
        "before_start": c("before_start"),
        "added": sum(c(f) for f in ("played", "cap_unplayed", "trimmed_unplayed", "seek_cleared", "held_unplayed")),
    }
    for name, value in figures.items():
        if s[name] != value:
            problems.append(f"stream {s['index']}: {name} {s[name]} in the report, {value} in the packets")
if problems:
    sys.exit("\n".join("  " + p for p in problems[:10]))
EOF
      fail "$name: the seeks"
  done <<'LIST'
forward|--seek-at 1.5:4.3
back|--seek-at=4:1.2 --streams 0,1
twice, the second from where the first went|--seek-at 2:5 --seek-at 5.5:0.5
back, with a decode cost|--seek-at 4.2:1.5 --decode-cost 0:30
LIST
  # A seek whose time the clock never reaches is not made.
  played "unreached" "$FILE" 0 --seek-at 100:1 && report "unreached" --text "$work/text"
  check
  "$PYTHON" -c 'import json, sys
d = json.load(open(sys.argv[1]))
sys.exit(d["seeks"] != [] or d["settings"]["seek_at"] != [{"at": 100.0, "to": 1.0}])' "$work/json" ||
    fail "unreached: a seek made"
  # A consumer slower than its frames: paced, the reader waits for it, and
  # every frame still plays; without the cost it never waits. The window
  # is long enough for the consumer to catch up.
  probe_counts "$EXPECTED" >"$work/probe"
  for cost in 0 100; do
    played "--decode-cost 0:$cost" "$EXPECTED" 0 --window 10000 --decode-cost "0:$cost" || continue
    report "--decode-cost 0:$cost" --text "$work/text" --probe "$work/probe" --trace "$work/trace.csv" --expect no-loss
    check
    "$PYTHON" - "$work/json" "$cost" <<'EOF' || fail "--decode-cost 0:$cost: the reader's waits"
import json, sys
report, cost = json.load(open(sys.argv[1])), int(sys.argv[2])
b = report["streams"][0]["buffer"]
if (b["waits"] > 0) != (cost > 0) or (b["wait_ms"] > 0) != (cost > 0) or \
        report["settings"]["decode_cost"] != [{"stream": 0, "ms": cost}] or report["seeks"] != []:
    sys.exit(f"  buffer {b}, settings {report['settings']['decode_cost']}, seeks {report['seeks']}")
EOF
  done
  ;;
queue)
  # options | what check_report.py expects
  while IFS='|' read -r options wanted; do
    # shellcheck disable=SC2086 # the options are words
    run "queue $options" queue $options || continue
    cp "$work/out" "$work/text"
    # shellcheck disable=SC2086
    run "queue --json $options" queue --json --trace "$work/trace.csv" $options || continue
    cp "$work/out" "$work/json"
    check
    [ "$rc" -eq 0 ] || { fail "queue $options: exit code $rc"; show_output; continue; }
    # shellcheck disable=SC2086
    report "queue $options" --text "$work/text" --trace "$work/trace.csv" $wanted
  done <<'EOF'
--seconds 10|--expect all-played --added 0=300 --added 1=469 --added 2=5
--seconds 10 --video-kbps 20000|--expect cap-played --added 0=300
--seconds 10 --video-kbps 20000 --no-pacing|--expect lossy --added 0=300
--seconds 3 --fps 29.97 --streams 4|--expect all-played --added 0=90 --added 3=90
--seconds 2 --streams 64 --lead 1 --video-kbps 60000|--expect cap-played --added 63=60
--seconds 2 --streams 64 --lead 1 --video-kbps 60000 --no-pacing|--expect lossy
EOF
  ;;
errors)
  # In a folder of the test's own, where no file is named like an option.
  cd "$work" || exit 1
  # says NAME CODE STDERR ARGS...: exit code CODE, nothing on stdout and
  # exactly the line(s) STDERR on stderr.
  says() {
    says_name=$1 says_code=$2 says_err=$(literal "$3")
    shift 3
    expect "$says_name" "$says_code" '' "$says_err
" -- "$@"
  }
  : >"$work/empty.mkv"
  printf ';FFMETADATA1\ntitle=nothing but a title\n' >"$work/meta.txt"
  help="Run 'kestrane play --help' for its usage."
  says "missing file" 1 "kestrane play: cannot open '$work/none.mkv': No such file or directory" \
    play "$work/none.mkv"
  says "empty file" 1 \
    "kestrane play: '$work/empty.mkv': unknown format (Invalid data found when processing input)" \
    play "$work/empty.mkv"
  says "no streams" 1 "kestrane play: '$work/meta.txt': no streams" play "$work/meta.txt"
  says "a URL" 1 "kestrane play: 'http://127.0.0.1:9/a.mkv' looks like a URL: only files and '-' (standard input) are read" \
    play http://127.0.0.1:9/a.mkv
  says "no stream 9" 1 "kestrane play: '$FILE' has no stream 9 (its streams are 0 to 2)" play --streams 0,9 "$FILE"
  says "--start on standard input" 1 "kestrane play: --start needs a file to seek in; '-' is read as a stream" \
    play --start 1 -
  says "trace into no folder" 1 "kestrane play: cannot write the trace '$work/no/t.csv': No such file or directory" \
    play --trace "$work/no/t.csv" "$FILE"
  # A trace that cannot be written fails the run, after the report.
  if [ -w /dev/full ]; then
    full=".*$(literal "kestrane play: writing the trace '/dev/full' failed: No space left on device")
"
    expect "trace onto a full disk" 1 '.*after SvrQueClrFrame: 0 frames.*' "$full" -- play --trace /dev/full "$FILE"
    expect "--json trace onto a full disk" 1 '\{.*\}
' "$full" -- play --json --trace /dev/full "$FILE"
    cp "$work/out" "$work/json"
    report "--json trace onto a full disk"
  fi
  # The trace never replaces the file played.
  cp "$FILE" "$work/copy.mkv"
  says "trace onto the file played" 2 "kestrane play: --trace '$work/copy.mkv' is the file played; it stays as it is
$help" play --trace="$work/copy.mkv" "$work/copy.mkv"
  check
  cmp -s "$FILE" "$work/copy.mkv" || fail "trace onto the file played: the file changed"
  # A name with a colon is a file's, not a protocol's.
  cp "$FILE" "$work/a:b.mkv"
  expect "a colon in the name" 0 '.*after SvrQueClrFrame: 0 frames.*' '.*' -- play "a:b.mkv"
  says "no file" 2 "kestrane play: no FILE given
$help" play
  says "two files" 2 "kestrane play: one FILE only, not also 'b'
$help" play a b
  says "unknown option" 2 "kestrane play: unknown option '--fast'
$help" play --fast a
  says "speed zero" 2 "kestrane play: --speed 0 refused: a factor from 0.01 to 1000
$help" play --speed 0 a
  says "window not a number" 2 "kestrane play: --window needs a number of milliseconds, not '-5'
$help" play --window -5 a
  says "window needs a value" 2 "kestrane play: --window needs a number of milliseconds
$help" play --window
  # option value | the message's "needs ..."
  while IFS='|' read -r option value needs; do
    says "$option $value" 2 "kestrane play: $option needs $needs, not '$value'
$help" play "$option" "$value" a
  done <<'EOF'
--start|x|seconds (up to 3 decimals)
--start|-1|seconds (up to 3 decimals)
--duration|1.2345|seconds (up to 3 decimals)
--timeout|0|seconds (up to 3 decimals)
--streams||a list of stream numbers and v, a, s
--streams|1,,2|a list of stream numbers and v, a, s
--streams|q|a list of stream numbers and v, a, s
--trace||a file name
--trace|-|a file name
--packets||a file name
--loglevel|loud|a level (quiet, panic, fatal, error, warning, info, verbose, debug, trace) or its number
--loglevel|-9|a level (quiet, panic, fatal, error, warning, info, verbose, debug, trace) or its number
--loglevel|57|a level (quiet, panic, fatal, error, warning, info, verbose, debug, trace) or its number
--seek-at|4|T:S, two times in seconds (up to 3 decimals)
--seek-at|4:|T:S, two times in seconds (up to 3 decimals)
--seek-at|:4|T:S, two times in seconds (up to 3 decimals)
--seek-at|1:2:3|T:S, two times in seconds (up to 3 decimals)
--seek-at|-1:2|T:S, two times in seconds (up to 3 decimals)
--seek-at|1:2.0001|T:S, two times in seconds (up to 3 decimals)
--decode-cost|0|STREAM:MS, a stream number and milliseconds up to 60000
--decode-cost|0:60001|STREAM:MS, a stream number and milliseconds up to 60000
--decode-cost|v:5|STREAM:MS, a stream number and milliseconds up to 60000
--decode-cost|0:1.5|STREAM:MS, a stream number and milliseconds up to 60000
EOF
  says "--seek-at with --duration" 2 "kestrane play: --seek-at goes with neither --duration nor --read-intervals
$help" play --seek-at 1:2 --duration 3 "$FILE"
  says "--seek-at with --read-intervals" 2 "kestrane play: --seek-at goes with neither --duration nor --read-intervals
$help" play --read-intervals --seek-at=1:2 "$FILE"
  says "--seek-at on standard input" 1 "kestrane play: --seek-at needs a file to seek in; '-' is read as a stream" \
    play --seek-at 1:2 -
  says "--decode-cost for no stream" 1 "kestrane play: --decode-cost 9:5: '$FILE' has no stream 9" \
    play --decode-cost 9:5 "$FILE"
  says "seek and cost after =" 1 "kestrane play: cannot open '$work/none.mkv': No such file or directory" \
    play --seek-at=1:2 --seek-at=3:0 --decode-cost=0:5 --decode-cost=1:60000 "$work/none.mkv"
  # The options joined to their values, and '--' before a FILE that looks
  # like an option: each gets as far as opening the file.
  # (--json among them: the error document on stdout)
  expect "values after =" 1 '\{.*"code": 1,.*\}
' "$(literal "kestrane play: cannot open '$work/none.mkv': No such file or directory")
" -- play --window=500 --realtime --speed=1000 --no-pacing --json --zero-start --start=1 --duration=2 \
    --timeout=3 --streams=v,a,s,0 --trace="$work/t.csv" --read-intervals --keep-discard --loglevel=info -v \
    "$work/none.mkv"
  says "-- then FILE" 1 "kestrane play: cannot open '--fast': No such file or directory" play -- --fast
  says "window not a number after =" 2 "kestrane play: --window needs a number of milliseconds, not 'x'
$help" play --window=x a
  says "speed refused after =" 2 "kestrane play: --speed 2000 refused: a factor from 0.01 to 1000
$help" play --speed=2000 a
  says "flag given a value" 2 "kestrane play: --realtime takes no value
$help" play --realtime=yes a
  says "json given a value" 2 "kestrane play: --json takes no value
$help" play --json=1 a
  says "unknown option with a value" 2 "kestrane play: unknown option '--fast'
$help" play --fast=1 a
  says "unknown short option" 2 "kestrane play: unknown option '-f'
$help" play -f a
  expect "help" 0 'Usage: kestrane play .*' '' -- play --help
  queue_help="Run 'kestrane queue --help' for its usage."
  says "queue fps with 4 decimals" 2 "kestrane queue: --fps 29.9701 refused: a frame rate from 1 to 240, at most 3 decimals
$queue_help" queue --fps 29.9701
  says "queue trace onto standard output" 2 "kestrane queue: --trace needs a file name, not '-'
$queue_help" queue --trace -
  says "queue fps below 1" 2 "kestrane queue: --fps 0.5 refused: a frame rate from 1 to 240, at most 3 decimals
$queue_help" queue --fps=0.5
  # With --json a run that fails before it starts prints the document of its
  # command and error, the message on stderr as well.
  # exit code | message | arguments
  while IFS='|' read -r code message args; do
    # shellcheck disable=SC2086 # the arguments are words
    run "$args" $args || continue
    cp "$work/out" "$work/json"
    report "$args"
    check
    "$PYTHON" - "$work/json" "$work/err" "$code" "$message" <<'PY' || { fail "$args: the error document"; show_output; }
import json, sys
with open(sys.argv[1]) as f:
    doc = json.load(f)
with open(sys.argv[2]) as f:
    err = [line for line in f.read().splitlines() if not line.startswith("Kestrane ")]
command = doc.get("command")
wanted = {"command": command, "error": {"code": int(sys.argv[3]), "string": sys.argv[4]}}
if doc != wanted or not err or err[0] != f"kestrane {command}: {sys.argv[4]}":
    sys.exit(f"  got    {doc}, stderr {err}\n  wanted {wanted}")
PY
  done <<CASES
1|cannot open '$work/none.mkv': No such file or directory|play --json $work/none.mkv
1|'$work/empty.mkv': unknown format (Invalid data found when processing input)|play --json $work/empty.mkv
1|'$work/meta.txt': no streams|play --json $work/meta.txt
1|'http://127.0.0.1:9/a.mkv' looks like a URL: only files and '-' (standard input) are read|play --json http://127.0.0.1:9/a.mkv
1|'$FILE' has no stream 9 (its streams are 0 to 2)|play --json --streams 0,9 $FILE
1|cannot write the trace '$work/no/t.csv': No such file or directory|play --trace $work/no/t.csv --json $FILE
2|--trace '$work/copy.mkv' is the file played; it stays as it is|play --json --trace $work/copy.mkv $work/copy.mkv
1|cannot write the trace '$work/no/t.csv': No such file or directory|queue --json --trace $work/no/t.csv
CASES
  ;;
interrupt)
  # sigint_run NAME SIGINT FEED SECONDS ARGS...: the tool with ARGS, sent
  # SIGINT after SECONDS, its SIGINT set to SIGINT (default or ignore) by
  # the Python parent, since a background job of sh would ignore it; FEED
  # "part" writes the first 100 kB of FILE to its standard input and keeps
  # the pipe open, "none" gives it /dev/null. Sets $rc; returns 1 after
  # failing NAME when the run did not end within 20 s of the signal.
  sigint_run() {
    sigint_name=$1
    shift
    check
    "$PYTHON" - "$work" "$FILE" "$KESTRANE" "$@" >"$work/rc" <<'PY'
import signal, subprocess, sys, time
work, media, tool, disposition, feed, seconds = sys.argv[1:7]
action = signal.SIG_DFL if disposition == "default" else signal.SIG_IGN
with open(f"{work}/out", "wb") as out, open(f"{work}/err", "wb") as err:
    child = subprocess.Popen([tool] + sys.argv[7:], stdout=out, stderr=err,
                             stdin=subprocess.PIPE if feed == "part" else subprocess.DEVNULL,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, action))
    if feed == "part":
        with open(media, "rb") as f:
            child.stdin.write(f.read(100000))
        child.stdin.flush()
    time.sleep(float(seconds))
    child.send_signal(signal.SIGINT)
    try:
        print(child.wait(timeout=20))
    except subprocess.TimeoutExpired:
        child.kill()
        print("hung")
PY
    rc=$(cat "$work/rc")
    if [ "$rc" = hung ]; then
      fail "$sigint_name: still running 20 s after SIGINT"
      show_output
      return 1
    fi
  }
  # frames_added REPORT: the total of frames added.
  frames_added() {
    "$PYTHON" -c 'import json, sys; print(json.load(open(sys.argv[1]))["totals"]["added"])' "$1"
  }
  run "whole run" play --json "$FILE" || exit 1
  whole=$(frames_added "$work/out")
  interrupted="kestrane play: interrupted: the report holds what was done until then"
  # name | SIGINT | feed | seconds | exit code | arguments
  while IFS='|' read -r name disposition feed seconds code args; do
    set -f
    # shellcheck disable=SC2086 # the arguments are words
    set -- $args
    set +f
    sigint_run "$name" "$disposition" "$feed" "$seconds" "$@" || continue
    check
    if [ "$rc" -ne "$code" ]; then
      fail "$name: exit code $rc, wanted $code"
      show_output
      continue
    fi
    case " $args " in
    *" --json "*)
      cp "$work/out" "$work/json"
      set --
      case " $args " in *" --trace "*) set -- --trace "$work/trace.csv" ;; esac
      report "$name" "$@"
      added=$(frames_added "$work/json")
      check
      if [ "$code" -eq 130 ] && [ "$added" -ge "$whole" ] && [ "${args#queue}" = "$args" ]; then
        fail "$name: interrupted, yet all $added frames added"
      elif [ "$code" -eq 0 ] && [ "$added" -ne "$whole" ]; then
        fail "$name: $added frames added, the whole file has $whole"
      fi
      ;;
    *)
      check
      if ! grep -qx 'after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed' "$work/out" ||
        ! grep -q '^ total ' "$work/out"; then
        fail "$name: no tables or final clear"
        show_output
      fi
      ;;
    esac
    check
    last_err=$(grep -v '^Kestrane ' "$work/err" | tail -n 1)
    if [ "$code" -eq 130 ] && [ "$last_err" != "kestrane ${args%% *}: ${interrupted#kestrane play: }" ]; then
      fail "$name: stderr ends with '$last_err'"
    elif [ "$code" -eq 0 ] && [ -n "$last_err" ]; then
      fail "$name: stderr '$last_err'"
    fi
  done <<CASES
--realtime, JSON and trace|default|none|2.5|130|play --realtime --json --trace $work/trace.csv $FILE
--realtime, text|default|none|2.5|130|play --realtime $FILE
a pipe that stalls|default|part|1.5|130|play --json -
queue, JSON and trace|default|none|1|130|queue --json --trace $work/trace.csv --seconds 86400 --streams 64
SIGINT ignored|ignore|none|0.5|0|play --speed 20 --json $FILE
CASES
  ;;
*)
  echo "unknown case '$CASE'" >&2
  exit 2
  ;;
esac

finish "$CASE"
