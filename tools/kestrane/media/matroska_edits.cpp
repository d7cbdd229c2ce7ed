// The walk of a Matroska or WebM file's EBML structure that finds the text
// blocks, cleans them and plans each one written back in its own place.

#include "media/matroska_edits.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "media/cue_layouts.h"

namespace kestrane {
namespace {

// The element IDs the walk knows, markers included.
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kContentEncoding = 0x6240;
constexpr uint32_t kContentEncodingScope = 0x5032;
constexpr uint32_t kContentEncodingType = 0x5033;
constexpr uint32_t kContentCompression = 0x5034;
constexpr uint32_t kContentCompAlgo = 0x4254;
constexpr uint32_t kContentEncryption = 0x5035;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kTimestamp = 0xE7;
constexpr uint32_t kSilentTracks = 0x5854;
constexpr uint32_t kPosition = 0xA7;
constexpr uint32_t kPrevSize = 0xAB;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kEncryptedBlock = 0xAF;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;

constexpr uint64_t kUnknownSize = UINT64_MAX;

// No text frame comes near it; one that does, stored or inflated, is more
// likely damage than a cue.
constexpr size_t kFrameLimit = size_t{1} << 20;

// The longest element header: a 4-byte ID and an 8-byte size.
constexpr size_t kLongestHeader = 12;

struct Element {
    uint64_t offset = 0; // of its ID
    uint32_t id = 0;
    size_t idLength = 0;
    size_t sizeLength = 0;
    uint64_t size = 0; // kUnknownSize when the size field says so
    uint64_t data = 0; // where its data starts

    bool unknown() const { return size == kUnknownSize; }
    uint64_t end() const { return data + size; }
};

std::string At(uint64_t offset)
{
    return "at byte " + std::to_string(offset);
}

std::string Name(uint32_t id)
{
    switch (id) {
    case kEbml:
        return "the EBML header";
    case kSegment:
        return "a Segment";
    case kSeekHead:
        return "a SeekHead";
    case kInfo:
        return "the Info";
    case kTracks:
        return "the Tracks";
    case kTrackEntry:
        return "a TrackEntry";
    case kCluster:
        return "a Cluster";
    case kSimpleBlock:
        return "a SimpleBlock";
    case kBlockGroup:
        return "a BlockGroup";
    case kBlock:
        return "a Block";
    case kCues:
        return "the Cues";
    case kChapters:
        return "the Chapters";
    case kTags:
        return "the Tags";
    case kAttachments:
        return "the Attachments";
    case kVoid:
        return "a Void";
    case kCrc32:
        return "a CRC-32";
    default:
        break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%" PRIX32, id);
    return std::string("element 0x") + hex;
}

// What an unknown-size Cluster may hold: anything else ends it.
bool IsClusterChild(uint32_t id)
{
    switch (id) {
    case kTimestamp:
    case kSilentTracks:
    case kPosition:
    case kPrevSize:
    case kSimpleBlock:
    case kBlockGroup:
    case kEncryptedBlock:
    case kVoid:
    case kCrc32:
        return true;
    default:
        return false;
    }
}

// The bytes of a variable-length integer whose first byte is FIRST: 1 to 8,
// 0 for a first byte of 0, which no length has.
size_t VintLength(uint8_t first)
{
    size_t length = 1;
    for (uint8_t marker = 0x80; marker != 0 && (first & marker) == 0; marker >>= 1) {
        ++length;
    }
    return length > 8 ? 0 : length;
}

// VALUE as a size field of LENGTH bytes; it must fit, and not be the
// all-ones value that stands for an unknown size.
std::string EncodeSize(uint64_t value, size_t length)
{
    const uint64_t marked = value | uint64_t{1} << (7 * length);
    std::string out;
    for (size_t i = length; i-- > 0;) {
        out += static_cast<char>(marked >> (8 * i) & 0xFF);
    }
    return out;
}

// The largest size a field of LENGTH bytes holds.
uint64_t LargestSize(size_t length)
{
    return (uint64_t{1} << (7 * length)) - 2;
}

std::string EncodeId(const Element &element)
{
    std::string out;
    for (size_t i = element.idLength; i-- > 0;) {
        out += static_cast<char>(element.id >> (8 * i) & 0xFF);
    }
    return out;
}

std::string Le32(uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return out;
}

uint32_t Crc(const std::string &bytes)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A change to bytes that a CRC-32 may cover: a CRC of equal-length inputs is
// linear in their XOR once its start and end conditioning cancel, so
// CRC(old) ^ CRC(new) over the changed range, shifted past the bytes that
// follow the range, is what the CRC over the whole changes by.
struct CrcChange {
    uint64_t end = 0; // where the changed range ends
    uint32_t delta = 0;
};

// A master element that can hold a text block (Segment, Cluster,
// BlockGroup), while the walk is inside it.
struct Master {
    uint64_t crcOffset = 0; // of its leading CRC-32's value; 0 for none
    uint64_t crcSize = 0;
    uint32_t crcOld = 0;
    std::vector<CrcChange> changes;
};

struct Track {
    size_t index = 0; // in Tracks, from 0
    uint64_t number = 0;
    std::string codec;
    std::optional<SubtitleFormat> format; // text tracks alone
    bool zlib = false;
    size_t cues = 0;
};

std::optional<SubtitleFormat> TextFormat(const std::string &codec)
{
    if (codec == "S_TEXT/UTF8") {
        return SubtitleFormat::kSubRip;
    }
    if (codec == "S_TEXT/ASS" || codec == "S_TEXT/SSA" || codec == "S_ASS" || codec == "S_SSA") {
        return SubtitleFormat::kAss;
    }
    if (codec == "S_TEXT/WEBVTT" || codec == "D_WEBVTT/SUBTITLES") {
        return SubtitleFormat::kWebVtt;
    }
    return std::nullopt;
}

std::string TrackName(const Track &track)
{
    return "track " + std::to_string(track.number) + " (" + track.codec + ")";
}

// Inflates a zlib stream of a whole frame. Empty on success, else why not.
std::string Inflate(const std::string &in, std::string *pOut)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return "cannot be inflated: out of memory";
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    pOut->clear();
    std::array<char, 16384> chunk;
    int status = Z_OK;
    std::string why;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        pOut->append(chunk.data(), chunk.size() - stream.avail_out);
        if (pOut->size() > kFrameLimit) {
            why = "inflates past 1 MiB";
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            why = "ends before its compressed data does";
        } else if (status != Z_OK && status != Z_STREAM_END) {
            why = std::string("does not inflate: ") + (stream.msg != nullptr ? stream.msg : "damaged data");
        }
    }
    if (why.empty() && stream.avail_in != 0) {
        why = "holds " + std::to_string(stream.avail_in) + " bytes after its compressed data";
    }
    inflateEnd(&stream);
    return why;
}

// The smallest zlib stream of IN that the levels and strategies give: the
// muxer's own settings are unknown, and the cleaned frame must fit in the
// old one's place.
std::string SmallestDeflate(const std::string &in)
{
    static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    std::string best;
    std::string out;
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : kStrategies) {
            z_stream stream{};
            if (deflateInit2(&stream, level, Z_DEFLATED, 15, 9, strategy) != Z_OK) {
                continue;
            }
            out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
            stream.avail_in = static_cast<uInt>(in.size());
            stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
            stream.avail_out = static_cast<uInt>(out.size());
            const int status = deflate(&stream, Z_FINISH);
            out.resize(out.size() - stream.avail_out);
            deflateEnd(&stream);
            if (status == Z_STREAM_END && (best.empty() || out.size() < best.size())) {
                best = out;
            }
        }
    }
    return best;
}

class Planner {
public:
    Planner(MediaBytes &in, const CueCleanerFn &clean) : in_(in), clean_(clean) {}

    ContainerPlan Run()
    {
        Walk();
        if (!plan_.refusal.empty()) {
            plan_.edits.clear();
        }
        std::sort(plan_.edits.begin(), plan_.edits.end(),
                  [](const ByteEdit &a, const ByteEdit &b) { return a.offset < b.offset; });
        return std::move(plan_);
    }

private:
    bool Refuse(std::string why)
    {
        if (plan_.refusal.empty()) {
            plan_.refusal = std::move(why);
        }
        return false;
    }

    bool Read(uint64_t offset, size_t n, std::string *pOut)
    {
        return in_.Read(offset, n, pOut) || Refuse("cannot read " + At(offset) + ": " + in_.error());
    }

    // The header of the element at OFFSET inside a parent that ends at END;
    // a known size must end within the parent.
    bool ReadElement(uint64_t offset, uint64_t end, Element *pElement)
    {
        std::string head;
        if (!Read(offset, static_cast<size_t>(std::min<uint64_t>(kLongestHeader, end - offset)), &head)) {
            return false;
        }
        const auto byte = [&head](size_t i) { return static_cast<uint8_t>(head[i]); };
        Element &e = *pElement;
        e.offset = offset;
        e.idLength = VintLength(byte(0));
        if (e.idLength == 0 || e.idLength > 4) {
            return Refuse("a bad element ID " + At(offset));
        }
        if (e.idLength >= head.size()) {
            return Refuse("an element header " + At(offset) + " cut off by its parent's end " + At(end));
        }
        e.id = 0;
        bool allOnes = true;
        for (size_t i = 0; i < e.idLength; ++i) {
            e.id = e.id << 8 | byte(i);
            const unsigned bits = i == 0 ? 0xFFu >> e.idLength : 0xFFu;
            allOnes = allOnes && (byte(i) & bits) == bits;
        }
        if (allOnes) {
            return Refuse("a bad element ID " + At(offset));
        }
        e.sizeLength = VintLength(byte(e.idLength));
        if (e.sizeLength == 0) {
            return Refuse("a bad size field " + At(offset + e.idLength));
        }
        if (e.idLength + e.sizeLength > head.size()) {
            return Refuse(Name(e.id) + " " + At(offset) + " cut off by its parent's end " + At(end));
        }
        uint64_t size = byte(e.idLength) & (0xFFu >> e.sizeLength);
        allOnes = size == (0xFFu >> e.sizeLength);
        for (size_t i = 1; i < e.sizeLength; ++i) {
            size = size << 8 | byte(e.idLength + i);
            allOnes = allOnes && byte(e.idLength + i) == 0xFF;
        }
        e.size = allOnes ? kUnknownSize : size;
        e.data = offset + e.idLength + e.sizeLength;
        if (!e.unknown() && e.size > end - e.data) {
            return Refuse(Name(e.id) + " " + At(offset) + " reaches past " +
                          (end == in_.size() ? "the end of the file " : "its parent's end ") + At(end));
        }
        return true;
    }

    bool Known(const Element &e)
    {
        return !e.unknown() || Refuse(Name(e.id) + " " + At(e.offset) +
                                      " has an unknown size, which only a Segment or a Cluster may have");
    }

    // Reads the children of the known-size master E, handing each to VISIT.
    template <typename Visit>
    bool Children(const Element &e, Visit visit)
    {
        for (uint64_t at = e.data; at < e.end();) {
            Element child;
            if (!ReadElement(at, e.end(), &child) || !Known(child) || !visit(child)) {
                return false;
            }
            at = child.end();
        }
        return true;
    }

    bool ReadUnsigned(const Element &e, uint64_t *pValue)
    {
        if (e.size > 8) {
            return Refuse("an integer of " + std::to_string(e.size) + " bytes " + At(e.offset));
        }
        std::string bytes;
        if (!Read(e.data, static_cast<size_t>(e.size), &bytes)) {
            return false;
        }
        *pValue = 0;
        for (char c : bytes) {
            *pValue = *pValue << 8 | static_cast<uint8_t>(c);
        }
        return true;
    }

    // A string element without the NUL bytes that may pad it; one longer
    // than LIMIT comes back empty, as no name the walk looks for is that long.
    bool ReadString(const Element &e, size_t limit, std::string *pValue)
    {
        pValue->clear();
        if (e.size > limit) {
            return true;
        }
        if (!Read(e.data, static_cast<size_t>(e.size), pValue)) {
            return false;
        }
        pValue->resize(std::min(pValue->size(), pValue->find('\0')));
        return true;
    }

    void Walk()
    {
        const uint64_t size = in_.size();
        Element e;
        if (size == 0) {
            Refuse("the file is empty");
            return;
        }
        std::string magic;
        if (size < 4 || !in_.Read(0, 4, &magic) || magic != "\x1A\x45\xDF\xA3") {
            Refuse("no EBML header " + At(0));
            return;
        }
        if (!ReadElement(0, size, &e) || !Known(e) || !ReadHeader(e)) {
            return;
        }
        bool segment = false;
        for (uint64_t at = e.end(); at < size;) {
            if (!ReadElement(at, size, &e)) {
                return;
            }
            if (e.id == kSegment) {
                if (segment) {
                    Refuse("a second Segment " + At(at) + ": only files of one Segment can be cleaned");
                    return;
                }
                segment = true;
                if (!WalkSegment(e)) {
                    return;
                }
                at = e.unknown() ? size : e.end();
                continue;
            }
            if (!Known(e)) {
                return;
            }
            at = e.end();
        }
        if (!segment) {
            Refuse("no Segment in the file");
        }
    }

    bool ReadHeader(const Element &header)
    {
        std::string docType = "matroska";
        const bool read = Children(header, [&](const Element &e) {
            uint64_t value = 0;
            if (e.id == kDocType) {
                return ReadString(e, 64, &docType);
            }
            if (e.id == kEbmlMaxSizeLength) {
                if (!ReadUnsigned(e, &value)) {
                    return false;
                }
                maxSizeLength_ = value >= 1 && value <= 8 ? static_cast<size_t>(value) : 8;
            }
            return true;
        });
        if (!read) {
            return false;
        }
        if (docType == "matroska") {
            plan_.format = "Matroska";
        } else if (docType == "webm") {
            plan_.format = "WebM";
        } else {
            for (char &c : docType) {
                c = c < 0x20 || c > 0x7E ? '?' : c;
            }
            return Refuse("the DocType is \"" + docType + "\", neither matroska nor webm");
        }
        return true;
    }

    bool WalkSegment(const Element &segment)
    {
        const uint64_t end = segment.unknown() ? in_.size() : segment.end();
        masters_.emplace_back();
        bool tracks = false;
        bool info = false;
        for (uint64_t at = segment.data; at < end;) {
            Element e;
            if (!ReadElement(at, end, &e)) {
                return false;
            }
            if (e.id == kCluster) {
                if (!tracks) {
                    return Refuse(Name(e.id) + " " + At(at) + " before the Tracks");
                }
                if (e.unknown() || anyText_) {
                    if (!WalkCluster(e, end, &at)) {
                        return false;
                    }
                    continue;
                }
                at = e.end();
                continue;
            }
            if (!Known(e)) {
                return false;
            }
            bool ok = true;
            if (at == segment.data && e.id == kCrc32) {
                ok = TakeCrc(e);
            } else if (e.id == kEbml || e.id == kSegment) {
                ok = Refuse(Name(e.id) + " " + At(at) + " inside a Segment: only files of one Segment can be cleaned");
            } else if (e.id == kInfo && !info) {
                info = true;
                ok = ReadInfo(e);
            } else if (e.id == kTracks) {
                ok = !tracks ? ReadTracks(e) : Refuse("a second Tracks " + At(at));
                tracks = true;
            }
            if (!ok) {
                return false;
            }
            at = e.end();
        }
        return CloseMaster(end);
    }

    bool ReadInfo(const Element &info)
    {
        return Children(info, [&](const Element &e) {
            uint64_t scale = 0;
            if (e.id != kTimestampScale) {
                return true;
            }
            if (!ReadUnsigned(e, &scale)) {
                return false;
            }
            timestampScale_ = scale != 0 ? scale : timestampScale_;
            return true;
        });
    }

    bool ReadTracks(const Element &tracks)
    {
        size_t index = 0;
        const bool read =
            Children(tracks, [&](const Element &e) { return e.id != kTrackEntry || ReadTrackEntry(e, index++); });
        if (!read) {
            return false;
        }
        for (const Track &track : tracks_) {
            anyText_ = anyText_ || track.format.has_value();
        }
        return true;
    }

    bool ReadTrackEntry(const Element &entry, size_t index)
    {
        Track track;
        track.index = index;
        bool numbered = false;
        std::optional<Element> encodings;
        const bool read = Children(entry, [&](const Element &e) {
            if (e.id == kTrackNumber) {
                numbered = true;
                return ReadUnsigned(e, &track.number);
            }
            if (e.id == kCodecId) {
                return ReadString(e, 256, &track.codec);
            }
            if (e.id == kContentEncodings) {
                encodings = e;
            }
            return true;
        });
        if (!read) {
            return false;
        }
        track.format = TextFormat(track.codec);
        if (!numbered) {
            return true;
        }
        for (const Track &other : tracks_) {
            if (other.number == track.number) {
                return Refuse("two tracks numbered " + std::to_string(track.number));
            }
        }
        if (track.format && encodings && !ReadEncodings(*encodings, &track)) {
            return false;
        }
        tracks_.push_back(std::move(track));
        return true;
    }

    // A text track's ContentEncodings: zlib over its frames is undone and
    // redone; anything else cannot be cleaned.
    bool ReadEncodings(const Element &encodings, Track *pTrack)
    {
        const std::string name = TrackName(*pTrack);
        return Children(encodings, [&](const Element &encoding) {
            if (encoding.id != kContentEncoding) {
                return true;
            }
            uint64_t scope = 1;
            uint64_t type = 0;
            std::optional<uint64_t> algorithm;
            bool encrypted = false;
            const bool read = Children(encoding, [&](const Element &e) {
                if (e.id == kContentEncodingScope) {
                    return ReadUnsigned(e, &scope);
                }
                if (e.id == kContentEncodingType) {
                    return ReadUnsigned(e, &type);
                }
                if (e.id == kContentEncryption) {
                    encrypted = true;
                }
                if (e.id == kContentCompression) {
                    algorithm = 0;
                    return Children(e, [&](const Element &setting) {
                        return setting.id != kContentCompAlgo || ReadUnsigned(setting, &*algorithm);
                    });
                }
                return true;
            });
            if (!read) {
                return false;
            }
            if (encrypted || type == 1) {
                return Refuse(name + " is encrypted: cannot clean it");
            }
            if ((scope & 1) == 0) {
                return true; // its private data alone, not its frames
            }
            if (type != 0) {
                return Refuse(name + " has a content encoding of unknown type " + std::to_string(type) +
                              ": cannot clean it");
            }
            if (!algorithm) {
                return Refuse(name + " is compressed and does not say how: cannot clean it");
            }
            if (*algorithm == 3) {
                return Refuse(name + " uses header stripping: cannot clean it");
            }
            if (*algorithm != 0) {
                const char *names[] = {"zlib", "bzlib", "lzo1x"};
                return Refuse(
                    name + " is compressed with " +
                    (*algorithm < 3 ? std::string(names[*algorithm]) : "algorithm " + std::to_string(*algorithm)) +
                    ": cannot clean it");
            }
            if (pTrack->zlib) {
                return Refuse(name + " is compressed twice: cannot clean it");
            }
            pTrack->zlib = true;
            return true;
        });
    }

    // Walks the Cluster E in a parent that ends at PARENT_END, and says in
    // *pNext where it ended: an unknown-size one ends at the first element
    // that no Cluster holds.
    bool WalkCluster(const Element &cluster, uint64_t parentEnd, uint64_t *pNext)
    {
        const uint64_t end = cluster.unknown() ? parentEnd : cluster.end();
        masters_.emplace_back();
        uint64_t timestamp = 0;
        uint64_t at = cluster.data;
        while (at < end) {
            Element e;
            if (!ReadElement(at, end, &e)) {
                return false;
            }
            if (cluster.unknown() && !IsClusterChild(e.id)) {
                break;
            }
            if (!Known(e)) {
                return false;
            }
            bool ok = true;
            if (at == cluster.data && e.id == kCrc32) {
                ok = TakeCrc(e);
            } else if (e.id == kTimestamp) {
                ok = ReadUnsigned(e, &timestamp);
            } else if (e.id == kSimpleBlock) {
                ok = EditBlock(e, timestamp);
            } else if (e.id == kBlockGroup) {
                ok = WalkBlockGroup(e, timestamp);
            }
            if (!ok) {
                return false;
            }
            at = e.end();
        }
        *pNext = at;
        return CloseMaster(at);
    }

    bool WalkBlockGroup(const Element &group, uint64_t timestamp)
    {
        masters_.emplace_back();
        const bool walked = Children(group, [&](const Element &e) {
            if (e.offset == group.data && e.id == kCrc32) {
                return TakeCrc(e);
            }
            return e.id != kBlock || EditBlock(e, timestamp);
        });
        return walked && CloseMaster(group.end());
    }

    bool TakeCrc(const Element &crc)
    {
        Master &master = masters_.back();
        master.crcOffset = crc.data;
        master.crcSize = crc.size;
        if (crc.size != 4) {
            return true; // refused only if an edit needs it
        }
        std::string value;
        if (!Read(crc.data, 4, &value)) {
            return false;
        }
        for (size_t i = 4; i-- > 0;) {
            master.crcOld = master.crcOld << 8 | static_cast<uint8_t>(value[i]);
        }
        return true;
    }

    // Ends the innermost master at END: its CRC-32 brought up to date with
    // the changes inside it, which pass on to the master around it.
    bool CloseMaster(uint64_t end)
    {
        Master master = std::move(masters_.back());
        masters_.pop_back();
        std::vector<CrcChange> changes = std::move(master.changes);
        if (master.crcOffset != 0 && !changes.empty()) {
            if (master.crcSize != 4) {
                return Refuse("a CRC-32 of " + std::to_string(master.crcSize) + " bytes " + At(master.crcOffset) +
                              " over an edited block");
            }
            uint32_t crc = master.crcOld;
            for (const CrcChange &change : changes) {
                crc ^= static_cast<uint32_t>(crc32_combine(change.delta, 0, static_cast<z_off_t>(end - change.end)));
            }
            if (crc != master.crcOld) {
                plan_.edits.push_back({master.crcOffset, Le32(crc)});
                changes.push_back({master.crcOffset + 4, Crc(Le32(master.crcOld)) ^ Crc(Le32(crc))});
            }
        }
        if (!masters_.empty()) {
            std::vector<CrcChange> &outer = masters_.back().changes;
            outer.insert(outer.end(), changes.begin(), changes.end());
        }
        return true;
    }

    // K bytes of Void: its ID, a size field as short as will do and zeros.
    std::optional<std::string> VoidOf(uint64_t k) const
    {
        for (size_t length = 1; length <= maxSizeLength_ && k >= 1 + length; ++length) {
            if (k - 1 - length <= LargestSize(length)) {
                std::string out(1, static_cast<char>(kVoid));
                out += EncodeSize(k - 1 - length, length);
                out.resize(static_cast<size_t>(k), '\0');
                return out;
            }
        }
        return std::nullopt;
    }

    // A SimpleBlock or a Block: when it is a text track's, its text cleaned
    // and the block planned back in its place.
    bool EditBlock(const Element &block, uint64_t clusterTimestamp)
    {
        std::string head;
        if (!Read(block.data, static_cast<size_t>(std::min<uint64_t>(block.size, 11)), &head)) {
            return false;
        }
        const size_t numberLength = head.empty() ? 0 : VintLength(static_cast<uint8_t>(head[0]));
        if (numberLength == 0 || numberLength + 3 > head.size()) {
            return Refuse(Name(block.id) + " " + At(block.offset) + " without a whole block header");
        }
        uint64_t number = static_cast<uint8_t>(head[0]) & (0xFFu >> numberLength);
        for (size_t i = 1; i < numberLength; ++i) {
            number = number << 8 | static_cast<uint8_t>(head[i]);
        }
        const auto track =
            std::find_if(tracks_.begin(), tracks_.end(), [number](const Track &t) { return t.number == number; });
        if (track == tracks_.end() || !track->format) {
            return true;
        }
        head.resize(numberLength + 3);
        const uint8_t flags = static_cast<uint8_t>(head[numberLength + 2]);
        if ((flags & 0x06) != 0) {
            return Refuse("laced text block in track " + std::to_string(track->number) + " " + At(block.offset));
        }
        const auto relative = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(head[numberLength]) << 8 |
                                                                         static_cast<uint8_t>(head[numberLength + 1])));
        const uint64_t frameSize = block.size - head.size();
        if (frameSize > kFrameLimit) {
            return Refuse("a text block of " + std::to_string(frameSize) + " bytes in " + TrackName(*track) + " " +
                          At(block.offset) + ": too large to clean");
        }
        std::string frame;
        if (!Read(block.data + head.size(), static_cast<size_t>(frameSize), &frame)) {
            return false;
        }

        const size_t cue = ++track->cues;
        const std::string where =
            "stream " + std::to_string(track->index) + ", cue " + std::to_string(cue) + " " + At(block.offset);
        std::string inflated;
        if (track->zlib && frame.empty()) {
            return true; // no stream at all, and no text
        }
        if (track->zlib) {
            const std::string why = Inflate(frame, &inflated);
            if (!why.empty()) {
                return Refuse(where + ": its compressed frame " + why);
            }
        }
        const std::string &plain = track->zlib ? inflated : frame;
        const std::optional<TextSpan> span = FindCueText(LayoutOf(*track->format), plain);
        if (!span) {
            return true;
        }
        CueRequest request;
        request.site.stream = track->index;
        request.site.cue = cue;
        // Ticks times the scale in two parts, which cannot overflow; the
        // second rounds down, so the sum is the exact product rounded down.
        const __int128 ticks = static_cast<__int128>(clusterTimestamp) + relative;
        const __int128 part = ticks * static_cast<__int128>(timestampScale_ % 1000000);
        const __int128 ms = ticks * static_cast<__int128>(timestampScale_ / 1000000) +
                            (part >= 0 ? part / 1000000 : -((-part + 999999) / 1000000));
        request.site.ms = static_cast<int64_t>(std::max<__int128>(INT64_MIN, std::min<__int128>(INT64_MAX, ms)));
        request.format = *track->format;
        request.stored = plain.substr(span->offset, span->length);
        request.keepOneByte = span->offset == 0 && span->length == plain.size();
        ++plan_.cues;
        const CueAnswer answer = clean_(request);
        if (!answer.refusal.empty()) {
            return Refuse(where + ": " + answer.refusal);
        }
        if (answer.text == request.stored) {
            return true;
        }
        if (answer.text.size() > request.stored.size()) {
            return Refuse(where + ": the cleaned text is longer than the stored one");
        }
        ++plan_.cuesChanged;
        std::string cleaned = plain.substr(0, span->offset) + answer.text + plain.substr(span->offset + span->length);
        if (track->zlib) {
            cleaned = SmallestDeflate(cleaned);
            if (cleaned.empty() || cleaned.size() > frame.size()) {
                return Refuse(where + ": the cleaned frame takes " + std::to_string(cleaned.size()) +
                              " bytes compressed, more than the " + std::to_string(frame.size()) + " of its place");
            }
        }
        const std::string old = EncodeId(block) + EncodeSize(block.size, block.sizeLength) + head + frame;
        const uint64_t freed = frame.size() - cleaned.size();
        std::string rewritten = EncodeId(block);
        if (freed == 1) {
            // No Void is one byte long; a size field one byte longer is.
            if (block.sizeLength + 1 > maxSizeLength_) {
                return Refuse(where + ": one byte shorter, with no room for a longer size field: cannot write " +
                              "it back in its place");
            }
            rewritten += EncodeSize(block.size - 1, block.sizeLength + 1) + head + cleaned;
        } else {
            rewritten += EncodeSize(block.size - freed, block.sizeLength) + head + cleaned;
            if (freed >= 2) {
                const std::optional<std::string> fill = VoidOf(freed);
                if (!fill) {
                    return Refuse(where + ": no Void fills the " + std::to_string(freed) + " bytes it frees");
                }
                rewritten += *fill;
            }
        }
        plan_.edits.push_back({block.offset, rewritten});
        masters_.back().changes.push_back({block.offset + old.size(), Crc(old) ^ Crc(rewritten)});
        return true;
    }

    MediaBytes &in_;
    const CueCleanerFn &clean_;
    ContainerPlan plan_;
    size_t maxSizeLength_ = 8;
    uint64_t timestampScale_ = 1000000;
    std::vector<Track> tracks_;
    bool anyText_ = false;
    std::vector<Master> masters_;
};

} // namespace

ContainerPlan PlanMatroskaEdits(MediaBytes &in, const CueCleanerFn &clean)
{
    return Planner(in, clean).Run();
}

} // namespace kestrane
