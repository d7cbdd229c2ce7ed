// Frames into a queue set, for the queue and play commands, with what their
// reports need: the frames the byte cap discarded and the bytes each stream
// holds.
#ifndef KESTRANE_QUEUE_FEED_H
#define KESTRANE_QUEUE_FEED_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "svr_squeue.h"

namespace kestrane {

// A descriptor with the five fields the queue reads; every other byte zero.
SVR_FRAME_S MakeFrame(int32_t s32StreamId, uint8_t *pu8Payload, uint32_t u32PayloadSize, int64_t s64TimeStamp,
                      uint32_t u32Duration);

struct AddOutcome {
    bool stored;
    uint64_t capDiscards;                     // the cap discards before storing, so also when the add then failed
    int32_t framesHeld;                       // the stream's frames after the add
    std::chrono::steady_clock::duration took; // the SvrQueAddFrame call alone
};

// Adds to one set and keeps, per stream, the payload sizes of the frames it
// stored, oldest first. The set only ever lets go of a stream's oldest
// frames (the cap, clearing by time, clearing all), so when the stream's
// frame count has fallen, the sizes at the front are the ones gone.
class QueueFeed {
public:
    explicit QueueFeed(SVR_QUEUE_S *pstQueue) : queue_(pstQueue) {}

    AddOutcome Add(const SVR_FRAME_S &stFrame);

    // The payload bytes the stream holds now; 0 for one never stored to.
    uint64_t BytesHeld(int32_t s32StreamId);

private:
    struct Held {
        std::deque<uint32_t> sizes;
        uint64_t bytes = 0;
    };

    // The stream's sizes, brought down to the frames the set still holds.
    Held &Sync(int32_t s32StreamId);

    SVR_QUEUE_S *queue_;
    std::map<int32_t, Held> held_;
};

// The stream id of each slot of the set, in slot order
// (SVR_QUEUE_FREE_STREAM_ID for a free one).
std::vector<int32_t> SlotOwners(const SVR_QUEUE_S *pstQueue);

} // namespace kestrane

#endif // KESTRANE_QUEUE_FEED_H
