// Fuzz target: a queue set driven by a decoded sequence of operations over a
// few streams, every invariant of the set checked after each step and every
// result compared with the reference model (tests/support/queue_model).
//
// Input: byte 0 bit 0 makes the creation of the set fail, bit 1 stores
// large frames for real (see Speed); bytes 1 and 2
// seed the filling of the descriptors' unread bytes; then operations until
// the input ends, each an opcode byte (taken modulo 17) followed by its
// arguments. A fault byte has in bits 0-1 the PlayerMallocZ call that
// fails, in bits 2-3 the memcpy_s call that fails and in bit 4 no payload
// pointer.
//   0-2 add a small frame: stream, size (0 to 64), fault byte, time,
//       duration, payload bytes
//   3   add a medium frame: stream, size (2 bytes: 65 to 16 KiB), fault
//       byte, time, duration, 2 bytes of offset into a fixed pattern that
//       gives the payload
//   4   add a large frame, up to and past the byte cap and the largest
//       payload: stream, size choice, fault byte, time, duration (no
//       payload pointer: the set stores zeros)
//   5   add a stored frame again: stream, choice (bits 0-1 the oldest, the
//       one under the cursor, the newest or the one at the index in the next
//       byte; bit 2 a new descriptor whose payload lies inside the stored
//       one, at an offset and of a length from the next 2 bytes, instead of
//       the stored descriptor itself), fault byte, time and duration for the
//       new descriptor
//   6-10 SvrQueGetFrame, SvrQueGetNextFrame, SvrQueSetNextFrame,
//       SvrQueResetNextFrame, SvrQueGetSize: stream
//   11  _SVR_DeQueue: stream (the detached frame is kept, checked and
//       released at the end)
//   12  SvrQueClrFrame
//   13  SvrQueClrFrameByTime: stream, time
//   14  one frame for each of n new streams (up to 69, so the set fills)
//   15  calls with a null set, a null frame or the free-slot id
//   16  the next operation with another slot count (0, -1, INT32_MIN, 65,
//       1000), then 64 again
// Streams are chosen from a few ids, the free-slot id -1 among them.
//
// Speed: a block of more than kStandIn bytes is a one-byte stand-in (the test
// hooks' StandInAbove), so that frames of megabytes reach the byte cap at no
// cost; their payloads are never read or written (no payload pointer, and
// the model's zeros are not compared). Every step is checked in full where it
// may have changed the set, and with counts and comparisons of records
// elsewhere: the slot it works on passes every invariant of CheckSlot, agrees
// with the model in id, count, byte total and cursor, and holds the elements
// it held before in the same order, less those the step let go and plus the
// one it stored, whose descriptor and payload are compared in full. Every
// other slot's record is byte for byte what it was. At the end the whole set
// is checked and compared with the model, every descriptor and payload in
// full, and so is every frame that _SVR_DeQueue detached.
//
// Runs with real large frames raise the stand-in bound to kRealAbove, so
// that frames of up to and past the byte cap are allocated, copied from a
// pattern and read back under AddressSanitizer (their first and last byte
// compared), and only those of gigabytes are stand-ins. So that such a run
// stays well within the time limit, it stores at most kRealCopies of them,
// new or passed back, and skips any add of one beyond that.

#include <array>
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
constexpr uint32_t kStandIn = 16 * 1024;
constexpr uint32_t kRealAbove = 8 * kMiB;
constexpr int kRealCopies = 4;
constexpr size_t kMaxOperations = 400;
constexpr size_t kSlots = SVR_QUEUE_STREAM_NUM;
// The slots a step works on: none, one by its index, or all of them.
constexpr size_t kNoSlot = queuemodel::kNone;
constexpr size_t kAllSlots = kNoSlot - 1;

// The payloads of medium frames: pseudo-random bytes, read from an offset.
struct Pattern {
    Pattern()
    {
        testfill::Filler fill(0x5eed);
        fill.Fill(bytes, sizeof(bytes));
    }
    uint8_t bytes[2 * kStandIn];
};
const Pattern g_pattern;

// The payloads of real large frames, made on first use.
const uint8_t *LargePattern()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(kRealAbove);
        testfill::Filler fill(0x1a59e);
        fill.Fill(made.data(), made.size());
        return made;
    }();
    return bytes.data();
}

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

// What a step did, spelled out only when a check fails.
struct What {
    const char *op;
    int32_t id = 0;
    uint32_t size = 0;
    int faults = -1;
    int64_t time = 0;
    std::string Text() const
    {
        std::string text = std::string(op) + " of stream " + std::to_string(id);
        if (faults >= 0) {
            text += ", " + std::to_string(size) + " bytes, faults " + std::to_string(faults);
        }
        if (time != 0) {
            text += ", time " + std::to_string(time);
        }
        return text;
    }
};

class Driver {
public:
    Driver(Input &in, uint64_t seed, bool realLarge)
        : in_(in), fill_(seed), standIn_(realLarge ? kRealAbove : kStandIn), realLarge_(realLarge)
    {
    }

    void Run(bool failCreation)
    {
        fuzzsupport::Reports::Clear();
        Arm();
        if (failCreation) {
            testhooks::FailNth(testhooks::Fn::PlayerMallocZ, 1);
        }
        q_ = SvrCreateQueue();
        Arm();
        if (failCreation) {
            FUZZ_CHECK(q_ == nullptr, "creation with a failing allocation gave a set");
            Step({"create"}, {{"svr_squeue", "Create queue failed!"}}, kNoSlot);
            return;
        }
        FUZZ_CHECK(q_ != nullptr, "creation failed");
        Step({"create"}, {}, kAllSlots);
        for (size_t n = 0; n < kMaxOperations && !in_.empty(); ++n) {
            Operation(in_.Byte(), true);
        }
        Finish();
    }

private:
    // The hooks as every step starts: nothing fails, large blocks are
    // stand-ins.
    void Arm() const
    {
        testhooks::Reset();
        testhooks::StandInAbove(standIn_);
    }

    // Whether one more real copy of more than kStandIn bytes fits the run.
    bool TakeRealCopy(uint32_t size)
    {
        if (!realLarge_ || size <= kStandIn || size > standIn_) {
            return true;
        }
        return realCopies_++ < kRealCopies;
    }

    void Operation(uint8_t op, bool mayOverride)
    {
        switch (op % 17) {
        case 0:
        case 1:
        case 2:
            AddSmall();
            break;
        case 3:
            AddMedium();
            break;
        case 4:
            AddLarge();
            break;
        case 5:
            AddStored();
            break;
        case 6:
            GetFrame(StreamId(in_.Byte()));
            break;
        case 7:
            GetNextFrame(StreamId(in_.Byte()));
            break;
        case 8: {
            int32_t id = StreamId(in_.Byte());
            int32_t want = model_.SetNext(id);
            int32_t got = SvrQueSetNextFrame(q_, id);
            FUZZ_CHECK(got == want, "SvrQueSetNextFrame(" + std::to_string(id) + ") gave " + std::to_string(got));
            Step({"SvrQueSetNextFrame", id}, {}, model_.SlotIndex(id));
            break;
        }
        case 9: {
            int32_t id = StreamId(in_.Byte());
            model_.ResetNext(id);
            SvrQueResetNextFrame(q_, id);
            Step({"SvrQueResetNextFrame", id}, {}, model_.SlotIndex(id));
            break;
        }
        case 10: {
            int32_t id = StreamId(in_.Byte());
            int32_t got = SvrQueGetSize(q_, id);
            FUZZ_CHECK(got == model_.Size(id), "SvrQueGetSize(" + std::to_string(id) + ") gave " + std::to_string(got));
            Step({"SvrQueGetSize", id}, {}, kNoSlot);
            break;
        }
        case 11:
            Dequeue(StreamId(in_.Byte()));
            break;
        case 12: {
            int32_t want = model_.ClearAll();
            FUZZ_CHECK(SvrQueClrFrame(q_) == want, "SvrQueClrFrame result");
            Step({"SvrQueClrFrame"}, {}, kAllSlots);
            break;
        }
        case 13: {
            int32_t id = StreamId(in_.Byte());
            int64_t limit = Time(in_);
            model_.ClearByTime(id, limit);
            SvrQueClrFrameByTime(q_, id, limit);
            What what{"SvrQueClrFrameByTime", id};
            what.time = limit;
            Step(what, {}, model_.SlotIndex(id));
            break;
        }
        case 14:
            FillStreams(in_.Byte() % 70);
            break;
        case 15:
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

    void AddMedium()
    {
        int32_t id = StreamId(in_.Byte());
        uint32_t size = 65 + in_.U16() % (kStandIn - 64);
        uint8_t faults = in_.Byte();
        int64_t t = Time(in_);
        uint32_t d = Duration(in_);
        size_t offset = in_.U16() % kStandIn;
        // The pattern is only read; the descriptor's pointer is not const.
        auto *payload = const_cast<uint8_t *>(g_pattern.bytes + offset);
        SVR_FRAME_S frame = queuecheck::Descriptor(fill_, id, size, (faults & 16) != 0 ? nullptr : payload, t, d);
        Add(frame, faults);
    }

    void AddLarge()
    {
        static const uint32_t kSizes[] = {kStandIn + 1,
                                          256 * 1024,
                                          kMiB,
                                          2 * kMiB,
                                          3 * kMiB,
                                          4 * kMiB + 1,
                                          SVR_QUEUE_MAX_BYTES - 1,
                                          SVR_QUEUE_MAX_BYTES,
                                          SVR_QUEUE_MAX_BYTES + 1,
                                          5 * kMiB + kMiB / 2,
                                          SVR_QUEUE_MAX_PAYLOAD - 1,
                                          SVR_QUEUE_MAX_PAYLOAD,
                                          SVR_QUEUE_MAX_PAYLOAD + 1,
                                          UINT32_MAX};
        int32_t id = StreamId(in_.Byte());
        uint32_t size = kSizes[in_.Byte() % (sizeof(kSizes) / sizeof(kSizes[0]))];
        uint8_t faults = in_.Byte();
        int64_t t = Time(in_);
        uint32_t d = Duration(in_);
        // A stand-in block holds no payload bytes to copy into.
        const bool real = realLarge_ && size <= standIn_;
        if (real && !TakeRealCopy(size)) {
            return;
        }
        auto *payload = real && (faults & 16) == 0 ? const_cast<uint8_t *>(LargePattern()) : nullptr;
        SVR_FRAME_S frame = queuecheck::Descriptor(fill_, id, size, payload, t, d);
        Add(frame, faults);
    }

    // A stored frame passed back: the set must copy what the cap is about to
    // release before it releases it.
    void AddStored()
    {
        int32_t id = StreamId(in_.Byte());
        uint8_t choice = in_.Byte();
        uint8_t index = in_.Byte();
        uint16_t cut = in_.U16();
        uint8_t faults = in_.Byte();
        int64_t t = Time(in_);
        uint32_t d = Duration(in_);
        const queuemodel::Stream *stream = model_.StreamOf(id);
        if (stream == nullptr || stream->frames.empty()) {
            return;
        }
        size_t at = 0;
        switch (choice & 3) {
        case 0:
            at = 0;
            break;
        case 1:
            at = stream->cursor == stream->frames.size() ? 0 : stream->cursor;
            break;
        case 2:
            at = stream->frames.size() - 1;
            break;
        default:
            at = index % stream->frames.size();
            break;
        }
        SVR_FRAME_S *stored = StoredAt(id, at);
        // The payload as the stored descriptor describes it: after a failed
        // descriptor copy it counts 0 bytes, though its block is larger.
        const uint32_t copyBytes = stored->u32PayloadSize;
        if ((choice & 4) != 0) {
            // Part of the stored payload under a new descriptor.
            if (copyBytes == 0 || copyBytes > standIn_ || !TakeRealCopy(copyBytes)) {
                return;
            }
            uint32_t offset = cut % copyBytes;
            uint32_t size = 1 + (cut >> 8) % (copyBytes - offset);
            SVR_FRAME_S frame = queuecheck::Descriptor(fill_, id, size, stored->pu8Payload + offset, t, d);
            Add(frame, faults);
        } else if (stored->u32PayloadSize > standIn_) {
            // The stand-in holds no bytes: the descriptor alone comes back.
            SVR_FRAME_S frame = *stored;
            frame.pu8Payload = nullptr;
            Add(frame, faults);
        } else if (TakeRealCopy(copyBytes)) {
            Add(*stored, faults);
        }
    }

    void Add(const SVR_FRAME_S &frame, uint8_t faults)
    {
        CallPlan alloc{faults & 3, false, 0};
        CallPlan copy{(faults >> 2) & 3, false, 0};
        queuemodel::Reports messages;
        int32_t want = model_.Add(&frame, alloc, copy, &messages);
        std::vector<Expected> reports = InQueue(messages);
        // The descriptor may be one the set holds; what it asked for is
        // taken before the set may release it.
        const int32_t id = frame.s32StreamId;
        const uint32_t size = frame.u32PayloadSize;
        const uint8_t *source = frame.pu8Payload;

        fuzzsupport::Reports::Clear();
        Arm();
        if (alloc.failAt != 0) {
            testhooks::FailNth(testhooks::Fn::PlayerMallocZ, alloc.failAt);
        }
        if (copy.failAt != 0) {
            testhooks::FailNth(testhooks::Fn::MemcpyS, copy.failAt);
        }
        int32_t got = SvrQueAddFrame(q_, &frame);
        int allocations = testhooks::Calls(testhooks::Fn::PlayerMallocZ);
        int copies = testhooks::Calls(testhooks::Fn::MemcpyS);
        Arm();

        What what{"SvrQueAddFrame", id, size, faults};
        FUZZ_CHECK(got == want, what.Text() + ": result " + std::to_string(got));
        FUZZ_CHECK(allocations == alloc.calls, what.Text() + ": " + std::to_string(allocations) + " allocations");
        FUZZ_CHECK(copies == copy.calls, what.Text() + ": " + std::to_string(copies) + " copies");
        Step(what, reports, model_.SlotIndex(id), got == 0);
        if (got == 0) {
            // The new frame in full: the one payload this step wrote.
            const SVR_STREAM_QUEUE_S *slot = queuecheck::SlotOf(q_, id);
            const queuemodel::Stream *stream = model_.StreamOf(id);
            FUZZ_CHECK(slot != nullptr && stream != nullptr, what.Text() + ": no slot");
            const SVR_FRAME_S &newest = slot->stHead.pstPrev->stFrame;
            std::string problem = queuemodel::CompareFrame(newest, stream->frames.back(), kStandIn, standIn_);
            FUZZ_CHECK(problem.empty(), what.Text() + ": " + problem);
            FUZZ_CHECK(source == nullptr || newest.pu8Payload != source, what.Text() + ": payload not copied");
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
        if (!model_.HasFrame(id)) {
            FUZZ_CHECK(got == nullptr, "SvrQueGetFrame(" + std::to_string(id) + "): a frame where there is none");
        } else {
            FUZZ_CHECK(got == StoredAt(id, 0), "SvrQueGetFrame(" + std::to_string(id) + "): not the oldest frame");
        }
        Step({"SvrQueGetFrame", id}, {}, kNoSlot);
    }

    void GetNextFrame(int32_t id)
    {
        SVR_FRAME_S *got = SvrQueGetNextFrame(q_, id);
        size_t index = model_.NextIndex(id);
        if (index == queuemodel::kNone) {
            FUZZ_CHECK(got == nullptr, "SvrQueGetNextFrame(" + std::to_string(id) + "): a frame at the end position");
        } else {
            FUZZ_CHECK(got == StoredAt(id, index),
                       "SvrQueGetNextFrame(" + std::to_string(id) + "): not the frame under the cursor");
        }
        Step({"SvrQueGetNextFrame", id}, {}, kNoSlot);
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
        Step({"_SVR_DeQueue", id}, {}, model_.SlotIndex(id));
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
            Step({"calls on a null set", id}, {}, kNoSlot);
            break;
        }
        case 1: {
            CallPlan alloc;
            CallPlan copy;
            queuemodel::Reports messages;
            int32_t want = model_.Add(nullptr, alloc, copy, &messages);
            FUZZ_CHECK(SvrQueAddFrame(q_, nullptr) == want, "add of a null frame");
            Step({"add of a null frame"}, InQueue(messages), kNoSlot);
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
        Step({"back to 64 slots"}, {}, kNoSlot);
    }

    // After every step: the reports it made, then the set, in full where the
    // step may have changed it (`touched`: a slot index, kNoSlot or
    // kAllSlots; `stored`: whether it stored a frame there).
    FUZZ_NO_COVERAGE void Step(const What &what, const std::vector<Expected> &reports, size_t touched,
                               bool stored = false)
    {
        std::string problem = fuzzsupport::Reports::Compare(reports);
        FUZZ_CHECK(problem.empty(), what.Text() + ": " + problem);
        fuzzsupport::Reports::Clear();
        if (q_ == nullptr) {
            return;
        }
        // The checks read the slot count; an operation under another count
        // is checked once it is back.
        int32_t count = q_->s32QueueNum;
        q_->s32QueueNum = SVR_QUEUE_STREAM_NUM;
        if (touched == kAllSlots) {
            for (size_t i = 0; i < kSlots; ++i) {
                Walk(what, i, false);
            }
        } else {
            const size_t split = touched == kNoSlot ? kSlots : touched;
            Unchanged(what, 0, split);
            if (split + 1 < kSlots) {
                Unchanged(what, split + 1, kSlots);
            }
            if (touched != kNoSlot) {
                Walk(what, touched, stored);
            }
        }
        q_->s32QueueNum = count;
    }

    // The slot records from `from` up to `to` are byte for byte those after
    // the last step.
    FUZZ_NO_COVERAGE void Unchanged(const What &what, size_t from, size_t to) const
    {
        if (from == to ||
            std::memcmp(&q_->astStreamQueue[from], &records_[from], (to - from) * sizeof(records_[0])) == 0) {
            return;
        }
        for (size_t i = from; i < to; ++i) {
            if (std::memcmp(&q_->astStreamQueue[i], &records_[i], sizeof(records_[i])) != 0) {
                Fail(what, "slot " + std::to_string(i) + " changed, but the step was not on it");
            }
        }
    }

    // Checks one slot that a step worked on and keeps what it holds now for
    // the next step. Its elements are those it held, the oldest ones let go,
    // and the new one at the end when the step stored one.
    FUZZ_NO_COVERAGE void Walk(const What &what, size_t slot, bool stored)
    {
        const SVR_STREAM_QUEUE_S &record = q_->astStreamQueue[slot];
        std::string problem = queuecheck::CheckSlot(record);
        if (problem.empty()) {
            problem = model_.CompareCounts(q_, slot);
        }
        if (!problem.empty()) {
            Fail(what, "slot " + std::to_string(slot) + ": " + problem);
        }
        for (size_t i = 0; i < kSlots; ++i) {
            if (i != slot && record.s32StreamId != SVR_QUEUE_FREE_STREAM_ID &&
                q_->astStreamQueue[i].s32StreamId == record.s32StreamId) {
                Fail(what, "slot " + std::to_string(slot) + ": its stream id is on slot " + std::to_string(i) + " too");
            }
        }
        std::vector<const SVR_QUEUE_ELEM_S *> &held = elements_[slot];
        const size_t now = static_cast<size_t>(record.s32FrameNum);
        const size_t kept = now - (stored ? 1 : 0);
        if (kept > held.size()) {
            Fail(what, "slot " + std::to_string(slot) + ": more frames than it held");
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() - kept));
        const SVR_QUEUE_ELEM_S *node = record.stHead.pstNext;
        for (size_t k = 0; k < kept; ++k, node = node->pstNext) {
            if (node != held[k]) {
                Fail(what,
                     "slot " + std::to_string(slot) + ": frame " + std::to_string(k) + " is not the element it was");
            }
        }
        if (stored) {
            held.push_back(node);
        }
        records_[slot] = record;
    }

    [[noreturn]] static void Fail(const What &what, const std::string &problem)
    {
        fuzzsupport::Fail(__FILE__, __LINE__, "the set after a step", what.Text() + ": " + problem);
    }

    void Finish()
    {
        std::string problem = queuecheck::CheckSet(q_);
        FUZZ_CHECK(problem.empty(), "at the end: " + problem);
        problem = model_.Compare(q_, kStandIn, standIn_);
        FUZZ_CHECK(problem.empty(), "at the end: " + problem);
        FUZZ_CHECK(SvrQueClrFrame(q_) == 0, "SvrQueClrFrame at the end");
        FUZZ_CHECK(SvrDestroryQueue(&q_) == 0 && q_ == nullptr, "SvrDestroryQueue");
        problem = queuemodel::ReleaseDetached(detached_, kStandIn, standIn_);
        FUZZ_CHECK(problem.empty(), problem);
        testhooks::Reset();
    }

    Input &in_;
    testfill::Filler fill_;
    const uint32_t standIn_;
    const bool realLarge_;
    int realCopies_ = 0;
    SVR_QUEUE_S *q_ = nullptr;
    Model model_;
    std::vector<queuemodel::Detached> detached_;
    uint32_t newId_ = 2000;
    // What the set held after the last step: each slot's record, and the
    // elements of each slot, oldest first.
    std::array<SVR_STREAM_QUEUE_S, kSlots> records_{};
    std::array<std::vector<const SVR_QUEUE_ELEM_S *>, kSlots> elements_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t flags = in.Byte();
    bool failCreation = (flags & 1) != 0;
    uint64_t seed = in.U16();
    Driver driver(in, seed, (flags & 2) != 0);
    driver.Run(failCreation);
    return 0;
}
