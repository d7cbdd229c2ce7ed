// Checking a frame queue set from the outside: its invariants between calls.

#include "queue_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace queuecheck {

std::string CheckSlot(const SVR_STREAM_QUEUE_S &stStream)
{
    // Texts are made only when a check fails: a passing check allocates
    // nothing and costs the walk of the links.
    static const SVR_FRAME_S kZeroFrame = {};
    using std::to_string;
    const SVR_QUEUE_ELEM_S *pstHead = &stStream.stHead;
    // Must precede the cast to size_t below: -1 would become the largest size_t and the limit
    // would wrap to 0.
    if (stStream.s32FrameNum < 0) {
        return "negative frame count " + to_string(stStream.s32FrameNum);
    }
    // Compares raw bytes, so padding in the head descriptor has to be zero too.
    if (std::memcmp(&pstHead->stFrame, &kZeroFrame, sizeof(kZeroFrame)) != 0) {
        return "head descriptor not zero";
    }
    // One step more than the count is enough to tell a list that is too
    // long from one that comes back to the head. Every link is checked both
    // ways as the walk passes it, which also fixes every backward link: the
    // backward walk meets the same elements in reverse.
    const size_t limit = static_cast<size_t>(stStream.s32FrameNum) + 1;
    size_t elements = 0;
    uint32_t u32Bytes = 0;
    // Starts true for a cursor on the head, the only valid place in an empty slot; the walk then
    // looks for it among the elements.
    bool cursorKnown = stStream.pstCursor == pstHead;
    const SVR_QUEUE_ELEM_S *pstNode = pstHead;
    for (;;) {
        const SVR_QUEUE_ELEM_S *pstNext = pstNode->pstNext;
        if (pstNext == nullptr) {
            return "null pstNext after element " + to_string(elements);
        }
        // Tested before the check for the head, so the closing link, the head's own pstPrev, is
        // covered as well. In an empty slot the head must point at itself both ways.
        if (pstNext->pstPrev != pstNode) {
            return "pstNext/pstPrev disagree after element " + to_string(elements);
        }
        if (pstNext == pstHead) {
            break;
        }
        if (elements == limit) {
            return "list longer than its frame count " + to_string(stStream.s32FrameNum);
        }
        if (pstNext->stFrame.pu8Payload == nullptr) {
            return "element " + to_string(elements) + " has no payload copy";
        }
        cursorKnown = cursorKnown || stStream.pstCursor == pstNext;
        ++elements;
        // The sum wraps at 32 bits, so it matches the stored total modulo 2^32: three payloads of
        // 0x60000000 bytes add up to 0x20000000.
        u32Bytes += pstNext->stFrame.u32PayloadSize;
        pstNode = pstNext;
    }
    if (elements != static_cast<size_t>(stStream.s32FrameNum)) {
        return "frame count " + to_string(stStream.s32FrameNum) + " but " + to_string(elements) + " elements";
    }
    if (u32Bytes != stStream.u32TotalSize) {
        return "byte total " + to_string(stStream.u32TotalSize) + " but payloads sum to " + to_string(u32Bytes);
    }
    // The cursor is only compared, never followed, so one that points at a released element is
    // reported without reading it.
    if (!cursorKnown) {
        return "cursor neither on the head nor on an element of the list";
    }
    if (stStream.s32StreamId == SVR_QUEUE_FREE_STREAM_ID && elements != 0) {
        return "free slot holds frames";
    }
    return "";
}

std::string CheckSet(const SVR_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return "null set";
    }
    if (pstQueue->s32QueueNum != SVR_QUEUE_STREAM_NUM) {
        return "slot count " + std::to_string(pstQueue->s32QueueNum);
    }
    // The first `owned` places hold the stream ids of the occupied slots seen so far; at most one
    // is added per slot, so the array cannot overflow.
    std::array<int32_t, SVR_QUEUE_STREAM_NUM> ids{};
    size_t owned = 0;
    for (int i = 0; i < SVR_QUEUE_STREAM_NUM; ++i) {
        const SVR_STREAM_QUEUE_S &stStream = pstQueue->astStreamQueue[i];
        // Runs for free slots too, since CheckSlot is what requires them to be empty.
        std::string problem = CheckSlot(stStream);
        if (!problem.empty()) {
            return "slot " + std::to_string(i) + ": " + problem;
        }
        // Free slots all carry the same id, so they must be skipped before the search for
        // duplicates. With ids 7, free, 7, slot 2 is reported because 7 is already in ids[0].
        if (stStream.s32StreamId == SVR_QUEUE_FREE_STREAM_ID) {
            continue;
        }
        if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(owned), stStream.s32StreamId) !=
            ids.begin() + static_cast<std::ptrdiff_t>(owned)) {
            return "slot " + std::to_string(i) + ": stream id " + std::to_string(stStream.s32StreamId) +
                   " already on an earlier slot";
        }
        ids[owned++] = stStream.s32StreamId;
    }
    return "";
}

const SVR_STREAM_QUEUE_S *SlotOf(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    // Asking for SVR_QUEUE_FREE_STREAM_ID finds the first free slot, if there is one. The set must
    // not be null.
    return FindSlot(pstQueue->astStreamQueue, SVR_QUEUE_STREAM_NUM, s32StreamId);
}

std::vector<const SVR_QUEUE_ELEM_S *> Elements(const SVR_STREAM_QUEUE_S &stStream)
{
    std::vector<const SVR_QUEUE_ELEM_S *> out;
    // Nothing bounds this walk: it ends only on reaching the head again. The pointers returned are
    // borrowed from the set and last no longer than its elements.
    for (const SVR_QUEUE_ELEM_S *pstNode = stStream.stHead.pstNext; pstNode != &stStream.stHead;
         pstNode = pstNode->pstNext) {
        out.push_back(pstNode);
    }
    return out;
}

size_t CursorIndex(const SVR_STREAM_QUEUE_S &stStream)
{
    size_t index = 0;
    for (const SVR_QUEUE_ELEM_S *pstNode = stStream.stHead.pstNext; pstNode != &stStream.stHead;
         pstNode = pstNode->pstNext, ++index) {
        if (pstNode == stStream.pstCursor) {
            return index;
        }
    }
    // Reached when the cursor is on the head, with index equal to the element count: 3 for a slot
    // of 3 elements. A cursor outside the list would give the same answer.
    return index;
}

SVR_FRAME_S *FrameAt(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId, size_t index)
{
    const SVR_STREAM_QUEUE_S *pstStream = SlotOf(pstQueue, s32StreamId);
    if (pstStream == nullptr) {
        return nullptr;
    }
    const SVR_QUEUE_ELEM_S *pstNode = pstStream->stHead.pstNext;
    // Stops at the head instead of going round again, so index 5 in a slot of 3 elements gives
    // null, not element 1.
    for (size_t i = 0; i < index && pstNode != &pstStream->stHead; ++i) {
        pstNode = pstNode->pstNext;
    }
    // The set hands its stored descriptors out writable; so does this view.
    return pstNode != &pstStream->stHead ? const_cast<SVR_FRAME_S *>(&pstNode->stFrame) : nullptr;
}

SVR_QUEUE_ELEM_S *ElementOf(SVR_FRAME_S *pstFrame)
{
    // Steps back from the member to the start of the element around it. This holds only for a
    // descriptor stored inside an element; the address of a copied SVR_FRAME_S would give a
    // meaningless pointer.
    return reinterpret_cast<SVR_QUEUE_ELEM_S *>(reinterpret_cast<unsigned char *>(pstFrame) -
                                                offsetof(SVR_QUEUE_ELEM_S, stFrame));
}

void ReleaseDetached(SVR_FRAME_S *pstFrame)
{
    SVR_QUEUE_ELEM_S *pstElem = ElementOf(pstFrame);
    // The payload goes first because its pointer is stored in the element. The element must
    // already be off the list, and pstFrame dangles afterwards.
    std::free(pstElem->stFrame.pu8Payload);
    std::free(pstElem);
}

SVR_FRAME_S Descriptor(testfill::Filler &fill, int32_t s32StreamId, uint32_t u32Size, uint8_t *pu8Payload,
                       int64_t s64Time, uint32_t u32Duration)
{
    SVR_FRAME_S stFrame;
    // Each call advances the generator, so descriptors made in a row from one Filler differ. The
    // fields below must be set after this, or the fill would overwrite them.
    fill.Fill(&stFrame, sizeof(stFrame));
    stFrame.s32StreamId = s32StreamId;
    stFrame.u32PayloadSize = u32Size;
    // Only the pointer is stored here, so the caller keeps ownership of the payload.
    stFrame.pu8Payload = pu8Payload;
    stFrame.s64TimeStamp = s64Time;
    stFrame.u32Duration = u32Duration;
    return stFrame;
}

} // namespace queuecheck
