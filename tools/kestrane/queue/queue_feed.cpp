// Frames into a queue set and out of it, with the accounts of what became of
// each frame.

#include "queue/queue_feed.h"

#include <algorithm>
#include <cstring>

namespace kestrane {

SVR_FRAME_S MakeFrame(int32_t s32StreamId, uint8_t *pu8Payload, uint32_t u32PayloadSize, int64_t s64TimeStamp,
                      uint32_t u32Duration)
{
    SVR_FRAME_S stFrame;
    std::memset(&stFrame, 0, sizeof(stFrame));
    stFrame.s32StreamId = s32StreamId;
    stFrame.u32PayloadSize = u32PayloadSize;
    stFrame.pu8Payload = pu8Payload;
    stFrame.s64TimeStamp = s64TimeStamp;
    stFrame.u32Duration = u32Duration;
    return stFrame;
}

QueueFeed::Held &QueueFeed::Sync(int32_t s32StreamId, Cause cause)
{
    Held &held = held_[s32StreamId];
    StreamAccount &a = held.account;
    const size_t frames = static_cast<size_t>(SvrQueGetSize(queue_, s32StreamId));
    while (held.sizes.size() > frames) {
        const uint32_t u32Size = held.sizes.front();
        held.sizes.pop_front();
        const uint64_t u64Tag = held.tags.front();
        held.tags.pop_front();
        a.heldBytes -= u32Size;
        setBytes_ -= u32Size;
        setFrames_ -= 1;
        const bool played = a.heldPlayed > 0;
        a.heldPlayed -= played ? 1 : 0;
        if (cause == Cause::kCap) {
            (played ? a.capPlayed : a.capUnplayed) += 1;
        } else {
            a.trimmed += 1;
            a.trimmedUnplayed += played ? 0 : 1;
        }
        if (cause == Cause::kSeek) {
            a.seekCleared += 1;
            a.seekClearedUnplayed += played ? 0 : 1;
        }
        if (observer_) {
            observer_(s32StreamId, u64Tag, played, cause);
        }
    }
    a.held = static_cast<int32_t>(held.sizes.size());
    return held;
}

void QueueFeed::NoteHeld(Held &held)
{
    StreamAccount &a = held.account;
    a.peakFrames = std::max(a.peakFrames, a.held);
    a.peakBytes = std::max(a.peakBytes, a.heldBytes);
    peakSetFrames_ = std::max(peakSetFrames_, setFrames_);
    peakSetBytes_ = std::max(peakSetBytes_, setBytes_);
}

AddOutcome QueueFeed::Add(const SVR_FRAME_S &stFrame)
{
    return Add(stFrame, Account(stFrame.s32StreamId).added);
}

uint64_t QueueFeed::NextTag(int32_t s32StreamId)
{
    Held &held = Sync(s32StreamId, Cause::kCap);
    const size_t index = static_cast<size_t>(held.account.heldPlayed);
    return index < held.tags.size() ? held.tags[index] : 0;
}

std::vector<uint64_t> QueueFeed::HeldTags(int32_t s32StreamId, int32_t *pPlayed)
{
    Held &held = Sync(s32StreamId, Cause::kCap);
    *pPlayed = held.account.heldPlayed;
    return std::vector<uint64_t>(held.tags.begin(), held.tags.end());
}

AddOutcome QueueFeed::Add(const SVR_FRAME_S &stFrame, uint64_t u64Tag)
{
    const int32_t id = stFrame.s32StreamId;
    const int32_t s32Before = Sync(id, Cause::kCap).account.held;
    const auto start = std::chrono::steady_clock::now();
    const bool stored = SvrQueAddFrame(queue_, &stFrame) == 0;
    const auto took = std::chrono::steady_clock::now() - start;
    Held &held = held_[id];
    StreamAccount &a = held.account;
    a.addTime += took;
    if (stored) {
        // The new frame is the newest; the discards came off the front.
        held.sizes.push_back(stFrame.u32PayloadSize);
        held.tags.push_back(u64Tag);
        a.heldBytes += stFrame.u32PayloadSize;
        a.added += 1;
        a.addedBytes += stFrame.u32PayloadSize;
        setFrames_ += 1;
        setBytes_ += stFrame.u32PayloadSize;
    } else {
        a.notStored += 1;
    }
    Sync(id, Cause::kCap);
    NoteHeld(held);
    const int32_t s32Discards = s32Before + (stored ? 1 : 0) - a.held;
    return {stored, static_cast<uint64_t>(s32Discards), a.held};
}

bool QueueFeed::AddWouldDiscardUnplayed(int32_t s32StreamId)
{
    Held &held = Sync(s32StreamId, Cause::kCap);
    // The add discards the oldest frames while the total is above the cap,
    // whatever the size of the frame it then stores.
    uint64_t bytes = held.account.heldBytes;
    size_t discarded = 0;
    while (bytes > SVR_QUEUE_MAX_BYTES && discarded < held.sizes.size()) {
        if (discarded >= static_cast<size_t>(held.account.heldPlayed)) {
            return true;
        }
        bytes -= held.sizes[discarded++];
    }
    return false;
}

const SVR_FRAME_S *QueueFeed::NextToPlay(int32_t s32StreamId) const
{
    return SvrQueGetNextFrame(queue_, s32StreamId);
}

void QueueFeed::Played(int32_t s32StreamId)
{
    Held &held = Sync(s32StreamId, Cause::kCap);
    if (held.account.heldPlayed < held.account.held) {
        held.account.heldPlayed += 1;
        held.account.played += 1;
    }
    SvrQueSetNextFrame(queue_, s32StreamId);
}

void QueueFeed::TrimEnded(int32_t s32StreamId, int64_t s64Time)
{
    Sync(s32StreamId, Cause::kCap);
    SvrQueClrFrameByTime(queue_, s32StreamId, s64Time);
    Sync(s32StreamId, Cause::kTrim);
}

uint64_t QueueFeed::ClearForSeek(int32_t s32StreamId)
{
    const uint64_t before = Sync(s32StreamId, Cause::kCap).account.seekCleared;
    // Times are held far inside the range, so no frame ends after this.
    SvrQueClrFrameByTime(queue_, s32StreamId, INT64_MAX);
    SvrQueResetNextFrame(queue_, s32StreamId);
    return Sync(s32StreamId, Cause::kSeek).account.seekCleared - before;
}

namespace {

// SvrQueClrFrameByTime's rule: a frame goes once its end is at or before the
// time; a start of -1 means "no time" and always goes.
bool TrimmedBy(const SVR_FRAME_S &stFrame, int64_t s64Time)
{
    if (stFrame.s64TimeStamp == -1) {
        return true;
    }
    return stFrame.s64TimeStamp < s64Time &&
           stFrame.u32Duration <= static_cast<uint64_t>(s64Time) - static_cast<uint64_t>(stFrame.s64TimeStamp);
}

} // namespace

bool QueueFeed::TrimPlayed(int32_t s32StreamId, int64_t s64Time)
{
    Held &held = Sync(s32StreamId, Cause::kCap);
    const SVR_FRAME_S *pstNext = NextToPlay(s32StreamId);
    if (pstNext == nullptr || !TrimmedBy(*pstNext, s64Time)) {
        TrimEnded(s32StreamId, s64Time);
        return false;
    }
    // Every frame added after the oldest one held is still held, so the
    // cursor's frame is the one with this number among those added.
    StreamAccount &a = held.account;
    const uint64_t u64Number = a.added - static_cast<uint64_t>(a.held - a.heldPlayed);
    if (u64Number >= held.overdueUpTo) {
        a.overdue += 1;
        held.overdueUpTo = u64Number + 1;
    }
    // Stops at the cursor's frame, which starts at the limit; one without a
    // time would go at any limit, so nothing is trimmed then.
    if (pstNext->s64TimeStamp != -1) {
        TrimEnded(s32StreamId, pstNext->s64TimeStamp);
    }
    return true;
}

const StreamAccount &QueueFeed::Account(int32_t s32StreamId)
{
    return Sync(s32StreamId, Cause::kCap).account;
}

bool QueueFeed::CursorsAgree(const std::vector<int32_t> &streams, std::string *pError)
{
    pError->clear();
    for (int32_t id : streams) {
        const StreamAccount &a = Account(id);
        int32_t walked = 0;
        if (SvrQueGetNextFrame(queue_, id) != nullptr) {
            walked = 1;
            while (SvrQueSetNextFrame(queue_, id) == 0) {
                ++walked;
            }
        }
        if (walked != a.held - a.heldPlayed) {
            *pError += " stream " + std::to_string(id) + ": " + std::to_string(walked) + " frames at the cursor, " +
                       std::to_string(a.held - a.heldPlayed) + " counted unplayed;";
        }
    }
    return pError->empty();
}

QueueFeed::SetContents QueueFeed::ClearSet()
{
    SvrQueClrFrame(queue_);
    held_.clear();
    setFrames_ = 0;
    setBytes_ = 0;
    // Read off the set's record, not the accounts: this checks the library.
    SetContents contents{0, 0, 0};
    for (const SVR_STREAM_QUEUE_S &stSlot : queue_->astStreamQueue) {
        contents.frames += stSlot.s32FrameNum;
        contents.bytes += stSlot.u32TotalSize;
        contents.slotsClaimed += stSlot.s32StreamId != SVR_QUEUE_FREE_STREAM_ID ? 1 : 0;
    }
    return contents;
}

std::vector<int32_t> SlotOwners(const SVR_QUEUE_S *pstQueue)
{
    // The interface finds a slot by its stream id but never says which slot
    // that is, nor whether an emptied slot is still claimed: only the set's
    // record knows, so this one figure is read from it.
    std::vector<int32_t> owners;
    for (const SVR_STREAM_QUEUE_S &stSlot : pstQueue->astStreamQueue) {
        owners.push_back(stSlot.s32StreamId);
    }
    return owners;
}

} // namespace kestrane
