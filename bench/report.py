#!/usr/bin/env python3
"""Tables, goals and plots from the raw results of bench/run.sh.

    bench/report.py OUT_DIR             print the tables and the goals
    bench/report.py OUT_DIR --plot      also draw OUT_DIR/<family>.svg
    bench/report.py OUT_DIR --unsteady  name the families with an unsteady goal
    bench/report.py OUT_DIR --results FILE
                                        write the results file to FILE instead
                                        of docs/benchmark-results.md

The programs run their benchmarks in rounds: in each round the rows come in
a random order and the columns of a row run one right after the other (see
bench/bench_main.h; bench/play.py, bench/subtitles.py and bench/media_edit.py
do the same). A goal is judged on the ratios of two columns taken round by
round, each between runs that met the machine in the same state: their
median is the figure, their lowest and highest the spread. A goal whose
spread lies wholly on the right side of its limit is met, wholly on the
wrong side missed, and one whose spread straddles its limit unsteady: the
machine moved too much to tell. Results of a family run again
(OUT_DIR/again/, written by `make bench` for the families with an unsteady
goal) are judged the same way and shown beside the first. The tables show, for reading, the best and the median run
of every cell. Times are per call; for runs on several threads a call's time
is the time one thread takes for it.

When OUT_DIR holds a whole run of bench/run.sh (every family, and the facts
of the run that bench/run.sh writes once it has finished), the tables and
the goals printed are also written as Markdown, with those facts, into
docs/benchmark-results.md; --unsteady writes nothing.
"""

import glob
import json
import os
import statistics
import sys

FAMILIES = ["search", "cleanup", "log", "queue", "play", "subtitles", "media"]


# --- results ----------------------------------------------------------------

class Results:
    """The runs of one family: per cell (row, column) the runs of every round,
    a round being one round of one program run (the queues run several)."""

    def __init__(self, files):
        self.rows, self.columns, self.cells, self.extra = [], [], {}, {}
        for index, name in enumerate(files):
            with open(name) as f:
                data = json.load(f)
            for key in ("rows", "columns"):
                for item in data[key]:
                    if item not in getattr(self, key):
                        getattr(self, key).append(item)
            for run in data["runs"]:
                if run.get("error"):
                    sys.exit("report: %s/%s failed: %s" % (run["row"], run["column"], run["error"]))
                self.cells.setdefault((run["row"], run["column"]), {})[(index, run["round"])] = run
            self.extra = data

    def ns(self, row, column, how="best"):
        runs = self.cells.get((row, column))
        if not runs:
            return None
        times = sorted(r["ns"] for r in runs.values())
        return times[0] if how == "best" else statistics.median(times)

    def counter(self, row, column, name):
        runs = self.cells.get((row, column))
        values = [r["counters"][name] for r in (runs or {}).values() if name in r["counters"]]
        return statistics.median(values) if values else None

    def rounds(self, row, columns):
        """The rounds in which every one of the columns ran: their keys, each
        with the runs of the columns."""
        keys = None
        for column in columns:
            have = set(self.cells.get((row, column), {}))
            keys = have if keys is None else keys & have
        return [(k, [self.cells[(row, c)][k] for c in columns]) for k in sorted(keys or [])]

    def paired(self, row, numerator, denominator, value=lambda run: run["ns"]):
        """Round by round, numerator over denominator; either side may be a
        list of columns, of which the fastest of the round counts."""
        nums = numerator if isinstance(numerator, list) else [numerator]
        dens = denominator if isinstance(denominator, list) else [denominator]
        ratios = []
        for _key, runs in self.rounds(row, nums + dens):
            top = min(value(r) for r in runs[:len(nums)])
            bottom = min(value(r) for r in runs[len(nums):])
            if bottom > 0:
                ratios.append(top / bottom)
        return ratios


def load(out_dir, family):
    path = os.path.join(out_dir, family + ".json")
    files = [path] if os.path.exists(path) else sorted(glob.glob(os.path.join(out_dir, family, "*.json")))
    return Results(files) if files else None


# --- formatting -------------------------------------------------------------

def fmt_time(ns):
    if ns is None:
        return "-"
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= div:
            return "%.3g %s" % (ns / div, unit)
    return "%.3g ns" % ns


def fmt_ratio(r):
    if r is None:
        return "-"
    return "%.2fx" % r if r < 100 else "%.0fx" % r


def fmt_spread(ratios):
    if not ratios:
        return "-"
    return "%s (%s-%s)" % (fmt_ratio(statistics.median(ratios)), fmt_ratio(min(ratios)), fmt_ratio(max(ratios)))


def cell(results, row, column):
    best, median = results.ns(row, column), results.ns(row, column, "median")
    return "-" if best is None else "%s / %s" % (fmt_time(best), fmt_time(median))


# Characters that Markdown would take for markup or HTML in a row's name, such
# as "<i>" or "|"; a backslash before each keeps it as text.
MARKDOWN_SPECIAL = set("\\`*_[]<>|~#&")


def md(text):
    return "".join("\\" + c if c in MARKDOWN_SPECIAL else c for c in str(text))


def md_table(header, rows, align):
    lines = ["| " + " | ".join(md(c) for c in header) + " |",
             "|" + "|".join(":---" if a == "left" else "---:" for a in align) + "|"]
    lines += ["| " + " | ".join(md(c) for c in r) + " |" for r in rows]
    return "\n".join(lines)


class Output:
    """What the report says: printed as it always was, and kept as Markdown
    blocks for the results file. Muted, it does neither (a second run's
    goals, which only the goals show, and --unsteady)."""

    def __init__(self):
        self.muted = False
        self.blocks = []

    def print(self, text=""):
        if not self.muted:
            print(text)

    def keep(self, block):
        if not self.muted:
            self.blocks.append(block)

    def note(self, text):
        """A line under a table."""
        self.print("  " + text)
        self.keep(md(text))


OUT = Output()


def table(title, note, header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    OUT.print()
    OUT.print(title)
    if note:
        OUT.print("  " + note)
    line = lambda cells: "  " + "  ".join(
        str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i]) for i, c in enumerate(cells))
    OUT.print(line(header))
    OUT.print("  " + "  ".join("-" * w for w in widths))
    for r in rows:
        OUT.print(line(r))
    OUT.keep("### " + md(title))
    if note:
        OUT.keep(md(note[0].upper() + note[1:]) + ".")
    # Figures right, as printed; a column of names (the fastest peer, the
    # function, what a part is) reads better on the left.
    figure = lambda c: c[:1].isdigit() or c == "-"
    align = ["left"] + ["right" if any(figure(str(r[i])) for r in rows) else "left" for i in range(1, len(header))]
    OUT.keep(md_table(header, rows, align))


class Goals:
    def __init__(self):
        self.items = []
        self.program = None  # the family being reported, as FAMILIES names it

    def check(self, family, what, ratios, limit, at_least, key=None):
        good = [(r >= limit if at_least else r <= limit) for r in ratios]
        if not ratios:
            status = "MISSING"
        elif all(good):
            status = "met"
        elif not any(good):
            status = "MISSED"
        else:
            status = "unsteady"
        bound = ("at least " if at_least else "at most ") + fmt_ratio(limit)
        self.items.append({"family": family, "program": self.program, "what": what, "key": key or what,
                           "ratios": ratios, "limit": bound, "status": status})

    def unsteady_families(self):
        return sorted(set(g["program"] for g in self.items if g["status"] == "unsteady"),
                      key=lambda f: FAMILIES.index(f))


def show_goals(first, again):
    """The goals of the run, each with the result of its family's second run
    when there is one."""
    title = "Goals: the median of the paired ratios, with their spread (lowest-highest) over the rounds"
    OUT.print()
    OUT.print(title)
    repeated = {(g["family"], g["key"]): g for g in again.items}
    rows = []
    for g in first.items:
        rows.append([g["family"], g["what"], fmt_spread(g["ratios"]), g["limit"], g["status"]])
        second = repeated.get((g["family"], g["key"]))
        if second is not None:
            again_what = "  run again" + ("" if second["what"] == g["what"] else
                                          " (%s)" % second["what"].split(": ", 1)[-1])
            rows.append(["", again_what, fmt_spread(second["ratios"]), second["limit"], second["status"]])
    widths = [max(len(r[i]) for r in rows) for i in range(5)]
    for r in rows:
        OUT.print("  " + "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)))
    OUT.keep("## Goals")
    OUT.keep("The median of the paired ratios, with their spread (lowest-highest) over the rounds. A goal is met "
             "when its whole spread is on the right side of its limit, missed when it lies wholly on the wrong "
             "side, and unsteady otherwise; a \"run again\" row is the second run of an unsteady family.")
    OUT.keep(md_table(["family", "goal", "median (spread)", "limit", "result"],
                      [[c.strip() for c in r] for r in rows], ["left"] * 5))


def median_or_none(values):
    return statistics.median(values) if values else None


# --- families ---------------------------------------------------------------

SEARCH_PEERS = ["memmem", "av_strnstr", "first-byte scan", "plain scan"]
# The inputs of ordinary text with a needle that fits, where the library is
# held to five times FFmpeg's search.
SEARCH_TEXT_ROWS = ["60 B cue, match near its end", "4 KiB cue, no match", "1 MiB random, no match",
                    "1 MiB cue, match at its very end"]


def report_search(results, goals, plots):
    header = ["input", "PlayerStrnstr"] + SEARCH_PEERS + ["fastest peer", "fastest peer / lib", "av_strnstr / lib"]
    rows, series = [], {}
    for row in results.rows:
        # The fastest peer is the one of the lowest median; the fastest of
        # each round would pick whichever peer the noise favoured there.
        peer = min(SEARCH_PEERS, key=lambda c: results.ns(row, c, "median") or float("inf"))
        fastest = results.paired(row, peer, "PlayerStrnstr")
        av = results.paired(row, "av_strnstr", "PlayerStrnstr")
        rows.append([row] + [cell(results, row, c) for c in ["PlayerStrnstr"] + SEARCH_PEERS] +
                    [peer, fmt_spread(fastest), fmt_spread(av)])
        goals.check("search", row + ": %s / PlayerStrnstr" % peer, fastest, 1.0, True, row + ": fastest peer")
        if row in SEARCH_TEXT_ROWS:
            goals.check("search", row + ": av_strnstr / PlayerStrnstr", av, 5.0, True)
        series[row] = [results.ns(row, c, "median") for c in ["PlayerStrnstr"] + SEARCH_PEERS]
    table("Search: PlayerStrnstr against the peers",
          "time per call, best / median run; ratios: median (spread) of the rounds, above 1 the library is faster",
          header, rows)
    plots.append(("search", "Search: time per call (medians)", list(series), ["PlayerStrnstr"] + SEARCH_PEERS,
                  [series[r] for r in series]))


def report_cleanup(results, goals, plots):
    typical = [r for r in results.rows if r.startswith("typical")]
    rows, series = [], []
    for row in typical:
        ratios = results.paired(row, "std::regex_replace", "library")
        rows.append([row, cell(results, row, "library"), cell(results, row, "std::regex_replace"),
                     fmt_spread(ratios)])
        goals.check("clean-up", row + ": std::regex_replace / library", ratios, 10.0, True)
        series.append([results.ns(row, "library", "median"), results.ns(row, "std::regex_replace", "median")])
    table("Clean-up of typical cues: PlayerDelFormat (each default tag until none is left) and PlayerDelBrace",
          "time per cue (best / median), the cues of a generated file in turn",
          ["steps", "library", "std::regex_replace", "regex / library"], rows)
    plots.append(("cleanup", "Clean-up: time per typical cue (medians)", typical, ["library", "std::regex_replace"],
                  series))

    rows, adv_series = [], {}
    for row in results.rows:
        if row in typical:
            continue
        function = "PlayerDelFormat" if results.cells.get((row, "PlayerDelFormat, 4 KiB")) else "PlayerDelBrace"
        small, large = function + ", 4 KiB", function + ", 64 KiB"
        growth = results.paired(row, large, small)
        moves = results.cells.get((row, "moves alone, 4 KiB")) is not None
        lib_moves = [results.paired(row, small, "moves alone, 4 KiB"),
                     results.paired(row, large, "moves alone, 64 KiB")] if moves else [[], []]
        rows.append([row, function, cell(results, row, small), cell(results, row, large), fmt_spread(growth),
                     cell(results, row, "moves alone, 4 KiB") if moves else "-",
                     cell(results, row, "moves alone, 64 KiB") if moves else "-",
                     fmt_spread(lib_moves[0]) if moves else "-", fmt_spread(lib_moves[1]) if moves else "-"])
        label = row.split(" ", 1)[0]
        if moves:
            goals.check("clean-up", label + " 4 KiB: %s / moves alone" % function, lib_moves[0], 2.0, False)
            goals.check("clean-up", label + " 64 KiB: %s / moves alone" % function, lib_moves[1], 2.0, False)
        else:
            goals.check("clean-up", label + " %s 64 KiB / 4 KiB" % function, growth, 20.0, False)
        adv_series[row] = [results.ns(row, small, "median"), results.ns(row, large, "median")]
        if moves:
            adv_series[label + " the same moves alone"] = [results.ns(row, "moves alone, 4 KiB", "median"),
                                                         results.ns(row, "moves alone, 64 KiB", "median")]
    table("Clean-up of adversarial cues: one call on 4 and on 64 KiB, each result checked byte for byte against "
          "the rules",
          "time per call (best / median); 64K / 4K is the growth (16x is linear); (c) also against its moves alone",
          ["cue", "function", "4 KiB", "64 KiB", "64K / 4K", "moves 4 KiB", "moves 64 KiB", "lib / moves 4K",
           "lib / moves 64K"], rows)
    plots.append(("cleanup-adversarial", "Clean-up: adversarial cues (log-log, medians)", adv_series, None, None))


LOG_COLUMNS = ["SvrLogWrite", "av_log", "mutex check", "atomic check, no va_list", "variadic check, two loads"]
LOG_PEER = "variadic check, two loads"


def on_threads(column, threads):
    return column + (", 1 thread" if threads == 1 else ", %d threads" % threads)


def report_log(results, goals, plots):
    rows, series, labels = [], [], []
    for t in (1, 4):
        peer = results.ns("filtered", on_threads(LOG_PEER, t), "median")
        cells = []
        for c in LOG_COLUMNS:
            median = results.ns("filtered", on_threads(c, t), "median")
            cells.append("%s (%s)" % (cell(results, "filtered", on_threads(c, t)),
                                      fmt_ratio(None if median is None or not peer else median / peer)))
        label = "filtered, %d thread%s" % (t, "" if t == 1 else "s")
        rows.append([label] + cells)
        goals.check("logging", "SvrLogWrite filtered, %s / %s" % (on_threads("", t)[2:], LOG_PEER),
                    results.paired("filtered", on_threads("SvrLogWrite", t), on_threads(LOG_PEER, t)), 1.2, False)
        series.append([results.ns("filtered", on_threads(c, t), "median") for c in LOG_COLUMNS])
        labels.append(label)
    goals.check("logging", "SvrLogWrite filtered, 4 threads / 1 thread",
                results.paired("filtered", on_threads("SvrLogWrite", 4), on_threads("SvrLogWrite", 1)), 1.2, False)
    table("Logging: a call that the level filters out",
          "time per call per thread, best / median (in brackets: median against the %s, its true peer)" % LOG_PEER,
          ["run"] + LOG_COLUMNS, rows)
    no_va = [results.paired("filtered", on_threads("SvrLogWrite", t), on_threads("atomic check, no va_list", t))
             for t in (1, 4)]
    OUT.note("SvrLogWrite / atomic check, no va_list (for reading): 1 thread %s, 4 threads %s" %
             (fmt_spread(no_va[0]), fmt_spread(no_va[1])))
    plots.append(("log-filtered", "Logging: filtered call, time per call per thread (medians)", labels, LOG_COLUMNS,
                  series))

    rows, series, labels = [], [], []
    for way in ("filtered", "passing"):
        row = "PlayerPrintf " + way
        for t in (1, 4):
            ratios = results.paired(row, on_threads("PlayerPrintf", t), on_threads("floor", t))
            label = "%s, %d thread%s" % (way, t, "" if t == 1 else "s")
            rows.append([label, cell(results, row, on_threads("PlayerPrintf", t)),
                         cell(results, row, on_threads("floor", t)), fmt_spread(ratios)])
            goals.check("logging", "PlayerPrintf %s / floor" % label, ratios, 1.2, False)
            series.append([results.ns(row, on_threads("PlayerPrintf", t), "median"),
                           results.ns(row, on_threads("floor", t), "median")])
            labels.append(label)
    table("Logging: PlayerPrintf against the floor of its steps",
          "time per call per thread (best / median); passing lines go to a writer that discards them",
          ["run", "PlayerPrintf", "floor", "PlayerPrintf / floor"], rows)
    plots.append(("log-printf", "Logging: PlayerPrintf, time per call per thread (medians)", labels,
                  ["PlayerPrintf", "floor"], series))

    rows = []
    for row in results.rows:
        if row.startswith("step: "):
            rows.append([row[6:], cell(results, row, "step, 1 thread"), cell(results, row, "step, 4 threads"),
                         fmt_spread(results.paired(row, "step, 4 threads", "step, 1 thread"))])
    table("Logging: what each step of PlayerPrintf costs", "time per call per thread (best / median)",
          ["step", "1 thread", "4 threads", "4 threads / 1"], rows)


QUEUE_COLUMNS = ["library", "library, 64th slot", "floor", "floor without the fill", "AVPacket + AVFifo",
                 "std::deque<std::vector<uint8_t>>"]


def report_queue(results, goals, plots):
    rows, heap_rows, series = [], [], []
    for row in results.rows:
        lib_floor = results.paired(row, "library", "floor")
        av_lib = results.paired(row, "AVPacket + AVFifo", "library")
        slot = results.paired(row, "library, 64th slot", "library")
        fill = results.paired(row, "floor without the fill", "floor")
        rows.append([row] + [cell(results, row, c) for c in QUEUE_COLUMNS] +
                    [fmt_spread(lib_floor), fmt_spread(av_lib), fmt_spread(slot),
                     "-" if not fill else "%.0f%%" % (100 * (1 - statistics.median(fill)))])
        if row == "64 KiB":
            # The payload's zero-fill is most of the add here, and FFmpeg's
            # packet fills nothing: the goal is the floor that fills.
            goals.check("queues", row + ": library / floor", lib_floor, 1.1, False)
        else:
            goals.check("queues", row + ": library / floor", lib_floor, 1.2, False)
            goals.check("queues", row + ": AVPacket + AVFifo / library", av_lib, 1.0, True)
        goals.check("queues", row + ": 64th slot / first slot", slot, 1.5, False)
        heap_rows.append([row, "%.0f" % (results.counter(row, "library", "frames_held") or 0)] +
                         ["-" if results.counter(row, c, "heap_per_frame") is None else
                          "%.0f B" % results.counter(row, c, "heap_per_frame") for c in QUEUE_COLUMNS])
        series.append([results.ns(row, c, "median") for c in QUEUE_COLUMNS])
    table("Queues: adding a frame to a stream held at its 5 MiB cap (the oldest frame is discarded)",
          "time per add (best / median) over all processes; the fill: the floor's share spent on the zero-fill",
          ["payload"] + QUEUE_COLUMNS + ["lib / floor", "AVPacket / lib", "64th / first", "the fill"], rows)
    OUT.note("std::deque<std::vector<uint8_t>> leaves out work the library's add must do: it copies no descriptor "
             "and takes one allocation per frame, not two.")
    table("Queues: heap held per stored frame", "the allocator's bytes in use, divided by the frames held",
          ["payload", "frames held"] + QUEUE_COLUMNS, heap_rows)
    plots.append(("queue", "Queues: time per add at the cap (medians)", results.rows, QUEUE_COLUMNS, series))


def report_play(results, goals, plots):
    row = "long file"
    play, ffmpeg, reading = "kestrane play", "ffmpeg -c copy -f null", "reading alone"
    rss = lambda run: run["counters"]["peak_rss_kib"]
    wall = results.paired(row, play, ffmpeg)
    memory = results.paired(row, play, ffmpeg, rss)
    goals.check("play", "kestrane play / ffmpeg -c copy: wall time", wall, 1.1, False)
    goals.check("play", "kestrane play / ffmpeg -c copy: peak RSS", memory, 1.0, False)
    goals.items[-1]["limit"] = "below 1.00x"
    if memory and max(memory) >= 1.0:
        goals.items[-1]["status"] = "MISSED" if min(memory) >= 1.0 else "unsteady"
    media = results.extra.get("media", {})
    rows = []
    for column in (play, ffmpeg, reading):
        rows.append([column, cell(results, row, column),
                     "%.1f MiB" % ((results.counter(row, column, "peak_rss_kib") or 0) / 1024)])
    table("The main job: %s (%.0f MiB) played, against ffmpeg copying it to nowhere" %
          (os.path.basename(media.get("path", "?")), media.get("bytes", 0) / 2**20),
          "wall time (best / median) and peak resident memory (median) of each, paired runs in every round",
          ["run", "wall time", "peak RSS"], rows)
    OUT.note("kestrane play / ffmpeg: wall time %s, peak RSS %s" % (fmt_spread(wall), fmt_spread(memory)))

    # Where the play's time goes, round by round, then the medians: in
    # processor time, which a slow spell of a shared machine moves less than
    # the wall clock, so that the parts of one round add up.
    cpu = lambda run: run["counters"]["cpu_ns"]
    parts = {"start-up": [], "reading": [], "queue adds": [], "the rest": [], "total": []}
    start = results.cells.get(("start-up", "kestrane --help"), {})
    reader_start = results.cells.get(("start-up", "bench_read, no file"), {})
    for key, runs in results.rounds(row, [play, reading]):
        if key not in start or key not in reader_start:
            continue
        total = cpu(runs[0])
        startup = cpu(start[key])
        read = cpu(runs[1]) - cpu(reader_start[key])
        queue = runs[0]["counters"].get("queue_ns", 0.0)
        for name, value in (("start-up", startup), ("reading", read), ("queue adds", queue),
                            ("the rest", total - startup - read - queue), ("total", total)):
            parts[name].append(value)
    total = median_or_none(parts["total"])
    shared = results.extra.get("shared_objects", {})
    cues = results.counter(row, play, "printed_lines")
    notes = {"start-up": "kestrane --help: loading %s shared objects (ffmpeg loads %s)" %
                         (shared.get("kestrane", "?"), shared.get("ffmpeg", "?")),
             "reading": "libavformat alone: bench_read FILE less bench_read's own start-up",
             "queue adds": "SvrQueAddFrame as the tool's own table times it, the mandated zero-fill included",
             "the rest": "the consumer: cursors, trimming by time, cue clean-up, printing (%s cues)" %
                         ("?" if cues is None else "%.0f" % cues),
             "total": "kestrane play FILE"}
    rows = []
    for name in ("start-up", "reading", "queue adds", "the rest", "total"):
        value = median_or_none(parts[name])
        rows.append([name, fmt_time(value), "-" if value is None or not total else "%.0f%%" % (100 * value / total),
                     notes[name]])
    table("The main job: where kestrane play's time goes",
          "processor time (user and system), medians over the rounds; the parts of each round are taken from "
          "runs side by side", ["part", "time", "share", "what"], rows)
    libs = results.extra.get("ffmpeg_libraries", {})
    OUT.note("FFmpeg libraries the tool links: %s; of them called: %s; linked but not called: %s" %
             (", ".join(libs.get("called", []) + libs.get("not_called", [])) or "?",
              ", ".join(libs.get("called", [])) or "none", ", ".join(libs.get("not_called", [])) or "none"))
    startups = [[c, cell(results, "start-up", c), "%.1f MiB" % ((results.counter("start-up", c, "peak_rss_kib") or 0)
                                                                / 1024)]
                for c in ("kestrane --help", "ffmpeg -version", "bench_read, no file")]
    table("The main job: start-ups", "wall time (best / median of the rounds' means)",
          ["run", "wall time", "peak RSS"], startups)


SUB_TOOL, SUB_SED, SUB_PYTHON = "kestrane subtitles -o", "sed -E", "python3 re.sub"
SUB_COLUMNS = [SUB_TOOL, SUB_SED, SUB_PYTHON]
# Linear is judged between these sizes: at 1 MiB the start-up (the shared
# objects loaded) is a large part of a run, and it would flatter the curve.
SUB_SMALL, SUB_LARGE = "4 MiB", "100 MiB"
SUB_GROWTH_LIMIT = 1.5
MIB = float(1 << 20)


def per_round(results, row, column, value):
    """VALUE of the column's run, round by round: {round key: value}."""
    return {key: value(run) for key, run in results.cells.get((row, column), {}).items()}


def report_subtitles(results, goals, plots):
    sizes = results.extra.get("bytes", {})
    rss_bytes = lambda run: run["counters"]["peak_rss_kib"] * 1024.0
    rows, memory_rows = [], []
    curve = {"x": [], "small": sizes.get(SUB_SMALL, 0) / MIB, "time": {c: [] for c in SUB_COLUMNS},
             "rss": {c: [] for c in SUB_COLUMNS}}
    for row in results.rows:
        size = sizes[row]
        sed = results.paired(row, SUB_TOOL, SUB_SED)
        python = results.paired(row, SUB_TOOL, SUB_PYTHON)
        median = results.ns(row, SUB_TOOL, "median")
        # Processor time beside the wall time: what is left between them is
        # waiting, mostly for the disk at the tool's fsync.
        cpu = results.counter(row, SUB_TOOL, "cpu_ns")
        rows.append([row] + [cell(results, row, c) for c in SUB_COLUMNS] +
                    [fmt_spread(sed), fmt_spread(python), fmt_time(median and median * MIB / size), fmt_time(cpu)])
        rss = {c: results.counter(row, c, "peak_rss_kib") for c in SUB_COLUMNS}
        fmt_rss = lambda kib: "-" if kib is None else "%.1f MiB" % (kib / 1024)
        memory_rows.append([row, fmt_rss(rss[SUB_TOOL]),
                            "-" if rss[SUB_TOOL] is None else "%.2fx" % (rss[SUB_TOOL] * 1024 / size),
                            fmt_rss(rss[SUB_SED]), fmt_rss(rss[SUB_PYTHON])])
        curve["x"].append(size / MIB)
        for c in SUB_COLUMNS:
            curve["time"][c].append(results.ns(row, c, "median"))
            curve["rss"][c].append(None if rss[c] is None else rss[c] / 1024)
        if row == SUB_LARGE:
            goals.check("subtitles", row + ": kestrane subtitles -o / sed -E, wall time", sed, 1.0, False)
            memory = list(per_round(results, row, SUB_TOOL, lambda run: rss_bytes(run) / size).values())
            goals.check("subtitles", row + ": kestrane peak RSS / file size", memory, 2.0, False)
    # Linear: the cost per MiB of the large file at most 1.5x that of the
    # small one, round by round (the two ran in the same round).
    if SUB_SMALL in sizes and SUB_LARGE in sizes:
        for what, value in (("wall time", lambda run: run["ns"]), ("peak RSS", rss_bytes)):
            small = per_round(results, SUB_SMALL, SUB_TOOL, value)
            large = per_round(results, SUB_LARGE, SUB_TOOL, value)
            growth = [(large[k] / sizes[SUB_LARGE]) / (small[k] / sizes[SUB_SMALL])
                      for k in sorted(set(small) & set(large)) if small[k] > 0]
            goals.check("subtitles", "kestrane %s per MiB, %s / %s" % (what, SUB_LARGE, SUB_SMALL), growth,
                        SUB_GROWTH_LIMIT, False)
    table("Subtitles: kestrane subtitles -o OUT against sed -E and python3 re.sub, the same output from all three",
          "wall time (best / median) on generated SubRip files, paired runs in every round; ratios: median "
          "(spread), below 1 the tool is faster", ["file"] + SUB_COLUMNS +
          ["kestrane / sed -E", "kestrane / python3", "kestrane per MiB", "kestrane processor time"], rows)
    # In code, where Markdown takes no character of the expression for markup.
    script = results.extra.get("sed_script", "?")
    OUT.print("  sed -E '%s'; python3 re.sub with the same expression over the whole file" % script)
    OUT.keep("`sed -E '%s'`; python3 `re.sub` with the same expression over the whole file" % script)
    table("Subtitles: peak resident memory", "the child's maximum RSS (median of the rounds), and the tool's "
          "against the file's size", ["file", SUB_TOOL, "kestrane / file", SUB_SED, SUB_PYTHON], memory_rows)
    plots.append(("subtitles", "Subtitles: kestrane subtitles -o against sed -E and python3 re.sub (medians)",
                  curve, "curve", None))


MEDIA_CP, MEDIA_TOOL, MEDIA_CHECK, MEDIA_FFMPEG = ("cp", "kestrane subtitles -o", "kestrane subtitles --check",
                                                   "ffmpeg -map 0 -c copy")
MEDIA_COLUMNS = [MEDIA_CP, MEDIA_TOOL, MEDIA_CHECK, MEDIA_FFMPEG]
# The tool edits a file of any size through a window and its plan: its peak
# stays under this whatever the file's size.
MEDIA_RSS_LIMIT_KIB = 64 * 1024
# Cleaning in place costs at most this much more than a copy of the file.
MEDIA_TIME_LIMIT = 1.2


def report_media(results, goals, plots):
    for row in results.rows:
        rows = []
        for c in MEDIA_COLUMNS:
            rss = results.counter(row, c, "peak_rss_kib")
            rows.append([c, cell(results, row, c), fmt_time(results.counter(row, c, "cpu_ns")),
                         "-" if c == MEDIA_CP else fmt_spread(results.paired(row, c, MEDIA_CP)),
                         "-" if rss is None else "%.1f MiB" % (rss / 1024)])
        # The copy is the file's bytes written anew, as cp writes them, with
        # the plan, the proof and the flush on top.
        goals.check("media", "%s: %s / cp" % (row, MEDIA_TOOL), results.paired(row, MEDIA_TOOL, MEDIA_CP),
                    MEDIA_TIME_LIMIT, False)
        for c in (MEDIA_TOOL, MEDIA_CHECK):
            memory = [run["counters"]["peak_rss_kib"] / MEDIA_RSS_LIMIT_KIB
                      for run in results.cells.get((row, c), {}).values()]
            goals.check("media", "%s: %s peak RSS / 64 MiB" % (row, c), memory, 1.0, False)
        table("Media: kestrane subtitles editing a %s file in place, against cp and an ffmpeg remux" % row,
              "wall time (best / median), processor time (median), paired ratios to cp: median (spread) of the "
              "rounds, peak RSS (median)", ["run", "wall time", "processor time", "/ cp", "peak RSS"], rows)


def draw_curve(plt, title, curve):
    """Time and peak memory against the file's size, log-log, with the lines
    that the goals set: linear growth of the time from the small file and
    its limit, twice the file's size."""
    fig, (left, right) = plt.subplots(1, 2, figsize=(12, 5))
    xs = curve["x"]
    for column, ys in curve["time"].items():
        left.plot(xs, [y / 1e9 if y is not None else None for y in ys], marker="o", label=column)
    tool = curve["time"].get(SUB_TOOL)
    small = curve["x"].index(curve["small"]) if curve["small"] in curve["x"] else None
    if tool and small is not None and tool[small]:
        base = tool[small] / 1e9 / xs[small]
        left.plot(xs, [base * x for x in xs], linestyle=":", color="grey", label="linear from %.0f MiB" % xs[small])
        left.plot(xs, [SUB_GROWTH_LIMIT * base * x for x in xs], linestyle="--", color="grey",
                  label="%.1fx that: the limit" % SUB_GROWTH_LIMIT)
    left.set_ylabel("wall time, s (log scale)")
    for column, ys in curve["rss"].items():
        right.plot(xs, ys, marker="o", label=column)
    right.plot(xs, [2 * x for x in xs], linestyle="--", color="grey", label="twice the file's size")
    right.set_ylabel("peak RSS, MiB (log scale)")
    for ax in (left, right):
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks(xs)
        ax.set_xticklabels(["%.0f" % x for x in xs])
        ax.set_xlabel("SubRip file, MiB (log scale)")
        ax.legend(fontsize=8)
        ax.grid(which="both", alpha=0.3)
    fig.suptitle(title)
    fig.tight_layout()
    return fig


# --- plots ------------------------------------------------------------------

def draw(out_dir, plots):
    try:
        import matplotlib
        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("report: matplotlib is missing (Debian: python3-matplotlib; scripts/bootstrap installs it)")
    plt.rcParams["svg.hashsalt"] = "kestrane"
    for name, title, rows, columns, series in plots:
        if columns == "curve":
            fig = draw_curve(plt, title, rows)
            path = os.path.join(out_dir, name + ".svg")
            fig.savefig(path, metadata={"Date": None})
            plt.close(fig)
            print("report: wrote " + path)
            continue
        fig, ax = plt.subplots(figsize=(10, 5))
        if columns is None:
            # Time against text size, one line per cue.
            for label, (t4, t64) in rows.items():
                ax.plot([4, 64], [t4, t64], marker="o", label=label)
            ax.set_xscale("log", base=2)
            ax.set_xticks([4, 64])
            ax.set_xticklabels(["4 KiB", "64 KiB"])
            ax.set_xlabel("cue text")
        else:
            width = 0.8 / len(columns)
            for j, column in enumerate(columns):
                xs = [i + (j - (len(columns) - 1) / 2) * width for i in range(len(rows))]
                ys = [s[j] if s[j] is not None else 0 for s in series]
                ax.bar(xs, ys, width, label=column)
            ax.set_xticks(range(len(rows)))
            ax.set_xticklabels(rows, rotation=12, ha="right", fontsize=8)
        ax.set_yscale("log")
        ax.set_ylabel("ns per call (log scale)")
        ax.set_title(title)
        ax.legend(fontsize=8)
        ax.grid(axis="y", which="both", alpha=0.3)
        fig.tight_layout()
        path = os.path.join(out_dir, name + ".svg")
        fig.savefig(path, metadata={"Date": None})
        plt.close(fig)
        print("report: wrote " + path)


REPORTS = {"search": report_search, "cleanup": report_cleanup, "log": report_log, "queue": report_queue,
           "play": report_play, "subtitles": report_subtitles, "media": report_media}


# --- the results file -------------------------------------------------------

RESULTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "docs",
                                        "benchmark-results.md"))
# Written by bench/run.sh when a run has finished, one "name: value" a line.
FACTS = "run-facts.txt"


def read_facts(out_dir):
    try:
        with open(os.path.join(out_dir, FACTS)) as f:
            return dict(line.rstrip("\n").split(": ", 1) for line in f if ": " in line)
    except OSError:
        return None


def whole_run(facts):
    return facts is not None and set(FAMILIES) <= set(facts.get("families", "").split())


def write_results(path, facts, again_facts, blocks):
    fact = lambda name: facts.get(name, "?")
    rows = [["started, finished", "%s, %s" % (fact("started"), fact("finished"))],
            ["commit", fact("commit")],
            ["processors (nproc)", fact("nproc")],
            ["processor model", fact("cpu")],
            ["memory", fact("memory")],
            ["system", fact("system")],
            ["load average at the start, at the end", "%s, %s" % (fact("load_start"), fact("load_end"))],
            ["settings", "ROUNDS=%s QUEUE_PROCESSES=%s PLAY_ROUNDS=%s SUBTITLE_ROUNDS=%s MEDIA_ROUNDS=%s MIN_TIME=%s "
             "SEARCH_SLICES=%s" %
             tuple(fact(n) for n in ("rounds", "queue_processes", "play_rounds", "subtitle_rounds", "media_rounds",
                                     "min_time", "search_slices"))]]
    if again_facts is not None:
        rows.append(["run again (unsteady families)", "%s, started %s, finished %s" % (
            again_facts.get("families", "?"), again_facts.get("started", "?"), again_facts.get("finished", "?"))])
    head = ["# Benchmark results",
            "Generated by `make bench` (`bench/report.py`) from its last whole run: do not edit this file by "
            "hand; run `make bench` again to replace it. [How the benchmarks work](benchmarks.md) explains the "
            "figures and how a goal is judged. The tables come first, then the [goals](#goals).",
            md_table(["the run", ""], rows, ["left", "left"]),
            "## Tables"]
    text = "\n\n".join(head + blocks) + "\n"
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 2
    out_dir = argv[1]
    plot = "--plot" in argv[2:]
    unsteady = "--unsteady" in argv[2:]
    results_path = RESULTS
    shown = os.path.relpath(RESULTS)
    if "--results" in argv[2:]:
        at = argv.index("--results", 2)
        if at + 1 >= len(argv):
            sys.exit("report: --results needs a FILE")
        results_path = shown = argv[at + 1]
    present = [f for f in FAMILIES if load(out_dir, f) is not None]
    if not present:
        sys.exit("report: no results in %s; run `make bench` first" % out_dir)
    goals, again, plots = Goals(), Goals(), []
    OUT.muted = unsteady
    for family in FAMILIES:
        results = load(out_dir, family)
        if results is None:
            OUT.print("\n(no results for %s)" % family)
            OUT.keep("(no results for %s)" % family)
            continue
        goals.program = again.program = family
        REPORTS[family](results, goals, plots)
        repeat = load(os.path.join(out_dir, "again"), family)
        if repeat is not None and not unsteady:
            # The second run's goals only; its tables would repeat the first.
            OUT.muted = True
            REPORTS[family](repeat, again, [])
            OUT.muted = False
    if unsteady:
        OUT.muted = False
        print(" ".join(goals.unsteady_families()))
        return 0
    show_goals(goals, again)
    if plot:
        draw(out_dir, plots)
    # Said on stderr: what stdout shows stays the report alone.
    facts = read_facts(out_dir)
    if whole_run(facts):
        again_facts = read_facts(os.path.join(out_dir, "again")) if again.items else None
        write_results(results_path, facts, again_facts, OUT.blocks)
        sys.stderr.write("report: wrote %s\n" % shown)
    else:
        sys.stderr.write("report: %s left as it is: %s holds no whole run of bench/run.sh\n" % (shown, out_dir))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
