// kestrane play: a media file replayed through a frame queue set, with its
// text subtitles cleaned as they play; and the last section of kestrane demo.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "cli/numbers.h"
#include "media/packet_cues.h"
#include "media/packet_times.h"
#include "media/media_input.h"
#include "cli/progress.h"
#include "cli/time_text.h"
#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/run_end.h"
#include "text/cue_cleaner.h"
#include "svr_squeue.h"
#include "cli/command_table.h"
#include "commands/play_options.h"
#include "queue/trace.h"

namespace kestrane {
namespace {

constexpr const char *kName = "play";

// How far the reader runs ahead of the media clock, as a demuxer's buffer
// would.
constexpr int64_t kReadAheadMs = 500;

struct PlayOptions {
    bool realtime = false;
    double speed = 1.0;
    uint32_t windowMs = 2000;
    bool pacing = true;
    bool json = false;
    std::string tracePath;
    bool zeroStart = false;
    int64_t startMs = -1;    // --start, -1 when not given
    int64_t durationMs = -1; // --duration, -1 when not given
    int64_t timeoutMs = -1;  // --timeout, -1 when not given
    StreamChoice streams;
    std::string streamsText = "all";
};

using Clock = std::chrono::steady_clock;

struct Stream {
    int32_t id = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::string kind;
    std::string codecName;
    std::string timeBase;
    bool chosen = true;
    uint64_t emptyNotStored = 0;
    bool haveEnd = false;
    int64_t lastEndMs = 0; // end of the stream's previous packet
    StreamProperties properties;
};

// The consumer side: the media clock, the read cursors, the trimming, the
// cues and the trace.
class Player {
public:
    Player(const PlayOptions &options, QueueFeed &feed, std::vector<Stream> &streams, int64_t totalMs,
           TraceWriter &trace)
        : options_(options), feed_(feed), streams_(streams), rules_(DefaultMarkupRules()), totalMs_(totalMs),
          trace_(trace)
    {
        StreamsChanged();
    }

    // Plays every frame that starts by targetMs, in time order over all
    // streams, then trims what ended more than the window ago.
    void AdvanceTo(int64_t targetMs)
    {
        // What SIGINT ends is left as it stands, for the report.
        if (RunInterrupted()) {
            return;
        }
        if (!clockSet_) {
            clockSet_ = true;
            clockMs_ = targetMs;
            clockStartMs_ = targetMs;
            wallStart_ = Clock::now();
        }
        for (;;) {
            const Stream *pNext = nullptr;
            const SVR_FRAME_S *pstNext = nullptr;
            for (int32_t id : ids_) {
                const SVR_FRAME_S *pstFrame = feed_.NextToPlay(id);
                if (pstFrame != nullptr && pstFrame->s64TimeStamp <= targetMs &&
                    (pstNext == nullptr || pstFrame->s64TimeStamp < pstNext->s64TimeStamp)) {
                    pNext = &streams_[static_cast<size_t>(id)];
                    pstNext = pstFrame;
                }
            }
            if (pNext == nullptr || RunInterrupted()) {
                break;
            }
            MoveClock(pstNext->s64TimeStamp);
            Play(*pNext, *pstNext);
        }
        MoveClock(targetMs);
        // SvrQueClrFrameByTime takes a time of -1 for "none" and discards
        // such a frame at a limit of -1 or below, so a frame that really
        // starts at -1 ms would go unplayed: trimming waits for a limit of 0.
        const int64_t trimMs = clockMs_ - options_.windowMs;
        if (trimMs >= 0) {
            for (int32_t id : ids_) {
                feed_.TrimEnded(id, trimMs);
            }
        }
        trace_.At(clockMs_, feed_, ids_);
        if (progress_.Due()) {
            std::string total = totalMs_ >= 0 ? " of " + ClockText(totalMs_) : std::string();
            progress_.Show("play: " + ClockText(clockMs_) + total);
        }
    }

    // The reader waits: the media clock runs on until the stream's next
    // frame has been played.
    void PlayNextOf(int32_t s32StreamId)
    {
        const SVR_FRAME_S *pstFrame = feed_.NextToPlay(s32StreamId);
        if (pstFrame != nullptr) {
            AdvanceTo(clockSet_ ? std::max(clockMs_, pstFrame->s64TimeStamp) : pstFrame->s64TimeStamp);
        }
    }

    // The streams chosen, after a new one was found.
    void StreamsChanged()
    {
        ids_.clear();
        for (const Stream &s : streams_) {
            if (s.chosen) {
                ids_.push_back(s.id);
            }
        }
    }

    void Finish() { trace_.Final(clockMs_, feed_, ids_); }

    const std::vector<int32_t> &Ids() const { return ids_; }
    std::vector<CueRow> &Cues() { return cues_; }

private:
    void MoveClock(int64_t ms)
    {
        if (ms <= clockMs_) {
            return;
        }
        clockMs_ = ms;
        if (options_.realtime) {
            // Held below some 30 years, so that the wall-clock deadline fits.
            const double wallMs = std::min(static_cast<double>(clockMs_ - clockStartMs_) / options_.speed, 1e12);
            SleepUnlessInterrupted(wallStart_ + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double, std::milli>(wallMs)));
        }
    }

    void Play(const Stream &s, const SVR_FRAME_S &stFrame)
    {
        if (IsTextSubtitle(s.codec)) {
            Show(s, stFrame);
        }
        feed_.Played(s.id);
    }

    void Show(const Stream &s, const SVR_FRAME_S &stFrame)
    {
        // The library may report malformed markup on stderr while cleaning.
        progress_.Clear();
        const std::string shown = ShownCue(PacketCueText(s.codec, stFrame.pu8Payload, stFrame.u32PayloadSize), rules_);
        if (shown.empty()) {
            return;
        }
        if (options_.json) {
            cues_.push_back({s.id, stFrame.s64TimeStamp, stFrame.u32Duration != 0,
                             ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration), true, shown});
            return;
        }
        std::printf("%s %s\n", CueTimesText(stFrame.s64TimeStamp, stFrame.u32Duration).c_str(), shown.c_str());
        std::fflush(stdout);
    }

    const PlayOptions &options_;
    QueueFeed &feed_;
    std::vector<Stream> &streams_;
    const MarkupRules rules_;
    int64_t totalMs_;
    TraceWriter &trace_;
    std::vector<int32_t> ids_;
    std::vector<CueRow> cues_;
    ProgressLine progress_;
    bool clockSet_ = false;
    int64_t clockMs_ = 0;
    int64_t clockStartMs_ = 0;
    Clock::time_point wallStart_{};
};

// What the JSON report says of a stream besides its accounts, under
// ffprobe's names.
StreamProperties PropertiesOf(const AVStream &stream)
{
    const AVCodecParameters &par = *stream.codecpar;
    StreamProperties p;
    if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
        p.width = par.width;
        p.height = par.height;
    } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
        p.sampleRate = par.sample_rate;
        p.channels = par.ch_layout.nb_channels;
    }
    for (int bit = 0; bit < 31; ++bit) {
        const char *pszName = (stream.disposition & (1 << bit)) != 0 ? av_disposition_to_string(1 << bit) : nullptr;
        if (pszName != nullptr) {
            p.dispositions.push_back(pszName);
        }
    }
    for (const char *pszTag : {"language", "title"}) {
        const AVDictionaryEntry *pEntry = av_dict_get(stream.metadata, pszTag, nullptr, 0);
        if (pEntry != nullptr) {
            (pszTag[0] == 'l' ? p.language : p.title) = std::string(pEntry->value);
        }
    }
    return p;
}

// Some formats (MPEG-TS, for one) find streams as they go: each stream gets
// its row once libavformat knows it. Returns true when there is a new one.
bool AddNewStreams(const AVFormatContext *pFormat, const PlayOptions &options, std::vector<Stream> *pStreams)
{
    const size_t before = pStreams->size();
    for (size_t i = before; i < pFormat->nb_streams; ++i) {
        AVStream *pAvStream = pFormat->streams[i];
        const AVCodecParameters *pPar = pAvStream->codecpar;
        Stream s;
        s.id = static_cast<int32_t>(i);
        s.codec = pPar->codec_id;
        s.kind = StreamKind(*pPar);
        s.codecName = avcodec_get_name(pPar->codec_id);
        s.timeBase = TimeBaseText(pAvStream->time_base.num, pAvStream->time_base.den);
        s.properties = PropertiesOf(*pAvStream);
        s.chosen = IsChosen(options.streams, static_cast<unsigned>(i), pPar->codec_type);
        if (!s.chosen) {
            pAvStream->discard = AVDISCARD_ALL;
        }
        pStreams->push_back(s);
    }
    return pStreams->size() != before;
}

// Where reading stops with --duration, by ffprobe's -read_intervals rules:
// at the first packet of a chosen stream whose time (or, lacking one, the
// last time read) is the duration or more after the first time read.
class ReadLimit {
public:
    explicit ReadLimit(int64_t durationMs) : active_(durationMs >= 0), durationUs_(durationMs * 1000) {}

    bool Reached(const AVPacket &packet, AVRational timeBase)
    {
        if (!active_) {
            return false;
        }
        const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (ts != AV_NOPTS_VALUE) {
            currentUs_ = av_rescale_q(ts, timeBase, AV_TIME_BASE_Q);
        }
        if (currentUs_ == AV_NOPTS_VALUE) {
            return false;
        }
        if (!haveStart_) {
            haveStart_ = true;
            endUs_ = currentUs_ > INT64_MAX - durationUs_ ? INT64_MAX : currentUs_ + durationUs_;
        }
        return currentUs_ >= endUs_;
    }

private:
    bool active_;
    int64_t durationUs_;
    bool haveStart_ = false;
    int64_t currentUs_ = AV_NOPTS_VALUE;
    int64_t endUs_ = 0;
};

// The producer: every packet into the set, the player following behind.
// Returns the read result that ended the loop (AVERROR_EOF also when the
// --duration ended it).
int Feed(MediaInput &input, const PlayOptions &options, int64_t shiftUs, QueueFeed &feed, std::vector<Stream> &streams,
         Player &player)
{
    AVPacket *pPacket = input.pPacket;
    int64_t lastStartMs = INT64_MIN;
    ReadLimit limit(options.durationMs);
    for (;;) {
        if (RunInterrupted()) {
            return AVERROR_EXIT;
        }
        int rc = ReadPacket(&input);
        if (rc >= 0 && AddNewStreams(input.pFormat, options, &streams)) {
            player.StreamsChanged();
        }
        const bool known = rc >= 0 && pPacket->stream_index >= 0 &&
                           static_cast<size_t>(pPacket->stream_index) < streams.size() &&
                           streams[static_cast<size_t>(pPacket->stream_index)].chosen;
        if (rc >= 0 && !known) {
            av_packet_unref(pPacket);
            continue;
        }
        const AVRational timeBase =
            rc >= 0 ? input.pFormat->streams[pPacket->stream_index]->time_base : AVRational{0, 1};
        if (rc >= 0 && limit.Reached(*pPacket, timeBase)) {
            av_packet_unref(pPacket);
            rc = AVERROR_EOF;
        }
        if (rc < 0) {
            // Played out, unless SIGINT ended the reading.
            player.AdvanceTo(lastStartMs == INT64_MIN ? 0 : lastStartMs);
            return rc;
        }
        Stream &s = streams[static_cast<size_t>(pPacket->stream_index)];
        // A packet with neither time takes the end of its stream's previous
        // packet, or 0 for a stream's first packet.
        const PacketTimes times = PacketTimesMs(*pPacket, timeBase, shiftUs, s.haveEnd ? s.lastEndMs : 0);
        const SVR_FRAME_S stFrame =
            MakeFrame(s.id, pPacket->data, static_cast<uint32_t>(pPacket->size), times.startMs, times.durationMs);
        s.haveEnd = true;
        s.lastEndMs = ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration);
        // Paced, the reader waits while the consumer plays whatever the cap
        // would otherwise discard unplayed.
        while (options.pacing && feed.AddWouldDiscardUnplayed(s.id) && feed.NextToPlay(s.id) != nullptr) {
            player.PlayNextOf(s.id);
        }
        const AddOutcome outcome = feed.Add(stFrame);
        if (outcome.stored) {
            lastStartMs = std::max(lastStartMs, stFrame.s64TimeStamp);
        } else if (pPacket->size == 0) {
            s.emptyNotStored += 1;
        }
        av_packet_unref(pPacket);
        player.AdvanceTo(stFrame.s64TimeStamp - kReadAheadMs);
    }
}

RunReport MakeReport(const char *pszPath, const MediaInput &input, const PlayOptions &options,
                     const std::vector<Stream> &streams, QueueFeed &feed)
{
    RunReport report;
    report.command = kName;
    const int64_t startUs = MediaStartUs(input);
    const int64_t durationMs = MediaDurationMs(input);
    report.input = {true,
                    pszPath,
                    input.pFormat->iformat->name,
                    durationMs >= 0,
                    durationMs,
                    startUs != AV_NOPTS_VALUE,
                    startUs == AV_NOPTS_VALUE ? 0 : av_rescale_q(startUs, AV_TIME_BASE_Q, AVRational{1, 1000}),
                    static_cast<int64_t>(input.pFormat->nb_streams)};
    // Times in the JSON are in seconds; a setting not given stays null there.
    auto seconds = [](int64_t ms) { return static_cast<double>(ms) / 1000.0; };
    report.settings = {
        {"streams", options.streamsText}, {"window", seconds(options.windowMs)}, {"lead", seconds(kReadAheadMs)},
        {"pacing", options.pacing},       {"zero_start", options.zeroStart},     {"realtime", options.realtime},
    };
    if (options.realtime) {
        report.settings.push_back({"speed", options.speed});
    }
    for (const auto &[name, ms] : {std::pair{"start", options.startMs}, std::pair{"duration", options.durationMs},
                                   std::pair{"timeout", options.timeoutMs}}) {
        if (ms >= 0) {
            report.settings.push_back({name, seconds(ms)});
        }
    }
    for (const Stream &s : streams) {
        if (s.chosen) {
            StreamRow row{s.id, s.kind, s.codecName, s.timeBase, feed.Account(s.id)};
            row.properties = s.properties;
            report.streams.push_back(row);
        }
    }
    report.peakSetFrames = feed.PeakSetFrames();
    report.peakSetBytes = feed.PeakSetBytes();
    return report;
}

void PrintNotStored(const std::vector<Stream> &streams, QueueFeed &feed)
{
    for (const Stream &s : streams) {
        if (!s.chosen) {
            continue;
        }
        const uint64_t notStored = feed.Account(s.id).notStored;
        if (s.emptyNotStored != 0) {
            std::printf("stream %" PRId32 ": %" PRIu64 " empty packets not stored (a frame needs a payload)\n", s.id,
                        s.emptyNotStored);
        }
        if (notStored != s.emptyNotStored) {
            std::printf("stream %" PRId32 ": %" PRIu64 " packets not stored (all %d slots taken, or no memory)\n", s.id,
                        notStored - s.emptyNotStored, SVR_QUEUE_STREAM_NUM);
        }
    }
}

// Once at the top, when the file does not start at 0.
void PrintStart(const MediaInput &input, const PlayOptions &options)
{
    const int64_t startUs = MediaStartUs(input);
    if (startUs == AV_NOPTS_VALUE || startUs == 0) {
        return;
    }
    const std::string start = ClockText(av_rescale_q(startUs, AV_TIME_BASE_Q, AVRational{1, 1000}));
    if (options.zeroStart) {
        std::printf("file start %s: times count from it (--zero-start)\n", start.c_str());
    } else {
        std::printf("file start %s: times are the file's own (--zero-start counts from the start)\n", start.c_str());
    }
}

// The trace must not be the file played.
bool SameFile(const char *pszA, const std::string &b)
{
    struct stat stA {};
    struct stat stB {};
    return stat(pszA, &stA) == 0 && stat(b.c_str(), &stB) == 0 && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

// Plays the file. *pReported is set once the report is out: a failure before
// has printed no more than its message.
int PlayFile(const char *pszPath, const PlayOptions &options, bool *pReported)
{
    if (!options.tracePath.empty() && SameFile(pszPath, options.tracePath)) {
        return UsageError(kName, "--trace '" + options.tracePath + "' is the file played; it stays as it is");
    }
    if (options.startMs >= 0 && IsStreamedPath(pszPath)) {
        return Failure(kName, std::string("--start needs a file to seek in; '") + pszPath + "' is read as a stream");
    }
    MediaInput input;
    // SIGINT, once the run has started, ends a read that waits on a pipe.
    input.interrupt = {InterruptCallback, nullptr};
    int rc = OpenMedia(kName, pszPath, options.timeoutMs, &input);
    if (rc != kExitOk) {
        return rc;
    }
    rc = ApplyStreamChoice(kName, pszPath, options.streams, &input);
    if (rc != kExitOk) {
        return rc;
    }
    const int64_t fileStartUs = MediaStartUs(input);
    const int64_t shiftUs = options.zeroStart && fileStartUs != AV_NOPTS_VALUE ? fileStartUs : 0;
    if (options.startMs >= 0) {
        rc = SeekMedia(kName, pszPath, options.startMs * 1000 + shiftUs, &input);
        if (rc != kExitOk) {
            return rc;
        }
    }
    TraceWriter trace;
    rc = OpenTrace(kName, options.tracePath, &trace);
    if (rc != kExitOk) {
        return rc;
    }
    std::vector<Stream> streams;
    AddNewStreams(input.pFormat, options, &streams);
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    if (!options.json) {
        PrintStart(input, options);
    }
    QueueFeed feed(pstQueue);
    Player player(options, feed, streams, MediaDurationMs(input), trace);
    InterruptWatch interrupt;
    const int readRc = Feed(input, options, shiftUs, feed, streams, player);
    player.Finish();
    RunReport report = MakeReport(pszPath, input, options, streams, feed);
    report.cues = std::move(player.Cues());
    report.interrupted = RunInterrupted();
    report.readComplete = !report.interrupted && ReadReachedEnd(input, readRc);
    if (!report.readComplete && !report.interrupted) {
        report.readError = AvError(readRc);
    }
    if (!options.json) {
        PrintAccountTables(report);
        PrintNotStored(streams, feed);
    }
    *pReported = true;
    rc = EndRun(kName, player.Ids(), options.json, feed, trace, &report);
    // Destroying releases only the set block: the frames went first.
    SvrDestroryQueue(&pstQueue);
    return rc;
}

bool ParseSpeed(const char *text, double *out)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1000.0) {
        return false;
    }
    *out = value;
    return true;
}

int ParsePlayOption(const GivenOption &option, PlayOptions *pOptions)
{
    const char *value = option.values[0];
    const PlayOption id = OptionId<PlayOption>(option);
    switch (id) {
    case PlayOption::kRealtime:
        pOptions->realtime = true;
        return kExitOk;
    case PlayOption::kSpeed:
        if (!ParseSpeed(value, &pOptions->speed)) {
            return UsageError(kName, option.spelled + " " + value + " refused: a factor from 0.01 to 1000");
        }
        pOptions->realtime = true;
        return kExitOk;
    case PlayOption::kWindow:
        return ParseUint32(value, &pOptions->windowMs) ? kExitOk : BadValue(kName, option);
    case PlayOption::kNoPacing:
        pOptions->pacing = false;
        return kExitOk;
    case PlayOption::kJson:
        pOptions->json = true;
        return kExitOk;
    case PlayOption::kTrace:
        return TakeTracePath(kName, option, &pOptions->tracePath);
    case PlayOption::kZeroStart:
        pOptions->zeroStart = true;
        return kExitOk;
    case PlayOption::kStart:
    case PlayOption::kDuration:
    case PlayOption::kTimeout: {
        int64_t ms = 0;
        if (!ParseThousandths(value, 100000000, &ms) || (id == PlayOption::kTimeout && ms == 0)) {
            return BadValue(kName, option);
        }
        (id == PlayOption::kStart      ? pOptions->startMs
         : id == PlayOption::kDuration ? pOptions->durationMs
                                       : pOptions->timeoutMs) = ms;
        return kExitOk;
    }
    case PlayOption::kStreams:
        if (!ParseStreamChoice(value, &pOptions->streams)) {
            return BadValue(kName, option);
        }
        pOptions->streamsText = value;
        return kExitOk;
    }
    return kExitOk;
}

int RunPlay(const Arguments &args)
{
    PlayOptions options;
    for (const GivenOption &option : args.options) {
        const int rc = ParsePlayOption(option, &options);
        if (rc != kExitOk) {
            return rc;
        }
    }
    if (args.operands.empty()) {
        return UsageError(kName, "no FILE given");
    }
    if (args.operands.size() > 1) {
        return UsageError(kName, std::string("one FILE only, not also '") + args.operands[1] + "'");
    }
    bool reported = false;
    const int rc = PlayFile(args.operands[0], options, &reported);
    return reported ? rc : EndFailedStart(kName, options.json, rc);
}

void DemoPlaySample()
{
#ifdef KESTRANE_SAMPLE_MEDIA
    const char *pszSample = KESTRANE_SAMPLE_MEDIA;
#else
    const char *pszSample = nullptr;
#endif
    if (pszSample == nullptr || access(pszSample, R_OK) != 0) {
        std::printf("The sample media was not made (the build found no ffmpeg program); install ffmpeg\n"
                    "and build again to see it played.\n");
        return;
    }
    std::printf("kestrane play on the sample that the build made, in virtual time:\n"
                "  %s\n"
                "Every packet goes into a queue set; a consumer reads each stream with its\n"
                "cursor at the media clock, prints the subtitle cues cleaned of their markup\n"
                "with their start and end, and trims what is older than 2 s. The library\n"
                "reports the cue whose <i> is never closed. Then the accounts of each stream:\n\n",
                pszSample);
    std::fflush(stdout);
    bool reported = false;
    PlayFile(pszSample, PlayOptions(), &reported);
}

const DemoSection kPlayDemo[] = {{"Playing the sample media", DemoPlaySample}, {nullptr, nullptr}};

} // namespace

extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set",
    "Usage: kestrane play [--realtime] [--speed X] [--window MS] [--no-pacing]\n"
    "                     [--streams LIST] [--start S] [--duration S] [--zero-start]\n"
    "                     [--json] [--trace FILE.csv] [--timeout S] FILE\n"
    "\n"
    "Reads FILE (or standard input for '-') with libavformat and adds every\n"
    "packet to a queue set as a frame (stream id: the stream's number; time\n"
    "stamp and duration in ms). A consumer follows 500 ms of media behind the\n"
    "reader, reads each stream with its cursor at the media clock and trims,\n"
    "with SvrQueClrFrameByTime, what ended more than the window ago. The reader\n"
    "is paced: before each add that would make the 5 MiB byte cap discard a\n"
    "frame not yet played, it waits while the consumer plays on, so that no\n"
    "frame is lost unplayed at any bit rate. Cues of text subtitles (SubRip,\n"
    "WebVTT, ASS/SSA, MP4 timed text) are cleaned of their markup as 'kestrane\n"
    "subtitles' cleans them and printed as they play, as\n"
    "'[hh:mm:ss.mmm --> hh:mm:ss.mmm] text' (the end 'unknown' when the packet\n"
    "has no duration), the lines of a cue joined by ' / '; cues left empty are\n"
    "not printed. A file that does not start at 0 says its start first. Two\n"
    "tables of the accounts end the run; then the set is cleared.\n"
    "\n"
    "  --realtime      pace the media clock by the wall clock (default: virtual\n"
    "                  time, as fast as the file reads)\n"
    "  --speed X       pace at X times real time, 0.01 to 1000 (implies --realtime)\n"
    "  --window MS     keep played frames for MS ms of media (default 2000)\n"
    "  --no-pacing     the reader always runs 500 ms ahead, and the cap discards\n"
    "                  what it must, played or not\n"
    "  --streams LIST  the streams that go into the set: stream numbers and v,\n"
    "                  a, s (every video, audio, subtitle stream), joined by\n"
    "                  commas (default: all)\n"
    "  --start S       seek to the key frame at or before S seconds first\n"
    "  --duration S    stop reading at the first packet S seconds or more after\n"
    "                  the first one read (so --start S --duration D reads what\n"
    "                  ffprobe -read_intervals S%+D does)\n"
    "  --zero-start    count times from the file's start, as ffmpeg's subtitle\n"
    "                  output does (also for --start)\n"
    "  --json          one JSON document on stdout instead of the text (its\n"
    "                  schema: docs/report.schema.json); a failure prints the\n"
    "                  document of the error\n"
    "  --trace FILE    a CSV row per stream each time the media clock enters a\n"
    "                  new whole 100 ms, and at the end\n"
    "  --timeout S     give up when standard input or a FIFO brings nothing for\n"
    "                  S seconds at the start (default: wait; Ctrl-C ends it)\n"
    "\n" KESTRANE_ACCOUNTS_HELP "\n"
    "A packet without a presentation time takes its decode time; one with\n"
    "neither takes the end of its stream's previous packet (0 for a stream's\n"
    "first one). Only files and standard input are read, never URLs. On a\n"
    "terminal, runs that take over a second show the media clock on stderr. A\n"
    "damaged or cut file plays as far as it reads; the exit code is 0 when\n"
    "reading ends at the end of the file (or of --duration), 1 with\n"
    "libavformat's message when it fails before (after the report), and 1\n"
    "when FILE cannot be opened. SIGINT (Ctrl-C) once the file is open ends\n"
    "the run with the report of what was done (interrupted: true in the\n"
    "JSON) and exit code 130; a second one ends it at once.\n",
    MakeOptionTable(kPlayOptions),
    RunPlay,
    kPlayDemo,
};

} // namespace kestrane
