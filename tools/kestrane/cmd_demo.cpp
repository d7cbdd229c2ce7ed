// kestrane demo: a short guided tour of the library on built-in inputs, made
// of the sections that the commands bring along.

#include <cstdio>

#include "tool.h"

namespace kestrane {
namespace {

int RunDemo(const Arguments &args)
{
    if (!args.operands.empty()) {
        return UsageError("demo", "takes no arguments");
    }
    for (const Command *command : AllCommands()) {
        for (const DemoSection *section = command->demo; section != nullptr && section->run != nullptr; ++section) {
            std::printf("\n== %s ==\n", section->title);
            section->run();
            std::fflush(stdout);
        }
    }
    return kExitOk;
}

} // namespace

extern const Command kDemoCommand = {
    "demo",
    "a guided tour of the library on built-in inputs",
    "Usage: kestrane demo\n"
    "\n"
    "Walks through the library's families on built-in inputs, printing what\n"
    "each call returns. Log entries appear on stderr as liblog writes them.\n",
    kNoOptions,
    RunDemo,
    nullptr,
};

} // namespace kestrane
