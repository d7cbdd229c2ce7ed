// kestrane queue: a player's frame queues fed from synthetic streams, in
// virtual time; and the frame-queue section of kestrane demo.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/numbers.h"
#include "cli/progress.h"
#include "cli/time_text.h"
#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/run_end.h"
#include "svr_squeue.h"
#include "cli/command_table.h"
#include "queue/trace.h"

namespace kestrane {
namespace {

constexpr const char *kName = "queue";

enum class Kind { Video, Audio, Subtitle };

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::Video:
        return "video";
    case Kind::Audio:
        return "audio";
    case Kind::Subtitle:
        return "subtitle";
    }
    return "?";
}

// Times are milliseconds throughout.
constexpr uint32_t kAudioSampleRate = 48000;
constexpr uint32_t kAudioFrameSamples = 1024;
constexpr int64_t kCueEveryMs = 2000; // one subtitle cue every 2 s ...
constexpr uint32_t kCueShowMs = 1500; // ... shown for 1.5 s
constexpr uint32_t kCueBytes = 48;
constexpr uint32_t kKeyFrameWeight = 4; // a key frame (one a second) weighs 4 others

struct Options {
    int32_t streams = 3;
    int64_t durationMs = 10000;
    int64_t leadMs = 4000;
    uint32_t videoKbps = 8000;
    uint32_t audioKbps = 128;
    int64_t fpsMilli = 30000; // frames in 1000 s
    bool pacing = true;
    bool json = false;
    std::string tracePath;
};

// The frames of a synthetic stream: frame index -> time, duration, size.
struct FrameShape {
    int64_t t;
    uint32_t d;
    uint32_t size;
};

struct Stream {
    int32_t id;
    Kind kind;
    uint64_t next = 0;    // index of the next frame to produce
    FrameShape shape{};   // that frame
    int64_t wakeAt = 0;   // when the consumer next has work on this stream
    bool blocked = false; // the next add would make the cap discard an unplayed frame
};

const char *Plural(int64_t count)
{
    return count == 1 ? "" : "s";
}

enum class QueueOption { kStreams, kSeconds, kLead, kVideoKbps, kAudioKbps, kFps, kNoPacing, kJson, kTrace };

const OptionSpec kQueueOptions[] = {
    Option(QueueOption::kStreams, "streams", 0, 1, nullptr),
    Option(QueueOption::kSeconds, "seconds", 0, 1, nullptr),
    Option(QueueOption::kLead, "lead", 0, 1, nullptr),
    Option(QueueOption::kVideoKbps, "video-kbps", 0, 1, nullptr),
    Option(QueueOption::kAudioKbps, "audio-kbps", 0, 1, nullptr),
    Option(QueueOption::kFps, "fps", 0, 1, nullptr),
    Option(QueueOption::kNoPacing, "no-pacing", 0, 0, nullptr),
    Option(QueueOption::kJson, "json", 0, 0, nullptr),
    Option(QueueOption::kTrace, "trace", 0, 1, "a file name"),
};

int ParseOptions(const Arguments &args, Options *options)
{
    if (!args.operands.empty()) {
        return UsageError(kName, std::string("unexpected argument '") + args.operands[0] + "'");
    }
    for (const GivenOption &option : args.options) {
        const char *value = option.values[0];
        const std::string refused = option.spelled + " " + (value != nullptr ? value : "") + " refused: ";
        uint32_t u32 = 0;
        int64_t thousandths = 0;
        const QueueOption id = OptionId<QueueOption>(option);
        switch (id) {
        case QueueOption::kStreams:
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > SVR_QUEUE_STREAM_NUM) {
                return UsageError(kName, refused + "a set has 1 to 64 streams");
            }
            options->streams = static_cast<int32_t>(u32);
            break;
        case QueueOption::kSeconds:
            if (!ParseThousandths(value, 86400, &thousandths) || thousandths < 1 || thousandths > 86400 * 1000) {
                return UsageError(kName, refused + "seconds from 0.001 to 86400, at most 3 decimals");
            }
            options->durationMs = thousandths;
            break;
        case QueueOption::kLead:
            if (!ParseThousandths(value, 3600, &thousandths) || thousandths > 3600 * 1000) {
                return UsageError(kName, refused + "seconds from 0 to 3600, at most 3 decimals");
            }
            options->leadMs = thousandths;
            break;
        case QueueOption::kVideoKbps:
        case QueueOption::kAudioKbps:
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > 400000) {
                return UsageError(kName, refused + "a rate from 1 to 400000 kbit/s");
            }
            (id == QueueOption::kVideoKbps ? options->videoKbps : options->audioKbps) = u32;
            break;
        case QueueOption::kFps:
            if (!ParseThousandths(value, 240, &thousandths) || thousandths < 1000 || thousandths > 240 * 1000) {
                return UsageError(kName, refused + "a frame rate from 1 to 240, at most 3 decimals");
            }
            options->fpsMilli = thousandths;
            break;
        case QueueOption::kNoPacing:
            options->pacing = false;
            break;
        case QueueOption::kJson:
            options->json = true;
            break;
        case QueueOption::kTrace: {
            const int rc = TakeTracePath(kName, option, &options->tracePath);
            if (rc != kExitOk) {
                return rc;
            }
            break;
        }
        }
    }
    return kExitOk;
}

class Source {
public:
    explicit Source(const Options &options) : options_(options) {}

    FrameShape Frame(Kind kind, uint64_t index) const
    {
        switch (kind) {
        case Kind::Video: {
            // A key frame starts each second; the rate holds over a second.
            const uint64_t fpsMilli = static_cast<uint64_t>(options_.fpsMilli);
            const uint64_t bytesPerSecond = static_cast<uint64_t>(options_.videoKbps) * 125;
            const uint64_t plain = bytesPerSecond * 1000 / (fpsMilli + (kKeyFrameWeight - 1) * 1000);
            const bool key =
                index == 0 || Time(index, 1000000, fpsMilli) / 1000 != Time(index - 1, 1000000, fpsMilli) / 1000;
            return {Time(index, 1000000, fpsMilli), Duration(index, 1000000, fpsMilli),
                    Bytes(key ? plain * kKeyFrameWeight : plain)};
        }
        case Kind::Audio: {
            const uint64_t size =
                static_cast<uint64_t>(options_.audioKbps) * 125 * kAudioFrameSamples / kAudioSampleRate;
            return {Time(index, 1000 * kAudioFrameSamples, kAudioSampleRate),
                    Duration(index, 1000 * kAudioFrameSamples, kAudioSampleRate), Bytes(size)};
        }
        case Kind::Subtitle:
            return {static_cast<int64_t>(index) * kCueEveryMs, kCueShowMs, kCueBytes};
        }
        return {0, 0, 1};
    }

    // The largest frame any stream makes, for the payload buffer.
    uint32_t MaxFrameBytes() const
    {
        uint32_t max = kCueBytes;
        for (Kind kind : {Kind::Video, Kind::Audio}) {
            for (uint64_t index = 0; index < 2; ++index) {
                max = std::max(max, Frame(kind, index).size);
            }
        }
        return max;
    }

private:
    // Frame i starts at floor(i * num / den) ms, so that durations of
    // 33 and 34 ms keep a 30 fps stream on time.
    static int64_t Time(uint64_t index, uint64_t num, uint64_t den) { return static_cast<int64_t>(index * num / den); }
    static uint32_t Duration(uint64_t index, uint64_t num, uint64_t den)
    {
        return static_cast<uint32_t>(Time(index + 1, num, den) - Time(index, num, den));
    }
    static uint32_t Bytes(uint64_t size) { return size == 0 ? 1 : static_cast<uint32_t>(size); }

    const Options &options_;
};

// The producer and the consumer over one set, in virtual time that jumps
// from one moment with work to the next.
class Simulation {
public:
    Simulation(const Options &options, std::vector<Stream> &streams, QueueFeed &feed, TraceWriter &trace)
        : options_(options), source_(options), streams_(streams), feed_(feed), trace_(trace)
    {
        for (const Stream &s : streams_) {
            ids_.push_back(s.id);
        }
    }

    // Returns false when a frame could not be stored (the heap ran out).
    bool Run()
    {
        payload_.resize(source_.MaxFrameBytes());
        for (size_t i = 0; i < payload_.size(); ++i) {
            payload_[i] = static_cast<uint8_t>(i * 31 + 7);
        }
        for (Stream &s : streams_) {
            s.shape = source_.Frame(s.kind, 0);
            s.wakeAt = INT64_MAX;
        }
        ProgressLine progress;
        uint64_t u64Steps = 0;
        for (int64_t now = 0;;) {
            // What the consumer plays can unblock a paced producer at the
            // same moment, and what that adds can be due at once.
            for (;;) {
                ConsumeDue(now);
                uint64_t added = 0;
                if (!ProduceAll(now, &added)) {
                    return false;
                }
                if (added == 0) {
                    break;
                }
            }
            trace_.At(now, feed_, ids_);
            if (++u64Steps % 1024 == 0 && progress.Due()) {
                progress.Show("queue: " + FixedSecondsText(now) + " of " + FixedSecondsText(options_.durationMs) +
                              " s of media");
            }
            if (now == options_.durationMs) {
                trace_.Final(now, feed_, ids_);
                return true;
            }
            now = std::max(NextMoment(), now + 1);
        }
    }

    const std::vector<CueRow> &Cues() const { return cues_; }

private:
    // Stores every frame of the stream that starts by the horizon (and before
    // the end of the media), unless pacing holds it back.
    bool Produce(int64_t horizon, Stream &s, uint64_t *pAdded)
    {
        s.blocked = false;
        for (; s.shape.t <= horizon && s.shape.t < options_.durationMs; s.shape = source_.Frame(s.kind, ++s.next)) {
            if (options_.pacing && feed_.AddWouldDiscardUnplayed(s.id)) {
                s.blocked = true;
                return true;
            }
            const AddOutcome outcome = feed_.Add(MakeFrame(s.id, payload_.data(), s.shape.size, s.shape.t, s.shape.d));
            if (!outcome.stored) {
                return false;
            }
            *pAdded += 1;
            s.wakeAt = std::min(s.wakeAt, s.shape.t);
        }
        return true;
    }

    bool ProduceAll(int64_t now, uint64_t *pAdded)
    {
        for (Stream &s : streams_) {
            if (!Produce(now + options_.leadMs, s, pAdded)) {
                return false;
            }
        }
        return true;
    }

    // Plays what has started by now, then lets go of what has ended by now.
    void ConsumeDue(int64_t now)
    {
        for (Stream &s : streams_) {
            if (s.wakeAt > now) {
                continue;
            }
            for (const SVR_FRAME_S *pstFrame = feed_.NextToPlay(s.id);
                 pstFrame != nullptr && pstFrame->s64TimeStamp <= now; pstFrame = feed_.NextToPlay(s.id)) {
                if (s.kind == Kind::Subtitle && options_.json) {
                    cues_.push_back({s.id, pstFrame->s64TimeStamp, true, pstFrame->s64TimeStamp + pstFrame->u32Duration,
                                     false, std::string()});
                }
                feed_.Played(s.id);
            }
            feed_.TrimEnded(s.id, now);
            s.wakeAt = NextWake(s.id);
        }
    }

    // When the consumer next has work on a stream: the start of the frame
    // under the cursor or the end of the oldest frame held, whichever comes
    // first.
    int64_t NextWake(int32_t s32StreamId) const
    {
        int64_t wake = INT64_MAX;
        if (const SVR_FRAME_S *pstNext = feed_.NextToPlay(s32StreamId)) {
            wake = pstNext->s64TimeStamp;
        }
        if (const SVR_FRAME_S *pstOldest = SvrQueGetFrame(feed_.Queue(), s32StreamId)) {
            wake = std::min(wake, pstOldest->s64TimeStamp + pstOldest->u32Duration);
        }
        return wake;
    }

    // The next moment with work: a consumer's wake, or a producer's frame
    // coming within its lead; a blocked producer waits for its consumer.
    int64_t NextMoment() const
    {
        int64_t next = options_.durationMs;
        for (const Stream &s : streams_) {
            next = std::min(next, s.wakeAt);
            if (!s.blocked && s.shape.t < options_.durationMs) {
                next = std::min(next, s.shape.t - options_.leadMs);
            }
        }
        return next;
    }

    const Options &options_;
    const Source source_;
    std::vector<Stream> &streams_;
    QueueFeed &feed_;
    TraceWriter &trace_;
    std::vector<int32_t> ids_;
    std::vector<uint8_t> payload_;
    std::vector<CueRow> cues_;
};

void PrintFinalState(const Options &options, const std::vector<Stream> &streams, QueueFeed &feed)
{
    std::printf("\nFinal state, consumer at %s s:\n", FixedSecondsText(options.durationMs).c_str());
    const std::vector<int32_t> owners = SlotOwners(feed.Queue());
    for (const Stream &s : streams) {
        const auto owner = std::find(owners.begin(), owners.end(), s.id);
        const SVR_FRAME_S *pstNext = feed.NextToPlay(s.id);
        std::string cursor = pstNext == nullptr ? "at the end position"
                                                : "on the frame at " + FixedSecondsText(pstNext->s64TimeStamp) + " s";
        const int32_t s32Frames = feed.Account(s.id).held;
        std::printf("  stream %" PRId32 " (slot %d): %" PRId32 " frame%s, %" PRIu64 " bytes, cursor %s\n", s.id,
                    owner == owners.end() ? -1 : static_cast<int>(owner - owners.begin()), s32Frames, Plural(s32Frames),
                    feed.BytesHeld(s.id), cursor.c_str());
    }
}

RunReport MakeReport(const Options &options, const std::vector<Stream> &streams, QueueFeed &feed)
{
    RunReport report;
    report.command = kName;
    report.input = {false, std::string(), "synthetic", true, options.durationMs, true, 0};
    report.settings = {
        {"streams", int64_t{options.streams}},
        {"lead_ms", options.leadMs},
        {"video_kbps", int64_t{options.videoKbps}},
        {"audio_kbps", int64_t{options.audioKbps}},
        {"fps", static_cast<double>(options.fpsMilli) / 1000.0},
        {"pacing", options.pacing},
    };
    for (const Stream &s : streams) {
        report.streams.push_back({s.id, KindName(s.kind), "synthetic", "1/1000", feed.Account(s.id)});
    }
    report.peakSetFrames = feed.PeakSetFrames();
    report.peakSetBytes = feed.PeakSetBytes();
    return report;
}

// The report of a finished run, then the set cleared and the trace closed.
// Returns the exit code.
int Report(const Options &options, const std::vector<Stream> &streams, QueueFeed &feed, const std::vector<CueRow> &cues,
           TraceWriter &trace)
{
    RunReport report = MakeReport(options, streams, feed);
    report.cues = cues;
    if (!options.json) {
        std::printf("%" PRId32 " streams, %s s of media, producer %s s ahead of the consumer%s, cap %u bytes a "
                    "stream\n",
                    options.streams, FixedSecondsText(options.durationMs).c_str(),
                    FixedSecondsText(options.leadMs).c_str(), options.pacing ? " (paced)" : "", SVR_QUEUE_MAX_BYTES);
        PrintAccountTables(report);
        PrintFinalState(options, streams, feed);
    }
    std::vector<int32_t> ids;
    for (const Stream &s : streams) {
        ids.push_back(s.id);
    }
    return EndRun(kName, ids, options.json, feed, trace, &report);
}

int RunQueue(const Arguments &args)
{
    Options options;
    int rc = ParseOptions(args, &options);
    if (rc != kExitOk) {
        return rc;
    }
    std::vector<Stream> streams;
    for (int32_t i = 0; i < options.streams; ++i) {
        streams.push_back(Stream{i, static_cast<Kind>(i % 3)});
    }
    TraceWriter trace;
    rc = OpenTrace(kName, options.tracePath, &trace);
    if (rc != kExitOk) {
        return rc;
    }
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    QueueFeed feed(pstQueue);
    Simulation simulation(options, streams, feed, trace);
    if (simulation.Run()) {
        rc = Report(options, streams, feed, simulation.Cues(), trace);
    } else {
        feed.ClearSet();
        rc = Failure(kName, "a frame could not be stored (out of memory)");
        CloseTrace(kName, &trace);
    }
    // Destroying releases only the set block: the frames went first.
    SvrDestroryQueue(&pstQueue);
    return rc;
}

void DemoFrameQueues()
{
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        std::printf("SvrCreateQueue found no memory\n");
        return;
    }
    QueueFeed feed(pstQueue);
    uint8_t au8Payload[4] = {1, 2, 3, 4};
    for (int64_t t : {0, 40, 80}) {
        feed.Add(MakeFrame(1, au8Payload, sizeof(au8Payload), t, 40));
    }
    std::printf("Stream 1 holds frames at 0, 40 and 80 ms (40 ms each); the read cursor walks them:\n ");
    for (int i = 0; i < 4; ++i) {
        const SVR_FRAME_S *pstNext = SvrQueGetNextFrame(pstQueue, 1);
        if (pstNext == nullptr) {
            std::printf(" end position;");
        } else {
            std::printf(" %" PRId64 " ms;", pstNext->s64TimeStamp);
        }
        std::printf(" SvrQueSetNextFrame %" PRId32 ";", SvrQueSetNextFrame(pstQueue, 1));
    }
    std::printf("\n");
    SvrQueClrFrameByTime(pstQueue, 1, 80);
    const SVR_FRAME_S *pstOldest = SvrQueGetFrame(pstQueue, 1);
    std::printf("SvrQueClrFrameByTime(80 ms) discards the frames that ended by then: %" PRId32
                " left, the oldest at %" PRId64 " ms\n",
                SvrQueGetSize(pstQueue, 1), pstOldest == nullptr ? INT64_C(-1) : pstOldest->s64TimeStamp);

    std::printf("Payloads of 3 MiB, 2 MiB, 1 byte and 256 bytes added to stream 2 under the 5 MiB cap:\n ");
    for (uint32_t u32Size : {3u << 20, 2u << 20, 1u, 256u}) {
        // No payload: the queue stores zeros.
        const AddOutcome outcome = feed.Add(MakeFrame(2, nullptr, u32Size, 0, 40));
        std::printf(" %" PRIu64 " bytes in %" PRId32 " frame%s;", feed.BytesHeld(2), outcome.framesHeld,
                    Plural(outcome.framesHeld));
    }
    std::printf("\n (the last add first discarded the oldest frame: the stream was above the cap)\n");
    SvrQueClrFrame(pstQueue);
    SvrDestroryQueue(&pstQueue);
}

const DemoSection kQueueDemo[] = {{"Frame queues", DemoFrameQueues}, {nullptr, nullptr}};

} // namespace

extern const Command kQueueCommand = {
    "queue",
    "feed a frame queue set from synthetic streams",
    "Usage: kestrane queue [--streams N] [--seconds S] [--lead S] [--video-kbps K]\n"
    "                      [--audio-kbps K] [--fps F] [--no-pacing] [--json]\n"
    "                      [--trace FILE.csv]\n"
    "\n"
    "Simulates a player on one queue set, in virtual time (it does not wait):\n"
    "a producer stores the frames of synthetic streams up to --lead seconds\n"
    "ahead of a consumer, which reads each frame with the stream's read cursor\n"
    "when it starts and trims the frames that have ended with\n"
    "SvrQueClrFrameByTime. The producer is paced: it waits whenever its next\n"
    "frame would make the 5 MiB byte cap discard a frame not yet played. Prints\n"
    "the accounts of each stream and the final state of each stream queue.\n"
    "\n"
    "  --streams N     streams 1 to 64 (default 3), in the rotation video,\n"
    "                  audio, subtitle, video, ...; stream ids 0 to N-1\n"
    "  --seconds S     seconds of media (default 10; up to 3 decimals)\n"
    "  --lead S        how far the producer runs ahead (default 4)\n"
    "  --video-kbps K  video rate in kbit/s (default 8000); a key frame at the\n"
    "                  start of each second, 4 times the size of the others\n"
    "  --audio-kbps K  audio rate in kbit/s (default 128), 1024-sample frames\n"
    "                  at 48 kHz\n"
    "  --fps F         video frame rate, 1 to 240 with up to 3 decimals\n"
    "                  (29.97; default 30)\n"
    "  --no-pacing     the producer always runs --lead ahead, and the cap\n"
    "                  discards what it must, played or not\n"
    "  --json          one JSON document on stdout instead of the text (the\n"
    "                  subtitle cues in it carry no text)\n"
    "  --trace FILE    a CSV row per stream each time the media clock enters a\n"
    "                  new whole 100 ms, and at the end\n"
    "\n" KESTRANE_ACCOUNTS_HELP "\n"
    "Subtitle streams carry one 48-byte cue every 2 s, shown for 1.5 s.\n"
    "On a terminal, runs that take over a second show their progress on\n"
    "stderr. Example: kestrane queue --seconds 10 --video-kbps 20000 shows the\n"
    "video stream held at the cap; add --no-pacing to see it lose frames.\n",
    MakeOptionTable(kQueueOptions),
    RunQueue,
    kQueueDemo,
};

} // namespace kestrane
