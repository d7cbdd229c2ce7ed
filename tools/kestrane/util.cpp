// Argument parsing and error reporting shared by the commands.

#include <android/log.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool.h"

namespace kestrane {

// Returns the exit code rather than exiting, so a command can report and return in one statement.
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

bool IsHelpFlag(const char *arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

bool ParseInt32(const char *text, int32_t *out)
{
    // Without this check, strtoll would turn "" into 0 with *end at the terminator, and it would
    // pass as a valid zero.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    // strtoll leaves errno alone on success, so a stale value would reject good input.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

bool ParseUint32(const char *text, uint32_t *out)
{
    // Requiring a leading digit keeps out signs and spaces: strtoull negates
    // "-18446744073709551615" to 1 without an error, which the range check would accept.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

void ShowAllLogPriorities()
{
    // Applies to the whole process, not just the calling thread.
    __android_log_set_minimum_priority(ANDROID_LOG_UNKNOWN);
}

} // namespace kestrane
