// Millisecond clocks and the decode-rate estimate.

#include <gtest/gtest.h>

#include <cstdint>

#include "hooks.h"
#include "svr_common.h"

namespace {

TEST(Clock, ReadingsAtPinnedInstants)
{
    testhooks::ScopedReset hooks;
    struct Case {
        time_t seconds;
        suseconds_t micros;
        uint32_t sysTime;
        int64_t sysTime64;
    };
    const Case cases[] = {
        {1700000000, 123456, 123u, 1700000000123},  // a multiple of 10,000,000 s restarts at 0
        {4294967, 295999, 4294967295u, 4294967295}, // the last reading before the 32-bit wrap
        {4294967, 296000, 0u, 4294967296},          // one millisecond later
        {9999999, 999999, 1410065407u, 9999999999}, // end of a 10,000,000 s period
        {10000000, 5000, 5u, 10000000005},
        {0, 999999, 999u, 999}, // sub-milliseconds are dropped, not rounded
        {0, 0, 0u, 0},
    };
    for (const Case &c : cases) {
        testhooks::SetClock(c.seconds, c.micros);
        EXPECT_EQ(c.sysTime, PlayerGetSysTime()) << c.seconds << "s " << c.micros << "us";
        EXPECT_EQ(c.sysTime64, PlayerGetSysTime64()) << c.seconds << "s " << c.micros << "us";
    }
}

// Where time_t is 32 bits, the seconds after 2038-01-19 03:14:07 UTC either
// wrap to negative values or make gettimeofday fail, as the C library has it.
TEST(Clock, ReadingsAfter2038WithA32BitTimeT)
{
    testhooks::ScopedReset hooks;
    testhooks::SetClock(static_cast<time_t>(INT32_MIN), 0);
    EXPECT_EQ(-2147483648000, PlayerGetSysTime64());
    // -7,483,648 s (the remainder keeps the sign) x 1000, taken modulo 2^32.
    EXPECT_EQ(1106286592u, PlayerGetSysTime());
    testhooks::FailClock();
    EXPECT_EQ(0, PlayerGetSysTime64());
    EXPECT_EQ(0u, PlayerGetSysTime());
}

TEST(Clock, ReadsTheWallClock)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    int64_t expected = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    int64_t got = PlayerGetSysTime64();
    EXPECT_GE(got, expected);
    EXPECT_LT(got, expected + 60 * 1000);
}

TEST(DecodeRate, Table)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t fps;
    };
    // clang-format off
    const Case cases[] = {
        {1920, 1080, 40}, {3840, 2160, 10}, {4096, 2160, 9},   {1280, 720, 90},
        {720, 576, 200},  {720, 480, 240},  {1, 1, 82944000},  {0, 1080, 40},
        {1920, 0, 40},    {0, 0, 40},
        {70000, 70000, 0},      // the product wraps to 605,032,704
        {4294967295u, 1, 0},
        {65536, 65536, 0},      // the product wraps to 0: no division by zero
    };
    // clang-format on
    for (const Case &c : cases) {
        for (uint32_t unused : {0u, 7u, 0xffffffffu}) {
            EXPECT_EQ(c.fps, PlayerGetAvgDecFps(unused, c.width, c.height)) << c.width << "x" << c.height;
            EXPECT_EQ(c.fps, PlayerGetAvgDecFps(unused, c.height, c.width)) << c.height << "x" << c.width;
        }
    }
}

} // namespace
