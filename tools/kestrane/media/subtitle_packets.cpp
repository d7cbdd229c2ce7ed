// The cue text of subtitle packets, and packets rebuilt around cleaned text.

#include "media/subtitle_packets.h"

#include <algorithm>
#include <cstring>

#include "media/cue_layouts.h"
#include "text/subtitle_formats.h"

namespace kestrane {
namespace {

uint32_t ReadBe(const uint8_t *p, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

void AppendBe(std::string *pOut, uint32_t value, size_t bytes)
{
    for (size_t i = bytes; i-- > 0;) {
        *pOut += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// The characters of UTF-8 text: the bytes that begin one.
uint32_t CharacterCount(const std::string &text)
{
    uint32_t count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// The boxes after an MP4 timed text sample's text, with the ranges that
// reach past `characters` dropped.
std::string FittingBoxes(const uint8_t *p, size_t size, uint32_t characters)
{
    constexpr size_t kStyleRecord = 12; // start, end, font, face, size, colour
    std::string out;
    size_t at = 0;
    while (at + 8 <= size) {
        const size_t boxSize = ReadBe(p + at, 4);
        if (boxSize < 8 || boxSize > size - at) {
            break;
        }
        const uint8_t *box = p + at;
        if (std::memcmp(box + 4, "styl", 4) == 0 && boxSize >= 10) {
            std::string records;
            uint32_t kept = 0;
            const size_t count = std::min<size_t>(ReadBe(box + 8, 2), (boxSize - 10) / kStyleRecord);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t *record = box + 10 + i * kStyleRecord;
                if (ReadBe(record + 2, 2) <= characters) {
                    records.append(reinterpret_cast<const char *>(record), kStyleRecord);
                    ++kept;
                }
            }
            if (kept > 0) {
                AppendBe(&out, static_cast<uint32_t>(10 + records.size()), 4);
                out.append("styl");
                AppendBe(&out, kept, 2);
                out += records;
            }
        } else if (std::memcmp(box + 4, "hlit", 4) == 0 && boxSize >= 12) {
            if (ReadBe(box + 10, 2) <= characters) {
                out.append(reinterpret_cast<const char *>(box), boxSize);
            }
        } else {
            out.append(reinterpret_cast<const char *>(box), boxSize);
        }
        at += boxSize;
    }
    // Bytes that make no box are kept as they came.
    out.append(reinterpret_cast<const char *>(p + at), size - at);
    return out;
}

} // namespace

std::optional<SubtitleFormat> TextSubtitleFormat(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_MOV_TEXT:
        return SubtitleFormat::kSubRip;
    case AV_CODEC_ID_WEBVTT:
        return SubtitleFormat::kWebVtt;
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
        return SubtitleFormat::kAss;
    default:
        return std::nullopt;
    }
}

std::optional<PacketText> FindPacketText(AVCodecID codec, const uint8_t *pu8Data, size_t size)
{
    const std::optional<SubtitleFormat> format = TextSubtitleFormat(codec);
    if (!format) {
        return std::nullopt;
    }
    PacketText span{*format, 0, pu8Data != nullptr ? size : 0};
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        if (span.length < 2) {
            return PacketText{*format, 0, 0};
        }
        span.offset = 2;
        span.length = std::min<size_t>(ReadBe(pu8Data, 2), size - 2);
    }
    const char *text = span.length > 0 ? reinterpret_cast<const char *>(pu8Data) + span.offset : "";
    const std::optional<TextSpan> found = FindCueText(LayoutOf(span.format), std::string_view(text, span.length));
    if (!found) {
        return std::nullopt;
    }
    span.offset += found->offset;
    span.length = found->length;
    return span;
}

std::string RebuildPacket(AVCodecID codec, const uint8_t *pu8Data, size_t size, const PacketText &span,
                          const std::string &cleaned)
{
    const char *bytes = reinterpret_cast<const char *>(pu8Data);
    if (codec != AV_CODEC_ID_MOV_TEXT || size < 2) {
        std::string out(bytes, span.offset);
        out += cleaned;
        out.append(bytes + span.offset + span.length, size - span.offset - span.length);
        return out;
    }
    // The text field: the cleaned text, then what stood after a NUL byte.
    const size_t textEnd = 2 + std::min<size_t>(ReadBe(pu8Data, 2), size - 2);
    std::string text = cleaned;
    text.append(bytes + span.offset + span.length, textEnd - span.offset - span.length);
    std::string out;
    AppendBe(&out, static_cast<uint32_t>(text.size()), 2);
    out += text;
    out += FittingBoxes(pu8Data + textEnd, size - textEnd, CharacterCount(cleaned));
    return out;
}

} // namespace kestrane
