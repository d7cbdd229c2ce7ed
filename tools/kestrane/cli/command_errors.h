// The exit codes of every command, and the two ways a command reports an
// error on stderr: a usage error, which points at the help, and a failure.
#ifndef KESTRANE_CLI_COMMAND_ERRORS_H
#define KESTRANE_CLI_COMMAND_ERRORS_H

#include <string>

namespace kestrane {

// Exit codes: 0 success, 1 the operation failed, 2 bad usage. A command
// that works through many inputs and answers a question about them (such as
// `subtitles --check`) gives 1 for its answer and kExitIncomplete for inputs
// it could not do, so that a script can tell the two apart.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3;

// Prints "kestrane CMD: MESSAGE" and a pointer to the help on stderr; returns
// kExitUsage.
int UsageError(const char *command, const std::string &message);

// Prints "kestrane CMD: MESSAGE" on stderr; returns kExitFailure.
int Failure(const char *command, const std::string &message);

// The message of the last UsageError or Failure, without the command's name:
// for a command that also reports its failure in its own output (--json).
const std::string &LastErrorMessage();

} // namespace kestrane

#endif // KESTRANE_CLI_COMMAND_ERRORS_H
