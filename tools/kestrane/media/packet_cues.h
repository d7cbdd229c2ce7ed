// The cues of `kestrane play`: the text that a subtitle packet of a text
// codec carries, made ready to show.
#ifndef KESTRANE_PACKET_CUES_H
#define KESTRANE_PACKET_CUES_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "text/cue_cleaner.h"

namespace kestrane {

// SubRip, WebVTT, ASS/SSA and MP4 timed text.
bool IsTextSubtitle(AVCodecID codec);

// The cue text of one packet as it is stored (for ASS/SSA its Text field),
// and the format whose rules clean it.
struct PacketCue {
    SubtitleFormat format = SubtitleFormat::kSubRip;
    std::string text;
};
PacketCue PacketCueText(AVCodecID codec, const uint8_t *pu8Data, uint32_t u32Size);

// The cue cleaned as `kestrane subtitles` cleans it, then its lines (ASS/SSA
// breaks \N and \n, hard spaces \h as spaces) joined by " / "; lines left
// empty are dropped, and control characters are shown as '?'.
std::string ShownCue(PacketCue cue, const MarkupRules &rules);

} // namespace kestrane

#endif // KESTRANE_PACKET_CUES_H
