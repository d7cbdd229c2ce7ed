// kestrane play and its demo section in a tool built without FFmpeg's
// libraries.

#include <cstdio>

#include "cli/command_table.h"
#include "commands/play_options.h"
#include "queue/run_end.h"

namespace kestrane {
namespace {

int RunPlay(const Arguments &args)
{
    bool json = false;
    for (const GivenOption &option : args.options) {
        json = json || OptionId<PlayOption>(option) == PlayOption::kJson;
    }
    const int rc = Failure("play", "this kestrane was built without FFmpeg's libavformat; install libavformat-dev, "
                                   "libavcodec-dev and libavutil-dev and build again");
    return EndFailedStart("play", json, rc);
}

void DemoPlaySample()
{
    std::printf("This kestrane was built without FFmpeg's libraries, so it cannot play the sample.\n");
}

const DemoSection kPlayDemo[] = {{"Playing the sample media", DemoPlaySample}, {nullptr, nullptr}};

} // namespace

extern const Command kPlayCommand = {
    "play",
    "replay a media file through a frame queue set (needs FFmpeg)",
    "Usage: kestrane play [OPTIONS] FILE\n"
    "\n"
    "Not available: this kestrane was built without FFmpeg's libavformat.\n",
    // The real command's options, so that a line that it takes reaches the
    // message above rather than a usage error.
    MakeOptionTable(kPlayOptions),
    RunPlay,
    kPlayDemo,
};

} // namespace kestrane
