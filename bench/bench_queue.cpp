// Queues: a stream held at its byte cap, one frame added (and the oldest
// discarded) per iteration, against the same work done plainly (with and
// without the zero-fill of the payload copy), FFmpeg's AVPacket + AVFifo and
// a std::deque<std::vector<uint8_t>>.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/fifo.h>
#include <libavutil/mem.h>
}

#include "bench_main.h"
#include "svr_squeue.h"

namespace {

constexpr int32_t kStream = 7;
constexpr uint32_t kCap = SVR_QUEUE_MAX_BYTES;

// The heap in use, as the allocator counts it.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

struct Source {
    std::vector<uint8_t> payload;
    SVR_FRAME_S frame;

    explicit Source(uint32_t size) : payload(size)
    {
        for (size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<uint8_t>(i * 31 + 7);
        }
        std::memset(&frame, 0, sizeof(frame));
        frame.s32StreamId = kStream;
        frame.u32PayloadSize = size;
        frame.pu8Payload = payload.data();
        frame.u32Duration = 40;
    }
};

// --- the library ---

struct LibraryQueue {
    SVR_QUEUE_S *queue = SvrCreateQueue();
    bool lastSlot;

    explicit LibraryQueue(bool bLastSlot) : lastSlot(bLastSlot)
    {
        if (lastSlot) {
            // 63 other streams with a frame each take the slots before ours.
            Source other(200);
            for (int32_t id = 100; id < 163; ++id) {
                other.frame.s32StreamId = id;
                SvrQueAddFrame(queue, &other.frame);
            }
        }
    }

    bool Add(const SVR_FRAME_S *frame) { return SvrQueAddFrame(queue, frame) == 0; }
    size_t Count() const { return static_cast<size_t>(SvrQueGetSize(queue, kStream)); }
    // Whether the stream holds the slot it is meant to: the first, or the
    // last of a full set.
    bool Placed() const
    {
        return queue->astStreamQueue[lastSlot ? SVR_QUEUE_STREAM_NUM - 1 : 0].s32StreamId == kStream;
    }

    ~LibraryQueue()
    {
        SvrQueClrFrame(queue);
        SvrDestroryQueue(&queue);
    }
};

// --- the floor: the same work done plainly ---

// With kFill the payload copy is zero-filled first, as PlayerMallocZ must
// fill every block it hands out; without it, what the add would cost
// without that fill.
template <bool kFill>
struct FloorQueue {
    SVR_QUEUE_ELEM_S head;
    uint32_t total = 0;
    size_t count = 0;

    FloorQueue() { head.pstNext = head.pstPrev = &head; }

    void DiscardOldest()
    {
        SVR_QUEUE_ELEM_S *oldest = head.pstNext;
        oldest->pstPrev->pstNext = oldest->pstNext;
        oldest->pstNext->pstPrev = oldest->pstPrev;
        total -= oldest->stFrame.u32PayloadSize;
        --count;
        std::free(oldest->stFrame.pu8Payload);
        std::free(oldest);
    }

    bool Add(const SVR_FRAME_S *frame)
    {
        while (total > kCap) {
            DiscardOldest();
        }
        auto *elem = static_cast<SVR_QUEUE_ELEM_S *>(std::malloc(sizeof(SVR_QUEUE_ELEM_S)));
        // Kept apart, so that the compiler does not fold malloc and memset
        // into calloc.
        benchmark::DoNotOptimize(elem);
        std::memset(elem, 0, sizeof(*elem));
        std::memcpy(&elem->stFrame, frame, sizeof(*frame));
        auto *payload = static_cast<uint8_t *>(std::malloc(frame->u32PayloadSize));
        benchmark::DoNotOptimize(payload);
        if (kFill) {
            std::memset(payload, 0, frame->u32PayloadSize);
        }
        std::memcpy(payload, frame->pu8Payload, frame->u32PayloadSize);
        elem->stFrame.pu8Payload = payload;
        elem->pstNext = &head;
        elem->pstPrev = head.pstPrev;
        head.pstPrev->pstNext = elem;
        head.pstPrev = elem;
        total += frame->u32PayloadSize;
        ++count;
        return true;
    }

    size_t Count() const { return count; }
    bool Placed() const { return true; }

    ~FloorQueue()
    {
        while (head.pstNext != &head) {
            DiscardOldest();
        }
    }
};

// --- FFmpeg: a packet per frame in an AVFifo of packet pointers ---

struct PacketQueue {
    AVFifo *fifo = av_fifo_alloc2(64, sizeof(AVPacket *), AV_FIFO_FLAG_AUTO_GROW);
    uint64_t total = 0;

    bool Add(const SVR_FRAME_S *frame)
    {
        while (total > kCap) {
            AVPacket *oldest = nullptr;
            if (av_fifo_read(fifo, &oldest, 1) < 0) {
                return false;
            }
            total -= static_cast<uint64_t>(oldest->size);
            av_packet_free(&oldest);
        }
        AVPacket *packet = av_packet_alloc();
        if (packet == nullptr || av_new_packet(packet, static_cast<int>(frame->u32PayloadSize)) < 0) {
            av_packet_free(&packet);
            return false;
        }
        std::memcpy(packet->data, frame->pu8Payload, frame->u32PayloadSize);
        packet->pts = frame->s64TimeStamp;
        packet->dts = frame->s64TimeStamp;
        packet->duration = frame->u32Duration;
        packet->stream_index = frame->s32StreamId;
        if (av_fifo_write(fifo, &packet, 1) < 0) {
            av_packet_free(&packet);
            return false;
        }
        total += frame->u32PayloadSize;
        return true;
    }

    size_t Count() const { return av_fifo_can_read(fifo); }
    bool Placed() const { return true; }

    ~PacketQueue()
    {
        AVPacket *packet = nullptr;
        while (av_fifo_read(fifo, &packet, 1) >= 0) {
            av_packet_free(&packet);
        }
        av_fifo_freep2(&fifo);
    }
};

// --- a deque of byte vectors ---

// Leaves out work that the library's add must do: no descriptor is copied,
// and each frame takes one allocation, not an element and a payload.

struct VectorQueue {
    std::deque<std::vector<uint8_t>> queue;
    uint64_t total = 0;

    bool Add(const SVR_FRAME_S *frame)
    {
        while (total > kCap) {
            total -= queue.front().size();
            queue.pop_front();
        }
        queue.emplace_back(frame->pu8Payload, frame->pu8Payload + frame->u32PayloadSize);
        total += frame->u32PayloadSize;
        return true;
    }

    size_t Count() const { return queue.size(); }
    bool Placed() const { return true; }
};

// Fills the queue until the cap discards a frame on every add, then times
// one add per iteration, and reports the heap that the held frames take.
template <typename Queue, typename... Args>
void BM_Queue(benchmark::State &state, uint32_t size, Args... args)
{
    Source source(size);
    Queue queue(args...);
    size_t before = HeapInUse();
    for (uint64_t held = 0; held <= kCap + size; held += size) {
        source.frame.s64TimeStamp += 40;
        if (!queue.Add(&source.frame)) {
            state.SkipWithError("an add failed while filling");
            return;
        }
    }
    if (!queue.Placed()) {
        state.SkipWithError("the stream is not in the slot it should be in");
        return;
    }
    size_t frames = queue.Count();
    size_t held = HeapInUse();
    for (auto _ : state) {
        source.frame.s64TimeStamp += 40;
        if (!queue.Add(&source.frame)) {
            state.SkipWithError("an add failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["heap_per_frame"] =
        benchmark::Counter(static_cast<double>(held - before) / static_cast<double>(frames));
    state.counters["frames_held"] = benchmark::Counter(static_cast<double>(frames));
}

} // namespace

// A player's heap is in use before its queues fill: the pages are there and
// stay. Here the allocator is kept from handing freed memory back to the
// system, and twice the cap's worth is touched once before the runs, so that
// no run pays for fresh pages that another did not.
void WarmHeap()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<void *> blocks;
    for (size_t i = 0; i < 4 * kCap / 65536; ++i) {
        void *block = std::malloc(65536);
        std::memset(block, 1, 65536);
        blocks.push_back(block);
    }
    for (void *block : blocks) {
        std::free(block);
    }
}

int main(int argc, char **argv)
{
    WarmHeap();
    for (uint32_t size : {200u, 4096u, 65536u}) {
        std::string row = size < 1024 ? std::to_string(size) + " B" : std::to_string(size / 1024) + " KiB";
        bench::Add(row, "library", [size](benchmark::State &state) { BM_Queue<LibraryQueue>(state, size, false); });
        bench::Add(row, "library, 64th slot",
                   [size](benchmark::State &state) { BM_Queue<LibraryQueue>(state, size, true); });
        bench::Add(row, "floor", [size](benchmark::State &state) { BM_Queue<FloorQueue<true>>(state, size); });
        bench::Add(row, "floor without the fill",
                   [size](benchmark::State &state) { BM_Queue<FloorQueue<false>>(state, size); });
        bench::Add(row, "AVPacket + AVFifo", [size](benchmark::State &state) { BM_Queue<PacketQueue>(state, size); });
        bench::Add(row, "std::deque<std::vector<uint8_t>>",
                   [size](benchmark::State &state) { BM_Queue<VectorQueue>(state, size); });
    }
    return bench::RunRounds(argc, argv);
}
