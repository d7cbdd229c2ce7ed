// Checking a frame queue set from the outside: every invariant that holds
// between two calls, read-only views of a slot's list, and the descriptors
// that drive a set. Shared by the queue tests and anything else that drives
// a set (fuzzers, models).
#ifndef KESTRANE_TEST_QUEUE_CHECK_H
#define KESTRANE_TEST_QUEUE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filler.h"
#include "svr_squeue.h"

namespace queuecheck {

// The first of the n slots from `slots` on that carries the stream id, or
// null: the one search behind every slot lookup of the tests, over the set's
// records and the model's streams alike (both name the id s32StreamId).
template <typename Slot>
Slot *FindSlot(Slot *slots, size_t n, int32_t s32StreamId)
{
    for (size_t i = 0; i < n; ++i) {
        if (slots[i].s32StreamId == s32StreamId) {
            return &slots[i];
        }
    }
    return nullptr;
}

// Empty when every invariant of the set holds, otherwise a description of
// the first one broken: 64 slots; in each slot, links that agree both ways
// and come back to the head, a frame count and byte total that match the
// list, a zero head descriptor, a cursor on the head or on an element of the
// slot's own list, a stored payload copy for every element; free slots
// empty; no stream id on two slots. Walks are bounded, so a broken list is
// reported rather than followed for ever.
std::string CheckSet(const SVR_QUEUE_S *pstQueue);

// The same invariants for one slot of the set, all but the uniqueness of its
// stream id.
std::string CheckSlot(const SVR_STREAM_QUEUE_S &stStream);

// The slot carrying the stream id among all 64, or null.
const SVR_STREAM_QUEUE_S *SlotOf(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

// The elements of a slot, oldest first. Only for a slot that passed
// CheckSet.
std::vector<const SVR_QUEUE_ELEM_S *> Elements(const SVR_STREAM_QUEUE_S &stStream);

// The position of the cursor in Elements(): the element's index, or the
// element count when the cursor is at the end position.
size_t CursorIndex(const SVR_STREAM_QUEUE_S &stStream);

// The stored descriptor at a position of the stream, oldest first, or null
// when the set has no slot for the stream or no frame there (SIZE_MAX is
// never a position). Only for a set that passed CheckSet.
SVR_FRAME_S *FrameAt(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId, size_t index);

// The element that holds a stored descriptor.
SVR_QUEUE_ELEM_S *ElementOf(SVR_FRAME_S *pstFrame);

// Releases a frame that _SVR_DeQueue detached (its payload copy and its
// element), given the descriptor pointer taken before the dequeue.
void ReleaseDetached(SVR_FRAME_S *pstFrame);

// A descriptor whose every byte comes from `fill` before the fields the set
// reads are set, so that a copy that drops or moves any byte shows.
SVR_FRAME_S Descriptor(testfill::Filler &fill, int32_t s32StreamId, uint32_t u32Size, uint8_t *pu8Payload,
                       int64_t s64Time = 0, uint32_t u32Duration = 0);

} // namespace queuecheck

#endif // KESTRANE_TEST_QUEUE_CHECK_H
