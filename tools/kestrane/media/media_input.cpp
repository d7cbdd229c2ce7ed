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
#include <cstdio>
#include <cstring>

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

} // namespace

MediaInput::~MediaInput()
{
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
    av_log_set_level(AV_LOG_QUIET);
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

} // namespace kestrane
