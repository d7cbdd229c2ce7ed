// Packet times in milliseconds, a cue's times as text, and the watch for
// jumps in a stream's times.

#include "media/packet_times.h"

#include <algorithm>
#include <vector>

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

namespace {

// Enough gaps that a few odd ones (a B-frame's reordering, a lost packet) do
// not move the median.
constexpr size_t kGapsKept = 15;

int64_t Distance(int64_t a, int64_t b)
{
    return a > b ? ClampTime(a - b) : ClampTime(b - a);
}

} // namespace

int64_t StreamTimeline::SpacingMs() const
{
    if (gaps_.empty()) {
        return 0;
    }
    std::vector<int64_t> sorted(gaps_.begin(), gaps_.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

int64_t StreamTimeline::ThresholdMs() const
{
    return std::max(kJumpFloorMs, 10 * SpacingMs());
}

StreamTimeline::Placed StreamTimeline::Place(int64_t startMs, bool sparse, int64_t readerMs)
{
    startMs = ClampTime(startMs);
    Placed placed{ClampTime(startMs + shiftMs_), false, lastRawMs_, ThresholdMs()};
    if (sparse) {
        // Against the reading, not the stream's previous cue: a minute
        // without subtitles is no jump, a cue a minute away from the
        // pictures around it is.
        if (readerMs != INT64_MIN && Distance(placed.startMs, readerMs) > kJumpFloorMs) {
            placed.jumped = true;
            placed.beforeMs = readerMs;
            placed.thresholdMs = kJumpFloorMs;
            shiftMs_ = ClampTime(readerMs - startMs);
            placed.startMs = readerMs;
        }
    } else if (have_) {
        const int64_t gap = Distance(startMs, lastRawMs_);
        if (gap > placed.thresholdMs) {
            placed.jumped = true;
            // One frame spacing after the previous packet, where the packet
            // would have been without the jump.
            const int64_t wantedMs = ClampTime(lastPlacedMs_ + SpacingMs());
            shiftMs_ = ClampTime(wantedMs - startMs);
            placed.startMs = wantedMs;
        } else {
            gaps_.push_back(gap);
            if (gaps_.size() > kGapsKept) {
                gaps_.pop_front();
            }
        }
    }
    have_ = true;
    lastRawMs_ = startMs;
    lastPlacedMs_ = placed.startMs;
    return placed;
}

} // namespace kestrane
