// Packet times in milliseconds, and a cue's times as text.

#include "media/packet_times.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "cli/time_text.h"

namespace kestrane {

int64_t ClampTime(int64_t ms)
{
    constexpr int64_t kTimeLimitMs = INT64_C(1000000000000000);
    return std::max(-kTimeLimitMs, std::min(ms, kTimeLimitMs));
}

PacketTimes PacketTimesMs(const AVPacket &packet, AVRational timeBase, int64_t startUs, int64_t fallbackMs)
{
    PacketTimes times{fallbackMs, 0};
    if (timeBase.num <= 0 || timeBase.den <= 0) {
        return times;
    }
    const AVRational ms = {1, 1000};
    // Counted from startUs in the stream's own time base, as a muxer would
    // shift the packets, and then rounded once.
    constexpr int64_t kLimit = INT64_MAX / 4;
    const int64_t shift = startUs == AV_NOPTS_VALUE ? 0 : av_rescale_q(startUs, AV_TIME_BASE_Q, timeBase);
    const int64_t raw = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const bool timed = raw != AV_NOPTS_VALUE && raw > -kLimit && raw < kLimit && shift > -kLimit && shift < kLimit;
    const int64_t ts = timed ? raw - shift : 0;
    const int64_t startMs = timed ? av_rescale_q(ts, timeBase, ms) : AV_NOPTS_VALUE;
    if (startMs != AV_NOPTS_VALUE) {
        times.startMs = ClampTime(startMs);
    }
    if (packet.duration > 0) {
        // The end rounded as the start is, so that a cue ends where a
        // subtitle file written from the packet would end it.
        const int64_t endMs = startMs != AV_NOPTS_VALUE && packet.duration < kLimit
                                  ? av_rescale_q(ts + packet.duration, timeBase, ms)
                                  : AV_NOPTS_VALUE;
        const int64_t durationMs = endMs != AV_NOPTS_VALUE ? ClampTime(endMs) - ClampTime(startMs)
                                                           : av_rescale_q(packet.duration, timeBase, ms);
        if (durationMs > 0 && durationMs != AV_NOPTS_VALUE) {
            times.durationMs = static_cast<uint32_t>(std::min<int64_t>(durationMs, UINT32_MAX));
        }
    }
    return times;
}

std::string CueTimesText(int64_t startMs, uint32_t durationMs)
{
    return "[" + ClockText(startMs) + " --> " +
           (durationMs == 0 ? std::string("unknown") : ClockText(ClampTime(startMs + durationMs))) + "]";
}

} // namespace kestrane
