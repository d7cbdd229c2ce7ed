// kestrane queue: its options, help and report of a player's frame queues
// fed from synthetic streams in virtual time; and the frame-queue section of
// kestrane demo.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/numbers.h"
#include "cli/time_text.h"
#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/run_end.h"
#include "queue/simulation.h"
#include "queue/trace.h"
#include "svr_squeue.h"

namespace kestrane {
namespace {

constexpr const char *kName = "queue";

// The synthetic audio's rate (synthetic_streams.h).
constexpr int64_t kSyntheticSampleRate = 48000;

struct Options {
    int32_t streams = 3;
    SimulationSettings run;
    bool json = false;
    std::string tracePath;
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
            if (!ParseThousandths(value, 86400, &thousandths) || thousandths < 1 ||
                thousandths > int64_t{86400} * 1000) {
                return UsageError(kName, refused + "seconds from 0.001 to 86400, at most 3 decimals");
            }
            options->run.durationMs = thousandths;
            break;
        case QueueOption::kLead:
            if (!ParseThousandths(value, 3600, &thousandths) || thousandths > int64_t{3600} * 1000) {
                return UsageError(kName, refused + "seconds from 0 to 3600, at most 3 decimals");
            }
            options->run.leadMs = thousandths;
            break;
        case QueueOption::kVideoKbps:
        case QueueOption::kAudioKbps:
            if (!ParseUint32(value, &u32) || u32 < 1 || u32 > 400000) {
                return UsageError(kName, refused + "a rate from 1 to 400000 kbit/s");
            }
            (id == QueueOption::kVideoKbps ? options->run.rates.videoKbps : options->run.rates.audioKbps) = u32;
            break;
        case QueueOption::kFps:
            if (!ParseThousandths(value, 240, &thousandths) || thousandths < 1000 ||
                thousandths > int64_t{240} * 1000) {
                return UsageError(kName, refused + "a frame rate from 1 to 240, at most 3 decimals");
            }
            options->run.rates.fpsMilli = thousandths;
            break;
        case QueueOption::kNoPacing:
            options->run.pacing = false;
            break;
        case QueueOption::kJson:
            options->json = true;
            options->run.keepCues = true;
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

void PrintFinalState(const Options &options, const std::vector<SimulatedStream> &streams, QueueFeed &feed)
{
    if (RunInterrupted()) {
        std::printf("\nFinal state, when SIGINT ended the run:\n");
    } else {
        std::printf("\nFinal state, consumer at %s s:\n", FixedSecondsText(options.run.durationMs).c_str());
    }
    const std::vector<int32_t> owners = SlotOwners(feed.Queue());
    for (const SimulatedStream &s : streams) {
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

RunReport MakeReport(const Options &options, const std::vector<SimulatedStream> &streams, QueueFeed &feed)
{
    RunReport report;
    report.command = kName;
    report.input = {false, std::string(), "synthetic", true, options.run.durationMs, true, 0, options.streams};
    // Times in the JSON are in seconds. The consumer trims a frame as soon as
    // it has ended: a window of 0. A setting of play's alone stays null.
    report.settings = {
        {"synthetic_streams", int64_t{options.streams}},
        {"window", 0.0},
        {"lead", static_cast<double>(options.run.leadMs) / 1000.0},
        {"pacing", options.run.pacing},
        {"realtime", false},
        {"duration", static_cast<double>(options.run.durationMs) / 1000.0},
        {"video_kbps", int64_t{options.run.rates.videoKbps}},
        {"audio_kbps", int64_t{options.run.rates.audioKbps}},
        {"fps", static_cast<double>(options.run.rates.fpsMilli) / 1000.0},
    };
    for (const SimulatedStream &s : streams) {
        StreamRow row{s.id, KindName(s.kind), "synthetic", "1/1000", feed.Account(s.id)};
        if (s.kind == Kind::Audio) {
            row.properties.sampleRate = kSyntheticSampleRate;
        }
        report.streams.push_back(row);
    }
    report.peakSetFrames = feed.PeakSetFrames();
    report.peakSetBytes = feed.PeakSetBytes();
    return report;
}

// The report of a finished run, then the set cleared and the trace closed.
// Returns the exit code.
int Report(const Options &options, const std::vector<SimulatedStream> &streams, QueueFeed &feed,
           const std::vector<CueRow> &cues, TraceWriter &trace)
{
    RunReport report = MakeReport(options, streams, feed);
    report.cues = cues;
    report.interrupted = RunInterrupted();
    report.readComplete = !report.interrupted;
    if (!options.json) {
        std::printf("%" PRId32 " streams, %s s of media, producer %s s ahead of the consumer%s, cap %u bytes a "
                    "stream\n",
                    options.streams, FixedSecondsText(options.run.durationMs).c_str(),
                    FixedSecondsText(options.run.leadMs).c_str(), options.run.pacing ? " (paced)" : "",
                    SVR_QUEUE_MAX_BYTES);
        PrintAccountTables(report);
        PrintFinalState(options, streams, feed);
    }
    std::vector<int32_t> ids;
    for (const SimulatedStream &s : streams) {
        ids.push_back(s.id);
    }
    return EndRun(kName, ids, options.json, feed, trace, &report);
}

// Runs the simulation and reports it. *pReported is set once the report is
// out: a failure before has printed no more than its message.
int Simulate(const Options &options, bool *pReported)
{
    std::vector<SimulatedStream> streams = RotatedStreams(options.streams);
    TraceWriter trace;
    int rc = OpenTrace(kName, options.tracePath, &trace);
    if (rc != kExitOk) {
        return rc;
    }
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    QueueFeed feed(pstQueue);
    Simulation simulation(options.run, streams, feed, trace);
    InterruptWatch interrupt;
    if (simulation.Run()) {
        *pReported = true;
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

int RunQueue(const Arguments &args)
{
    Options options;
    const int rc = ParseOptions(args, &options);
    if (rc != kExitOk) {
        return rc;
    }
    bool reported = false;
    const int runRc = Simulate(options, &reported);
    return reported ? runRc : EndFailedStart(kName, options.json, runRc);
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
    "                  subtitle cues in it carry no text; its schema, that of\n"
    "                  play too: docs/report.schema.json)\n"
    "  --trace FILE    a CSV row per stream each time the media clock enters a\n"
    "                  new whole 100 ms, and at the end\n"
    "\n" KESTRANE_ACCOUNTS_HELP "\n"
    "Subtitle streams carry one 48-byte cue every 2 s, shown for 1.5 s.\n"
    "On a terminal, runs that take over a second show their progress on\n"
    "stderr. Example: kestrane queue --seconds 10 --video-kbps 20000 shows the\n"
    "video stream held at the cap; add --no-pacing to see it lose frames.\n"
    "SIGINT (Ctrl-C) ends a run with the report of what was done and exit\n"
    "code 130.\n",
    MakeOptionTable(kQueueOptions),
    RunQueue,
    kQueueDemo,
};

} // namespace kestrane
