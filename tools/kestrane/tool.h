// Shared pieces of the kestrane command-line tool.
#ifndef KESTRANE_TOOL_H
#define KESTRANE_TOOL_H

#include <cstdint>
#include <string>

#include "svr_squeue.h"

namespace kestrane {

// Exit codes: 0 success, 1 the operation failed, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Command {
    const char *name;
    const char *summary;
    const char *help; // full text shown by `kestrane NAME --help`
    int (*run)(int argc, char **argv); // argv[0] is the command's name
};

// Prints "kestrane CMD: MESSAGE" and a pointer to the help on stderr; returns
// kExitUsage.
int UsageError(const char *command, const std::string &message);

// Prints "kestrane CMD: MESSAGE" on stderr; returns kExitFailure.
int Failure(const char *command, const std::string &message);

bool IsHelpFlag(const char *arg);
bool ParseInt32(const char *text, int32_t *out);
bool ParseUint32(const char *text, uint32_t *out);

// The slot of a stream in a queue set, or null; and the bytes it holds (0
// without a slot). Read-only views for the tool's reports.
const SVR_STREAM_QUEUE_S *FindStreamSlot(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId);
uint32_t StreamBytesHeld(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId);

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

// Demo sections that live with their commands.
void DemoFrameQueues();
void DemoSubtitles();
void DemoPlaySample();

} // namespace kestrane

#endif // KESTRANE_TOOL_H
