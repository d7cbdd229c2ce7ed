"""Checks a `kestrane play --json` or `kestrane queue --json` report, and
what came with it, against each other and against ffprobe. Usage:

  check_report.py NAME REPORT.json [--exit-code N] [--text OUT] [--probe PROBE]
                  [--trace CSV] [--cues EXPECTED] [--cue-prefix] [--expect MODE]
                  [--added S=N]...

The report must hold to docs/report.schema.json (python3-jsonschema), the
document of a run that failed before it started included; for it, nothing
else is checked.

--exit-code the run's exit code: the report's error is null for 0 and has
           that code otherwise; 130 is a run that SIGINT ended (interrupted)

--text     the text output of the same run: its tables equal the report's
           figures and its cue lines the report's cues
--probe    "index frames bytes largest" per stream from ffprobe: the frames
           and bytes added equal them, and nothing held more than the cap and
           the stream's largest frame
--trace    the --trace CSV of the run: a row per stream for every whole
           100 ms of media time, its cumulative figures never fall, it holds
           no more than the cap and one frame, and its last rows are the
           report's end state
--cues     the expected cleaned cues, "[hh:mm:ss.mmm] text" a line (the text
           output's cues without their ends); --cue-prefix: a prefix of them
--expect   all-played: every frame played, nothing discarded by the cap;
           cap-played: stream 0 lost played frames to the cap, none unplayed;
           no-loss: no frame lost unplayed; lossy: stream 0 lost unplayed ones
--added    stream S added N frames

Whatever else is asked, every stream's accounts balance: every frame added is
counted once as played, cap_unplayed, trimmed_unplayed or held_unplayed.
Prints one line per failed check and exits 1 when there is one.
"""

import argparse
import csv
import json
import os
import re
import sys

import jsonschema

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "report.schema.json")

CAP = 5 * 1024 * 1024
FIELDS = [
    "added", "played", "cap_unplayed", "cap_played", "trimmed", "trimmed_unplayed", "held", "held_unplayed",
    "added_bytes", "held_bytes", "peak_frames", "peak_bytes", "not_stored",
]
TRACED = ["added", "played", "cap_unplayed", "cap_played", "trimmed", "trimmed_unplayed", "held", "held_unplayed",
          "held_bytes"]
CUMULATIVE = ["added", "played", "cap_unplayed", "cap_played", "trimmed", "trimmed_unplayed"]
# A jump of the media clock longer than this is not filled in with rows.
MAX_FILLED_STEPS = 6000

failures = []


def fail(name, message):
    failures.append(f"FAIL {name}: {message}")


def check_schema(name, report):
    with open(SCHEMA) as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    for error in sorted(validator.iter_errors(report), key=lambda e: list(e.absolute_path)):
        where = "/".join(str(p) for p in error.absolute_path) or "the document"
        fail(name, f"{where}: {error.message[:300]}")


def check_exit_code(name, report, code):
    error = report.get("error")
    if code == 0 and error is not None:
        fail(name, f"exit code 0 with the error {error}")
    if code != 0 and (error is None or error.get("code") != code):
        fail(name, f"exit code {code} with the error {error}")
    if "streams" not in report:
        return
    if report["interrupted"] != (code == 130):
        fail(name, f"exit code {code}, interrupted {report['interrupted']}")
    if report["interrupted"] and report["read"]["error"] is not None:
        fail(name, f"interrupted, and a read error {report['read']['error']}")


def check_accounts(name, report):
    for s in report["streams"]:
        sid = s["index"]
        fates = s["played"] + s["cap_unplayed"] + s["trimmed_unplayed"] + s["held_unplayed"]
        if fates != s["added"]:
            fail(name, f"stream {sid}: played + cap_unplayed + trimmed_unplayed + held_unplayed = {fates}, "
                       f"added {s['added']}")
        played_fates = s["cap_played"] + (s["trimmed"] - s["trimmed_unplayed"]) + (s["held"] - s["held_unplayed"])
        if played_fates != s["played"]:
            fail(name, f"stream {sid}: the played frames' fates add up to {played_fates}, played {s['played']}")
        if s["held_bytes"] > s["added_bytes"] or s["peak_bytes"] > s["added_bytes"]:
            fail(name, f"stream {sid}: holds more bytes than it was given")
    totals = report["totals"]
    for field in FIELDS:
        if field in ("peak_frames", "peak_bytes"):
            continue
        total = sum(s[field] for s in report["streams"])
        if totals.get(field) != total:
            fail(name, f"totals.{field} {totals.get(field)}, the streams' sum {total}")
    if any(report["after_clear"].get(k) != 0 for k in ("frames", "bytes", "slots_claimed")):
        fail(name, f"the set still holds something after the final clear: {report['after_clear']}")


def read_probe(path):
    probe = {}
    with open(path) as f:
        for line in f:
            index, frames, size, largest = (int(v) for v in line.split())
            probe[index] = (frames, size, largest)
    return probe


def check_probe(name, report, probe):
    mine = {s["index"]: (s["added"], s["added_bytes"]) for s in report["streams"] if s["added"] > 0}
    theirs = {i: (n, b) for i, (n, b, _) in probe.items()}
    if not theirs or mine != theirs:
        fail(name, f"per-stream frames and bytes differ from ffprobe's: kestrane {sorted(mine.items())}, "
                   f"ffprobe {sorted(theirs.items())}")
    for s in report["streams"]:
        largest = probe.get(s["index"], (0, 0, 0))[2]
        if s["peak_bytes"] > CAP + largest:
            fail(name, f"stream {s['index']} held {s['peak_bytes']} bytes, above the cap and its largest frame")


def same_as_report(name, report, rows, fields, where):
    """Each stream's figures in rows ({stream: {field: value}}) equal the report's."""
    for s in report["streams"]:
        row = rows.get(s["index"])
        if row is None:
            fail(name, f"{where} rows have none for stream {s['index']}")
            continue
        for field in fields:
            if row.get(field) != s[field]:
                fail(name, f"stream {s['index']}: {field} is {row.get(field)} in {where} rows, {s[field]} in the report")


def text_tables(path):
    """{stream or 'total': {column: value}} from the two tables of the text output."""
    rows = {}
    header = None
    with open(path) as f:
        for line in f:
            words = line.split()
            if line.startswith("stream  kind"):
                header = words
                continue
            if header is None or not words:
                header = None
                continue
            if words[0] == "total":
                key, values = "total", words[1:]
                header_done = True
            else:
                key, values = int(words[0]), words[3:]
                header_done = False
            row = rows.setdefault(key, {})
            for column, value in zip(header[3:], values):
                row[column] = float(value) if column == "us_per_add" else int(value)
            if header_done:
                header = None
    return rows


def check_text(name, report, path):
    rows = text_tables(path)
    same_as_report(name, report, rows, FIELDS, "the text's")
    for field in FIELDS:
        if rows.get("total", {}).get(field) != report["totals"][field]:
            fail(name, f"total {field} is {rows.get('total', {}).get(field)} in the text, "
                       f"{report['totals'][field]} in the JSON")
    with open(path) as f:
        shown = [line.rstrip("\n") for line in f if line.startswith("[")]
    wanted = [f"{cue_times(c)} {c['text']}" for c in report["cues"] if c["text"]]
    if shown != wanted:
        fail(name, f"the text's cues differ from the JSON's:\n  text {shown}\n  json {wanted}")
    return shown


def clock(ms):
    sign = "-" if ms < 0 else ""
    ms = abs(ms)
    return f"{sign}{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


def ms(seconds):
    return round(seconds * 1000)


def cue_times(cue):
    end = "unknown" if cue["end_time"] is None else clock(ms(cue["end_time"]))
    return f"[{clock(ms(cue['start_time']))} --> {end}]"


def check_cues(name, shown, expected_path, prefix):
    with open(expected_path) as f:
        expected = [line.rstrip("\n") for line in f]
    without_ends = [re.sub(r"^\[([^ ]*) --> [^]]*\]", r"[\1]", line) for line in shown]
    wanted = expected[: len(without_ends)] if prefix else expected
    if without_ends != wanted:
        fail(name, f"the cues differ from {expected_path}:\n  got    {without_ends}\n  wanted {wanted}")


def check_trace(name, report, path, probe):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader, [])
        buffered = ["underruns", "waits", "wait_ms"] if report["command"] == "play" else []
        if header != ["time_ms", "stream"] + TRACED + ["ahead_ms"] + buffered:
            fail(name, f"trace header {header}")
            return
        last = {}
        peaks = {s["index"]: s["peak_bytes"] for s in report["streams"]}
        for line, row in enumerate(reader, start=2):
            values = dict(zip(header, (int(v) for v in row)))
            sid = values["stream"]
            before = last.get(sid)
            if before is not None:
                if values["time_ms"] <= before["time_ms"]:
                    fail(name, f"trace line {line}: time {values['time_ms']} after {before['time_ms']}")
                # Python's // rounds down, as the trace's whole 100 ms do.
                steps = values["time_ms"] // 100 - before["time_ms"] // 100
                if steps != 1 and steps <= MAX_FILLED_STEPS + 1:
                    fail(name, f"trace line {line}: {values['time_ms']} ms after a row at {before['time_ms']} ms")
                for field in CUMULATIVE + buffered:
                    if values[field] < before[field]:
                        fail(name, f"trace line {line}: {field} fell from {before[field]} to {values[field]}")
            if probe is not None and values["held_bytes"] > CAP + probe.get(sid, (0, 0, 0))[2]:
                fail(name, f"trace line {line}: stream {sid} holds {values['held_bytes']} bytes")
            if values["held_bytes"] > peaks.get(sid, 0):
                fail(name, f"trace line {line}: stream {sid} holds {values['held_bytes']} bytes, above its peak")
            last[sid] = values
    same_as_report(name, report, last, TRACED, "the trace's last")
    # The buffer's counts end where the report's do.
    for s in report["streams"]:
        row = last.get(s["index"])
        if buffered and row is not None and s["buffer"] is not None:
            got = [row[f] for f in buffered]
            want = [s["buffer"][f] for f in buffered]
            if got != want:
                fail(name, f"stream {s['index']}: the trace's last underruns, waits, wait_ms {got}, the report's {want}")


def check_expect(name, report, mode):
    streams = report["streams"]
    if mode == "all-played":
        for s in streams:
            if s["played"] != s["added"] or s["cap_unplayed"] or s["cap_played"]:
                fail(name, f"stream {s['index']}: played {s['played']} of {s['added']}, cap discarded "
                           f"{s['cap_unplayed']} unplayed and {s['cap_played']} played")
    elif mode in ("cap-played", "no-loss", "lossy"):
        lost = sum(s["cap_unplayed"] for s in streams)
        first = streams[0] if streams else {}
        if mode == "lossy":
            if not first.get("cap_unplayed") or first["played"] >= first["added"]:
                fail(name, f"stream 0 lost no frame unplayed: {first}")
        elif lost:
            fail(name, f"the cap discarded {lost} frames unplayed")
        if mode == "cap-played" and not first.get("cap_played"):
            fail(name, "stream 0: the cap discarded no played frame")
        if mode != "lossy" and any(s["played"] != s["added"] for s in streams):
            fail(name, "a frame was not played")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("report")
    parser.add_argument("--exit-code", type=int)
    parser.add_argument("--text")
    parser.add_argument("--probe")
    parser.add_argument("--trace")
    parser.add_argument("--cues")
    parser.add_argument("--cue-prefix", action="store_true")
    parser.add_argument("--expect")
    parser.add_argument("--added", action="append", default=[], help="STREAM=FRAMES wanted")
    args = parser.parse_args()
    name = args.name
    try:
        with open(args.report) as f:
            report = json.load(f)
    except ValueError as e:
        print(f"FAIL {name}: the report is not JSON: {e}")
        return 1
    check_schema(name, report)
    if args.exit_code is not None:
        check_exit_code(name, report, args.exit_code)
    if failures or "streams" not in report:
        print("\n".join(failures))
        return 1 if failures else 0
    check_accounts(name, report)
    probe = read_probe(args.probe) if args.probe else None
    if probe is not None:
        check_probe(name, report, probe)
    shown = check_text(name, report, args.text) if args.text else None
    if args.cues and shown is not None:
        check_cues(name, shown, args.cues, args.cue_prefix)
    if args.trace:
        check_trace(name, report, args.trace, probe)
    if args.expect:
        check_expect(name, report, args.expect)
    for wanted in args.added:
        sid, frames = (int(v) for v in wanted.split("="))
        got = [s["added"] for s in report["streams"] if s["index"] == sid]
        if got != [frames]:
            fail(name, f"stream {sid} added {got}, wanted {frames}")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
