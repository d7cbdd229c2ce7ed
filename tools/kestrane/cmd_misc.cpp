// kestrane fps and kestrane clock: the clock and decode-rate helpers; and the
// sections of kestrane demo on them and on zeroed allocation.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

// Gives the library's clock and decode-rate helpers two small commands, and shows them with the
// zeroed allocation in two demo sections. Each command checks its operands, calls the helpers and
// prints their results directly; no state is kept between calls.
int RunFps(const Arguments &args)
{
    if (args.operands.size() != 1) {
        return UsageError("fps", args.operands.empty() ? "no WIDTHxHEIGHT given" : "too many arguments");
    }
    std::string size = args.operands[0];
    size_t x = size.find_first_of("xX");
    uint32_t u32Width = 0;
    uint32_t u32Height = 0;
    // The test for npos must come first: npos + 1 wraps to 0, so the height would be parsed from
    // the whole text. For "1920x1080" x is 4, which leaves "1920" and "1080".
    if (x == std::string::npos || !ParseUint32(size.substr(0, x).c_str(), &u32Width) ||
        !ParseUint32(size.substr(x + 1).c_str(), &u32Height)) {
        return UsageError("fps", "expected WIDTHxHEIGHT (e.g. 1920x1080), not '" + size + "'");
    }
    std::printf("%" PRIu32 "\n", PlayerGetAvgDecFps(0, u32Width, u32Height));
    return kExitOk;
}

int RunClock(const Arguments &args)
{
    if (!args.operands.empty()) {
        return UsageError("clock", "takes no arguments");
    }
    std::printf("PlayerGetSysTime   %" PRIu32 "\n", PlayerGetSysTime());
    std::printf("PlayerGetSysTime64 %" PRId64 "\n", PlayerGetSysTime64());
    return kExitOk;
}

void DemoMemory()
{
    auto *pu8Block = static_cast<uint8_t *>(PlayerMallocZ(4));
    if (pu8Block == nullptr) {
        std::printf("PlayerMallocZ(4) found no memory\n");
        return;
    }
    // Non-zero bytes make the old contents easy to tell from the bytes gained by growing.
    std::memcpy(pu8Block, "\x01\x02\x03\x04", 4);
    pu8Block = static_cast<uint8_t *>(PlayerReallocS(pu8Block, 4, 8));
    if (pu8Block == nullptr) {
        std::printf("PlayerReallocS(8) found no memory\n");
        return;
    }
    std::printf("PlayerMallocZ(4) filled with 01 02 03 04, grown by PlayerReallocS to 8 bytes:");
    // Only the first four bytes were written here, so the last four show what PlayerReallocS left
    // in the new part.
    for (int i = 0; i < 8; ++i) {
        std::printf(" %02x", pu8Block[i]);
    }
    std::printf("\n");
    std::free(pu8Block);
}

void DemoClocks()
{
    std::printf("PlayerGetSysTime %" PRIu32 " ms (32 bits, wraps), PlayerGetSysTime64 %" PRId64 " ms since 1970\n",
                PlayerGetSysTime(), PlayerGetSysTime64());
    // By the pixel rate in the fps help, 82,944,000 a second, these sizes work out at 40, 10, 90
    // and 200 fps: 3840x2160 is 8,294,400 pixels, a tenth of the rate.
    static const uint32_t kSizes[][2] = {{1920, 1080}, {3840, 2160}, {1280, 720}, {720, 576}};
    std::printf("Estimated decode rates:");
    for (const auto &size : kSizes) {
        std::printf("  %" PRIu32 "x%" PRIu32 " %" PRIu32 " fps", size[0], size[1],
                    PlayerGetAvgDecFps(0, size[0], size[1]));
    }
    std::printf("\n");
}

const DemoSection kHelperDemo[] = {
    {"Zeroed allocation", DemoMemory},
    {"Clocks and decode rate", DemoClocks},
    {nullptr, nullptr},
};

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

// This command carries the sections for all the helpers, and the fps command has none, so the demo
// shows each section once.
extern const Command kClockCommand = {
    "clock",
    "print the two millisecond clocks",
    "Usage: kestrane clock\n"
    "\n"
    "Prints PlayerGetSysTime (32 bits, wraps) and PlayerGetSysTime64\n"
    "(milliseconds since 1970), both read from the wall clock.\n",
    kNoOptions,
    RunClock,
    kHelperDemo,
};

} // namespace kestrane
