// The synthetic streams of `kestrane queue`: video, audio and subtitle
// frames whose times, durations and sizes follow from a few rates.
#ifndef KESTRANE_SYNTHETIC_STREAMS_H
#define KESTRANE_SYNTHETIC_STREAMS_H

#include <cstdint>

namespace kestrane {

enum class Kind { Video, Audio, Subtitle };

// "video", "audio", "subtitle".
const char *KindName(Kind kind);

// The rates of the streams. Times are milliseconds throughout: video at
// fpsMilli frames in 1000 s, a key frame starting each second and weighing
// four others; audio in 1024-sample frames at 48 kHz; a 48-byte subtitle
// cue every 2 s, shown for 1.5 s.
struct StreamRates {
    uint32_t videoKbps = 8000;
    uint32_t audioKbps = 128;
    int64_t fpsMilli = 30000;
};

// One frame of a synthetic stream: its time, duration and payload size.
struct FrameShape {
    int64_t t;
    uint32_t d;
    uint32_t size;
};

class Source {
public:
    explicit Source(const StreamRates &rates) : rates_(rates) {}

    // The frame at INDEX of a stream of KIND. Frame i starts at the whole
    // millisecond at or before its exact time, so that durations of 33 and
    // 34 ms keep a 30 fps stream on time; no frame is smaller than a byte.
    FrameShape Frame(Kind kind, uint64_t index) const;

    // The largest frame any stream makes, for the payload buffer.
    uint32_t MaxFrameBytes() const;

private:
    StreamRates rates_;
};

} // namespace kestrane

#endif // KESTRANE_SYNTHETIC_STREAMS_H
