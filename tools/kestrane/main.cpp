// kestrane: a command-line window onto libkestrane_utils.

#include <cstdio>
#include <cstring>

#include "tool.h"

namespace kestrane {
namespace {

const Command *const kCommands[] = {
    &kLogCommand, &kFpsCommand, &kClockCommand, &kPropCommand, &kQueueCommand, &kSubtitlesCommand,
    &kPlayCommand, &kDemoCommand,
};

void PrintUsage(FILE *out)
{
    std::fprintf(out, "Usage: kestrane COMMAND [ARGS...]\n\n"
                      "Exercises libkestrane_utils from the command line.\n\nCommands:\n");
    for (const Command *command : kCommands) {
        std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
    }
    std::fprintf(out, "\nRun 'kestrane COMMAND --help' for the arguments of one command.\n"
                      "Exit codes: 0 success, 1 failure, 2 bad usage.\n");
}

} // namespace
} // namespace kestrane

int main(int argc, char **argv)
{
    using namespace kestrane;
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (IsHelpFlag(argv[1])) {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const Command *command : kCommands) {
        if (std::strcmp(argv[1], command->name) != 0) {
            continue;
        }
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--") == 0) {
                break;
            }
            if (IsHelpFlag(argv[i])) {
                std::fputs(command->help, stdout);
                return kExitOk;
            }
        }
        ShowAllLogPriorities();
        return command->run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "kestrane: unknown command '%s'\n", argv[1]);
    std::fprintf(stderr, "Run 'kestrane --help' for the list of commands.\n");
    return kExitUsage;
}
