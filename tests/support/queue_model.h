// A reference model of a frame queue set, written from the queue's rules
// with plain containers: 64 slots with a stream id, the stored frames oldest
// first and the read cursor as an index (the frame count for the end
// position). It is driven with the same calls as a real set and compared
// with it; the queue tests, the allocation-failure sweeps and the queue fuzz
// target use it.
#ifndef KESTRANE_TEST_QUEUE_MODEL_H
#define KESTRANE_TEST_QUEUE_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "svr_squeue.h"

namespace queuemodel {

// Which calls of one hooked function fail, counted as tests/support/hooks
// counts them after FailNth(fn, failAt, everyAfter): the model asks before
// each call that it expects the queue to make.
struct CallPlan {
    int failAt = 0; // 0: none
    bool everyAfter = false;
    int calls = 0;
    bool NextFails()
    {
        ++calls;
        return failAt != 0 && (calls == failAt || (everyAfter && calls > failAt));
    }
};

// A stored frame: the descriptor as the set must hold it, with the bytes of
// pu8Payload zero (the set's own pointer is not known here), and the payload
// copy: payloadBytes bytes, those of `payload`, or all zero when `payload` is
// empty (so that a large payload of zeros costs the model nothing).
struct Frame {
    std::array<uint8_t, sizeof(SVR_FRAME_S)> desc{};
    uint32_t payloadBytes = 0;
    std::vector<uint8_t> payload;
    uint32_t Size() const;
    int64_t Time() const;
    uint32_t Duration() const;
};

struct Stream {
    int32_t s32StreamId = SVR_QUEUE_FREE_STREAM_ID;
    std::deque<Frame> frames;
    size_t cursor = 0; // frames.size() is the end position
    uint32_t total = 0;
};

// Messages are those of svr_squeue's reports, in order; "{line}" in a
// "[FUNCTION:{line}] memcpy_s fail" stands for the report's own line number.
using Reports = std::vector<std::string>;

constexpr size_t kNone = SIZE_MAX;

class Model {
public:
    // The slot count the set's searches use; the driver keeps it equal to
    // the set's s32QueueNum.
    int32_t queueNum = SVR_QUEUE_STREAM_NUM;

    // SvrQueAddFrame, with the set's PlayerMallocZ and memcpy_s calls
    // failing as the plans say.
    int32_t Add(const SVR_FRAME_S *pstFrame, CallPlan &alloc, CallPlan &copy, Reports *reports);
    // Whether SvrQueGetFrame finds a frame (then it is the oldest, index 0).
    bool HasFrame(int32_t id) const;
    // The index that SvrQueGetNextFrame hands out, or kNone for null.
    size_t NextIndex(int32_t id) const;
    int32_t SetNext(int32_t id);
    void ResetNext(int32_t id);
    int32_t Size(int32_t id) const;
    // _SVR_DeQueue; true, with the frame in *out, when one was detached.
    bool DeQueue(int32_t id, Frame *out);
    // SvrQueClrFrame on a set (not a null one).
    int32_t ClearAll();
    void ClearByTime(int32_t id, int64_t limit);

    // The stream the set's searches find for the id under queueNum, or null.
    const Stream *StreamOf(int32_t id) const;
    // The index of that stream's slot, or kNone.
    size_t SlotIndex(int32_t id) const;

    // Empty when the set holds exactly what the model holds: stream ids per
    // slot, frames with their descriptors and payloads (see CompareFrame for
    // payloadLimit and unreadAbove), byte totals and cursors. Call only on a
    // set that passed queuecheck::CheckSet.
    std::string Compare(const SVR_QUEUE_S *pstQueue, size_t payloadLimit = SIZE_MAX,
                        size_t unreadAbove = SIZE_MAX) const;
    // The same for one slot, without reading any stored descriptor or
    // payload: stream id, frame count, byte total and cursor. Call only on a
    // slot that passed queuecheck::CheckSlot.
    std::string CompareCounts(const SVR_QUEUE_S *pstQueue, size_t slot) const;

private:
    Stream *Find(int32_t id);
    static void RemoveOldest(Stream &stream);

    std::array<Stream, SVR_QUEUE_STREAM_NUM> slots_;
};

// Empty when the stored descriptor and payload copy are those of the model
// frame: every byte of a payload of at most payloadLimit bytes, only the first
// and the last byte of a larger one, and nothing of one of more than
// unreadAbove bytes (a block that the test hooks' StandInAbove replaced).
std::string CompareFrame(const SVR_FRAME_S &stored, const Frame &want, size_t payloadLimit = SIZE_MAX,
                         size_t unreadAbove = SIZE_MAX);

// A frame that _SVR_DeQueue detached, as the set handed it out and as the
// model says it must read until it is released.
struct Detached {
    SVR_FRAME_S *stored;
    Frame want;
};

// Compares every detached frame with its model frame and releases it;
// empty when all of them still read as they were, otherwise the first that
// does not. Leaves the list empty, its storage freed.
std::string ReleaseDetached(std::vector<Detached> &detached, size_t payloadLimit = SIZE_MAX,
                            size_t unreadAbove = SIZE_MAX);

} // namespace queuemodel

#endif // KESTRANE_TEST_QUEUE_MODEL_H
