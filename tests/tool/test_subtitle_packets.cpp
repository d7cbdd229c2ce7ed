// The cue text of subtitle packets: the format of each text codec, and where
// the text stands in its packets.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "media/subtitle_packets.h"
#include "mp4_boxes.h"

namespace {

using kestrane::PacketText;
using kestrane::SubtitleFormat;
using namespace std::string_literals;

// A 16-bit big-endian number, as MP4 timed text writes its lengths.
std::string Be16(uint32_t value)
{
    // The braces build a string of exactly two characters, so a zero byte is kept rather than
    // ending the string: 16 gives 0x00 0x10. Bits above the low sixteen are dropped.
    return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

using mp4boxes::Box;

// A style record over the characters [start, end), its font, face, size
// and colour made up.
std::string StyleRecord(uint32_t start, uint32_t end)
{
    // Three 16-bit numbers, two bytes and four more make a record of twelve bytes. The last
    // literal needs its s suffix because it holds a zero byte, at which a plain C string would
    // stop.
    return Be16(start) + Be16(end) + Be16(1) + "\x01\x12" + "\xFF\xFF\x00\xFF"s;
}

// COUNT is written as given and not worked out from RECORDS, so the caller keeps the two in step.
std::string StyleBox(const std::string &records, uint32_t count)
{
    return Box("styl", Be16(count) + records);
}

// An MP4 timed text sample: the text after its length, then BOXES.
std::string TimedText(const std::string &text, const std::string &boxes = "")
{
    // The length covers the text alone, so whatever follows it is boxes and not cue text. It must
    // fit in 16 bits, and a NUL inside the text is counted like any other byte.
    return Be16(static_cast<uint32_t>(text.size())) + text + boxes;
}

// The pointer borrows the string's storage and holds only while PACKET lives unchanged.
const uint8_t *Bytes(const std::string &packet)
{
    return reinterpret_cast<const uint8_t *>(packet.data());
}

// The size passed is that of the packet alone, without the terminator std::string keeps after it,
// so a text that runs to the packet's end must be bounded by the size.
std::optional<PacketText> Find(AVCodecID codec, const std::string &packet)
{
    return kestrane::FindPacketText(codec, Bytes(packet), packet.size());
}

TEST(SubtitlePackets, FormatOfEachTextCodec)
{
    struct Case {
        AVCodecID codec;
        // Empty for a codec whose packets carry no cue text, such as bitmap subtitles or video.
        std::optional<SubtitleFormat> format;
    };
    // MP4 timed text shares SubRip's format, and the two Matroska-style names ASS and SSA share
    // one. SUBRIP and SRT are separate ids in FFmpeg, so each needs its own row.
    const Case cases[] = {
        {AV_CODEC_ID_SUBRIP, SubtitleFormat::kSubRip},
        {AV_CODEC_ID_SRT, SubtitleFormat::kSubRip},
        {AV_CODEC_ID_TEXT, SubtitleFormat::kSubRip},
        {AV_CODEC_ID_MOV_TEXT, SubtitleFormat::kSubRip},
        {AV_CODEC_ID_WEBVTT, SubtitleFormat::kWebVtt},
        {AV_CODEC_ID_ASS, SubtitleFormat::kAss},
        {AV_CODEC_ID_SSA, SubtitleFormat::kAss},
        {AV_CODEC_ID_DVD_SUBTITLE, std::nullopt},
        {AV_CODEC_ID_HDMV_PGS_SUBTITLE, std::nullopt},
        {AV_CODEC_ID_H264, std::nullopt},
        {AV_CODEC_ID_NONE, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.format, kestrane::TextSubtitleFormat(c.codec)) << avcodec_get_name(c.codec);
    }
}

TEST(SubtitlePackets, WhereTheTextStands)
{
    // Eight commas end eight fields, two of them empty, in 20 bytes. Hence the offset 20 in the
    // ASS and SSA rows below.
    const std::string matroskaFields = "0,0,Default,,0,0,0,,";
    // A script line has the start and end times that the stored form lacks, and no read order,
    // which makes nine fields before Text.
    const std::string dialogue = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,";
    struct Case {
        const char *what;
        AVCodecID codec;
        std::string packet;
        std::optional<PacketText> span;
    };
    // Offsets count from the packet's first byte and lengths stop at the first NUL or the packet's
    // end. "{\i1}Hi, there" is 14 bytes long, as a comma inside Text separates nothing. A timed
    // text length of 16 with two bytes behind it gives 2. A packet too short for its length field
    // gives an empty text at 0, not 2, while ASS without its full run of fields gives no span.
    const Case cases[] = {
        {"SubRip, all of it", AV_CODEC_ID_SUBRIP, "<i>Hi</i>\nthere", PacketText{SubtitleFormat::kSubRip, 0, 15}},
        {"plain text", AV_CODEC_ID_TEXT, "Hi", PacketText{SubtitleFormat::kSubRip, 0, 2}},
        {"WebVTT, all of it", AV_CODEC_ID_WEBVTT, "<v Bob>Hi", PacketText{SubtitleFormat::kWebVtt, 0, 9}},
        {"a NUL ends the text", AV_CODEC_ID_SUBRIP, "ab\0cd"s, PacketText{SubtitleFormat::kSubRip, 0, 2}},
        {"a NUL first", AV_CODEC_ID_SRT, "\0abc"s, PacketText{SubtitleFormat::kSubRip, 0, 0}},
        {"empty", AV_CODEC_ID_SUBRIP, "", PacketText{SubtitleFormat::kSubRip, 0, 0}},
        {"timed text after its length", AV_CODEC_ID_MOV_TEXT, TimedText("<b>Hi</b>", StyleBox(StyleRecord(0, 2), 1)),
         PacketText{SubtitleFormat::kSubRip, 2, 9}},
        {"timed text, a length past the packet's end", AV_CODEC_ID_MOV_TEXT, Be16(16) + "Hi",
         PacketText{SubtitleFormat::kSubRip, 2, 2}},
        {"timed text of no characters", AV_CODEC_ID_MOV_TEXT, Be16(0) + "junk",
         PacketText{SubtitleFormat::kSubRip, 2, 0}},
        {"timed text, a NUL in it", AV_CODEC_ID_MOV_TEXT, TimedText("ab\0cd"s),
         PacketText{SubtitleFormat::kSubRip, 2, 2}},
        {"timed text, a NUL first", AV_CODEC_ID_MOV_TEXT, TimedText("\0abcd"s),
         PacketText{SubtitleFormat::kSubRip, 2, 0}},
        {"timed text without a whole length", AV_CODEC_ID_MOV_TEXT, "\x05", PacketText{SubtitleFormat::kSubRip, 0, 0}},
        {"timed text, empty", AV_CODEC_ID_MOV_TEXT, "", PacketText{SubtitleFormat::kSubRip, 0, 0}},
        {"ASS as Matroska stores it: Text after eight fields", AV_CODEC_ID_ASS, matroskaFields + "{\\i1}Hi, there",
         PacketText{SubtitleFormat::kAss, 20, 14}},
        {"SSA the same", AV_CODEC_ID_SSA, matroskaFields + "Hi", PacketText{SubtitleFormat::kAss, 20, 2}},
        {"ASS as a whole Dialogue line: nine fields", AV_CODEC_ID_ASS, dialogue + "Hi, there",
         PacketText{SubtitleFormat::kAss, dialogue.size(), 9}},
        {"ASS, an empty Text", AV_CODEC_ID_ASS, matroskaFields, PacketText{SubtitleFormat::kAss, 20, 0}},
        {"ASS, a NUL in the Text", AV_CODEC_ID_ASS, matroskaFields + "Hi\0junk"s,
         PacketText{SubtitleFormat::kAss, 20, 2}},
        {"ASS, too few fields", AV_CODEC_ID_ASS, "0,0,Default,,0,0,0", std::nullopt},
        {"ASS, a NUL before the Text field", AV_CODEC_ID_ASS, "0,0\0,Default,,0,0,0,,Hi"s, std::nullopt},
        {"ASS, empty", AV_CODEC_ID_ASS, "", std::nullopt},
        {"not a text codec", AV_CODEC_ID_DVD_SUBTITLE, "Hi", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<PacketText> span = Find(c.codec, c.packet);
        // This has to stop the test on a mismatch: the block below looks only at the found span
        // before it reads both.
        ASSERT_EQ(c.span.has_value(), span.has_value()) << c.what;
        if (span) {
            EXPECT_EQ(c.span->format, span->format) << c.what;
            EXPECT_EQ(c.span->offset, span->offset) << c.what;
            EXPECT_EQ(c.span->length, span->length) << c.what;
        }
    }
}

TEST(SubtitlePackets, NoDataIsAnEmptyText)
{
    // The size of 5 goes with a null pointer, so the size alone cannot tell that there is nothing
    // to read. Timed text must answer offset 0 here, not the 2 that follows a length field.
    for (AVCodecID codec : {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT}) {
        const std::optional<PacketText> span = kestrane::FindPacketText(codec, nullptr, 5);
        ASSERT_TRUE(span.has_value()) << avcodec_get_name(codec);
        EXPECT_EQ(0u, span->offset);
        EXPECT_EQ(0u, span->length);
    }
    // ASS has no fields to step over without data, so it finds no Text at all, unlike the codecs
    // above, which give an empty one.
    EXPECT_FALSE(kestrane::FindPacketText(AV_CODEC_ID_ASS, nullptr, 5).has_value());
}

} // namespace
