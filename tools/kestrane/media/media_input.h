// The media that the tool reads with libavformat: the opening that `kestrane
// play` and `kestrane subtitles` share, and play's input (a file, standard
// input or a FIFO), packet by packet, and the choice of its streams.
#ifndef KESTRANE_MEDIA_INPUT_H
#define KESTRANE_MEDIA_INPUT_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kestrane {

// Owns what libavformat hands out for one input, and the FIFO it opened.
struct MediaInput {
    AVFormatContext *pFormat = nullptr;
    AVPacket *pPacket = nullptr;
    int fifoFd = -1;
    bool streamed = false; // standard input or a FIFO: read once, no seeking
    // Packets read ahead while seeking, which ReadPacket hands out first.
    std::deque<AVPacket *> pending;
    // Asked by libavformat while it waits on the input: a blocking read that
    // a signal cuts short ends when it answers 1. Set before the opening.
    AVIOInterruptCB interrupt{nullptr, nullptr};

    MediaInput() = default;
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;
    ~MediaInput();
};

// libavformat's message for an error code.
std::string AvError(int code);

// Options for avformat_open_input and avio_open2 that let libavformat use
// PROTOCOL ("file", "pipe") and no other: a name is never fetched as a URL.
// The caller frees them.
AVDictionary *OnlyProtocol(const char *pszProtocol);

// The URL of the file PATH for the file protocol, whatever PATH looks like
// ("a:b.mkv" is a file too).
std::string FileUrl(const std::string &path);

// Opens URL with libavformat through PROTOCOL alone, learns its streams and
// allocates the packet that ReadPacket fills: the opening that every reader
// of media shares. Returns 0, or libavformat's negative error code
// (AVERROR(ENOMEM) when there was no memory for the packet).
int OpenInput(const std::string &url, const char *pszProtocol, MediaInput *pInput);

// Opens a file, or standard input for "-" (through libavformat's pipe
// protocol), and learns its streams. Only files and pipes: a name that looks
// like a URL is not fetched. Standard input and a FIFO are waited on until
// their first bytes come, for at most timeoutMs (-1: as long as it takes;
// Ctrl-C ends the wait). Returns kExitOk, or the exit code after reporting as
// COMMAND why the input cannot be played: it cannot be opened, nothing came
// in time, standard input is a terminal, its format is unknown or damaged, or
// it has no streams.
int OpenMedia(const char *command, const char *pszPath, int64_t timeoutMs, MediaInput *pInput);

// The next packet into pInput->pPacket, as av_read_frame; a demuxer that
// keeps asking to be called again is given up on after a while.
int ReadPacket(MediaInput *pInput);

// True when a read that returned rc ended at the end of the file, also for a
// file cut short.
bool ReadReachedEnd(const MediaInput &input, int rc);

// libavformat's messages once OpenMedia has begun: those at LEVEL (an
// AV_LOG_ level) or more severe go to stderr, the default being none.
// Whatever the level, the first message that says the input is damaged or
// cut short is kept.
void SetMediaLogLevel(int level);

// The level for a --loglevel name (quiet, panic, fatal, error, warning,
// info, verbose, debug, trace) or number; false for neither.
bool ParseMediaLogLevel(const char *text, int *pLevel);

// The first message since OpenMedia began that says the input is damaged
// or was cut short; "" for none.
std::string DamageSeen();

// Why the input seems to end early although the read reached its end: a
// message of libavformat's, or an MPEG-TS file that does not end on a whole
// packet. "" when nothing says so.
std::string PrematureEnd(const MediaInput &input);

// The file's duration in ms, -1 when it is not known.
int64_t MediaDurationMs(const MediaInput &input);

// The file's start time in microseconds (AV_TIME_BASE), or AV_NOPTS_VALUE.
int64_t MediaStartUs(const MediaInput &input);

// "video", "audio", "subtitle", ...
std::string StreamKind(const AVCodecParameters &par);

// Which streams go into the queue set: a list of stream numbers and the
// letters v, a and s (every video, audio or subtitle stream), joined by
// commas; all of them when no list is given.
struct StreamChoice {
    bool all = true;
    std::vector<unsigned> indices;
    bool video = false;
    bool audio = false;
    bool subtitle = false;
};

// False when the text is no such list.
bool ParseStreamChoice(const char *text, StreamChoice *pChoice);

bool IsChosen(const StreamChoice &choice, unsigned index, AVMediaType type);

// Checks that every stream number chosen is in the file and has the demuxer
// skip the streams not chosen. Returns kExitOk or kExitFailure after
// reporting.
int ApplyStreamChoice(const char *command, const char *pszPath, const StreamChoice &choice, MediaInput *pInput);

// True for "-" (standard input) and a FIFO: read once, no seeking.
bool IsStreamedPath(const char *pszPath);

// Seeks to the key frame at or before startUs (AV_TIME_BASE), as ffprobe's
// -read_intervals does. Returns kExitOk or kExitFailure after reporting.
int SeekMedia(const char *command, const char *pszPath, int64_t startUs, MediaInput *pInput);

// Where a seek for a cut landed.
struct CutStart {
    // Packets that start before this (AV_TIME_BASE) are not part of the cut;
    // AV_NOPTS_VALUE when the demuxer's own landing place is kept.
    int64_t dropBeforeUs = AV_NOPTS_VALUE;
    int keyStream = -1;             // the stream whose key frame was looked for
    int64_t keyUs = AV_NOPTS_VALUE; // that key frame's time
    int backSteps = 0;              // how often the seek had to go further back
};

// Seeks as ffmpeg's -ss does before a stream copy (its nudge back for video
// with a decode delay included), and then makes sure that the first key frame
// of the first chosen video stream is at or before startUs: a demuxer that
// lands by time alone (MPEG-TS's does) is sought again, a step further back
// each time, until it is. The packets read to find out wait in
// pInput->pending. Returns kExitOk or kExitFailure after reporting.
int SeekToKeyFrame(const char *command, const char *pszPath, int64_t startUs, MediaInput *pInput, CutStart *pStart);

} // namespace kestrane

#endif // KESTRANE_MEDIA_INPUT_H
