#include "queue_check.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace queuecheck {
namespace {

std::string CheckSlot(const SVR_STREAM_QUEUE_S &stStream)
{
    std::ostringstream problem;
    const SVR_QUEUE_ELEM_S *pstHead = &stStream.stHead;
    if (stStream.s32FrameNum < 0) {
        problem << "negative frame count " << stStream.s32FrameNum;
        return problem.str();
    }
    const auto *headBytes = reinterpret_cast<const unsigned char *>(&pstHead->stFrame);
    if (std::any_of(headBytes, headBytes + sizeof(pstHead->stFrame), [](unsigned char c) { return c != 0; })) {
        return "head descriptor not zero";
    }
    // One step more than the count is enough to tell a list that is too
    // long from one that comes back to the head.
    const size_t limit = static_cast<size_t>(stStream.s32FrameNum) + 1;
    std::vector<const SVR_QUEUE_ELEM_S *> forward;
    uint32_t u32Bytes = 0;
    const SVR_QUEUE_ELEM_S *pstNode = pstHead;
    for (;;) {
        const SVR_QUEUE_ELEM_S *pstNext = pstNode->pstNext;
        if (pstNext == nullptr) {
            problem << "null pstNext after element " << forward.size();
            return problem.str();
        }
        if (pstNext->pstPrev != pstNode) {
            problem << "pstNext/pstPrev disagree after element " << forward.size();
            return problem.str();
        }
        if (pstNext == pstHead) {
            break;
        }
        if (forward.size() == limit) {
            problem << "list longer than its frame count " << stStream.s32FrameNum;
            return problem.str();
        }
        if (pstNext->stFrame.pu8Payload == nullptr) {
            problem << "element " << forward.size() << " has no payload copy";
            return problem.str();
        }
        forward.push_back(pstNext);
        u32Bytes += pstNext->stFrame.u32PayloadSize;
        pstNode = pstNext;
    }
    if (forward.size() != static_cast<size_t>(stStream.s32FrameNum)) {
        problem << "frame count " << stStream.s32FrameNum << " but " << forward.size() << " elements";
        return problem.str();
    }
    // The backward walk must meet the same elements in reverse.
    pstNode = pstHead->pstPrev;
    for (size_t i = forward.size(); i-- > 0; pstNode = pstNode->pstPrev) {
        if (pstNode != forward[i]) {
            problem << "backward walk differs at element " << i;
            return problem.str();
        }
    }
    if (pstNode != pstHead) {
        return "backward walk does not end at the head";
    }
    if (u32Bytes != stStream.u32TotalSize) {
        problem << "byte total " << stStream.u32TotalSize << " but payloads sum to " << u32Bytes;
        return problem.str();
    }
    bool cursorKnown = stStream.pstCursor == pstHead;
    for (const SVR_QUEUE_ELEM_S *pstElem : forward) {
        cursorKnown = cursorKnown || stStream.pstCursor == pstElem;
    }
    if (!cursorKnown) {
        return "cursor neither on the head nor on an element of the list";
    }
    if (stStream.s32StreamId == SVR_QUEUE_FREE_STREAM_ID && !forward.empty()) {
        return "free slot holds frames";
    }
    return "";
}

} // namespace

std::string CheckSet(const SVR_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return "null set";
    }
    if (pstQueue->s32QueueNum != SVR_QUEUE_STREAM_NUM) {
        return "slot count " + std::to_string(pstQueue->s32QueueNum);
    }
    std::set<int32_t> ids;
    for (int i = 0; i < SVR_QUEUE_STREAM_NUM; ++i) {
        const SVR_STREAM_QUEUE_S &stStream = pstQueue->astStreamQueue[i];
        std::string problem = CheckSlot(stStream);
        if (!problem.empty()) {
            return "slot " + std::to_string(i) + ": " + problem;
        }
        if (stStream.s32StreamId != SVR_QUEUE_FREE_STREAM_ID && !ids.insert(stStream.s32StreamId).second) {
            return "slot " + std::to_string(i) + ": stream id " + std::to_string(stStream.s32StreamId) +
                   " already on an earlier slot";
        }
    }
    return "";
}

const SVR_STREAM_QUEUE_S *SlotOf(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    return FindSlot(pstQueue->astStreamQueue, SVR_QUEUE_STREAM_NUM, s32StreamId);
}

std::vector<const SVR_QUEUE_ELEM_S *> Elements(const SVR_STREAM_QUEUE_S &stStream)
{
    std::vector<const SVR_QUEUE_ELEM_S *> out;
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
    return index;
}

SVR_FRAME_S *FrameAt(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId, size_t index)
{
    const SVR_STREAM_QUEUE_S *pstStream = SlotOf(pstQueue, s32StreamId);
    if (pstStream == nullptr) {
        return nullptr;
    }
    std::vector<const SVR_QUEUE_ELEM_S *> elems = Elements(*pstStream);
    // The set hands its stored descriptors out writable; so does this view.
    return index < elems.size() ? const_cast<SVR_FRAME_S *>(&elems[index]->stFrame) : nullptr;
}

SVR_QUEUE_ELEM_S *ElementOf(SVR_FRAME_S *pstFrame)
{
    return reinterpret_cast<SVR_QUEUE_ELEM_S *>(reinterpret_cast<unsigned char *>(pstFrame) -
                                                offsetof(SVR_QUEUE_ELEM_S, stFrame));
}

void ReleaseDetached(SVR_FRAME_S *pstFrame)
{
    SVR_QUEUE_ELEM_S *pstElem = ElementOf(pstFrame);
    std::free(pstElem->stFrame.pu8Payload);
    std::free(pstElem);
}

SVR_FRAME_S Descriptor(testfill::Filler &fill, int32_t s32StreamId, uint32_t u32Size, uint8_t *pu8Payload,
                       int64_t s64Time, uint32_t u32Duration)
{
    SVR_FRAME_S stFrame;
    fill.Fill(&stFrame, sizeof(stFrame));
    stFrame.s32StreamId = s32StreamId;
    stFrame.u32PayloadSize = u32Size;
    stFrame.pu8Payload = pu8Payload;
    stFrame.s64TimeStamp = s64Time;
    stFrame.u32Duration = u32Duration;
    return stFrame;
}

} // namespace queuecheck
