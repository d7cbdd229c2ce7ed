// Times in milliseconds as the tool writes them: on a clock, and in seconds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/time_text.h"

namespace {

// Puts each time of one table through ClockText, FixedSecondsText and ShortSecondsText, so that a
// row holds the three texts of one value next to each other.
TEST(TimeText, EachWayOfWritingATime)
{
    struct Case {
        int64_t ms;
        const char *clock;
        const char *fixed;
        const char *shortSeconds;
    };
    // The sign stands before the whole text, as in -1500 giving "-00:00:01.500", and hours run on
    // past two digits instead of turning into days. INT64_MIN is here because its magnitude does
    // not fit in an int64_t, so it cannot simply be negated.
    const Case cases[] = {
        {0, "00:00:00.000", "0.000", "0"},
        {1, "00:00:00.001", "0.001", "0.001"},
        {500, "00:00:00.500", "0.500", "0.5"},
        {1500, "00:00:01.500", "1.500", "1.5"},
        {10000, "00:00:10.000", "10.000", "10"},
        {61001, "00:01:01.001", "61.001", "61.001"},
        {3599999, "00:59:59.999", "3599.999", "3600"}, // %g keeps six digits
        {3600000, "01:00:00.000", "3600.000", "3600"},
        {86400000, "24:00:00.000", "86400.000", "86400"},
        {INT64_C(360000000000), "100000:00:00.000", "360000000.000", "3.6e+08"},
        {-1, "-00:00:00.001", "-0.001", "-0.001"},
        {-1500, "-00:00:01.500", "-1.500", "-1.5"},
        {INT64_MIN, "-2562047788015:12:55.808", "-9223372036854775.808", "-9.22337e+15"},
        {INT64_MAX, "2562047788015:12:55.807", "9223372036854775.807", "9.22337e+15"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.clock, kestrane::ClockText(c.ms)) << c.ms;
        EXPECT_EQ(c.fixed, kestrane::FixedSecondsText(c.ms)) << c.ms;
        EXPECT_EQ(c.shortSeconds, kestrane::ShortSecondsText(c.ms)) << c.ms;
    }
}

} // namespace
