// The queue feed of the queue and play commands: frames into a queue set and
// out of it, and the accounts of what became of each frame, which must
// balance after every step: added = played + cap_unplayed +
// trimmed_unplayed + held_unplayed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "queue/queue_feed.h"
#include "svr_squeue.h"

namespace {

using kestrane::AddOutcome;
using kestrane::QueueFeed;
using kestrane::StreamAccount;

constexpr uint32_t kMiB = 1u << 20;

// The accounts against themselves and against the set.
testing::AssertionResult Balanced(QueueFeed &feed, int32_t id)
{
    const StreamAccount &a = feed.Account(id);
    const uint64_t unplayedHeld = static_cast<uint64_t>(a.held - a.heldPlayed);
    if (a.added != a.played + a.capUnplayed + a.trimmedUnplayed + unplayedHeld) {
        return testing::AssertionFailure()
               << "stream " << id << ": added " << a.added << " != played " << a.played << " + cap_unplayed "
               << a.capUnplayed << " + trimmed_unplayed " << a.trimmedUnplayed << " + held_unplayed " << unplayedHeld;
    }
    if (a.held != SvrQueGetSize(feed.Queue(), id) || a.heldPlayed < 0 || a.heldPlayed > a.held) {
        return testing::AssertionFailure() << "stream " << id << ": held " << a.held << " (" << a.heldPlayed
                                           << " played), the set holds " << SvrQueGetSize(feed.Queue(), id);
    }
    return testing::AssertionSuccess();
}

class QueueFeedTest : public testing::Test {
protected:
    QueueFeedTest() : queue_(SvrCreateQueue()), feed_(queue_) {}

    void SetUp() override { ASSERT_NE(nullptr, queue_); }

    void TearDown() override
    {
        feed_.ClearSet();
        SvrDestroryQueue(&queue_);
    }

    QueueFeed &feed() { return feed_; }

    // A frame without a payload pointer: the set stores zeros.
    AddOutcome Add(int32_t id, uint32_t size, int64_t t = 0, uint32_t d = 0)
    {
        return feed().Add(kestrane::MakeFrame(id, nullptr, size, t, d));
    }

    // Plays the frame under the cursor; its time, or -1 when there is none.
    int64_t PlayNext(int32_t id)
    {
        const SVR_FRAME_S *pstFrame = feed().NextToPlay(id);
        if (pstFrame == nullptr) {
            return -1;
        }
        const int64_t t = pstFrame->s64TimeStamp;
        feed().Played(id);
        return t;
    }

    SVR_QUEUE_S *queue_;
    QueueFeed feed_;
};

TEST_F(QueueFeedTest, TheCapDiscardsTheOldestFramesPlayedOrNot)
{
    // 2 MiB frames under the 5 MiB cap: the third add brings the stream to
    // 6 MiB, and each add after it first discards the oldest frame.
    struct Step {
        bool play; // play the next frame instead of adding one
        bool wouldDiscardUnplayed;
        uint64_t capDiscards;
        int32_t held;
        int32_t heldPlayed;
        uint64_t capUnplayed;
        uint64_t capPlayed;
    };
    const Step steps[] = {
        {false, false, 0, 1, 0, 0, 0}, //
        {false, false, 0, 2, 0, 0, 0}, //
        {false, false, 0, 3, 0, 0, 0}, // 6 MiB held: the next add must discard
        {false, true, 1, 3, 0, 1, 0},  // the oldest went unplayed
        {true, false, 0, 3, 1, 1, 0},  // a played frame would go first
        {false, false, 1, 3, 0, 1, 1}, // and did
        {true, false, 0, 3, 1, 1, 1},  //
        {true, false, 0, 3, 2, 1, 1},  //
        {false, false, 1, 3, 1, 1, 2}, //
        {false, false, 1, 3, 0, 1, 3}, //
        {false, true, 1, 3, 0, 2, 3},  //
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.play) {
            EXPECT_NE(-1, PlayNext(1));
            EXPECT_EQ(step.wouldDiscardUnplayed, feed().AddWouldDiscardUnplayed(1));
        } else {
            EXPECT_EQ(step.wouldDiscardUnplayed, feed().AddWouldDiscardUnplayed(1));
            const AddOutcome outcome = Add(1, 2 * kMiB, static_cast<int64_t>(i) * 40, 40);
            EXPECT_TRUE(outcome.stored);
            EXPECT_EQ(step.capDiscards, outcome.capDiscards);
            EXPECT_EQ(step.held, outcome.framesHeld);
        }
        const StreamAccount &a = feed().Account(1);
        EXPECT_EQ(step.held, a.held);
        EXPECT_EQ(step.heldPlayed, a.heldPlayed);
        EXPECT_EQ(step.capUnplayed, a.capUnplayed);
        EXPECT_EQ(step.capPlayed, a.capPlayed);
        EXPECT_EQ(static_cast<uint64_t>(step.held) * 2 * kMiB, a.heldBytes);
        EXPECT_TRUE(Balanced(feed(), 1));
    }
    const StreamAccount &a = feed().Account(1);
    EXPECT_EQ(8u, a.added);
    EXPECT_EQ(uint64_t{8} * 2 * kMiB, a.addedBytes);
    EXPECT_EQ(3u, a.played); // the cap let go of all three, which stay counted as played
    EXPECT_EQ(3, a.peakFrames);
    EXPECT_EQ(uint64_t{6} * kMiB, a.peakBytes);
}

TEST_F(QueueFeedTest, TrimmingByTimeCountsWhatWasNotPlayed)
{
    // Frames at 0, 40, 80 and 120 ms of 40 ms each; the first two played.
    for (int64_t t : {0, 40, 80, 120}) {
        ASSERT_TRUE(Add(2, 100, t, 40).stored);
        ASSERT_TRUE(Balanced(feed(), 2));
    }
    EXPECT_EQ(0, PlayNext(2));
    EXPECT_EQ(40, PlayNext(2));
    ASSERT_TRUE(Balanced(feed(), 2));
    struct Step {
        int64_t trimAt;
        uint64_t trimmed;
        uint64_t trimmedUnplayed;
        int32_t held;
        int32_t heldPlayed;
        int64_t next; // the frame under the cursor after the trim
    };
    const Step steps[] = {
        {40, 1, 0, 3, 1, 80},   // the frame that ended at 40 goes
        {79, 1, 0, 3, 1, 80},   // the one at 40 has not ended yet
        {130, 3, 1, 1, 0, 120}, // the played one and the unplayed one at 80
        {130, 3, 1, 1, 0, 120}, // nothing more has ended
        {160, 4, 2, 0, 0, -1},  //
    };
    for (const Step &step : steps) {
        SCOPED_TRACE("trimmed at " + std::to_string(step.trimAt));
        feed().TrimEnded(2, step.trimAt);
        const StreamAccount &a = feed().Account(2);
        EXPECT_EQ(step.trimmed, a.trimmed);
        EXPECT_EQ(step.trimmedUnplayed, a.trimmedUnplayed);
        EXPECT_EQ(step.held, a.held);
        EXPECT_EQ(step.heldPlayed, a.heldPlayed);
        EXPECT_EQ(uint64_t{100} * static_cast<uint64_t>(step.held), a.heldBytes);
        const SVR_FRAME_S *pstNext = feed().NextToPlay(2);
        EXPECT_EQ(step.next, pstNext == nullptr ? -1 : pstNext->s64TimeStamp);
        EXPECT_TRUE(Balanced(feed(), 2));
    }
    EXPECT_EQ(2u, feed().Account(2).played);
    EXPECT_EQ(0u, feed().Account(2).capUnplayed + feed().Account(2).capPlayed);
}

// A seek clears every frame of the stream, a time of -1 and one that never
// ends too, and the observer hears of each with its cause; the slot stays,
// and the next add is the next to play.
TEST_F(QueueFeedTest, ClearingForASeekTakesEveryFrameAndCountsItAsTrimmed)
{
    std::vector<std::pair<uint64_t, bool>> left;
    feed().SetLeaveObserver([&](int32_t, uint64_t u64Tag, bool played, QueueFeed::Cause cause) {
        EXPECT_EQ(QueueFeed::Cause::kSeek, cause);
        left.emplace_back(u64Tag, played);
    });
    ASSERT_TRUE(Add(1, 10).stored); // another stream, left alone
    const int64_t times[] = {-1, 0, 40, 80};
    const uint32_t durations[] = {40, 40, 40, UINT32_MAX};
    for (size_t i = 0; i < std::size(times); ++i) {
        ASSERT_TRUE(Add(3, 100, times[i], durations[i]).stored);
    }
    EXPECT_EQ(-1, PlayNext(3));
    EXPECT_EQ(0, PlayNext(3));
    EXPECT_EQ(4u, feed().ClearForSeek(3));
    const StreamAccount &a = feed().Account(3);
    EXPECT_EQ(0, a.held);
    EXPECT_EQ(0u, a.heldBytes);
    EXPECT_EQ(4u, a.trimmed);
    EXPECT_EQ(2u, a.trimmedUnplayed);
    EXPECT_EQ(4u, a.seekCleared);
    EXPECT_EQ(2u, a.seekClearedUnplayed);
    EXPECT_TRUE(Balanced(feed(), 3));
    EXPECT_EQ(nullptr, feed().NextToPlay(3));
    const std::vector<std::pair<uint64_t, bool>> wanted = {{0, true}, {1, true}, {2, false}, {3, false}};
    EXPECT_EQ(wanted, left);
    EXPECT_EQ(0u, feed().ClearForSeek(3));
    EXPECT_EQ(1, feed().Account(1).held);
    ASSERT_TRUE(Add(3, 100, 1000, 40).stored);
    EXPECT_EQ(1000, PlayNext(3));
    EXPECT_TRUE(Balanced(feed(), 3));
    const std::vector<int32_t> owners = kestrane::SlotOwners(queue_);
    EXPECT_EQ((std::vector<int32_t>{1, 3}), std::vector<int32_t>(owners.begin(), owners.begin() + 2));
}

TEST_F(QueueFeedTest, TrimmingThatKeepsUnplayedFramesStopsAtTheCursor)
{
    // Frames at 0, 40, 80 and 120 ms of 40 ms each; the first one played.
    for (int64_t t : {0, 40, 80, 120}) {
        ASSERT_TRUE(Add(3, 100, t, 40).stored);
    }
    EXPECT_EQ(0, PlayNext(3));
    struct Step {
        int64_t trimAt;
        bool heldBack;
        int32_t held;
        uint64_t overdue; // counted once per frame, however often it is reached
        int64_t next;
    };
    const Step steps[] = {
        {39, false, 4, 0, 40}, // nothing has ended
        {40, false, 3, 0, 40}, // the played frame goes; the cursor's has not ended
        {200, true, 3, 1, 40}, // every frame has ended, none unplayed may go
        {500, true, 3, 1, 40}, // the same frame again
        {-1, false, 3, 1, 40}, //
    };
    for (const Step &step : steps) {
        SCOPED_TRACE("trimmed at " + std::to_string(step.trimAt));
        EXPECT_EQ(step.heldBack, feed().TrimPlayed(3, step.trimAt));
        const StreamAccount &a = feed().Account(3);
        EXPECT_EQ(step.held, a.held);
        EXPECT_EQ(step.overdue, a.overdue);
        EXPECT_EQ(0u, a.trimmedUnplayed);
        const SVR_FRAME_S *pstNext = feed().NextToPlay(3);
        EXPECT_EQ(step.next, pstNext == nullptr ? -1 : pstNext->s64TimeStamp);
        EXPECT_TRUE(Balanced(feed(), 3));
    }
    // Played at last, the frame goes, and the next one is overdue in turn.
    EXPECT_EQ(40, PlayNext(3));
    EXPECT_TRUE(feed().TrimPlayed(3, 500));
    EXPECT_EQ(2, feed().Account(3).held);
    EXPECT_EQ(2u, feed().Account(3).overdue);
    EXPECT_EQ(0u, feed().Account(3).trimmedUnplayed);
    EXPECT_TRUE(Balanced(feed(), 3));
}

TEST_F(QueueFeedTest, AFrameWithoutATimeHoldsTheTrimmingBackWhole)
{
    // The set trims a start of -1 at any limit: nothing may be trimmed while
    // such a frame waits under the cursor.
    ASSERT_TRUE(Add(4, 100, 0, 40).stored);
    ASSERT_TRUE(Add(4, 100, -1, 0).stored);
    EXPECT_EQ(0, PlayNext(4));
    EXPECT_TRUE(feed().TrimPlayed(4, 1000));
    EXPECT_EQ(2, feed().Account(4).held);
    EXPECT_EQ(1u, feed().Account(4).overdue);
    EXPECT_TRUE(Balanced(feed(), 4));
}

TEST_F(QueueFeedTest, FramesHeldAtTheEndAgreeWithTheCursors)
{
    for (int64_t t = 0; t < 5; ++t) {
        ASSERT_TRUE(Add(3, 10, t * 40, 40).stored);
        ASSERT_TRUE(Add(4, 20, t * 40, 40).stored);
    }
    EXPECT_EQ(0, PlayNext(3));
    EXPECT_EQ(40, PlayNext(3));
    EXPECT_EQ(80, PlayNext(3));
    for (int64_t t = 0; t < 5; ++t) {
        EXPECT_EQ(t * 40, PlayNext(4));
    }
    // At the newest frame the cursor moved to the end position, where it waits.
    EXPECT_EQ(nullptr, feed().NextToPlay(4));
    ASSERT_TRUE(Add(4, 20, 200, 40).stored);
    EXPECT_EQ(200, PlayNext(4));
    for (int32_t id : {3, 4}) {
        EXPECT_TRUE(Balanced(feed(), id));
    }
    EXPECT_EQ(5, feed().Account(3).held);
    EXPECT_EQ(3, feed().Account(3).heldPlayed);
    EXPECT_EQ(6, feed().Account(4).heldPlayed);
    EXPECT_EQ(11, feed().PeakSetFrames());
    EXPECT_EQ(5u * 10 + 6u * 20, feed().PeakSetBytes());

    std::string error = "left over";
    EXPECT_TRUE(feed().CursorsAgree({3, 4}, &error));
    EXPECT_EQ("", error);
    // The check walked the cursors to the end position.
    EXPECT_EQ(nullptr, feed().NextToPlay(3));

    const QueueFeed::SetContents contents = feed().ClearSet();
    EXPECT_EQ(0, contents.frames);
    EXPECT_EQ(0u, contents.bytes);
    EXPECT_EQ(0, contents.slotsClaimed);
    EXPECT_EQ(0u, feed().Account(3).added);
    EXPECT_EQ(0, feed().Account(3).held);
}

TEST_F(QueueFeedTest, ACursorMovedBehindTheAccountsIsFound)
{
    for (int64_t t = 0; t < 3; ++t) {
        ASSERT_TRUE(Add(5, 10, t * 40, 40).stored);
    }
    ASSERT_TRUE(Add(6, 10, 0, 40).stored);
    // A frame passed over without being played.
    SvrQueSetNextFrame(queue_, 5);
    std::string error;
    EXPECT_FALSE(feed().CursorsAgree({5, 6}, &error));
    EXPECT_EQ(" stream 5: 2 frames at the cursor, 3 counted unplayed;", error);
}

TEST_F(QueueFeedTest, RefusedAddsAreCountedApart)
{
    // No payload bytes.
    AddOutcome outcome = Add(7, 0);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(0, outcome.framesHeld);
    // Every slot taken: a 65th stream finds none.
    for (int32_t id = 100; id < 100 + SVR_QUEUE_STREAM_NUM - 1; ++id) {
        ASSERT_TRUE(Add(id, 1).stored);
    }
    outcome = Add(99, 1);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(1u, feed().Account(7).notStored);
    EXPECT_EQ(0u, feed().Account(7).added);
    EXPECT_EQ(1u, feed().Account(99).notStored);
    EXPECT_TRUE(Balanced(feed(), 7));
    EXPECT_TRUE(Balanced(feed(), 99));
    // A stream never added to has accounts of nothing.
    EXPECT_EQ(0u, feed().BytesHeld(12345));
    EXPECT_EQ(0u, feed().Account(12345).notStored);
}

TEST_F(QueueFeedTest, SlotsInTheOrderTheirStreamsCame)
{
    ASSERT_TRUE(Add(9, 1).stored);
    ASSERT_TRUE(Add(2, 1).stored);
    ASSERT_TRUE(Add(9, 1).stored);
    const std::vector<int32_t> owners = kestrane::SlotOwners(queue_);
    ASSERT_EQ(size_t{SVR_QUEUE_STREAM_NUM}, owners.size());
    EXPECT_EQ(9, owners[0]);
    EXPECT_EQ(2, owners[1]);
    for (size_t i = 2; i < owners.size(); ++i) {
        EXPECT_EQ(SVR_QUEUE_FREE_STREAM_ID, owners[i]) << "slot " << i;
    }
}

TEST(QueueFeed, MakeFrameSetsTheFieldsTheQueueReadsAndZeroesTheRest)
{
    uint8_t au8Payload[3] = {1, 2, 3};
    const SVR_FRAME_S stFrame = kestrane::MakeFrame(4, au8Payload, 3, -20, 40);
    EXPECT_EQ(4, stFrame.s32StreamId);
    EXPECT_EQ(au8Payload, stFrame.pu8Payload);
    EXPECT_EQ(3u, stFrame.u32PayloadSize);
    EXPECT_EQ(-20, stFrame.s64TimeStamp);
    EXPECT_EQ(40u, stFrame.u32Duration);
    SVR_FRAME_S stExpected;
    std::memset(&stExpected, 0, sizeof(stExpected));
    stExpected.s32StreamId = 4;
    stExpected.pu8Payload = au8Payload;
    stExpected.u32PayloadSize = 3;
    stExpected.s64TimeStamp = -20;
    stExpected.u32Duration = 40;
    EXPECT_EQ(0, std::memcmp(&stExpected, &stFrame, sizeof(stFrame)));
}

} // namespace
