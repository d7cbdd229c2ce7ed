// kestrane: a command-line window onto libkestrane_utils.

#include <android/log.h>
#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "svr_common.h"
#include "cli/command_table.h"

namespace kestrane {

namespace {

// Lets the library's own levels decide what reaches the log: liblog would
// otherwise drop priorities below INFO.
void ShowAllLogPriorities()
{
    __android_log_set_minimum_priority(ANDROID_LOG_UNKNOWN);
}

void PrintUsage(FILE *out)
{
    std::fprintf(out, "Usage: kestrane COMMAND [ARGS...]\n"
                      "       kestrane --version\n\n"
                      "Exercises libkestrane_utils from the command line.\n\nCommands:\n");
    for (const Command *command : AllCommands()) {
        std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
    }
    std::fprintf(out, "\nRun 'kestrane COMMAND --help' for the arguments of one command.\n"
                      "An option's value may follow it (--window 500) or be joined to it with '='\n"
                      "(--window=500); '--' ends the options.\n"
                      "Exit codes: 0 success, 1 failure, 2 bad usage; 'subtitles' adds 3 for inputs\n"
                      "it could not do (see its --help).\n");
}

// The version of the libkestrane_utils that this process loaded, read off the
// name of its file (libkestrane_utils.so.1.0.0 behind the .so.1 link), and
// that file; the version the tool was built with when the name carries none.
void PrintVersion()
{
    std::string libraryVersion = KESTRANE_VERSION;
    std::string libraryFile = "unknown file";
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&SvrLogGetLevel), &info) != 0 && info.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        libraryFile = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
        const std::string::size_type at = libraryFile.rfind(".so.");
        if (at != std::string::npos && libraryFile.find('/', at) == std::string::npos) {
            libraryVersion = libraryFile.substr(at + 4);
        }
    }
    std::printf("kestrane %s\nlibkestrane_utils %s (%s)\n", KESTRANE_VERSION, libraryVersion.c_str(),
                libraryFile.c_str());
}

int RunTool(int argc, char **argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (IsHelpFlag(argv[1])) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        PrintVersion();
        return kExitOk;
    }
    for (const Command *command : AllCommands()) {
        if (std::strcmp(argv[1], command->name) != 0) {
            continue;
        }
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
    std::fprintf(stderr, "kestrane: unknown command '%s'\n", argv[1]);
    std::fprintf(stderr, "Run 'kestrane --help' for the list of commands.\n");
    return kExitUsage;
}

} // namespace
} // namespace kestrane

int main(int argc, char **argv)
{
    // A failed allocation anywhere ends the run with a message; the files
    // being written are removed on the way out, so none is left half made.
    try {
        return kestrane::RunTool(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fputs("kestrane: out of memory\n", stderr);
        return kestrane::kExitFailure;
    }
}
