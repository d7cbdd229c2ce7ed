// The watch over a stream's time stamps: where they jump, and where the
// packets then go on the media clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/packet_times.h"

namespace {

using kestrane::StreamTimeline;

constexpr int64_t kNone = INT64_MIN;

struct Seen {
    int64_t placedMs;
    bool jumped;
};

// Places each start in turn on one stream that is not sparse.
std::vector<Seen> PlaceAll(const std::vector<int64_t> &starts)
{
    StreamTimeline timeline;
    std::vector<Seen> seen;
    for (int64_t start : starts) {
        const StreamTimeline::Placed placed = timeline.Place(start, false, kNone);
        seen.push_back({placed.startMs, placed.jumped});
    }
    return seen;
}

// Frames every 40 ms from 0: starts 0, 40, ...
std::vector<int64_t> Steady(int count, int64_t fromMs = 0, int64_t stepMs = 40)
{
    std::vector<int64_t> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back(fromMs + i * stepMs);
    }
    return starts;
}

TEST(StreamTimeline, OnePacketThirtySecondsAheadIsRebasedAndSoIsTheReturn)
{
    std::vector<int64_t> starts = Steady(20);
    starts[10] += 30000;
    const std::vector<Seen> seen = PlaceAll(starts);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        // The outlier is put where it belonged, and the stream goes on
        // without a gap: the clock never sees the 30 s.
        EXPECT_EQ(static_cast<int64_t>(i) * 40, seen[i].placedMs);
        EXPECT_EQ(i == 10 || i == 11, seen[i].jumped);
    }
}

TEST(StreamTimeline, TheThresholdIsTenSecondsOrTenFrameSpacings)
{
    // The frame spacing, a jump added to the 21st packet (so its gap from
    // the 20th is the two together), whether that is a discontinuity.
    struct Case {
        int64_t stepMs;
        int64_t jumpMs;
        bool jumped;
    };
    const Case cases[] = {
        {40, 9960, false},    // a gap of exactly 10 s
        {40, 9961, true},     // a gap just over it
        {40, -10100, true},   // backwards as well
        {40, -9000, false},   //
        {2000, 18000, false}, // a gap of ten spacings of 2 s
        {2000, 18001, true},  // a gap of 20001 ms
        {0, 10001, true},     // equal times: spacing 0, the floor holds
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.stepMs) + ", jump " + std::to_string(c.jumpMs));
        std::vector<int64_t> starts = Steady(21, 100000, c.stepMs);
        starts[20] += c.jumpMs;
        const std::vector<Seen> seen = PlaceAll(starts);
        EXPECT_EQ(c.jumped, seen[20].jumped);
        EXPECT_EQ(c.jumped ? 100000 + 20 * c.stepMs : starts[20], seen[20].placedMs);
    }
}

TEST(StreamTimeline, AJumpForGoodShiftsEveryLaterPacket)
{
    // A stream whose times start again from 0 an hour in: it goes on at one
    // frame spacing after its last packet.
    std::vector<int64_t> starts = Steady(10, 3600000);
    const std::vector<int64_t> after = Steady(10);
    starts.insert(starts.end(), after.begin(), after.end());
    const std::vector<Seen> seen = PlaceAll(starts);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(3600000 + static_cast<int64_t>(i) * 40, seen[i].placedMs) << "packet " << i;
        EXPECT_EQ(i == 10, seen[i].jumped) << "packet " << i;
    }
}

TEST(StreamTimeline, ASparseStreamIsCheckedAgainstTheReading)
{
    StreamTimeline cues;
    // A minute between cues is no jump while the reading is there too.
    EXPECT_FALSE(cues.Place(1000, true, 900).jumped);
    const StreamTimeline::Placed late = cues.Place(61000, true, 60900);
    EXPECT_FALSE(late.jumped);
    EXPECT_EQ(61000, late.startMs);
    // A cue 30 s from the pictures around it is one: it goes where the
    // reading is, and the next cue keeps the shift.
    const StreamTimeline::Placed far = cues.Place(95000, true, 65000);
    EXPECT_TRUE(far.jumped);
    EXPECT_EQ(65000, far.beforeMs);
    EXPECT_EQ(65000, far.startMs);
    EXPECT_EQ(67000, cues.Place(97000, true, 66000).startMs);
    // Before anything else was read there is nothing to check against.
    StreamTimeline first;
    EXPECT_FALSE(first.Place(500000, true, kNone).jumped);
}

TEST(StreamTimeline, TimesAtTheEdgesOfTheClampDoNotOverflow)
{
    const std::vector<Seen> seen = PlaceAll({INT64_MIN, INT64_MAX, 0, INT64_MAX});
    for (const Seen &s : seen) {
        EXPECT_GE(s.placedMs, kestrane::ClampTime(INT64_MIN));
        EXPECT_LE(s.placedMs, kestrane::ClampTime(INT64_MAX));
    }
    EXPECT_TRUE(seen[1].jumped);
}

} // namespace
