// kestrane fps: the decode-rate estimate for a picture size.

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/command_table.h"
#include "cli/numbers.h"
#include "svr_common.h"

namespace kestrane {
namespace {

// Turns one WIDTHxHEIGHT operand into two numbers and prints the library's estimate for them. The
// bare number on stdout suits scripts; malformed input ends in UsageError before the library is
// asked.
int RunFps(const Arguments &args)
{
    if (args.operands.size() != 1) {
        return UsageError("fps", args.operands.empty() ? "no WIDTHxHEIGHT given" : "too many arguments");
    }
    std::string size = args.operands[0];
    size_t x = size.find_first_of("xX");
    uint32_t u32Width = 0;
    uint32_t u32Height = 0;
    // The npos test must come first, because npos + 1 wraps to 0. For "1920x1080" x is 4, giving
    // "1920" and "1080"; a second x would stay in the height's text.
    if (x == std::string::npos || !ParseUint32(size.substr(0, x).c_str(), &u32Width) ||
        !ParseUint32(size.substr(x + 1).c_str(), &u32Height)) {
        return UsageError("fps", "expected WIDTHxHEIGHT (e.g. 1920x1080), not '" + size + "'");
    }
    std::printf("%" PRIu32 "\n", PlayerGetAvgDecFps(0, u32Width, u32Height));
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
    kNoOptions,
    RunFps,
    nullptr,
};

} // namespace kestrane
