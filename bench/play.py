#!/usr/bin/env python3
"""The main job end to end: `kestrane play` against ffmpeg on a long file.

    bench/play.py BUILD_DIR OUT_DIR            make the file once, run the rounds, write OUT_DIR/play.json
    bench/play.py BUILD_DIR OUT_DIR --smoke    one round on the tool's 20 s sample, nothing kept

The file, made once with ffmpeg into BUILD_DIR/bench/media/ and kept there:
ten minutes of 1080p H.264 at about 8 Mbit/s (x264's fastest preset, so
that it is made in minutes), AAC and a SubRip track with the markup of real
cues. Each round runs, in a random order, `kestrane play FILE` and
`ffmpeg -v error -i FILE -map 0 -c copy -f null -` one right after the other
(in a random order of the two) with the reading alone next to them
(bench_read FILE: what the tool asks of libavformat and nothing else), and
the start-ups (`kestrane
--help`, `ffmpeg -version`, bench_read without a file). Every run's wall
time, processor time and peak resident memory are kept, and from the tool's
own table the time its adds to the queue took. PLAY_ROUNDS (default 9) sets
the rounds.
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

import bench_runs

MINUTES = 10
STARTUP_RUNS = 5  # each start-up is timed this many times a round, and the mean kept


def media_paths(build):
    folder = os.path.join(build, "bench", "media")
    return folder, os.path.join(folder, "play-%dmin-1080p.mkv" % MINUTES)


def write_subtitles(path, seconds):
    """A cue every three seconds or so, with the markup that players meet."""
    rng = random.Random(2024)
    words = ["we", "have", "to", "leave", "now", "the", "train", "is", "late", "again", "where", "were", "you",
             "last", "night", "I", "know", "what", "she", "said", "never", "mind", "look", "out"]
    marks = ["<i>%s</i>", "<b>%s</b>", "<font color=\"#ffff00\">%s</font>", "{\\an8}%s", "- %s", "%s",
             "%s", "<i>%s"]
    clock = lambda ms: "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
    with open(path, "w") as f:
        start, index = 1000, 1
        while start + 2500 < seconds * 1000:
            lines = []
            for _ in range(rng.choice((1, 1, 2))):
                line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 8)))
                lines.append(rng.choice(marks) % line.capitalize())
            f.write("%d\n%s --> %s\n%s\n\n" % (index, clock(start), clock(start + 2200), "\n".join(lines)))
            index += 1
            start += rng.randint(2600, 3600)


def make_media(build):
    folder, path = media_paths(build)
    if os.path.exists(path):
        return path
    os.makedirs(folder, exist_ok=True)
    seconds = MINUTES * 60
    srt = os.path.join(folder, "play.srt")
    write_subtitles(srt, seconds)
    # Written under another name and renamed once complete, so that an
    # interrupted run never leaves a file that looks made.
    partial = os.path.join(folder, "partial-" + os.path.basename(path))
    print("play: making %s once (%d minutes of 1080p; a few minutes)" % (path, MINUTES), file=sys.stderr)
    started = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=%d" % seconds,
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=%d" % seconds,
                    "-i", srt, "-map", "0", "-map", "1", "-map", "2",
                    "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-maxrate", "8M", "-bufsize", "16M",
                    "-threads", "2", "-c:a", "aac", "-b:a", "128k", "-c:s", "copy",
                    "-metadata:s:s:0", "language=eng", partial], check=True)
    os.rename(partial, path)
    print("play: made it in %.0f s" % (time.monotonic() - started), file=sys.stderr)
    return path


def timed(command, output):
    """Wall time and processor time (user and system) in seconds, peak
    resident memory in KiB, exit status."""
    with open(output, "wb") as out:
        started = time.perf_counter()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - started
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def queue_seconds(table_text):
    """The time the tool's adds took: per stream, the frames added (its first
    table) times the mean time of one add (its second), read by the tables'
    column names."""
    added = {}
    total = 0.0
    header = None
    for line in table_text.splitlines():
        cols = line.split()
        if cols and cols[0] == "stream":
            header = cols
        elif header and cols and cols[0].isdigit() and len(cols) == len(header):
            row = dict(zip(header, cols))
            if "added" in row:
                added[row["stream"]] = int(row["added"])
            if "us_per_add" in row:
                total += added[row["stream"]] * float(row["us_per_add"]) * 1e-6
    return total


def shared_objects(program):
    """The shared objects the dynamic linker loads for a program, by name,
    with their paths."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    loaded = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "=>":
            loaded[parts[0]] = parts[2]
        elif parts and parts[0].startswith("/"):
            loaded[os.path.basename(parts[0])] = parts[0]
    return loaded


def dynamic_symbols(path, which):
    out = subprocess.run(["nm", "-D", which, path], stdout=subprocess.PIPE, text=True).stdout
    return set(line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip())


def ffmpeg_libraries(program):
    """Of the FFmpeg libraries a program names as needed, those that define
    a symbol it takes from them, and those that define none."""
    header = subprocess.run(["objdump", "-p", program], stdout=subprocess.PIPE, text=True).stdout
    needed = re.findall(r"NEEDED\s+(lib(?:av|sw|postproc)\S+)", header)
    undefined = dynamic_symbols(program, "--undefined-only")
    loaded = shared_objects(program)
    called, idle = [], []
    for lib in needed:
        defined = dynamic_symbols(loaded[lib], "--defined-only") if lib in loaded else set()
        (called if undefined & defined else idle).append(lib)
    return called, idle


def main(argv):
    build, out_dir, smoke = bench_runs.arguments(argv, __doc__)
    tool = bench_runs.tool_of(build)
    reader = os.path.join(build, "bench", "bench_read")
    bench_runs.require("play", [tool, reader])
    if shutil.which("ffmpeg") is None:
        sys.exit("play: the ffmpeg program is missing (Debian: ffmpeg)")
    if smoke:
        media = os.path.join(build, "tools", "kestrane", "sample.mkv")
        rounds = 1
    else:
        media = make_media(build)
        rounds = int(os.environ.get("PLAY_ROUNDS", "9"))
    os.makedirs(out_dir, exist_ok=True)
    scratch = os.path.join(out_dir, "play.output")

    play = ("long file", "kestrane play", [tool, "play", media])
    ffmpeg = ("long file", "ffmpeg -c copy -f null",
              ["ffmpeg", "-v", "error", "-i", media, "-map", "0", "-c", "copy", "-f", "null", "-"])
    reading = ("long file", "reading alone", [reader, media])
    startups = [("start-up", "kestrane --help", [tool, "--help"]),
                ("start-up", "ffmpeg -version", ["ffmpeg", "-version"]),
                ("start-up", "bench_read, no file", [reader])]
    runs = []
    rng, seed = bench_runs.rounds_order()
    for round_index in range(rounds):
        # The two that the goal compares run one right after the other, and
        # the reading alone next to them, before or after.
        pair = rng.sample([play, ffmpeg], 2)
        units = [pair + [reading] if rng.random() < 0.5 else [reading] + pair, rng.sample(startups, len(startups))]
        rng.shuffle(units)
        for unit in units:
            for row, column, command in unit:
                times = STARTUP_RUNS if row == "start-up" else 1
                walls, cpus, rss = [], [], 0
                for _ in range(times):
                    wall, cpu, peak, status = timed(command, scratch)
                    # A start-up without a file is meant to fail with usage.
                    if status != 0 and not (command == [reader] and status == 2):
                        sys.exit("play: %s exited with %d; see %s" % (" ".join(command), status, scratch))
                    walls.append(wall)
                    cpus.append(cpu)
                    rss = max(rss, peak)
                counters = {"peak_rss_kib": rss, "cpu_ns": sum(cpus) / len(cpus) * 1e9}
                if column == "kestrane play":
                    with open(scratch, errors="replace") as f:
                        text = f.read()
                    counters["queue_ns"] = queue_seconds(text) * 1e9
                    counters["printed_lines"] = sum(1 for line in text.splitlines() if line.startswith("["))
                runs.append({"round": round_index, "row": row, "column": column,
                             "ns": sum(walls) / len(walls) * 1e9, "counters": counters, "error": ""})
                print("round %-3d %-40s %9.3f s  %7d KiB" % (round_index + 1, row + "/" + column,
                                                            sum(walls) / len(walls), rss))
                sys.stdout.flush()
    os.remove(scratch)
    if smoke:
        return 0
    called, idle = ffmpeg_libraries(tool)
    result = {
        "seed": seed, "rounds": rounds,
        "rows": ["long file", "start-up"],
        "columns": [play[1], ffmpeg[1], reading[1]] + [s[1] for s in startups],
        "media": {"path": media, "bytes": os.path.getsize(media)},
        "shared_objects": {"kestrane": len(shared_objects(tool)), "ffmpeg": len(shared_objects(shutil.which("ffmpeg"))),
                           "bench_read": len(shared_objects(reader))},
        "ffmpeg_libraries": {"called": called, "not_called": idle},
        "runs": runs,
    }
    with open(os.path.join(out_dir, "play.json"), "w") as f:
        json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
