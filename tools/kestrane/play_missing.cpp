// kestrane play and its demo section in a tool built without FFmpeg's
// libraries.

#include <cstdio>

#include "tool.h"

namespace kestrane {
namespace {

int RunPlay(int, char **)
{
    return Failure("play", "this kestrane was built without FFmpeg's libavformat; install libavformat-dev, "
                           "libavcodec-dev and libavutil-dev and build again");
}

} // namespace

void DemoPlaySample()
{
    std::printf("This kestrane was built without FFmpeg's libraries, so it cannot play the sample.\n");
}

extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set (needs FFmpeg)",
    "Usage: kestrane play [--realtime] [--speed X] [--window MS] FILE\n"
    "\n"
    "Not available: this kestrane was built without FFmpeg's libavformat.\n",
    RunPlay,
};

} // namespace kestrane
