// The frames of the synthetic streams of `kestrane queue`.

#include "queue/synthetic_streams.h"

#include <algorithm>

namespace kestrane {
namespace {

constexpr uint32_t kAudioSampleRate = 48000;
constexpr uint32_t kAudioFrameSamples = 1024;
constexpr int64_t kCueEveryMs = 2000; // one subtitle cue every 2 s ...
constexpr uint32_t kCueShowMs = 1500; // ... shown for 1.5 s
constexpr uint32_t kCueBytes = 48;
constexpr uint32_t kKeyFrameWeight = 4; // a key frame (one a second) weighs 4 others

// Frame i of a stream of den/num frames a millisecond starts at
// floor(i * num / den) ms.
int64_t Time(uint64_t index, uint64_t num, uint64_t den)
{
    return static_cast<int64_t>(index * num / den);
}

uint32_t Duration(uint64_t index, uint64_t num, uint64_t den)
{
    return static_cast<uint32_t>(Time(index + 1, num, den) - Time(index, num, den));
}

// The queue stores no frame of 0 bytes.
uint32_t Bytes(uint64_t size)
{
    return size == 0 ? 1 : static_cast<uint32_t>(size);
}

} // namespace

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::Video:
        return "video";
    case Kind::Audio:
        return "audio";
    case Kind::Subtitle:
        return "subtitle";
    }
    return "?";
}

FrameShape Source::Frame(Kind kind, uint64_t index) const
{
    switch (kind) {
    case Kind::Video: {
        // A key frame starts each second; the rate holds over a second.
        const uint64_t fpsMilli = static_cast<uint64_t>(rates_.fpsMilli);
        const uint64_t bytesPerSecond = static_cast<uint64_t>(rates_.videoKbps) * 125;
        const uint64_t plain = bytesPerSecond * 1000 / (fpsMilli + uint64_t{kKeyFrameWeight - 1} * 1000);
        const bool key =
            index == 0 || Time(index, 1000000, fpsMilli) / 1000 != Time(index - 1, 1000000, fpsMilli) / 1000;
        return {Time(index, 1000000, fpsMilli), Duration(index, 1000000, fpsMilli),
                Bytes(key ? plain * kKeyFrameWeight : plain)};
    }
    case Kind::Audio: {
        const uint64_t size = static_cast<uint64_t>(rates_.audioKbps) * 125 * kAudioFrameSamples / kAudioSampleRate;
        return {Time(index, uint64_t{1000} * kAudioFrameSamples, kAudioSampleRate),
                Duration(index, uint64_t{1000} * kAudioFrameSamples, kAudioSampleRate), Bytes(size)};
    }
    case Kind::Subtitle:
        return {static_cast<int64_t>(index) * kCueEveryMs, kCueShowMs, kCueBytes};
    }
    return {0, 0, 1};
}

uint32_t Source::MaxFrameBytes() const
{
    uint32_t max = kCueBytes;
    for (Kind kind : {Kind::Video, Kind::Audio}) {
        for (uint64_t index = 0; index < 2; ++index) {
            max = std::max(max, Frame(kind, index).size);
        }
    }
    return max;
}

} // namespace kestrane
