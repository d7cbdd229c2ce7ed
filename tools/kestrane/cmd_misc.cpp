// kestrane fps and kestrane clock: the clock and decode-rate helpers.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

int RunFps(int argc, char **argv)
{
    if (argc != 2) {
        return UsageError("fps", argc < 2 ? "no WIDTHxHEIGHT given" : "too many arguments");
    }
    std::string size = argv[1];
    size_t x = size.find_first_of("xX");
    uint32_t u32Width = 0;
    uint32_t u32Height = 0;
    if (x == std::string::npos || !ParseUint32(size.substr(0, x).c_str(), &u32Width) ||
        !ParseUint32(size.substr(x + 1).c_str(), &u32Height)) {
        return UsageError("fps", "expected WIDTHxHEIGHT (e.g. 1920x1080), not '" + size + "'");
    }
    std::printf("%" PRIu32 "\n", PlayerGetAvgDecFps(0, u32Width, u32Height));
    return kExitOk;
}

int RunClock(int argc, char **)
{
    if (argc != 1) {
        return UsageError("clock", "takes no arguments");
    }
    std::printf("PlayerGetSysTime   %" PRIu32 "\n", PlayerGetSysTime());
    std::printf("PlayerGetSysTime64 %" PRId64 "\n", PlayerGetSysTime64());
    return kExitOk;
}

} // namespace

extern const Command kFpsCommand = {
    "fps",
    "estimate the decode rate for a picture size",
    "Usage: kestrane fps WIDTHxHEIGHT\n"
    "\n"
    "Prints PlayerGetAvgDecFps for the picture size: the frames per second a\n"
    "decoder reaches if it handles 1920x1080 at 40 fps (82,944,000 pixels a\n"
    "second). 40 when a dimension is 0.\n",
    RunFps,
};

extern const Command kClockCommand = {
    "clock",
    "print the two millisecond clocks",
    "Usage: kestrane clock\n"
    "\n"
    "Prints PlayerGetSysTime (32 bits, wraps) and PlayerGetSysTime64\n"
    "(milliseconds since 1970), both read from the wall clock.\n",
    RunClock,
};

} // namespace kestrane
