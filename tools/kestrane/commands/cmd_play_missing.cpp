// kestrane play and its demo section in a tool built without FFmpeg's
// libraries.

#include <cstdio>

#include "cli/command_table.h"

namespace kestrane {
namespace {

int RunPlay(const Arguments &)
{
    return Failure("play", "this kestrane was built without FFmpeg's libavformat; install libavformat-dev, "
                           "libavcodec-dev and libavutil-dev and build again");
}

void DemoPlaySample()
{
    std::printf("This kestrane was built without FFmpeg's libraries, so it cannot play the sample.\n");
}

const DemoSection kPlayDemo[] = {{"Playing the sample media", DemoPlaySample}, {nullptr, nullptr}};

// The options of the real command, so that a line that it takes reaches the
// message above rather than a usage error.
const OptionSpec kPlayOptions[] = {
    {0, "realtime", 0, 0, nullptr},   {1, "speed", 0, 1, nullptr},    {2, "window", 0, 1, nullptr},
    {3, "no-pacing", 0, 0, nullptr},  {4, "json", 0, 0, nullptr},     {5, "trace", 0, 1, nullptr},
    {6, "zero-start", 0, 0, nullptr}, {7, "start", 0, 1, nullptr},    {8, "duration", 0, 1, nullptr},
    {9, "timeout", 0, 1, nullptr},    {10, "streams", 0, 1, nullptr},
};

} // namespace

extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set (needs FFmpeg)",
    "Usage: kestrane play [OPTIONS] FILE\n"
    "\n"
    "Not available: this kestrane was built without FFmpeg's libavformat.\n",
    MakeOptionTable(kPlayOptions),
    RunPlay,
    kPlayDemo,
};

} // namespace kestrane
