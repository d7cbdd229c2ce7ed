// kestrane prop: set and read system properties through the service layer.

#include <cstdio>
#include <cstring>
#include <string>

#include "svr_common.h"
#include "tool.h"

namespace kestrane {
namespace {

// True for the two words that start a step. RunProp uses it to tell a DEFAULT from the start of
// the next step, so a new step word has to be added here as well as to both loops there.
bool IsStep(const char *arg)
{
    return std::strcmp(arg, "get") == 0 || std::strcmp(arg, "set") == 0;
}

// Steps begin at argv[1] and run in the order given. The first one that fails ends the run, and
// what earlier steps have set is not undone.
int RunProp(int argc, char **argv)
{
    if (argc < 2) {
        return UsageError("prop", "no step given (get KEY [DEFAULT] or set KEY VALUE)");
    }
    // Check the whole line before running any step, so that a typo late in
    // the line does not leave half of it done.
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "set") == 0) {
            if (i + 2 >= argc) {
                return UsageError("prop", "set needs KEY and VALUE");
            }
            i += 3;
        } else if (std::strcmp(argv[i], "get") == 0) {
            if (i + 1 >= argc) {
                return UsageError("prop", "get needs KEY");
            }
            // The word after KEY is its DEFAULT unless it starts a step. In "get a set b 1" the
            // first step takes 2 words and "set" begins the next; in "get a x" the step takes all
            // 3. The second loop must advance by the same rule, because it reads its operands
            // without checking argc for them again.
            i += (i + 2 < argc && !IsStep(argv[i + 2])) ? 3 : 2;
        } else {
            return UsageError("prop", std::string("expected 'get' or 'set', not '") + argv[i] + "'");
        }
    }
    for (int i = 1; i < argc;) {
        const char *key = argv[i + 1];
        if (std::strcmp(argv[i], "set") == 0) {
            const char *value = argv[i + 2];
            if (SvrSysSetProperty(key, value) != 0) {
                return Failure("prop", std::string("set ") + key + " refused by the property store");
            }
            i += 3;
        } else {
            const char *fallback = nullptr;
            if (i + 2 < argc && !IsStep(argv[i + 2])) {
                fallback = argv[i + 2];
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

} // namespace

// A const object at namespace scope has internal linkage by default; extern makes it visible to
// the other source files.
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
    RunProp,
};

} // namespace kestrane
