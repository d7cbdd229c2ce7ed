// kestrane play: a media file replayed through a frame queue set, with its
// text subtitles cleaned as they play; and the last section of kestrane demo.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "progress.h"
#include "subtitle_files.h"
#include "svr_squeue.h"
#include "tool.h"

namespace kestrane {
namespace {

constexpr const char *kName = "play";

// How far the reader runs ahead of the media clock, as a demuxer's buffer
// would.
constexpr int64_t kReadAheadMs = 500;
// Times from a damaged file are held inside this bound (some 30000 years),
// so that the clock arithmetic cannot overflow.
constexpr int64_t kTimeLimitMs = INT64_C(1000000000000000);
// A demuxer that keeps asking to be called again is given up on after this
// many calls in a row.
constexpr int kMaxAgainInARow = 1000;

struct PlayOptions {
    bool realtime = false;
    double speed = 1.0;
    uint32_t windowMs = 2000;
};

using Clock = std::chrono::steady_clock;

struct Stream {
    int32_t id = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::string codecName;
    uint64_t added = 0;
    uint64_t bytes = 0;
    uint64_t notStored = 0;
    uint64_t emptyNotStored = 0;
    uint64_t capDiscards = 0;
    uint32_t peakBytes = 0;
    uint64_t played = 0;
    Clock::duration addTime{};
    bool haveEnd = false;
    int64_t lastEndMs = 0; // end of the stream's previous packet
};

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) != 0) {
        std::snprintf(text, sizeof(text), "error %d", code);
    }
    return text;
}

int64_t ClampTime(int64_t ms)
{
    return std::max(-kTimeLimitMs, std::min(ms, kTimeLimitMs));
}

// "hh:mm:ss.mmm"; hours grow past two digits when they must.
std::string ClockText(int64_t ms)
{
    const char *sign = ms < 0 ? "-" : "";
    const uint64_t u = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    char text[48];
    std::snprintf(text, sizeof(text), "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, sign,
                  u / 3600000, u / 60000 % 60, u / 1000 % 60, u % 1000);
    return text;
}

bool IsTextSubtitle(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
        return true;
    default:
        return false;
    }
}

// ASS/SSA events come as "ReadOrder,Layer,Style,Name,MarginL,MarginR,
// MarginV,Effect,Text" (older muxers: a whole "Dialogue: ..." line, one field
// more); the text is everything after the last of those commas. Its line
// breaks are written \N (hard) and \n (soft), its hard space \h.
std::string AssEventText(const std::string &event)
{
    int commas = event.compare(0, 9, "Dialogue:") == 0 ? 9 : 8;
    size_t pos = 0;
    for (; pos < event.size() && commas > 0; ++pos) {
        if (event[pos] == ',') {
            --commas;
        }
    }
    if (commas > 0) {
        return std::string();
    }
    std::string text;
    for (size_t i = pos; i < event.size(); ++i) {
        if (event[i] == '\\' && i + 1 < event.size()) {
            const char next = event[i + 1];
            if (next == 'N') {
                text += '\n';
                ++i;
                continue;
            }
            if (next == 'n' || next == 'h') {
                text += ' ';
                ++i;
                continue;
            }
        }
        text += event[i];
    }
    return text;
}

// The cue text that a subtitle packet of a text codec carries, its lines
// separated by LF.
std::string PacketCueText(AVCodecID codec, const uint8_t *pu8Data, uint32_t u32Size)
{
    std::string text;
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        // A 2-byte big-endian length, the text, then style boxes (ignored).
        if (u32Size < 2) {
            return text;
        }
        const uint32_t u32Len = std::min<uint32_t>((uint32_t{pu8Data[0]} << 8) | pu8Data[1], u32Size - 2);
        text.assign(reinterpret_cast<const char *>(pu8Data) + 2, u32Len);
    } else {
        text.assign(reinterpret_cast<const char *>(pu8Data), u32Size);
    }
    // Cue texts are C strings to the players that show them: a NUL ends one.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    if (codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA) {
        text = AssEventText(text);
    }
    return text;
}

// The cleaned lines of a cue joined by " / "; lines that cleaning left empty
// are dropped.
std::string ShownCue(std::string text, const MarkupRules &rules)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const std::string cleaned = CleanCueText(std::move(text), rules);
    std::string shown;
    size_t start = 0;
    while (start <= cleaned.size()) {
        size_t end = cleaned.find('\n', start);
        if (end == std::string::npos) {
            end = cleaned.size();
        }
        std::string line = cleaned.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos) {
            if (!shown.empty()) {
                shown += " / ";
            }
            shown += line;
        }
        start = end + 1;
    }
    // A file's bytes do not get to drive the terminal.
    for (char &c : shown) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            c = '?';
        }
    }
    return shown;
}

// The consumer side: the media clock, the read cursors and the trimming.
class Player {
public:
    Player(const PlayOptions &options, SVR_QUEUE_S *pstQueue, std::vector<Stream> &streams, int64_t totalMs)
        : options_(options), queue_(pstQueue), streams_(streams), rules_(DefaultMarkupRules()), totalMs_(totalMs)
    {
    }

    // Plays every frame that starts by targetMs, in time order over all
    // streams, then trims what ended more than the window ago.
    void AdvanceTo(int64_t targetMs)
    {
        if (!clockSet_) {
            clockSet_ = true;
            clockMs_ = targetMs;
            clockStartMs_ = targetMs;
            wallStart_ = Clock::now();
        }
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
        if (trimMs >= 0) {
            for (const Stream &s : streams_) {
                SvrQueClrFrameByTime(queue_, s.id, trimMs);
            }
        }
        if (progress_.Due()) {
            std::string total = totalMs_ >= 0 ? " of " + ClockText(totalMs_) : std::string();
            progress_.Show("play: " + ClockText(clockMs_) + total);
        }
    }

private:
    void MoveClock(int64_t ms)
    {
        if (ms <= clockMs_) {
            return;
        }
        clockMs_ = ms;
        if (options_.realtime) {
            // Held below some 30 years, so that the wall-clock deadline fits.
            const double wallMs =
                std::min(static_cast<double>(clockMs_ - clockStartMs_) / options_.speed, 1e12);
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

// The frame's time in ms. A packet without a presentation time takes its
// decode time; one with neither takes the end of its stream's previous
// packet, or 0 for a stream's first packet.
int64_t PacketTimeMs(const AVPacket &packet, AVRational timeBase, const Stream &s)
{
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts != AV_NOPTS_VALUE && timeBase.num > 0 && timeBase.den > 0) {
        const int64_t ms = av_rescale_q(ts, timeBase, AVRational{1, 1000});
        if (ms != AV_NOPTS_VALUE) {
            return ClampTime(ms);
        }
    }
    return s.haveEnd ? s.lastEndMs : 0;
}

uint32_t PacketDurationMs(const AVPacket &packet, AVRational timeBase)
{
    if (packet.duration <= 0 || timeBase.num <= 0 || timeBase.den <= 0) {
        return 0;
    }
    const int64_t ms = av_rescale_q(packet.duration, timeBase, AVRational{1, 1000});
    return ms <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

void PrintTable(const std::vector<Stream> &streams)
{
    std::printf("\nstream  codec                 frames        bytes  cap-discarded   peak-held   played  us/add\n");
    for (const Stream &s : streams) {
        const double usPerAdd =
            s.added == 0 ? 0.0
                         : std::chrono::duration<double, std::micro>(s.addTime).count() / static_cast<double>(s.added);
        std::printf("%6" PRId32 "  %-20s %7" PRIu64 " %12" PRIu64 " %14" PRIu64 " %11" PRIu32 " %8" PRIu64
                    " %7.2f\n",
                    s.id, s.codecName.c_str(), s.added, s.bytes, s.capDiscards, s.peakBytes, s.played, usPerAdd);
    }
    for (const Stream &s : streams) {
        if (s.emptyNotStored != 0) {
            std::printf("stream %" PRId32 ": %" PRIu64 " empty packets not stored (a frame needs a payload)\n", s.id,
                        s.emptyNotStored);
        }
        if (s.notStored != s.emptyNotStored) {
            std::printf("stream %" PRId32 ": %" PRIu64 " packets not stored (all %d slots taken, or no memory)\n",
                        s.id, s.notStored - s.emptyNotStored, SVR_QUEUE_STREAM_NUM);
        }
    }
}

// Clears the set and says what it still holds, which must be nothing.
void ClearAndCheck(SVR_QUEUE_S *pstQueue)
{
    SvrQueClrFrame(pstQueue);
    uint64_t frames = 0;
    uint64_t bytes = 0;
    int32_t claimed = 0;
    for (const SVR_STREAM_QUEUE_S &stSlot : pstQueue->astStreamQueue) {
        frames += static_cast<uint64_t>(stSlot.s32FrameNum);
        bytes += stSlot.u32TotalSize;
        claimed += stSlot.s32StreamId != SVR_QUEUE_FREE_STREAM_ID ? 1 : 0;
    }
    std::printf("after SvrQueClrFrame: %" PRIu64 " frames, %" PRIu64 " bytes held, %" PRId32 " slots claimed\n",
                frames, bytes, claimed);
}

// Owns what libavformat hands out for one file.
struct Input {
    AVFormatContext *pFormat = nullptr;
    AVPacket *pPacket = nullptr;
    ~Input()
    {
        av_packet_free(&pPacket);
        avformat_close_input(&pFormat);
    }
};

// Only files: a name that looks like a URL is not fetched from anywhere.
AVDictionary *FileOnly()
{
    AVDictionary *pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    return pOptions;
}

// The name of the format that the file's bytes look like (its name is not
// asked), or "" when they look like none; tells a damaged file from one of an
// unknown format.
std::string ProbeFormat(const char *pszPath)
{
    AVIOContext *pIo = nullptr;
    AVDictionary *pOptions = FileOnly();
    const int rc = avio_open2(&pIo, pszPath, AVIO_FLAG_READ, nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (rc < 0) {
        return std::string();
    }
    const AVInputFormat *pFormat = nullptr;
    std::string name;
    if (av_probe_input_buffer2(pIo, &pFormat, nullptr, nullptr, 0, 0) >= 0 && pFormat != nullptr) {
        name = pFormat->name;
    }
    avio_closep(&pIo);
    return name;
}

int Open(const char *pszPath, Input *pInput)
{
    AVDictionary *pOptions = FileOnly();
    const int rc = avformat_open_input(&pInput->pFormat, pszPath, nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (rc == AVERROR_INVALIDDATA) {
        const std::string format = ProbeFormat(pszPath);
        return Failure(kName, std::string("'") + pszPath + "': " +
                                  (format.empty() ? "unknown format" : "damaged " + format + " file") + " (" +
                                  AvError(rc) + ")");
    }
    if (rc < 0) {
        return Failure(kName, std::string("cannot open '") + pszPath + "': " + AvError(rc));
    }
    // Stream parameters missing from a header are probed from the first
    // packets, which libavformat then hands out again; a failure only leaves
    // some codec names unknown.
    avformat_find_stream_info(pInput->pFormat, nullptr);
    if (pInput->pFormat->nb_streams == 0) {
        return Failure(kName, std::string("'") + pszPath + "': no streams");
    }
    pInput->pPacket = av_packet_alloc();
    if (pInput->pPacket == nullptr) {
        return Failure(kName, "out of memory");
    }
    return kExitOk;
}

// Some formats (MPEG-TS, for one) find streams as they go: each stream gets
// its row once libavformat knows it.
void AddNewStreams(const AVFormatContext *pFormat, std::vector<Stream> *pStreams)
{
    for (size_t i = pStreams->size(); i < pFormat->nb_streams; ++i) {
        const AVCodecParameters *pPar = pFormat->streams[i]->codecpar;
        const char *pszType = av_get_media_type_string(pPar->codec_type);
        Stream s;
        s.id = static_cast<int32_t>(i);
        s.codec = pPar->codec_id;
        s.codecName = std::string(pszType == nullptr ? "unknown" : pszType) + " " + avcodec_get_name(pPar->codec_id);
        pStreams->push_back(s);
    }
}

// The producer: every packet into the set, the player following behind.
// Returns the read result that ended the loop.
int Feed(Input &input, SVR_QUEUE_S *pstQueue, std::vector<Stream> &streams, Player &player)
{
    AVFormatContext *pFormat = input.pFormat;
    AVPacket *pPacket = input.pPacket;
    int again = 0;
    int64_t lastStartMs = INT64_MIN;
    for (;;) {
        const int rc = av_read_frame(pFormat, pPacket);
        if (rc == AVERROR(EAGAIN) && ++again < kMaxAgainInARow) {
            continue;
        }
        if (rc < 0) {
            player.AdvanceTo(lastStartMs == INT64_MIN ? 0 : lastStartMs);
            return rc;
        }
        again = 0;
        AddNewStreams(pFormat, &streams);
        if (pPacket->stream_index < 0 || static_cast<size_t>(pPacket->stream_index) >= streams.size()) {
            av_packet_unref(pPacket);
            continue;
        }
        Stream &s = streams[static_cast<size_t>(pPacket->stream_index)];
        const AVRational timeBase = pFormat->streams[pPacket->stream_index]->time_base;
        SVR_FRAME_S stFrame;
        std::memset(&stFrame, 0, sizeof(stFrame));
        stFrame.s32StreamId = s.id;
        stFrame.u32PayloadSize = static_cast<uint32_t>(pPacket->size);
        stFrame.pu8Payload = pPacket->data;
        stFrame.s64TimeStamp = PacketTimeMs(*pPacket, timeBase, s);
        stFrame.u32Duration = PacketDurationMs(*pPacket, timeBase);
        s.haveEnd = true;
        s.lastEndMs = ClampTime(stFrame.s64TimeStamp + stFrame.u32Duration);

        const int32_t s32Before = SvrQueGetSize(pstQueue, s.id);
        const Clock::time_point start = Clock::now();
        const int32_t s32Rc = SvrQueAddFrame(pstQueue, &stFrame);
        s.addTime += Clock::now() - start;
        // The cap may have discarded frames even when the add then failed.
        s.capDiscards += static_cast<uint64_t>(s32Before + (s32Rc == 0 ? 1 : 0) - SvrQueGetSize(pstQueue, s.id));
        if (s32Rc == 0) {
            s.added += 1;
            s.bytes += stFrame.u32PayloadSize;
            s.peakBytes = std::max(s.peakBytes, StreamBytesHeld(pstQueue, s.id));
            lastStartMs = std::max(lastStartMs, stFrame.s64TimeStamp);
        } else {
            s.notStored += 1;
            s.emptyNotStored += pPacket->size == 0 ? 1 : 0;
        }
        av_packet_unref(pPacket);
        player.AdvanceTo(stFrame.s64TimeStamp - kReadAheadMs);
    }
}

int PlayFile(const char *pszPath, const PlayOptions &options)
{
    av_log_set_level(AV_LOG_QUIET);
    Input input;
    int rc = Open(pszPath, &input);
    if (rc != kExitOk) {
        return rc;
    }
    std::vector<Stream> streams;
    AddNewStreams(input.pFormat, &streams);
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    if (pstQueue == nullptr) {
        return Failure(kName, "cannot create a queue set");
    }
    const int64_t totalMs = input.pFormat->duration == AV_NOPTS_VALUE
                                ? -1
                                : av_rescale_q(input.pFormat->duration, AV_TIME_BASE_Q, AVRational{1, 1000});
    int readRc = 0;
    {
        Player player(options, pstQueue, streams, totalMs);
        readRc = Feed(input, pstQueue, streams, player);
    }
    PrintTable(streams);
    // Destroying releases only the set block: the frames go first.
    ClearAndCheck(pstQueue);
    SvrDestroryQueue(&pstQueue);
    std::fflush(stdout);
    // A file cut short ends like any other: libavformat has reached its end.
    const bool atEnd = readRc == AVERROR_EOF || (input.pFormat->pb != nullptr && avio_feof(input.pFormat->pb));
    if (!atEnd) {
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
    if (*end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1000.0) {
        return false;
    }
    *out = value;
    return true;
}

int RunPlay(int argc, char **argv)
{
    PlayOptions options;
    const char *pszPath = nullptr;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "--realtime") {
            options.realtime = true;
        } else if (!optionsDone && (arg == "--speed" || arg == "--window")) {
            if (i + 1 >= argc) {
                return UsageError(kName, arg + " needs a value");
            }
            const char *value = argv[++i];
            if (arg == "--speed") {
                if (!ParseSpeed(value, &options.speed)) {
                    return UsageError(kName, std::string("--speed ") + value + " refused: a factor from 0.01 to 1000");
                }
                options.realtime = true;
            } else if (!ParseUint32(value, &options.windowMs)) {
                return UsageError(kName, std::string("--window needs a number of milliseconds, not '") + value + "'");
            }
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return UsageError(kName, "unknown option '" + arg + "'");
        } else if (pszPath == nullptr) {
            pszPath = argv[i];
        } else {
            return UsageError(kName, "one FILE only, not also '" + arg + "'");
        }
    }
    if (pszPath == nullptr) {
        return UsageError(kName, "no FILE given");
    }
    return PlayFile(pszPath, options);
}

} // namespace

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
                "at their times, and trims what is older than 2 s. The library reports the\n"
                "cue whose <i> is never closed. Then the table of each stream:\n\n",
                pszSample);
    std::fflush(stdout);
    PlayFile(pszSample, PlayOptions());
}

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
    RunPlay,
};

} // namespace kestrane
