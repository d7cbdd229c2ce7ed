// Platform log output and the built-in writer, through the real liblog.
//
// This executable never registers a writer of its own, so the built-in
// writer stays in place for every test.

#include <android/log.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

#include "hooks.h"
#include "log_capture.h"
#include "svr_common.h"

namespace {

using testlog::AndroidEntry;

// Turns plain arguments into the va_list that PlatformWrite takes, so each test can call it
// directly and pass any int32_t level.
void CallPlatformWrite(const char *tag, int32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PlatformWrite(tag, level, format, args);
    va_end(args);
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own capture.
// Tests that loop over cases have to clear it themselves.
class PlatformLog : public ::testing::Test {
protected:
    testlog::AndroidLogCapture android_;
};

TEST_F(PlatformLog, PriorityByLevel)
{
    struct Case {
        int32_t level;
        int priority;
    };
    const Case cases[] = {
        {0, ANDROID_LOG_UNKNOWN},
        {1, ANDROID_LOG_FATAL},
        {2, ANDROID_LOG_ERROR},
        {3, ANDROID_LOG_WARN},
        {4, ANDROID_LOG_INFO},
        {5, ANDROID_LOG_VERBOSE},
        {6, ANDROID_LOG_DEBUG},
        {7, ANDROID_LOG_DEBUG},
        // Outside the table: clamped to its nearest end.
        {-1, ANDROID_LOG_UNKNOWN},
        {INT32_MIN, ANDROID_LOG_UNKNOWN},
        {8, ANDROID_LOG_DEBUG},
        {INT32_MAX, ANDROID_LOG_DEBUG},
    };
    for (const Case &c : cases) {
        // Without this the second case would be compared with two entries, its own and the first
        // one's.
        android_.clear();
        CallPlatformWrite("Tag", c.level, "level %d", c.level);
        EXPECT_EQ((std::vector<AndroidEntry>{{c.priority, "Tag", "level " + std::to_string(c.level)}}),
                  android_.entries());
    }
}

TEST_F(PlatformLog, OnlyOneTrailingLineFeedIsRemoved)
{
    struct Case {
        const char *text;
        const char *written;
    };
    // One line feed at most goes, and nothing else does: "abc\n\n" keeps its first line feed and
    // "abc\r\n" keeps the carriage return. A lone "\n" still gives an entry, with empty text.
    const Case cases[] = {
        {"abc\n", "abc"}, {"abc\n\n", "abc\n"}, {"abc \n", "abc "}, {"abc\r\n", "abc\r"}, {"\n", ""},
        {"", ""},         {"a\nb", "a\nb"},
    };
    for (const Case &c : cases) {
        android_.clear();
        CallPlatformWrite("Tag", 4, "%s", c.text);
        EXPECT_EQ((std::vector<AndroidEntry>{{ANDROID_LOG_INFO, "Tag", c.written}}), android_.entries());
    }
}

TEST_F(PlatformLog, EmptyFormatGivesOneEmptyEntry)
{
    CallPlatformWrite("Tag", 2, "%s", "");
    EXPECT_EQ((std::vector<AndroidEntry>{{ANDROID_LOG_ERROR, "Tag", ""}}), android_.entries());
}

TEST_F(PlatformLog, LongTextIsCutAfterTheFailureNotice)
{
    // 1024 characters is the longest text that passes whole and without a notice.
    const std::string exact(1024, 'a');
    CallPlatformWrite("Long", 3, "%s", exact.c_str());
    EXPECT_EQ((std::vector<AndroidEntry>{{ANDROID_LOG_WARN, "Long", exact}}), android_.entries());

    android_.clear();
    // The line feed falls beyond the cut, so nothing is removed from the cut text.
    const std::string longer = std::string(1100, 'b') + "\n";
    // Of the 1101 characters the first 1024 are kept; 76 letters and the line feed are lost. The
    // notice comes first, with the same tag and priority as the text.
    CallPlatformWrite("Long", 3, "%s", longer.c_str());
    EXPECT_EQ((std::vector<AndroidEntry>{{ANDROID_LOG_WARN, "Long", "PlatformWrite() vsnprintf_s fail"},
                                         {ANDROID_LOG_WARN, "Long", std::string(1024, 'b')}}),
              android_.entries());
}

TEST_F(PlatformLog, BuiltInWriterWritesThroughPlatformWrite)
{
    // The expectations below hold only at level 4, which lets 2 through and drops 5, so any other
    // level ends the test here.
    ASSERT_EQ(4, SvrLogGetLevel());
    SvrLogWrite("Other", 2, "hello %d\n", 5);
    SvrLogWrite("Other", 5, "dropped by the load-time level");
    // A negative level lies below the threshold, so it is written, and the clamp gives it the
    // unknown priority.
    SvrLogWrite("Other", -2, "negative");
    EXPECT_EQ((std::vector<AndroidEntry>{{ANDROID_LOG_ERROR, "Other", "hello 5"},
                                         {ANDROID_LOG_UNKNOWN, "Other", "negative"}}),
              android_.entries());
}

TEST_F(PlatformLog, PlayerMessageBecomesOneErrorEntry)
{
    testhooks::ScopedReset hooks;
    // 32703 seconds read as 09:05:03, and 42999 microseconds are cut, not rounded, to 042
    // milliseconds.
    testhooks::SetClock(9 * 3600 + 5 * 60 + 3, 42999);
    // The directories in the module path are dropped. The space at the end of the expected text
    // stays because PlatformWrite removes only a line feed.
    PlayerPrintf(2, "component/utils/svr_common", 40, "[%s:%d] memset_s fail", "PlayerMallocZ", 40);
    EXPECT_EQ((std::vector<AndroidEntry>{
                  {ANDROID_LOG_ERROR, "Kestrane", "[09:05:03.042] [svr_common:40] [PlayerMallocZ:40] memset_s fail "}}),
              android_.entries());
}

} // namespace
