// kestrane log: write one message through the library's player messages;
// and the logging section of kestrane demo.

#include <cstdio>
#include <string>

#include "svr_common.h"
#include "cli/command_table.h"
#include "cli/numbers.h"

namespace kestrane {
namespace {

// Sends messages through the library's log filter, from the command line or as a scripted demo.
// RunLog applies the options in the order given, then joins the operands into one message and
// writes it. DemoLogging changes the debug level to show its effect on the filter, so its steps
// depend on their order. Both work on the log levels that the library holds, not on copies of
// their own.
enum class LogOption { kLevel, kThreshold, kDebugLevel };

const OptionSpec kLogOptions[] = {
    Option(LogOption::kLevel, "level", 0, 1, "a number"),
    Option(LogOption::kThreshold, "threshold", 0, 1, "a number"),
    Option(LogOption::kDebugLevel, "debug-level", 0, 1, "a number"),
};

int RunLog(const Arguments &args)
{
    int32_t s32MessageLevel = 2;
    // Thresholds take effect as soon as they are read, before the message is written; a later
    // option of the same kind replaces an earlier one.
    for (const GivenOption &option : args.options) {
        int32_t s32Value = 0;
        if (!ParseInt32(option.values[0], &s32Value)) {
            return BadValue("log", option);
        }
        switch (OptionId<LogOption>(option)) {
        case LogOption::kLevel:
            s32MessageLevel = s32Value;
            break;
        // SvrLogSetLevel itself checks the range, and a nonzero result becomes a usage error.
        case LogOption::kThreshold:
            if (SvrLogSetLevel(s32Value) != 0) {
                return UsageError("log", "--threshold " + std::to_string(s32Value) + " refused: the log level is 0..7");
            }
            break;
        case LogOption::kDebugLevel:
            if (SvrLogSetDebugLevel(s32Value) != 0) {
                return UsageError("log", "--debug-level " + std::to_string(s32Value) +
                                             " refused: the debug level is at most 7 (negative: no override)");
            }
            break;
        }
    }
    // Checked after the options, so a bad option value is reported ahead of a missing message.
    if (args.operands.empty()) {
        return UsageError("log", "no MESSAGE given");
    }
    std::string message = args.operands.front();
    // Operands are joined by single spaces: the two operands "disk" and "full" become "disk full".
    for (size_t i = 1; i < args.operands.size(); ++i) {
        message += ' ';
        message += args.operands[i];
    }
    // The text goes in as an argument to "%s", so a percent sign in it is printed and not read as
    // a format.
    PlayerPrintf(s32MessageLevel, __FILE__, __LINE__, "%s", message.c_str());
    return kExitOk;
}

// Log lines go to stderr through liblog; flushing stdout first keeps the
// tour's own text and those lines in order on a terminal.
void Say(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void DemoLogging()
{
    Say("Messages pass when their level is not above the threshold (log level 4 at load).\n"
        "A level-2 message (an ERROR entry), then a level-5 one, which the threshold drops:\n");
    PlayerPrintf(2, __FILE__, __LINE__, "level %d passes the log level %d", 2, SvrLogGetLevel());
    PlayerPrintf(5, __FILE__, __LINE__, "level %d is dropped", 5);
    Say("With the debug level set to 5 it overrides the log level, and level 5 passes (a VERBOSE entry):\n");
    // Level 5 is above the log level of 4 but not above 5, so the same message now passes.
    SvrLogSetDebugLevel(5);
    PlayerPrintf(5, __FILE__, __LINE__, "level %d passes the debug level %d", 5, SvrLogGetDebugLevel());
    Say("PlayerDbgPrintf writes an operation and its result code:\n");
    // The debug level of 5 is still in force here, so this level-3 entry passes whatever the log
    // level is.
    PlayerDbgPrintf(3, __FILE__, __func__, __LINE__, "open decoder", 0x80000001u);
    // Removes the override, which would otherwise still filter the messages of the tour's later
    // sections.
    SvrLogSetDebugLevel(SVR_LOG_DEBUG_LEVEL_UNSET);
}

const DemoSection kLogDemo[] = {{"Logging", DemoLogging}, {nullptr, nullptr}};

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
    MakeOptionTable(kLogOptions),
    RunLog,
    kLogDemo,
};

} // namespace kestrane
