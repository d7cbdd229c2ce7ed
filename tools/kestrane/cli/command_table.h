// The table of the tool's commands: each command's name, help, options, entry
// point and sections of `kestrane demo`.
#ifndef KESTRANE_CLI_COMMAND_TABLE_H
#define KESTRANE_CLI_COMMAND_TABLE_H

#include <vector>

#include "cli/command_errors.h"
#include "cli/option_scanner.h"

namespace kestrane {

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

#endif // KESTRANE_CLI_COMMAND_TABLE_H
