// The input of `kestrane play` read with libavformat, and the opening of
// media that `kestrane subtitles` shares.

#include "media/media_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "cli/command_errors.h"
#include "cli/time_text.h"

namespace kestrane {
namespace {

// A demuxer that keeps asking to be called again is given up on after this
// many calls in a row.
constexpr int kMaxAgainInARow = 1000;

// The name of the format that the file's bytes look like (its name is not
// asked), or "" when they look like none; tells a damaged file from one of an
// unknown format.
std::string ProbeFormat(const char *pszPath)
{
    AVIOContext *pIo = nullptr;
    AVDictionary *pOptions = OnlyProtocol("file");
    const int rc = avio_open2(&pIo, FileUrl(pszPath).c_str(), AVIO_FLAG_READ, nullptr, &pOptions);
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

// "scheme:..." as libavformat reads a protocol's name off the front.
bool LooksLikeUrl(const char *pszPath)
{
    const char *p = pszPath;
    if (!std::isalpha(static_cast<unsigned char>(*p))) {
        return false;
    }
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.' || *p == '_') {
        ++p;
    }
    return *p == ':';
}

std::string Quoted(const char *pszPath)
{
    return std::string("'") + pszPath + "'";
}

// Waits until the descriptor has bytes to read or its writer has gone, for
// at most timeoutMs (-1: without end). Returns 1 then, 0 when the time ran
// out, -1 with errno.
int WaitForBytes(int fd, int64_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), 1000000)));
        }
        pollfd stPoll{fd, POLLIN, 0};
        const int rc = poll(&stPoll, 1, waitMs);
        if (rc > 0) {
            return 1;
        }
        if (rc < 0 && errno != EINTR) {
            return -1;
        }
        if (rc == 0 && waitMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
    }
}

// The URL that libavformat opens for the input and the one protocol it may
// use: "pipe:0" for standard input, "pipe:N" for a FIFO opened here, the
// file's URL for a file.
int InputUrl(const char *command, const char *pszPath, int64_t timeoutMs, MediaInput *pInput, std::string *pUrl,
             const char **ppszProtocol)
{
    if (std::strcmp(pszPath, "-") == 0) {
        if (isatty(STDIN_FILENO) == 1) {
            return UsageError(command, "standard input is a terminal; give it a media file: kestrane play - < FILE");
        }
        pInput->streamed = true;
        const int rc = WaitForBytes(STDIN_FILENO, timeoutMs);
        if (rc <= 0) {
            return Failure(command, rc == 0
                                        ? "nothing came on standard input within " + ShortSecondsText(timeoutMs) + " s"
                                        : std::string("cannot read standard input: ") + std::strerror(errno));
        }
        *pUrl = "pipe:0";
        *ppszProtocol = "pipe";
        return kExitOk;
    }
    struct stat st {};
    if (stat(pszPath, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Opening a FIFO waits for a writer, without a way to give up: it is
        // opened without waiting, and then waited on for its first bytes.
        pInput->fifoFd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (pInput->fifoFd < 0) {
            return Failure(command, "cannot open " + Quoted(pszPath) + ": " + std::strerror(errno));
        }
        pInput->streamed = true;
        const int rc = WaitForBytes(pInput->fifoFd, timeoutMs);
        if (rc <= 0) {
            return Failure(command, rc == 0 ? Quoted(pszPath) + ": nothing was written to the FIFO within " +
                                                  ShortSecondsText(timeoutMs) + " s"
                                            : "cannot read " + Quoted(pszPath) + ": " + std::strerror(errno));
        }
        // From here on a read waits for the writer, as a pipe's does.
        const int flags = fcntl(pInput->fifoFd, F_GETFL);
        if (flags < 0 || fcntl(pInput->fifoFd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            return Failure(command, "cannot read " + Quoted(pszPath) + ": " + std::strerror(errno));
        }
        *pUrl = "pipe:" + std::to_string(pInput->fifoFd);
        *ppszProtocol = "pipe";
        return kExitOk;
    }
    *pUrl = FileUrl(pszPath);
    *ppszProtocol = "file";
    return kExitOk;
}

// libavformat logs from its own threads too (never while play reads, but
// a lock costs nothing here).
std::mutex g_logLock;
int g_logLevel = AV_LOG_QUIET;
bool g_reading = false;
std::string g_damage;

// What a demuxer says of a file that is cut or broken: every error, and the
// warnings that say the data ran out.
bool SaysDamage(int level, const char *pszLine)
{
    if (level <= AV_LOG_ERROR) {
        return true;
    }
    if (level > AV_LOG_WARNING) {
        return false;
    }
    static const char *const kEndings[] = {"ended prematurely", "partial file", "truncat",
                                           "Unexpected end",    "premature",    "incomplete"};
    for (const char *pszEnding : kEndings) {
        if (strcasestr(pszLine, pszEnding) != nullptr) {
            return true;
        }
    }
    return false;
}

__attribute__((format(printf, 3, 0))) void MediaLog(void *pContext, int level, const char *pszFormat, va_list vaArgs)
{
    char line[1024];
    char bare[1024]; // without the "[demuxer @ address]" in front, which changes from run to run
    va_list vaCopy;
    va_copy(vaCopy, vaArgs);
    int printPrefix = 1;
    av_log_format_line2(pContext, level, pszFormat, vaArgs, line, sizeof(line), &printPrefix);
    int noPrefix = 0;
    av_log_format_line2(nullptr, level, pszFormat, vaCopy, bare, sizeof(bare), &noPrefix);
    va_end(vaCopy);
    const std::lock_guard<std::mutex> lock(g_logLock);
    if (level <= g_logLevel) {
        std::fputs(line, stderr);
    }
    if (g_reading && g_damage.empty() && SaysDamage(level, bare)) {
        g_damage = bare;
        while (!g_damage.empty() && (g_damage.back() == '\n' || g_damage.back() == ' ')) {
            g_damage.pop_back();
        }
    }
}

} // namespace

void SetMediaLogLevel(int level)
{
    const std::lock_guard<std::mutex> lock(g_logLock);
    g_logLevel = level;
}

bool ParseMediaLogLevel(const char *text, int *pLevel)
{
    static const struct {
        const char *name;
        int level;
    } kLevels[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
                   {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                   {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE}};
    for (const auto &known : kLevels) {
        if (std::strcmp(text, known.name) == 0) {
            *pLevel = known.level;
            return true;
        }
    }
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < AV_LOG_QUIET || value > AV_LOG_TRACE) {
        return false;
    }
    *pLevel = static_cast<int>(value);
    return true;
}

std::string DamageSeen()
{
    const std::lock_guard<std::mutex> lock(g_logLock);
    return g_damage;
}

std::string PrematureEnd(const MediaInput &input)
{
    const std::string damage = DamageSeen();
    if (!damage.empty()) {
        return damage;
    }
    // A transport stream is made of 188-byte packets; a file cut anywhere
    // else has lost the rest of its last one.
    const AVFormatContext *pFormat = input.pFormat;
    if (!input.streamed && pFormat->pb != nullptr && std::strcmp(pFormat->iformat->name, "mpegts") == 0) {
        const int64_t size = avio_size(pFormat->pb);
        if (size > 0 && size % 188 != 0) {
            return "the file does not end on a whole 188-byte transport packet";
        }
    }
    return std::string();
}

MediaInput::~MediaInput()
{
    for (AVPacket *pWaiting : pending) {
        av_packet_free(&pWaiting);
    }
    av_packet_free(&pPacket);
    avformat_close_input(&pFormat);
    // libavformat's pipe protocol leaves the descriptor it was given open.
    if (fifoFd >= 0) {
        close(fifoFd);
    }
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) != 0) {
        std::snprintf(text, sizeof(text), "error %d", code);
    }
    return text;
}

AVDictionary *OnlyProtocol(const char *pszProtocol)
{
    AVDictionary *pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", pszProtocol, 0);
    return pOptions;
}

std::string FileUrl(const std::string &path)
{
    return "file:" + path;
}

int OpenInput(const std::string &url, const char *pszProtocol, MediaInput *pInput)
{
    if (pInput->interrupt.callback != nullptr) {
        // The input's reads take the callback from the context they open in.
        pInput->pFormat = avformat_alloc_context();
        if (pInput->pFormat == nullptr) {
            return AVERROR(ENOMEM);
        }
        pInput->pFormat->interrupt_callback = pInput->interrupt;
    }
    AVDictionary *pOptions = OnlyProtocol(pszProtocol);
    const int rc = avformat_open_input(&pInput->pFormat, url.c_str(), nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (rc < 0) {
        return rc;
    }
    // Stream parameters missing from a header are probed from the first
    // packets, which libavformat then hands out again; a failure only leaves
    // some codec names unknown.
    avformat_find_stream_info(pInput->pFormat, nullptr);
    pInput->pPacket = av_packet_alloc();
    return pInput->pPacket == nullptr ? AVERROR(ENOMEM) : 0;
}

int OpenMedia(const char *command, const char *pszPath, int64_t timeoutMs, MediaInput *pInput)
{
    {
        const std::lock_guard<std::mutex> lock(g_logLock);
        g_reading = true;
        g_damage.clear();
        // The callback decides what is shown; the warnings must reach it.
        av_log_set_level(std::max(g_logLevel, AV_LOG_WARNING));
    }
    av_log_set_callback(MediaLog);
    std::string url;
    const char *pszProtocol = nullptr;
    int rc = InputUrl(command, pszPath, timeoutMs, pInput, &url, &pszProtocol);
    if (rc != kExitOk) {
        return rc;
    }
    rc = OpenInput(url, pszProtocol, pInput);
    if (rc == AVERROR_INVALIDDATA) {
        // A pipe cannot be read a second time to tell the two apart.
        const std::string format = pInput->streamed ? std::string("?") : ProbeFormat(pszPath);
        const std::string what = format == "?"    ? "unknown format or damaged file"
                                 : format.empty() ? "unknown format"
                                                  : "damaged " + format + " file";
        return Failure(command, Quoted(pszPath) + ": " + what + " (" + AvError(rc) + ")");
    }
    if (rc < 0) {
        struct stat st {};
        if (!pInput->streamed && stat(pszPath, &st) != 0 && LooksLikeUrl(pszPath)) {
            return Failure(command,
                           Quoted(pszPath) + " looks like a URL: only files and '-' (standard input) are read");
        }
        return Failure(command, "cannot open " + Quoted(pszPath) + ": " + AvError(rc));
    }
    if (pInput->pFormat->nb_streams == 0) {
        return Failure(command, Quoted(pszPath) + ": no streams");
    }
    return kExitOk;
}

int ReadPacket(MediaInput *pInput)
{
    if (!pInput->pending.empty()) {
        AVPacket *pWaiting = pInput->pending.front();
        pInput->pending.pop_front();
        av_packet_move_ref(pInput->pPacket, pWaiting);
        av_packet_free(&pWaiting);
        return 0;
    }
    for (int again = 1;; ++again) {
        const int rc = av_read_frame(pInput->pFormat, pInput->pPacket);
        if (rc != AVERROR(EAGAIN) || again >= kMaxAgainInARow) {
            return rc;
        }
    }
}

bool ReadReachedEnd(const MediaInput &input, int rc)
{
    return rc == AVERROR_EOF || (input.pFormat->pb != nullptr && avio_feof(input.pFormat->pb));
}

int64_t MediaDurationMs(const MediaInput &input)
{
    if (input.pFormat->duration == AV_NOPTS_VALUE) {
        return -1;
    }
    return av_rescale_q(input.pFormat->duration, AV_TIME_BASE_Q, AVRational{1, 1000});
}

int64_t MediaStartUs(const MediaInput &input)
{
    return input.pFormat->start_time;
}

std::string StreamKind(const AVCodecParameters &par)
{
    const char *pszType = av_get_media_type_string(par.codec_type);
    return pszType == nullptr ? "unknown" : pszType;
}

bool ParseStreamChoice(const char *text, StreamChoice *pChoice)
{
    StreamChoice choice;
    choice.all = false;
    const std::string list = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        if (item == "v") {
            choice.video = true;
        } else if (item == "a") {
            choice.audio = true;
        } else if (item == "s") {
            choice.subtitle = true;
        } else if (!item.empty() && item.size() <= 5 && item.find_first_not_of("0123456789") == std::string::npos) {
            choice.indices.push_back(static_cast<unsigned>(std::stoul(item)));
        } else {
            return false;
        }
        if (comma == list.size()) {
            break;
        }
        start = comma + 1;
    }
    *pChoice = choice;
    return true;
}

bool IsChosen(const StreamChoice &choice, unsigned index, AVMediaType type)
{
    return choice.all || std::find(choice.indices.begin(), choice.indices.end(), index) != choice.indices.end() ||
           (choice.video && type == AVMEDIA_TYPE_VIDEO) || (choice.audio && type == AVMEDIA_TYPE_AUDIO) ||
           (choice.subtitle && type == AVMEDIA_TYPE_SUBTITLE);
}

int ApplyStreamChoice(const char *command, const char *pszPath, const StreamChoice &choice, MediaInput *pInput)
{
    const unsigned count = pInput->pFormat->nb_streams;
    for (unsigned index : choice.indices) {
        if (index >= count) {
            return Failure(command, Quoted(pszPath) + " has no stream " + std::to_string(index) +
                                        " (its streams are 0 to " + std::to_string(count - 1) + ")");
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        AVStream *pStream = pInput->pFormat->streams[i];
        if (!IsChosen(choice, i, pStream->codecpar->codec_type)) {
            pStream->discard = AVDISCARD_ALL;
        }
    }
    return kExitOk;
}

bool IsStreamedPath(const char *pszPath)
{
    struct stat st {};
    return std::strcmp(pszPath, "-") == 0 || (stat(pszPath, &st) == 0 && S_ISFIFO(st.st_mode));
}

int SeekMedia(const char *command, const char *pszPath, int64_t startUs, MediaInput *pInput)
{
    const int rc = avformat_seek_file(pInput->pFormat, -1, INT64_MIN, startUs, startUs, 0);
    if (rc < 0) {
        return Failure(command, "cannot seek in " + Quoted(pszPath) + ": " + AvError(rc));
    }
    return kExitOk;
}

namespace {

// How far the reading may go looking for the key frame after a seek before
// it takes what it found.
constexpr int kMaxPacketsAfterSeek = 20000;
constexpr int kMaxBackSteps = 12;

void DropPending(MediaInput *pInput)
{
    for (AVPacket *pWaiting : pInput->pending) {
        av_packet_free(&pWaiting);
    }
    pInput->pending.clear();
}

int FirstVideoStream(const AVFormatContext *pFormat)
{
    for (unsigned i = 0; i < pFormat->nb_streams; ++i) {
        const AVStream *pStream = pFormat->streams[i];
        if (pStream->discard != AVDISCARD_ALL && pStream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reads on from a seek into pInput->pending until the first key frame of
// the stream; its time (AV_TIME_BASE), or AV_NOPTS_VALUE when the stream
// brought none.
int64_t FirstKeyUs(MediaInput *pInput, int stream)
{
    AVFormatContext *pFormat = pInput->pFormat;
    for (int i = 0; i < kMaxPacketsAfterSeek; ++i) {
        AVPacket *pPacket = av_packet_alloc();
        if (pPacket == nullptr) {
            return AV_NOPTS_VALUE;
        }
        int rc = AVERROR(EAGAIN);
        for (int again = 0; rc == AVERROR(EAGAIN) && again < kMaxAgainInARow; ++again) {
            rc = av_read_frame(pFormat, pPacket);
        }
        if (rc < 0) {
            av_packet_free(&pPacket);
            return AV_NOPTS_VALUE;
        }
        pInput->pending.push_back(pPacket);
        if (pPacket->stream_index == stream && (pPacket->flags & AV_PKT_FLAG_KEY) != 0) {
            const int64_t ts = pPacket->pts != AV_NOPTS_VALUE ? pPacket->pts : pPacket->dts;
            return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                        : av_rescale_q(ts, pFormat->streams[stream]->time_base, AV_TIME_BASE_Q);
        }
    }
    return AV_NOPTS_VALUE;
}

} // namespace

int SeekToKeyFrame(const char *command, const char *pszPath, int64_t startUs, MediaInput *pInput, CutStart *pStart)
{
    AVFormatContext *pFormat = pInput->pFormat;
    int64_t seekUs = startUs;
    bool decodeDelay = false;
    for (unsigned i = 0; i < pFormat->nb_streams; ++i) {
        decodeDelay = decodeDelay || pFormat->streams[i]->codecpar->video_delay > 0;
    }
    if ((pFormat->iformat->flags & AVFMT_SEEK_TO_PTS) == 0 && decodeDelay) {
        // ffmpeg's own allowance for frames shown later than they decode.
        seekUs -= 3 * AV_TIME_BASE / 23;
    }
    *pStart = CutStart();
    pStart->keyStream = FirstVideoStream(pFormat);
    const int64_t fileStartUs = pFormat->start_time;
    for (int64_t stepUs = AV_TIME_BASE;; stepUs *= 2) {
        DropPending(pInput);
        const int rc = avformat_seek_file(pFormat, -1, INT64_MIN, seekUs, seekUs, 0);
        if (rc < 0) {
            return Failure(command, "cannot seek in " + Quoted(pszPath) + ": " + AvError(rc));
        }
        if (pStart->keyStream < 0) {
            return kExitOk;
        }
        pStart->keyUs = FirstKeyUs(pInput, pStart->keyStream);
        const bool atFileStart = fileStartUs != AV_NOPTS_VALUE && seekUs <= fileStartUs;
        // No key frame up to the end is as good as one too late.
        if ((pStart->keyUs != AV_NOPTS_VALUE && pStart->keyUs <= startUs) || atFileStart ||
            pStart->backSteps == kMaxBackSteps) {
            // Gone back further than the demuxer went by itself: what came
            // before the key frame is no part of the cut.
            if (pStart->backSteps > 0 && pStart->keyUs != AV_NOPTS_VALUE) {
                pStart->dropBeforeUs = pStart->keyUs;
            }
            return kExitOk;
        }
        pStart->backSteps += 1;
        seekUs = startUs - stepUs;
    }
}

} // namespace kestrane
