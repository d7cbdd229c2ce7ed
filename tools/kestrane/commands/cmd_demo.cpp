// kestrane demo: a short guided tour of the library on built-in inputs: its
// own section on zeroed allocation, which no command covers, then the
// sections that the commands bring along.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/command_table.h"
#include "svr_common.h"

namespace kestrane {
namespace {

// Runs the tour by walking tables of titled functions, each ended by a null entry. RunDemo passes
// the local table to RunSections first, then the table of each command in AllCommands order.
// DemoMemory is the local section and frees its block before it returns.
void DemoMemory()
{
    auto *pu8Block = static_cast<uint8_t *>(PlayerMallocZ(4));
    if (pu8Block == nullptr) {
        std::printf("PlayerMallocZ(4) found no memory\n");
        return;
    }
    const uint8_t au8Bytes[4] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(pu8Block, au8Bytes, sizeof au8Bytes);
    pu8Block = static_cast<uint8_t *>(PlayerReallocS(pu8Block, 4, 8));
    if (pu8Block == nullptr) {
        std::printf("PlayerReallocS(8) found no memory\n");
        return;
    }
    std::printf("PlayerMallocZ(4) filled with 01 02 03 04, grown by PlayerReallocS to 8 bytes:");
    // Reads all eight bytes although only four were written here, so it relies on PlayerReallocS
    // to have set the other four.
    for (int i = 0; i < 8; ++i) {
        std::printf(" %02x", pu8Block[i]);
    }
    std::printf("\n");
    std::free(pu8Block);
}

const DemoSection kDemoSections[] = {
    {"Zeroed allocation", DemoMemory},
    {nullptr, nullptr},
};

void RunSections(const DemoSection *section)
{
    // A null table is allowed, as commands without a section carry one.
    for (; section != nullptr && section->run != nullptr; ++section) {
        std::printf("\n== %s ==\n", section->title);
        section->run();
        // Flushed so that this section's text comes out before anything the next one writes to
        // stderr.
        std::fflush(stdout);
    }
}

int RunDemo(const Arguments &args)
{
    if (!args.operands.empty()) {
        return UsageError("demo", "takes no arguments");
    }
    RunSections(kDemoSections);
    // kDemoCommand has a null demo, which keeps the tour from running itself.
    for (const Command *command : AllCommands()) {
        RunSections(command->demo);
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
