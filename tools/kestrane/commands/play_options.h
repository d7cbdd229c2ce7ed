// The options of `kestrane play`, for the command and for its stand-in in a
// tool built without FFmpeg, which takes the same line.
#ifndef KESTRANE_PLAY_OPTIONS_H
#define KESTRANE_PLAY_OPTIONS_H

#include "cli/option_scanner.h"

namespace kestrane {

// Gives each option of the command line an identifier and ties it, in one constant table, to its
// spelling and to the text describing its value. Code that handles an option can then switch on
// the identifier and never compare strings. The enumerators and the table's rows match one to one,
// in the same order, but the compiler does not check this: an enumerator added without a row still
// builds, and no spelling leads to it.
enum class PlayOption {
    kRealtime,
    kSpeed,
    kWindow,
    kNoPacing,
    kJson,
    kTrace,
    kZeroStart,
    kStart,
    kDuration,
    kTimeout,
    kStreams,
    kReadIntervals,
    kVerbose,
    kLogLevel,
    kKeepDiscard,
    kPackets,
    kSeekAt,
    kDecodeCost,
};

// Limits named in the texts, such as three decimals or 60000 milliseconds, are only words here, so
// a changed limit must be changed in the parsing code too.
inline constexpr OptionSpec kPlayOptions[] = {
    Option(PlayOption::kRealtime, "realtime", 0, 0, nullptr),
    Option(PlayOption::kSpeed, "speed", 0, 1, nullptr),
    Option(PlayOption::kWindow, "window", 0, 1, "a number of milliseconds"),
    Option(PlayOption::kNoPacing, "no-pacing", 0, 0, nullptr),
    Option(PlayOption::kJson, "json", 0, 0, nullptr),
    Option(PlayOption::kTrace, "trace", 0, 1, "a file name"),
    Option(PlayOption::kZeroStart, "zero-start", 0, 0, nullptr),
    Option(PlayOption::kStart, "start", 0, 1, "seconds (up to 3 decimals)"),
    Option(PlayOption::kDuration, "duration", 0, 1, "seconds (up to 3 decimals)"),
    Option(PlayOption::kTimeout, "timeout", 0, 1, "seconds (up to 3 decimals)"),
    Option(PlayOption::kStreams, "streams", 0, 1, "a list of stream numbers and v, a, s"),
    Option(PlayOption::kReadIntervals, "read-intervals", 0, 0, nullptr),
    Option(PlayOption::kVerbose, "verbose", 'v', 0, nullptr),
    Option(PlayOption::kLogLevel, "loglevel", 0, 1,
           "a level (quiet, panic, fatal, error, warning, info, verbose, debug, trace) or its number"),
    Option(PlayOption::kKeepDiscard, "keep-discard", 0, 0, nullptr),
    Option(PlayOption::kPackets, "packets", 0, 1, "a file name"),
    Option(PlayOption::kSeekAt, "seek-at", 0, 1, "T:S, two times in seconds (up to 3 decimals)"),
    Option(PlayOption::kDecodeCost, "decode-cost", 0, 1, "STREAM:MS, a stream number and milliseconds up to 60000"),
};

} // namespace kestrane

#endif // KESTRANE_PLAY_OPTIONS_H
