#!/usr/bin/env python3
"""`kestrane subtitles -o OUT` against `sed -E` and python3's `re.sub` on large SubRip files.

    bench/subtitles.py BUILD_DIR OUT_DIR           make the files once, run the rounds, write OUT_DIR/subtitles.json
    bench/subtitles.py BUILD_DIR OUT_DIR --smoke   one round on the smallest file, nothing kept

The files, made once into BUILD_DIR/bench/media/ and kept there: SubRip of
1, 4, 16, 64 and 100 MiB whose cue lines carry the markup that all three
remove alike (<i>, <b>, their closers, <font color="#ff0000">, </font> and
{\\an8}), each tag closed on its own line and no line made of markup alone,
so that the tool drops no line that sed keeps. The three outputs of a size
are compared with cmp after every round, and any difference fails the
bench: a faster tool that cleaned less would prove nothing.

Each round takes the sizes in a random order and runs the three of a size
one right after the other, in a random order too, every input in the page
cache. Every run's wall time, processor time and peak resident memory (as
GNU time reports it) are kept. SUBTITLE_ROUNDS (default 7) sets the rounds.
"""

import glob
import json
import os
import random
import subprocess
import sys

import bench_runs

SIZES_MIB = [1, 4, 16, 64, 100]
# The expression of both peers: what the tool's SubRip rules remove from the
# generated cues, and nothing that the cues hold besides.
PATTERN = r"<\/?[ib]>|<font [^>]*>|<\/font>|\{\\[^}]*\}"
SED_SCRIPT = "s/%s//g" % PATTERN
PYTHON_SCRIPT = ("import re, sys\n"
                 "with open(sys.argv[1], 'rb') as f:\n"
                 "    data = f.read()\n"
                 "with open(sys.argv[2], 'wb') as f:\n"
                 "    f.write(re.sub(rb'%s', b'', data))\n" % PATTERN.replace("\\/", "/"))
TOOL, SED, PYTHON = "kestrane subtitles -o", "sed -E", "python3 re.sub"
COLUMNS = [TOOL, SED, PYTHON]
# Bumped when the generator changes, so that files made by an older one are
# made again rather than measured.
GENERATION = 2


def row_name(mib):
    return "%d MiB" % mib


def media_path(build, mib):
    return os.path.join(build, "bench", "media", "subtitles-g%d-%dmib.srt" % (GENERATION, mib))


def write_subtitles(path, size):
    """Cues of one or two lines, the markup on about half the lines, to SIZE
    bytes or a little past it."""
    rng = random.Random(2024)
    words = ["we", "have", "to", "leave", "now", "the", "train", "is", "late", "again", "where", "were", "you",
             "last", "night", "I", "know", "what", "she", "said", "never", "mind", "look", "out"]
    marks = ["<i>%s</i>", "<b>%s</b>", "<font color=\"#ff0000\">%s</font>", "{\\an8}%s", "{\\an8}<i>%s</i>",
             "<i>%s</i> and <b>so</b> on", "- %s", "%s", "%s", "%s"]
    clock = lambda ms: "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
    written, start, index = 0, 1000, 1
    with open(path, "w") as f:
        chunk = []
        while written < size:
            lines = []
            for _ in range(rng.choice((1, 2, 2))):
                line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 8)))
                lines.append(rng.choice(marks) % line.capitalize())
            cue = "%d\n%s --> %s\n%s\n\n" % (index, clock(start), clock(start + 2200), "\n".join(lines))
            chunk.append(cue)
            written += len(cue)
            index += 1
            start += rng.randint(2600, 3600)
            if len(chunk) == 4096:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def make_media(build, sizes):
    paths = {}
    for mib in sizes:
        path = media_path(build, mib)
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            # An older generator's file of this size goes: it is never
            # measured again.
            for old in glob.glob(os.path.join(os.path.dirname(path), "subtitles-g*-%dmib.srt" % mib)):
                os.remove(old)
            # Written under another name and renamed once complete, so that
            # an interrupted run never leaves a file that looks made.
            partial = path + ".partial"
            print("subtitles: making %s once" % path, file=sys.stderr)
            write_subtitles(partial, mib << 20)
            os.rename(partial, path)
        paths[mib] = path
    return paths


# The peak resident memory of a command is taken by GNU time, which forks it
# from its own small image: a process started from this one would count the
# Python interpreter's pages too, since a child's peak is kept across exec.


def run_one(column, tool, source, outputs, log):
    out, rss_file = outputs[column], log + ".rss"
    # Each writes a new file: the old one's blocks freed by a truncation or
    # a rename over it would be timed too, at a cost that differs between
    # the two.
    if os.path.exists(out):
        os.remove(out)
    with open(log, "wb") as err:
        if column == TOOL:
            return bench_runs.timed([tool, "subtitles", source, "-o", out], subprocess.DEVNULL, err, rss_file)
        if column == SED:
            with open(out, "wb") as f:
                return bench_runs.timed(["sed", "-E", SED_SCRIPT, source], f, err, rss_file)
        return bench_runs.timed([sys.executable, "-c", PYTHON_SCRIPT, source, out], subprocess.DEVNULL, err, rss_file)


def main(argv):
    build, out_dir, smoke = bench_runs.arguments(argv, __doc__)
    tool = bench_runs.tool_of(build)
    bench_runs.require("subtitles", [tool, bench_runs.TIME])
    sizes = SIZES_MIB[:1] if smoke else SIZES_MIB
    rounds = 1 if smoke else int(os.environ.get("SUBTITLE_ROUNDS", "7"))
    paths = make_media(build, sizes)
    scratch = os.path.join(out_dir, "subtitles.output")
    os.makedirs(scratch, exist_ok=True)
    outputs = {c: os.path.join(scratch, name) for c, name in zip(COLUMNS, ("tool.srt", "sed.srt", "python.srt"))}
    log = os.path.join(scratch, "stderr.txt")
    for path in paths.values():
        bench_runs.read_once(path)

    runs = []
    rng, seed = bench_runs.rounds_order()
    for round_index in range(rounds):
        for mib in rng.sample(sizes, len(sizes)):
            for column in rng.sample(COLUMNS, len(COLUMNS)):
                wall, cpu, rss, status = run_one(column, tool, paths[mib], outputs, log)
                with open(log, errors="replace") as f:
                    said = f.read()
                if status != 0 or (column == TOOL and said.strip()):
                    sys.exit("subtitles: %s on %s exited with %d%s" % (
                        column, paths[mib], status, ", saying:\n" + said if said.strip() else ""))
                runs.append({"round": round_index, "row": row_name(mib), "column": column, "ns": wall * 1e9,
                             "counters": {"peak_rss_kib": rss, "cpu_ns": cpu * 1e9}, "error": ""})
                print("round %-3d %-8s %-24s %8.3f s  %8d KiB" % (round_index + 1, row_name(mib), column, wall, rss))
                sys.stdout.flush()
            # The same output from all three, or no figure means anything.
            for peer in (SED, PYTHON):
                if subprocess.run(["cmp", "-s", outputs[TOOL], outputs[peer]]).returncode != 0:
                    sys.exit("subtitles: on %s, the output of %s differs from that of %s: cmp %s %s" %
                             (paths[mib], TOOL, peer, outputs[TOOL], outputs[peer]))
    for path in list(outputs.values()) + [log, log + ".rss"]:
        os.remove(path)
    os.rmdir(scratch)
    if smoke:
        return 0
    result = {
        "seed": seed, "rounds": rounds,
        "rows": [row_name(mib) for mib in sizes],
        "columns": COLUMNS,
        "bytes": {row_name(mib): os.path.getsize(paths[mib]) for mib in sizes},
        "sed_script": SED_SCRIPT,
        "runs": runs,
    }
    with open(os.path.join(out_dir, "subtitles.json"), "w") as f:
        json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
