#!/usr/bin/env python3
"""Draws the buffers of a `kestrane play` or `kestrane queue` run as an SVG.

Usage: plot_trace.py TRACE.csv [--report REPORT.json] [-o OUT.svg] [--title TEXT] [--linear]

TRACE.csv is what --trace wrote; REPORT.json, what --json printed for the
same run, names the streams and brings the cues and the discontinuities.
The top panel shows the bytes each stream held against the media time, the
5 MiB cap as a line, and marks where frames were lost or let go of: a red
cross where the cap discarded frames not yet played, a dot where it
discarded played ones, an orange triangle where trimming discarded frames
never played. A dotted line marks each discontinuity of the time stamps.
The middle panel shows how far each stream's media reached past the clock
(ahead_ms), the bottom one the cues as a strip of intervals. With more than
eight streams the eight that held the most are drawn and the rest summed.

Any python3 with matplotlib runs it; without matplotlib it says how to get
it (Debian: apt-get install python3-matplotlib).
"""

import argparse
import csv
import json
import math
import sys

CAP_BYTES = 5 * 1024 * 1024
MIB = 1024.0 * 1024.0
# Streams drawn one by one; the others are summed into one line.
DRAWN_STREAMS = 8
# The marks of frames lost or let go of, by the trace column that counts them.
MARKS = [
    ("cap_unplayed", "the cap discarded unplayed frames",
     {"marker": "x", "color": "tab:red", "markersize": 7, "markeredgewidth": 1.5}),
    ("cap_played", "the cap discarded played frames", {"marker": "o", "color": "black", "markersize": 3}),
    ("trimmed_unplayed", "trimming discarded unplayed frames",
     {"marker": "v", "color": "tab:orange", "markersize": 6}),
]
JUMP = {"color": "tab:purple", "linestyle": ":", "linewidth": 1.2}


def read_trace(path):
    """Rows per stream: {stream: {column: [values...]}} in time order."""
    streams = {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        needed = {"time_ms", "stream", "held_bytes", "cap_unplayed", "cap_played"}
        missing = needed - set(reader.fieldnames or [])
        if missing:
            sys.exit(f"plot_trace: {path}: not a kestrane trace (no column {', '.join(sorted(missing))})")
        for line, row in enumerate(reader, start=2):
            try:
                values = {k: int(v) for k, v in row.items()}
            except (TypeError, ValueError):
                sys.exit(f"plot_trace: {path}:{line}: a value that is not a whole number")
            columns = streams.setdefault(values["stream"], {})
            for key, value in values.items():
                columns.setdefault(key, []).append(value)
    if not streams:
        sys.exit(f"plot_trace: {path}: no rows")
    return streams


def read_report(path):
    if path is None:
        return {}
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        sys.exit(f"plot_trace: {path}: {e}")


def label(stream, report):
    for s in report.get("streams") or []:
        if s.get("index") == stream:
            return f"stream {stream}: {s.get('codec_type', '?')} {s.get('codec_name', '?')}"
    return f"stream {stream}"


def choose_streams(streams, limit=DRAWN_STREAMS):
    """The streams drawn one by one (the LIMIT that held the most bytes at
    their peak, in stream order) and the others, which are summed."""
    if len(streams) <= limit:
        return sorted(streams), []
    by_peak = sorted(streams, key=lambda s: (-max(streams[s]["held_bytes"]), s))
    return sorted(by_peak[:limit]), sorted(by_peak[limit:])


def summed(streams, ids):
    """The columns of the streams IDS added up at each time any of them has
    a row, a stream counting with its latest row: {column: [values...]}."""
    times = sorted({t for s in ids for t in streams[s]["time_ms"]})
    columns = [c for c in streams[ids[0]] if c not in ("time_ms", "stream")]
    total = {"time_ms": times}
    for column in columns:
        total[column] = [0] * len(times)
    for s in ids:
        rows = streams[s]
        at = 0
        for i, t in enumerate(times):
            while at + 1 < len(rows["time_ms"]) and rows["time_ms"][at + 1] <= t:
                at += 1
            if rows["time_ms"][at] > t:
                continue  # the stream has no row yet
            for column in columns:
                total[column][i] += rows.get(column, [0] * len(rows["time_ms"]))[at]
    return total


def held_values(held_bytes, linear):
    """The heights of the byte line: MiB on a linear axis; bytes on a
    logarithmic one, where nothing held is a gap, not 1 byte."""
    if linear:
        return [b / MIB for b in held_bytes]
    return [b if b > 0 else math.nan for b in held_bytes]


def rises(counts):
    """The rows at which a cumulative count went up."""
    return [i for i in range(len(counts)) if counts[i] > (counts[i - 1] if i else 0)]


def discontinuities(report, streams):
    """The media times (s) of the discontinuities: those the report lists,
    and the rows at which a trace column of them counts one more."""
    times = []
    for jump in report.get("discontinuities") or []:
        if jump.get("after") is not None:
            times.append(float(jump["after"]))
    for columns in streams.values():
        if "discontinuities" in columns:
            times.extend(columns["time_ms"][i] / 1000.0 for i in rises(columns["discontinuities"]))
    return sorted(set(times))


def draw_line(ax, buffer_ax, columns, name, linear, style):
    t = [ms / 1000.0 for ms in columns["time_ms"]]
    held = held_values(columns["held_bytes"], linear)
    line = ax.step(t, held, where="post", label=name, linewidth=1.2, **style)[0]
    for column, _, marker in MARKS:
        at = rises(columns.get(column, []))
        on_line = [i for i in at if not math.isnan(held[i])]
        if on_line:
            ax.plot([t[i] for i in on_line], [held[i] for i in on_line], linestyle="none", **marker)
        # Where nothing is left held, the mark sits at the foot of the panel.
        empty = [i for i in at if math.isnan(held[i])]
        if empty:
            ax.plot([t[i] for i in empty], [0.02] * len(empty), linestyle="none", clip_on=False,
                    transform=ax.get_xaxis_transform(), **marker)
    if "ahead_ms" in columns and buffer_ax is not None:
        buffer_ax.step(t, columns["ahead_ms"], where="post", linewidth=1.0, color=line.get_color())


def main():
    parser = argparse.ArgumentParser(description="Draw a kestrane --trace as an SVG.")
    parser.add_argument("trace")
    parser.add_argument("--report", help="the --json output of the same run (stream names, cues, discontinuities)")
    parser.add_argument("-o", "--output", default="trace.svg")
    parser.add_argument("--title")
    parser.add_argument("--linear", action="store_true", help="a linear byte axis (default: logarithmic)")
    args = parser.parse_args()

    try:
        import matplotlib

        matplotlib.use("agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("plot_trace: matplotlib is missing; on Debian: apt-get install python3-matplotlib "
                 "(scripts/bootstrap test installs it), elsewhere: python3 -m pip install matplotlib")
    # The same picture from the same data, byte for byte.
    try:
        plt.rcParams["svg.hashsalt"] = "kestrane"
    except KeyError:
        pass

    streams = read_trace(args.trace)
    report = read_report(args.report)
    cues = report.get("cues") or []
    has_ahead = all("ahead_ms" in c for c in streams.values())

    fig, (ax, buffer_ax, strip) = plt.subplots(
        3, 1, figsize=(10, 6.5), sharex=True, gridspec_kw={"height_ratios": [5, 2.2, 1], "hspace": 0.1}
    )
    drawn, others = choose_streams(streams)
    for stream in drawn:
        draw_line(ax, buffer_ax, streams[stream], label(stream, report), args.linear, {})
    if others:
        draw_line(ax, None, summed(streams, others), f"{len(others)} other streams, summed", args.linear,
                  {"color": "tab:gray", "linestyle": "--"})

    scale = 1.0 / MIB if args.linear else 1.0
    ax.axhline(CAP_BYTES * scale, color="black", linestyle="--", linewidth=1)
    ax.annotate("5 MiB cap", xy=(0, CAP_BYTES * scale), xycoords=("axes fraction", "data"), xytext=(4, 4),
                textcoords="offset points", fontsize=8)
    if args.linear:
        ax.set_ylim(bottom=0)
    else:
        ax.set_yscale("log")
    ax.set_ylabel("MiB held" if args.linear else "bytes held")
    jumps = discontinuities(report, streams)
    for at in jumps:
        for panel in (ax, buffer_ax):
            panel.axvline(at, **JUMP)
    # What the marks mean, once, whether or not the run has them.
    for _, text, marker in MARKS:
        ax.plot([], [], linestyle="none", label=text, **marker)
    ax.plot([], [], label="a discontinuity of the time stamps", **JUMP)
    ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0)
    ax.grid(True, which="major", linewidth=0.3)
    title = args.title or f"Buffers of {(report.get('format') or {}).get('filename') or args.trace}"
    totals = report.get("totals")
    if totals:
        title += (f"\nplayed {totals['played']} of {totals['added']} frames; the cap discarded "
                  f"{totals['cap_unplayed']} unplayed and {totals['cap_played']} played ones; trimming "
                  f"{totals['trimmed_unplayed']} unplayed")
    if report.get("interrupted"):
        title += " (interrupted)"
    ax.set_title(title, fontsize=10)

    buffer_ax.set_ylabel("ms ahead\nof the clock", fontsize=9)
    buffer_ax.set_ylim(bottom=0)
    buffer_ax.grid(True, which="major", linewidth=0.3)
    if not has_ahead:
        buffer_ax.text(0.5, 0.5, "the trace has no ahead_ms column", transform=buffer_ax.transAxes,
                       ha="center", va="center", fontsize=8)
    elif others:
        buffer_ax.text(0.99, 0.95, f"the {len(drawn)} streams drawn above", transform=buffer_ax.transAxes,
                       ha="right", va="top", fontsize=7)

    rows = sorted({cue["stream_index"] for cue in cues})
    for row, stream in enumerate(rows):
        spans = []
        for cue in cues:
            if cue["stream_index"] != stream:
                continue
            start = cue["start_time"]
            end = cue["end_time"] if cue.get("end_time") is not None else start
            spans.append((start, max(end - start, 0.05)))
        strip.broken_barh(spans, (row + 0.15, 0.7), color="tab:gray")
    strip.set_yticks([r + 0.5 for r in range(len(rows))])
    strip.set_yticklabels([f"cues {s}" for s in rows], fontsize=8)
    strip.set_ylim(0, max(len(rows), 1))
    if not rows:
        strip.text(0.5, 0.5, "no cues", transform=strip.transAxes, ha="center", va="center", fontsize=8)
        strip.set_yticks([])
    strip.set_xlabel("media time (s)")

    fig.savefig(args.output, metadata={"Date": None}, bbox_inches="tight")
    return 0


if __name__ == "__main__":
    sys.exit(main())
