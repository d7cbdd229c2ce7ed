// kestrane demo: a short guided tour of the library on built-in inputs.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

// Log lines go to stderr through liblog; flushing stdout first keeps the
// tour's own text and those lines in order on a terminal.
void Say(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void DemoLogging()
{
    Say("Messages pass when their level is not above the threshold (log level 4 at load).\n"
        "A level-2 message (an ERROR entry), then a level-5 one, which the threshold drops:\n");
    PlayerPrintf(2, __FILE__, __LINE__, "level %d passes the log level %d", 2, SvrLogGetLevel());
    PlayerPrintf(5, __FILE__, __LINE__, "level %d is dropped", 5);
    Say("With the debug level set to 5 it overrides the log level, and level 5 passes (a VERBOSE entry):\n");
    SvrLogSetDebugLevel(5);
    PlayerPrintf(5, __FILE__, __LINE__, "level %d passes the debug level %d", 5, SvrLogGetDebugLevel());
    Say("PlayerDbgPrintf writes an operation and its result code:\n");
    PlayerDbgPrintf(3, __FILE__, __func__, __LINE__, "open decoder", 0x80000001u);
    SvrLogSetDebugLevel(SVR_LOG_DEBUG_LEVEL_UNSET);
}

void DemoMemory()
{
    auto *pu8Block = static_cast<uint8_t *>(PlayerMallocZ(4));
    if (pu8Block == nullptr) {
        Say("PlayerMallocZ(4) found no memory\n");
        return;
    }
    std::memcpy(pu8Block, "\x01\x02\x03\x04", 4);
    pu8Block = static_cast<uint8_t *>(PlayerReallocS(pu8Block, 4, 8));
    if (pu8Block == nullptr) {
        Say("PlayerReallocS(8) found no memory\n");
        return;
    }
    std::printf("PlayerMallocZ(4) filled with 01 02 03 04, grown by PlayerReallocS to 8 bytes:");
    for (int i = 0; i < 8; ++i) {
        std::printf(" %02x", pu8Block[i]);
    }
    std::printf("\n");
    std::free(pu8Block);
}

void DemoClocks()
{
    std::printf("PlayerGetSysTime %" PRIu32 " ms (32 bits, wraps), PlayerGetSysTime64 %" PRId64
                " ms since 1970\n",
                PlayerGetSysTime(), PlayerGetSysTime64());
    static const uint32_t kSizes[][2] = {{1920, 1080}, {3840, 2160}, {1280, 720}, {720, 576}};
    std::printf("Estimated decode rates:");
    for (const auto &size : kSizes) {
        std::printf("  %" PRIu32 "x%" PRIu32 " %" PRIu32 " fps", size[0], size[1],
                    PlayerGetAvgDecFps(0, size[0], size[1]));
    }
    std::printf("\n");
}

void DemoProperties()
{
    char szValue[SVR_PROPERTY_VALUE_MAX];
    SvrSysGetProperty("persist.kestrane.demo", szValue, 0, "unset");
    std::printf("persist.kestrane.demo before setting it: %s\n", szValue);
    SvrSysSetProperty("persist.kestrane.demo", "on");
    SvrSysGetProperty("persist.kestrane.demo", szValue, 0, "unset");
    std::printf("persist.kestrane.demo after setting it:  %s\n", szValue);
    int32_t s32First = SvrSysSetProperty("ro.kestrane.demo", "1");
    int32_t s32Second = SvrSysSetProperty("ro.kestrane.demo", "2");
    SvrSysGetProperty("ro.kestrane.demo", szValue, 0, "");
    std::printf("ro.kestrane.demo set twice: results %" PRId32 " and %" PRId32 ", value %s (read-only once set)\n",
                s32First, s32Second, szValue);
}

struct Section {
    const char *title;
    void (*run)();
};

const Section kSections[] = {
    {"Logging", DemoLogging},
    {"Frame queues", DemoFrameQueues},
    {"Subtitle text clean-up", DemoSubtitles},
    {"Zeroed allocation", DemoMemory},
    {"Clocks and decode rate", DemoClocks},
    {"System properties", DemoProperties},
    {"Playing the sample media", DemoPlaySample},
};

int RunDemo(int argc, char **)
{
    if (argc != 1) {
        return UsageError("demo", "takes no arguments");
    }
    for (const Section &section : kSections) {
        std::printf("\n== %s ==\n", section.title);
        section.run();
        std::fflush(stdout);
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
    RunDemo,
};

} // namespace kestrane
