// kestrane prop: set and read system properties through the service layer;
// and the properties section of kestrane demo.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "svr_common.h"
#include "cli/command_table.h"

namespace kestrane {
namespace {

bool IsStep(const char *arg)
{
    return std::strcmp(arg, "get") == 0 || std::strcmp(arg, "set") == 0;
}

int RunProp(const Arguments &args)
{
    const std::vector<const char *> &steps = args.operands;
    const size_t count = steps.size();
    if (count == 0) {
        return UsageError("prop", "no step given (get KEY [DEFAULT] or set KEY VALUE)");
    }
    // Check the whole line before running any step, so that a typo late in
    // the line does not leave half of it done.
    for (size_t i = 0; i < count;) {
        if (std::strcmp(steps[i], "set") == 0) {
            if (i + 2 >= count) {
                return UsageError("prop", "set needs KEY and VALUE");
            }
            i += 3;
        } else if (std::strcmp(steps[i], "get") == 0) {
            if (i + 1 >= count) {
                return UsageError("prop", "get needs KEY");
            }
            i += (i + 2 < count && !IsStep(steps[i + 2])) ? 3U : 2U;
        } else {
            return UsageError("prop", std::string("expected 'get' or 'set', not '") + steps[i] + "'");
        }
    }
    for (size_t i = 0; i < count;) {
        const char *key = steps[i + 1];
        if (std::strcmp(steps[i], "set") == 0) {
            const char *value = steps[i + 2];
            if (SvrSysSetProperty(key, value) != 0) {
                return Failure("prop", std::string("set ") + key + " refused by the property store");
            }
            i += 3;
        } else {
            const char *fallback = nullptr;
            if (i + 2 < count && !IsStep(steps[i + 2])) {
                fallback = steps[i + 2];
                i += 3;
            } else {
                i += 2;
            }
            char value[SVR_PROPERTY_VALUE_MAX];
            if (SvrSysGetProperty(key, value, 0, fallback) < 0) {
                return Failure("prop", std::string("get ") + key + " failed");
            }
            std::printf("%s\n", value);
        }
    }
    return kExitOk;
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

const DemoSection kPropDemo[] = {{"System properties", DemoProperties}, {nullptr, nullptr}};

// No options; the steps' keys and values are free text, so whatever follows
// the first step is taken as it is.
constexpr OptionTable kPropOptions = {nullptr, 0, true};

} // namespace

extern const Command kPropCommand = {
    "prop",
    "set and read system properties",
    "Usage: kestrane prop STEP...\n"
    "  STEP is  get KEY [DEFAULT]   print the value of KEY (DEFAULT, or an empty\n"
    "                               line, when it is unset)\n"
    "       or  set KEY VALUE       set KEY (values are at most 91 bytes; a\n"
    "                               'ro.' property can be set only once)\n"
    "\n"
    "On a development host the property store lasts only as long as the\n"
    "process, so put the steps that belong together in one call:\n"
    "  kestrane prop set persist.demo 1 get persist.demo\n"
    "A DEFAULT cannot be the word 'get' or 'set'; those start the next step.\n",
    kPropOptions,
    RunProp,
    kPropDemo,
};

} // namespace kestrane
