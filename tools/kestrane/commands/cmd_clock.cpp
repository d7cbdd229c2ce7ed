// kestrane clock: the two millisecond clocks; and the section of kestrane
// demo on the clocks and the decode rate.

#include <cinttypes>
#include <cstdio>

#include "cli/command_table.h"
#include "svr_common.h"

namespace kestrane {
namespace {

// Prints the library's clock readings, bare for the command and in a sentence for the tour.
// RunClock refuses operands before reading a clock; DemoClocks, reached through kClockDemo, adds
// decode-rate estimates for a few picture sizes.
int RunClock(const Arguments &args)
{
    if (!args.operands.empty()) {
        return UsageError("clock", "takes no arguments");
    }
    std::printf("PlayerGetSysTime   %" PRIu32 "\n", PlayerGetSysTime());
    std::printf("PlayerGetSysTime64 %" PRId64 "\n", PlayerGetSysTime64());
    return kExitOk;
}

void DemoClocks()
{
    std::printf("PlayerGetSysTime %" PRIu32 " ms (32 bits, wraps), PlayerGetSysTime64 %" PRId64 " ms since 1970\n",
                PlayerGetSysTime(), PlayerGetSysTime64());
    // By the pixel budget in the fps help, 3840x2160 has four times the pixels of 1920x1080, so 40
    // / 4 = 10 fps.
    static const uint32_t kSizes[][2] = {{1920, 1080}, {3840, 2160}, {1280, 720}, {720, 576}};
    std::printf("Estimated decode rates:");
    for (const auto &size : kSizes) {
        std::printf("  %" PRIu32 "x%" PRIu32 " %" PRIu32 " fps", size[0], size[1],
                    PlayerGetAvgDecFps(0, size[0], size[1]));
    }
    std::printf("\n");
}

// The null entry must stay last: RunSections gets no count and stops at a null run.
const DemoSection kClockDemo[] = {
    {"Clocks and decode rate", DemoClocks},
    {nullptr, nullptr},
};

} // namespace

extern const Command kClockCommand = {
    "clock",
    "print the two millisecond clocks",
    "Usage: kestrane clock\n"
    "\n"
    "Prints PlayerGetSysTime (32 bits, wraps) and PlayerGetSysTime64\n"
    "(milliseconds since 1970), both read from the wall clock.\n",
    kNoOptions,
    RunClock,
    kClockDemo,
};

} // namespace kestrane
