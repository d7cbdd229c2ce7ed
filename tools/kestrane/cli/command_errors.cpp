// The error messages of the commands on stderr.

#include "cli/command_errors.h"

#include <cstdio>

namespace kestrane {
namespace {

// Prints a command's error on stderr, keeps its text and returns the exit code, so a caller can
// report and return in one statement. UsageError and Failure overwrite the same string, so a
// reference from LastErrorMessage changes with the next error.
std::string &LastMessage()
{
    static std::string message;
    return message;
}

} // namespace

int UsageError(const char *command, const std::string &message)
{
    std::fprintf(stderr, "kestrane %s: %s\n", command, message.c_str());
    std::fprintf(stderr, "Run 'kestrane %s --help' for its usage.\n", command);
    LastMessage() = message;
    return kExitUsage;
}

int Failure(const char *command, const std::string &message)
{
    std::fprintf(stderr, "kestrane %s: %s\n", command, message.c_str());
    LastMessage() = message;
    return kExitFailure;
}

const std::string &LastErrorMessage()
{
    return LastMessage();
}

} // namespace kestrane
