// System properties through the service and platform layers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "svr_common.h"

namespace {

// Property names are unique per test: the host store lasts for the process.

TEST(Properties, SetThenGetThroughBothLayers)
{
    char value[SVR_PROPERTY_VALUE_MAX];
    EXPECT_EQ(0, SvrSysSetProperty("persist.t.both", "on"));
    // The getter returns the length of the string it put in the buffer: 2 for "on" here, and 3 for
    // "off" through the platform layer below.
    EXPECT_EQ(2, SvrSysGetProperty("persist.t.both", value, 0, "dflt"));
    EXPECT_STREQ("on", value);
    EXPECT_EQ(0, PlatformSetProperty("persist.t.both", "off"));
    EXPECT_EQ(3, PlatformGetProperty("persist.t.both", value, 123, nullptr));
    EXPECT_STREQ("off", value);
}

TEST(Properties, MissingArgumentsAreTurnedAwayByTheServiceLayer)
{
    char value[SVR_PROPERTY_VALUE_MAX];
    // The fill makes an untouched buffer visible. A getter that emptied it or copied the default
    // would change the first 'x'.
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
    // Setting an empty value succeeds, yet the getter treats it like an unset one and returns the
    // default.
    ASSERT_EQ(0, SvrSysSetProperty("persist.t.empty", ""));
    EXPECT_EQ(4, SvrSysGetProperty("persist.t.empty", value, 0, "dflt"));
    EXPECT_STREQ("dflt", value);
    const std::string longDefault(200, 'd');
    // A default of 200 characters is cut to 91, which with the terminator takes 92 bytes, and the
    // result is the cut length, not 200.
    EXPECT_EQ(91, SvrSysGetProperty("persist.t.unset", value, 0, longDefault.c_str()));
    EXPECT_EQ(std::string(91, 'd'), value);
}

TEST(Properties, ThirdArgumentHasNoEffect)
{
    ASSERT_EQ(0, SvrSysSetProperty("persist.t.third", "v"));
    // A getter that took this number as the buffer size would have no room for "v" and its
    // terminator at 0 or 1.
    for (uint32_t unused : {0u, 1u, 92u, 0xffffffffu}) {
        char value[SVR_PROPERTY_VALUE_MAX];
        EXPECT_EQ(1, SvrSysGetProperty("persist.t.third", value, unused, "d"));
        EXPECT_STREQ("v", value);
    }
}

} // namespace
