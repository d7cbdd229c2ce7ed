// kestrane play: a media file replayed through a frame queue set, with its
// text subtitles cleaned as they play; and the last section of kestrane demo.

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

#include "play_cues.h"
#include "play_input.h"
#include "progress.h"
#include "queue_feed.h"
#include "subtitle_files.h"
#include "svr_squeue.h"
#include "tool.h"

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
};

using Clock = std::chrono::steady_clock;

// One row of the final table, plus the end time Feed needs for packets without times. added, bytes
// and peakBytes cover stored packets only, and notStored includes those in emptyNotStored. A row's
// position in the vector equals its id, the libavformat stream index.
struct Stream {
    int32_t id = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::string codecName;
    uint64_t added = 0;
    uint64_t bytes = 0;
    uint64_t notStored = 0;
    uint64_t emptyNotStored = 0;
    uint64_t capDiscards = 0;
    uint64_t peakBytes = 0;
    uint64_t played = 0;
    Clock::duration addTime{};
    bool haveEnd = false;
    int64_t lastEndMs = 0; // end of the stream's previous packet
};

// The consumer side: the media clock, the read cursors and the trimming.
class Player {
public:
    // The options and the vector are kept by reference and must outlive the player. The vector may
    // grow between calls, since AdvanceTo walks it afresh.
    Player(const PlayOptions &options, SVR_QUEUE_S *pstQueue, std::vector<Stream> &streams, int64_t totalMs)
        : options_(options), queue_(pstQueue), streams_(streams), rules_(DefaultMarkupRules()), totalMs_(totalMs)
    {
    }

    // Plays every frame that starts by targetMs, in time order over all
    // streams, then trims what ended more than the window ago.
    void AdvanceTo(int64_t targetMs)
    {
        // The first target starts the media clock and ties it to the wall clock. If the first
        // packet is at 0 ms, Feed asks for -500, so at real time that packet plays half a second
        // after the start.
        if (!clockSet_) {
            clockSet_ = true;
            clockMs_ = targetMs;
            clockStartMs_ = targetMs;
            wallStart_ = Clock::now();
        }
        // Merges the streams: each turn looks at the frame under every cursor, plays the earliest
        // one that is due and steps that cursor alone. With cursors at 40 and 20 and a target of
        // 30, the frame at 20 is played and the one at 40 waits for a later call. On equal times
        // the stream that comes first in the vector goes first.
        for (;;) {
            Stream *pNext = nullptr;
            const SVR_FRAME_S *pstNext = nullptr;
            for (Stream &s : streams_) {
                const SVR_FRAME_S *pstFrame = SvrQueGetNextFrame(queue_, s.id);
                if (pstFrame != nullptr && pstFrame->s64TimeStamp <= targetMs &&
                    (pstNext == nullptr || pstFrame->s64TimeStamp < pstNext->s64TimeStamp)) {
                    pNext = &s;
                    pstNext = pstFrame;
                }
            }
            if (pNext == nullptr) {
                break;
            }
            // The clock moves before the frame is played, so in real time a cue is printed when it
            // is due and not ahead of the wait.
            MoveClock(pstNext->s64TimeStamp);
            Play(*pNext, *pstNext);
            // At the end position the cursor waits for the next add; a
            // further step would wrap it round to the oldest frame.
            SvrQueSetNextFrame(queue_, pNext->id);
        }
        MoveClock(targetMs);
        // SvrQueClrFrameByTime takes a time of -1 for "none" and discards
        // such a frame at a limit of -1 or below, so a frame that really
        // starts at -1 ms would go unplayed: trimming waits for a limit of 0.
        const int64_t trimMs = clockMs_ - options_.windowMs;
        // With the default window, a clock at 5000 trims at 3000. This comes after the loop, so
        // frames due by the target are played before they can be trimmed.
        if (trimMs >= 0) {
            for (const Stream &s : streams_) {
                SvrQueClrFrameByTime(queue_, s.id, trimMs);
            }
        }
        // A text subtitle played above has cleared the line, and Due() then skips its 250 ms wait,
        // so after the first second the line comes back here at once.
        if (progress_.Due()) {
            std::string total = totalMs_ >= 0 ? " of " + ClockText(totalMs_) : std::string();
            progress_.Show("play: " + ClockText(clockMs_) + total);
        }
    }

private:
    // The clock never turns back. Packets of different streams can ask for an earlier time than
    // the last one, and a frame that starts before the clock plays without a wait.
    void MoveClock(int64_t ms)
    {
        if (ms <= clockMs_) {
            return;
        }
        clockMs_ = ms;
        if (options_.realtime) {
            // Held below some 30 years, so that the wall-clock deadline fits.
            const double wallMs = std::min(static_cast<double>(clockMs_ - clockStartMs_) / options_.speed, 1e12);
            // The deadline is counted from the fixed start, not from the previous frame, so time
            // spent playing does not add up to a drift. At speed 2, 10000 ms of media is due 5000
            // ms after the start.
            std::this_thread::sleep_until(wallStart_ + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double, std::milli>(wallMs)));
        }
    }

    void Play(Stream &s, const SVR_FRAME_S &stFrame)
    {
        s.played += 1;
        if (!IsTextSubtitle(s.codec)) {
            return;
        }
        // The library may report malformed markup on stderr while cleaning.
        progress_.Clear();
        const std::string shown = ShownCue(PacketCueText(s.codec, stFrame.pu8Payload, stFrame.u32PayloadSize), rules_);
        if (shown.empty()) {
            return;
        }
        std::printf("[%s] %s\n", ClockText(stFrame.s64TimeStamp).c_str(), shown.c_str());
        // Without the flush, cues going to a pipe would sit in the buffer instead of appearing at
        // their times.
        std::fflush(stdout);
    }

    const PlayOptions &options_;
    SVR_QUEUE_S *queue_;
    std::vector<Stream> &streams_;
    const MarkupRules rules_;
    int64_t totalMs_;
    ProgressLine progress_;
    bool clockSet_ = false;
    int64_t clockMs_ = 0;
    int64_t clockStartMs_ = 0;
    Clock::time_point wallStart_{};
};

void PrintTable(const std::vector<Stream> &streams)
{
    std::printf("\nstream  codec                 frames        bytes  cap-discarded   peak-held   played  us/add\n");
    for (const Stream &s : streams) {
        const double usPerAdd =
            s.added == 0 ? 0.0
                         : std::chrono::duration<double, std::micro>(s.addTime).count() / static_cast<double>(s.added);
        std::printf("%6" PRId32 "  %-20s %7" PRIu64 " %12" PRIu64 " %14" PRIu64 " %11" PRIu64 " %8" PRIu64 " %7.2f\n",
                    s.id, s.codecName.c_str(), s.added, s.bytes, s.capDiscards, s.peakBytes, s.played, usPerAdd);
    }
    for (const Stream &s : streams) {
        if (s.emptyNotStored != 0) {
            std::printf("stream %" PRId32 ": %" PRIu64 " empty packets not stored (a frame needs a payload)\n", s.id,
                        s.emptyNotStored);
        }
        // notStored counts the empty packets too: with 5 not stored, 2 of them empty, this line
        // reports the other 3.
        if (s.notStored != s.emptyNotStored) {
            std::printf("stream %" PRId32 ": %" PRIu64 " packets not stored (all %d slots taken, or no memory)\n", s.id,
                        s.notStored - s.emptyNotStored, SVR_QUEUE_STREAM_NUM);
        }
    }
}

// Clears the set and says what it still holds, which must be nothing.
void ClearAndCheck(SVR_QUEUE_S *pstQueue, QueueFeed &feed, const std::vector<Stream> &streams)
{
    SvrQueClrFrame(pstQueue);
    uint64_t frames = 0;
    uint64_t bytes = 0;
    for (const Stream &s : streams) {
        frames += static_cast<uint64_t>(SvrQueGetSize(pstQueue, s.id));
        bytes += feed.BytesHeld(s.id);
    }
    const std::vector<int32_t> owners = SlotOwners(pstQueue);
    const auto claimed = std::count_if(owners.begin(), owners.end(),
                                       [](int32_t s32Owner) { return s32Owner != SVR_QUEUE_FREE_STREAM_ID; });
    std::printf("after SvrQueClrFrame: %" PRIu64 " frames, %" PRIu64 " bytes held, %d slots claimed\n", frames, bytes,
                static_cast<int>(claimed));
}

// Some formats (MPEG-TS, for one) find streams as they go: each stream gets
// its row once libavformat knows it.
void AddNewStreams(const AVFormatContext *pFormat, std::vector<Stream> *pStreams)
{
    // Starting at the number of existing rows makes a call without new streams do nothing.
    // push_back can move the rows, so a reference to a Stream taken before this call must not be
    // used after it.
    for (size_t i = pStreams->size(); i < pFormat->nb_streams; ++i) {
        const AVCodecParameters *pPar = pFormat->streams[i]->codecpar;
        Stream s;
        s.id = static_cast<int32_t>(i);
        s.codec = pPar->codec_id;
        s.codecName = StreamDescription(*pPar);
        pStreams->push_back(s);
    }
}

// The producer: every packet into the set, the player following behind.
// Returns the read result that ended the loop.
int Feed(MediaInput &input, QueueFeed &feed, std::vector<Stream> &streams, Player &player)
{
    AVPacket *pPacket = input.pPacket;
    int64_t lastStartMs = INT64_MIN;
    for (;;) {
        const int rc = ReadPacket(&input);
        if (rc < 0) {
            // No more packets will come, so the read-ahead is dropped: the latest start among the
            // stored frames reaches every frame still waiting. If nothing was stored, the target
            // is 0.
            player.AdvanceTo(lastStartMs == INT64_MIN ? 0 : lastStartMs);
            return rc;
        }
        AddNewStreams(input.pFormat, &streams);
        // This has to follow AddNewStreams, which may just have made the row for this packet's
        // stream. A packet that still has no row is released and skipped.
        if (pPacket->stream_index < 0 || static_cast<size_t>(pPacket->stream_index) >= streams.size()) {
            av_packet_unref(pPacket);
            continue;
        }
        Stream &s = streams[static_cast<size_t>(pPacket->stream_index)];
        const AVRational timeBase = input.pFormat->streams[pPacket->stream_index]->time_base;
        // A packet with neither time takes the end of its stream's previous
        // packet, or 0 for a stream's first packet.
        const SVR_FRAME_S stFrame = MakeFrame(s.id, pPacket->data, static_cast<uint32_t>(pPacket->size),
                                              PacketTimeMs(*pPacket, timeBase, s.haveEnd ? s.lastEndMs : 0),
                                              PacketDurationMs(*pPacket, timeBase));
        s.haveEnd = true;
        // The end is kept even if the packet is not stored below. After a packet at 1000 ms
        // lasting 40 ms, one without times starts at 1040.
        s.lastEndMs = ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration);

        const AddOutcome outcome = feed.Add(stFrame);
        s.addTime += outcome.took;
        s.capDiscards += outcome.capDiscards;
        if (outcome.stored) {
            s.added += 1;
            s.bytes += stFrame.u32PayloadSize;
            // Measured before AdvanceTo trims, so the peak includes frames that are about to go.
            s.peakBytes = std::max(s.peakBytes, feed.BytesHeld(s.id));
            lastStartMs = std::max(lastStartMs, stFrame.s64TimeStamp);
        } else {
            s.notStored += 1;
            s.emptyNotStored += pPacket->size == 0 ? 1 : 0;
        }
        // The packet's data and size have had their last use; AdvanceTo needs only the time stamp,
        // which stFrame holds. With a packet at 3000 ms, the player then moves to 2500.
        av_packet_unref(pPacket);
        player.AdvanceTo(stFrame.s64TimeStamp - kReadAheadMs);
    }
}

// A read error is kept in readRc and reported only after the table and the clearing, so a file
// that breaks off still shows its figures and the queue set is still destroyed.
int PlayFile(const char *pszPath, const PlayOptions &options)
{
    MediaInput input;
    int rc = OpenMedia(kName, pszPath, &input);
    if (rc != kExitOk) {
        return rc;
    }
    std::vector<Stream> streams;
    AddNewStreams(input.pFormat, &streams);
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    QueueFeed feed(pstQueue);
    int readRc = 0;
    {
        // The inner scope ends the player before the table is printed: its ProgressLine wipes the
        // line from the terminal when destroyed.
        Player player(options, pstQueue, streams, MediaDurationMs(input));
        readRc = Feed(input, feed, streams, player);
    }
    PrintTable(streams);
    // Destroying releases only the set block: the frames go first.
    ClearAndCheck(pstQueue, feed, streams);
    SvrDestroryQueue(&pstQueue);
    std::fflush(stdout);
    if (!ReadReachedEnd(input, readRc)) {
        return Failure(kName, std::string("reading '") + pszPath + "' failed: " + AvError(readRc));
    }
    return kExitOk;
}

bool ParseSpeed(const char *text, double *out)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // NaN would pass both range tests, so isfinite is what refuses it. Text without a number
    // leaves end at its start and fails the first test. The lower limit also keeps MoveClock from
    // dividing by zero.
    if (*end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1000.0) {
        return false;
    }
    *out = value;
    return true;
}

enum PlayOption { kRealtime, kSpeed, kWindow };

// The speed option has no text for its value because RunPlay words that refusal itself; a missing
// value is reported as "a value".
const OptionSpec kPlayOptions[] = {
    {kRealtime, "realtime", 0, 0, nullptr},
    {kSpeed, "speed", 0, 1, nullptr},
    {kWindow, "window", 0, 1, "a number of milliseconds"},
};

int RunPlay(const Arguments &args)
{
    PlayOptions options;
    // Options apply in the order given, so the last of a repeated one wins. The final branch takes
    // whatever id the others did not match, so a new option needs its own branch before it.
    for (const GivenOption &option : args.options) {
        if (option.spec->id == kRealtime) {
            options.realtime = true;
        } else if (option.spec->id == kSpeed) {
            if (!ParseSpeed(option.values[0], &options.speed)) {
                return UsageError(kName,
                                  option.spelled + " " + option.values[0] + " refused: a factor from 0.01 to 1000");
            }
            // MoveClock uses the speed only when realtime is set, so without this the factor would
            // have no effect.
            options.realtime = true;
        } else if (!ParseUint32(option.values[0], &options.windowMs)) {
            return BadValue(kName, option);
        }
    }
    if (args.operands.empty()) {
        return UsageError(kName, "no FILE given");
    }
    if (args.operands.size() > 1) {
        return UsageError(kName, std::string("one FILE only, not also '") + args.operands[1] + "'");
    }
    return PlayFile(args.operands[0], options);
}

void DemoPlaySample()
{
#ifdef KESTRANE_SAMPLE_MEDIA
    const char *pszSample = KESTRANE_SAMPLE_MEDIA;
#else
    const char *pszSample = nullptr;
#endif
    // With no sample path or no readable file, the section explains itself and returns, and the
    // tour goes on.
    if (pszSample == nullptr || access(pszSample, R_OK) != 0) {
        std::printf("The sample media was not made (the build found no ffmpeg program); install ffmpeg\n"
                    "and build again to see it played.\n");
        return;
    }
    std::printf("kestrane play on the sample that the build made, in virtual time:\n"
                "  %s\n"
                "Every packet goes into a queue set; a consumer reads each stream with its\n"
                "cursor at the media clock, prints the subtitle cues cleaned of their markup\n"
                "at their times, and trims what is older than 2 s. The library reports the\n"
                "cue whose <i> is never closed. Then the table of each stream:\n\n",
                pszSample);
    // The introduction is flushed so that it comes out before anything the library writes to
    // stderr during play.
    std::fflush(stdout);
    // The defaults give the virtual time and the 2000 ms window that the text above promises, so
    // the two must change together. The tour goes on whatever PlayFile returns.
    PlayFile(pszSample, PlayOptions());
}

// RunDemo steps through the sections until it meets a null run, so the empty last entry must stay.
const DemoSection kPlayDemo[] = {{"Playing the sample media", DemoPlaySample}, {nullptr, nullptr}};

} // namespace

// The help text repeats kReadAheadMs, the default window and the limits in ParseSpeed as plain
// numbers, so a change to one of them has to be made here too.
extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set",
    "Usage: kestrane play [--realtime] [--speed X] [--window MS] FILE\n"
    "\n"
    "Reads FILE with libavformat and adds every packet to a queue set as a\n"
    "frame (stream id: the stream's index; time stamp and duration in ms). A\n"
    "consumer follows 500 ms of media behind the reader, reads each stream with\n"
    "its cursor at the media clock and trims, with SvrQueClrFrameByTime, what\n"
    "ended more than the window ago. Cues of text subtitles (SubRip, WebVTT,\n"
    "ASS/SSA, MP4 timed text) are cleaned of their markup as 'kestrane\n"
    "subtitles' cleans them and printed at their time as '[hh:mm:ss.mmm] text',\n"
    "the lines of a cue joined by ' / '; cues left empty are not printed. At the\n"
    "end a table shows per stream the frames and bytes added, the frames the\n"
    "5 MiB byte cap discarded, the most bytes held at once, the frames played\n"
    "and the mean time of one SvrQueAddFrame; then the set is cleared.\n"
    "\n"
    "  --realtime   pace the media clock by the wall clock (default: virtual\n"
    "               time, as fast as the file reads)\n"
    "  --speed X    pace at X times real time, 0.01 to 1000 (implies --realtime)\n"
    "  --window MS  keep played frames for MS ms of media (default 2000)\n"
    "\n"
    "A packet without a presentation time takes its decode time; one with\n"
    "neither takes the end of its stream's previous packet (0 for a stream's\n"
    "first one). On a terminal, runs that take over a second show the media\n"
    "clock on stderr. A damaged or cut file plays as far as it reads; the exit\n"
    "code is 0 when reading ends at the end of the file, 1 with libavformat's\n"
    "message when it fails before, and 1 when FILE cannot be opened.\n",
    MakeOptionTable(kPlayOptions),
    RunPlay,
    kPlayDemo,
};

} // namespace kestrane
