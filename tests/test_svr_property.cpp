// System properties through the service and platform layers, and the host
// store's rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_properties.h"
#include "svr_common.h"

namespace {

// Property names are unique per test: the host store lasts for the process.

TEST(Properties, SetThenGetThroughBothLayers)
{
    char value[SVR_PROPERTY_VALUE_MAX];
    EXPECT_EQ(0, SvrSysSetProperty("persist.t.both", "on"));
    EXPECT_EQ(2, SvrSysGetProperty("persist.t.both", value, 0, "dflt"));
    EXPECT_STREQ("on", value);
    EXPECT_EQ(0, PlatformSetProperty("persist.t.both", "off"));
    EXPECT_EQ(3, PlatformGetProperty("persist.t.both", value, 123, nullptr));
    EXPECT_STREQ("off", value);
}

TEST(Properties, MissingArgumentsAreTurnedAwayByTheServiceLayer)
{
    char value[SVR_PROPERTY_VALUE_MAX];
    std::memset(value, 'x', sizeof(value));
    EXPECT_EQ(-1, SvrSysSetProperty(nullptr, "v"));
    EXPECT_EQ(-1, SvrSysSetProperty("persist.t.missing", nullptr));
    EXPECT_EQ(0, SvrSysGetProperty(nullptr, value, 0, "dflt"));
    EXPECT_EQ(0, SvrSysGetProperty("persist.t.missing", nullptr, 0, "dflt"));
    EXPECT_EQ('x', value[0]); // nothing written, the default not used
    EXPECT_EQ(0, SvrSysGetProperty("persist.t.missing", value, 0, nullptr));
    EXPECT_STREQ("", value); // it was never set
}

TEST(Properties, DefaultIsUsedWhenUnsetOrEmpty)
{
    char value[SVR_PROPERTY_VALUE_MAX];
    EXPECT_EQ(4, SvrSysGetProperty("persist.t.unset", value, 0, "dflt"));
    EXPECT_STREQ("dflt", value);
    EXPECT_EQ(0, SvrSysGetProperty("persist.t.unset", value, 0, nullptr));
    EXPECT_STREQ("", value);
    ASSERT_EQ(0, SvrSysSetProperty("persist.t.empty", ""));
    EXPECT_EQ(4, SvrSysGetProperty("persist.t.empty", value, 0, "dflt"));
    EXPECT_STREQ("dflt", value);
    const std::string longDefault(200, 'd');
    EXPECT_EQ(91, SvrSysGetProperty("persist.t.unset", value, 0, longDefault.c_str()));
    EXPECT_EQ(std::string(91, 'd'), value);
}

TEST(Properties, ThirdArgumentHasNoEffect)
{
    ASSERT_EQ(0, SvrSysSetProperty("persist.t.third", "v"));
    for (uint32_t unused : {0u, 1u, 92u, 0xffffffffu}) {
        char value[SVR_PROPERTY_VALUE_MAX];
        EXPECT_EQ(1, SvrSysGetProperty("persist.t.third", value, unused, "d"));
        EXPECT_STREQ("v", value);
    }
}

TEST(HostStore, RefusesWhatTheDeviceStoreRefuses)
{
    const std::string longest(PROPERTY_VALUE_MAX - 1, 'v');
    const std::string tooLong(PROPERTY_VALUE_MAX, 'v');
    EXPECT_EQ(-1, property_set(nullptr, "v"));
    EXPECT_EQ(-1, property_set("", "v"));
    EXPECT_EQ(0, property_set("persist.t.len", longest.c_str()));
    EXPECT_EQ(-1, property_set("persist.t.len", tooLong.c_str()));
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(91, property_get("persist.t.len", value, nullptr));
    EXPECT_EQ(longest, value); // the refused set left the value as it was

    EXPECT_EQ(0, property_set("ro.t.once", "1"));
    EXPECT_EQ(-1, property_set("ro.t.once", "2"));
    EXPECT_EQ(1, property_get("ro.t.once", value, nullptr));
    EXPECT_STREQ("1", value);
    // Other properties may change as often as wanted.
    EXPECT_EQ(0, property_set("rox.t.many", "1"));
    EXPECT_EQ(0, property_set("rox.t.many", "2"));
}

TEST(HostStore, NullValueIsStoredAsEmpty)
{
    ASSERT_EQ(0, property_set("persist.t.nullvalue", "x"));
    EXPECT_EQ(0, property_set("persist.t.nullvalue", nullptr));
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(1, property_get("persist.t.nullvalue", value, "d"));
    EXPECT_STREQ("d", value);
}

TEST(HostStore, ConcurrentSetsAndGetsStayConsistent)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string key = "persist.t.thread" + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                const std::string written = std::to_string(i);
                ASSERT_EQ(0, property_set(key.c_str(), written.c_str()));
                ASSERT_EQ(0, property_set("persist.t.shared", written.c_str()));
                char value[PROPERTY_VALUE_MAX];
                ASSERT_EQ(static_cast<int>(written.size()), property_get(key.c_str(), value, nullptr));
                ASSERT_EQ(written, value);
                ASSERT_GT(property_get("persist.t.shared", value, nullptr), 0);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

// Registered before the process's first property call, so it runs after the
// store's own clean-up would have run, had the store one.
void ReadPropertyAtExit()
{
    char value[SVR_PROPERTY_VALUE_MAX] = "";
    int32_t len = SvrSysGetProperty("persist.t.atexit", value, 0, "gone");
    int32_t set = SvrSysSetProperty("persist.t.atexit", "later");
    std::fprintf(stderr, "at exit: %d %s %d\n", len, value, set);
}

TEST(HostStoreDeathTest, OutlivesTheStaticDestructors)
{
    // A child forked before this process used the store: suites named
    // *DeathTest run first. (A re-executed child would not start under
    // qemu-user.)
    EXPECT_EXIT(
        {
            std::atexit(ReadPropertyAtExit);
            SvrSysSetProperty("persist.t.atexit", "kept");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "at exit: 4 kept 0");
}

} // namespace
