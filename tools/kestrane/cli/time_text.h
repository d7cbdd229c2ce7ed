// Times in milliseconds as the tool writes them: on a clock, and in seconds
// with their three decimals or as few as they need.
#ifndef KESTRANE_TIME_TEXT_H
#define KESTRANE_TIME_TEXT_H

#include <cstdint>
#include <string>

namespace kestrane {

// "hh:mm:ss.mmm", for times in media; hours grow past two digits when they
// must, and a time before 0 has a '-' in front.
std::string ClockText(int64_t ms);

// "12.345": seconds with all three decimals, for reports whose times line up.
std::string FixedSecondsText(int64_t ms);

// "12.345", "2.5", "10": seconds with the decimals they need, for a time
// that a message repeats from the command line.
std::string ShortSecondsText(int64_t ms);

} // namespace kestrane

#endif // KESTRANE_TIME_TEXT_H
