// The Matroska/WebM in-place editor: small files built in memory, each with
// the cleaned file it must turn into, and the files it must refuse.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "media/matroska_edits.h"
#include "text/cue_cleaner.h"

namespace {

using kestrane::ContainerPlan;
using kestrane::CueAnswer;
using kestrane::CueCleanerFn;
using kestrane::CueRequest;
using kestrane::MediaBytes;
using kestrane::SubtitleFormat;
using namespace std::string_literals;

// The element IDs the files below are made of.
constexpr uint32_t kEbml = 0x1A45DFA3;
// An ID holds its own length marker in its leading bits, as EBML stores it. IdBytes therefore
// writes the number as it stands: four bytes for this one, two for 0x6D80 and one for 0xAE.
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kContentEncoding = 0x6240;
constexpr uint32_t kContentCompression = 0x5034;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCrc32 = 0xBF;

// ---- A tiny EBML writer ---------------------------------------------------

// The shortest size field that holds VALUE.
size_t SizeLength(uint64_t value)
{
    size_t length = 1;
    // A field of n bytes has 7n value bits, and the value with all of them set is reserved for an
    // unknown size. The largest usable value is thus 2^(7n) - 2: 126 fits in one byte, while 127
    // needs two.
    while (value > (uint64_t{1} << (7 * length)) - 2) {
        ++length;
    }
    return length;
}

// Writes VALUE big-endian with the marker bit just above its 7 * LENGTH value bits: 5 is 0x85 in
// one byte and 0x40 0x05 in two. VALUE must fit in those bits, or it would run into the marker.
std::string Vint(uint64_t value, size_t length)
{
    const uint64_t marked = value | uint64_t{1} << (7 * length);
    std::string out;
    // The test comes before the decrement takes effect, so the unsigned index runs from LENGTH - 1
    // down to 0 and stops without wrapping.
    for (size_t i = length; i-- > 0;) {
        out += static_cast<char>(marked >> (8 * i) & 0xFF);
    }
    return out;
}

std::string IdBytes(uint32_t id)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Tests all that is left of the ID above this byte, not just the byte itself. Leading zero
        // bytes are skipped, but a zero byte inside an ID would still be written.
        if ((id >> shift) != 0) {
            out += static_cast<char>(id >> shift & 0xFF);
        }
    }
    return out;
}

// A SIZELENGTH of 0 picks the shortest field. A given length may be longer than the body needs,
// which is how a shortened block keeps a header of the same length.
std::string El(uint32_t id, const std::string &body, size_t sizeLength = 0)
{
    return IdBytes(id) + Vint(body.size(), sizeLength != 0 ? sizeLength : SizeLength(body.size())) + body;
}

std::string Uint(uint32_t id, uint64_t value)
{
    std::string bytes;
    // The loop runs at least once, so 0 is written as one zero byte and not as an empty body.
    // Bytes go in at the front, lowest first, which leaves them big-endian: 1000 becomes 03 E8.
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    return El(id, bytes);
}

// The stored CRC-32 has its lowest byte first, unlike the big-endian integers that Uint writes.
std::string Le32(uint32_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
            static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 24 & 0xFF)};
}

// Starts from 0, zlib's initial value, and covers exactly the bytes given. Callers must leave out
// the CRC-32 element itself.
uint32_t Crc(const std::string &bytes)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// An eight-byte size field whose value bits are all ones, the form EBML keeps for "unknown".
// SizeLength never lets a real size take that form.
const std::string kUnknownSize = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s;

// A file as it is written and as cleaning must leave it, built side by
// side: what is not a text block is the same in both.
struct Twin {
    // Both sides are made by this writer and not by the code under test, so comparing them with
    // the planner's result is an independent check. They must be equally long, since an edit in
    // place moves nothing.
    std::string before;
    std::string after;
};

// For whatever cleaning must not touch, and for broken elements in files where only the written
// side is used.
Twin Same(const std::string &bytes)
{
    return {bytes, bytes};
}

// Joins each side with its own kind. Because the parts have equal lengths on both sides, what
// follows a changed block keeps its offset.
Twin operator+(const Twin &a, const Twin &b)
{
    return {a.before + b.before, a.after + b.after};
}

// A master element around BODY; with CRC a CRC-32 first, computed over each
// side's own bytes. Size fields keep the length of the file as written.
Twin Master(uint32_t id, const Twin &body, bool crc = false, bool unknown = false)
{
    // The CRC is taken over the children alone and then put in front of them. An edited child thus
    // changes the CRC on its own side, while a master with equal sides keeps the same one.
    const auto side = [&](const std::string &bytes, size_t length) {
        const std::string inner = crc ? El(kCrc32, Le32(Crc(bytes))) + bytes : bytes;
        return unknown ? IdBytes(id) + kUnknownSize + inner : El(id, inner, length);
    };
    // The CRC-32 element adds 6 bytes: one of ID, one of size and four of value. The length comes
    // from the written side and is used for both, so the cleaned side cannot end up with a
    // different size field.
    const size_t length = SizeLength(body.before.size() + (crc ? 6 : 0));
    return {side(body.before, length), side(body.after, length)};
}

// The header before the frame is four bytes: track number, two of time and one of flags. The track
// number has a single byte, so it must not be above 126.
std::string BlockBody(uint64_t track, int16_t time, uint8_t flags, const std::string &frame)
{
    // Going through the unsigned type makes the shift below work on the two's complement bits: a
    // time of -40 becomes 0xFFD8 and is written as FF D8.
    const auto t = static_cast<uint16_t>(time);
    return Vint(track, 1) + static_cast<char>(t >> 8) + static_cast<char>(t & 0xFF) + static_cast<char>(flags) + frame;
}

// A block of frame BEFORE that cleaning turns into one of AFTER in the same
// place: a Void after it for what it frees, or for one byte a longer size.
Twin Block(uint32_t id, uint64_t track, int16_t time, const std::string &before, const std::string &after,
           size_t sizeLength = 0, uint8_t flags = 0)
{
    const std::string old = BlockBody(track, time, flags, before);
    // Fixed by the old body and used again for the cleaned block, so that its frame starts at the
    // same byte as before.
    const size_t length = sizeLength != 0 ? sizeLength : SizeLength(old.size());
    const std::string written = El(id, old, length);
    const std::string body = BlockBody(track, time, flags, after);
    // AFTER must not be longer than BEFORE, or this unsigned difference would wrap round.
    const size_t freed = before.size() - after.size();
    // A single byte cannot hold a Void, which needs an ID and a size. The size field takes the
    // byte instead: "Hi~" is A3 87 and 7 bytes, "Hi" is A3 40 06 and 6 bytes, 9 in all either way.
    if (freed == 1) {
        return {written, El(id, body, length + 1)};
    }
    std::string cleaned = El(id, body, length);
    // The Void takes exactly the freed bytes. For 2 it is EC 80 with no data, and for 128 it has a
    // one-byte size and 126 bytes of data. For 129 a one-byte size would leave 127 bytes, which
    // that field cannot state, so the size takes two bytes and the data is 126 again. With nothing
    // freed there is no Void.
    if (freed >= 2) {
        const size_t voidLength = freed - 2 <= 126 ? 1 : 2;
        cleaned += "\xEC" + Vint(freed - 1 - voidLength, voidLength) + std::string(freed - 1 - voidLength, '\0');
    }
    return {written, cleaned};
}

Twin Simple(uint64_t track, int16_t time, const std::string &before, const std::string &after)
{
    return Block(kSimpleBlock, track, time, before, after, 0, 0x80);
}

// A block that cleaning leaves as it is; other tracks and plain text use it.
Twin Simple(uint64_t track, int16_t time, const std::string &frame)
{
    return Simple(track, time, frame, frame);
}

Twin Group(uint64_t track, int16_t time, const std::string &before, const std::string &after, bool crc = false)
{
    // A second element follows the Block, so what the Block frees has to be filled inside the
    // group, before that element, which stays where it was. With CRC the group's checksum changes
    // whenever its frame does.
    return Master(kBlockGroup, Block(kBlock, track, time, before, after) + Same(Uint(0x9B, 2000)), crc);
}

Twin Cluster(uint64_t timestamp, const Twin &blocks, bool crc = false, bool unknown = false)
{
    // The timestamp comes first, ahead of the blocks whose times are counted from it.
    return Master(kCluster, Same(Uint(0xE7, timestamp)) + blocks, crc, unknown);
}

// The DocType is a parameter because it decides the format the plan names, and an unknown one
// makes the plan a refusal.
std::string Header(const std::string &docType = "matroska")
{
    return El(kEbml, Uint(0x4286, 1) + Uint(0x42F7, 1) + Uint(0x42F2, 4) + Uint(0x42F3, 8) + El(0x4282, docType) +
                         Uint(0x4287, 4) + Uint(0x4285, 2));
}

std::string Track(uint64_t number, const std::string &codec, const std::string &more = "")
{
    // The number is what blocks refer to, and it need not match the track's place in Tracks. MORE
    // goes at the end of the entry, where the encodings are added.
    return El(kTrackEntry, Uint(0xD7, number) + Uint(0x73C5, number * 1000) + Uint(0x83, 17) + El(0x86, codec) + more);
}

// ContentEncodings of one encoding of TYPE over the frames, with SETTINGS
// (a ContentCompression or a ContentEncryption).
std::string Encodings(uint64_t type, const std::string &settings)
{
    return El(kContentEncodings,
              El(kContentEncoding, Uint(0x5031, 0) + Uint(0x5032, 1) + Uint(0x5033, type) + settings));
}

std::string Compression(uint64_t algorithm, const std::string &settings = "")
{
    // With empty settings the element is left out altogether and not written with an empty body.
    return El(kContentCompression, Uint(0x4254, algorithm) + (settings.empty() ? "" : El(0x4255, settings)));
}

// A whole file: the EBML header, then a Segment of Info, Tracks (TRACKS,
// TrackEntry elements), BODY (clusters) and Cues.
Twin File(const std::string &tracks, const Twin &body, const std::string &docType = "matroska",
          uint64_t timestampScale = 1000000, bool segmentCrc = false, bool unknownSegment = false)
{
    const std::string info = El(kInfo, Uint(0x2AD7B1, timestampScale) + El(0x4D80, "writer"));
    // The Cues follow the last cluster, so the walk must go on past the clusters, and a final
    // cluster of unknown size has to end where they begin.
    const std::string cues = El(kCues, El(0xBB, Uint(0xB3, 0) + El(0xB7, Uint(0xF7, 1) + Uint(0xF1, 50))));
    return Same(Header(docType)) +
           Master(kSegment, Same(info) + Same(El(kTracks, tracks)) + body + Same(cues), segmentCrc, unknownSegment);
}

std::string Deflate(const std::string &text, int level)
{
    // compressBound gives the most that the compressed form can take. compress2 then sets SIZE to
    // what it used, and the string is cut to that length.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
                              static_cast<uLong>(text.size()), level));
    out.resize(size);
    return out;
}

std::string Inflate(const std::string &in)
{
    // 64 KiB is room for the short texts used here. A longer result would make uncompress fail and
    // the check with it.
    std::string out(1 << 16, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(in.data()),
                               static_cast<uLong>(in.size())));
    out.resize(size);
    return out;
}

// ---- Planning and the properties of every plan ------------------------------

CueAnswer Cleaned(const CueRequest &request)
{
    // Runs the real cue cleaner with the default rules, so these tests cover the editor and the
    // cleaner together. Only the text is passed on.
    CueAnswer answer;
    answer.text = kestrane::CleanStoredCue(request.stored, request.format, kestrane::DefaultMarkupRules()).text;
    return answer;
}

// A cleaner that takes away the first '~', which no markup rule can do: it
// frees exactly one byte.
CueAnswer WithoutTilde(const CueRequest &request)
{
    CueAnswer answer;
    answer.text = request.stored;
    const size_t at = answer.text.find('~');
    // Text without a "~" comes back unchanged, so a second pass over the cleaned file asks for no
    // edits, as ExpectCleaned demands.
    if (at != std::string::npos) {
        answer.text.erase(at, 1);
    }
    return answer;
}

// What one planning run gave: the plan, the file with its edits applied, and the requests in the
// order the cleaner got them.
struct Outcome {
    ContainerPlan plan;
    std::string output;
    std::vector<CueRequest> requests;
};

// Plans FILE and applies the plan, which must be sorted, without overlaps
// and inside the file.
Outcome Plan(const std::string &file, const CueCleanerFn &clean = Cleaned)
{
    Outcome outcome;
    MediaBytes in(file);
    // Each request is recorded before it is passed on, so it is kept even when the cleaner refuses
    // it.
    outcome.plan = kestrane::PlanMatroskaEdits(in, [&](const CueRequest &request) {
        outcome.requests.push_back(request);
        return clean(request);
    });
    outcome.output = file;
    // The end of the edit before. An edit may start right there but not earlier.
    uint64_t end = 0;
    for (const kestrane::ByteEdit &edit : outcome.plan.edits) {
        EXPECT_GE(edit.offset, end) << "edits out of order or overlapping";
        EXPECT_LE(edit.offset + edit.bytes.size(), file.size());
        // The checks above report a bad edit but do not stop the test. This condition keeps such
        // an edit from being applied, as an offset past the end would make replace throw.
        if (edit.offset >= end && edit.offset + edit.bytes.size() <= file.size()) {
            // As many bytes are taken out as are put in, so the length stays the same and the
            // offsets of later edits still hold.
            outcome.output.replace(edit.offset, edit.bytes.size(), edit.bytes);
        }
        end = edit.offset + edit.bytes.size();
    }
    return outcome;
}

// Shows where two files first differ.
std::string FirstDifference(const std::string &a, const std::string &b)
{
    // Stops at the end of the shorter string. A result equal to both sizes therefore means that
    // the strings are the same.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

// FILE.before planned and edited is exactly FILE.after, and that planned
// again gives no edits.
void ExpectCleaned(const Twin &file, const CueCleanerFn &clean = Cleaned, const std::string &format = "Matroska")
{
    // The first pass checks the result byte for byte, and the second runs on that result to show
    // that cleaning has settled.
    const Outcome first = Plan(file.before, clean);
    EXPECT_EQ("", first.plan.refusal);
    EXPECT_EQ(format, first.plan.format);
    // Checks the test's own writer before the planner is judged by it. A failure returns from this
    // helper only, and the caller goes on with its next row.
    ASSERT_EQ(file.after.size(), file.before.size()) << "the writer's two sides differ in length";
    // Compared as a boolean with a short message, since printing two binary files would bury the
    // difference.
    EXPECT_TRUE(first.output == file.after) << FirstDifference(first.output, file.after);
    // Edits are expected exactly when the two sides differ, so a plan that rewrites bytes with the
    // same bytes fails here.
    EXPECT_EQ(file.before == file.after, first.plan.edits.empty());
    // The Void elements, longer size fields and new CRCs of the first pass are now input, so this
    // also shows that the planner can read what it writes.
    const Outcome again = Plan(first.output, clean);
    EXPECT_EQ("", again.plan.refusal);
    EXPECT_TRUE(again.plan.edits.empty());
    // A cue counts whether or not it changes, so both passes must find the same number.
    EXPECT_EQ(first.plan.cues, again.plan.cues);
    EXPECT_EQ(0u, again.plan.cuesChanged);
}

const std::string kSubRip = Track(1, "S_TEXT/UTF8");

// ---- Cleaned files ------------------------------------------------------------

TEST(MatroskaEdits, CleanedInPlace)
{
    // Eight commas stand before the Text field, and commas after them belong to the text, as in
    // "a,b". The row with a whole Dialogue line has nine, for it carries two times where this form
    // has one number fewer.
    const std::string event = "7,0,Default,,0,0,0,,";
    // Cleaning frees 129 bytes: 13 of "<font color=" with its quote, 107 of "x", 2 that end the
    // tag and 7 of "</font>". That is the first length at which the Void needs a two-byte size.
    const std::string font = "<font color=\"" + std::string(107, 'x') + "\">Hi</font>";
    struct Case {
        const char *what;
        Twin file;
        // Rows that need another cleaner name it; the rest use the real one.
        CueCleanerFn clean = Cleaned;
        std::string format = "Matroska";
    };
    const Case cases[] = {
        {"SubRip: the whole frame, a block left as it is beside it",
         File(kSubRip, Cluster(0, Simple(1, 0, "<i>Hello</i>\n", "Hello\n") + Simple(1, 500, "Plain") +
                                      Simple(1, 900, "a <b>b</b>\r\n<u>c</u>", "a b\r\nc")))},
        {"ASS and SSA, every CodecID: the Text field of the event",
         File(Track(1, "S_TEXT/ASS") + Track(2, "S_TEXT/SSA") + Track(3, "S_ASS") + Track(4, "S_SSA"),
              Cluster(0, Simple(1, 0, event + "{\\an8}Top {\\i1}line{\\i0}", event + "Top line") +
                             Simple(2, 0, event + "<i>a,b</i>", event + "a,b") +
                             Simple(3, 0, "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}x",
                                    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x") +
                             Simple(4, 0, "{\\b1}" + event + "x"))) /* the braces stand in a field, not the text */},
        {"WebVTT, both CodecIDs, in WebM",
         File(
             Track(1, "S_TEXT/WEBVTT") + Track(2, "D_WEBVTT/SUBTITLES"),
             Cluster(0, Simple(1, 0, "<v Bob>Hi</v>", "Hi") + Simple(2, 0, "<c.yellow>x</c> &amp; {y}", "x &amp; {y}")),
             "webm"),
         Cleaned, "WebM"},
        {"a NUL ends the text: the bytes after it stay",
         File(kSubRip, Cluster(0, Simple(1, 0, "<i>Hi</i>\0<b>x"s, "Hi\0<b>x"s)))},
        {"two bytes freed: a Void of no data", File(Track(1, "S_TEXT/WEBVTT"), Cluster(0, Simple(1, 0, "<>Hi", "Hi")))},
        {"129 bytes freed: a Void's one-byte size would be all ones",
         File(kSubRip, Cluster(0, Simple(1, 0, font, "Hi")))},
        {"one byte freed: the size field grows", File(kSubRip, Cluster(0, Simple(1, 0, "Hi~", "Hi"))), WithoutTilde},
        {"one byte freed from a two-byte size field",
         File(kSubRip, Cluster(0, Block(kSimpleBlock, 1, 0, "Hi~", "Hi", 2))), WithoutTilde},
        {"a Block in a BlockGroup", File(kSubRip, Cluster(0, Group(1, 0, "<i>a</i>", "a") + Group(1, 10, "b", "b") +
                                                                 Simple(1, 20, "{\\i1}c", "c")))},
        {"unknown-size Clusters in an unknown-size Segment",
         File(kSubRip,
              Cluster(0, Simple(1, 0, "<i>a</i>", "a"), false, true) +
                  Cluster(1000, Simple(1, 0, "<b>b</b>", "b") + Same("\xEC\x81"s + '\0'), false, true),
              "matroska", 1000000, false, true)},
        {"an unknown-size Cluster ends at a known-size one",
         File(kSubRip,
              Cluster(0, Simple(1, 0, "<i>a</i>", "a"), false, true) + Cluster(1000, Simple(1, 0, "<b>b</b>", "b")))},
        {"CRC-32 of the Segment, a Cluster and a BlockGroup; a Cluster without edits keeps its own",
         File(kSubRip,
              Cluster(0,
                      Simple(1, 0, "<i>a</i>", "a") + Group(1, 5, "<b>b</b>", "b", true) + Group(1, 9, "c", "c", true),
                      true) +
                  Cluster(1000, Simple(1, 0, "plain"), true) +
                  Cluster(2000, Group(1, 0, "<u>d</u>", "d", true) + Simple(1, 0, "<s>e</s>", "e")),
              "matroska", 1000000, true)},
        {"video, audio, bitmap and encrypted tracks are left alone",
         File(Track(1, "V_VP9") + Track(2, "A_OPUS") + Track(3, "S_HDMV/PGS") +
                  Track(4, "S_VOBSUB", Encodings(1, El(0x5035, Uint(0x47E1, 5)))) + Track(5, "S_TEXT/UTF8"),
              Cluster(0, Simple(1, 0, "<i>v</i>") + Simple(2, 0, "<i>a</i>") + Simple(3, 0, "<i>p</i>") +
                             Simple(4, 0, "<i>s</i>") + Simple(7, 0, "<i>no such track</i>") +
                             Simple(5, 0, "<i>t</i>", "t")))},
        {"an ASS event without a Text field", File(Track(1, "S_ASS"), Cluster(0, Simple(1, 0, "1,0,{\\i1}x")))},
        {"a file without text tracks", File(Track(1, "V_AV1"), Cluster(0, Simple(1, 0, "<i>v</i>")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCleaned(c.file, c.clean, c.format);
    }
}

// A zlib-compressed text track: its cleaned frames come back compressed in
// the old frames' places.
TEST(MatroskaEdits, ZlibTrackRoundTrip)
{
    const std::string text = "<i>" + std::string(40, 'a') + "</i>\n<b>Second line</b>";
    const std::string cleaned = std::string(40, 'a') + "\nSecond line";
    // The test relies on the cleaned frame coming out at least two bytes shorter than this one, as
    // it looks for a Void behind it.
    const std::string compressed = Deflate(text, 1);
    const std::string block = El(kSimpleBlock, BlockBody(1, 0, 0x80, compressed));
    // A second block whose text has no markup, to show that it is neither recompressed nor moved.
    // A new compression of the same text could give other bytes.
    const std::string plain = El(kSimpleBlock, BlockBody(1, 5, 0x80, Deflate("plain", 9)));
    const std::string file =
        File(Track(1, "S_TEXT/UTF8", Encodings(0, Compression(0))), Cluster(0, Same(block + plain), true)).before;

    const Outcome first = Plan(file);
    ASSERT_EQ("", first.plan.refusal);
    // Stops here on any other count, because the next lines index the requests.
    ASSERT_EQ(2u, first.requests.size());
    // The cleaner must get the inflated text, not the stored bytes.
    EXPECT_EQ(text, first.requests[0].stored);
    EXPECT_EQ("plain", first.requests[1].stored);
    EXPECT_EQ(1u, first.plan.cuesChanged);

    // The block, rewritten: the same header, the cleaned text compressed,
    // and a Void to the old block's end.
    const size_t at = file.find(block);
    // The edit keeps the block's total length, so the rewritten block and its Void are found at
    // the old offset with the old size.
    const std::string rewritten = first.output.substr(at, block.size());
    ASSERT_EQ('\xA3', rewritten[0]);
    const size_t sizeLength = 1;
    // Clears the marker bit of the one-byte size field. What is left counts the block header and
    // the compressed frame, but not the Void.
    const size_t size = static_cast<uint8_t>(rewritten[1]) & 0x7F;
    EXPECT_EQ(BlockBody(1, 0, 0x80, ""), rewritten.substr(1 + sizeLength, 4));
    // Skips the ID, the size and the four header bytes. The frame is inflated before it is
    // compared, because its compressed bytes depend on zlib's level and version.
    EXPECT_EQ(cleaned, Inflate(rewritten.substr(1 + sizeLength + 4, size - 4)));
    const size_t voidAt = 1 + sizeLength + size;
    // Makes sure that both the Void's ID and its size byte exist before they are read.
    ASSERT_LT(voidAt + 1, rewritten.size());
    EXPECT_EQ('\xEC', rewritten[voidAt]);
    // The Void must end exactly where the old block did. The 2 stands for its own ID and size
    // byte.
    EXPECT_EQ(rewritten.size() - voidAt - 2, static_cast<uint8_t>(rewritten[voidAt + 1]) & 0x7Fu);

    // Nothing else changed but the cluster's CRC, which is that of its new
    // payload.
    const std::string cluster = Cluster(0, Same(block + plain), true).before;
    const size_t clusterAt = file.find(cluster);
    const size_t payloadAt = clusterAt + 4 + 1 + 6; // ID, size, CRC-32 element
    // The 11 bytes before the payload are not part of the checksum. Its stored value is the four
    // bytes right in front of the payload.
    EXPECT_EQ(Le32(Crc(first.output.substr(payloadAt, cluster.size() - 11))), first.output.substr(payloadAt - 4, 4));
    // Starts from the old file and takes over just the two ranges checked above. A change at any
    // other byte makes the comparison fail.
    std::string expected = file;
    expected.replace(at, block.size(), rewritten);
    expected.replace(payloadAt - 4, 4, first.output.substr(payloadAt - 4, 4));
    EXPECT_TRUE(expected == first.output) << FirstDifference(expected, first.output);

    const Outcome again = Plan(first.output);
    EXPECT_EQ("", again.plan.refusal);
    EXPECT_TRUE(again.plan.edits.empty());
}

// Where each cue lies, as the cleaner is told: the track's place in Tracks,
// the block's number in its track, and its start in milliseconds.
TEST(MatroskaEdits, CueSites)
{
    // The tracks are numbered 9, 4 and 2, so a stream given by number instead of by place would
    // show up at once. Stream 1 is track 4 and stream 2 is track 2.
    const std::string event = "0,0,Default,,0,0,0,,";
    const std::string file =
        File(Track(9, "V_VP8") + Track(4, "S_TEXT/UTF8") + Track(2, "S_ASS"),
             Cluster(1000, Simple(4, -40, "a") + Simple(9, 0, "v") + Group(2, 0, event + "b", event + "b") +
                               Simple(2, 7, "no text field") + Simple(2, 8, event + "c")) +
                 Cluster(2000, Simple(4, 32767, "d")),
             "matroska", 100000)
            .before;
    struct Site {
        size_t stream;
        size_t cue;
        int64_t ms;
        const char *text;
    };
    // At 100 us a tick: (1000 - 40) ticks are 96 ms, and 1008 are 100.8.
    const Site expected[] = {{1, 1, 96, "a"}, {2, 1, 100, "b"}, {2, 3, 100, "c"}, {1, 2, 3476, "d"}};
    // The block without a Text field is not shown to the cleaner but still takes number 2 in its
    // track, so "c" is cue 3. The last time is 2000 + 32767 ticks, 3476.7 ms, cut to 3476.
    const Outcome outcome = Plan(file);
    EXPECT_EQ("", outcome.plan.refusal);
    ASSERT_EQ(std::size(expected), outcome.requests.size());
    // The plan counts the cues given to the cleaner, so the event without a text field is left out
    // here too.
    EXPECT_EQ(std::size(expected), outcome.plan.cues);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(expected[i].stream, outcome.requests[i].site.stream);
        EXPECT_EQ(expected[i].cue, outcome.requests[i].site.cue);
        EXPECT_EQ(expected[i].ms, outcome.requests[i].site.ms);
        EXPECT_EQ(expected[i].text, outcome.requests[i].stored);
        EXPECT_EQ(i == 0 || i == 3 ? SubtitleFormat::kSubRip : SubtitleFormat::kAss, outcome.requests[i].format);
    }
}

// Walking a file with large video frames reads their headers, not them.
TEST(MatroskaEdits, ReadsLittleMoreThanTheTextBlocks)
{
    // Each of the eight clusters has 356 KiB of video around one short cue, nearly 2.8 MiB in all.
    Twin clusters = Same("");
    for (int i = 0; i < 8; ++i) {
        clusters = clusters + Cluster(static_cast<uint64_t>(i) * 1000, Simple(1, 0, std::string(256 * 1024, 'v')) +
                                                                           Simple(2, 0, "<i>cue</i>", "cue") +
                                                                           Simple(1, 40, std::string(100 * 1024, 'w')));
    }
    const Twin file = File(Track(1, "V_VP9") + Track(2, "S_TEXT/UTF8"), clusters);
    // A real file, because this test measures reads through a descriptor, while the other tests
    // plan from a string in memory.
    const std::string path = testing::TempDir() + "test_matroska_edits.mkv";
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(file.before.size(), std::fwrite(file.before.data(), 1, file.before.size(), out));
    ASSERT_EQ(0, std::fclose(out));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MediaBytes in(fd, file.before.size());
    const ContainerPlan plan = kestrane::PlanMatroskaEdits(in, Cleaned);
    // The plan is complete and the counter below is kept in memory, so the file can go before the
    // checks, and a failed check leaves nothing behind.
    close(fd);
    std::remove(path.c_str());
    EXPECT_EQ("", plan.refusal);
    EXPECT_EQ(8u, plan.cuesChanged);
    // A window at each of the 24 blocks and a few for the rest: 4 KiB each.
    EXPECT_LT(in.bytesRead(), uint64_t{40} * 4096) << "of " << file.before.size();
}

// ---- Refused files -----------------------------------------------------------

TEST(MatroskaEdits, Refusals)
{
    // Gives the offset of the first match as it appears in a refusal. A needle that is not found
    // gives npos, a huge number that matches no message.
    const auto at = [](const std::string &file, const std::string &needle) {
        return std::to_string(file.find(needle));
    };
    // The flags are 0x82 where the other blocks have 0x80, and the added bit makes the block a
    // laced one, with two texts in a single block.
    const std::string laced = El(kSimpleBlock, BlockBody(2, 0, 0x82, "\x01\x02<i>a</i><i>b</i>"));
    // Eight bytes is the longest size field there is, so the single freed byte cannot go into a
    // longer one.
    const std::string tooLong = Block(kSimpleBlock, 1, 0, "Hi~", "Hi", 8).before;
    const std::string cluster = Cluster(0, Simple(1, 0, "<i>a</i>")).before;
    const std::string good = File(kSubRip, Cluster(0, Simple(1, 0, "<i>a</i>"))).before;
    // The size byte is 0 and has no marker bit, so its length cannot be told. The s suffix keeps
    // the NUL in the string; the refusal names that byte, the last but one.
    const std::string badSize = El(kCluster, Uint(0xE7, 0) + "\xA3\x00\x81"s);
    // The first set bit of 0x08 is the fifth, which would make an ID of five bytes, more than the
    // four allowed. It stands 8 bytes in: four of ID, one of size and three of timestamp.
    const std::string badId = El(kCluster, Uint(0xE7, 0) + "\x08\x81\x00"s);
    // Put together by hand, as an unknown size takes the place of the field that El would write.
    const std::string openGroup = IdBytes(kBlockGroup) + kUnknownSize + El(kBlock, BlockBody(1, 0, 0, "x"));
    // Periodic text compresses to a few bytes; with scattered bytes taken
    // away it does not, though it is shorter.
    std::string periodic;
    for (int i = 0; i < 200; ++i) {
        periodic += "ab";
    }
    // Compressed at the highest level, so the old frame leaves as little room as possible for the
    // new one.
    const std::string tight = El(kSimpleBlock, BlockBody(1, 0, 0, Deflate(periodic, 9)));
    // Keeps about three characters in four by a fixed sequence of numbers. The text gets shorter
    // but loses its pattern and so compresses worse. The seed is a constant and the unsigned
    // product wraps in a defined way, so the outcome is the same on each run.
    const CueCleanerFn scatter = [](const CueRequest &request) {
        CueAnswer answer;
        uint32_t state = 12345;
        for (char c : request.stored) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16 & 3) != 0) {
                answer.text += c;
            }
        }
        return answer;
    };
    // A refusal from the cleaner must stop the whole plan, with the place of the cue put in front
    // of its words.
    const CueCleanerFn refusing = [](const CueRequest &) {
        CueAnswer answer;
        answer.refusal = "not UTF-8";
        return answer;
    };
    struct Case {
        const char *what;
        std::string file;
        // Just the beginning of the message. Rows leave out an ending that depends on zlib or on a
        // compressed size.
        std::string refusal;
        CueCleanerFn clean = Cleaned;
    };
    // These files are built before the table because their expected messages hold offsets that are
    // looked up in them.
    const std::string lacedFile = File(Track(2, "S_TEXT/UTF8"), Cluster(0, Same(laced))).before;
    const std::string tooLongFile = File(kSubRip, Cluster(0, Same(tooLong))).before;
    const std::string badSizeFile = File(kSubRip, Same(badSize)).before;
    const std::string badIdFile = File(kSubRip, Same(badId)).before;
    const std::string openGroupFile = File(kSubRip, Cluster(0, Same(openGroup))).before;
    const std::string tightFile =
        File(Track(1, "S_TEXT/UTF8", Encodings(0, Compression(0))), Cluster(0, Same(tight))).before;
    const std::string garbleFile =
        File(Track(1, "S_TEXT/UTF8", Encodings(0, Compression(0))), Cluster(0, Simple(1, 0, "<i>not zlib</i>"))).before;
    std::string pastEnd = good;
    pastEnd[pastEnd.find(cluster) + 4] = '\xC0'; // a size of 64, past the Segment's end
    // The Segment still states its full size, so after losing 20 bytes it reaches past the end of
    // the file, which counts as its parent's end.
    const std::string cut = good.substr(0, good.size() - 20);
    // Everything after the header. Added to the whole file once more, it makes a second Segment
    // that starts at the old file's end.
    const std::string segment = good.substr(Header().size());
    const size_t segmentEnd = good.size();
    const Case cases[] = {
        {"header stripping", File(Track(3, "S_TEXT/UTF8", Encodings(0, Compression(3, "\x01"))), Same("")).before,
         "track 3 (S_TEXT/UTF8) uses header stripping: cannot clean it"},
        {"bzlib", File(Track(3, "S_TEXT/ASS", Encodings(0, Compression(1))), Same("")).before,
         "track 3 (S_TEXT/ASS) is compressed with bzlib: cannot clean it"},
        {"encryption", File(Track(3, "S_TEXT/UTF8", Encodings(1, El(0x5035, Uint(0x47E1, 5)))), Same("")).before,
         "track 3 (S_TEXT/UTF8) is encrypted: cannot clean it"},
        {"lacing", lacedFile, "laced text block in track 2 at byte " + at(lacedFile, laced)},
        {"one byte freed and an 8-byte size field", tooLongFile,
         "stream 0, cue 1 at byte " + at(tooLongFile, tooLong) +
             ": one byte shorter, with no room for a longer size field: cannot write it back in its place",
         WithoutTilde},
        {"compressed, the cleaned frame does not fit", tightFile,
         "stream 0, cue 1 at byte " + at(tightFile, tight) + ": the cleaned frame takes", scatter},
        {"a frame that is not zlib", garbleFile,
         "stream 0, cue 1 at byte " + at(garbleFile, El(kSimpleBlock, BlockBody(1, 0, 0x80, "<i>not zlib</i>"))) +
             ": its compressed frame does not inflate: "},
        {"the cleaner's refusal, with where", good,
         "stream 0, cue 1 at byte " + at(good, El(kSimpleBlock, BlockBody(1, 0, 0x80, "<i>a</i>"))) + ": not UTF-8",
         refusing},
        {"a Cluster past the Segment's end", pastEnd,
         "a Cluster at byte " + at(good, cluster) + " reaches past its parent's end at byte " +
             std::to_string(segmentEnd)},
        {"a file cut short", cut,
         "a Segment at byte " + std::to_string(Header().size()) + " reaches past its parent's end at byte " +
             std::to_string(cut.size())},
        {"a size field of no length", badSizeFile,
         "a bad size field at byte " + std::to_string(badSizeFile.find(badSize) + badSize.size() - 2)},
        {"an unknown-size BlockGroup", openGroupFile,
         "a BlockGroup at byte " + at(openGroupFile, openGroup) +
             " has an unknown size, which only a Segment or a Cluster may have"},
        {"a Cluster before the Tracks", Header() + El(kSegment, cluster + El(kTracks, kSubRip)),
         "a Cluster at byte " + std::to_string(Header().size() + 5) + " before the Tracks"},
        {"another DocType", File(kSubRip, Same(""), "mka").before, "the DocType is \"mka\", neither matroska nor webm"},
        {"two Segments", good + segment,
         "a second Segment at byte " + std::to_string(good.size()) + ": only files of one Segment can be cleaned"},
        {"not EBML", "RIFF....WAVE", "no EBML header at byte 0"},
        {"a bad element ID", badIdFile, "a bad element ID at byte " + std::to_string(badIdFile.find(badId) + 8)},
        {"no EBML header", El(kSegment, ""), "no EBML header at byte 0"},
        {"empty", "", "the file is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Plan(c.file, c.clean);
        // The refusal is cut to the expected length. One that is shorter, or empty because the
        // file was accepted, does not match.
        EXPECT_EQ(c.refusal, outcome.plan.refusal.substr(0, c.refusal.size()));
        // A refused file gets no edits at all, not even for cues that were planned before the
        // trouble was met.
        EXPECT_TRUE(outcome.plan.edits.empty());
    }
}

} // namespace
