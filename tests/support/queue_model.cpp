// The reference model of a queue set that the queue tests compare against.

#include "queue_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "queue_check.h"

namespace queuemodel {
namespace {

// Replays queue operations on plain containers and then checks a real set against the result.
// Calls that name a stream look its slot up through one bounded search, and changes keep three
// values per slot in step: the frame list, the byte total and the cursor index. Add asks the
// failure plans at the points where the set is expected to allocate or copy, so their call counts
// follow the real ones. Compare walks the real lists beside the model's, while ReleaseDetached
// checks frames that have already left them.
constexpr size_t kPayloadAt = offsetof(SVR_FRAME_S, pu8Payload);
// The operand of sizeof is not evaluated, so the null pointer is never dereferenced.
constexpr size_t kPayloadWidth = sizeof(static_cast<SVR_FRAME_S *>(nullptr)->pu8Payload);

template <typename T>
T Field(const std::array<uint8_t, sizeof(SVR_FRAME_S)> &desc, size_t offset)
{
    T value;
    // The descriptor is held as plain bytes with no alignment for T, so the value is copied out
    // rather than read through a cast pointer.
    std::memcpy(&value, desc.data() + offset, sizeof(value));
    return value;
}

// The slots the set's searches cover: none below a count of 1, never more
// than the block has.
size_t SearchedSlots(int32_t queueNum)
{
    // The test for less than 1 must come before the cast: -1 as a size_t is huge, and the minimum
    // would then give the whole block instead of no slots.
    return queueNum < 1 ? 0 : std::min(static_cast<size_t>(queueNum), static_cast<size_t>(SVR_QUEUE_STREAM_NUM));
}

// Whether the n bytes from `from` on at p are those of `want`, or all zero
// when `want` is empty.
bool SameBytes(const uint8_t *p, const std::vector<uint8_t> &want, size_t from, size_t n)
{
    if (!want.empty()) {
        return std::memcmp(p + from, want.data() + from, n) == 0;
    }
    static const uint8_t kZeros[4096] = {};
    // Compares in steps of at most 4096 bytes, so 10000 bytes take steps of 4096, 4096 and 1808.
    // With n at 0 nothing is read and the result is true.
    for (size_t done = 0; done < n;) {
        const size_t step = std::min(n - done, sizeof(kZeros));
        if (std::memcmp(p + from + done, kZeros, step) != 0) {
            return false;
        }
        done += step;
    }
    return true;
}

} // namespace

uint32_t Frame::Size() const
{
    return Field<uint32_t>(desc, offsetof(SVR_FRAME_S, u32PayloadSize));
}

int64_t Frame::Time() const
{
    return Field<int64_t>(desc, offsetof(SVR_FRAME_S, s64TimeStamp));
}

uint32_t Frame::Duration() const
{
    return Field<uint32_t>(desc, offsetof(SVR_FRAME_S, u32Duration));
}

Stream *Model::Find(int32_t id)
{
    return queuecheck::FindSlot(slots_.data(), SearchedSlots(queueNum), id);
}

const Stream *Model::StreamOf(int32_t id) const
{
    return queuecheck::FindSlot(slots_.data(), SearchedSlots(queueNum), id);
}

size_t Model::SlotIndex(int32_t id) const
{
    const Stream *stream = StreamOf(id);
    // Valid because the search runs over slots_ itself, so the pointer difference is the slot's
    // index.
    return stream == nullptr ? kNone : static_cast<size_t>(stream - slots_.data());
}

void Model::RemoveOldest(Stream &stream)
{
    // The size must be read before the frame is popped. It comes from the stored descriptor, the
    // same value Add put into the total, so the two cancel exactly even for a descriptor that a
    // failed copy cleared to size 0.
    stream.total -= stream.frames.front().Size();
    stream.frames.pop_front();
    // A cursor on the removed frame moves onto the one that followed it,
    // which now has index 0; every other position shifts down by one.
    if (stream.cursor > 0) {
        --stream.cursor;
    }
}

// The order of the checks decides which report, if any, is recorded. Later failures do not undo
// earlier effects: a slot claimed for a new stream keeps its id and evicted frames stay gone, but
// the new frame joins the list and the total only at the very end.
int32_t Model::Add(const SVR_FRAME_S *pstFrame, CallPlan &alloc, CallPlan &copy, Reports *reports)
{
    if (queueNum < 1) {
        return -1;
    }
    if (pstFrame == nullptr) {
        reports->push_back("pstFrame is NULL!");
        return -1;
    }
    // A stream stored under this id would leave its slot looking free to the search below.
    if (pstFrame->s32StreamId == SVR_QUEUE_FREE_STREAM_ID) {
        return -1;
    }
    if (pstFrame->u32PayloadSize > SVR_QUEUE_MAX_PAYLOAD) {
        reports->push_back("u32PayloadSize is too large!");
        return -1;
    }
    Stream *stream = Find(pstFrame->s32StreamId);
    if (stream == nullptr) {
        stream = Find(SVR_QUEUE_FREE_STREAM_ID);
        if (stream == nullptr) {
            return -1;
        }
        stream->s32StreamId = pstFrame->s32StreamId;
    }
    // The total is tested before the new frame is counted, so a stream may end above the cap by
    // that frame's size, and the excess is discarded by the next add. A total exactly at the cap
    // evicts nothing.
    while (stream->total > SVR_QUEUE_MAX_BYTES && !stream->frames.empty()) {
        RemoveOldest(*stream);
    }
    if (alloc.NextFails()) {
        reports->push_back("Alloc SVR_QUEUE_ELEM_S failed!");
        return -1;
    }
    Frame frame;
    std::memcpy(frame.desc.data(), pstFrame, sizeof(*pstFrame));
    if (copy.NextFails()) {
        // A failing copy leaves the destination cleared.
        frame.desc.fill(0);
        reports->push_back("[_SVR_QueueElementCreate:{line}] memcpy_s fail");
    }
    // Drops the caller's pointer value; CompareFrame zeroes the same bytes of the real descriptor,
    // so the two can be compared whole.
    std::memset(frame.desc.data() + kPayloadAt, 0, kPayloadWidth);
    // The payload copy takes the size the caller gave, whatever the
    // descriptor copy left.
    uint32_t size = pstFrame->u32PayloadSize;
    // The plan is asked first so that the call is counted for a size of 0 too; swapping the
    // operands would put the count one behind.
    if (alloc.NextFails() || size == 0) {
        return -1;
    }
    frame.payloadBytes = size;
    // Without a payload pointer no copy is counted. In that case, and after a failed copy, payload
    // stays empty, which stands for payloadBytes zeros.
    if (pstFrame->pu8Payload != nullptr) {
        if (copy.NextFails()) {
            reports->push_back("[_SVR_QueueElementCreate:{line}] memcpy_s fail");
        } else {
            frame.payload.assign(pstFrame->pu8Payload, pstFrame->pu8Payload + size);
        }
    }
    // Uses the descriptor's size, not the caller's: after a failed descriptor copy this adds 0
    // although payloadBytes holds the real size.
    stream->total += frame.Size();
    // An append never moves an index: a cursor at the end position now
    // has the new frame's index.
    stream->frames.push_back(std::move(frame));
    return 0;
}

bool Model::HasFrame(int32_t id) const
{
    const Stream *stream = StreamOf(id);
    return stream != nullptr && !stream->frames.empty();
}

size_t Model::NextIndex(int32_t id) const
{
    const Stream *stream = StreamOf(id);
    if (stream == nullptr || stream->cursor == stream->frames.size()) {
        return kNone;
    }
    return stream->cursor;
}

int32_t Model::SetNext(int32_t id)
{
    Stream *stream = Find(id);
    if (stream == nullptr) {
        return -1;
    }
    // From the end position the walk wraps to the oldest frame.
    stream->cursor = stream->cursor == stream->frames.size() ? 0 : stream->cursor + 1;
    // With three frames, a cursor at 2 moves to 3 and returns -1, and the next call wraps to 0 and
    // returns 0. On an empty stream the cursor stays at 0, which is also the end, so the result is
    // -1.
    return stream->cursor == stream->frames.size() ? -1 : 0;
}

void Model::ResetNext(int32_t id)
{
    Stream *stream = Find(id);
    if (stream != nullptr) {
        stream->cursor = 0;
    }
}

int32_t Model::Size(int32_t id) const
{
    const Stream *stream = StreamOf(id);
    return stream == nullptr ? 0 : static_cast<int32_t>(stream->frames.size());
}

bool Model::DeQueue(int32_t id, Frame *out)
{
    Stream *stream = Find(id);
    if (stream == nullptr || stream->frames.empty()) {
        return false;
    }
    *out = stream->frames.front();
    RemoveOldest(*stream);
    return true;
}

int32_t Model::ClearAll()
{
    // Slots beyond the searched range keep their content.
    for (size_t i = 0; i < SearchedSlots(queueNum); ++i) {
        Stream &stream = slots_[i];
        stream.s32StreamId = SVR_QUEUE_FREE_STREAM_ID;
        stream.frames.clear();
        stream.cursor = 0;
        stream.total = 0;
    }
    return 0;
}

// Removes from the oldest frame on and stops at the first one to keep, so later frames are not
// examined. With limit 100, a frame at 40 lasting 40 ends at 80 and goes; one at 80 lasting 40
// ends at 120 and stops the walk.
void Model::ClearByTime(int32_t id, int64_t limit)
{
    Stream *stream = Find(id);
    if (stream == nullptr) {
        return;
    }
    while (!stream->frames.empty()) {
        int64_t t = stream->frames.front().Time();
        // The duration is never negative, so a sum past the 64-bit range
        // ends after any limit.
        int64_t end = 0;
        bool endsBeyond = __builtin_add_overflow(t, static_cast<int64_t>(stream->frames.front().Duration()), &end);
        // A time of -1 does not stop the walk here, even when the limit is -1 or lower.
        if (t != -1 && t >= limit) {
            return;
        }
        if (t < limit && (endsBeyond || end > limit)) {
            return;
        }
        RemoveOldest(*stream);
    }
}

std::string CompareFrame(const SVR_FRAME_S &stored, const Frame &want, size_t payloadLimit, size_t unreadAbove)
{
    std::array<uint8_t, sizeof(SVR_FRAME_S)> got;
    std::memcpy(got.data(), &stored, sizeof(stored));
    std::memset(got.data() + kPayloadAt, 0, kPayloadWidth);
    // Equal descriptors skip the loop at once; otherwise it runs to the first differing byte,
    // which gives the message its offset.
    for (size_t i = 0; got != want.desc && i < got.size(); ++i) {
        if (got[i] != want.desc[i]) {
            return "descriptor byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", expected " +
                   std::to_string(want.desc[i]);
        }
    }
    if (stored.pu8Payload == nullptr) {
        return "no payload copy";
    }
    const size_t size = want.payloadBytes;
    // Tested before payloadLimit, so a payload above this bound is not read even at its ends.
    if (size > unreadAbove) {
        return "";
    }
    if (size <= payloadLimit) {
        if (!SameBytes(stored.pu8Payload, want.payload, 0, size)) {
            return "payload bytes differ";
        }
    } else if (!SameBytes(stored.pu8Payload, want.payload, 0, 1) ||
               !SameBytes(stored.pu8Payload, want.payload, size - 1, 1)) {
        // A size above payloadLimit is at least 1, so size - 1 cannot wrap.
        return "payload differs at its first or last byte";
    }
    return "";
}

std::string ReleaseDetached(std::vector<Detached> &detached, size_t payloadLimit, size_t unreadAbove)
{
    std::string first;
    for (Detached &frame : detached) {
        std::string problem = CompareFrame(*frame.stored, frame.want, payloadLimit, unreadAbove);
        if (first.empty() && !problem.empty()) {
            first = "a detached frame changed: " + problem;
        }
        // Released after its comparison and whether or not that found a problem, so one changed
        // frame does not leave the rest allocated.
        queuecheck::ReleaseDetached(frame.stored);
    }
    // Freed rather than cleared: a stale pointer left in the vector's
    // storage would hide a leak from LeakSanitizer.
    std::vector<Detached>().swap(detached);
    return first;
}

namespace {

// Texts are made only for a difference: a comparison that passes allocates
// nothing.
std::string At(size_t slot)
{
    return "slot " + std::to_string(slot) + ": ";
}

} // namespace

std::string Model::CompareCounts(const SVR_QUEUE_S *pstQueue, size_t slot) const
{
    const Stream &want = slots_[slot];
    const SVR_STREAM_QUEUE_S &got = pstQueue->astStreamQueue[slot];
    if (got.s32StreamId != want.s32StreamId) {
        return At(slot) + "stream id " + std::to_string(got.s32StreamId) + ", expected " +
               std::to_string(want.s32StreamId);
    }
    // A negative count turns into a huge size_t here and so shows up as a difference.
    if (static_cast<size_t>(got.s32FrameNum) != want.frames.size()) {
        return At(slot) + std::to_string(got.s32FrameNum) + " frames, expected " + std::to_string(want.frames.size());
    }
    if (got.u32TotalSize != want.total) {
        return At(slot) + "byte total " + std::to_string(got.u32TotalSize) + ", expected " + std::to_string(want.total);
    }
    const size_t cursor = queuecheck::CursorIndex(got);
    if (cursor != want.cursor) {
        return At(slot) + "cursor at " + std::to_string(cursor) + ", expected " + std::to_string(want.cursor);
    }
    return "";
}

std::string Model::Compare(const SVR_QUEUE_S *pstQueue, size_t payloadLimit, size_t unreadAbove) const
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        // The counts go first: the walk below follows the model's number of frames, and equal
        // counts keep it from running past the real list's last element.
        std::string problem = CompareCounts(pstQueue, i);
        if (!problem.empty()) {
            return problem;
        }
        const SVR_QUEUE_ELEM_S *pstNode = pstQueue->astStreamQueue[i].stHead.pstNext;
        for (size_t k = 0; k < slots_[i].frames.size(); ++k, pstNode = pstNode->pstNext) {
            problem = CompareFrame(pstNode->stFrame, slots_[i].frames[k], payloadLimit, unreadAbove);
            if (!problem.empty()) {
                return At(i) + "frame " + std::to_string(k) + ": " + problem;
            }
        }
    }
    return "";
}

} // namespace queuemodel
