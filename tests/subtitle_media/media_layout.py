"""Where things lie in a Matroska/WebM or MP4 file, read by this module's own
small EBML and box readers, so that the media tests judge the tool's edits on
facts that the tool did not produce.
"""

import struct
import zlib

# --- EBML -------------------------------------------------------------------

EBML_HEADER = 0x1A45DFA3
SEGMENT = 0x18538067
CLUSTER = 0x1F43B675
BLOCK_GROUP = 0xA0
BLOCK = 0xA1
SIMPLE_BLOCK = 0xA3
CRC32 = 0xBF
VOID = 0xEC
TRACKS = 0x1654AE6B
TRACK_ENTRY = 0xAE
TRACK_NUMBER = 0xD7
CODEC_ID = 0x86

# Masters that the walk goes into; the rest are leaves to it. Those below a
# cluster or the tracks are only what finding blocks and codecs needs, and
# the level-1 masters (plus their masters with a CRC-32 of their own, such as
# chapters' editions) are all walked for their CRC-32 elements.
MASTERS = {
    SEGMENT, CLUSTER, BLOCK_GROUP, TRACKS, TRACK_ENTRY,
    0x114D9B74,  # SeekHead
    0x4DBB,  # Seek
    0x1549A966,  # Info
    0x1C53BB6B,  # Cues
    0xBB,  # CuePoint
    0xB7,  # CueTrackPositions
    0x1941A469,  # Attachments
    0x61A7,  # AttachedFile
    0x1043A770,  # Chapters
    0x45B9,  # EditionEntry
    0xB6,  # ChapterAtom
    0x80,  # ChapterDisplay
    0x1254C367,  # Tags
    0x7373,  # Tag
    0x63C0,  # Targets
    0x67C8,  # SimpleTag
    0x6D80,  # ContentEncodings
    0x6240,  # ContentEncoding
    0x5034,  # ContentCompression
    0xE0,  # Video
    0xE1,  # Audio
}
UNKNOWN_SIZE = object()


class Element:
    def __init__(self, ident, start, data, end):
        self.id, self.start, self.data, self.end = ident, start, data, end
        self.children = []

    def child(self, ident):
        return next((c for c in self.children if c.id == ident), None)

    def __repr__(self):
        return "<0x%X at %d, data %d-%d>" % (self.id, self.start, self.data, self.end)


def read_vint(buf, pos, keep_marker):
    """A variable-length integer at POS: (value, length). The marker bit is
    kept for IDs; an all-ones size is UNKNOWN_SIZE."""
    first = buf[pos]
    length = 1
    while length <= 8 and not first & (0x80 >> (length - 1)):
        length += 1
    if length > 8:
        raise ValueError("bad EBML number at byte %d" % pos)
    value = first if keep_marker else first & (0xFF >> length)
    for b in buf[pos + 1:pos + length]:
        value = value << 8 | b
    if not keep_marker and value == (1 << (7 * length)) - 1:
        return UNKNOWN_SIZE, length
    return value, length


def ebml_elements(buf, start, end, cuts):
    """The elements from START to END, each master with its children. An
    element may run past the end of the file only (a file cut short): it is
    cut there, and its start added to CUTS."""
    out, pos = [], start
    while pos < end:
        if pos + 2 > len(buf):
            cuts.append(pos)
            break
        ident, n = read_vint(buf, pos, True)
        size, m = read_vint(buf, pos + n, False)
        data = pos + n + m
        if size is UNKNOWN_SIZE:
            raise ValueError("element 0x%X at byte %d is of unknown size" % (ident, pos))
        stop = data + size
        if stop > end:
            if end != len(buf):
                raise ValueError("element 0x%X at byte %d runs past byte %d" % (ident, pos, end))
            cuts.append(pos)
            stop = end
        e = Element(ident, pos, min(data, stop), stop)
        if ident in MASTERS:
            e.children = ebml_elements(buf, e.data, stop, cuts)
        out.append(e)
        pos = stop
    return out


def read_uint(buf, e):
    return int.from_bytes(buf[e.data:e.end], "big")


class Matroska:
    """A Matroska/WebM file: its tracks by number, and every block with the
    cluster that holds it."""

    def __init__(self, buf):
        self.buf = buf
        self.cuts = []
        self.top = ebml_elements(buf, 0, len(buf), self.cuts)
        segments = [e for e in self.top if e.id == SEGMENT]
        if not segments or self.top[0].id != EBML_HEADER:
            raise ValueError("not a Matroska file")
        self.segment = segments[0]
        self.codecs = {}  # track number: codec ID
        self.encoded = set()  # track numbers whose frames are compressed or encrypted
        for tracks in self.level1(TRACKS):
            for entry in tracks.children:
                if entry.id == TRACK_ENTRY:
                    number, codec = entry.child(TRACK_NUMBER), entry.child(CODEC_ID)
                    if number and codec:
                        self.codecs[read_uint(buf, number)] = bytes(buf[codec.data:codec.end]).decode()
                    if number and entry.child(0x6D80):
                        self.encoded.add(read_uint(buf, number))
        self.blocks = []  # (element, cluster, track number, frame data start)
        for cluster in self.level1(CLUSTER):
            for e in cluster.children:
                block = e if e.id == SIMPLE_BLOCK else e.child(BLOCK) if e.id == BLOCK_GROUP else None
                if block is None:
                    continue
                if block.end - block.data < 4:
                    continue  # cut short
                track, n = read_vint(buf, block.data, False)
                self.blocks.append((e, cluster, track, block.data + n + 3))

    def level1(self, ident):
        return [e for e in self.segment.children if e.id == ident]

    def block_at(self, pos):
        """The SimpleBlock or BlockGroup whose bytes hold POS."""
        for e, cluster, track, _ in self.blocks:
            if e.start <= pos < e.end:
                return e, cluster, track
        return None

    def crc_elements(self):
        """Every master with a CRC-32 first child: (master, CRC element)."""
        found = []

        def walk(elements):
            for e in elements:
                if e.children:
                    if e.children[0].id == CRC32:
                        found.append((e, e.children[0]))
                    walk(e.children)
        walk(self.segment.children)
        return found

    def crc_faults(self):
        """The masters whose CRC-32 does not match their data, as text."""
        faults = []
        for master, crc in self.crc_elements():
            if crc.end - crc.data != 4:
                faults.append("CRC-32 at byte %d is %d bytes long" % (crc.start, crc.end - crc.data))
                continue
            stored = struct.unpack("<I", self.buf[crc.data:crc.end])[0]
            computed = zlib.crc32(self.buf[crc.end:master.end]) & 0xFFFFFFFF
            if stored != computed:
                faults.append("element 0x%X at byte %d: CRC-32 %08x stored, %08x computed" %
                              (master.id, master.start, stored, computed))
        return faults


# --- ISO base media (MP4, MOV, 3GP) ----------------------------------------

BOX_CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"moof", b"traf", b"mvex", b"edts", b"dinf"}


class Box:
    def __init__(self, kind, start, data, end):
        self.type, self.start, self.data, self.end = kind, start, data, end
        self.children = []

    def find(self, *path):
        """The first box down PATH of types."""
        box = self
        for kind in path:
            box = next((c for c in box.children if c.type == kind), None)
            if box is None:
                return None
        return box

    def all(self, kind):
        return [c for c in self.children if c.type == kind]


def boxes(buf, start, end):
    out, pos = [], start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", buf[pos:pos + 8])
        data = pos + 8
        if size == 1:
            size = struct.unpack(">Q", buf[pos + 8:pos + 16])[0]
            data += 8
        elif size == 0:
            size = end - pos
        if size < data - pos or pos + size > end:
            raise ValueError("box %r at byte %d runs past byte %d" % (kind, pos, end))
        box = Box(kind, pos, data, pos + size)
        if kind in BOX_CONTAINERS:
            box.children = boxes(buf, data, pos + size)
        out.append(box)
        pos += size
    if pos != end:
        raise ValueError("%d stray bytes at byte %d" % (end - pos, pos))
    return out


class Sample:
    """A sample's bytes [offset, offset + size), and where its size is
    written (None when a default size covers it)."""

    def __init__(self, offset, size, size_field):
        self.offset, self.size, self.size_field = offset, size, size_field


class Track:
    def __init__(self, track_id, handler, entry):
        self.id, self.handler, self.entry = track_id, handler, entry
        self.samples = []


class Mp4:
    """An ISO base media file: its top-level boxes and, per track, every
    sample in file order, from the sample tables and the fragments."""

    def __init__(self, buf):
        self.buf = buf
        self.top = boxes(buf, 0, len(buf))
        self.order = [b.type for b in self.top]
        moov = next((b for b in self.top if b.type == b"moov"), None)
        if moov is None:
            raise ValueError("no moov box")
        self.moov = moov
        self.tracks = {}
        self.defaults = {}  # track ID: default sample size from trex
        for trex in (moov.find(b"mvex").all(b"trex") if moov.find(b"mvex") else []):
            track_id, _, _, size = struct.unpack(">IIII", buf[trex.data + 4:trex.data + 20])
            self.defaults[track_id] = size
        for trak in moov.all(b"trak"):
            self.read_trak(trak)
        for moof in (b for b in self.top if b.type == b"moof"):
            self.read_moof(moof)

    def u32(self, pos):
        return struct.unpack(">I", self.buf[pos:pos + 4])[0]

    def read_trak(self, trak):
        buf = self.buf
        tkhd = trak.find(b"tkhd")
        version = buf[tkhd.data]
        track_id = self.u32(tkhd.data + (20 if version == 1 else 12))
        hdlr = trak.find(b"mdia", b"hdlr")
        handler = bytes(buf[hdlr.data + 8:hdlr.data + 12]).decode("latin-1")
        stbl = trak.find(b"mdia", b"minf", b"stbl")
        stsd = stbl.find(b"stsd")
        entry = bytes(buf[stsd.data + 12:stsd.data + 16]).decode("latin-1")
        track = self.tracks[track_id] = Track(track_id, handler, entry)
        stsz = stbl.find(b"stsz")
        if stsz is None:
            return
        constant, count = struct.unpack(">II", buf[stsz.data + 4:stsz.data + 12])
        sizes = [(constant, None) if constant else (self.u32(stsz.data + 12 + 4 * i), stsz.data + 12 + 4 * i)
                 for i in range(count)]
        stco, co64 = stbl.find(b"stco"), stbl.find(b"co64")
        if stco is not None:
            n = self.u32(stco.data + 4)
            chunks = [self.u32(stco.data + 8 + 4 * i) for i in range(n)]
        else:
            n = self.u32(co64.data + 4)
            chunks = [struct.unpack(">Q", buf[co64.data + 8 + 8 * i:co64.data + 16 + 8 * i])[0] for i in range(n)]
        stsc = stbl.find(b"stsc")
        runs = [struct.unpack(">III", buf[stsc.data + 8 + 12 * i:stsc.data + 20 + 12 * i])
                for i in range(self.u32(stsc.data + 4))]
        sample = 0
        for chunk_index, offset in enumerate(chunks):
            per_chunk = 0
            for first, samples, _ in runs:
                if first - 1 <= chunk_index:
                    per_chunk = samples
            for _ in range(per_chunk):
                if sample >= len(sizes):
                    break
                size, field = sizes[sample]
                track.samples.append(Sample(offset, size, field))
                offset += size
                sample += 1

    def read_moof(self, moof):
        buf = self.buf
        for traf in moof.all(b"traf"):
            tfhd = traf.find(b"tfhd")
            flags = self.u32(tfhd.data) & 0xFFFFFF
            track_id = self.u32(tfhd.data + 4)
            pos = tfhd.data + 8
            base = moof.start
            if flags & 0x1:
                base = struct.unpack(">Q", buf[pos:pos + 8])[0]
                pos += 8
            if flags & 0x2:
                pos += 4
            if flags & 0x8:
                pos += 4
            default_size = self.defaults.get(track_id, 0)
            if flags & 0x10:
                default_size = self.u32(pos)
            track = self.tracks[track_id]
            offset = base
            for trun in traf.all(b"trun"):
                tflags = self.u32(trun.data) & 0xFFFFFF
                count = self.u32(trun.data + 4)
                pos = trun.data + 8
                if tflags & 0x1:
                    offset = base + struct.unpack(">i", buf[pos:pos + 4])[0]
                    pos += 4
                if tflags & 0x4:
                    pos += 4
                for _ in range(count):
                    if tflags & 0x100:
                        pos += 4
                    field = None
                    size = default_size
                    if tflags & 0x200:
                        field, size = pos, self.u32(pos)
                        pos += 4
                    if tflags & 0x400:
                        pos += 4
                    if tflags & 0x800:
                        pos += 4
                    track.samples.append(Sample(offset, size, field))
                    offset += size

    def text_tracks(self):
        return [t for t in self.tracks.values() if t.handler in ("text", "sbtl", "subt")]


def sample_text(entry, data):
    """The cue text of a timed-text (tx3g, 16-bit length first) or WebVTT
    (wvtt, vttc boxes holding payl) sample; None for a sample of neither."""
    if entry == "tx3g":
        if len(data) < 2:
            return ""
        n = struct.unpack(">H", data[:2])[0]
        return data[2:2 + n].decode("utf-8")
    if entry == "wvtt":
        texts = []
        for cue in boxes(data, 0, len(data)):
            if cue.type == b"vttc":
                for inner in boxes(data, cue.data, cue.end):
                    if inner.type == b"payl":
                        texts.append(data[inner.data:inner.end].decode("utf-8"))
        return "\n".join(texts)
    return None


def timed_text_styles(data):
    """The style records of a timed-text sample: [(start, end, the rest of
    the record as bytes)], start and end counting characters; and the
    types of the boxes after the text, in order."""
    n = struct.unpack(">H", data[:2])[0] if len(data) >= 2 else 0
    records, kinds = [], []
    for box in boxes(data, 2 + n, len(data)):
        kinds.append(box.type)
        if box.type == b"styl":
            count = struct.unpack(">H", data[box.data:box.data + 2])[0]
            for i in range(count):
                at = box.data + 2 + 12 * i
                start, end = struct.unpack(">HH", data[at:at + 4])
                records.append((start, end, bytes(data[at + 4:at + 12])))
    return records, kinds


def open_layout(buf):
    """A Matroska or an Mp4 for the bytes, by their first bytes."""
    if buf[:4] == b"\x1a\x45\xdf\xa3":
        return Matroska(buf)
    return Mp4(buf)
