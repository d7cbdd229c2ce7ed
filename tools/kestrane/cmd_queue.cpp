// kestrane queue: a player's frame queues fed from synthetic streams, in
// virtual time; and the frame-queue section of kestrane demo.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "progress.h"
#include "queue_feed.h"
#include "svr_squeue.h"
#include "tool.h"

namespace kestrane {
namespace {

constexpr const char *kName = "queue";

// The order matters: RunQueue casts i % 3 to this type, so 0, 1 and 2 give the rotation video,
// audio, subtitle. A new kind needs that divisor changed and a case in KindName and Source::Frame.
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
    // Reached only for a value that is not an enumerator; without it the function could end
    // without returning anything.
    return "?";
}

// Times are milliseconds throughout.
constexpr uint32_t kAudioSampleRate = 48000;
// 1024 samples at 48000 Hz last 21.33 ms, so audio frames start at 0, 21, 42 and 64 ms once
// rounded down.
constexpr uint32_t kAudioFrameSamples = 1024;
constexpr int64_t kCueEveryMs = 2000; // one subtitle cue every 2 s ...
constexpr uint32_t kCueShowMs = 1500; // ... shown for 1.5 s
constexpr uint32_t kCueBytes = 48;
constexpr uint32_t kKeyFrameWeight = 4; // a key frame (one a second) weighs 4 others

// Values for the options that are not given; the usage text repeats them. With these, 4 s of video
// at 8000 kbit/s is about 4,000,000 bytes, which stays below the 5 MiB cap of a stream.
struct Options {
    int32_t streams = 3;
    int64_t durationMs = 10000;
    int64_t leadMs = 4000;
    uint32_t videoKbps = 8000;
    uint32_t audioKbps = 128;
    uint32_t fps = 30;
};

// The frames of a synthetic stream: frame index -> time, duration, size.
struct FrameShape {
    int64_t t;
    uint32_t d;
    uint32_t size;
};

// Bookkeeping for one stream, passed between Produce and Consume; the frames themselves are in the
// queue set, found by id. RunQueue fills in only id and kind by position, so these two must stay
// the first members.
struct Stream {
    int32_t id;
    Kind kind;
    uint64_t next = 0;  // index of the next frame to produce
    FrameShape shape{}; // that frame
    // Consume sets this with NextWake and Produce lowers it. It may turn out too early, for
    // example when the cap has discarded the frame it was set for; Consume then finds nothing due
    // and works it out again.
    int64_t wakeAt = 0; // when the consumer next has work on this stream
    uint64_t added = 0;
    uint64_t played = 0;
    uint64_t capDiscards = 0;
    uint64_t trimmed = 0;
    int32_t peakFrames = 0;
    uint64_t peakBytes = 0;
};

// Milliseconds from a decimal number of seconds with at most three
// decimals ("4", "2.5", "0.040").
bool ParseSeconds(const char *text, int64_t *outMs)
{
    int64_t whole = 0;
    const char *p = text;
    // A digit must come first, so an empty text, a sign and ".5" are refused.
    if (*p < '0' || *p > '9') {
        return false;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        // Tested after each digit, so that a long run of digits cannot overflow whole. Callers
        // apply their own, lower limits to the result.
        if (whole > 1000000) {
            return false;
        }
    }
    int64_t millis = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        // Stops after three decimals. A fourth digit is then still at p and fails the end-of-text
        // test below, so "1.2345" is refused and not rounded.
        for (; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) {
            millis = millis * 10 + (*p - '0');
        }
        if (digits == 0) {
            return false;
        }
        // Scales the decimals to thousandths: for "2.5" millis goes 5, 50, 500, and the result is
        // 2 * 1000 + 500 = 2500.
        for (; digits < 3; ++digits) {
            millis *= 10;
        }
    }
    if (*p != '\0') {
        return false;
    }
    *outMs = whole * 1000 + millis;
    return true;
}

const char *Plural(int64_t count)
{
    return count == 1 ? "" : "s";
}

// Gives the form that ParseSeconds reads, with three decimals: 2500 becomes 2.500 and 40 becomes
// 0.040.
std::string Seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRId64 ".%03" PRId64, ms / 1000, ms % 1000);
    return text;
}

enum QueueOption { kStreams, kSeconds, kLead, kVideoKbps, kAudioKbps, kFps };

const OptionSpec kQueueOptions[] = {
    {kStreams, "streams", 0, 1, nullptr},
    {kSeconds, "seconds", 0, 1, nullptr},
    {kLead, "lead", 0, 1, nullptr},
    {kVideoKbps, "video-kbps", 0, 1, nullptr},
    {kAudioKbps, "audio-kbps", 0, 1, nullptr},
    {kFps, "fps", 0, 1, nullptr},
};

int ParseOptions(const Arguments &args, Options *options)
{
    if (!args.operands.empty()) {
        return UsageError(kName, std::string("unexpected argument '") + args.operands[0] + "'");
    }
    for (const GivenOption &option : args.options) {
        const char *value = option.values[0];
        const std::string refused = option.spelled + " " + value + " refused: ";
        uint32_t u32 = 0;
        int64_t ms = 0;
        switch (option.spec->id) {
        case kStreams:
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > SVR_QUEUE_STREAM_NUM) {
                return UsageError(kName, refused + "a set has 1 to 64 streams");
            }
            options->streams = static_cast<int32_t>(u32);
            break;
        case kSeconds:
            if (!ParseSeconds(value, &ms) || ms < 1 || ms > 86400 * 1000) {
                return UsageError(kName, refused + "seconds from 0.001 to 86400, at most 3 decimals");
            }
            options->durationMs = ms;
            break;
        case kLead:
            // Zero is accepted here, unlike for --seconds: the producer then stores a frame in the
            // same pass in which the consumer plays it.
            if (!ParseSeconds(value, &ms) || ms > 3600 * 1000) {
                return UsageError(kName, refused + "seconds from 0 to 3600, at most 3 decimals");
            }
            options->leadMs = ms;
            break;
        case kVideoKbps:
        case kAudioKbps:
            // The upper limit also keeps frame sizes within uint32_t: at 400000 kbit/s and 1 fps a
            // frame has 50,000,000 bytes.
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > 400000) {
                return UsageError(kName, refused + "a rate from 1 to 400000 kbit/s");
            }
            (option.spec->id == kVideoKbps ? options->videoKbps : options->audioKbps) = u32;
            break;
        // Handles kFps, the one id without a case of its own. An option added to the table without
        // a case would be read as a frame rate.
        default:
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > 240) {
                return UsageError(kName, refused + "a whole frame rate from 1 to 240");
            }
            options->fps = u32;
            break;
        }
    }
    return kExitOk;
}

// Works out each frame from its index alone and keeps no position, so Produce can ask for the next
// one at any time. It holds a reference to the options, which must outlive it.
class Source {
public:
    explicit Source(const Options &options) : options_(options) {}

    FrameShape Frame(Kind kind, uint64_t index) const
    {
        switch (kind) {
        case Kind::Video: {
            // One key frame a second; the rate holds over each second.
            const uint64_t bytesPerSecond = static_cast<uint64_t>(options_.videoKbps) * 125;
            // A second has fps - 1 plain frames and one key frame that counts as 4. At 8000 kbit/s
            // and 30 fps a plain frame gets 1000000 / 33 = 30303 bytes and a key frame 121212,
            // together 999999 bytes a second.
            const uint64_t plain = bytesPerSecond / (options_.fps - 1 + kKeyFrameWeight);
            const uint64_t size = index % options_.fps == 0 ? plain * kKeyFrameWeight : plain;
            return {Time(index, 1000, options_.fps), Duration(index, 1000, options_.fps), Bytes(size)};
        }
        case Kind::Audio: {
            // Multiplying before dividing rounds only once: 128 kbit/s gives 16000 * 1024 / 48000
            // = 341 bytes a frame.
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
            // Video frame 0 is a key frame and audio frames are all of one size, so the first
            // frames already include the largest. Simulate sizes the payload buffer by this
            // result; if it were too small, Produce would pass a size beyond the buffer's end.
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
    // The gap between two rounded starts, so that frames meet without a hole or an overlap: at 30
    // fps the starts 0, 33, 66 and 100 give durations of 33, 33 and 34 ms.
    static uint32_t Duration(uint64_t index, uint64_t num, uint64_t den)
    {
        return static_cast<uint32_t>(Time(index + 1, num, den) - Time(index, num, den));
    }
    // Keeps a frame from having no bytes at low rates: video at 1 kbit/s and 240 fps works out as
    // 125 / 243 = 0.
    static uint32_t Bytes(uint64_t size) { return size == 0 ? 1 : static_cast<uint32_t>(size); }

    const Options &options_;
};

// The table comes from the counters in streams, but the final state is read from the queue set, so
// this has to run before RunQueue clears it.
void PrintReport(const Options &options, const std::vector<Stream> &streams, SVR_QUEUE_S *pstQueue, QueueFeed &feed)
{
    std::printf("%" PRId32 " streams, %s s of media, producer %s s ahead of the consumer, cap %u bytes a stream\n\n",
                options.streams, Seconds(options.durationMs).c_str(), Seconds(options.leadMs).c_str(),
                SVR_QUEUE_MAX_BYTES);
    std::printf("stream  kind       added  played  cap-discarded  time-trimmed  peak-frames  peak-bytes\n");
    for (const Stream &s : streams) {
        std::printf("%6" PRId32 "  %-8s %7" PRIu64 " %7" PRIu64 " %14" PRIu64 " %13" PRIu64 " %12" PRId32 " %11" PRIu64
                    " (%.2f MiB)\n",
                    s.id, KindName(s.kind), s.added, s.played, s.capDiscards, s.trimmed, s.peakFrames, s.peakBytes,
                    static_cast<double>(s.peakBytes) / 1048576.0);
    }
    std::printf("\nFinal state, consumer at %s s:\n", Seconds(options.durationMs).c_str());
    // The position of a stream id in this list is its slot number; a stream that is not in it is
    // shown with slot -1.
    const std::vector<int32_t> owners = SlotOwners(pstQueue);
    for (const Stream &s : streams) {
        const auto owner = std::find(owners.begin(), owners.end(), s.id);
        const SVR_FRAME_S *pstNext = SvrQueGetNextFrame(pstQueue, s.id);
        std::string cursor =
            pstNext == nullptr ? "at the end position" : "on the frame at " + Seconds(pstNext->s64TimeStamp) + " s";
        const int32_t s32Frames = SvrQueGetSize(pstQueue, s.id);
        std::printf("  stream %" PRId32 " (slot %d): %" PRId32 " frame%s, %" PRIu64 " bytes, cursor %s\n", s.id,
                    owner == owners.end() ? -1 : static_cast<int>(owner - owners.begin()), s32Frames, Plural(s32Frames),
                    feed.BytesHeld(s.id), cursor.c_str());
    }
}

// When the consumer next has work on a stream: the start of the frame under
// the cursor or the end of the oldest frame held, whichever comes first.
int64_t NextWake(SVR_QUEUE_S *pstQueue, int32_t s32StreamId)
{
    // Stays like this when the stream holds nothing; Simulate caps the next moment at the end of
    // the media, so the value is not used as a time.
    int64_t wake = INT64_MAX;
    if (const SVR_FRAME_S *pstNext = SvrQueGetNextFrame(pstQueue, s32StreamId)) {
        wake = pstNext->s64TimeStamp;
    }
    if (const SVR_FRAME_S *pstOldest = SvrQueGetFrame(pstQueue, s32StreamId)) {
        wake = std::min(wake, pstOldest->s64TimeStamp + pstOldest->u32Duration);
    }
    return wake;
}

// Stores every frame of the stream that starts by the horizon (and before
// the end of the media). Returns false when a frame could not be stored.
bool Produce(const Source &source, const Options &options, int64_t horizon, std::vector<uint8_t> &payload, Stream &s,
             QueueFeed &feed)
{
    // s.shape is the frame not yet stored and moves on only after a successful add, so the next
    // call resumes where this one stopped. At 30 fps and a horizon of 4000 ms, frames 0 to 120 are
    // stored and frame 121, at 4033 ms, waits.
    for (; s.shape.t <= horizon && s.shape.t < options.durationMs; s.shape = source.Frame(s.kind, ++s.next)) {
        const AddOutcome outcome = feed.Add(MakeFrame(s.id, payload.data(), s.shape.size, s.shape.t, s.shape.d));
        if (!outcome.stored) {
            return false;
        }
        s.added += 1;
        s.capDiscards += outcome.capDiscards;
        // A stream grows only in this loop, so looking after each add catches the peaks.
        s.peakFrames = std::max(s.peakFrames, outcome.framesHeld);
        s.peakBytes = std::max(s.peakBytes, feed.BytesHeld(s.id));
        // A drained stream has its wakeAt at INT64_MAX. Without this line the consumer would not
        // be woken for the frame just added.
        s.wakeAt = std::min(s.wakeAt, s.shape.t);
    }
    return true;
}

// Plays what has started by now, then lets go of what has ended by now.
void Consume(int64_t now, Stream &s, SVR_QUEUE_S *pstQueue)
{
    for (const SVR_FRAME_S *pstFrame = SvrQueGetNextFrame(pstQueue, s.id);
         pstFrame != nullptr && pstFrame->s64TimeStamp <= now; pstFrame = SvrQueGetNextFrame(pstQueue, s.id)) {
        s.played += 1;
        // At the end position the cursor waits for the next add; a further
        // step would wrap it back onto the oldest frame.
        if (SvrQueSetNextFrame(pstQueue, s.id) != 0) {
            break;
        }
    }
    // Trimming comes after playing, since a frame that both started and ended by now would
    // otherwise be gone before it was counted as played. Nothing is added between the two size
    // readings, so their difference is the number trimmed.
    const int32_t before = SvrQueGetSize(pstQueue, s.id);
    SvrQueClrFrameByTime(pstQueue, s.id, now);
    s.trimmed += static_cast<uint64_t>(before - SvrQueGetSize(pstQueue, s.id));
    s.wakeAt = NextWake(pstQueue, s.id);
}

// Producer and consumer over one set, in virtual time that jumps from one
// moment with work to the next. Returns false when a frame could not be
// stored (the heap ran out).
bool Simulate(const Options &options, std::vector<Stream> &streams, SVR_QUEUE_S *pstQueue, QueueFeed &feed)
{
    const Source source(options);
    std::vector<uint8_t> payload(source.MaxFrameBytes());
    // One buffer serves the frames of all streams. As 31 is odd, the pattern runs through all 256
    // byte values before it repeats.
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    // Frame 0 is ready to be produced, and the consumer has no work until Produce lowers wakeAt.
    for (Stream &s : streams) {
        s.shape = source.Frame(s.kind, 0);
        s.wakeAt = INT64_MAX;
    }
    ProgressLine progress;
    uint64_t u64Steps = 0;
    // Each pass produces for all streams first, so that with a lead of 0 a frame can be stored and
    // played at the same moment. With the default options now goes 0, 10, 21: audio frame 188, at
    // 4010 ms, comes within the lead at 10, and audio frame 1 starts at 21.
    for (int64_t now = 0;;) {
        for (Stream &s : streams) {
            if (!Produce(source, options, now + options.leadMs, payload, s, feed)) {
                return false;
            }
        }
        for (Stream &s : streams) {
            if (s.wakeAt <= now) {
                Consume(now, s, pstQueue);
            }
        }
        if (++u64Steps % 1024 == 0 && progress.Due()) {
            progress.Show("queue: " + Seconds(now) + " of " + Seconds(options.durationMs) + " s of media");
        }
        // Tested after the consumer has run, so that frames ending exactly with the media are
        // still trimmed. By default the audio frame from 9984 to 10005 ms has not ended at 10000
        // and shows up in the final state.
        if (now == options.durationMs) {
            return true;
        }
        int64_t next = options.durationMs;
        for (const Stream &s : streams) {
            next = std::min(next, s.wakeAt);
            if (s.shape.t < options.durationMs) {
                // The moment at which the waiting frame comes within the lead. Produce stopped
                // because the frame lies beyond the horizon, so this is later than now.
                next = std::min(next, s.shape.t - options.leadMs);
            }
        }
        // Moving on by at least 1 ms guarantees that the loop ends, even if a wake time is not
        // later than now. It cannot step over the end: now is below durationMs here and next is at
        // most durationMs.
        now = std::max(next, now + 1);
    }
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
        streams.push_back(Stream{i + 1, static_cast<Kind>(i % 3)});
    }
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    QueueFeed feed(pstQueue);
    // Success and failure share the clean-up below; the failure is reported only after it.
    const bool ok = Simulate(options, streams, pstQueue, feed);
    if (ok) {
        PrintReport(options, streams, pstQueue, feed);
    }
    // Destroying releases only the set block: the frames go first.
    SvrQueClrFrame(pstQueue);
    SvrDestroryQueue(&pstQueue);
    return ok ? kExitOk : Failure(kName, "a frame could not be stored (out of memory)");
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
    // The frames end at 40, 80 and 120 ms, so clearing by 80 ms further down leaves only the last.
    for (int64_t t : {0, 40, 80}) {
        feed.Add(MakeFrame(1, au8Payload, sizeof(au8Payload), t, 40));
    }
    std::printf("Stream 1 holds frames at 0, 40 and 80 ms (40 ms each); the read cursor walks them:\n ");
    // Four passes for three frames: the fourth finds the cursor at the end position, and its step
    // wraps back onto the oldest frame.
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
    // The first two sizes add up to exactly 5 MiB, which is not yet above the cap. The single byte
    // takes the stream over it, so the fourth add first drops the 3 MiB frame and leaves 2097152 +
    // 1 + 256 = 2097409 bytes in 3 frames.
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

// The pair of null pointers marks the end of the list.
const DemoSection kQueueDemo[] = {{"Frame queues", DemoFrameQueues}, {nullptr, nullptr}};

} // namespace

extern const Command kQueueCommand = {
    "queue",
    "feed a frame queue set from synthetic streams",
    "Usage: kestrane queue [--streams N] [--seconds S] [--lead S] [--video-kbps K]\n"
    "                      [--audio-kbps K] [--fps F]\n"
    "\n"
    "Simulates a player on one queue set, in virtual time (it does not wait):\n"
    "a producer stores the frames of synthetic streams up to --lead seconds\n"
    "ahead of a consumer, which reads each frame with the stream's read cursor\n"
    "when it starts and trims the frames that have ended with\n"
    "SvrQueClrFrameByTime. Prints per stream the frames made, played, discarded\n"
    "by the byte cap (5 MiB a stream) and trimmed, the most frames and bytes\n"
    "held at once, and the final state of each stream queue.\n"
    "\n"
    "  --streams N     streams 1 to 64 (default 3), in the rotation video,\n"
    "                  audio, subtitle, video, ...; stream ids 1 to N\n"
    "  --seconds S     seconds of media (default 10; up to 3 decimals)\n"
    "  --lead S        how far the producer runs ahead (default 4)\n"
    "  --video-kbps K  video rate in kbit/s (default 8000); one key frame a\n"
    "                  second, 4 times the size of the others\n"
    "  --audio-kbps K  audio rate in kbit/s (default 128), 1024-sample frames\n"
    "                  at 48 kHz\n"
    "  --fps F         video frame rate, whole frames a second (default 30)\n"
    "\n"
    "Subtitle streams carry one 48-byte cue every 2 s, shown for 1.5 s.\n"
    "On a terminal, runs that take over a second show their progress on\n"
    "stderr. Example: kestrane queue --seconds 10 --video-kbps 20000 shows the\n"
    "video stream held at the cap.\n",
    MakeOptionTable(kQueueOptions),
    RunQueue,
    kQueueDemo,
};

} // namespace kestrane
