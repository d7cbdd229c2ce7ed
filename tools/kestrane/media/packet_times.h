// Packet times in milliseconds, as `kestrane play` queues its frames and
// `kestrane subtitles` names its cues, and a cue's times as play prints them.
#ifndef KESTRANE_PACKET_TIMES_H
#define KESTRANE_PACKET_TIMES_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

namespace kestrane {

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

#endif // KESTRANE_PACKET_TIMES_H
