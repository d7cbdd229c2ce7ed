// Frame queues: the queue set, frame storage under the byte cap, the read
// cursor and clearing.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filler.h"
#include "hooks.h"
#include "log_capture.h"
#include "queue_check.h"
#include "queue_model.h"
#include "reports.h"
#include "svr_squeue.h"

namespace {

using queuecheck::CheckSet;
using queuecheck::CursorIndex;
using queuecheck::Elements;
using queuecheck::SlotOf;
using testhooks::Fn;

constexpr uint32_t kMiB = 1u << 20;

// A descriptor with every byte filled before the fields the queue reads are
// set, the same bytes on every call.
void FillFrame(SVR_FRAME_S *frame, int32_t id, uint32_t size, uint8_t *payload, int64_t t = 0, uint32_t d = 0)
{
    // The filler is built anew from a fixed seed, so equal arguments give equal descriptors. Tests
    // that compare descriptors with memcmp depend on that.
    testfill::Filler fill(0xA5);
    *frame = queuecheck::Descriptor(fill, id, size, payload, t, d);
}

// Whole entries of this file's reports, their line numbers taken from what
// was logged; "{line}" in a message stands for the same number.
std::vector<testlog::Entry> Expected(const testlog::CapturingWriter &log, const std::vector<std::string> &messages)
{
    return testreport::Reports("svr_squeue", log.entries(), messages);
}

// Each test gets its own set in q_. The helpers below act on that set, and TearDown checks it,
// clears it and destroys it, then releases the frames that were dequeued from it.
class QueueTest : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // Tests that call testhooks::Reset part way through repeat this line right after it, so
        // the later calls run under the same clock setting.
        testhooks::SetClock(0, 0);
        q_ = SvrCreateQueue();
        ASSERT_NE(nullptr, q_);
    }

    void TearDown() override
    {
        // This comes first so that a failure which was planned but not reached cannot strike the
        // calls below.
        testhooks::Reset();
        // Google Test runs TearDown even when a fatal assertion ends SetUp, so q_ can still be
        // null here.
        if (q_ != nullptr) {
            // The check has to come before the clear, which would wipe out the state the test left
            // behind.
            EXPECT_EQ("", CheckSet(q_));
            EXPECT_EQ(0, SvrQueClrFrame(q_));
            EXPECT_EQ(0, SvrDestroryQueue(&q_));
        }
        // Frames taken off a queue are no longer reached by clearing the set, so they are released
        // here one by one.
        for (SVR_FRAME_S *frame : detached_) {
            queuecheck::ReleaseDetached(frame);
        }
        LoggingTest::TearDown();
    }

    // Adds a frame without a payload pointer (stored as zeros).
    int32_t Add(int32_t id, uint32_t size, int64_t t = 0, uint32_t d = 0)
    {
        SVR_FRAME_S frame;
        // The null payload lets a test add several megabytes without a buffer of its own, since
        // the size alone decides how much is stored and counted.
        FillFrame(&frame, id, size, nullptr, t, d);
        return SvrQueAddFrame(q_, &frame);
    }

    // Dequeues the oldest frame and keeps it for release at the end.
    SVR_FRAME_S *Dequeue(int32_t id)
    {
        // The frame has to be fetched before the dequeue. Afterwards SvrQueGetFrame would give the
        // frame behind it, and the pointer to the detached one would be lost.
        SVR_FRAME_S *frame = SvrQueGetFrame(q_, id);
        _SVR_DeQueue(q_, id);
        // An empty or unknown stream gives null, and nothing is recorded for release.
        if (frame != nullptr) {
            detached_.push_back(frame);
        }
        return frame;
    }

    // Finds the slot of a stream as a live reference, so values read through it follow later
    // calls. A missing slot is recorded as a failure and slot 0 is returned instead, because
    // ASSERT macros cannot be used in a function that returns a value.
    const SVR_STREAM_QUEUE_S &Slot(int32_t id)
    {
        const SVR_STREAM_QUEUE_S *slot = SlotOf(q_, id);
        EXPECT_NE(nullptr, slot) << "no slot for stream " << id;
        return slot != nullptr ? *slot : q_->astStreamQueue[0];
    }

    // The distance from the start of the slot array is the index. For a stream without a slot this
    // gives 0, together with the failure recorded by Slot.
    int SlotIndex(int32_t id) { return static_cast<int>(&Slot(id) - q_->astStreamQueue); }

    // Payload sizes in queue order, oldest first, as the stored descriptors give them. The stream
    // must have a slot, or Slot records a failure.
    std::vector<uint32_t> Sizes(int32_t id)
    {
        std::vector<uint32_t> out;
        for (const SVR_QUEUE_ELEM_S *elem : Elements(Slot(id))) {
            out.push_back(elem->stFrame.u32PayloadSize);
        }
        return out;
    }

    std::vector<int64_t> Times(int32_t id)
    {
        std::vector<int64_t> out;
        for (const SVR_QUEUE_ELEM_S *elem : Elements(Slot(id))) {
            out.push_back(elem->stFrame.s64TimeStamp);
        }
        return out;
    }

    SVR_QUEUE_S *q_ = nullptr;
    // Frames handed over by Dequeue. The fixture owns them until TearDown, apart from those the
    // random test releases earlier.
    std::vector<SVR_FRAME_S *> detached_;

private:
    testhooks::ScopedReset hooks_;
};

// ---------------------------------------------------------------------------
// Creating and destroying a set

TEST_F(QueueTest, NewSetHasEveryPlaceFree)
{
    EXPECT_EQ(SVR_QUEUE_STREAM_NUM, q_->s32QueueNum);
    for (const SVR_STREAM_QUEUE_S &slot : q_->astStreamQueue) {
        EXPECT_EQ(-1, slot.s32StreamId);
        EXPECT_EQ(0, slot.s32FrameNum);
        EXPECT_EQ(0u, slot.u32TotalSize);
        // An empty queue is a ring of one: the head links to itself both ways. The cursor resting
        // on the head is the end position, where there is nothing to read.
        EXPECT_EQ(&slot.stHead, slot.pstCursor);
        EXPECT_EQ(&slot.stHead, slot.stHead.pstNext);
        EXPECT_EQ(&slot.stHead, slot.stHead.pstPrev);
    }
    EXPECT_EQ("", CheckSet(q_));
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(QueueTest, CreateReportsAnExhaustedHeap)
{
    // The count starts here. SetUp has already created q_, so the allocation that fails belongs to
    // the next SvrCreateQueue.
    testhooks::FailNth(Fn::PlayerMallocZ, 1);
    EXPECT_EQ(nullptr, SvrCreateQueue());
    EXPECT_EQ(Expected(log_, {"Create queue failed!"}), log_.entries());
}

TEST_F(QueueTest, DestroyReleasesTheBlockAndClearsThePointer)
{
    // A second set is used so that q_ stays valid for TearDown.
    SVR_QUEUE_S *other = SvrCreateQueue();
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(0, SvrDestroryQueue(&other));
    EXPECT_EQ(nullptr, other);
    // The pointer is null by now, so a repeated destroy succeeds and does nothing. A null address
    // is accepted in the same way below.
    EXPECT_EQ(0, SvrDestroryQueue(&other));
    EXPECT_EQ(0, SvrDestroryQueue(nullptr));
}

// ---------------------------------------------------------------------------
// Claiming slots

TEST_F(QueueTest, NewStreamsClaimTheLowestFreeSlot)
{
    ASSERT_EQ(0, Add(5, 4));
    ASSERT_EQ(0, Add(7, 4));
    // Stream 5 already has slot 0, so this frame joins it there instead of claiming slot 2.
    ASSERT_EQ(0, Add(5, 4));
    EXPECT_EQ(0, SlotIndex(5));
    EXPECT_EQ(1, SlotIndex(7));
    EXPECT_EQ(2, SvrQueGetSize(q_, 5));
    EXPECT_EQ(1, SvrQueGetSize(q_, 7));
}

TEST_F(QueueTest, SixtyFifthStreamIsRefusedWhileTheOthersGoOn)
{
    // Ids 100 to 163 are 64 streams, which takes up every slot. The next new id finds none free
    // and is refused without a report.
    for (int32_t id = 100; id < 164; ++id) {
        ASSERT_EQ(0, Add(id, 1)) << id;
    }
    EXPECT_EQ(-1, Add(164, 1));
    EXPECT_EQ(nullptr, SlotOf(q_, 164));
    // A full set turns away new streams only. Streams that hold a slot still take frames, so each
    // one reaches a size of 2.
    for (int32_t id = 100; id < 164; ++id) {
        EXPECT_EQ(0, Add(id, 1)) << id;
        EXPECT_EQ(2, SvrQueGetSize(q_, id));
    }
    EXPECT_TRUE(log_.entries().empty());
}

// A slot count above the slots the block has must not send a search past
// the end of the block (the sanitizer build would see that).
TEST_F(QueueTest, OversizedSlotCountStaysInsideTheSet)
{
    // With no slot free and no slot matching, the searches below cannot stop early and must end at
    // their bound.
    for (int32_t id = 0; id < SVR_QUEUE_STREAM_NUM; ++id) {
        ASSERT_EQ(0, Add(id, 1));
    }
    q_->s32QueueNum = 1000;
    EXPECT_EQ(-1, Add(SVR_QUEUE_STREAM_NUM, 1));
    EXPECT_EQ(0, SvrQueGetSize(q_, SVR_QUEUE_STREAM_NUM));
    // Clearing has to keep within the block too, under the same oversized count.
    EXPECT_EQ(0, SvrQueClrFrame(q_));
    // The true count goes back before the set is inspected here and again in TearDown.
    q_->s32QueueNum = SVR_QUEUE_STREAM_NUM;
    EXPECT_EQ(nullptr, SlotOf(q_, 0));
}

TEST_F(QueueTest, RefusedFramesClaimNoSlot)
{
    EXPECT_EQ(-1, Add(-1, 4)); // the free-slot marker is not a stream
    EXPECT_TRUE(log_.entries().empty());
    // A null frame is reported, while the id -1 above is refused silently. The log is checked in
    // between to tell the two apart.
    EXPECT_EQ(-1, SvrQueAddFrame(q_, nullptr));
    EXPECT_EQ(Expected(log_, {"pstFrame is NULL!"}), log_.entries());
    for (const SVR_STREAM_QUEUE_S &slot : q_->astStreamQueue) {
        EXPECT_EQ(-1, slot.s32StreamId);
        EXPECT_EQ(0, slot.s32FrameNum);
    }
    // An id of -1 finds the first free slot, which reads as an empty stream.
    EXPECT_EQ(nullptr, SvrQueGetFrame(q_, -1));
    EXPECT_EQ(0, SvrQueGetSize(q_, -1));
}

TEST_F(QueueTest, EmptyPayloadIsRefusedButTheClaimStands)
{
    // The slot is claimed before the size of 0 is refused. Stream 9 therefore keeps slot 0 with no
    // frames, and stream 10 goes to slot 1.
    EXPECT_EQ(-1, Add(9, 0));
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(0, SlotIndex(9));
    EXPECT_EQ(0, SvrQueGetSize(q_, 9));
    EXPECT_EQ(0, Add(10, 1));
    EXPECT_EQ(1, SlotIndex(10));
}

// ---------------------------------------------------------------------------
// The byte cap

struct CapCase {
    const char *name;
    std::vector<uint32_t> adds;      // payload sizes, added in turn
    std::vector<uint32_t> totals;    // byte total after each add
    std::vector<uint32_t> heldAtEnd; // sizes held, oldest first
};

// The total is compared with 5 MiB before the new frame is counted, so it may stand above the cap
// until the next add. In the first case the third add finds exactly 5 MiB and discards nothing.
// The fourth finds 5 MiB + 1, drops the 3 MiB frame, and 2 MiB + 1 + 256 gives 2 MiB + 257.
const CapCase kCapCases[] = {
    {"3 MiB, 2 MiB, 1 byte, 256 bytes",
     {3 * kMiB, 2 * kMiB, 1, 256},
     {3 * kMiB, 5 * kMiB, 5 * kMiB + 1, 2 * kMiB + 257},
     {2 * kMiB, 1, 256}},
    {"exactly at the cap discards nothing", {5 * kMiB, 1}, {5 * kMiB, 5 * kMiB + 1}, {5 * kMiB, 1}},
    {"one byte over the cap goes", {5 * kMiB + 1, 1}, {5 * kMiB + 1, 1}, {1}},
    {"several frames go until the total is at the cap",
     {kMiB, kMiB, kMiB, kMiB, kMiB, 2 * kMiB, 7},
     {kMiB, 2 * kMiB, 3 * kMiB, 4 * kMiB, 5 * kMiB, 7 * kMiB, 5 * kMiB + 7},
     {kMiB, kMiB, kMiB, 2 * kMiB, 7}},
    {"a frame far above the cap empties the stream", {9 * kMiB, 3, 4}, {9 * kMiB, 3, 7}, {3, 4}},
};

TEST_F(QueueTest, ByteCapDiscardsOldestFramesBeforeTheAdd)
{
    // A new stream for each case starts with a total of 0, so frames left by earlier cases do not
    // count.
    int32_t id = 1;
    for (const CapCase &c : kCapCases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.adds.size(); ++i) {
            ASSERT_EQ(0, Add(id, c.adds[i]));
            // Checked after each add, because the end result alone would not show at which add the
            // frames went.
            EXPECT_EQ(c.totals[i], Slot(id).u32TotalSize) << "after add " << i;
        }
        EXPECT_EQ(c.heldAtEnd, Sizes(id));
        EXPECT_EQ(static_cast<int32_t>(c.heldAtEnd.size()), SvrQueGetSize(q_, id));
        EXPECT_EQ("", CheckSet(q_));
        ++id;
    }
}

TEST_F(QueueTest, ByteCapIsPerStream)
{
    // Together the two streams hold 10 MiB, but each is at 5 MiB and not above it, so the one-byte
    // adds discard nothing. A cap shared by the set would lose frames here.
    ASSERT_EQ(0, Add(1, 5 * kMiB));
    ASSERT_EQ(0, Add(2, 5 * kMiB));
    ASSERT_EQ(0, Add(1, 1));
    ASSERT_EQ(0, Add(2, 1));
    EXPECT_EQ(2, SvrQueGetSize(q_, 1));
    EXPECT_EQ(2, SvrQueGetSize(q_, 2));
}

TEST_F(QueueTest, EvictionMovesTheCursorOffTheDiscardedFrame)
{
    // 4 MiB and 2 MiB make 6 MiB, which is above the cap. The third add drops the first frame and
    // stops at 2 MiB, and the cursor passes to the frame with time 1, now at index 0.
    ASSERT_EQ(0, Add(1, 4 * kMiB, 0));
    ASSERT_EQ(0, Add(1, 2 * kMiB, 1)); // cursor stays on the first frame
    ASSERT_EQ(0, Add(1, 1, 2));        // the first frame goes; the cursor follows
    EXPECT_EQ(1, SvrQueGetNextFrame(q_, 1)->s64TimeStamp);
    EXPECT_EQ(0u, CursorIndex(Slot(1)));

    // Emptied by the cap: the cursor reaches the end position, and the new
    // frame, added at the end position, is the next to read.
    ASSERT_EQ(0, Add(2, 6 * kMiB, 10));
    // The 6 MiB frame is the only one held, so discarding it empties the stream before the new
    // frame goes in.
    ASSERT_EQ(0, Add(2, 1, 11));
    EXPECT_EQ(std::vector<int64_t>{11}, Times(2));
    EXPECT_EQ(11, SvrQueGetNextFrame(q_, 2)->s64TimeStamp);
}

// The back-pressure question a reader asks before an add, answered from the
// records; each answer is checked against what the add then does.
TEST_F(QueueTest, AddWouldDiscardUnreadSaysWhatTheCapWillTake)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> held; // payload sizes added, oldest first, none discarded
        int32_t read;               // frames the cursor has passed
        int wanted;
    };
    // In "two go, one of them unread" the total is 9 MiB. Dropping 3 MiB leaves 6 and dropping 2
    // MiB leaves 4, so two frames go. The cursor has passed only one of them, so the answer is 1.
    const Case cases[] = {
        {"an empty stream", {}, 0, 0},
        {"below the cap", {kMiB}, 0, 0},
        {"at the cap exactly: nothing goes", {5 * kMiB}, 0, 0},
        {"a byte above, the oldest read", {5 * kMiB, 1}, 1, 0},
        {"a byte above, the oldest unread", {5 * kMiB, 1}, 0, 1},
        {"one read frame goes, enough", {3 * kMiB, 2 * kMiB, 1}, 1, 0},
        {"two go, one of them unread", {3 * kMiB, 2 * kMiB, 4 * kMiB}, 1, 1},
        {"two go, both read", {3 * kMiB, 2 * kMiB, 4 * kMiB}, 2, 0},
        {"every frame read, the cursor at the end", {4 * kMiB, 4 * kMiB}, 2, 0},
    };
    int32_t id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t t = 0;
        for (uint32_t size : c.held) {
            ASSERT_EQ(0, Add(id, size, t++));
        }
        // A stream that was given no frames has no slot, and Sizes would record a failure for it.
        ASSERT_EQ(c.held, c.held.empty() ? std::vector<uint32_t>() : Sizes(id));
        for (int32_t i = 0; i < c.read; ++i) {
            // The result is left unchecked because moving past the last frame gives -1, which some
            // cases do on purpose.
            SvrQueSetNextFrame(q_, id);
        }
        EXPECT_EQ(c.wanted, SvrQueAddWouldDiscardUnread(q_, id));
        const int32_t before = SvrQueGetSize(q_, id);
        ASSERT_EQ(0, Add(id, 1, t));
        // The add itself brings one frame, so it is taken off the new size first. With 3 frames
        // before and 2 after, 3 - (2 - 1) makes 2 discarded.
        const int32_t discarded = before - (SvrQueGetSize(q_, id) - 1);
        // Frames go from the oldest end, so an unread one was lost exactly when more were
        // discarded than the cursor had passed.
        EXPECT_EQ(c.wanted, discarded > c.read ? 1 : 0) << discarded << " frames discarded";
        ++id;
    }
    // No slot: nothing to discard.
    EXPECT_EQ(0, SvrQueAddWouldDiscardUnread(q_, 99));
    EXPECT_EQ(0, SvrQueAddWouldDiscardUnread(nullptr, 1));
    // One unread frame above the cap gives the answer 1. Under a slot count of 0 the stream is not
    // found and the answer is 0, and putting the count back brings the 1 again.
    ASSERT_EQ(0, Add(100, 6 * kMiB));
    const int32_t slots = q_->s32QueueNum;
    q_->s32QueueNum = 0;
    EXPECT_EQ(0, SvrQueAddWouldDiscardUnread(q_, 100));
    q_->s32QueueNum = slots;
    EXPECT_EQ(1, SvrQueAddWouldDiscardUnread(q_, 100));
}

// A frame of the set passed back to it while the cap is about to release
// that very frame: to repeat a still frame, or a payload cut out of a stored
// one. The copy is made first, so the add stores exactly what was passed.
struct ReAddCase {
    // A payloadSize of 0 passes the stored descriptor itself. Otherwise a new descriptor points
    // into the stored payload, which is released just the same when the cap takes that frame.
    const char *name;
    std::vector<uint32_t> held; // payload sizes held before, oldest first
    int source;                 // the stored frame passed back: 0 from SvrQueGetFrame, else the cursor's
    uint32_t payloadOffset;     // with payloadSize: a new descriptor, its payload inside the stored one
    uint32_t payloadSize;
    std::vector<uint32_t> heldAfter;
};

TEST_F(QueueTest, StoredFramePassedBackIsCopiedBeforeTheCapReleasesIt)
{
    // In the third case 7 MiB are held, so two frames of 1 MiB go before 5 MiB is reached. The
    // second of them is the frame being passed in, and its copy ends up behind the 5 MiB frame.
    const ReAddCase cases[] = {
        {"the only frame", {6 * kMiB}, 0, 0, 0, {6 * kMiB}},
        {"the oldest of two", {3 * kMiB, 3 * kMiB}, 0, 0, 0, {3 * kMiB, 3 * kMiB}},
        {"the second of three, both older ones released", {kMiB, kMiB, 5 * kMiB}, 1, 0, 0, {5 * kMiB, kMiB}},
        {"a payload inside the released one", {6 * kMiB}, 0, 100, 1000, {1000}},
        {"a payload ending where the released one ends", {6 * kMiB}, 0, 6 * kMiB - 7, 7, {7}},
        {"the newest, which the cap keeps", {3 * kMiB, 3 * kMiB}, 1, 0, 0, {3 * kMiB, 3 * kMiB}},
    };
    int32_t id = 30;
    for (const ReAddCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload(6 * kMiB);
        testfill::Filler fill(static_cast<uint64_t>(id));
        for (size_t i = 0; i < c.held.size(); ++i) {
            fill.Fill(payload.data(), c.held[i]);
            SVR_FRAME_S frame;
            // The index serves as the time, which tells stored frames of equal size apart.
            FillFrame(&frame, id, c.held[i], payload.data(), static_cast<int64_t>(i), 1);
            ASSERT_EQ(0, SvrQueAddFrame(q_, &frame));
        }
        SVR_FRAME_S *source = SvrQueGetFrame(q_, id);
        for (int i = 0; i < c.source; ++i) {
            // Moving the cursor before reading it makes a source of 1 mean the second oldest
            // frame.
            ASSERT_EQ(0, SvrQueSetNextFrame(q_, id));
            source = SvrQueGetNextFrame(q_, id);
        }
        ASSERT_NE(nullptr, source);
        SVR_FRAME_S cut;
        if (c.payloadSize != 0) {
            // The descriptor is copied and only its payload pointer and size change. The offset 6
            // MiB - 7 with a size of 7 ends exactly at the end of the stored block.
            cut = *source;
            cut.pu8Payload = source->pu8Payload + c.payloadOffset;
            cut.u32PayloadSize = c.payloadSize;
            source = &cut;
        }
        // What the add must store, taken while the source is still alive.
        SVR_FRAME_S wanted = *source;
        // After the add the source may have been released, so its bytes must be saved beforehand.
        // Reading them later would touch freed memory.
        const std::vector<uint8_t> wantedPayload(source->pu8Payload, source->pu8Payload + source->u32PayloadSize);

        EXPECT_EQ(0, SvrQueAddFrame(q_, source));
        EXPECT_TRUE(log_.entries().empty());
        EXPECT_EQ(c.heldAfter, Sizes(id));
        const SVR_FRAME_S &copy = Elements(Slot(id)).back()->stFrame;
        // The stored copy has a payload block of its own, so the pointer is the one field expected
        // to differ. It is made equal before the bytes are compared.
        wanted.pu8Payload = copy.pu8Payload;
        EXPECT_EQ(0, std::memcmp(&wanted, &copy, sizeof(copy))) << "the descriptor, byte for byte";
        EXPECT_EQ(wantedPayload, std::vector<uint8_t>(copy.pu8Payload, copy.pu8Payload + copy.u32PayloadSize));
        EXPECT_EQ("", CheckSet(q_));
        ++id;
    }
}

TEST_F(QueueTest, PayloadThatCouldWrapTheByteTotalIsRefused)
{
    // Over the cap, so that an add that went ahead would discard.
    ASSERT_EQ(0, Add(1, 6 * kMiB));
    // The size is refused before the cap is applied and before a slot is claimed, so stream 1
    // keeps its 6 MiB frame and stream 2 gets no slot.
    EXPECT_EQ(-1, Add(1, SVR_QUEUE_MAX_PAYLOAD + 1));
    EXPECT_EQ(-1, Add(2, UINT32_MAX));
    EXPECT_EQ(Expected(log_, {"u32PayloadSize is too large!", "u32PayloadSize is too large!"}), log_.entries());
    EXPECT_EQ(std::vector<uint32_t>{6 * kMiB}, Sizes(1)) << "nothing discarded";
    EXPECT_EQ(nullptr, SlotOf(q_, 2)) << "no slot claimed";

    // The largest payload allowed, on a stream at the cap, brings the total
    // to 0xFFFFFFFF exactly; the next add discards both frames.
    testhooks::StandInAbove(SVR_QUEUE_MAX_BYTES);
    log_.clear();
    ASSERT_EQ(0, Add(3, SVR_QUEUE_MAX_BYTES));
    // An add starts with a total of at most 5242880 bytes, and the largest payload is 4289724415.
    // Their sum is 4294967295, the highest value a uint32_t holds, so the total cannot wrap.
    ASSERT_EQ(0, Add(3, SVR_QUEUE_MAX_PAYLOAD));
    EXPECT_EQ(UINT32_MAX, Slot(3).u32TotalSize);
    // Dropping the 5 MiB frame still leaves 4289724415 bytes, far above the cap, so the second
    // frame goes as well and the new total is 1.
    ASSERT_EQ(0, Add(3, 1));
    EXPECT_EQ(std::vector<uint32_t>{1}, Sizes(3));
    EXPECT_EQ(1u, Slot(3).u32TotalSize);
    EXPECT_TRUE(log_.entries().empty());
}

// ---------------------------------------------------------------------------
// Stored copies

TEST_F(QueueTest, StoredDescriptorAndPayloadAreCopiesByteForByte)
{
    uint8_t payload[37];
    for (size_t i = 0; i < sizeof(payload); ++i) {
        // The step of 11 gives 37 different bytes, starting at 3, so a shifted or partial copy
        // would show.
        payload[i] = static_cast<uint8_t>(i * 11 + 3);
    }
    SVR_FRAME_S frame;
    FillFrame(&frame, 3, sizeof(payload), payload, 1234, 40);
    SVR_FRAME_S before;
    // Taken before the add, to show afterwards that the caller's descriptor was not written to.
    std::memcpy(&before, &frame, sizeof(frame));
    ASSERT_EQ(0, SvrQueAddFrame(q_, &frame));
    EXPECT_EQ(0, std::memcmp(&before, &frame, sizeof(frame))) << "the caller's descriptor was written";

    SVR_FRAME_S *stored = SvrQueGetFrame(q_, 3);
    ASSERT_NE(nullptr, stored);
    EXPECT_NE(payload, stored->pu8Payload);
    EXPECT_EQ(0, std::memcmp(payload, stored->pu8Payload, sizeof(payload)));
    SVR_FRAME_S comparable;
    std::memcpy(&comparable, stored, sizeof(comparable));
    // The stored descriptor points to the set's own block, so the caller's pointer is put in
    // before the comparison.
    comparable.pu8Payload = payload;
    EXPECT_EQ(0, std::memcmp(&frame, &comparable, sizeof(frame)));
    EXPECT_EQ(sizeof(payload), Slot(3).u32TotalSize);

    // The copy is the set's own: changing the caller's bytes leaves it alone.
    payload[0] ^= 0xFF;
    // The first byte was 0 * 11 + 3 = 3, and the caller's copy has just been inverted.
    EXPECT_EQ(3, stored->pu8Payload[0]);
}

TEST_F(QueueTest, NullPayloadIsStoredAsZeros)
{
    ASSERT_EQ(0, Add(4, 8));
    SVR_FRAME_S *stored = SvrQueGetFrame(q_, 4);
    ASSERT_NE(nullptr, stored);
    ASSERT_NE(nullptr, stored->pu8Payload);
    // The stored frame has a real block of the full size, so a reader need not handle a null
    // payload, and the 8 bytes count towards the cap.
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(stored->pu8Payload, stored->pu8Payload + 8));
    EXPECT_EQ(8u, Slot(4).u32TotalSize);
}

// ---------------------------------------------------------------------------
// Failures inside an add

struct AllocFailCase {
    const char *name;
    int failingAllocation; // 1: the element, 2: the payload copy
    std::vector<std::string> reports;
};

TEST_F(QueueTest, FailedAllocationLeavesTheSetConsistent)
{
    // A failed element allocation is reported, while a failed payload allocation gives -1 without
    // a report.
    const AllocFailCase cases[] = {
        {"element", 1, {"Alloc SVR_QUEUE_ELEM_S failed!"}},
        {"payload copy", 2, {}},
    };
    int32_t id = 20;
    for (const AllocFailCase &c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // Over the cap, so that the eviction runs before the failing step.
        ASSERT_EQ(0, Add(id, 2 * kMiB, 0));
        // The stream now holds 6 MiB, so the failing add first discards the 2 MiB frame. That is
        // not undone, and 4 MiB remain.
        ASSERT_EQ(0, Add(id, 4 * kMiB, 1));
        testhooks::FailNth(Fn::PlayerMallocZ, c.failingAllocation);
        EXPECT_EQ(-1, Add(id, 2, 2));
        // The planned failure is removed before the set is looked at and used further.
        testhooks::Reset();
        testhooks::SetClock(0, 0);
        EXPECT_EQ(Expected(log_, c.reports), log_.entries());
        EXPECT_EQ(std::vector<uint32_t>{4 * kMiB}, Sizes(id)) << "the eviction stands, nothing is added";
        EXPECT_EQ(4 * kMiB, Slot(id).u32TotalSize);
        EXPECT_EQ("", CheckSet(q_));

        // A new stream whose add fails keeps its claim.
        testhooks::FailNth(Fn::PlayerMallocZ, c.failingAllocation);
        // The slot is claimed before the allocations, so the new stream keeps it with a size of 0.
        EXPECT_EQ(-1, Add(id + 1, 2));
        testhooks::Reset();
        testhooks::SetClock(0, 0);
        EXPECT_EQ(0, SvrQueGetSize(q_, id + 1));
        EXPECT_NE(nullptr, SlotOf(q_, id + 1));
        // Each case uses two ids, one for the stream above the cap and one for the new stream.
        id += 2;
    }
}

TEST_F(QueueTest, FailedDescriptorCopyIsReportedAndStoresAZeroDescriptor)
{
    uint8_t payload[4] = {1, 2, 3, 4};
    SVR_FRAME_S frame;
    FillFrame(&frame, 6, sizeof(payload), payload, 50, 5);
    // An add makes two memcpy_s calls, the descriptor first and the payload second, so 1 picks the
    // descriptor copy.
    testhooks::FailNth(Fn::MemcpyS, 1);
    // A failed copy is reported but does not refuse the frame, unlike a failed allocation.
    EXPECT_EQ(0, SvrQueAddFrame(q_, &frame));
    EXPECT_EQ(Expected(log_, {"[_SVR_QueueElementCreate:{line}] memcpy_s fail"}), log_.entries());

    SVR_FRAME_S *stored = SvrQueGetFrame(q_, 6);
    ASSERT_NE(nullptr, stored);
    ASSERT_NE(nullptr, stored->pu8Payload);
    EXPECT_EQ(0, std::memcmp(payload, stored->pu8Payload, sizeof(payload))) << "the payload is still copied";
    SVR_FRAME_S zero;
    std::memset(&zero, 0, sizeof(zero));
    // The payload pointer is set apart from the descriptor copy, so it is valid even though the
    // other fields are zero.
    zero.pu8Payload = stored->pu8Payload;
    EXPECT_EQ(0, std::memcmp(&zero, stored, sizeof(zero)));
    EXPECT_EQ(1, SvrQueGetSize(q_, 6));
    EXPECT_EQ(0u, Slot(6).u32TotalSize) << "counted by the size found in the stored copy";
}

// After a failed descriptor copy the stored descriptor says 0 bytes, but its
// block holds the caller's payload. A caller that passes those bytes back
// while the cap is about to release them gets them stored, not freed memory.
TEST_F(QueueTest, PayloadOfAFailedDescriptorCopyPassedBackIsCopiedBeforeTheCapReleasesIt)
{
    std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    SVR_FRAME_S frame;
    FillFrame(&frame, 7, static_cast<uint32_t>(payload.size()), payload.data(), 1, 1);
    testhooks::FailNth(Fn::MemcpyS, 1);
    ASSERT_EQ(0, SvrQueAddFrame(q_, &frame));
    testhooks::Reset();
    testhooks::SetClock(0, 0);
    // The pointer leads to a block of 9 bytes although the descriptor beside it gives a size of 0.
    uint8_t *stored = SvrQueGetFrame(q_, 7)->pu8Payload;
    // The first frame counts as 0 bytes, so the total is 6 MiB. The next add drops that frame, is
    // still above the cap, and drops this one as well.
    ASSERT_EQ(0, Add(7, 6 * kMiB, 2));
    log_.clear();

    SVR_FRAME_S again;
    // The payload passed in lies in the block that the add is about to release.
    FillFrame(&again, 7, static_cast<uint32_t>(payload.size()), stored, 3, 1);
    EXPECT_EQ(0, SvrQueAddFrame(q_, &again));
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(payload.size())}, Sizes(7)) << "both older ones released";
    const SVR_FRAME_S &copy = Elements(Slot(7)).back()->stFrame;
    EXPECT_EQ(payload, std::vector<uint8_t>(copy.pu8Payload, copy.pu8Payload + copy.u32PayloadSize));
    EXPECT_EQ("", CheckSet(q_));
}

TEST_F(QueueTest, FailedPayloadCopyIsReportedAndStoresZeros)
{
    uint8_t payload[4] = {1, 2, 3, 4};
    SVR_FRAME_S frame;
    FillFrame(&frame, 6, sizeof(payload), payload);
    // The second memcpy_s call is the payload copy. The descriptor has arrived by then, so the 4
    // bytes are counted, but the block stays zero.
    testhooks::FailNth(Fn::MemcpyS, 2);
    EXPECT_EQ(0, SvrQueAddFrame(q_, &frame));
    EXPECT_EQ(Expected(log_, {"[_SVR_QueueElementCreate:{line}] memcpy_s fail"}), log_.entries());
    std::vector<int> lines = testreport::LinesOf(log_.entries());
    SVR_FRAME_S *stored = SvrQueGetFrame(q_, 6);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(stored->pu8Payload, stored->pu8Payload + 4));
    EXPECT_EQ(4u, Slot(6).u32TotalSize);

    // The two copies report from two different lines.
    log_.clear();
    testhooks::FailNth(Fn::MemcpyS, 1);
    EXPECT_EQ(0, SvrQueAddFrame(q_, &frame));
    // The function name and text are the same for both copies, so the line number is what tells
    // the two reports apart.
    lines.push_back(testreport::LineOf(log_.entries().at(0)));
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(lines[0], lines[1]);
}

// ---------------------------------------------------------------------------
// Reading and the cursor

// One step of a walk over a stream: the call and what it must give. Frames
// are named by their time stamps; 0 stands for null.
enum class Op { Next, Set, Get, Reset, Size, DeQueue };

// Reset and DeQueue have no result to compare. Run does not read the expected field for them, and
// the tables put 0 there.
struct Step {
    Op op;
    int64_t expected;    // Next/Get: time of the frame or 0 for null; Set/Size: the result
    int64_t cursorAfter; // time of the frame under the cursor, 0 at the end position
};

// Starts each walk with three frames on one stream and the cursor on the oldest. Their sizes of 4,
// 2 and 1 bytes add up to 7, so the total shows which frames are left: 3 after the oldest has
// gone.
class CursorTest : public QueueTest {
protected:
    static constexpr int32_t kStream = 8;
    // The times start at 1 because 0 stands for null and for the end position in the steps.
    static constexpr int64_t X = 1, Y = 2, Z = 3;

    void SetUp() override
    {
        QueueTest::SetUp();
        ASSERT_EQ(0, Add(kStream, 4, X));
        ASSERT_EQ(0, Add(kStream, 2, Y));
        ASSERT_EQ(0, Add(kStream, 1, Z));
    }

    int64_t CursorTime()
    {
        const SVR_STREAM_QUEUE_S &slot = Slot(kStream);
        // At the end position the cursor points to the head, which is not a stored frame, so that
        // is tested before a time is read.
        return slot.pstCursor == &slot.stHead ? 0 : slot.pstCursor->stFrame.s64TimeStamp;
    }

    // Carries out the steps in turn, and after each one compares the cursor and checks the links
    // and counts of the whole set. A later call goes on from the state the earlier one left.
    void Run(const std::vector<Step> &steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step &step = steps[i];
            switch (step.op) {
            case Op::Next:
            case Op::Get: {
                SVR_FRAME_S *frame =
                    step.op == Op::Next ? SvrQueGetNextFrame(q_, kStream) : SvrQueGetFrame(q_, kStream);
                EXPECT_EQ(step.expected, frame == nullptr ? 0 : frame->s64TimeStamp);
                break;
            }
            case Op::Set:
                EXPECT_EQ(step.expected, SvrQueSetNextFrame(q_, kStream));
                break;
            case Op::Reset:
                SvrQueResetNextFrame(q_, kStream);
                break;
            case Op::Size:
                EXPECT_EQ(step.expected, SvrQueGetSize(q_, kStream));
                break;
            case Op::DeQueue:
                // Goes through the fixture's Dequeue so that the detached frame is kept for
                // release. On an empty stream it does nothing.
                Dequeue(kStream);
                break;
            }
            EXPECT_EQ(step.cursorAfter, CursorTime());
            ASSERT_EQ("", CheckSet(q_));
        }
    }
};

TEST_F(CursorTest, WalkWrapsThroughTheEndPosition)
{
    // Moving off the last frame gives -1 and leaves the cursor at the end position, where the next
    // read is null. One more move wraps to the oldest frame and gives 0 again. SvrQueGetFrame
    // gives X throughout, wherever the cursor is.
    Run({
        {Op::Next, X, X},
        {Op::Set, 0, Y},
        {Op::Get, X, Y},
        {Op::Next, Y, Y},
        {Op::Set, 0, Z},
        {Op::Size, 3, Z},
        {Op::Set, -1, 0},
        {Op::Next, 0, 0},
        {Op::Get, X, 0},
        {Op::Set, 0, X},
        {Op::Next, X, X},
    });
}

TEST_F(CursorTest, ResetGoesBackToTheOldestFrame)
{
    Run({{Op::Set, 0, Y},
         {Op::Set, 0, Z},
         {Op::Reset, 0, X},
         {Op::Set, 0, Y},
         {Op::Set, 0, Z},
         {Op::Set, -1, 0},
         {Op::Reset, 0, X}});
}

TEST_F(CursorTest, AddAtTheEndPositionIsTheNextToRead)
{
    Run({{Op::Set, 0, Y}, {Op::Set, 0, Z}, {Op::Set, -1, 0}});
    // With the cursor at the end position, the new frame becomes the next to read. The add after
    // it finds the cursor on a frame and leaves it there.
    ASSERT_EQ(0, Add(kStream, 1, 4));
    Run({{Op::Next, 4, 4}, {Op::Get, X, 4}});
    ASSERT_EQ(0, Add(kStream, 1, 5));
    Run({{Op::Next, 4, 4}, {Op::Size, 5, 4}});
}

TEST_F(CursorTest, SizeCountsFramesNotBytes)
{
    // The 4-byte frame goes, which leaves 2 frames of 2 and 1 bytes: a size of 2 and a total of 3.
    Run({{Op::DeQueue, 0, Y}, {Op::Size, 2, Y}});
    EXPECT_EQ(3u, Slot(kStream).u32TotalSize);
}

TEST_F(CursorTest, DequeueUnderTheCursorMovesItAndKeepsTheFrameReadable)
{
    SVR_FRAME_S *x = SvrQueGetFrame(q_, kStream);
    ASSERT_NE(nullptr, x);
    // Dequeuing hands over the very frame that was stored, so the pointer fetched before stays the
    // same.
    ASSERT_EQ(x, Dequeue(kStream));
    Run({{Op::Get, Y, Y}, {Op::Next, Y, Y}, {Op::Size, 2, Y}});
    EXPECT_EQ(3u, Slot(kStream).u32TotalSize);
    // Detached: linked to itself, still readable, payload included.
    SVR_QUEUE_ELEM_S *elem = queuecheck::ElementOf(x);
    // The links no longer lead into the queue, so working on the detached element cannot disturb
    // the frames still held.
    EXPECT_EQ(elem, elem->pstNext);
    EXPECT_EQ(elem, elem->pstPrev);
    EXPECT_EQ(X, x->s64TimeStamp);
    EXPECT_EQ(4u, x->u32PayloadSize);
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(x->pu8Payload, x->pu8Payload + 4));
    // Clearing the set does not reach the detached frame.
    EXPECT_EQ(0, SvrQueClrFrame(q_));
    EXPECT_EQ(X, x->s64TimeStamp);
}

TEST_F(CursorTest, DequeueOffTheCursorLeavesIt)
{
    // The cursor has passed X and Y, so removing them from the old end leaves it on Z.
    Run({{Op::Set, 0, Y}, {Op::Set, 0, Z}, {Op::DeQueue, 0, Z}, {Op::DeQueue, 0, Z}, {Op::Size, 1, Z}});
}

TEST_F(CursorTest, DequeueToEmptyEndsAtTheEndPosition)
{
    // The cursor follows to the next frame each time and reaches the end position with the last
    // one. Two further dequeues on the empty stream change nothing.
    Run({{Op::DeQueue, 0, Y},
         {Op::DeQueue, 0, Z},
         {Op::DeQueue, 0, 0},
         {Op::Size, 0, 0},
         {Op::DeQueue, 0, 0},
         {Op::Size, 0, 0}});
    EXPECT_EQ(0u, Slot(kStream).u32TotalSize);
    // Five dequeues ran, but the two on the empty stream gave null and were not recorded.
    EXPECT_EQ(3u, detached_.size());
    // An emptied stream keeps its slot and reads as empty.
    Run({{Op::Get, 0, 0}, {Op::Next, 0, 0}, {Op::Set, -1, 0}, {Op::Reset, 0, 0}, {Op::Size, 0, 0}});
    EXPECT_EQ(kStream, q_->astStreamQueue[0].s32StreamId);
}

// Every operation on a stream it cannot find gives its no-slot result and
// changes nothing, whatever the reason the stream is not found.
TEST_F(QueueTest, NoSlotResults)
{
    ASSERT_EQ(0, Add(1, 4, 10, 5));
    ASSERT_EQ(0, Add(1, 4, 20, 5));
    // With two frames held and the cursor at index 1, a stray dequeue, reset or cursor move in the
    // loop below would show up in the checks at its end.
    ASSERT_EQ(0, SvrQueSetNextFrame(q_, 1));
    struct Case {
        const char *name;
        bool nullSet;
        int32_t queueNum;
        int32_t id;
    } cases[] = {
        {"null set", true, SVR_QUEUE_STREAM_NUM, 1},
        {"unknown stream", false, SVR_QUEUE_STREAM_NUM, 42},
        {"slot count 0", false, 0, 1},
        {"negative slot count", false, -3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        q_->s32QueueNum = c.queueNum;
        SVR_QUEUE_S *set = c.nullSet ? nullptr : q_;
        EXPECT_EQ(nullptr, SvrQueGetFrame(set, c.id));
        EXPECT_EQ(nullptr, SvrQueGetNextFrame(set, c.id));
        EXPECT_EQ(-1, SvrQueSetNextFrame(set, c.id));
        EXPECT_EQ(0, SvrQueGetSize(set, c.id));
        SvrQueResetNextFrame(set, c.id);
        _SVR_DeQueue(set, c.id);
        // Both frames have ended by this limit, so a call that reached stream 1 would empty it.
        SvrQueClrFrameByTime(set, c.id, INT64_MAX);
        // The unknown stream is left out because the full set would accept its frame and claim a
        // slot for it.
        if (c.nullSet || c.queueNum < 1) {
            SVR_FRAME_S frame;
            FillFrame(&frame, c.id, 4, nullptr);
            EXPECT_EQ(-1, SvrQueAddFrame(set, &frame));
        }
        if (!c.nullSet && c.queueNum < 1) {
            // A count below 1 means there is nothing to clear, and that is a success. A null set
            // gives -1 instead.
            EXPECT_EQ(0, SvrQueClrFrame(set)) << "no slot to clear";
        }
        // The true count has to be back before the frames can be found and compared.
        q_->s32QueueNum = SVR_QUEUE_STREAM_NUM;
        EXPECT_EQ(2, SvrQueGetSize(q_, 1));
        EXPECT_EQ(1u, CursorIndex(Slot(1)));
        EXPECT_EQ(nullptr, SlotOf(q_, 42));
    }
    EXPECT_EQ(-1, SvrQueClrFrame(nullptr));
    EXPECT_TRUE(log_.entries().empty());
}

// ---------------------------------------------------------------------------
// Clearing

struct TimedFrame {
    int64_t t;
    uint32_t d;
};

struct ClearCase {
    const char *name;
    std::vector<TimedFrame> frames;
    int64_t limit;
    std::vector<int64_t> left; // times left, oldest first
};

// The frames follow one another without a gap, each ending where the next one starts.
const std::vector<TimedFrame> kExample = {{0, 40}, {40, 40}, {80, 40}, {120, 40}};

// Clearing goes from the oldest frame, drops it when start plus duration is at or below the limit,
// and stops at the first that stays. With a limit of 100, the ends 40 and 80 go and the end 120
// stays, leaving 80 and 120. A frame at time -1 goes under the limits -1 and INT64_MIN although it
// ends at 39, but stays at 20.
const ClearCase kClearCases[] = {
    {"example T=100", kExample, 100, {80, 120}},
    {"example T=80", kExample, 80, {80, 120}},
    {"example T=79", kExample, 79, {40, 80, 120}},
    {"example T=0", kExample, 0, {0, 40, 80, 120}},
    {"example T=159", kExample, 159, {120}},
    {"example T=160", kExample, 160, {}},
    {"only the oldest frame decides (both go)", {{100, 10}, {50, 10}}, 120, {}},
    {"only the oldest frame decides (running)", {{100, 10}, {50, 10}}, 105, {100, 50}},
    {"a later start stops the clearing", {{0, 10}, {50, 10}}, 30, {50}},
    {"time -1 ends at 39 (gone by 100)", {{-1, 40}}, 100, {}},
    {"time -1 ends at 39 (running at 20)", {{-1, 40}}, 20, {-1}},
    {"time -1 with limit -1", {{-1, 40}, {5, 10}}, -1, {5}},
    {"time -1 with the lowest limit", {{-1, 40}}, INT64_MIN, {}},
    {"duration is unsigned", {{0, UINT32_MAX}}, 100, {0}},
    {"negative start still running", {{-5, 10}}, 3, {-5}},
    {"negative start ended", {{-5, 2}}, 3, {}},
    {"negative limit", {{-3, 1}, {-2, 2}}, -1, {-2}},
    {"zero duration ends at its start", {{7, 0}}, 8, {}},
    {"sum above INT64_MAX keeps the frame", {{INT64_MAX - 5, 10}}, INT64_MAX - 1, {INT64_MAX - 5}},
    {"sum exactly at INT64_MAX", {{INT64_MAX - 5, 5}}, INT64_MAX, {}},
    {"sum one above INT64_MAX", {{INT64_MAX - 5, 6}}, INT64_MAX, {INT64_MAX - 5}},
    {"start at INT64_MAX", {{INT64_MAX, UINT32_MAX}}, INT64_MAX, {INT64_MAX}},
    {"start at INT64_MIN, limit INT64_MAX", {{INT64_MIN, UINT32_MAX}}, INT64_MAX, {}},
    {"start at INT64_MIN still running", {{INT64_MIN, 10}}, INT64_MIN + 5, {INT64_MIN}},
    {"start at INT64_MIN ended", {{INT64_MIN, 5}}, INT64_MIN + 5, {}},
    {"limit INT64_MIN keeps later starts", {{INT64_MIN + 1, 0}}, INT64_MIN, {INT64_MIN + 1}},
};

TEST_F(QueueTest, ClearByTimeDiscardsTheFramesEndedByTheLimit)
{
    const int32_t id = 1;
    for (const ClearCase &c : kClearCases) {
        SCOPED_TRACE(c.name);
        for (const TimedFrame &f : c.frames) {
            ASSERT_EQ(0, Add(id, 3, f.t, f.d));
        }
        SvrQueClrFrameByTime(q_, id, c.limit);
        EXPECT_EQ(c.left, Times(id));
        // Each frame has 3 bytes, so the total must be three times the number of frames left.
        EXPECT_EQ(static_cast<uint32_t>(3 * c.left.size()), Slot(id).u32TotalSize);
        EXPECT_EQ(static_cast<int32_t>(c.left.size()), SvrQueGetSize(q_, id));
        ASSERT_EQ("", CheckSet(q_));
        // A fresh stream per case keeps every case on its own copy.
        SvrQueClrFrame(q_);
    }
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(QueueTest, ClearByTimeMovesTheCursorOnlyOffDiscardedFrames)
{
    struct Case {
        size_t cursorBefore; // index into kExample
        // The limit of 100 takes the frames at 0 and 40. A cursor on either of them moves to 80,
        // the oldest one left, while a cursor on 120 stays.
        int64_t cursorAfter; // time of the frame under the cursor
    } cases[] = {{1, 80}, {3, 120}, {0, 80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursorBefore);
        for (const TimedFrame &f : kExample) {
            ASSERT_EQ(0, Add(1, 3, f.t, f.d));
        }
        for (size_t i = 0; i < c.cursorBefore; ++i) {
            ASSERT_EQ(0, SvrQueSetNextFrame(q_, 1));
        }
        SvrQueClrFrameByTime(q_, 1, 100);
        ASSERT_NE(nullptr, SvrQueGetNextFrame(q_, 1));
        EXPECT_EQ(c.cursorAfter, SvrQueGetNextFrame(q_, 1)->s64TimeStamp);
        SvrQueClrFrame(q_);
    }
    // Everything discarded: the cursor ends at the end position, the slot and
    // its id stay, and the next frame goes to the same slot.
    ASSERT_EQ(0, Add(5, 3, 0, 0));
    ASSERT_EQ(0, Add(1, 3, 0, 40));
    // The frame ends at 0 + 40, equal to the limit, so it goes and the stream is empty.
    SvrQueClrFrameByTime(q_, 1, 40);
    EXPECT_EQ(nullptr, SvrQueGetNextFrame(q_, 1));
    EXPECT_EQ(1, SlotIndex(1));
    ASSERT_EQ(0, Add(1, 3, 50, 0));
    EXPECT_EQ(1, SlotIndex(1));
    // The cursor was at the end position when this frame was added, so it is the next to read.
    EXPECT_EQ(50, SvrQueGetNextFrame(q_, 1)->s64TimeStamp);
}

TEST_F(QueueTest, ClearFreesEverySlotAndReleasesEveryFrame)
{
    EXPECT_EQ(0, SvrQueClrFrame(q_)); // nothing to clear
    for (int32_t id : {30, 31, 32}) {
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(0, Add(id, 100 + i, i));
        }
    }
    // Moves one cursor off its first frame, so the checks below also cover a cursor that stood in
    // the middle of a queue.
    ASSERT_EQ(0, SvrQueSetNextFrame(q_, 31));
    EXPECT_EQ(0, SvrQueClrFrame(q_));
    for (const SVR_STREAM_QUEUE_S &slot : q_->astStreamQueue) {
        EXPECT_EQ(-1, slot.s32StreamId);
        EXPECT_EQ(0, slot.s32FrameNum);
        EXPECT_EQ(0u, slot.u32TotalSize);
        EXPECT_EQ(&slot.stHead, slot.pstCursor);
    }
    EXPECT_EQ("", CheckSet(q_));
    // The release of the nine frames is checked by the leak checker of the
    // sanitizer build. Streams claim slots again from slot 0.
    ASSERT_EQ(0, Add(32, 1));
    // Stream 32 had slot 2 before the clear and gets slot 0 now, as its old claim is gone.
    EXPECT_EQ(0, SlotIndex(32));
}

// ---------------------------------------------------------------------------
// Against the reference model

// A random sequence over a few streams, compared after every step with the
// reference model of tests/support/queue_model: results, reports, calls
// made, and what the set holds.
class QueueModelTest : public QueueTest {
protected:
    // Payloads above this size are compared at their first and last bytes
    // only, which keeps a step cheap with megabytes held.
    static constexpr size_t kComparedWhole = 4096;

    // The sum is cut to a byte, so serial 1 starts at 13 and serial 2 at 26. Payloads of
    // neighbouring adds therefore differ from their first byte.
    static uint8_t PatternByte(uint32_t serial, uint32_t index) { return static_cast<uint8_t>(serial * 13 + index); }

    // The first difference between the set and the model, or "".
    std::string Compare() const
    {
        // The links are checked first, because walking a broken queue to compare frames would tell
        // nothing useful.
        std::string problem = CheckSet(q_);
        return problem.empty() ? model_.Compare(q_, kComparedWhole) : problem;
    }

    // Every call that changes q_ must be made on the model too, or the two drift apart and the
    // next comparison fails.
    queuemodel::Model model_;
};

TEST_F(QueueModelTest, RandomOperationsMatchTheModel)
{
    constexpr uint32_t kSeed = 0x5eed2024;
    constexpr int kSteps = 4000;
    constexpr int32_t kUnknown = 6; // never added
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937 rng(kSeed);
    // Gives a number from 0 to n - 1, so n must not be 0. Adding or removing a call changes the
    // whole sequence that follows.
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint8_t> payload(256);
    // Indexed by id & 7, which maps the streams 1 to 5 to themselves and the free-slot marker -1
    // to 7, so eight entries are enough.
    std::array<int64_t, 8> nextTime{};
    uint32_t serial = 0;

    for (int step = 0; step < kSteps; ++step) {
        // Of 100 values, 40 add a frame and one clears the set, so streams have time to fill up
        // and reach the cap between clears.
        const uint32_t op = pick(100);
        int32_t id = static_cast<int32_t>(1 + pick(6)); // 1..5, and 6 which no add uses
        std::string name;
        queuemodel::Reports reports;
        if (op < 40) {
            // Add, sometimes under an injected failure.
            name = "add";
            if (id == kUnknown) {
                // Stream 6 must stay unknown for the other operations, so an add drawn for it uses
                // the free-slot marker in a quarter of the cases and stream 1 in the rest.
                id = pick(4) == 0 ? SVR_QUEUE_FREE_STREAM_ID : 1;
            }
            const uint32_t sizeKind = pick(100);
            // About 5 in 100 are empty, 80 have 1 to 256 bytes, and 15 have from 256 KiB to just
            // under 1.25 MiB. The large ones bring streams over the cap within a few adds.
            uint32_t size = sizeKind < 5 ? 0 : sizeKind < 85 ? 1 + pick(256) : 256 * 1024 + pick(1024 * 1024);
            // The buffer has 256 bytes, so larger frames must go without a payload. A quarter of
            // the small ones do so too.
            const bool withPayload = size <= payload.size() && pick(4) != 0;
            ++serial;
            int64_t t;
            const uint32_t timeKind = pick(100);
            if (timeKind < 15) {
                t = -1;
            } else if (timeKind < 20) {
                // Times next to both ends of the range try the overflow handling when clearing.
                // They do not move nextTime, so the normal times of the stream go on from where
                // they were.
                t = pick(2) ? INT64_MAX - pick(100) : INT64_MIN + pick(100);
            } else {
                int64_t &next = nextTime[static_cast<size_t>(id & 7)];
                next += pick(50);
                t = next;
            }
            const uint32_t durationKind = pick(100);
            const uint32_t d = durationKind < 10   ? 0
                               : durationKind < 15 ? UINT32_MAX
                               : durationKind < 20 ? static_cast<uint32_t>(rng())
                                                   : pick(60);
            for (uint32_t i = 0; i < size && withPayload; ++i) {
                payload[i] = PatternByte(serial, i);
            }
            SVR_FRAME_S frame;
            FillFrame(&frame, id, size, withPayload ? payload.data() : nullptr, t, d);
            // The serial number makes the descriptor of each add different, so frames that swapped
            // places would be noticed even with equal sizes and times.
            std::memcpy(frame.au8Reserved4, &serial, sizeof(serial));

            const uint32_t failKind = pick(100);
            // The ranges do not overlap, so an add meets at most one planned failure. About 10 in
            // 100 adds have one.
            const bool failElement = failKind < 3;
            const bool failPayload = failKind >= 3 && failKind < 6;
            const bool failDescriptorCopy = failKind >= 6 && failKind < 8;
            const bool failPayloadCopy = failKind >= 8 && failKind < 10;
            queuemodel::CallPlan alloc;
            queuemodel::CallPlan copy;
            // Clears the call counts, so that the numbers compared below belong to this add alone.
            testhooks::Reset();
            testhooks::SetClock(0, 0);
            if (failElement || failPayload) {
                alloc.failAt = failElement ? 1 : 2;
                testhooks::FailNth(Fn::PlayerMallocZ, alloc.failAt);
                name += failElement ? " (element fails)" : " (payload copy fails)";
            } else if (failDescriptorCopy || failPayloadCopy) {
                copy.failAt = failDescriptorCopy ? 1 : 2;
                testhooks::FailNth(Fn::MemcpyS, copy.failAt);
                name += failDescriptorCopy ? " (descriptor copy fails)" : " (payload copy fails)";
            }
            // The model gets the same planned failure and works out the result, the reports and
            // how many calls the add should make. An add refused early makes fewer calls and may
            // not reach the failure at all.
            const int32_t expected = model_.Add(&frame, alloc, copy, &reports);
            ASSERT_EQ(expected, SvrQueAddFrame(q_, &frame)) << "step " << step << " " << name;
            ASSERT_EQ(alloc.calls, testhooks::Calls(Fn::PlayerMallocZ)) << "step " << step << " " << name;
            ASSERT_EQ(copy.calls, testhooks::Calls(Fn::MemcpyS)) << "step " << step << " " << name;
            // A failure that was not reached must not carry over into a later step.
            testhooks::Reset();
            testhooks::SetClock(0, 0);
        } else if (op < 50) {
            name = "get";
            // The model knows positions, not addresses. FrameAt turns its answer into the frame of
            // the set at that position, so the very pointer is compared.
            ASSERT_EQ(queuecheck::FrameAt(q_, id, model_.HasFrame(id) ? 0 : queuemodel::kNone), SvrQueGetFrame(q_, id))
                << "step " << step;
        } else if (op < 60) {
            name = "get next";
            ASSERT_EQ(queuecheck::FrameAt(q_, id, model_.NextIndex(id)), SvrQueGetNextFrame(q_, id)) << "step " << step;
        } else if (op < 70) {
            name = "set next";
            const int32_t expected = model_.SetNext(id);
            ASSERT_EQ(expected, SvrQueSetNextFrame(q_, id)) << "step " << step;
        } else if (op < 75) {
            name = "reset";
            model_.ResetNext(id);
            SvrQueResetNextFrame(q_, id);
        } else if (op < 80) {
            name = "size";
            ASSERT_EQ(model_.Size(id), SvrQueGetSize(q_, id)) << "step " << step;
        } else if (op < 89) {
            name = "dequeue";
            queuemodel::Frame want;
            // The model goes first and hands over the frame it expects, which by then is in
            // neither queue.
            const bool detaches = model_.DeQueue(id, &want);
            SVR_FRAME_S *taken = Dequeue(id);
            if (detaches) {
                ASSERT_NE(nullptr, taken) << "step " << step;
                SVR_QUEUE_ELEM_S *elem = queuecheck::ElementOf(taken);
                ASSERT_EQ(elem, elem->pstNext) << "step " << step;
                ASSERT_EQ(elem, elem->pstPrev) << "step " << step;
                ASSERT_EQ("", queuemodel::CompareFrame(*taken, want, kComparedWhole)) << "step " << step;
            } else {
                ASSERT_EQ(nullptr, taken) << "step " << step;
            }
            // Keep a few detached frames alive across later steps; release
            // the rest as the test goes so that memory stays small.
            if (detached_.size() > 8) {
                // The oldest detached frame goes first, which leaves at most 8 after a step.
                // TearDown releases those that remain.
                queuecheck::ReleaseDetached(detached_.front());
                detached_.erase(detached_.begin());
            }
        } else if (op < 99) {
            name = "clear by time";
            const queuemodel::Stream *stream = model_.StreamOf(id);
            int64_t limit;
            const uint32_t limitKind = pick(10);
            if (limitKind == 0) {
                limit = pick(2) ? INT64_MAX : INT64_MIN;
            } else if (limitKind == 1) {
                limit = -1;
            } else if (stream != nullptr && !stream->frames.empty()) {
                const queuemodel::Frame &f = stream->frames[pick(static_cast<uint32_t>(stream->frames.size()))];
                // Aims at the edge of a held frame: its start or its end, and one below or above.
                // A start of 100 with a duration of 40 gives 99 to 101 or 139 to 141. The sum is
                // unsigned because times near the ends of the range would overflow a signed one,
                // which is undefined.
                limit =
                    static_cast<int64_t>(static_cast<uint64_t>(f.Time()) + (pick(2) ? f.Duration() : 0) + pick(3) - 1);
            } else {
                // A stream without frames gives no edge to aim at, so a limit from 0 to 999 is
                // drawn.
                limit = static_cast<int64_t>(pick(1000));
            }
            name += " " + std::to_string(limit);
            model_.ClearByTime(id, limit);
            SvrQueClrFrameByTime(q_, id, limit);
        } else {
            name = "clear";
            const int32_t expected = model_.ClearAll();
            ASSERT_EQ(expected, SvrQueClrFrame(q_));
        }
        // The list of reports is filled by adds alone, so a report from another operation fails
        // here.
        ASSERT_EQ(Expected(log_, reports), log_.entries()) << "step " << step << " " << name;
        log_.clear();
        // Comparing after each step stops the run at the first operation that went wrong, before
        // later ones hide the cause.
        ASSERT_EQ("", Compare()) << "step " << step << " " << name;
    }
}

} // namespace
