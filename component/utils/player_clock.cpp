// Clocks and the decode rate: the wall clock in milliseconds, as a wrapping
// 32-bit count and as a 64-bit one, and the decode-rate estimate.

#include "player_clock.h"

#include <sys/time.h>

#include <cstdint>

namespace {

struct timeval ReadWallClock()
{
    struct timeval now {};
    (void)gettimeofday(&now, nullptr);
    return now;
}

} // namespace

extern "C" uint32_t PlayerGetSysTime(void)
{
    struct timeval now = ReadWallClock();
    // The exact value taken modulo 2^32, which is what 32-bit arithmetic
    // gives, without relying on signed overflow.
    int64_t s64Millis = static_cast<int64_t>(now.tv_sec % 10000000) * 1000 + now.tv_usec / 1000;
    return static_cast<uint32_t>(s64Millis);
}

extern "C" int64_t PlayerGetSysTime64(void)
{
    struct timeval now = ReadWallClock();
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

extern "C" uint32_t PlayerGetAvgDecFps(uint32_t /*u32Unused*/, uint32_t u32Width, uint32_t u32Height)
{
    constexpr uint32_t kPixelsPerSecond = 1920u * 1080u * 40u;
    if (u32Width == 0 || u32Height == 0) {
        return 40;
    }
    uint32_t u32Pixels = u32Width * u32Height;
    if (u32Pixels == 0) {
        return 0;
    }
    return kPixelsPerSecond / u32Pixels;
}
