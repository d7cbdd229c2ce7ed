// The cue text of subtitle packets.

#include "media/subtitle_packets.h"

#include <algorithm>

#include "media/cue_layouts.h"
#include "text/subtitle_formats.h"

namespace kestrane {
namespace {

// Folds the bytes in from the most significant down, so 01 2C gives 1 * 256 + 44 = 300. The caller
// must make sure that many bytes are there, and beyond four the first ones would be shifted out.
uint32_t ReadBe(const uint8_t *p, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value = value << 8 | p[i];
    }
    return value;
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
        // A packet too short for its length field counts as an empty cue, not as one without text;
        // a null pointer ends here too, its length being 0.
        if (span.length < 2) {
            return PacketText{*format, 0, 0};
        }
        span.offset = 2;
        // A stored length is cut to what follows it: 300 in a 10-byte packet becomes 8.
        span.length = std::min<size_t>(ReadBe(pu8Data, 2), size - 2);
    }
    const char *text = span.length > 0 ? reinterpret_cast<const char *>(pu8Data) + span.offset : "";
    const std::optional<TextSpan> found = FindCueText(LayoutOf(span.format), std::string_view(text, span.length));
    if (!found) {
        return std::nullopt;
    }
    // FindCueText counts from the text it was given, so its offset is added to the 2 bytes already
    // skipped.
    span.offset += found->offset;
    span.length = found->length;
    return span;
}

} // namespace kestrane
