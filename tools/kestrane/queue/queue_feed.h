// Frames into a queue set and out of it, for the queue and play commands,
// with the accounts that their reports share: what became of every frame
// added to each stream (played, discarded by the byte cap before or after it
// was played, trimmed by time, cleared for a seek, still held), the peaks, and
// the question a paced reader asks before each add.
#ifndef KESTRANE_QUEUE_FEED_H
#define KESTRANE_QUEUE_FEED_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "svr_squeue.h"

namespace kestrane {

// A descriptor with the five fields the queue reads; every other byte zero.
SVR_FRAME_S MakeFrame(int32_t s32StreamId, uint8_t *pu8Payload, uint32_t u32PayloadSize, int64_t s64TimeStamp,
                      uint32_t u32Duration);

// One stream's accounts. Every frame added ends in exactly one of: played,
// capUnplayed, trimmedUnplayed or held - heldPlayed (still held, unplayed);
// a played frame that the cap or the trimming lets go of later stays counted
// as played, and is also counted in capPlayed or trimmed.
struct StreamAccount {
    uint64_t added = 0;                            // frames stored
    uint64_t addedBytes = 0;                       // their payload bytes
    uint64_t played = 0;                           // frames the consumer read at the cursor
    uint64_t capUnplayed = 0;                      // frames the byte cap discarded before they were played
    uint64_t capPlayed = 0;                        // frames the byte cap discarded after they were played
    uint64_t trimmed = 0;                          // frames trimmed by time (SvrQueClrFrameByTime), played or not
    uint64_t trimmedUnplayed = 0;                  // of those, the ones not played
    uint64_t seekCleared = 0;                      // of trimmed, the frames a seek cleared
    uint64_t seekClearedUnplayed = 0;              // of those, the ones not played (also in trimmedUnplayed)
    int32_t peakFrames = 0;                        // the most frames held at once
    uint64_t peakBytes = 0;                        // the most payload bytes held at once
    int32_t held = 0;                              // frames held now
    uint64_t heldBytes = 0;                        // their payload bytes
    int32_t heldPlayed = 0;                        // of those, the played ones (always the oldest)
    uint64_t notStored = 0;                        // adds refused (no payload, no free slot, no memory)
    uint64_t overdue = 0;                          // frames the trimming reached unplayed, and so kept
    std::chrono::steady_clock::duration addTime{}; // the SvrQueAddFrame calls alone
};

struct AddOutcome {
    bool stored;
    uint64_t capDiscards; // the cap discards before storing, so also when the add then failed
    int32_t framesHeld;   // the stream's frames after the add
};

// Adds to one set, reads it at the cursors and trims it, and keeps per
// stream the payload sizes of the frames it holds, oldest first. The set only
// ever lets go of a stream's oldest frames, and the read cursor only walks
// from the oldest to the newest, so the played frames held are always the
// oldest ones: a count of them is all that tells played from unplayed.
class QueueFeed {
public:
    explicit QueueFeed(SVR_QUEUE_S *pstQueue) : queue_(pstQueue) {}

    SVR_QUEUE_S *Queue() const { return queue_; }

    AddOutcome Add(const SVR_FRAME_S &stFrame);

    // As Add, the frame known by TAG to the observer and to NextTag.
    AddOutcome Add(const SVR_FRAME_S &stFrame, uint64_t u64Tag);

    // What let go of a frame: the byte cap, the trimming by time, or the
    // clearing before a seek.
    enum class Cause { kCap, kTrim, kSeek };

    // How a frame left the set, after it was played or before.
    using LeaveObserver = std::function<void(int32_t s32StreamId, uint64_t u64Tag, bool played, Cause cause)>;

    // Told of each frame as it leaves the set, but not of the final clear.
    void SetLeaveObserver(LeaveObserver observer) { observer_ = std::move(observer); }

    // The tag of the frame under the stream's cursor (valid while NextToPlay
    // is not null).
    uint64_t NextTag(int32_t s32StreamId);

    // The tags of the frames the stream holds, oldest first, and how many of
    // them (the oldest) have been played.
    std::vector<uint64_t> HeldTags(int32_t s32StreamId, int32_t *pPlayed);

    // True when adding any frame to the stream now would make the cap discard
    // a frame that has not been played.
    bool AddWouldDiscardUnplayed(int32_t s32StreamId);

    // The frame under the stream's cursor, the next one to play; null when
    // every frame held has been played.
    const SVR_FRAME_S *NextToPlay(int32_t s32StreamId) const;

    // The frame under the cursor has been played: the cursor moves on. At the
    // newest frame it moves to the end position and waits there for the next
    // add (a further step would wrap it round to the oldest frame).
    void Played(int32_t s32StreamId);

    // SvrQueClrFrameByTime, counted as trimming.
    void TrimEnded(int32_t s32StreamId, int64_t s64Time);

    // As TrimEnded, but never past the frame under the cursor: a frame that
    // the time would trim before it was played stays for the cursor, and is
    // counted once as overdue. Returns true when it held the trimming back.
    bool TrimPlayed(int32_t s32StreamId, int64_t s64Time);

    // A player's clearing before it seeks: every frame of the stream goes
    // (SvrQueClrFrameByTime with a limit past any time), counted as trimmed
    // and as seekCleared, and the cursor is reset (SvrQueResetNextFrame). The
    // stream keeps its slot. Returns how many frames went.
    uint64_t ClearForSeek(int32_t s32StreamId);

    // The stream's accounts now; all zero for a stream never added to.
    const StreamAccount &Account(int32_t s32StreamId);

    // The payload bytes the stream holds now; 0 for one never stored to.
    uint64_t BytesHeld(int32_t s32StreamId) { return Account(s32StreamId).heldBytes; }

    // The most frames and bytes the whole set held at once.
    int64_t PeakSetFrames() const { return peakSetFrames_; }
    uint64_t PeakSetBytes() const { return peakSetBytes_; }

    // Checks the accounts' count of unplayed frames held against the
    // library's own cursor, walked to the end position (where it is left):
    // for the end of a run. Returns false with the streams that disagree.
    bool CursorsAgree(const std::vector<int32_t> &streams, std::string *pError);

    // What the set's own record holds: after SvrQueClrFrame, nothing.
    struct SetContents {
        int64_t frames;
        uint64_t bytes;
        int slotsClaimed;
    };

    // SvrQueClrFrame, then what the set's record still holds. The accounts
    // start again from nothing.
    SetContents ClearSet();

private:
    struct Held {
        StreamAccount account;
        std::deque<uint32_t> sizes;
        std::deque<uint64_t> tags; // beside sizes
        uint64_t overdueUpTo = 0;  // the frames before this number were checked for overdue
    };

    // The stream's sizes brought down to the frames the set still holds, the
    // frames gone counted under their cause.
    Held &Sync(int32_t s32StreamId, Cause cause);
    void NoteHeld(Held &held);

    SVR_QUEUE_S *queue_;
    LeaveObserver observer_;
    std::map<int32_t, Held> held_;
    int64_t setFrames_ = 0;
    uint64_t setBytes_ = 0;
    int64_t peakSetFrames_ = 0;
    uint64_t peakSetBytes_ = 0;
};

// The stream id of each slot of the set, in slot order
// (SVR_QUEUE_FREE_STREAM_ID for a free one).
std::vector<int32_t> SlotOwners(const SVR_QUEUE_S *pstQueue);

} // namespace kestrane

#endif // KESTRANE_QUEUE_FEED_H
