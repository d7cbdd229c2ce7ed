#!/usr/bin/env python3
"""Draws the buffers of a `kestrane play` or `kestrane queue` run as an SVG.

Usage: plot_trace.py TRACE.csv [--report REPORT.json] [-o OUT.svg] [--title TEXT] [--linear]

TRACE.csv is what --trace wrote; REPORT.json, what --json printed for the
same run, names the streams and brings the cues. The picture shows the bytes
each stream held against the media time, the 5 MiB cap as a line, the
moments the cap discarded frames (a cross where it discarded frames not yet
played, a dot where it discarded played ones) and, below, the cues as a strip
of intervals.
"""

import argparse
import csv
import json
import sys

CAP_BYTES = 5 * 1024 * 1024
# The markers of the cap's discards: of frames not yet played, and of played ones.
LOST = {"marker": "x", "color": "tab:red", "markersize": 7, "markeredgewidth": 1.5}
OLD = {"marker": "o", "color": "black", "markersize": 3}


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
    for s in report.get("streams", []):
        if s.get("index") == stream:
            return f"stream {stream}: {s.get('codec_type', '?')} {s.get('codec_name', '?')}"
    return f"stream {stream}"


def rises(counts):
    """The rows at which a cumulative count went up."""
    return [i for i in range(len(counts)) if counts[i] > (counts[i - 1] if i else 0)]


def main():
    parser = argparse.ArgumentParser(description="Draw a kestrane --trace as an SVG.")
    parser.add_argument("trace")
    parser.add_argument("--report", help="the --json output of the same run (stream names, cues)")
    parser.add_argument("-o", "--output", default="trace.svg")
    parser.add_argument("--title")
    parser.add_argument("--linear", action="store_true", help="a linear byte axis (default: logarithmic)")
    args = parser.parse_args()

    try:
        import matplotlib

        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("plot_trace: matplotlib is missing (Debian: python3-matplotlib; scripts/bootstrap installs it)")
    # The same picture from the same data, byte for byte.
    plt.rcParams["svg.hashsalt"] = "kestrane"

    streams = read_trace(args.trace)
    report = read_report(args.report)
    cues = report.get("cues", [])

    fig, (ax, strip) = plt.subplots(
        2, 1, figsize=(9, 5), sharex=True, gridspec_kw={"height_ratios": [5, 1], "hspace": 0.08}
    )
    # Linear in MiB, or logarithmic in bytes with an empty stream at 1 byte.
    scale = 1.0 / (1024 * 1024) if args.linear else 1.0
    for stream in sorted(streams):
        c = streams[stream]
        t = [ms / 1000.0 for ms in c["time_ms"]]
        held = [b * scale if args.linear else max(b, 1) for b in c["held_bytes"]]
        ax.step(t, held, where="post", label=label(stream, report), linewidth=1.2)
        for column, marker in (("cap_unplayed", LOST), ("cap_played", OLD)):
            at = rises(c[column])
            if at:
                ax.plot([t[i] for i in at], [held[i] for i in at], linestyle="none", **marker)
    ax.axhline(CAP_BYTES * scale, color="black", linestyle="--", linewidth=1)
    ax.annotate("5 MiB cap", xy=(0, CAP_BYTES * scale), xycoords=("axes fraction", "data"), xytext=(4, 4),
                textcoords="offset points", fontsize=8)
    if args.linear:
        ax.set_ylim(bottom=0)
    else:
        ax.set_yscale("log")
    ax.set_ylabel("MiB held" if args.linear else "bytes held")
    # What the markers mean, once, whether or not the run has them.
    ax.plot([], [], linestyle="none", label="the cap discarded unplayed frames", **LOST)
    ax.plot([], [], linestyle="none", label="the cap discarded played frames", **OLD)
    ax.legend(fontsize=8, loc="lower right")
    ax.grid(True, which="major", linewidth=0.3)
    title = args.title or f"Buffers of {report.get('format', {}).get('filename') or args.trace}"
    totals = report.get("totals")
    if totals:
        title += (f"\nplayed {totals['played']} of {totals['added']} frames; the cap discarded "
                  f"{totals['cap_unplayed']} unplayed and {totals['cap_played']} played ones")
    ax.set_title(title, fontsize=10)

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
