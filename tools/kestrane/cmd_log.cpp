// kestrane log: write one message through the library's player messages.

#include <string>

#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

// The whole line is read before anything is written. Levels are set as their options are met, so
// they are in force when PlayerPrintf runs at the end, even if they follow the message's words. A
// later usage error does not undo a level already set.
int RunLog(int argc, char **argv)
{
    int32_t s32MessageLevel = 2;
    std::string message;
    bool haveMessage = false;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && (arg == "--level" || arg == "--threshold" || arg == "--debug-level")) {
            if (i + 1 >= argc) {
                return UsageError("log", arg + " needs a number");
            }
            int32_t s32Value = 0;
            // ParseInt32 takes a sign, so negative levels get through. When it fails, argv[i] is
            // already the refused value, since ++i ran in the call.
            if (!ParseInt32(argv[++i], &s32Value)) {
                return UsageError("log", arg + " needs a number, not '" + argv[i] + "'");
            }
            // Each name is tested before its setter is called, so a setter runs only for its own
            // option; a nonzero result is a refusal.
            if (arg == "--level") {
                s32MessageLevel = s32Value;
            } else if (arg == "--threshold" && SvrLogSetLevel(s32Value) != 0) {
                return UsageError("log", "--threshold " + std::to_string(s32Value) + " refused: the log level is 0..7");
            } else if (arg == "--debug-level" && SvrLogSetDebugLevel(s32Value) != 0) {
                return UsageError("log", "--debug-level " + std::to_string(s32Value) +
                                             " refused: the debug level is at most 7 (negative: no override)");
            }
            continue;
        }
        if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return UsageError("log", "unknown option '" + arg + "'");
        }
        // Words are joined by one space. haveMessage, not message.empty(), tells whether one came,
        // so a single "" writes an empty message.
        message += haveMessage ? " " + arg : arg;
        haveMessage = true;
    }
    if (!haveMessage) {
        return UsageError("log", "no MESSAGE given");
    }
    // The text is an argument of "%s", not the format, so a '%' in it is printed as typed.
    PlayerPrintf(s32MessageLevel, __FILE__, __LINE__, "%s", message.c_str());
    return kExitOk;
}

} // namespace

extern const Command kLogCommand = {
    "log",
    "write a message through PlayerPrintf",
    "Usage: kestrane log [--level N] [--threshold N] [--debug-level N] [--] MESSAGE...\n"
    "\n"
    "Writes MESSAGE through PlayerPrintf at message level N (default 2), so\n"
    "that it reaches the Android log (stderr on a host) as\n"
    "  Kestrane P MM-DD hh:mm:ss PID TID [hh:mm:ss.mmm] [FILE:LINE] MESSAGE \n"
    "when its level passes the threshold.\n"
    "\n"
    "  --level N        message level (0 writes nothing; negative always passes)\n"
    "  --threshold N    set the log level first (0..7, default 4)\n"
    "  --debug-level N  set the debug level first (up to 7; 0..7 overrides the\n"
    "                   log level, negative removes the override)\n",
    RunLog,
};

} // namespace kestrane
