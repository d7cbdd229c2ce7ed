// Shared pieces of the kestrane command-line tool.
#ifndef KESTRANE_TOOL_H
#define KESTRANE_TOOL_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace kestrane {

// Exit codes: 0 success, 1 the operation failed, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One section of `kestrane demo`.
struct DemoSection {
    const char *title;
    void (*run)();
};

struct Command {
    const char *name;
    const char *summary;
    const char *help; // full text shown by `kestrane NAME --help`
    OptionTable options;
    int (*run)(const Arguments &args);
    // The command's sections of the demo's tour, ended by an empty one; or
    // null.
    const DemoSection *demo;
};

// Every command, in the order of `kestrane --help` and of the demo's tour.
const std::vector<const Command *> &AllCommands();

// Prints "kestrane CMD: MESSAGE" and a pointer to the help on stderr; returns
// kExitUsage.
int UsageError(const char *command, const std::string &message);

// Prints "kestrane CMD: MESSAGE" on stderr; returns kExitFailure.
int Failure(const char *command, const std::string &message);

bool IsHelpFlag(const char *arg);
bool ParseInt32(const char *text, int32_t *out);
bool ParseUint32(const char *text, uint32_t *out);

// Lets the library's own levels decide what reaches the log: liblog would
// otherwise drop priorities below INFO.
void ShowAllLogPriorities();

// The commands.
extern const Command kLogCommand;
extern const Command kFpsCommand;
extern const Command kClockCommand;
extern const Command kPropCommand;
extern const Command kDemoCommand;
extern const Command kQueueCommand;
extern const Command kSubtitlesCommand;
extern const Command kPlayCommand;

} // namespace kestrane

#endif // KESTRANE_TOOL_H
