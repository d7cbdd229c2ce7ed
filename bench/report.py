#!/usr/bin/env python3
"""Tables, goals and plots from the raw results of bench/run.sh.

    bench/report.py OUT_DIR            print the tables and the goals
    bench/report.py OUT_DIR --plot     also draw OUT_DIR/<family>.svg

Every figure comes from the repetitions of one run: the best of them for a
benchmark on one thread (on a shared virtual machine a repetition may find its
processor at half speed), their median for one on several threads (how the
threads meet at a lock differs from one repetition to the next) and for the
queues (how fast the heap is differs with where the frames land). Every ratio
compares two columns of that same run. Times are per call; for the runs on
several threads a call's time is the time one thread takes for it.
"""

import glob
import json
import os
import re
import sys

FAMILIES = ["search", "cleanup", "log", "queue"]


def raw_runs(out_dir, family):
    """The runs (repetitions) of a family's benchmarks: from one file, or for
    the queues from one file per process."""
    path = os.path.join(out_dir, family + ".json")
    files = [path] if os.path.exists(path) else sorted(glob.glob(os.path.join(out_dir, family, "*.json")))
    if not files:
        sys.exit("report: %s is missing; run `make bench` first" % path)
    runs = []
    for name in files:
        with open(name) as f:
            runs.extend(b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration")
    return runs


def load(out_dir, family):
    # A queue's time depends on where its 5 MiB land, which differs from run
    # to run for every column alike: there the median of all the runs.
    best_of_one_thread = family != "queue"
    results = {}
    for b in raw_runs(out_dir, family):
        if b.get("error_occurred"):
            sys.exit("report: %s failed: %s" % (b["name"], b.get("error_message")))
        name = b["run_name"]
        threads = int(b.get("threads", 1))
        name = re.sub(r"/real_time", "", name)
        name = re.sub(r"/threads:\d+", "", name)
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        # Google Benchmark divides the wall time by the calls of all threads;
        # one thread's call took threads times that.
        per_call = b["real_time"] * scale * threads
        order = (b.get("family_index", 0), b.get("per_family_instance_index", 0))
        results.setdefault((name, threads), []).append((per_call, order, b))
    chosen = {}
    for key, runs in results.items():
        runs.sort(key=lambda run: run[0])
        # The best run of one thread; the median of several, whose meeting
        # at the locks differs from run to run by design.
        per_call, order, b = runs[0] if key[1] == 1 and best_of_one_thread else runs[len(runs) // 2]
        chosen[key] = {"ns": per_call, "median": runs[len(runs) // 2][0], "bench": b, "order": order}
    # Repetitions were interleaved at random; the rows follow the programs'
    # own order.
    return dict(sorted(chosen.items(), key=lambda item: item[1]["order"]))


def fmt_time(ns):
    if ns is None:
        return "-"
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= div:
            return "%.3g %s" % (ns / div, unit)
    return "%.3g ns" % ns


def fmt_ratio(r):
    return "-" if r is None else ("%.2fx" % r if r < 100 else "%.0fx" % r)


def table(title, note, header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    print()
    print(title)
    if note:
        print("  " + note)
    line = lambda cells: "  " + "  ".join(
        str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i]) for i, c in enumerate(cells))
    print(line(header))
    print("  " + "  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))


class Goals:
    def __init__(self):
        self.items = []

    def check(self, family, what, value, limit, at_least):
        met = value is not None and (value >= limit if at_least else value <= limit)
        self.items.append((family, what, value, ("at least " if at_least else "at most ") + fmt_ratio(limit), met))

    def show(self):
        print()
        print("Goals (ratios from the same run)")
        rows = [(f, w, fmt_ratio(v), lim, "met" if ok else "MISSED") for f, w, v, lim, ok in self.items]
        widths = [max(len(r[i]) for r in rows) for i in range(5)]
        for r in rows:
            print("  " + "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)))


def ns(results, name, threads=1, field="ns"):
    r = results.get((name, threads))
    return None if r is None else r[field]


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def rows_in_order(results, sep="/"):
    seen = []
    for (name, _t) in results:
        row = name.rsplit(sep, 1)[0]
        if row not in seen:
            seen.append(row)
    return seen


# --- families ---------------------------------------------------------------

SEARCH_PEERS = ["memmem", "av_strnstr", "plain scan"]


def report_search(results, goals, plots):
    header = ["input", "PlayerStrnstr"] + SEARCH_PEERS + ["fastest peer / lib", "av_strnstr / lib"]
    rows, series = [], {}
    for row in rows_in_order(results):
        lib = ns(results, row + "/PlayerStrnstr")
        peers = [ns(results, row + "/" + p) for p in SEARCH_PEERS]
        fastest = min(p for p in peers if p is not None)
        rows.append([row, fmt_time(lib)] + [fmt_time(p) for p in peers] +
                    [fmt_ratio(ratio(fastest, lib)), fmt_ratio(ratio(peers[1], lib))])
        goals.check("search", row + ": fastest peer / PlayerStrnstr", ratio(fastest, lib), 1.0, True)
        if "'a'" not in row:
            goals.check("search", row + ": av_strnstr / PlayerStrnstr", ratio(peers[1], lib), 5.0, True)
        series[row] = [lib] + peers
    table("Search: PlayerStrnstr against the peers",
          "time per call; ratios above 1 mean the library is faster", header, rows)
    plots.append(("search", "Search: time per call", list(series), ["PlayerStrnstr"] + SEARCH_PEERS,
                  [series[r] for r in series]))


def report_cleanup(results, goals, plots):
    typical = [r for r in rows_in_order(results) if r.startswith("typical")]
    rows, series = [], []
    for row in typical:
        lib = ns(results, row + "/library")
        rx = ns(results, row + "/std::regex_replace")
        rows.append([row, fmt_time(lib), fmt_time(rx), fmt_ratio(ratio(rx, lib))])
        goals.check("clean-up", row + ": std::regex_replace / library", ratio(rx, lib), 10.0, True)
        series.append([lib, rx])
    table("Clean-up of typical cues: PlayerDelFormat (each default tag until none is left) and PlayerDelBrace",
          "time per cue, the cues of a generated file in turn", ["steps", "library", "std::regex_replace",
                                                                  "regex / library"], rows)
    plots.append(("cleanup", "Clean-up: time per typical cue", typical, ["library", "std::regex_replace"],
                  series))

    rows, adv_series = [], {}
    for case in ("(a)", "(b)", "(c)"):
        names = [r for r in rows_in_order(results) if r.startswith(case)]
        small = [n for n in names if n.endswith(", 4 KiB")][0]
        large = [n for n in names if n.endswith(", 64 KiB")][0]
        t4, t64 = ns(results, small + "/PlayerDelBrace"), ns(results, large + "/PlayerDelBrace")
        m4, m64 = ns(results, small + "/moves alone"), ns(results, large + "/moves alone")
        label = small.rsplit(",", 1)[0]
        rows.append([label, fmt_time(t4), fmt_time(t64), fmt_ratio(ratio(t64, t4)), fmt_time(m4), fmt_time(m64),
                     fmt_ratio(ratio(t4, m4)), fmt_ratio(ratio(t64, m64))])
        if case == "(c)":
            goals.check("clean-up", "(c) 4 KiB: PlayerDelBrace / moves alone", ratio(t4, m4), 2.0, False)
            goals.check("clean-up", "(c) 64 KiB: PlayerDelBrace / moves alone", ratio(t64, m64), 2.0, False)
        else:
            goals.check("clean-up", case + " PlayerDelBrace 64 KiB / 4 KiB", ratio(t64, t4), 20.0, False)
        adv_series[label] = [t4, t64]
        if m4 is not None:
            adv_series["(c) the same moves alone"] = [m4, m64]
    table("Clean-up of adversarial cues: PlayerDelBrace with { and }",
          "time per call; 64 KiB / 4 KiB is the growth (16x is linear); (c) also against its moves done alone",
          ["cue", "4 KiB", "64 KiB", "64K / 4K", "moves 4 KiB", "moves 64 KiB", "lib / moves 4K",
           "lib / moves 64K"], rows)
    plots.append(("cleanup-adversarial", "Clean-up: adversarial cues (log-log)", adv_series, None, None))


LOG_COLUMNS = ["SvrLogWrite", "av_log", "mutex check", "atomic check", "variadic atomic check"]


def report_log(results, goals, plots):
    rows, series, labels = [], [], []
    for t in (1, 4):
        vals = [ns(results, "filtered/" + c, t) for c in LOG_COLUMNS]
        atomic = vals[3]
        label = "filtered, %d thread%s" % (t, "" if t == 1 else "s")
        rows.append([label] + ["%s %s" % (fmt_time(v), "(" + fmt_ratio(ratio(v, atomic)) + ")") for v in vals])
        goals.check("logging", "SvrLogWrite filtered, %d thread(s) / atomic check" % t, ratio(vals[0], atomic),
                    1.2, False)
        series.append(vals)
        labels.append(label)
    # Growth from one thread to four compares like with like: both medians.
    growth = ratio(ns(results, "filtered/SvrLogWrite", 4, "median"), ns(results, "filtered/SvrLogWrite", 1, "median"))
    goals.check("logging", "SvrLogWrite filtered, 4 threads / 1 thread (medians)", growth, 1.2, False)
    table("Logging: a call that the level filters out",
          "time per call per thread (in brackets: against the out-of-line atomic check)", ["run"] + LOG_COLUMNS,
          rows)
    plots.append(("log-filtered", "Logging: filtered call, time per call per thread", labels, LOG_COLUMNS, series))

    rows, series, labels = [], [], []
    for way in ("filtered", "passing"):
        for t in (1, 4):
            lib = ns(results, "PlayerPrintf %s/PlayerPrintf" % way, t)
            floor = ns(results, "PlayerPrintf %s/floor" % way, t)
            label = "%s, %d thread%s" % (way, t, "" if t == 1 else "s")
            rows.append([label, fmt_time(lib), fmt_time(floor), fmt_ratio(ratio(lib, floor))])
            goals.check("logging", "PlayerPrintf %s / floor" % label, ratio(lib, floor), 1.2, False)
            series.append([lib, floor])
            labels.append(label)
    table("Logging: PlayerPrintf against the floor of its steps",
          "time per call per thread; passing lines go to a writer that discards them",
          ["run", "PlayerPrintf", "floor", "PlayerPrintf / floor"], rows)
    plots.append(("log-printf", "Logging: PlayerPrintf, time per call per thread", labels,
                  ["PlayerPrintf", "floor"], series))

    rows = []
    steps = []
    for (name, _t) in results:
        if name.startswith("step/") and name[5:] not in steps:
            steps.append(name[5:])
    for step in steps:
        one, four = ns(results, "step/" + step, 1), ns(results, "step/" + step, 4)
        growth = ratio(ns(results, "step/" + step, 4, "median"), ns(results, "step/" + step, 1, "median"))
        rows.append([step, fmt_time(one), fmt_time(four), fmt_ratio(growth)])
    table("Logging: what each step of PlayerPrintf costs", "time per call per thread; the growth from the medians",
          ["step", "1 thread", "4 threads", "4 threads / 1"], rows)


QUEUE_COLUMNS = ["library", "library, 64th slot", "floor", "AVPacket + AVFifo", "std::deque<std::vector<uint8_t>>"]


def report_queue(results, goals, plots):
    sizes = []
    for (name, _t) in results:
        m = re.search(r"/payload:(\d+)$", name)
        if m and int(m.group(1)) not in sizes:
            sizes.append(int(m.group(1)))
    sizes.sort()
    rows, heap_rows, series, labels = [], [], [], []
    for size in sizes:
        label = "%d B" % size if size < 1024 else "%d KiB" % (size // 1024)
        vals = [ns(results, "%s/payload:%d" % (c, size)) for c in QUEUE_COLUMNS]
        lib, slot64, floor, av = vals[0], vals[1], vals[2], vals[3]
        rows.append([label] + [fmt_time(v) for v in vals] +
                    [fmt_ratio(ratio(lib, floor)), fmt_ratio(ratio(av, lib)), fmt_ratio(ratio(slot64, lib))])
        goals.check("queues", label + ": library / floor", ratio(lib, floor), 1.2, False)
        goals.check("queues", label + ": AVPacket + AVFifo / library", ratio(av, lib), 1.0, True)
        goals.check("queues", label + ": 64th slot / first slot", ratio(slot64, lib), 1.5, False)
        heap = []
        for c in QUEUE_COLUMNS:
            r = results.get(("%s/payload:%d" % (c, size), 1))
            heap.append("-" if r is None else "%.0f B" % r["bench"].get("heap_per_frame", 0))
        frames = results.get(("library/payload:%d" % size, 1))
        heap_rows.append([label, "%.0f" % frames["bench"].get("frames_held", 0)] + heap)
        series.append(vals)
        labels.append(label)
    table("Queues: adding a frame to a stream held at its 5 MiB cap (the oldest frame is discarded)",
          "time per add, the median of all runs", ["payload"] + QUEUE_COLUMNS + ["lib / floor", "AVPacket / lib", "64th / first"], rows)
    table("Queues: heap held per stored frame", "the allocator's bytes in use, divided by the frames held",
          ["payload", "frames held"] + QUEUE_COLUMNS, heap_rows)
    plots.append(("queue", "Queues: time per add at the cap", labels, QUEUE_COLUMNS, series))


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


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 2
    out_dir = argv[1]
    plot = "--plot" in argv[2:]
    goals, plots = Goals(), []
    reports = {"search": report_search, "cleanup": report_cleanup, "log": report_log, "queue": report_queue}
    present = [f for f in FAMILIES if os.path.exists(os.path.join(out_dir, f + ".json")) or
               glob.glob(os.path.join(out_dir, f, "*.json"))]
    if not present:
        sys.exit("report: no results in %s; run `make bench` first" % out_dir)
    for family in FAMILIES:
        if family in present:
            reports[family](load(out_dir, family), goals, plots)
        else:
            print("\n(no results for %s)" % family)
    goals.show()
    if plot:
        draw(out_dir, plots)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
