// A player's threads on the library at once, for ThreadSanitizer (label
// tsan) and the plain build alike: a demux thread adds the frames of three
// streams to a queue set, two decoder threads read them with the cursor and
// dequeue them, a seek thread clears the set and trims it by time, every
// queue call under the set's one mutex, as the queue's contract asks; and
// meanwhile three threads log through SvrLogWrite, PlayerPrintf and
// PlayerDbgPrintf, one changes both levels, one swaps the writer (null
// among them) and two use properties.
//
// What it checks besides the absence of races: every frame added ends up
// exactly once dequeued by a decoder, discarded by the byte cap, cleared,
// trimmed or still held, each removal from the oldest end of its stream and
// by an operation that may remove it; every frame reads back intact; a writer
// is never called once the registration that replaced it has returned, and
// never by two threads at once; each property reads back as written.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "queue_check.h"
#include "svr_common.h"
#include "svr_squeue.h"

namespace {

// ---------------------------------------------------------------------------
// Frames and where each one went

// How a frame left the set, or that it is still there at the end.
enum class Fate { Dequeued, CapDiscarded, Cleared, Trimmed, Held, Count };
const char *const kFateNames[] = {"dequeued", "discarded by the cap", "cleared", "trimmed", "still held"};

constexpr int32_t kStreams[] = {0, 1, 2}; // video, audio, subtitles
constexpr uint32_t kFrameSizes[] = {256 * 1024, 4096, 64};
constexpr uint32_t kDurations[] = {40, 21, 1500};

// A frame's serial number sits in its descriptor's unread bytes and at the
// start of its payload, which is filled behind it with a byte that follows
// from it.
uint32_t SerialOf(const SVR_FRAME_S &frame)
{
    uint32_t serial;
    std::memcpy(&serial, frame.au8Reserved0, sizeof(serial));
    return serial;
}

uint8_t FillOf(uint32_t serial)
{
    return static_cast<uint8_t>(serial * 31u + 7u);
}

// Whether the frame reads as it was added: serial, stream and payload (its
// serial, and the fill at a few places up to the last byte: enough to tell
// another frame's payload or a released one).
bool Intact(const SVR_FRAME_S &frame, int32_t stream)
{
    const uint32_t serial = SerialOf(frame);
    const size_t n = frame.u32PayloadSize;
    if (frame.s32StreamId != stream || frame.pu8Payload == nullptr || n < sizeof(serial) ||
        std::memcmp(frame.pu8Payload, &serial, sizeof(serial)) != 0) {
        return false;
    }
    for (size_t i : {n / 3, n / 2, n - 1}) {
        if (i >= sizeof(serial) && frame.pu8Payload[i] != FillOf(serial)) {
            return false;
        }
    }
    return true;
}

// The set, its one mutex, and the book of every frame's fate. Every member
// is touched only with the mutex held.
class Player {
public:
    Player() : q_(SvrCreateQueue()) {}
    ~Player()
    {
        SvrQueClrFrame(q_);
        SvrDestroryQueue(&q_);
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool Created() const { return q_ != nullptr; }

    // Demux: the next frame of a stream. The payload buffer is the caller's.
    void Add(size_t stream, int64_t time, std::vector<uint8_t> &payload)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const uint32_t serial = nextSerial_++;
        payload.assign(kFrameSizes[stream], FillOf(serial));
        std::memcpy(payload.data(), &serial, sizeof(serial));
        SVR_FRAME_S frame{};
        std::memcpy(frame.au8Reserved0, &serial, sizeof(serial));
        frame.s32StreamId = kStreams[stream];
        frame.u32PayloadSize = kFrameSizes[stream];
        frame.pu8Payload = payload.data();
        frame.s64TimeStamp = time;
        frame.u32Duration = kDurations[stream];
        const std::vector<uint32_t> before = Held(kStreams[stream]);
        const bool overCap = Slot(kStreams[stream])->u32TotalSize > SVR_QUEUE_MAX_BYTES;
        if (SvrQueAddFrame(q_, &frame) != 0) {
            Problem("an add failed");
            return;
        }
        ++added_;
        const std::vector<uint32_t> after = Held(kStreams[stream]);
        if (after.empty() || after.back() != serial) {
            Problem("the new frame is not the newest of its stream");
            return;
        }
        const size_t gone = Removed(before, std::vector<uint32_t>(after.begin(), after.end() - 1));
        if (gone != 0 && !overCap) {
            Problem("an add discarded frames of a stream under the cap");
        }
        Book(before, gone, Fate::CapDiscarded);
        if (stream == 0) {
            newestVideo_ = time;
        }
    }

    // Decoder: reads the frame under the cursor and moves on; when the
    // stream holds at least `backlog` frames it also dequeues the oldest,
    // which it then owns and releases.
    void Decode(size_t stream, size_t backlog)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int32_t id = kStreams[stream];
        if (const SVR_FRAME_S *next = SvrQueGetNextFrame(q_, id)) {
            if (!Intact(*next, id)) {
                Problem("a frame under the cursor does not read as added");
            }
            ++cursorReads_;
            SvrQueSetNextFrame(q_, id);
        }
        if (static_cast<size_t>(SvrQueGetSize(q_, id)) < backlog) {
            return;
        }
        SVR_FRAME_S *oldest = SvrQueGetFrame(q_, id);
        if (oldest == nullptr) {
            return;
        }
        const std::vector<uint32_t> before = Held(id);
        _SVR_DeQueue(q_, id);
        if (Removed(before, Held(id)) != 1 || SerialOf(*oldest) != before.front() || !Intact(*oldest, id)) {
            Problem("a dequeue did not hand over the oldest frame intact");
        }
        Book(before, 1, Fate::Dequeued);
        queuecheck::ReleaseDetached(oldest);
    }

    // Seek: clears the whole set, or trims each stream to `window` before
    // the newest video frame.
    void Seek(bool clearAll, int64_t window)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int64_t time = newestVideo_ - window;
        std::map<int32_t, std::vector<uint32_t>> before;
        for (int32_t id : kStreams) {
            before[id] = Held(id);
        }
        if (clearAll) {
            if (SvrQueClrFrame(q_) != 0) {
                Problem("SvrQueClrFrame failed");
            }
        }
        for (int32_t id : kStreams) {
            if (!clearAll) {
                SvrQueClrFrameByTime(q_, id, time);
            }
            const std::vector<uint32_t> after = Held(id);
            if (clearAll && !after.empty()) {
                Problem("a cleared stream still holds frames");
            }
            Book(before[id], Removed(before[id], after), clearAll ? Fate::Cleared : Fate::Trimmed);
        }
    }

    // After every thread has stopped: the frames still held, and the book.
    void Finish()
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int32_t id : kStreams) {
            const std::vector<uint32_t> held = Held(id);
            Book(held, held.size(), Fate::Held);
        }
        std::string problem = queuecheck::CheckSet(q_);
        if (!problem.empty()) {
            Problem(problem);
        }
    }

    uint32_t added() const { return added_; }
    uint64_t cursorReads() const { return cursorReads_; }
    const std::map<uint32_t, Fate> &fates() const { return fates_; }
    const std::vector<std::string> &problems() const { return problems_; }

private:
    const SVR_STREAM_QUEUE_S *Slot(int32_t id)
    {
        const SVR_STREAM_QUEUE_S *slot = queuecheck::SlotOf(q_, id);
        static const SVR_STREAM_QUEUE_S kNone = {};
        return slot != nullptr ? slot : &kNone;
    }

    // The serials a stream holds, oldest first.
    std::vector<uint32_t> Held(int32_t id)
    {
        std::vector<uint32_t> serials;
        const SVR_STREAM_QUEUE_S *slot = queuecheck::SlotOf(q_, id);
        if (slot != nullptr) {
            for (const SVR_QUEUE_ELEM_S *elem : queuecheck::Elements(*slot)) {
                serials.push_back(SerialOf(elem->stFrame));
            }
        }
        return serials;
    }

    // How many frames left from the oldest end: `after` must be what is left
    // of `before` once its first frames are gone.
    size_t Removed(const std::vector<uint32_t> &before, const std::vector<uint32_t> &after)
    {
        if (after.size() > before.size() ||
            !std::equal(after.begin(), after.end(), before.end() - static_cast<std::ptrdiff_t>(after.size()))) {
            Problem("frames left a stream other than from its oldest end");
            return 0;
        }
        return before.size() - after.size();
    }

    // Books the first n frames of `held` under a fate; a frame booked twice
    // is a problem.
    void Book(const std::vector<uint32_t> &held, size_t n, Fate fate)
    {
        for (size_t i = 0; i < n; ++i) {
            if (!fates_.emplace(held[i], fate).second) {
                Problem("frame " + std::to_string(held[i]) + " " + kFateNames[static_cast<int>(fate)] +
                        " after it was " + kFateNames[static_cast<int>(fates_[held[i]])]);
            }
        }
    }

    void Problem(const std::string &problem)
    {
        if (problems_.size() < 20) {
            problems_.push_back(problem);
        }
    }

    std::mutex lock_;
    SVR_QUEUE_S *q_;
    uint32_t nextSerial_ = 1;
    int64_t newestVideo_ = 0;
    uint32_t added_ = 0;
    uint64_t cursorReads_ = 0;
    std::map<uint32_t, Fate> fates_;
    std::vector<std::string> problems_;
};

// ---------------------------------------------------------------------------
// Writers that know when they may be called

struct Writers {
    struct Record {
        SVR_LOG_WRITER_S writer;
        // False from the moment the registration that replaced it returned
        // until it is about to be registered again.
        std::atomic<bool> current{false};
        std::atomic<int> calls{0};
    };
    Record records[3];
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> lateCalls{0};
    std::atomic<int> emptyTexts{0};

    Writers()
    {
        for (Record &r : records) {
            r.writer = {&Writers::Write, &r};
        }
    }

    static Writers *self;

    // Formats like vprintf, so the compilers check the format it passes on.
    __attribute__((format(printf, 4, 0))) static void Write(void *pContext, const char *, int32_t,
                                                            const char *pszFormat, va_list vaArgs)
    {
        auto *record = static_cast<Record *>(pContext);
        if (self->inside.fetch_add(1) != 0) {
            self->overlaps.fetch_add(1);
        }
        if (!record->current.load()) {
            self->lateCalls.fetch_add(1);
        }
        char text[256];
        if (std::vsnprintf(text, sizeof(text), pszFormat, vaArgs) <= 0) {
            self->emptyTexts.fetch_add(1);
        }
        record->calls.fetch_add(1);
        self->inside.fetch_sub(1);
    }
};

Writers *Writers::self = nullptr;

// ---------------------------------------------------------------------------

// One round of the scenario, with a player and writers of its own.
void RunScenario()
{
    constexpr int kFramesPerStream = 600;
    constexpr int kLogRounds = 1500;
    constexpr int kPropertyRounds = 400;

    Player player;
    ASSERT_TRUE(player.Created());
    Writers writers;
    Writers::self = &writers;
    const int32_t savedLevel = SvrLogGetLevel();
    const int32_t savedDebugLevel = SvrLogGetDebugLevel();
    writers.records[0].current = true;
    ASSERT_EQ(0, SvrLogRegisterWriter(&writers.records[0].writer));

    std::atomic<bool> demuxDone{false};
    std::atomic<int> framesAdded{0};
    std::atomic<int> seeksDone{0};
    std::atomic<int> decoderRounds[2] = {};
    std::atomic<int> propertyProblems{0};
    std::vector<std::thread> threads;

    // The demux thread: the three streams interleaved by time. It lets the
    // decoders and the seek thread keep up, so that on two cores under the
    // sanitizer too every kind of call meets the others: a decoder round at
    // least per three frames, a seek per 30 frames.
    threads.emplace_back([&] {
        std::vector<uint8_t> payload;
        for (int i = 0; i < kFramesPerStream; ++i) {
            for (size_t s = 0; s < 3; ++s) {
                player.Add(s, static_cast<int64_t>(i) * kDurations[s], payload);
            }
            const int added = framesAdded += 3;
            while (decoderRounds[0] < i || decoderRounds[1] < i || seeksDone < added / 30 - 1) {
                std::this_thread::yield();
            }
        }
        demuxDone = true;
    });
    // Two decoders: the video one, and one for audio and subtitles. They
    // leave a backlog, as a player that decodes at the playing pace does, so
    // that the video stream (256 KiB frames) keeps reaching the 5 MiB cap.
    threads.emplace_back([&] {
        for (int round = 0; !demuxDone || round % 64 != 0; ++round) {
            player.Decode(0, 20);
            ++decoderRounds[0];
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; !demuxDone || round % 64 != 0; ++round) {
            player.Decode(1 + static_cast<size_t>(round % 2), 8);
            ++decoderRounds[1];
        }
    });
    // The seek thread: after every 30 frames trims what ended 2 s before the
    // newest video frame, and after every 210 clears the set, as at a seek.
    threads.emplace_back([&] {
        for (int seek = 1; !demuxDone; ++seek) {
            while (!demuxDone && framesAdded < seek * 30) {
                std::this_thread::yield();
            }
            player.Seek(seek % 7 == 0, 2000);
            seeksDone = seek;
        }
    });

    // Logging through the three front ends, at levels that pass and do not.
    threads.emplace_back([] {
        for (int i = 0; i < kLogRounds; ++i) {
            SvrLogWrite("Scenario", i % 9 - 1, "demux at %d of %s", i, "stream");
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kLogRounds; ++i) {
            PlayerPrintf(1 + i % 7, "tests/test_player_scenario.cpp", i, "decoded %d frames", i);
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kLogRounds; ++i) {
            PlayerDbgPrintf(1 + i % 7, "a/b/player.c", "Seek", i, i % 5 == 0 ? "null" : "seek done",
                            static_cast<uint32_t>(i));
        }
    });
    // Both levels change all the time.
    threads.emplace_back([] {
        for (int i = 0; i < kLogRounds; ++i) {
            SvrLogSetLevel(i % 8);
            SvrLogSetDebugLevel(i % 10 - 2);
            std::this_thread::yield();
        }
    });
    // The writer changes, to null now and then. A record is marked current
    // before its registration and retired once the next one has returned.
    threads.emplace_back([&] {
        size_t current = 0;
        for (int i = 0; i < kLogRounds / 2; ++i) {
            if (i % 5 == 4) {
                EXPECT_EQ(0, SvrLogRegisterWriter(nullptr));
                writers.records[current].current = false;
                current = (current + 1) % 3;
                writers.records[current].current = true;
                EXPECT_EQ(0, SvrLogRegisterWriter(&writers.records[current].writer));
                continue;
            }
            const size_t next = (current + 1) % 3;
            writers.records[next].current = true;
            EXPECT_EQ(0, SvrLogRegisterWriter(&writers.records[next].writer));
            writers.records[current].current = false;
            current = next;
            std::this_thread::yield();
        }
    });
    // Two property threads, each with a key of its own and one they share.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t, &propertyProblems] {
            const std::string own = "persist.scenario.thread" + std::to_string(t);
            char value[SVR_PROPERTY_VALUE_MAX];
            for (int i = 0; i < kPropertyRounds; ++i) {
                const std::string written = std::to_string(t) + "-" + std::to_string(i);
                if (SvrSysSetProperty(own.c_str(), written.c_str()) != 0 ||
                    SvrSysGetProperty(own.c_str(), value, 0, "unset") != static_cast<int32_t>(written.size()) ||
                    written != value) {
                    propertyProblems.fetch_add(1);
                }
                SvrSysSetProperty("persist.scenario.shared", written.c_str());
                SvrSysGetProperty("persist.scenario.shared", value, 0, "unset");
                // Either thread's value, whole.
                const std::string shared = value;
                const size_t dash = shared.find('-');
                if (shared.size() < 3 || (shared[0] != '0' && shared[0] != '1') || dash != 1 ||
                    shared.find_first_not_of("0123456789", 2) != std::string::npos) {
                    propertyProblems.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    player.Finish();
    SvrLogRegisterWriter(nullptr);
    SvrLogSetLevel(savedLevel);
    SvrLogSetDebugLevel(savedDebugLevel);

    EXPECT_EQ(std::vector<std::string>{}, player.problems());
    const uint32_t added = player.added();
    EXPECT_EQ(static_cast<uint32_t>(3 * kFramesPerStream), added);
    EXPECT_EQ(static_cast<size_t>(added), player.fates().size()) << "frames without a fate";
    int counts[static_cast<int>(Fate::Count)] = {};
    for (const auto &entry : player.fates()) {
        EXPECT_TRUE(entry.first >= 1 && entry.first <= added) << "frame " << entry.first << " was never added";
        ++counts[static_cast<int>(entry.second)];
    }
    std::string summary = std::to_string(added) + " frames: ";
    for (int f = 0; f < static_cast<int>(Fate::Count); ++f) {
        summary +=
            std::to_string(counts[f]) + " " + kFateNames[f] + (f + 1 < static_cast<int>(Fate::Count) ? ", " : "");
    }
    std::printf("%s; %llu reads with the cursor\n", summary.c_str(),
                static_cast<unsigned long long>(player.cursorReads()));
    EXPECT_GT(player.cursorReads(), 0u);

    EXPECT_EQ(0, writers.lateCalls.load()) << "a writer was called after its replacement's registration returned";
    EXPECT_EQ(0, writers.overlaps.load()) << "a writer was entered by two threads at once";
    EXPECT_EQ(0, writers.emptyTexts.load());
    EXPECT_GT(writers.records[0].calls + writers.records[1].calls + writers.records[2].calls, 0);
    EXPECT_EQ(0, propertyProblems.load());
}

// TSAN_SECONDS: rounds until that many seconds have passed (make test-tsan
// asks for 20, so that the sanitizer sees many interleavings); unset, one
// round, which keeps ctest short.
TEST(PlayerScenario, QueuesUnderTheirMutexWhileLoggingLevelsWritersAndPropertiesChange)
{
    const char *asked = std::getenv("TSAN_SECONDS");
    const long seconds = asked != nullptr ? std::strtol(asked, nullptr, 10) : 0;
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    do {
        RunScenario();
        ++rounds;
    } while (!::testing::Test::HasFailure() &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds));
    std::printf(
        "%d rounds in %lld ms\n", rounds,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
}

} // namespace
