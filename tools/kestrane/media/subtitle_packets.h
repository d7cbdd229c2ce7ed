// The text that a subtitle packet of a text codec carries, as `kestrane
// play` finds it to show it.
#ifndef KESTRANE_SUBTITLE_PACKETS_H
#define KESTRANE_SUBTITLE_PACKETS_H

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "text/cue_cleaner.h"

namespace kestrane {

// The format whose rules clean the packets of a text subtitle codec:
// SubRip, plain text and MP4 timed text by SubRip's, WebVTT and ASS/SSA by
// their own; nothing for other codecs.
std::optional<SubtitleFormat> TextSubtitleFormat(AVCodecID codec);

// Where a packet's cue text stands, and the format whose rules clean it:
//  - SubRip and plain text: the whole packet, by SubRip's rules;
//  - WebVTT: the whole packet (identifier and settings travel apart);
//  - ASS/SSA: the Text field of "ReadOrder,Layer,Style,Name,MarginL,
//    MarginR,MarginV,Effect,Text" as Matroska stores an event, or of a whole
//    "Dialogue: ..." line as older muxers did;
//  - MP4 timed text: the text after its 2-byte big-endian length (the style
//    boxes after it are no text), by SubRip's rules.
// A NUL byte ends the text, as it does for the players that show it. Nothing
// for other codecs, and for an ASS/SSA event without a Text field.
struct PacketText {
    SubtitleFormat format;
    size_t offset;
    size_t length;
};
std::optional<PacketText> FindPacketText(AVCodecID codec, const uint8_t *pu8Data, size_t size);

} // namespace kestrane

#endif // KESTRANE_SUBTITLE_PACKETS_H
