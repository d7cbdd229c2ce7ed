// Checking a frame queue set from the outside: every invariant that holds
// between two calls, and read-only views of a slot's list. Shared by the
// queue tests and anything else that drives a set (fuzzers, models).
#ifndef KESTRANE_TEST_QUEUE_CHECK_H
#define KESTRANE_TEST_QUEUE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svr_squeue.h"

namespace queuecheck {

// Empty when every invariant of the set holds, otherwise a description of
// the first one broken: 64 slots; in each slot, links that agree both ways
// and come back to the head, a frame count and byte total that match the
// list, a zero head descriptor, a cursor on the head or on an element of the
// slot's own list, a stored payload copy for every element; free slots
// empty; no stream id on two slots. Walks are bounded, so a broken list is
// reported rather than followed for ever.
std::string CheckSet(const SVR_QUEUE_S *pstQueue);

// The slot carrying the stream id, or null.
const SVR_STREAM_QUEUE_S *SlotOf(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

// The elements of a slot, oldest first. Only for a slot that passed
// CheckSet.
std::vector<const SVR_QUEUE_ELEM_S *> Elements(const SVR_STREAM_QUEUE_S &stStream);

// The position of the cursor in Elements(): the element's index, or the
// element count when the cursor is at the end position.
size_t CursorIndex(const SVR_STREAM_QUEUE_S &stStream);

// The element that holds a stored descriptor.
SVR_QUEUE_ELEM_S *ElementOf(SVR_FRAME_S *pstFrame);

// Releases a frame that _SVR_DeQueue detached (its payload copy and its
// element), given the descriptor pointer taken before the dequeue.
void ReleaseDetached(SVR_FRAME_S *pstFrame);

} // namespace queuecheck

#endif // KESTRANE_TEST_QUEUE_CHECK_H
