// kestrane: a command-line window onto libkestrane_utils.

#include <cstdio>
#include <cstring>

#include "tool.h"

namespace kestrane {

// The table is built on the first call and lives until exit, so the returned reference stays
// valid. The usage list and main's dispatch both read it: a command left out here is neither
// listed nor runnable.
const std::vector<const Command *> &AllCommands()
{
    // The tour of `kestrane demo` follows this order too.
    static const std::vector<const Command *> commands = {
        &kLogCommand,   &kQueueCommand, &kSubtitlesCommand, &kFpsCommand,
        &kClockCommand, &kPropCommand,  &kPlayCommand,      &kDemoCommand,
    };
    return commands;
}

namespace {

void PrintUsage(FILE *out)
{
    std::fprintf(out, "Usage: kestrane COMMAND [ARGS...]\n\n"
                      "Exercises libkestrane_utils from the command line.\n\nCommands:\n");
    for (const Command *command : AllCommands()) {
        // Names are padded to ten columns; a longer one is not cut but pushes its summary right.
        std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
    }
    std::fprintf(out, "\nRun 'kestrane COMMAND --help' for the arguments of one command.\n"
                      "An option's value may follow it (--window 500) or be joined to it with '='\n"
                      "(--window=500); '--' ends the options.\n"
                      "Exit codes: 0 success, 1 failure, 2 bad usage.\n");
}

} // namespace
} // namespace kestrane

int main(int argc, char **argv)
{
    using namespace kestrane;
    // Must come before argv[1] is read, which is null when no argument was given.
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (IsHelpFlag(argv[1])) {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const Command *command : AllCommands()) {
        if (std::strcmp(argv[1], command->name) != 0) {
            continue;
        }
        // Dropping the program's name makes the command's name element 0: "kestrane fps --help"
        // passes a count of 2. Asking before the scan lets help win over arguments the scan would
        // reject.
        if (AsksForHelp(argc - 1, argv + 1)) {
            std::fputs(command->help, stdout);
            return kExitOk;
        }
        Arguments args;
        const int rc = ScanArguments(command->name, command->options, argc - 1, argv + 1, &args);
        if (rc != kExitOk) {
            return rc;
        }
        ShowAllLogPriorities();
        return command->run(args);
    }
    // Reached only when no name matched, since a match returns on every path.
    std::fprintf(stderr, "kestrane: unknown command '%s'\n", argv[1]);
    std::fprintf(stderr, "Run 'kestrane --help' for the list of commands.\n");
    return kExitUsage;
}
