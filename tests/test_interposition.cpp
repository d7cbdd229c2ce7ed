// Calls between exported functions go through the exported names: this
// executable defines the platform functions, and the library's service layer
// and built-in writer reach these definitions instead of their own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hooks.h"
#include "svr_common.h"

namespace {

// Definitions of the Platform functions in this executable record their arguments in global lists,
// and the tests call the Svr and Player functions and check what arrived. The property functions
// also forward to the next definition in the process, so a stored value can be read back, while
// PlatformWrite only records. The lists outlive a single test, so each test clears those it uses
// first.
struct Written {
    std::string tag;
    int32_t level;
    std::string text;
    bool operator==(const Written &o) const { return tag == o.tag && level == o.level && text == o.text; }
};
std::vector<Written> g_written;

struct PropertyCall {
    std::string key;
    bool valueBufferGiven;
    uint32_t unused;
    bool defaultGiven;
};
std::vector<PropertyCall> g_gets;
std::vector<std::string> g_sets;

// RTLD_NEXT looks up the name in the objects after this one in the search order. Calling the
// function by name would reach the definition here again and recurse without end.
template <typename F>
F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Stands outside the unnamed namespace and has C linkage, so the symbol is external and unmangled
// and calls from the library can bind to it.
extern "C" void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    char text[2048];
    // Formatted at once, since the argument list is valid only during the call. Text beyond 2047
    // characters is cut.
    std::vsnprintf(text, sizeof(text), pszFormat, vaArgs);
    g_written.push_back({pszTag, s32Level, text});
}

extern "C" int32_t PlatformSetProperty(const char *pszKey, const char *pszValue)
{
    using Real = int32_t (*)(const char *, const char *);
    g_sets.push_back(std::string(pszKey) + "=" + pszValue);
    return Next<Real>("PlatformSetProperty")(pszKey, pszValue);
}

extern "C" int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault)
{
    using Real = int32_t (*)(const char *, char *, uint32_t, const char *);
    // Only the presence of the buffer is noted, because nothing has been written to it yet at this
    // point.
    g_gets.push_back({pszKey, pszValue != nullptr, u32Unused, pszDefault != nullptr});
    return Next<Real>("PlatformGetProperty")(pszKey, pszValue, u32Unused, pszDefault);
}

namespace {

TEST(Interposition, BuiltInWriterReachesTheProcessPlatformWrite)
{
    g_written.clear();
    SvrLogWrite("Tag", 3, "value %d", 7);
    testhooks::ScopedReset hooks;
    testhooks::FailClock();
    PlayerPrintf(1, "a/b/c.cpp", 12, "x=%s", "y");
    // SvrLogWrite passes tag and text through as given. PlayerPrintf supplies its own tag, cuts
    // "a/b/c.cpp" to "c.cpp" and adds the line number and a line end.
    EXPECT_EQ((std::vector<Written>{{"Tag", 3, "value 7"}, {"Kestrane", 1, "[c.cpp:12] x=y \n"}}), g_written);
}

TEST(Interposition, ServiceLayerReachesTheProcessPlatformLayer)
{
    g_gets.clear();
    g_sets.clear();
    EXPECT_EQ(0, SvrSysSetProperty("persist.k", "v"));
    char value[SVR_PROPERTY_VALUE_MAX];
    // The conspicuous third argument shows below that it reaches the platform layer unchanged.
    EXPECT_EQ(1, SvrSysGetProperty("persist.k", value, 0xdeadbeef, nullptr));
    EXPECT_STREQ("v", value);
    EXPECT_EQ(std::vector<std::string>{"persist.k=v"}, g_sets);
    // An assertion that stops the test, because the lines below index element 0.
    ASSERT_EQ(1u, g_gets.size());
    EXPECT_EQ("persist.k", g_gets[0].key);
    EXPECT_EQ(0xdeadbeefu, g_gets[0].unused);
    EXPECT_FALSE(g_gets[0].defaultGiven); // a null default is passed on as null

    // Missing arguments never reach the platform layer.
    EXPECT_EQ(-1, SvrSysSetProperty(nullptr, "v"));
    EXPECT_EQ(-1, SvrSysSetProperty("k", nullptr));
    EXPECT_EQ(0, SvrSysGetProperty(nullptr, value, 0, "d"));
    EXPECT_EQ(0, SvrSysGetProperty("k", nullptr, 0, "d"));
    // Still one entry each, from the valid calls above: the four calls with a null argument were
    // answered before the platform layer.
    EXPECT_EQ(1u, g_sets.size());
    EXPECT_EQ(1u, g_gets.size());
}

} // namespace
