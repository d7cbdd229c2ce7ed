// Packet times in milliseconds, as `kestrane play` queues its frames and
// `kestrane subtitles` names its cues, a cue's times as play prints them, and
// the watch over each stream's times that finds where they jump.
#ifndef KESTRANE_PACKET_TIMES_H
#define KESTRANE_PACKET_TIMES_H

#include <cstdint>
#include <deque>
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

// A stream's time stamps checked before they reach the media clock. A
// packet whose start jumps from the stream's previous one by more than the
// larger of kJumpFloorMs and ten times the stream's frame spacing (the
// median gap between its recent packets) is a discontinuity: from there on
// the stream's times are shifted so that the packet follows its predecessor
// by one frame spacing, and the clock neither leaps over the gap nor waits
// through it. A sparse stream (subtitles: long silences are normal) is
// checked against where the reading is in the other streams instead.
class StreamTimeline {
public:
    static constexpr int64_t kJumpFloorMs = 10000;

    struct Placed {
        int64_t startMs;     // on the media clock
        bool jumped;         // a discontinuity at this packet
        int64_t beforeMs;    // then: the time it jumped from (the file's own;
                             // for a sparse stream, the reading's on the clock)
        int64_t thresholdMs; // the jump that counted as one
    };

    // A packet that starts at startMs by the file. readerMs is the furthest
    // start placed so far in the streams that are not sparse (INT64_MIN when
    // there is none yet); only a sparse stream looks at it.
    Placed Place(int64_t startMs, bool sparse, int64_t readerMs);

    // The jump beyond which the stream's next packet is a discontinuity.
    int64_t ThresholdMs() const;

private:
    int64_t SpacingMs() const;

    bool have_ = false;
    int64_t lastRawMs_ = 0;
    int64_t lastPlacedMs_ = 0;
    int64_t shiftMs_ = 0;
    std::deque<int64_t> gaps_; // the recent gaps between starts, newest last
};

} // namespace kestrane

#endif // KESTRANE_PACKET_TIMES_H
