// Frame queues: a set of stream queues holding private copies of frames
// under a per-stream byte cap, with a read cursor per stream.
//
// Allocation goes through the exported PlayerMallocZ and reports through the
// exported PlayerPrintf, so that a definition the process binds ahead of ours
// receives those calls.

#include "svr_squeue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>

#include "kestrane_bounds.h"
#include "player_alloc.h"
#include "svr_list.h"
#include "svr_report.h"

// Callers on 32-bit ARM build their descriptors to this exact layout.
#if UINTPTR_MAX == 0xffffffff
static_assert(sizeof(SVR_FRAME_S) == 128, "SVR_FRAME_S must be 128 bytes with 4-byte pointers");
static_assert(sizeof(SVR_QUEUE_ELEM_S) == 136, "SVR_QUEUE_ELEM_S must be 136 bytes with 4-byte pointers");
static_assert(offsetof(SVR_FRAME_S, s32StreamId) == 4, "s32StreamId must be at offset 4");
static_assert(offsetof(SVR_FRAME_S, u32PayloadSize) == 12, "u32PayloadSize must be at offset 12");
static_assert(offsetof(SVR_FRAME_S, pu8Payload) == 16, "pu8Payload must be at offset 16");
static_assert(offsetof(SVR_FRAME_S, s64TimeStamp) == 32, "s64TimeStamp must be at offset 32");
static_assert(offsetof(SVR_FRAME_S, u32Duration) == 48, "u32Duration must be at offset 48");
static_assert(offsetof(SVR_QUEUE_ELEM_S, stFrame) == 8, "stFrame must follow the two links");
#endif

namespace {

constexpr char kElementCreate[] = "_SVR_QueueElementCreate";

// The number of slots a search runs over. s32QueueNum lives in a record the
// caller can write; a value above the slots the block really has must not
// send a search past its end.
int32_t SlotCount(const SVR_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr || pstQueue->s32QueueNum < 1) {
        return 0;
    }
    return pstQueue->s32QueueNum < SVR_QUEUE_STREAM_NUM ? pstQueue->s32QueueNum : SVR_QUEUE_STREAM_NUM;
}

// The first slot carrying the stream id; an id of -1 finds the first free
// slot.
SVR_STREAM_QUEUE_S *FindStream(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    int32_t s32Slots = SlotCount(pstQueue);
    for (int32_t i = 0; i < s32Slots; ++i) {
        if (pstQueue->astStreamQueue[i].s32StreamId == s32StreamId) {
            return &pstQueue->astStreamQueue[i];
        }
    }
    return nullptr;
}

// Takes the oldest element out of a non-empty list, keeping count, byte total
// and cursor in step with it; the element is left linked to itself.
SVR_QUEUE_ELEM_S *RemoveOldest(SVR_STREAM_QUEUE_S *pstStream)
{
    SVR_QUEUE_ELEM_S *pstOldest = SvrListOldest(&pstStream->stHead);
    pstStream->s32FrameNum -= 1;
    pstStream->u32TotalSize -= pstOldest->stFrame.u32PayloadSize;
    SvrListRemove(pstOldest);
    if (pstStream->pstCursor == pstOldest) {
        pstStream->pstCursor = SvrListOldest(&pstStream->stHead);
    }
    return pstOldest;
}

void ReleaseElement(SVR_QUEUE_ELEM_S *pstElem)
{
    if (pstElem->stFrame.pu8Payload != nullptr) {
        std::free(pstElem->stFrame.pu8Payload);
    }
    std::free(pstElem);
}

void DiscardOldest(SVR_STREAM_QUEUE_S *pstStream)
{
    ReleaseElement(RemoveOldest(pstStream));
}

// A new element, out of any list, holding copies of the descriptor and the
// payload; null when either block cannot be had (nothing is left behind).
SVR_QUEUE_ELEM_S *QueueElementCreate(const SVR_FRAME_S *pstFrame)
{
    auto *pstElem = static_cast<SVR_QUEUE_ELEM_S *>(PlayerMallocZ(sizeof(SVR_QUEUE_ELEM_S)));
    if (pstElem == nullptr) {
        SVR_REPORT(kSvrQueuePath, "Alloc SVR_QUEUE_ELEM_S failed!");
        return nullptr;
    }
    SvrListInit(pstElem);
    if (memcpy_s(&pstElem->stFrame, sizeof(pstElem->stFrame), pstFrame, sizeof(*pstFrame)) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrQueuePath, "memcpy_s", kElementCreate);
    }
    // Sized by the caller's descriptor, which is intact even when the copy
    // above failed; a size of 0 gives no block and so no frame.
    uint32_t u32Size = pstFrame->u32PayloadSize;
    pstElem->stFrame.pu8Payload = static_cast<uint8_t *>(PlayerMallocZ(u32Size));
    if (pstElem->stFrame.pu8Payload == nullptr) {
        std::free(pstElem);
        return nullptr;
    }
    if (pstFrame->pu8Payload != nullptr &&
        memcpy_s(pstElem->stFrame.pu8Payload, u32Size, pstFrame->pu8Payload, u32Size) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrQueuePath, "memcpy_s", kElementCreate);
    }
    return pstElem;
}

// Whether the n bytes at p share a byte with the m bytes at q.
bool Overlap(const void *p, size_t n, const void *q, size_t m)
{
    if (p == nullptr || q == nullptr || n == 0 || m == 0) {
        return false;
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(q);
    return a < b ? b - a < n : a - b < m;
}

// The bytes of a stored frame's payload block. The stored descriptor gives
// them, except after a failed descriptor copy: its size then reads 0 while
// the block still has the size and the bytes of the caller's frame. No
// payload of size 0 is ever stored, so a 0 with a block means that case, and
// the allocator is asked; the block came from malloc, since it goes back
// with free.
size_t PayloadBlockSize(const SVR_FRAME_S &stStored)
{
    if (stStored.u32PayloadSize == 0 && stStored.pu8Payload != nullptr) {
        return malloc_usable_size(stStored.pu8Payload);
    }
    return stStored.u32PayloadSize;
}

// Whether the eviction of an add to this stream would release a block that
// the caller's descriptor or its payload lies in. Walks the elements that the
// eviction takes, and so costs no more than the eviction itself.
bool EvictionReleases(SVR_STREAM_QUEUE_S *pstStream, const SVR_FRAME_S *pstFrame)
{
    SVR_QUEUE_ELEM_S *pstHead = &pstStream->stHead;
    uint32_t u32Total = pstStream->u32TotalSize;
    for (const SVR_QUEUE_ELEM_S *pstElem = SvrListOldest(pstHead); u32Total > SVR_QUEUE_MAX_BYTES && pstElem != pstHead;
         pstElem = SvrListNewer(pstElem)) {
        const SVR_FRAME_S &stStored = pstElem->stFrame;
        auto released = [&](const void *p, size_t n) {
            return Overlap(p, n, pstElem, sizeof(*pstElem)) ||
                   Overlap(p, n, stStored.pu8Payload, PayloadBlockSize(stStored));
        };
        if (released(pstFrame, sizeof(*pstFrame)) || released(pstFrame->pu8Payload, pstFrame->u32PayloadSize)) {
            return true;
        }
        u32Total -= stStored.u32PayloadSize;
    }
    return false;
}

// Whether a frame starting at s64Start and lasting u32Duration has ended by
// s64Time, i.e. started before it and s64Start + u32Duration <= s64Time. The
// sum can leave the int64 range, so the comparison is made on the distance
// s64Time - s64Start, which is positive and fits in 64 unsigned bits. A time
// of -1 counts as started for every limit.
bool EndedBy(int64_t s64Start, uint32_t u32Duration, int64_t s64Time)
{
    if (s64Start != -1 && s64Start >= s64Time) {
        return false;
    }
    if (s64Start < s64Time) {
        uint64_t u64Distance = static_cast<uint64_t>(s64Time) - static_cast<uint64_t>(s64Start);
        return u32Duration <= u64Distance;
    }
    return true;
}

} // namespace

extern "C" {

SVR_QUEUE_S *SvrCreateQueue(void)
{
    auto *pstQueue = static_cast<SVR_QUEUE_S *>(PlayerMallocZ(sizeof(SVR_QUEUE_S)));
    if (pstQueue == nullptr) {
        SVR_REPORT(kSvrQueuePath, "Create queue failed!");
        return nullptr;
    }
    pstQueue->s32QueueNum = SVR_QUEUE_STREAM_NUM;
    for (SVR_STREAM_QUEUE_S &stStream : pstQueue->astStreamQueue) {
        stStream.s32FrameNum = 0;
        stStream.s32StreamId = SVR_QUEUE_FREE_STREAM_ID;
        SvrListInit(&stStream.stHead);
        stStream.pstCursor = &stStream.stHead;
        stStream.u32TotalSize = 0;
    }
    return pstQueue;
}

int32_t SvrDestroryQueue(SVR_QUEUE_S **ppstQueue)
{
    if (ppstQueue == nullptr || *ppstQueue == nullptr) {
        return 0;
    }
    std::free(*ppstQueue);
    *ppstQueue = nullptr;
    return 0;
}

int32_t SvrQueAddFrame(SVR_QUEUE_S *pstQueue, const SVR_FRAME_S *pstFrame)
{
    if (pstQueue == nullptr || pstQueue->s32QueueNum < 1) {
        return -1;
    }
    if (pstFrame == nullptr) {
        SVR_REPORT(kSvrQueuePath, "pstFrame is NULL!");
        return -1;
    }
    // -1 marks a free slot: a frame stored under it would stay in a slot that
    // the next new stream claims, and turn up in that stream's queue.
    if (pstFrame->s32StreamId == SVR_QUEUE_FREE_STREAM_ID) {
        return -1;
    }
    if (pstFrame->u32PayloadSize > SVR_QUEUE_MAX_PAYLOAD) {
        SVR_REPORT(kSvrQueuePath, "u32PayloadSize is too large!");
        return -1;
    }
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, pstFrame->s32StreamId);
    if (pstStream == nullptr) {
        pstStream = FindStream(pstQueue, SVR_QUEUE_FREE_STREAM_ID);
        if (pstStream == nullptr) {
            return -1;
        }
        pstStream->s32StreamId = pstFrame->s32StreamId;
    }
    // A descriptor or payload that the eviction below would release (a stored
    // frame passed back to repeat it) is copied before it is released.
    bool bCopyFirst = EvictionReleases(pstStream, pstFrame);
    SVR_QUEUE_ELEM_S *pstElem = bCopyFirst ? QueueElementCreate(pstFrame) : nullptr;
    // The cap is tested before the new frame counts, so a stream may end up
    // above it by the newest frame's payload.
    while (pstStream->u32TotalSize > SVR_QUEUE_MAX_BYTES && !SvrListIsEmpty(&pstStream->stHead)) {
        DiscardOldest(pstStream);
    }
    if (!bCopyFirst) {
        pstElem = QueueElementCreate(pstFrame);
    }
    if (pstElem == nullptr) {
        return -1;
    }
    pstStream->s32FrameNum += 1;
    pstStream->u32TotalSize += pstElem->stFrame.u32PayloadSize;
    SvrListInsertBefore(&pstStream->stHead, pstElem);
    if (pstStream->pstCursor == &pstStream->stHead) {
        pstStream->pstCursor = pstElem;
    }
    return 0;
}

SVR_FRAME_S *SvrQueGetFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr || SvrListIsEmpty(&pstStream->stHead)) {
        return nullptr;
    }
    return &SvrListOldest(&pstStream->stHead)->stFrame;
}

SVR_FRAME_S *SvrQueGetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr || pstStream->pstCursor == &pstStream->stHead) {
        return nullptr;
    }
    return &pstStream->pstCursor->stFrame;
}

int32_t SvrQueSetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr) {
        return -1;
    }
    pstStream->pstCursor = SvrListNewer(pstStream->pstCursor);
    return pstStream->pstCursor == &pstStream->stHead ? -1 : 0;
}

void SvrQueResetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr) {
        return;
    }
    pstStream->pstCursor = &pstStream->stHead;
    (void)SvrQueSetNextFrame(pstQueue, s32StreamId);
}

int32_t SvrQueGetSize(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    return pstStream == nullptr ? 0 : pstStream->s32FrameNum;
}

void _SVR_DeQueue(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr || SvrListIsEmpty(&pstStream->stHead)) {
        return;
    }
    // Detached, not released: callers still read it through the descriptor
    // pointer they took before.
    (void)RemoveOldest(pstStream);
}

int32_t SvrQueClrFrame(SVR_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return -1;
    }
    int32_t s32Slots = SlotCount(pstQueue);
    for (int32_t i = 0; i < s32Slots; ++i) {
        SVR_STREAM_QUEUE_S *pstStream = &pstQueue->astStreamQueue[i];
        while (!SvrListIsEmpty(&pstStream->stHead)) {
            DiscardOldest(pstStream);
        }
        pstStream->s32StreamId = SVR_QUEUE_FREE_STREAM_ID;
        pstStream->u32TotalSize = 0;
    }
    return 0;
}

void SvrQueClrFrameByTime(SVR_QUEUE_S *pstQueue, int32_t s32StreamId, int64_t s64Time)
{
    SVR_STREAM_QUEUE_S *pstStream = FindStream(pstQueue, s32StreamId);
    if (pstStream == nullptr) {
        return;
    }
    while (!SvrListIsEmpty(&pstStream->stHead)) {
        const SVR_FRAME_S &stOldest = SvrListOldest(&pstStream->stHead)->stFrame;
        if (!EndedBy(stOldest.s64TimeStamp, stOldest.u32Duration, s64Time)) {
            return;
        }
        DiscardOldest(pstStream);
    }
}

} // extern "C"
