// The synthetic streams of `kestrane queue`: the time, duration and size of
// each frame from the streams' rates, and the rotation of their kinds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "queue/simulation.h"
#include "queue/synthetic_streams.h"

namespace {

using kestrane::Kind;
using kestrane::StreamRates;

TEST(SyntheticStreams, FramesFromTheRates)
{
    const StreamRates defaults;
    const StreamRates ntsc = {8000, 128, 29970};
    const StreamRates slow = {1, 1, 240000};
    struct Case {
        Kind kind;
        StreamRates rates;
        uint64_t index;
        int64_t t;
        uint32_t d;
        uint32_t size;
    };
    const Case cases[] = {
        // 1,000,000 bytes a second over 29 frames and a key frame of four.
        {Kind::Video, defaults, 0, 0, 33, 121212},
        {Kind::Video, defaults, 1, 33, 33, 30303},
        {Kind::Video, defaults, 2, 66, 34, 30303}, // 33 and 34 ms keep 30 fps on time
        {Kind::Video, defaults, 29, 966, 34, 30303},
        {Kind::Video, defaults, 30, 1000, 33, 121212}, // the next second's key frame
        {Kind::Video, ntsc, 29, 967, 34, 30330},
        {Kind::Video, ntsc, 30, 1001, 33, 121320},
        {Kind::Video, slow, 0, 0, 4, 1}, // never a frame of no bytes
        {Kind::Video, slow, 1, 4, 4, 1},
        // 1024-sample frames at 48 kHz: 21.33 ms each.
        {Kind::Audio, defaults, 0, 0, 21, 341},
        {Kind::Audio, defaults, 1, 21, 21, 341},
        {Kind::Audio, defaults, 2, 42, 22, 341},
        {Kind::Audio, defaults, 375, 8000, 21, 341},
        {Kind::Audio, slow, 0, 0, 21, 2},
        {Kind::Subtitle, defaults, 0, 0, 1500, 48},
        {Kind::Subtitle, defaults, 3, 6000, 1500, 48},
    };
    for (const Case &c : cases) {
        const kestrane::FrameShape shape = kestrane::Source(c.rates).Frame(c.kind, c.index);
        const std::string what = std::string(kestrane::KindName(c.kind)) + " frame " + std::to_string(c.index) +
                                 " at " + std::to_string(c.rates.fpsMilli) + " fps/1000";
        EXPECT_EQ(c.t, shape.t) << what;
        EXPECT_EQ(c.d, shape.d) << what;
        EXPECT_EQ(c.size, shape.size) << what;
    }
}

TEST(SyntheticStreams, TheLargestFrameIsAKeyFrameOrACue)
{
    EXPECT_EQ(121212u, kestrane::Source(StreamRates()).MaxFrameBytes());
    EXPECT_EQ(48u, kestrane::Source(StreamRates{1, 1, 240000}).MaxFrameBytes());
    // 400000 kbit/s of audio: 50,000,000 bytes a second in 46.875 frames.
    EXPECT_EQ(1066666u, kestrane::Source(StreamRates{100, 400000, 1000}).MaxFrameBytes());
}

TEST(SyntheticStreams, KindsInRotation)
{
    const std::vector<kestrane::SimulatedStream> streams = kestrane::RotatedStreams(5);
    ASSERT_EQ(5u, streams.size());
    const char *const kinds[] = {"video", "audio", "subtitle", "video", "audio"};
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(static_cast<int32_t>(i), streams[i].id);
        EXPECT_STREQ(kinds[i], kestrane::KindName(streams[i].kind)) << "stream " << i;
    }
}

} // namespace
