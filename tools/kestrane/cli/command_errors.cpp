// The error messages of the commands on stderr.

#include "cli/command_errors.h"

#include <cstdio>

namespace kestrane {

int UsageError(const char *command, const std::string &message)
{
    std::fprintf(stderr, "kestrane %s: %s\n", command, message.c_str());
    std::fprintf(stderr, "Run 'kestrane %s --help' for its usage.\n", command);
    return kExitUsage;
}

int Failure(const char *command, const std::string &message)
{
    std::fprintf(stderr, "kestrane %s: %s\n", command, message.c_str());
    return kExitFailure;
}

} // namespace kestrane
