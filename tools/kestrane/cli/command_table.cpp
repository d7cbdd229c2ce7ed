// The order of the commands in `kestrane --help` and in the demo's tour.

#include "cli/command_table.h"

namespace kestrane {

const std::vector<const Command *> &AllCommands()
{
    // The tour of `kestrane demo` follows this order too.
    static const std::vector<const Command *> commands = {
        &kLogCommand,   &kQueueCommand, &kSubtitlesCommand, &kFpsCommand,
        &kClockCommand, &kPropCommand,  &kPlayCommand,      &kDemoCommand,
    };
    return commands;
}

} // namespace kestrane
