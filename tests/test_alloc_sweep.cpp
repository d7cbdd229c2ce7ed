// Allocation-failure sweeps: a queue scenario and a file description copy,
// rerun with the k-th PlayerMallocZ call failing for every k until a run
// makes no call that fails, so that every allocation of the scenario has
// failed once. Each run checks the documented outcome of every step and the
// set's invariants; LeakSanitizer (asan build) checks after each run, and
// valgrind at the end, that nothing stays allocated.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file_info.h"
#include "filler.h"
#include "hooks.h"
#include "log_capture.h"
#include "queue_check.h"
#include "queue_model.h"
#include "reports.h"
#include "svr_common.h"
#include "svr_squeue.h"

namespace {

using testhooks::Fn;

constexpr uint32_t kMiB = 1u << 20;
// Far more than either scenario allocates: a sweep that gets here never ends.
constexpr int kMaxAllocations = 200;

// Blocks that nothing points to any more, under LeakSanitizer; 0 where it
// does not run.
int LeaksNow()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

// Disarms every hook, pins the clock for the reports' time stamps and arms
// the k-th PlayerMallocZ call (and, with everyAfter, all later ones).
void Arm(int failAt, bool everyAfter)
{
    testhooks::Reset();
    testhooks::SetClock(0, 0);
    if (failAt != 0) {
        testhooks::FailNth(Fn::PlayerMallocZ, failAt, everyAfter);
    }
}

// ---------------------------------------------------------------------------
// The queue scenario: three streams, reads and cursor moves, a dequeue, a
// clearing by time, an eviction by the byte cap, a full clearing and a reuse
// of the set, each step compared with the reference model.

class QueueSweep : public testlog::LoggingTest {
protected:
    void TearDown() override
    {
        Release();
        testhooks::Reset();
        LoggingTest::TearDown();
    }

    // One run with allocation failAt failing (0: none). Returns the number
    // of the first allocation that failed, 0 when none did.
    int Run(int failAt, bool everyAfter)
    {
        model_ = queuemodel::Model();
        alloc_ = {failAt, everyAfter, 0};
        copy_ = {};
        Arm(failAt, everyAfter);
        Scenario();
        Release();
        int firstFailed = testhooks::FirstFailedCall(Fn::PlayerMallocZ);
        testhooks::Reset();
        return firstFailed;
    }

    int Allocations() const { return alloc_.calls; }

private:
    void Scenario()
    {
        log_.clear();
        q_ = SvrCreateQueue();
        if (alloc_.NextFails()) {
            EXPECT_EQ(nullptr, q_);
            EXPECT_EQ(testreport::Reports("svr_squeue", log_.entries(), {"Create queue failed!"}), log_.entries());
            return;
        }
        ASSERT_NE(nullptr, q_);
        ASSERT_NO_FATAL_FAILURE(Check("create", {}));

        ASSERT_NO_FATAL_FAILURE(Add(5, 16, 1, 0, 40));
        ASSERT_NO_FATAL_FAILURE(Add(5, 16, 2, 40, 40));
        ASSERT_NO_FATAL_FAILURE(Add(5, 16, 3, 80, 40));
        ASSERT_NO_FATAL_FAILURE(Add(7, 8, 4, 0, 10));
        ASSERT_NO_FATAL_FAILURE(Add(7, 8, 0, 10, 10)); // no payload pointer: stored as zeros

        ASSERT_NO_FATAL_FAILURE(Read(5));
        EXPECT_EQ(model_.SetNext(5), SvrQueSetNextFrame(q_, 5));
        ASSERT_NO_FATAL_FAILURE(Check("move the cursor", {}));
        ASSERT_NO_FATAL_FAILURE(Read(5));
        ASSERT_NO_FATAL_FAILURE(Dequeue(5));
        ASSERT_NO_FATAL_FAILURE(Read(5));
        ASSERT_NO_FATAL_FAILURE(Add(9, 4, 6, 0, 0));
        SvrQueClrFrameByTime(q_, 5, 100);
        model_.ClearByTime(5, 100);
        ASSERT_NO_FATAL_FAILURE(Check("clear by time", {}));
        ASSERT_NO_FATAL_FAILURE(Add(5, 32, 7, 120, 40));

        // Over the cap: the last add first discards stream 7's oldest frames.
        ASSERT_NO_FATAL_FAILURE(Add(7, 3 * kMiB, 0, 20, 10));
        ASSERT_NO_FATAL_FAILURE(Add(7, 3 * kMiB, 0, 30, 10));
        ASSERT_NO_FATAL_FAILURE(Add(7, 1, 8, 40, 10));
        SvrQueResetNextFrame(q_, 7);
        model_.ResetNext(7);
        ASSERT_NO_FATAL_FAILURE(Check("reset the cursor", {}));
        ASSERT_NO_FATAL_FAILURE(Read(7));

        EXPECT_EQ(model_.ClearAll(), SvrQueClrFrame(q_));
        ASSERT_NO_FATAL_FAILURE(Check("clear", {}));
        // The cleared set takes new streams from slot 0 again.
        ASSERT_NO_FATAL_FAILURE(Add(9, 2, 9, 0, 0));
    }

    // Adds a frame of `size` bytes, all `tag` (no payload pointer for tag
    // 0), and compares the outcome with the model's.
    void Add(int32_t id, uint32_t size, uint8_t tag, int64_t t, uint32_t d)
    {
        std::vector<uint8_t> payload(tag != 0 ? size : 0, tag);
        testfill::Filler fill(tag);
        SVR_FRAME_S frame = queuecheck::Descriptor(fill, id, size, payload.empty() ? nullptr : payload.data(), t, d);

        queuemodel::Reports reports;
        int32_t want = model_.Add(&frame, alloc_, copy_, &reports);
        log_.clear();
        EXPECT_EQ(want, SvrQueAddFrame(q_, &frame)) << "add to stream " << id;
        Check("add to stream " + std::to_string(id), reports);
    }

    // The three reads, which hand out the stored descriptors the model
    // points to.
    void Read(int32_t id)
    {
        ASSERT_NE(nullptr, queuecheck::SlotOf(q_, id));
        EXPECT_EQ(queuecheck::FrameAt(q_, id, model_.HasFrame(id) ? 0 : queuemodel::kNone), SvrQueGetFrame(q_, id));
        EXPECT_EQ(queuecheck::FrameAt(q_, id, model_.NextIndex(id)), SvrQueGetNextFrame(q_, id));
        EXPECT_EQ(model_.Size(id), SvrQueGetSize(q_, id));
        Check("read stream " + std::to_string(id), {});
    }

    void Dequeue(int32_t id)
    {
        const SVR_STREAM_QUEUE_S *slot = queuecheck::SlotOf(q_, id);
        ASSERT_NE(nullptr, slot);
        SVR_QUEUE_ELEM_S *oldest = slot->stHead.pstNext;
        queuemodel::Frame frame;
        bool detaches = model_.DeQueue(id, &frame);
        _SVR_DeQueue(q_, id);
        if (detaches) {
            EXPECT_EQ(oldest, oldest->pstNext);
            EXPECT_EQ(oldest, oldest->pstPrev);
            detached_.push_back({&oldest->stFrame, frame});
        }
        Check("dequeue", {});
    }

    // After a step: the set's invariants, the model's content, the reports
    // the step made, and as many allocations as the model expects.
    void Check(const std::string &step, const queuemodel::Reports &reports)
    {
        SCOPED_TRACE(step);
        ASSERT_EQ("", queuecheck::CheckSet(q_));
        EXPECT_EQ("", model_.Compare(q_));
        EXPECT_EQ(testreport::Reports("svr_squeue", log_.entries(), reports), log_.entries());
        EXPECT_EQ(alloc_.calls, testhooks::Calls(Fn::PlayerMallocZ));
        log_.clear();
    }

    // Gives back everything the run owns: the set with its frames, and the
    // frames the dequeue detached, which must still read as they were.
    void Release()
    {
        if (q_ != nullptr) {
            EXPECT_EQ(0, SvrQueClrFrame(q_));
            EXPECT_EQ(0, SvrDestroryQueue(&q_));
            EXPECT_EQ(nullptr, q_);
        }
        EXPECT_EQ("", queuemodel::ReleaseDetached(detached_));
    }

    SVR_QUEUE_S *q_ = nullptr;
    queuemodel::Model model_;
    queuemodel::CallPlan alloc_;
    queuemodel::CallPlan copy_;
    std::vector<queuemodel::Detached> detached_;
};

// Every k from the first allocation to the last, failing that one call, and
// failing it and every later one (an exhausted heap).
TEST_F(QueueSweep, EveryAllocationFailsOnce)
{
    ASSERT_EQ(0, Run(0, false));
    const int clean = Allocations();
    ASSERT_GT(clean, 20);
    for (bool everyAfter : {false, true}) {
        SCOPED_TRACE(everyAfter ? "every call from the k-th on fails" : "only the k-th call fails");
        int k = 1;
        for (; k <= kMaxAllocations; ++k) {
            SCOPED_TRACE("k = " + std::to_string(k));
            int failed = Run(k, everyAfter);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(0, LeaksNow());
            if (failed == 0) {
                break;
            }
            EXPECT_EQ(k, failed);
        }
        EXPECT_EQ(clean + 1, k) << "the sweep ends with the first run that has nothing left to fail";
    }
}

// ---------------------------------------------------------------------------
// The file description copy: three entries with different sets of tables.

// Entry 0 has all three tables, entry 1 the first and the third, entry 2
// the second only: its first table has a count but no pointer, its third a
// pointer but no count. Two of the first tables' elements are rotated.
class FileInfoSweep : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        src_.First(0)[0].u32Rotation = 90;
        src_.First(1)[0].u32Rotation = 270;
    }

    void TearDown() override
    {
        testhooks::Reset();
        LoggingTest::TearDown();
    }

    fileinfo::Source src_{{{2, 1, 1}, {1, 0, 2}, {fileinfo::NoTable(3), 2, fileinfo::NoCount()}}, 3};
};

// A copy's tables, byte for byte, in entry order.
std::vector<std::vector<uint8_t>> Tables(const PLAYER_FILE_INFO_S &info)
{
    std::vector<std::vector<uint8_t>> out;
    auto add = [&out](const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        out.emplace_back(b, b + (p != nullptr ? n : 0));
    };
    for (uint32_t i = 0; i < info.u32EntryNum; ++i) {
        const PLAYER_FILE_ENTRY_S &e = info.pstEntry[i];
        add(e.pstFirst, e.u32FirstNum * sizeof(PLAYER_FIRST_ELEM_S));
        add(e.pstSecond, e.u32SecondNum * sizeof(PLAYER_SECOND_ELEM_S));
        add(e.pstThird, e.u32ThirdNum * sizeof(PLAYER_THIRD_ELEM_S));
        add(e.au8Block1, sizeof(e) - offsetof(PLAYER_FILE_ENTRY_S, au8Block1));
    }
    return out;
}

TEST_F(FileInfoSweep, EveryAllocationFailsOnce)
{
    PLAYER_FILE_INFO_S reference;
    testfill::Filler(200).Fill(&reference, sizeof(reference));
    reference.pstEntry = nullptr;
    Arm(0, false);
    ASSERT_EQ(0, PlayerAllocCopyFileInfo(&reference, &src_.info));
    // The entry table and the tables of entry 0 (3), entry 1 (2), entry 2 (1).
    const int clean = testhooks::Calls(Fn::PlayerMallocZ);
    EXPECT_EQ(7, clean);

    int k = 1;
    for (; k <= kMaxAllocations; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        PLAYER_FILE_INFO_S dst;
        testfill::Filler(static_cast<uint64_t>(k)).Fill(&dst, sizeof(dst));
        dst.pstEntry = nullptr;
        log_.clear();
        Arm(k, false);
        int32_t result = PlayerAllocCopyFileInfo(&dst, &src_.info);
        int failed = testhooks::FirstFailedCall(Fn::PlayerMallocZ);
        int calls = testhooks::Calls(Fn::PlayerMallocZ);
        testhooks::Reset();
        EXPECT_TRUE(log_.entries().empty()) << "an allocation failure is not reported";
        EXPECT_TRUE(fileinfo::SameOpaqueBytes(src_.info, dst));
        if (failed == 0) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(3u, dst.u32EntryNum);
            EXPECT_EQ(Tables(reference), Tables(dst));
            fileinfo::ReleaseCopy(&dst);
            EXPECT_EQ(0, LeaksNow());
            break;
        }
        // The failing allocation is the last one made, and everything
        // allocated before it has been given back.
        EXPECT_EQ(k, failed);
        EXPECT_EQ(k, calls);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(0u, dst.u32EntryNum);
        EXPECT_EQ(nullptr, dst.pstEntry);
        EXPECT_EQ(0, LeaksNow());
        // The emptied destination takes a copy at once.
        Arm(0, false);
        ASSERT_EQ(0, PlayerAllocCopyFileInfo(&dst, &src_.info));
        EXPECT_EQ(Tables(reference), Tables(dst));
        fileinfo::ReleaseCopy(&dst);
    }
    EXPECT_EQ(clean + 1, k);
    fileinfo::ReleaseCopy(&reference);
}

} // namespace
