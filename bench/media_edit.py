#!/usr/bin/env python3
"""`kestrane subtitles` editing a ~1 GiB Matroska file in place, against cp and an ffmpeg remux.

    bench/media_edit.py BUILD_DIR OUT_DIR           make the file once, run the rounds, write OUT_DIR/media.json
    bench/media_edit.py BUILD_DIR OUT_DIR --smoke   one round on a small file, nothing kept

The file, made once into BUILD_DIR/bench/media/ and kept there: 8 s of
lossless 1080p H.264 test picture (about 29 Mbit/s), looped by ffmpeg with
stream copy to about 1 GiB, and a SubRip track over the whole length whose
cues carry markup (<i>, <b>, <font color>, {\\an8}) or none. The smoke file
is the clip alone with its cues.

Each round runs the four one right after the other, in a random order, the
input in the page cache: `cp` (the floor for writing the file's bytes
anew), `kestrane subtitles -o`, `kestrane subtitles --check` (which reads
no more than the structure and the cues) and `ffmpeg -map 0 -c copy` (a
remux). The tool's copy is checked after every round: the input's length,
and a second --check finds it clean. Every run's wall time, processor time
and peak resident memory (GNU time's %M) are kept. MEDIA_ROUNDS (default
5) sets the rounds.
"""

import json
import os
import random
import subprocess
import sys

import bench_runs

TARGET_BYTES = 1 << 30
CLIP_SECONDS = 8
CP, TOOL, CHECK, FFMPEG = "cp", "kestrane subtitles -o", "kestrane subtitles --check", "ffmpeg -map 0 -c copy"
COLUMNS = [CP, TOOL, CHECK, FFMPEG]
# Bumped when the generator changes, so that a file made by an older one is
# made again rather than measured.
GENERATION = 1


def clock(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def write_cues(path, seconds):
    """A cue every 2.5 to 4 s over SECONDS, most of them with markup."""
    rng = random.Random(2027)
    marks = ["<i>%s</i>", "<b>%s</b>", "<font color=\"#ffff00\">%s</font>", "{\\an8}%s", "%s",
             "- <i>%s</i>\n- and <b>so</b> on"]
    words = ["we", "have", "to", "leave", "now", "the", "train", "is", "late", "again", "where", "were", "you"]
    start, index, cues = 500, 1, []
    while start + 2000 < seconds * 1000:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 8))).capitalize()
        cues.append("%d\n%s --> %s\n%s\n" % (index, clock(start), clock(start + 2000), rng.choice(marks) % line))
        index += 1
        start += rng.randint(2500, 4000)
    with open(path, "w") as f:
        f.write("\n".join(cues))


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + list(args), check=True)


def make_media(build, smoke):
    folder = os.path.join(build, "bench", "media")
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(folder, "media-edit-g%d-clip.mkv" % GENERATION)
    if not os.path.exists(clip):
        print("media: making %s once" % clip, file=sys.stderr)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=%d" % CLIP_SECONDS,
               "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "25", "-threads", "4",
               "-f", "matroska", clip + ".partial")
        os.rename(clip + ".partial", clip)
    loops = 1 if smoke else max(1, round(TARGET_BYTES / os.path.getsize(clip)))
    path = os.path.join(folder, "media-edit-g%d-%s.mkv" % (GENERATION, "smoke" if smoke else "1gib"))
    if not os.path.exists(path):
        print("media: making %s once (%d loops of the clip)" % (path, loops), file=sys.stderr)
        seconds = loops * CLIP_SECONDS
        cues = path + ".srt"
        write_cues(cues, seconds)
        # Written under another name and renamed once complete, so that an
        # interrupted run never leaves a file that looks made.
        ffmpeg("-stream_loop", str(loops - 1), "-i", clip, "-i", cues, "-map", "0:v", "-map", "1", "-c", "copy",
               "-t", str(seconds), "-f", "matroska", path + ".partial")
        os.remove(cues)
        os.rename(path + ".partial", path)
    return path


def timed(command, rss_file):
    """bench_runs.timed, with what the command said on stderr."""
    err_file = rss_file + ".err"
    with open(err_file, "wb") as err:
        wall, cpu, rss, status = bench_runs.timed(command, subprocess.DEVNULL, err, rss_file)
    with open(err_file, "rb") as err:
        said = err.read().decode(errors="replace")
    os.remove(err_file)
    return wall, cpu, rss, status, said


def command(column, tool, source, out):
    if column == CP:
        return ["cp", source, out]
    if column == TOOL:
        return [tool, "subtitles", source, "-o", out]
    if column == CHECK:
        return [tool, "subtitles", "--check", source]
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-map", "0", "-c", "copy", "-f", "matroska",
            out]


# What each may exit with: --check finds the input dirty.
WANTED = {CP: 0, TOOL: 0, CHECK: 1, FFMPEG: 0}


def main(argv):
    build, out_dir, smoke = bench_runs.arguments(argv, __doc__)
    tool = bench_runs.tool_of(build)
    bench_runs.require("media", [tool, bench_runs.TIME])
    rounds = 1 if smoke else int(os.environ.get("MEDIA_ROUNDS", "5"))
    source = make_media(build, smoke)
    size = os.path.getsize(source)
    row = "%.0f MiB Matroska" % (size / float(1 << 20))
    scratch = os.path.join(out_dir, "media.output")
    os.makedirs(scratch, exist_ok=True)
    out, rss_file = os.path.join(scratch, "copy.mkv"), os.path.join(scratch, "rss.txt")
    bench_runs.read_once(source)

    runs = []
    rng, seed = bench_runs.rounds_order()
    for round_index in range(rounds):
        for column in rng.sample(COLUMNS, len(COLUMNS)):
            # Each writes a new file: freeing the old one's blocks would be
            # timed too.
            if os.path.exists(out):
                os.remove(out)
            wall, cpu, rss, status, said = timed(command(column, tool, source, out), rss_file)
            if status != WANTED[column]:
                sys.exit("media: %s on %s exited with %d%s" % (column, source, status,
                                                               ", saying:\n" + said if said.strip() else ""))
            if column == TOOL:
                # The copy is an edit in place, and a clean one.
                if os.path.getsize(out) != size:
                    sys.exit("media: the tool's copy is %d bytes long, the input %d" % (os.path.getsize(out), size))
                again = subprocess.run([tool, "subtitles", "--check", out], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL).returncode
                if again != 0:
                    sys.exit("media: --check on the tool's copy exited with %d" % again)
            runs.append({"round": round_index, "row": row, "column": column, "ns": wall * 1e9,
                         "counters": {"peak_rss_kib": rss, "cpu_ns": cpu * 1e9}, "error": ""})
            print("round %-3d %-28s %8.3f s  %8d KiB" % (round_index + 1, column, wall, rss))
            sys.stdout.flush()
    for path in (out, rss_file):
        if os.path.exists(path):
            os.remove(path)
    os.rmdir(scratch)
    if smoke:
        return 0
    result = {"seed": seed, "rounds": rounds, "rows": [row], "columns": COLUMNS, "bytes": {row: size},
              "runs": runs}
    with open(os.path.join(out_dir, "media.json"), "w") as f:
        json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
