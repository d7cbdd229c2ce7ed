#include "play_input.h"

#include <cstdio>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "tool.h"

namespace kestrane {
namespace {

// A demuxer that keeps asking to be called again is given up on after this
// many calls in a row.
constexpr int kMaxAgainInARow = 1000;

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

} // namespace

MediaInput::~MediaInput()
{
    av_packet_free(&pPacket);
    avformat_close_input(&pFormat);
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) != 0) {
        std::snprintf(text, sizeof(text), "error %d", code);
    }
    return text;
}

int OpenMedia(const char *command, const char *pszPath, MediaInput *pInput)
{
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary *pOptions = FileOnly();
    const int rc = avformat_open_input(&pInput->pFormat, pszPath, nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (rc == AVERROR_INVALIDDATA) {
        const std::string format = ProbeFormat(pszPath);
        return Failure(command, std::string("'") + pszPath +
                                    "': " + (format.empty() ? "unknown format" : "damaged " + format + " file") + " (" +
                                    AvError(rc) + ")");
    }
    if (rc < 0) {
        return Failure(command, std::string("cannot open '") + pszPath + "': " + AvError(rc));
    }
    // Stream parameters missing from a header are probed from the first
    // packets, which libavformat then hands out again; a failure only leaves
    // some codec names unknown.
    avformat_find_stream_info(pInput->pFormat, nullptr);
    if (pInput->pFormat->nb_streams == 0) {
        return Failure(command, std::string("'") + pszPath + "': no streams");
    }
    pInput->pPacket = av_packet_alloc();
    if (pInput->pPacket == nullptr) {
        return Failure(command, "out of memory");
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

std::string StreamDescription(const AVCodecParameters &par)
{
    const char *pszType = av_get_media_type_string(par.codec_type);
    return std::string(pszType == nullptr ? "unknown" : pszType) + " " + avcodec_get_name(par.codec_id);
}

} // namespace kestrane
