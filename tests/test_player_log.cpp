// Player messages: the exact lines of PlayerPrintf and PlayerDbgPrintf.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "hooks.h"
#include "log_capture.h"
#include "svr_common.h"

namespace {

using testlog::Entry;

// 09:05:03 local time (the tests run with TZ=UTC) and 42 whole milliseconds.
constexpr time_t kSeconds = 9 * 3600 + 5 * 60 + 3;
// Rounding would give 43, so this value tells a stamp that cuts the fraction from one that rounds
// it.
constexpr suseconds_t kMicros = 42999;
// The form PlayerPrintf uses, with its separating space. PlayerDbgPrintf puts a colon after the
// bracket, so its test spells the stamp out.
const std::string kStamp = "[09:05:03.042] ";

// Every test starts with the fixed clock, which makes whole lines comparable; those about a
// missing or odd time override it before they log.
class PlayerLog : public testlog::LoggingTest {
protected:
    void SetUp() override
    {
        testlog::LoggingTest::SetUp();
        testhooks::SetClock(kSeconds, kMicros);
    }
    testhooks::ScopedReset hooks_;
};

// The library's own notices carry its line number, which the tests do not pin.
void ExpectNotice(const Entry &entry, const std::string &call)
{
    EXPECT_EQ("Kestrane", entry.tag);
    EXPECT_EQ(2, entry.level);
    // regex_match covers the whole text, so a notice must have no time stamp, no file part and no
    // closing space or line feed, unlike an ordinary message line.
    EXPECT_TRUE(std::regex_match(entry.text, std::regex("\\[PlayerPrintf:[0-9]+\\] " + call + " fail"))) << entry.text;
}

TEST_F(PlayerLog, FailureReportLine)
{
    // The first 40 in the output comes from the line argument, the second from the message's own
    // arguments.
    PlayerPrintf(2, "component/utils/svr_common", 40, "[%s:%d] memset_s fail", "PlayerMallocZ", 40);
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 2, kStamp + "[svr_common:40] [PlayerMallocZ:40] memset_s fail \n"}}),
              log_.entries());
}

TEST_F(PlayerLog, FileNameIsTheLastPathComponent)
{
    struct Case {
        const char *path;
        const char *shown;
    };
    // The name is what follows the last slash, so "dir/" gives an empty one. A null path is
    // treated like an empty path, and the brackets and line number still appear.
    const Case cases[] = {
        {"a/b/c.cpp", "c.cpp"}, {"plain.c", "plain.c"}, {"dir/", ""}, {"/", ""}, {"", ""}, {nullptr, ""},
    };
    for (const Case &c : cases) {
        log_.clear();
        PlayerPrintf(3, c.path, 7, "m");
        EXPECT_EQ((std::vector<Entry>{{"Kestrane", 3, kStamp + "[" + c.shown + ":7] m \n"}}), log_.entries())
            << (c.path ? c.path : "(null)");
    }
}

TEST_F(PlayerLog, LevelZeroDoesNothingAtAll)
{
    // The debug level is raised to 7 so that it cannot be what silences PlayerDbgPrintf; only the
    // message level 0 can.
    ASSERT_EQ(0, SvrLogSetDebugLevel(7));
    PlayerPrintf(0, "f.c", 1, "never");
    PlayerDbgPrintf(0, "f.c", "fn", 1, "never", 0);
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(0, testhooks::StdoutFlushes());
    // No buffer clearing and no flush show that level 0 returns before any work, not merely that
    // its text was filtered.
    EXPECT_EQ(0, testhooks::Calls(testhooks::Fn::MemsetS));
}

TEST_F(PlayerLog, FilteredMessageStillDoesTheWholeWork)
{
    ASSERT_EQ(0, SvrLogSetLevel(4));
    // Level 5 is above the limit of 4, yet the buffer is cleared and stdout flushed: the filter
    // acts after PlayerPrintf has done its work, so a filtered message is not free.
    PlayerPrintf(5, "f.c", 1, "filtered");
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(1, testhooks::StdoutFlushes());
    EXPECT_EQ(1, testhooks::Calls(testhooks::Fn::MemsetS));
}

TEST_F(PlayerLog, WithoutAClockTheStampIsLeftOut)
{
    testhooks::FailClock();
    PlayerPrintf(2, "f.c", 3, "no %s", "clock");
    // The stamp goes together with its separating space, so the line starts at the file bracket.
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 2, "[f.c:3] no clock \n"}}), log_.entries());
}

TEST_F(PlayerLog, FailedLocalTimeBreakdownLeavesTheStampOut)
{
    if (sizeof(time_t) < 8) {
        GTEST_SKIP() << "every 32-bit time_t breaks down";
    }
    // Far beyond any year that struct tm can hold.
    testhooks::SetClock(static_cast<time_t>(INT64_MAX), 0);
    PlayerPrintf(2, "f.c", 3, "far future");
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 2, "[f.c:3] far future \n"}}), log_.entries());
}

// Just after 2038-01-19 03:14:07 UTC a C library with a 32-bit time_t that
// wraps the seconds reports -2^31: 1901-12-13 20:45:52, a time of day
// 06:28:16 earlier than the true 03:14:08.
TEST_F(PlayerLog, WrappedSecondsAfter2038GiveThe1901TimeOfDay)
{
    // -2147483648 seconds is 24856 days before 1970 plus 74752 seconds, which is 20:45:52.
    // Negative seconds must still give a valid stamp, not count as a clock failure.
    testhooks::SetClock(static_cast<time_t>(INT32_MIN), 0);
    PlayerPrintf(3, "f.c", 1, "m");
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 3, "[20:45:52.000] [f.c:1] m \n"}}), log_.entries());
}

TEST_F(PlayerLog, OverlongMessageIsCutAfterANotice)
{
    const std::string message(3000, 'x');
    PlayerPrintf(2, "f.c", 1, "%s", message.c_str());
    auto entries = log_.entries();
    ASSERT_EQ(2u, entries.size());
    ExpectNotice(entries[0], "vsnprintf_s");
    const std::string prefix = "[f.c:1] ";
    // Prefix and message share a limit of 2047 characters: the prefix takes 8, so 2039 of the 3000
    // remain. The stamp and the closing space and line feed are not counted in it.
    EXPECT_EQ((Entry{"Kestrane", 2, kStamp + prefix + std::string(2047 - prefix.size(), 'x') + " \n"}), entries[1]);
}

TEST_F(PlayerLog, PrefixThatFillsTheBufferLeavesNoRoomForTheMessage)
{
    // "[" + name + ":1] " is exactly 2047 characters: it fits, the message does not.
    const std::string fits(2047 - 5, 'n');
    // The name has 2042 characters and the bracket, colon, number and space add 5. The message is
    // dropped without a notice, and the two spaces in the result are the prefix's own and the
    // closing one.
    PlayerPrintf(2, fits.c_str(), 1, "%s", "unused");
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 2, kStamp + "[" + fits + ":1]  \n"}}), log_.entries());

    log_.clear();
    const std::string tooLong(3000, 'n');
    PlayerPrintf(2, tooLong.c_str(), 1, "%s", "unused");
    auto entries = log_.entries();
    ASSERT_EQ(2u, entries.size());
    ExpectNotice(entries[0], "snprintf_s");
    // Here the prefix itself is cut at 2047 characters, the bracket and 2046 of the name, so the
    // line number is lost and the message is left out.
    EXPECT_EQ((Entry{"Kestrane", 2, kStamp + "[" + std::string(2046, 'n') + " \n"}), entries[1]);
}

TEST_F(PlayerLog, FailedClearingIsReportedOnceAndTheMessageStillWritten)
{
    // Every clearing fails, the report's own included: it must not recurse.
    testhooks::FailAll(testhooks::Fn::MemsetS);
    PlayerPrintf(3, "f.c", 9, "after %d", 1);
    auto entries = log_.entries();
    ASSERT_EQ(2u, entries.size());
    // The raw string runs over the line end on purpose: that line break is the line feed the
    // report must end with.
    EXPECT_TRUE(std::regex_match(
        entries[0].text, std::regex(R"(\[09:05:03\.042\] \[svr_common:([0-9]+)\] \[PlayerPrintf:\1\] memset_s fail 
)"))) << entries[0].text;
    // The report has its own level 2, while the message that caused it keeps level 3.
    EXPECT_EQ(2, entries[0].level);
    EXPECT_EQ((Entry{"Kestrane", 3, kStamp + "[f.c:9] after 1 \n"}), entries[1]);
}

TEST_F(PlayerLog, DbgPrintfLines)
{
    PlayerDbgPrintf(3, "a/b/queue", "f", 7, "t", 255);
    testhooks::FailClock();
    PlayerDbgPrintf(3, "a/b/queue", "f", 7, "t", 255);
    // The result is printed in hexadecimal, 255 as 0xff, and the function name stands between file
    // and line. Without a clock the colon after the stamp goes too.
    EXPECT_EQ((std::vector<Entry>{{"Kestrane", 3, "[09:05:03.042]: [queue:f:7] t, ret 0xff \n"},
                                  {"Kestrane", 3, "[queue:f:7] t, ret 0xff \n"}}),
              log_.entries());
    // Unlike PlayerPrintf, this function does not flush stdout.
    EXPECT_EQ(0, testhooks::StdoutFlushes());
}

TEST_F(PlayerLog, DbgPrintfSuppressesExactlyTheTextNull)
{
    testhooks::FailClock();
    // This call and the next two must write nothing: a null file name, a null text, and a text
    // that reads exactly "null".
    PlayerDbgPrintf(3, nullptr, "f", 1, "t", 0);
    PlayerDbgPrintf(3, "q", "f", 1, nullptr, 0);
    PlayerDbgPrintf(3, "q", "f", 1, "null", 0);
    // Near misses are all written: a shorter and a longer word, other letter cases, and the empty
    // text. The comparison is thus exact and case-sensitive.
    for (const char *written : {"nul", "nulls", "NULL", "Null", ""}) {
        PlayerDbgPrintf(3, "q", "f", 1, written, 0);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"[q:f:1] nul, ret 0x0 \n", "[q:f:1] nulls, ret 0x0 \n", "[q:f:1] NULL, ret 0x0 \n",
                                  "[q:f:1] Null, ret 0x0 \n", "[q:f:1] , ret 0x0 \n"}),
        log_.texts());
}

TEST_F(PlayerLog, DbgEnableChangesNothing)
{
    ASSERT_EQ(0, SvrLogSetLevel(3));
    // With limits of 3 and -1, a level 4 message is held back; if PlayerDbgEnable raised either
    // one, the getters below would show it.
    ASSERT_EQ(0, SvrLogSetDebugLevel(-1));
    PlayerDbgPrintf(4, "q", "f", 1, "before", 0);
    PlayerDbgEnable();
    PlayerDbgPrintf(4, "q", "f", 1, "after", 0);
    EXPECT_EQ(3, SvrLogGetLevel());
    EXPECT_EQ(-1, SvrLogGetDebugLevel());
    EXPECT_TRUE(log_.entries().empty());
}

} // namespace
