// A reader thread and a consumer thread on one queue set, the reader paced
// so that the byte cap never discards a frame the consumer has not read.
//
// The cap discards a stream's oldest frames before each add while the
// stream holds more than 5 MiB, read or not. A reader that runs ahead by
// more than 5 MiB of a stream (here a 150 Mbit/s video: seven frames) would
// lose frames unread. The rule that prevents it: before each add, ask
// SvrQueAddWouldDiscardUnread, and while it says 1, wait for the consumer to
// read on. Only the library's public header is used.
//
// Usage: example_backpressure [--no-wait]   (--no-wait: the reader does not
// wait, and the frames the cap discards unread are counted)

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "svr_squeue.h"

namespace {

struct StreamPlan {
    const char *name;
    int32_t id;
    uint32_t frameBytes;
    uint32_t durationMs;
    uint32_t frames;
};

// 4 s of media: 750000-byte video frames at 25 a second, and 600-byte
// audio frames of 1024 samples at 48 kHz.
const StreamPlan kStreams[] = {
    {"video", 0, 750000, 40, 100},
    {"audio", 1, 600, 21, 188},
};
constexpr size_t kStreamCount = sizeof(kStreams) / sizeof(kStreams[0]);

// How long the consumer keeps what it has read, as a player keeps frames for
// a short rewind.
constexpr int64_t kWindowMs = 1000;

// The frame's place in its stream, written into its first bytes, so that the
// consumer sees every frame lost in between.
void Stamp(uint8_t *pu8Payload, uint32_t u32Index)
{
    std::memcpy(pu8Payload, &u32Index, sizeof(u32Index));
}

uint32_t IndexOf(const SVR_FRAME_S &stFrame)
{
    uint32_t u32Index = 0;
    std::memcpy(&u32Index, stFrame.pu8Payload, sizeof(u32Index));
    return u32Index;
}

// Every call on the set goes under one mutex: the set takes no lock.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed; // a frame added, a frame read, the reader done
    SVR_QUEUE_S *pstQueue = nullptr;
    bool readerDone = false;
};

struct ReaderCounts {
    uint64_t waits[kStreamCount] = {};
};

struct ConsumerCounts {
    uint32_t read[kStreamCount] = {};
    uint32_t lost[kStreamCount] = {}; // frames that never reached the cursor
};

// Adds the frames of every stream in time order, as a demuxer hands them out.
void Reader(Shared &shared, bool wait, ReaderCounts *pCounts)
{
    std::vector<uint8_t> payload(kStreams[0].frameBytes);
    uint32_t next[kStreamCount] = {};
    for (;;) {
        // The stream whose next frame starts first.
        size_t s = kStreamCount;
        int64_t firstMs = INT64_MAX;
        for (size_t i = 0; i < kStreamCount; ++i) {
            const int64_t ms = int64_t{next[i]} * kStreams[i].durationMs;
            if (next[i] < kStreams[i].frames && ms < firstMs) {
                s = i;
                firstMs = ms;
            }
        }
        if (s == kStreamCount) {
            break;
        }
        const StreamPlan &plan = kStreams[s];
        SVR_FRAME_S stFrame;
        std::memset(&stFrame, 0, sizeof(stFrame));
        stFrame.s32StreamId = plan.id;
        stFrame.u32PayloadSize = plan.frameBytes;
        stFrame.pu8Payload = payload.data();
        stFrame.s64TimeStamp = firstMs;
        stFrame.u32Duration = plan.durationMs;
        Stamp(payload.data(), next[s]);

        std::unique_lock<std::mutex> lock(shared.mutex);
        // The rule: no add while it would discard a frame not yet read.
        while (wait && SvrQueAddWouldDiscardUnread(shared.pstQueue, plan.id) != 0) {
            pCounts->waits[s] += 1;
            shared.changed.wait(lock);
        }
        if (SvrQueAddFrame(shared.pstQueue, &stFrame) != 0) {
            std::fprintf(stderr, "example_backpressure: a frame could not be stored\n");
        }
        shared.changed.notify_all();
        next[s] += 1;
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.readerDone = true;
    shared.changed.notify_all();
}

// Reads every stream at its cursor, decodes (sleeps a little for each video
// frame) outside the lock, and trims what ended more than the window ago.
void Consumer(Shared &shared, ConsumerCounts *pCounts)
{
    uint32_t expected[kStreamCount] = {};
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        bool readOne = false;
        for (size_t s = 0; s < kStreamCount; ++s) {
            const SVR_FRAME_S *pstFrame = SvrQueGetNextFrame(shared.pstQueue, kStreams[s].id);
            if (pstFrame == nullptr) {
                continue;
            }
            // The descriptor and payload are the set's: read them under the
            // lock, before anything can discard them.
            const uint32_t u32Index = IndexOf(*pstFrame);
            const int64_t s64EndMs = pstFrame->s64TimeStamp + pstFrame->u32Duration;
            pCounts->lost[s] += u32Index - expected[s];
            expected[s] = u32Index + 1;
            pCounts->read[s] += 1;
            // At the newest frame the cursor goes to the end position, where
            // the next add finds it.
            SvrQueSetNextFrame(shared.pstQueue, kStreams[s].id);
            SvrQueClrFrameByTime(shared.pstQueue, kStreams[s].id, s64EndMs - kWindowMs);
            shared.changed.notify_all();
            readOne = true;
            if (kStreams[s].frameBytes > 100000) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                lock.lock();
            }
        }
        if (!readOne) {
            if (shared.readerDone) {
                break;
            }
            shared.changed.wait(lock);
        }
    }
    // What the reader added after the last frame read was read as well, so
    // only frames lost in between count.
    for (size_t s = 0; s < kStreamCount; ++s) {
        pCounts->lost[s] += kStreams[s].frames - expected[s];
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool wait = !(argc > 1 && std::strcmp(argv[1], "--no-wait") == 0);
    Shared shared;
    shared.pstQueue = SvrCreateQueue();
    if (shared.pstQueue == nullptr) {
        std::fprintf(stderr, "example_backpressure: no memory for a queue set\n");
        return 1;
    }
    ReaderCounts readerCounts;
    ConsumerCounts consumerCounts;
    std::thread consumer(Consumer, std::ref(shared), &consumerCounts);
    std::thread reader(Reader, std::ref(shared), wait, &readerCounts);
    reader.join();
    consumer.join();

    uint32_t lost = 0;
    for (size_t s = 0; s < kStreamCount; ++s) {
        const StreamPlan &plan = kStreams[s];
        std::printf("stream %d (%s, %u-byte frames): %u of %u frames read, %u lost unread; the reader waited "
                    "%llu times\n",
                    static_cast<int>(plan.id), plan.name, plan.frameBytes, consumerCounts.read[s], plan.frames,
                    consumerCounts.lost[s], static_cast<unsigned long long>(readerCounts.waits[s]));
        lost += consumerCounts.lost[s];
    }
    // Give the set back: the frames first, then the block.
    SvrQueClrFrame(shared.pstQueue);
    SvrDestroryQueue(&shared.pstQueue);
    if (wait && lost != 0) {
        std::fprintf(stderr, "example_backpressure: %u frames lost unread although the reader waited\n", lost);
        return 1;
    }
    return 0;
}
