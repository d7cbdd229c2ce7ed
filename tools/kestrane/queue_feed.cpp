#include "queue_feed.h"

#include <cstring>

namespace kestrane {

SVR_FRAME_S MakeFrame(int32_t s32StreamId, uint8_t *pu8Payload, uint32_t u32PayloadSize, int64_t s64TimeStamp,
                      uint32_t u32Duration)
{
    SVR_FRAME_S stFrame;
    std::memset(&stFrame, 0, sizeof(stFrame));
    stFrame.s32StreamId = s32StreamId;
    stFrame.u32PayloadSize = u32PayloadSize;
    // Only the pointer is kept, so the payload has to outlive the frame.
    stFrame.pu8Payload = pu8Payload;
    stFrame.s64TimeStamp = s64TimeStamp;
    stFrame.u32Duration = u32Duration;
    return stFrame;
}

QueueFeed::Held &QueueFeed::Sync(int32_t s32StreamId)
{
    Held &held = held_[s32StreamId];
    const size_t frames = static_cast<size_t>(SvrQueGetSize(queue_, s32StreamId));
    while (held.sizes.size() > frames) {
        held.bytes -= held.sizes.front();
        held.sizes.pop_front();
    }
    return held;
}

AddOutcome QueueFeed::Add(const SVR_FRAME_S &stFrame)
{
    Held &held = Sync(stFrame.s32StreamId);
    const int32_t s32Before = SvrQueGetSize(queue_, stFrame.s32StreamId);
    const auto start = std::chrono::steady_clock::now();
    const bool stored = SvrQueAddFrame(queue_, &stFrame) == 0;
    const auto took = std::chrono::steady_clock::now() - start;
    const int32_t s32After = SvrQueGetSize(queue_, stFrame.s32StreamId);
    if (stored) {
        held.sizes.push_back(stFrame.u32PayloadSize);
        held.bytes += stFrame.u32PayloadSize;
    }
    Sync(stFrame.s32StreamId);
    const int32_t s32Discards = s32Before + (stored ? 1 : 0) - s32After;
    return {stored, static_cast<uint64_t>(s32Discards), s32After, took};
}

uint64_t QueueFeed::BytesHeld(int32_t s32StreamId)
{
    return Sync(s32StreamId).bytes;
}

std::vector<int32_t> SlotOwners(const SVR_QUEUE_S *pstQueue)
{
    // The interface finds a slot by its stream id but never says which slot
    // that is, nor whether an emptied slot is still claimed: only the set's
    // record knows, so this one figure is read from it.
    std::vector<int32_t> owners;
    // One entry for each slot in slot order, free ones included, so the index is the slot's
    // number.
    for (const SVR_STREAM_QUEUE_S &stSlot : pstQueue->astStreamQueue) {
        owners.push_back(stSlot.s32StreamId);
    }
    return owners;
}

} // namespace kestrane
