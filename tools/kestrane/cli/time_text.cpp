// Times in milliseconds as the tool writes them.

#include "cli/time_text.h"

#include <cinttypes>
#include <cstdio>

namespace kestrane {
namespace {

// The size of a time, which the most negative one has too.
uint64_t Magnitude(int64_t ms)
{
    return ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
}

} // namespace

std::string ClockText(int64_t ms)
{
    const uint64_t u = Magnitude(ms);
    char text[48];
    std::snprintf(text, sizeof(text), "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, ms < 0 ? "-" : "",
                  u / 3600000, u / 60000 % 60, u / 1000 % 60, u % 1000);
    return text;
}

std::string FixedSecondsText(int64_t ms)
{
    const uint64_t u = Magnitude(ms);
    char text[32];
    std::snprintf(text, sizeof(text), "%s%" PRIu64 ".%03" PRIu64, ms < 0 ? "-" : "", u / 1000, u % 1000);
    return text;
}

std::string ShortSecondsText(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(ms) / 1000.0);
    return text;
}

} // namespace kestrane
