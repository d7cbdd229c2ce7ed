// The input of `kestrane play`: a media file read with libavformat, packet
// by packet.
#ifndef KESTRANE_PLAY_INPUT_H
#define KESTRANE_PLAY_INPUT_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kestrane {

// Owns what libavformat hands out for one file.
struct MediaInput {
    AVFormatContext *pFormat = nullptr;
    AVPacket *pPacket = nullptr;

    MediaInput() = default;
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;
    ~MediaInput();
};

// libavformat's message for an error code.
std::string AvError(int code);

// Opens a file (only files: a name that looks like a URL is not fetched) and
// learns its streams. Returns kExitOk, or kExitFailure after reporting as
// COMMAND why the file cannot be played: it cannot be opened, its format is
// unknown or damaged, or it has no streams.
int OpenMedia(const char *command, const char *pszPath, MediaInput *pInput);

// The next packet into pInput->pPacket, as av_read_frame; a demuxer that
// keeps asking to be called again is given up on after a while.
int ReadPacket(MediaInput *pInput);

// True when a read that returned rc ended at the end of the file, also for a
// file cut short.
bool ReadReachedEnd(const MediaInput &input, int rc);

// The file's duration in ms, -1 when it is not known.
int64_t MediaDurationMs(const MediaInput &input);

// "video h264", "subtitle subrip", ...
std::string StreamDescription(const AVCodecParameters &par);

} // namespace kestrane

#endif // KESTRANE_PLAY_INPUT_H
