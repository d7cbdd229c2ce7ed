// The host's stand-in for the device's property store (libkestrane_props):
// the device store's rules, threads, and a lifetime past the static
// destructors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform_properties.h"
#include "svr_common.h"

namespace {

// Property names are unique per test: the host store lasts for the process.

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
