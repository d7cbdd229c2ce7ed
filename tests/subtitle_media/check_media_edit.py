#!/usr/bin/env python3
"""Judges a media file that `kestrane subtitles` edited in place against its input.

    check_media_edit.py compare IN OUT [--layout faststart|fragmented]
        OUT has IN's length; every byte that differs lies in a text block
        (Matroska: the SimpleBlock or BlockGroup, whose Void fills what the
        cleaned frame freed; MP4: the text samples of a chunk or run), the
        size entry of such a sample (stsz, trun), or the CRC-32 of a Matroska
        cluster that holds a changed block; every CRC-32 holds; ffprobe (and
        mkvmerge -J for Matroska) tell the same of both but the text packets'
        sizes; the top-level boxes keep their order.
    check_media_edit.py texts IN OUT
        each cue of every text track of OUT is what `kestrane subtitles`
        makes of the same cue of IN in a file of its format (a cue that the
        file cleaner would empty is either kept as it was or stored empty);
        the style records of timed text move with the characters they
        cover.
    check_media_edit.py selftest IN
        the two checks above find a byte changed where no edit may be, and
        let one pass where an edit may be.

The allowed ranges come from ffprobe's packet positions and this folder's
own readers (media_layout.py), never from the tool. Programs are taken from
the environment: KESTRANE, FFMPEG, FFPROBE, MKVMERGE, MKVEXTRACT.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media_layout  # noqa: E402

TOOLS = {name: os.environ.get(name.upper(), name) for name in ("kestrane", "ffmpeg", "ffprobe", "mkvmerge",
                                                                 "mkvextract")}


def run(*args, **kwargs):
    return subprocess.run([TOOLS.get(args[0], args[0])] + list(args[1:]), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=kwargs.get("check", True))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def text_packets(path):
    """ffprobe's packets of the subtitle streams: index, pts, duration, pos,
    size, in file order."""
    streams = json.loads(run("ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of", "json",
                             path).stdout)["streams"]
    text = {s["index"] for s in streams if s.get("codec_type") == "subtitle"}
    packets = json.loads(run("ffprobe", "-v", "error", "-show_entries",
                             "packet=stream_index,pts_time,duration_time,pos,size", "-of", "json",
                             path).stdout)["packets"]
    return text, [p for p in packets if p["stream_index"] in text]


def differing(a, b):
    """The byte ranges [start, end) where A and B differ."""
    ranges, i, n = [], 0, min(len(a), len(b))
    step = 4096
    while i < n:
        if a[i:i + step] == b[i:i + step]:
            i += step
            continue
        end = min(i + step, n)
        while i < end:
            if a[i] != b[i]:
                start = i
                while i < n and a[i] != b[i]:
                    i += 1
                ranges.append((start, i))
            else:
                i += 1
    return ranges


class Region:
    """A range where the tool may write, and what it is."""

    def __init__(self, start, end, what, group=None):
        self.start, self.end, self.what, self.group = start, end, what, group


def allowed_regions(path, buf):
    """Where an edit may change bytes, with the layout read: (layout,
    regions, faults of the reader against ffprobe)."""
    layout = media_layout.open_layout(buf)
    _, packets = text_packets(path)
    regions, faults = [], []
    if isinstance(layout, media_layout.Matroska):
        for p in packets:
            found = layout.block_at(int(p["pos"]))
            if found is None:
                faults.append("no block holds the text packet at byte %s" % p["pos"])
                continue
            block, cluster, track = found
            if not layout.codecs.get(track, "").startswith(("S_", "D_")):
                faults.append("the text packet at byte %s is in a block of track %d (%s)" %
                              (p["pos"], track, layout.codecs.get(track)))
            regions.append(Region(block.start, block.end, "text block of track %d" % track, cluster.start))
            crc = cluster.children[0] if cluster.children and cluster.children[0].id == media_layout.CRC32 else None
            if crc is not None:
                regions.append(Region(crc.start, crc.end, "CRC-32 of the cluster at byte %d" % cluster.start,
                                      ("crc", cluster.start)))
        return layout, regions, faults
    samples = [(s.offset, s.size) for t in layout.text_tracks() for s in t.samples]
    probed = [(int(p["pos"]), int(p["size"])) for p in packets]
    # ffprobe may leave out an empty sample that ends the track; every packet
    # it tells of must be one of the tables' samples.
    unknown = sorted(set(probed) - set(samples))
    if unknown:
        faults.append("ffprobe tells of text samples that the sample tables do not hold: %s" % unknown[:6])
    for pos, size in sorted(set(samples) | set(probed)):
        regions.append(Region(pos, pos + size, "text sample"))
    for t in layout.text_tracks():
        for s in t.samples:
            if s.size_field is not None:
                regions.append(Region(s.size_field, s.size_field + 4, "size entry of a sample of track %d" % t.id))
    return layout, regions, faults


def where(layout, pos):
    """What lies at POS, for a message."""
    if isinstance(layout, media_layout.Matroska):
        path, elements = [], layout.top
        while elements:
            e = next((e for e in elements if e.start <= pos < e.end), None)
            if e is None:
                break
            path.append("0x%X@%d" % (e.id, e.start))
            elements = e.children
        return " > ".join(path)
    path, items = [], layout.top
    while items:
        b = next((b for b in items if b.start <= pos < b.end), None)
        if b is None:
            break
        path.append("%s@%d" % (b.type.decode("latin-1"), b.start))
        items = b.children
    return " > ".join(path)


def range_faults(path_in, a, b):
    """The changed byte ranges of B that lie outside every allowed range of
    A, and CRC-32 elements changed in clusters with no changed block."""
    if len(a) != len(b):
        return ["the output is %d bytes long, the input %d" % (len(b), len(a))], []
    layout, regions, faults = allowed_regions(path_in, a)
    changes = differing(a, b)
    blocks_changed = set()
    crc_changed = []
    for start, end in changes:
        inside = [r for r in regions if r.start <= start and end <= r.end]
        if not inside:
            faults.append("bytes %d-%d changed outside every text block, size entry and CRC-32: in %s" %
                          (start, end - 1, where(layout, start)))
            continue
        r = inside[0]
        if isinstance(r.group, tuple):
            crc_changed.append((r.group[1], start))
        elif r.group is not None:
            blocks_changed.add(r.group)
    for cluster, start in crc_changed:
        if cluster not in blocks_changed:
            faults.append("the CRC-32 at byte %d changed, but no text block of its cluster did" % start)
    return faults, changes


def matroska_crc_faults(buf):
    """CRC-32 faults, and elements that run past the end of the file; those
    of a master cut short hold no fault but that."""
    if buf[:4] != b"\x1a\x45\xdf\xa3":
        return []
    layout = media_layout.Matroska(buf)
    faults = ["an element at byte %d runs past the end of the file" % c for c in layout.cuts]
    cut = [e for e, _ in layout.crc_elements() if e.end == len(buf) and layout.cuts]
    return faults + [f for f in layout.crc_faults() if not any("at byte %d:" % e.start in f for e in cut)]


def probe(path):
    """What ffprobe says of the format, streams, chapters and packets (times
    and flags), and for Matroska mkvmerge -J, less the file's name."""
    said = json.loads(run("ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_chapters",
                          "-show_entries", "packet=stream_index,pts,dts,duration,flags", "-of", "json",
                          path).stdout)
    said["format"].pop("filename", None)
    # MP4 gives a stream's bit rate from its sample sizes.
    for stream in said.get("streams", []):
        if stream.get("codec_type") == "subtitle":
            stream.pop("bit_rate", None)
    if read(path)[:4] == b"\x1a\x45\xdf\xa3":
        merged = json.loads(run("mkvmerge", "-J", path).stdout)
        merged.pop("file_name", None)
        said["mkvmerge"] = merged
    return said


def first_difference(x, y, at="file"):
    if type(x) is not type(y):
        return "%s: %r / %r" % (at, x, y)
    if isinstance(x, dict):
        for key in sorted(set(x) | set(y)):
            if key not in x or key not in y:
                return "%s.%s: only in the %s" % (at, key, "input" if key in x else "output")
            d = first_difference(x[key], y[key], "%s.%s" % (at, key))
            if d:
                return d
        return None
    if isinstance(x, list):
        if len(x) != len(y):
            return "%s: %d items / %d" % (at, len(x), len(y))
        for i, (p, q) in enumerate(zip(x, y)):
            d = first_difference(p, q, "%s[%d]" % (at, i))
            if d:
                return d
        return None
    return None if x == y else "%s: %r / %r" % (at, x, y)


def frame_text(layout, track, frame, end):
    """A Matroska text frame's bytes, inflated when its track is
    compressed (zlib being the only compression a text track is edited
    with)."""
    data = layout.buf[frame:end]
    if track in layout.encoded:
        try:
            return zlib.decompress(data)
        except zlib.error:
            return data
    return data


def emptied_frames(a, b):
    """Matroska text frames that held bytes and hold none in the copy: a
    demuxer drops an empty packet, and the cue is gone."""
    if a[:4] != b"\x1a\x45\xdf\xa3":
        return []
    la, lb = media_layout.Matroska(a), media_layout.Matroska(b)
    faults = []
    for (ea, _, track, fa), (eb, _, _, fb) in zip(la.blocks, lb.blocks):
        if not la.codecs.get(track, "").startswith(("S_", "D_")):
            continue
        end = lambda e: (e if e.id == media_layout.SIMPLE_BLOCK else e.child(media_layout.BLOCK)).end
        before, after = frame_text(la, track, fa, end(ea)), frame_text(lb, track, fb, end(eb))
        if before and not after:
            faults.append("track %d, the block at byte %d: %r became an empty frame, which demuxers drop" %
                          (track, ea.start, before.decode(errors="replace")))
    return faults


def layout_faults(a, b, expected):
    """MP4: the top-level boxes in the same order, moov before mdat for a
    faststart file, moof boxes and mvex kept for a fragmented one."""
    if a[:4] == b"\x1a\x45\xdf\xa3":
        return []
    la, lb = media_layout.Mp4(a), media_layout.Mp4(b)
    faults = []
    if la.order != lb.order:
        faults.append("top-level boxes %s became %s" % (la.order, lb.order))
    for name, layout in (("input", la), ("output", lb)):
        order = layout.order
        if expected == "faststart" and not (b"mdat" in order and order.index(b"moov") < order.index(b"mdat")):
            faults.append("the %s does not have moov before mdat: %s" % (name, order))
        if expected == "fragmented" and (b"moof" not in order or layout.moov.find(b"mvex") is None):
            faults.append("the %s is not fragmented: %s" % (name, order))
    return faults


def compare(path_in, path_out, expected=None):
    a, b = read(path_in), read(path_out)
    faults, changes = range_faults(path_in, a, b)
    if not changes:
        faults.append("no byte changed: the fixture has cues to clean")
    # A cut input's faults are its own: the output has no more.
    faults += [f for f in ("output: " + f for f in matroska_crc_faults(b))
               if f[len("output: "):] not in matroska_crc_faults(a)]
    faults += emptied_frames(a, b)
    said_in, said_out = probe(path_in), probe(path_out)
    # Packets lost or gained are named by stream and time, not by index.
    place = lambda p: (p.get("stream_index"), p.get("pts"))
    lost = [place(p) for p in said_in["packets"] if place(p) not in set(map(place, said_out["packets"]))]
    gained = [place(p) for p in said_out["packets"] if place(p) not in set(map(place, said_in["packets"]))]
    if lost or gained:
        faults.append("ffprobe's packets (stream, pts): lost %s, gained %s" % (lost, gained))
    d = first_difference(said_in, said_out)
    if d:
        faults.append("ffprobe or mkvmerge tell the files apart at %s" % d)
    faults += layout_faults(a, b, expected)
    return faults


# --- cue texts --------------------------------------------------------------

def parse_cues(fmt, text):
    """The cues of a file: [(key, text)], the key being what places the cue
    (its times, and for ASS the fields before the text)."""
    text = text.lstrip("\ufeff").replace("\r\n", "\n")
    cues = []
    if fmt == "ass":
        for line in text.split("\n"):
            if line.startswith("Dialogue:"):
                fields = line.split(",", 9)
                cues.append((",".join(fields[:9]), fields[9] if len(fields) == 10 else ""))
        return cues
    for block in re.split(r"\n{2,}", text.strip("\n")):
        lines = block.split("\n")
        timing = next((i for i, line in enumerate(lines) if "-->" in line), None)
        if timing is None:
            continue
        cues.append((lines[timing], "\n".join(lines[timing + 1:])))
    return cues


def clock(seconds, comma):
    ms = int(round(seconds * 1000))
    return "%02d:%02d:%02d%s%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, "," if comma else ".",
                                     ms % 1000)


def mp4_track_files(path, scratch, tag):
    """MP4 text tracks written as SubRip (tx3g) or WebVTT (wvtt) files from
    their samples: {stream index: (format, file)}."""
    buf = read(path)
    text, packets = text_packets(path)
    entries = {}
    streams = json.loads(run("ffprobe", "-v", "error", "-show_entries", "stream=index,codec_tag_string", "-of",
                             "json", path).stdout)["streams"]
    for s in streams:
        if s["index"] in text:
            entries[s["index"]] = s["codec_tag_string"]
    files = {}
    for index, entry in entries.items():
        fmt = "vtt" if entry == "wvtt" else "srt"
        lines = ["WEBVTT", ""] if fmt == "vtt" else []
        n = 0
        for p in (p for p in packets if p["stream_index"] == index):
            cue = media_layout.sample_text(entry, buf[int(p["pos"]):int(p["pos"]) + int(p["size"])])
            if cue is None:
                raise SystemExit("%s: stream %d: samples of %s are not read here" % (path, index, entry))
            if not cue:
                continue  # a gap between cues
            start = float(p["pts_time"])
            end = start + float(p.get("duration_time") or 0)
            n += 1
            if fmt == "srt":
                lines.append(str(n))
            lines += ["%s --> %s" % (clock(start, fmt == "srt"), clock(end, fmt == "srt")), cue, ""]
        name = os.path.join(scratch, "%s.%d.%s" % (tag, index, fmt))
        with open(name, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        files[index] = (fmt, name)
    return files


MATROSKA_FORMATS = {"S_TEXT/UTF8": "srt", "S_TEXT/ASS": "ass", "S_TEXT/SSA": "ass", "S_TEXT/WEBVTT": "vtt",
                    "D_WEBVTT/SUBTITLES": "vtt"}


def matroska_track_files(path, scratch, tag):
    """Matroska text tracks extracted by mkvextract (which undoes their
    compression) or, for the WebVTT that it does not know, by ffmpeg."""
    merged = json.loads(run("mkvmerge", "-J", path).stdout)
    files = {}
    for t in merged["tracks"]:
        codec = t["properties"].get("codec_id")
        if t["type"] != "subtitles" or codec not in MATROSKA_FORMATS:
            continue
        fmt = MATROSKA_FORMATS[codec]
        name = os.path.join(scratch, "%s.%d.%s" % (tag, t["id"], fmt))
        if codec == "D_WEBVTT/SUBTITLES":
            with open(name, "wb") as f:
                f.write(run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:%d" % t["id"], "-c", "copy",
                            "-f", "webvtt", "-").stdout)
        else:
            run("mkvextract", path, "tracks", "%d:%s" % (t["id"], name))
        files[t["id"]] = (fmt, name)
    return files


def track_files(path, scratch, tag):
    if read(path)[:4] == b"\x1a\x45\xdf\xa3":
        return matroska_track_files(path, scratch, tag)
    return mp4_track_files(path, scratch, tag)


def texts(path_in, path_out):
    faults = []
    cleaned_any = False
    with tempfile.TemporaryDirectory() as scratch:
        before = track_files(path_in, scratch, "in")
        after = track_files(path_out, scratch, "out")
        if not before:
            return ["%s has no text track" % path_in]
        for index, (fmt, name) in sorted(before.items()):
            want_name = name + ".want." + fmt
            done = run("kestrane", "subtitles", name, "-o", want_name, check=False)
            if done.returncode not in (0, 1):
                faults.append("stream %d: kestrane subtitles on the extracted file exited %d: %s" %
                              (index, done.returncode, done.stderr.decode(errors="replace").strip()))
                continue
            read_cues = lambda n: parse_cues(fmt, read(n).decode("utf-8"))
            cues_in, cues_out = read_cues(name), read_cues(after[index][1])
            want = dict(read_cues(want_name))
            if [k for k, _ in cues_in] != [k for k, _ in cues_out]:
                faults.append("stream %d: the cues are placed otherwise: %s / %s" %
                              (index, [k for k, _ in cues_in], [k for k, _ in cues_out]))
                continue
            for number, ((key, original), (_, got)) in enumerate(zip(cues_in, cues_out), 1):
                wanted = want.get(key, "")
                # A cue that the file cleaner empties (or drops) may be kept
                # as it was, or stored blank.
                if not wanted.strip() and (got == original or not got.strip()):
                    wanted = got
                if got != wanted:
                    faults.append("stream %d (%s), cue %d at %s: %r, wanted %r (from %r)" %
                                  (index, fmt, number, key, got, wanted, original))
                cleaned_any = cleaned_any or got != original
    if not cleaned_any and not faults:
        faults.append("no cue changed: the fixture has cues to clean")
    if read(path_in)[:4] != b"\x1a\x45\xdf\xa3":
        faults += style_faults(path_in, path_out)
    return faults


def kept_characters(original, cleaned):
    """Which characters of ORIGINAL cleaning kept, CLEANED being ORIGINAL
    less some of them: the leftmost match. None when it is not."""
    kept, j = [False] * len(original), 0
    for i, c in enumerate(original):
        if j < len(cleaned) and c == cleaned[j]:
            kept[i] = True
            j += 1
    return kept if j == len(cleaned) else None


def style_faults(path_in, path_out):
    """The style records of each timed-text sample of OUT: those of IN, each
    moved back by the characters removed before it and shrunk by those
    removed inside it, and gone where none of its characters is left."""
    faults = []
    a, b = read(path_in), read(path_out)
    la, lb = media_layout.Mp4(a), media_layout.Mp4(b)
    for track_id, track in la.tracks.items():
        if track.entry != "tx3g":
            continue
        other = lb.tracks[track_id].samples if track_id in lb.tracks else []
        if len(other) != len(track.samples):
            faults.append("track %d: %d samples, were %d" % (track_id, len(other), len(track.samples)))
            continue
        pairs = zip(track.samples, other)
        for number, (si, so) in enumerate(pairs, 1):
            di, do = a[si.offset:si.offset + si.size], b[so.offset:so.offset + so.size]
            ti, to = media_layout.sample_text("tx3g", di), media_layout.sample_text("tx3g", do)
            (ri, ki), (ro, ko) = media_layout.timed_text_styles(di), media_layout.timed_text_styles(do)
            where = "track %d, sample %d (%r)" % (track_id, number, to)
            kept = kept_characters(ti, to)
            if kept is None:
                faults.append("%s: not %r less some of its characters" % (where, ti))
                continue
            wanted = []
            for start, end, rest in ri:
                moved = sum(kept[:start])
                length = sum(kept[start:end])
                if length:
                    wanted.append((moved, moved + length, rest))
            if ro != wanted:
                faults.append("%s: style records %s, wanted %s (from %s of %r)" % (where, ro, wanted, ri, ti))
            # A 'free' box takes up what a sample of fixed size freed.
            others = lambda kinds: [k for k in kinds if k not in (b"styl", b"free")]
            if others(ko) != others(ki):
                faults.append("%s: boxes after the text %s, were %s" % (where, ko, ki))
    return faults


# --- the checks checked ------------------------------------------------------

def flipped(buf, pos):
    out = bytearray(buf)
    out[pos] ^= 0x20
    return out


def fix_crcs(buf):
    """BUF with the CRC-32 of every Matroska master made right again."""
    out = bytearray(buf)
    for master, crc in media_layout.Matroska(bytes(out)).crc_elements():
        out[crc.data:crc.end] = struct.pack("<I", zlib.crc32(bytes(out[crc.end:master.end])) & 0xFFFFFFFF)
    return bytes(out)


TAG = re.compile(rb"<[a-z/][^<>]*>")


def shortened(buf):
    """BUF with the first tag of a cue removed as an in-place editor would:
    Matroska, the block written shorter and a Void after it, CRC-32s made
    right; MP4, the sample's text shorter, the samples after it in its chunk
    moved up, the freed bytes left at the chunk's end, its size entry
    rewritten. None when no cue fits."""
    out = bytearray(buf)
    layout = media_layout.open_layout(buf)
    if isinstance(layout, media_layout.Matroska):
        for e, _, track, frame in layout.blocks:
            if not layout.codecs.get(track, "").startswith(("S_", "D_")) or track in layout.encoded:
                continue
            block = e if e.id == media_layout.SIMPLE_BLOCK else e.child(media_layout.BLOCK)
            tag = TAG.search(buf, frame, block.end)
            if tag is None or not 2 <= tag.end() - tag.start() <= 128:
                continue
            k = tag.end() - tag.start()
            size_length = block.data - block.start - 1
            header = bytes([buf[block.start]]) + (block.end - block.data - k | 1 << (7 * size_length)).to_bytes(
                size_length, "big")
            body = header + buf[block.data:tag.start()] + buf[tag.end():block.end] + buf[block.end:e.end]
            void = bytes([media_layout.VOID, 0x80 | (k - 2)]) + bytes(k - 2)
            # A SimpleBlock is its own block; a BlockGroup keeps its header and
            # the children after its Block, the Void last inside it.
            out[e.start:e.end] = buf[e.start:block.start] + body + void
            return fix_crcs(bytes(out))
        return None
    for track in layout.text_tracks():
        if track.entry != "tx3g":
            continue
        for index, sample in enumerate(track.samples):
            data = buf[sample.offset:sample.offset + sample.size]
            n = struct.unpack(">H", data[:2])[0] if len(data) >= 2 else 0
            tag = TAG.search(data, 2, 2 + n)
            if tag is None or sample.size_field is None:
                continue
            k = tag.end() - tag.start()
            new = struct.pack(">H", n - k) + data[2:tag.start()] + data[tag.end():]
            end = sample.offset + sample.size
            for later in track.samples[index + 1:]:
                if later.offset != end:
                    break
                end += later.size
            out[sample.offset:end] = new + buf[sample.offset + sample.size:end] + bytes(k)
            struct.pack_into(">I", out, sample.size_field, sample.size - k)
            return bytes(out)
    return None


def selftest(path_in):
    """Hand-made differences that the checks must tell: a letter changed
    inside a cue passes the range check, one in a video packet, in a
    cluster's CRC-32 alone or in a video sample's size entry does not; a
    wrong CRC-32 is found; an untouched copy fails the texts check."""
    a = read(path_in)
    layout, regions, faults = allowed_regions(path_in, a)
    if faults:
        return ["the reader: " + f for f in faults]
    problems = []
    text = [r for r in regions if r.what.startswith(("text block", "text sample"))]
    if not text:
        return ["%s has no text packet" % path_in]
    # A letter of the first cue's text: the last byte of its packet that is
    # one, which in Matroska lies in the frame, not in the block's header.
    region = next((r for r in text if any(chr(a[i]).isalpha() for i in range(r.start, r.end))), None)
    if region is None:
        return ["%s has no text packet with a letter in it" % path_in]
    inside = max(i for i in range(region.start, region.end) if chr(a[i]).isalpha())
    matroska = isinstance(layout, media_layout.Matroska)
    video = []
    if matroska:
        video = [e for e, _, t, _ in layout.blocks if layout.codecs.get(t, "").startswith("V_")]
        outside = video[len(video) // 2].end - 1
    else:
        v = next(t for t in layout.tracks.values() if t.handler == "vide")
        outside = v.samples[len(v.samples) // 2].offset + 1
    cases = [("a cue's letter", flipped(a, inside), True), ("a video byte", flipped(a, outside), False)]
    if matroska:
        cases = [(name, fix_crcs(buf), ok) for name, buf, ok in cases]
        crcs = {c.start for c, _ in layout.crc_elements() if c.id == media_layout.CLUSTER}
        if crcs:
            texty = {r.group for r in regions if r.group is not None and not isinstance(r.group, tuple)}
            # A cluster without text if there is one, else a CRC-32 that is
            # no cluster's.
            quiet = next((c for c, _ in layout.crc_elements() if c.id == media_layout.CLUSTER and
                          c.start not in texty), None) or \
                next(c for c, _ in layout.crc_elements() if c.id != media_layout.CLUSTER)
            cases.append(("the CRC-32 of element 0x%X at byte %d" % (quiet.id, quiet.start),
                          flipped(a, quiet.children[0].data), False))
            if not matroska_crc_faults(flipped(a, inside)):
                problems.append("a cue's letter changed without its CRC-32: no CRC-32 fault found")
            if matroska_crc_faults(fix_crcs(flipped(a, inside))):
                problems.append("CRC-32 faults found after they were made right")
    else:
        field = next(s.size_field for s in v.samples if s.size_field is not None)
        cases.append(("a video sample's size entry", flipped(a, field + 3), False))
        texty = [s.size_field for t in layout.text_tracks() for s in t.samples if s.size_field is not None]
        if texty:
            cases.append(("a text sample's size entry", flipped(a, texty[0] + 3), True))
    for name, buf, ok in cases:
        found, _ = range_faults(path_in, a, bytes(buf))
        if ok and found:
            problems.append("%s: refused: %s" % (name, found))
        if not ok and not found:
            problems.append("%s: let through" % name)
    # A cue shortened as an editor would passes the whole comparison.
    edited = shortened(a)
    if edited is None:
        problems.append("no cue to shorten by hand")
    else:
        with tempfile.NamedTemporaryFile(suffix=os.path.splitext(path_in)[1]) as f:
            f.write(edited)
            f.flush()
            found = compare(path_in, f.name)
        if found:
            problems.append("a cue shortened by hand: refused: %s" % found)
    same = texts(path_in, path_in)
    if not any("wanted" in f or "no cue changed" in f for f in same):
        problems.append("an uncleaned copy passed the texts check: %s" % same)
    return problems


def main(argv):
    if len(argv) < 3 or argv[1] not in ("compare", "texts", "selftest"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if argv[1] == "compare":
        expected = argv[argv.index("--layout") + 1] if "--layout" in argv else None
        faults = compare(argv[2], argv[3], expected)
    elif argv[1] == "texts":
        faults = texts(argv[2], argv[3])
    else:
        faults = selftest(argv[2])
    for f in faults:
        print("FAIL %s: %s" % (argv[1], f))
    return 1 if faults else 0


if __name__ == "__main__":
    if shutil.which(TOOLS["ffprobe"]) is None:
        sys.exit("check_media_edit.py: no ffprobe (set FFPROBE)")
    sys.exit(main(sys.argv))
