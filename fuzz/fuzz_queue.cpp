// Fuzz target: a queue set driven by a decoded sequence of operations over a
// few streams, every invariant of the set checked after each step and every
// result compared with the reference model (tests/support/queue_model).
//
// Input: byte 0 bit 0 makes the creation of the set fail; bytes 1 and 2
// seed the filling of the descriptors' unread bytes; then operations until
// the input ends, each an opcode byte followed by its arguments:
//   0-2 add a small frame: stream, size (0 to 64), fault byte (bits 0-1 the
//       PlayerMallocZ call that fails, bits 2-3 the memcpy_s call that
//       fails, bit 4 no payload pointer), time, duration, payload bytes
//   3   add a large frame around the byte cap: stream, size choice, fault
//       byte, time, duration (from the seventh on, a small frame as 0-2)
//   4-8 SvrQueGetFrame, SvrQueGetNextFrame, SvrQueSetNextFrame,
//       SvrQueResetNextFrame, SvrQueGetSize: stream
//   9   _SVR_DeQueue: stream (the detached frame is kept, checked and
//       released at the end)
//   10  SvrQueClrFrame
//   11  SvrQueClrFrameByTime: stream, time
//   12  one frame for each of n new streams (up to 69, so the set fills)
//   13  calls with a null set, a null frame or the free-slot id
//   14  the next operation with another slot count (0, -1, INT32_MIN, 65,
//       1000), then 64 again
// Streams are chosen from a few ids, the free-slot id -1 among them.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filler.h"
#include "fuzz_support.h"
#include "hooks.h"
#include "queue_check.h"
#include "queue_model.h"
#include "svr_squeue.h"

namespace {

using fuzzsupport::Expected;
using fuzzsupport::Input;
using queuemodel::CallPlan;
using queuemodel::Model;

constexpr uint32_t kMiB = 1u << 20;
// Payloads above this size are compared when they are stored and at the
// end, not after every step.
constexpr size_t kComparedEachStep = 4096;
constexpr size_t kMaxOperations = 400;
// Large frames cost megabytes of copying each; a few per input reach the cap
// and every eviction path.
constexpr int kMaxLargeAdds = 6;

// A zero payload to copy large frames from.
uint8_t g_zeros[6 * kMiB];

int32_t StreamId(uint8_t choice)
{
    static const int32_t kIds[] = {5, 7, 0, -2, 1000, SVR_QUEUE_FREE_STREAM_ID, 5, 7};
    return kIds[choice % (sizeof(kIds) / sizeof(kIds[0]))];
}

int64_t Time(Input &in)
{
    uint8_t choice = in.Byte();
    switch (choice % 8) {
    case 5:
        return -1;
    case 6:
        return INT64_MAX - (choice >> 3);
    case 7:
        return static_cast<int64_t>(in.U64());
    default:
        return static_cast<int64_t>(choice >> 3) * 10 - 20;
    }
}

uint32_t Duration(Input &in)
{
    uint8_t choice = in.Byte();
    switch (choice % 4) {
    case 2:
        return UINT32_MAX;
    case 3:
        return in.U32();
    default:
        return choice >> 2;
    }
}

class Driver {
public:
    Driver(Input &in, uint64_t seed) : in_(in), fill_(seed) {}

    void Run(bool failCreation)
    {
        fuzzsupport::Reports::Clear();
        testhooks::Reset();
        if (failCreation) {
            testhooks::FailNth(testhooks::Fn::PlayerMallocZ, 1);
        }
        q_ = SvrCreateQueue();
        testhooks::Reset();
        if (failCreation) {
            FUZZ_CHECK(q_ == nullptr, "creation with a failing allocation gave a set");
            Step("create", {{"svr_squeue", "Create queue failed!"}});
            return;
        }
        FUZZ_CHECK(q_ != nullptr, "creation failed");
        Step("create", {});
        for (size_t n = 0; n < kMaxOperations && !in_.empty(); ++n) {
            Operation(in_.Byte(), true);
        }
        Finish();
    }

private:
    void Operation(uint8_t op, bool mayOverride)
    {
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
            AddSmall();
            break;
        case 3:
            if (largeAdds_ < kMaxLargeAdds) {
                ++largeAdds_;
                AddLarge();
            } else {
                AddSmall();
            }
            break;
        case 4:
            GetFrame(StreamId(in_.Byte()));
            break;
        case 5:
            GetNextFrame(StreamId(in_.Byte()));
            break;
        case 6: {
            int32_t id = StreamId(in_.Byte());
            int32_t want = model_.SetNext(id);
            int32_t got = SvrQueSetNextFrame(q_, id);
            FUZZ_CHECK(got == want, "SvrQueSetNextFrame(" + std::to_string(id) + ") gave " + std::to_string(got));
            Step("SvrQueSetNextFrame", {});
            break;
        }
        case 7: {
            int32_t id = StreamId(in_.Byte());
            model_.ResetNext(id);
            SvrQueResetNextFrame(q_, id);
            Step("SvrQueResetNextFrame", {});
            break;
        }
        case 8: {
            int32_t id = StreamId(in_.Byte());
            int32_t got = SvrQueGetSize(q_, id);
            FUZZ_CHECK(got == model_.Size(id), "SvrQueGetSize(" + std::to_string(id) + ") gave " + std::to_string(got));
            Step("SvrQueGetSize", {});
            break;
        }
        case 9:
            Dequeue(StreamId(in_.Byte()));
            break;
        case 10: {
            int32_t want = model_.ClearAll();
            FUZZ_CHECK(SvrQueClrFrame(q_) == want, "SvrQueClrFrame result");
            Step("SvrQueClrFrame", {});
            break;
        }
        case 11: {
            int32_t id = StreamId(in_.Byte());
            int64_t limit = Time(in_);
            model_.ClearByTime(id, limit);
            SvrQueClrFrameByTime(q_, id, limit);
            Step("SvrQueClrFrameByTime(" + std::to_string(id) + ", " + std::to_string(limit) + ")", {});
            break;
        }
        case 12:
            FillStreams(in_.Byte() % 70);
            break;
        case 13:
            NullCalls(in_.Byte());
            break;
        default:
            if (mayOverride) {
                OtherSlotCount(in_.Byte());
            }
            break;
        }
    }

    void AddSmall()
    {
        int32_t id = StreamId(in_.Byte());
        uint32_t size = in_.Byte() % 65;
        uint8_t faults = in_.Byte();
        int64_t t = Time(in_);
        uint32_t d = Duration(in_);
        std::vector<uint8_t> payload = in_.Bytes(size);
        payload.resize(size);
        SVR_FRAME_S frame =
            queuecheck::Descriptor(fill_, id, size, (faults & 16) != 0 || size == 0 ? nullptr : payload.data(), t, d);
        Add(frame, faults);
    }

    void AddLarge()
    {
        static const uint32_t kSizes[] = {kMiB,
                                          2 * kMiB,
                                          3 * kMiB,
                                          4 * kMiB + 1,
                                          SVR_QUEUE_MAX_BYTES - 1,
                                          SVR_QUEUE_MAX_BYTES,
                                          SVR_QUEUE_MAX_BYTES + 1,
                                          5 * kMiB + kMiB / 2};
        int32_t id = StreamId(in_.Byte());
        uint8_t choice = in_.Byte();
        uint8_t faults = in_.Byte();
        int64_t t = Time(in_);
        uint32_t d = Duration(in_);
        uint32_t size = kSizes[choice % 8];
        SVR_FRAME_S frame = queuecheck::Descriptor(fill_, id, size, (faults & 16) != 0 ? nullptr : g_zeros, t, d);
        Add(frame, faults);
    }

    void Add(const SVR_FRAME_S &frame, uint8_t faults)
    {
        CallPlan alloc{faults & 3, false, 0};
        CallPlan copy{(faults >> 2) & 3, false, 0};
        queuemodel::Reports messages;
        int32_t want = model_.Add(&frame, alloc, copy, &messages);
        std::vector<Expected> reports = InQueue(messages);

        fuzzsupport::Reports::Clear();
        testhooks::Reset();
        if (alloc.failAt != 0) {
            testhooks::FailNth(testhooks::Fn::PlayerMallocZ, alloc.failAt);
        }
        if (copy.failAt != 0) {
            testhooks::FailNth(testhooks::Fn::MemcpyS, copy.failAt);
        }
        int32_t got = SvrQueAddFrame(q_, &frame);
        int allocations = testhooks::Calls(testhooks::Fn::PlayerMallocZ);
        int copies = testhooks::Calls(testhooks::Fn::MemcpyS);
        testhooks::Reset();

        std::string what = "SvrQueAddFrame of stream " + std::to_string(frame.s32StreamId) + ", " +
                           std::to_string(frame.u32PayloadSize) + " bytes, faults " + std::to_string(faults);
        FUZZ_CHECK(got == want, what + ": result " + std::to_string(got));
        FUZZ_CHECK(allocations == alloc.calls, what + ": " + std::to_string(allocations) + " allocations");
        FUZZ_CHECK(copies == copy.calls, what + ": " + std::to_string(copies) + " copies");
        Step(what, reports);
        if (got == 0) {
            // The new frame in full, large payload included.
            const SVR_STREAM_QUEUE_S *slot = queuecheck::SlotOf(q_, frame.s32StreamId);
            const queuemodel::Stream *stream = model_.StreamOf(frame.s32StreamId);
            FUZZ_CHECK(slot != nullptr && stream != nullptr, what + ": no slot");
            std::string problem = queuemodel::CompareFrame(slot->stHead.pstPrev->stFrame, stream->frames.back());
            FUZZ_CHECK(problem.empty(), what + ": " + problem);
            FUZZ_CHECK(slot->stHead.pstPrev->stFrame.pu8Payload != frame.pu8Payload, what + ": payload not copied");
        }
    }

    static std::vector<Expected> InQueue(const queuemodel::Reports &messages)
    {
        std::vector<Expected> reports;
        for (const std::string &message : messages) {
            reports.push_back({"svr_squeue", message});
        }
        return reports;
    }

    // The stored descriptor at an index of the stream, as the set holds it.
    SVR_FRAME_S *StoredAt(int32_t id, size_t index)
    {
        SVR_FRAME_S *stored = queuecheck::FrameAt(q_, id, index);
        FUZZ_CHECK(stored != nullptr, "no frame " + std::to_string(index) + " of stream " + std::to_string(id));
        return stored;
    }

    void GetFrame(int32_t id)
    {
        SVR_FRAME_S *got = SvrQueGetFrame(q_, id);
        std::string what = "SvrQueGetFrame(" + std::to_string(id) + ")";
        if (!model_.HasFrame(id)) {
            FUZZ_CHECK(got == nullptr, what + ": a frame where there is none");
        } else {
            FUZZ_CHECK(got == StoredAt(id, 0), what + ": not the oldest frame");
        }
        Step(what, {});
    }

    void GetNextFrame(int32_t id)
    {
        SVR_FRAME_S *got = SvrQueGetNextFrame(q_, id);
        size_t index = model_.NextIndex(id);
        std::string what = "SvrQueGetNextFrame(" + std::to_string(id) + ")";
        if (index == queuemodel::kNone) {
            FUZZ_CHECK(got == nullptr, what + ": a frame at the end position");
        } else {
            FUZZ_CHECK(got == StoredAt(id, index), what + ": not the frame under the cursor");
        }
        Step(what, {});
    }

    void Dequeue(int32_t id)
    {
        queuemodel::Frame frame;
        bool detaches = model_.DeQueue(id, &frame);
        SVR_FRAME_S *oldest = detaches ? StoredAt(id, 0) : nullptr;
        _SVR_DeQueue(q_, id);
        if (detaches) {
            SVR_QUEUE_ELEM_S *elem = queuecheck::ElementOf(oldest);
            FUZZ_CHECK(elem->pstNext == elem && elem->pstPrev == elem, "a detached element still linked");
            detached_.push_back({oldest, std::move(frame)});
        }
        Step("_SVR_DeQueue(" + std::to_string(id) + ")", {});
    }

    void FillStreams(unsigned n)
    {
        uint8_t one = 0x5a;
        for (unsigned i = 0; i < n; ++i) {
            SVR_FRAME_S frame = queuecheck::Descriptor(fill_, static_cast<int32_t>(newId_++), 1, &one, 0, 0);
            Add(frame, 0);
        }
    }

    void NullCalls(uint8_t choice)
    {
        SVR_FRAME_S frame = queuecheck::Descriptor(fill_, StreamId(choice >> 2), 4, nullptr, 0, 0);
        fuzzsupport::Reports::Clear();
        switch (choice % 3) {
        case 0: {
            int32_t id = frame.s32StreamId;
            FUZZ_CHECK(SvrQueAddFrame(nullptr, &frame) == -1, "add to a null set");
            FUZZ_CHECK(SvrQueGetFrame(nullptr, id) == nullptr, "SvrQueGetFrame on a null set");
            FUZZ_CHECK(SvrQueGetNextFrame(nullptr, id) == nullptr, "SvrQueGetNextFrame on a null set");
            FUZZ_CHECK(SvrQueSetNextFrame(nullptr, id) == -1, "SvrQueSetNextFrame on a null set");
            SvrQueResetNextFrame(nullptr, id);
            FUZZ_CHECK(SvrQueGetSize(nullptr, id) == 0, "SvrQueGetSize on a null set");
            _SVR_DeQueue(nullptr, id);
            FUZZ_CHECK(SvrQueClrFrame(nullptr) == -1, "SvrQueClrFrame on a null set");
            SvrQueClrFrameByTime(nullptr, id, 0);
            SVR_QUEUE_S *none = nullptr;
            FUZZ_CHECK(SvrDestroryQueue(&none) == 0 && SvrDestroryQueue(nullptr) == 0, "destroying nothing");
            Step("calls on a null set", {});
            break;
        }
        case 1: {
            CallPlan alloc;
            CallPlan copy;
            queuemodel::Reports messages;
            int32_t want = model_.Add(nullptr, alloc, copy, &messages);
            FUZZ_CHECK(SvrQueAddFrame(q_, nullptr) == want, "add of a null frame");
            Step("add of a null frame", InQueue(messages));
            break;
        }
        default:
            frame.s32StreamId = SVR_QUEUE_FREE_STREAM_ID;
            Add(frame, 0);
            break;
        }
    }

    void OtherSlotCount(uint8_t choice)
    {
        static const int32_t kCounts[] = {0, -1, INT32_MIN, SVR_QUEUE_STREAM_NUM + 1, 1000};
        int32_t count = kCounts[choice % 5];
        q_->s32QueueNum = count;
        model_.queueNum = count;
        Operation(in_.Byte(), false);
        q_->s32QueueNum = SVR_QUEUE_STREAM_NUM;
        model_.queueNum = SVR_QUEUE_STREAM_NUM;
        Step("back to 64 slots", {});
    }

    // After every step: the reports it made, the set's invariants and the
    // model's content.
    void Step(const std::string &what, const std::vector<Expected> &reports)
    {
        std::string problem = fuzzsupport::Reports::Compare(reports);
        FUZZ_CHECK(problem.empty(), what + ": " + problem);
        fuzzsupport::Reports::Clear();
        if (q_ == nullptr) {
            return;
        }
        // The checks read the slot count; an operation under another count
        // is checked once it is back.
        int32_t count = q_->s32QueueNum;
        q_->s32QueueNum = SVR_QUEUE_STREAM_NUM;
        problem = queuecheck::CheckSet(q_);
        FUZZ_CHECK(problem.empty(), what + ": " + problem);
        problem = model_.Compare(q_, kComparedEachStep);
        FUZZ_CHECK(problem.empty(), what + ": " + problem);
        q_->s32QueueNum = count;
    }

    void Finish()
    {
        std::string problem = model_.Compare(q_);
        FUZZ_CHECK(problem.empty(), "at the end: " + problem);
        FUZZ_CHECK(SvrQueClrFrame(q_) == 0, "SvrQueClrFrame at the end");
        FUZZ_CHECK(SvrDestroryQueue(&q_) == 0 && q_ == nullptr, "SvrDestroryQueue");
        problem = queuemodel::ReleaseDetached(detached_);
        FUZZ_CHECK(problem.empty(), problem);
    }

    Input &in_;
    testfill::Filler fill_;
    SVR_QUEUE_S *q_ = nullptr;
    Model model_;
    std::vector<queuemodel::Detached> detached_;
    uint32_t newId_ = 2000;
    int largeAdds_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    bool failCreation = (in.Byte() & 1) != 0;
    uint64_t seed = in.U16();
    Driver driver(in, seed);
    driver.Run(failCreation);
    return 0;
}
