/*
 * svr_squeue.h - frame queues of libkestrane_utils.
 *
 * A queue set holds 64 stream queues (slots). A slot belongs to one stream id
 * from the first frame of that stream on; it keeps private copies of the
 * frames added to it, oldest first, with a frame count, the byte total of
 * their payloads and a read cursor. Each stream is held under a byte cap of
 * SVR_QUEUE_MAX_BYTES: before a frame is stored, the stream's oldest frames
 * are discarded while its byte total is above the cap (so a total can exceed
 * the cap by at most the newest frame's payload).
 *
 * Ownership: the caller that created a set owns the set block; the set owns
 * the stored copies (elements and payload copies). Pointers handed out by
 * SvrQueGetFrame and SvrQueGetNextFrame point into that storage and stay
 * valid until the frame is discarded by the byte cap or cleared by
 * SvrQueClrFrame or SvrQueClrFrameByTime.
 *
 * Threads: no operation takes a lock. The callers serialise every call on
 * one set, reads included (SvrQueGetFrame, SvrQueGetNextFrame, SvrQueGetSize
 * and the cursor calls change or depend on the same records as the adds),
 * for example under one mutex of their own per set; a descriptor pointer
 * handed out stays readable only while no other thread discards or clears
 * it. Different sets share nothing but the heap.
 *
 * What a set cannot hold, and what to do instead:
 *  - A frame with 0 payload bytes is refused (-1). Mark the end of a stream
 *    or a flush point outside the queue (a flag in the player's own stream
 *    state), or store a one-byte marker frame under a stream id or a
 *    descriptor field of the player's own choosing.
 *  - A slot keeps its stream id until SvrQueClrFrame, even when emptied, and
 *    a 65th stream id finds no slot. A player that switches tracks often
 *    either maps its tracks onto a few fixed stream ids (one for the video,
 *    one for the audio, one for the subtitles in use) or clears the set with
 *    SvrQueClrFrame at a switch, as it would at a seek.
 *  - SvrQueSetNextFrame wraps from the newest frame to the end position and
 *    then to the oldest frame again; a consumer stops when it returns -1 (or
 *    when SvrQueGetNextFrame returns null) and waits for new frames.
 *  - SvrDestroryQueue releases only the set block. Give a set back with
 *        SvrQueClrFrame(pstQueue);
 *        SvrDestroryQueue(&pstQueue);
 *
 * Failures are reported at level 2 through PlayerPrintf; an exhausted heap is
 * reported only where a function says so. Counters, byte totals, links and
 * cursors change only together with a completed removal or append, so a set
 * stays consistent whatever fails.
 */
#ifndef KESTRANE_SVR_SQUEUE_H
#define KESTRANE_SVR_SQUEUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of stream queues in a set. */
#define SVR_QUEUE_STREAM_NUM 64
/* Per-stream byte cap on the stored payloads (5 MiB). */
#define SVR_QUEUE_MAX_BYTES 0x500000u
/* The largest payload a frame may carry: a larger one could wrap a stream's
 * 32-bit byte total. */
#define SVR_QUEUE_MAX_PAYLOAD (0xFFFFFFFFu - SVR_QUEUE_MAX_BYTES)
/* Stream id of a free slot; never the id of a stream. */
#define SVR_QUEUE_FREE_STREAM_ID (-1)

/* A frame descriptor, filled in by the caller. The queue reads the five named
 * fields and carries every other byte unchanged in its copy; their meaning
 * belongs to the callers. With 4-byte pointers the record is 128 bytes. */
typedef struct {
    uint8_t au8Reserved0[4];
    int32_t s32StreamId; /* selects the stream queue; -1 is refused */
    uint8_t au8Reserved1[4];
    uint32_t u32PayloadSize; /* payload bytes */
    uint8_t *pu8Payload;     /* the payload; may be null (stored as zeros) */
    uint8_t au8Reserved2[12];
    int64_t s64TimeStamp; /* the frame's time */
    uint8_t au8Reserved3[8];
    uint32_t u32Duration; /* duration, in the unit of s64TimeStamp */
    uint8_t au8Reserved4[76];
} SVR_FRAME_S;

/* One stored frame. stFrame is a copy of the caller's descriptor whose
 * pu8Payload points to the element's own payload copy. An element that is
 * in no list has both links pointing at itself. */
typedef struct SVR_QUEUE_ELEM_S {
    struct SVR_QUEUE_ELEM_S *pstNext; /* next newer element, or the list head */
    struct SVR_QUEUE_ELEM_S *pstPrev; /* next older element, or the list head */
    SVR_FRAME_S stFrame;
} SVR_QUEUE_ELEM_S;

/* One stream queue (slot): a circular doubly linked list with a sentinel
 * head. stHead.pstNext is the oldest element and stHead.pstPrev the newest;
 * only the head's links are used, its stFrame stays zero. */
typedef struct {
    int32_t s32FrameNum;         /* elements in the list */
    int32_t s32StreamId;         /* owning stream; -1 when the slot is free */
    SVR_QUEUE_ELEM_S *pstCursor; /* next frame to read, or &stHead (end position) */
    SVR_QUEUE_ELEM_S stHead;
    uint32_t u32TotalSize; /* sum of the elements' stFrame.u32PayloadSize */
} SVR_STREAM_QUEUE_S;

/* A queue set: one block, owned by the caller that created it. */
typedef struct {
    int32_t s32QueueNum; /* slots every search runs over: 64; below 1 no slot
                          * is found, above 64 counts as 64 */
    SVR_STREAM_QUEUE_S astStreamQueue[SVR_QUEUE_STREAM_NUM];
} SVR_QUEUE_S;

/* Creates a set with all 64 slots free (stream id -1, no frames, byte total
 * 0, cursor at the end position). Returns it, owned by the caller, who gives
 * it back with SvrDestroryQueue; null (reported as "Create queue failed!")
 * when the block cannot be allocated. */
SVR_QUEUE_S *SvrCreateQueue(void);

/* Releases the set block that *ppstQueue points to and stores null there.
 * Only the block: frames still stored are NOT released, so call
 * SvrQueClrFrame first to get all the storage back. Does nothing for a null
 * ppstQueue or a null *ppstQueue. Always returns 0. */
int32_t SvrDestroryQueue(SVR_QUEUE_S **ppstQueue);

/* Stores a private copy of *pstFrame and of its payload (u32PayloadSize
 * bytes read from pu8Payload; zeros when pu8Payload is null) at the newest
 * end of the frame's stream. The first frame of a new stream id claims the
 * lowest free slot. Before storing, the stream's oldest frames are discarded
 * (released) while its byte total is above SVR_QUEUE_MAX_BYTES; a read cursor
 * on a discarded frame moves to the frame that followed it, and a cursor at
 * the end position moves onto the new frame. The caller's descriptor and
 * payload are only read and stay the caller's. They may be a frame of this
 * set (a descriptor that SvrQueGetFrame or SvrQueGetNextFrame handed out,
 * passed back to repeat a frame, or a payload inside a stored one): when the
 * discarding would release what they lie in, the copy is made before it.
 *
 * Returns 0 when the frame was stored, -1 when it was not:
 * - null pstQueue or a slot count below 1: nothing changes;
 * - null pstFrame: reported ("pstFrame is NULL!"), nothing changes;
 * - stream id -1: refused, nothing stored, no slot claimed, no report;
 * - u32PayloadSize above SVR_QUEUE_MAX_PAYLOAD: reported ("u32PayloadSize is
 *   too large!"), nothing changes, no slot claimed;
 * - a new stream id and no free slot: nothing changes, no report;
 * - the element cannot be allocated (reported "Alloc SVR_QUEUE_ELEM_S
 *   failed!"), or the payload copy cannot be allocated, which is always the
 *   case for a payload size of 0 (no report): the slot claim and the
 *   discards already made stand; nothing else is left behind.
 * A failing copy is reported and the add goes on: after a failed descriptor
 * copy the stored descriptor is zero apart from pu8Payload and counts 0
 * bytes; after a failed payload copy the payload copy is zero. */
int32_t SvrQueAddFrame(SVR_QUEUE_S *pstQueue, const SVR_FRAME_S *pstFrame);

/* The read operations below find the slot of s32StreamId first. A null set,
 * a slot count below 1 or an id that no slot carries finds none; an id of -1
 * finds a free slot, which is empty. None of them allocates or reports. */

/* Returns the stored descriptor of the stream's oldest frame (owned by the
 * set, readable in place), or null for an empty stream or no slot. The
 * cursor is neither read nor moved. */
SVR_FRAME_S *SvrQueGetFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Returns the stored descriptor of the frame under the stream's read cursor,
 * or null when the cursor is at the end position or there is no slot. The
 * cursor does not move. */
SVR_FRAME_S *SvrQueGetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Moves the stream's read cursor one frame towards the newest. After the
 * newest frame comes the end position, and from the end position the cursor
 * moves onto the oldest frame again. Returns 0 when the cursor now rests on a
 * frame, -1 when it rests on the end position (also for an empty stream) or
 * there is no slot. */
int32_t SvrQueSetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Puts the stream's read cursor on its oldest frame, or at the end position
 * when the stream is empty. Does nothing when there is no slot. */
void SvrQueResetNextFrame(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Returns the number of frames (not bytes) of the stream; 0 when there is no
 * slot. */
int32_t SvrQueGetSize(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Detaches the stream's oldest frame from the set WITHOUT releasing it: the
 * frame count and byte total drop, a cursor on it moves to the frame that
 * followed it, and its element's links point at the element itself. The set
 * no longer holds the frame and no function hands it back or releases it;
 * a descriptor pointer obtained before (SvrQueGetFrame) stays readable.
 * Releasing the frame is then the caller's task: the element is the
 * SVR_QUEUE_ELEM_S whose stFrame that pointer addresses; free its
 * stFrame.pu8Payload, then the element itself.
 * Does nothing for an empty stream or when there is no slot. */
void _SVR_DeQueue(SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

/* Discards (releases) every stored frame and frees every slot, so that the
 * set is as SvrCreateQueue made it; descriptor pointers into it become
 * invalid. Frames detached by _SVR_DeQueue are not touched. Returns 0, also
 * when there was nothing to clear; -1 for a null pstQueue. */
int32_t SvrQueClrFrame(SVR_QUEUE_S *pstQueue);

/* Discards (releases) the stream's oldest frames that have ended by
 * s64Time: a frame with time t and duration d goes when t < s64Time and
 * t + d <= s64Time (the sum taken exactly, d unsigned), and also when t is -1
 * and s64Time is -1 or less. Stops at the first frame for which neither
 * holds; the frames behind it stay, whatever their times. A cursor on a
 * discarded frame moves to the frame that followed it. The slot keeps its
 * stream id even when emptied. Does nothing when there is no slot. */
void SvrQueClrFrameByTime(SVR_QUEUE_S *pstQueue, int32_t s32StreamId, int64_t s64Time);

/* Back-pressure for a reader that must not lose a frame before it is read:
 * returns 1 when adding any frame to the stream now would make the byte cap
 * discard a frame that the read cursor has not passed (the one under the
 * cursor or a newer one), 0 when it would discard only frames already read,
 * or none. A reader waits while it returns 1 and the consumer reads on; the
 * size of the frame to be added does not matter, since the cap discards
 * before storing. Computed from the set's records alone (the slot's byte
 * total, its frames oldest first and the cursor) under the same slot search
 * as the functions above, so it takes the same lock as they do; a stream
 * with no slot returns 0. Inline: not one of the library's exports. */
static inline int SvrQueAddWouldDiscardUnread(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    int32_t s32Slots;
    int32_t i;
    if (pstQueue == 0) {
        return 0;
    }
    s32Slots = pstQueue->s32QueueNum > SVR_QUEUE_STREAM_NUM ? SVR_QUEUE_STREAM_NUM : pstQueue->s32QueueNum;
    for (i = 0; i < s32Slots; ++i) {
        const SVR_STREAM_QUEUE_S *pstSlot = &pstQueue->astStreamQueue[i];
        const SVR_QUEUE_ELEM_S *pstElem = pstSlot->stHead.pstNext;
        uint32_t u32Total = pstSlot->u32TotalSize;
        if (pstSlot->s32StreamId != s32StreamId) {
            continue;
        }
        /* The frames the add would discard, oldest first: the cursor's frame
         * among them is one not yet read. */
        while (u32Total > SVR_QUEUE_MAX_BYTES && pstElem != &pstSlot->stHead) {
            if (pstElem == pstSlot->pstCursor) {
                return 1;
            }
            u32Total -= pstElem->stFrame.u32PayloadSize;
            pstElem = pstElem->pstNext;
        }
        return 0;
    }
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_SVR_SQUEUE_H */
