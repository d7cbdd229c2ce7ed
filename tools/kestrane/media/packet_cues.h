// The cues of `kestrane play`: the text that a subtitle packet of a text
// codec carries, made ready to show, and packet times in milliseconds.
#ifndef KESTRANE_PLAY_CUES_H
#define KESTRANE_PLAY_CUES_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

#include "text/subtitle_files.h"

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

// Times from a damaged file are held inside some 30000 years, so that the
// clock arithmetic cannot overflow.
int64_t ClampTime(int64_t ms);

struct PacketTimes {
    int64_t startMs;
    uint32_t durationMs; // 0: unknown
};

// The packet's start in ms (its presentation time, else its decode time,
// else fallbackMs) and its duration in ms (its end in ms less its start; 0
// when it has none), counted from startUs (AV_TIME_BASE units; 0 or
// AV_NOPTS_VALUE: the file's own times).
PacketTimes PacketTimesMs(const AVPacket &packet, AVRational timeBase, int64_t startUs, int64_t fallbackMs);

// "[hh:mm:ss.mmm --> hh:mm:ss.mmm]", the end "unknown" for a duration of 0.
std::string CueTimesText(int64_t startMs, uint32_t durationMs);

} // namespace kestrane

#endif // KESTRANE_PLAY_CUES_H
