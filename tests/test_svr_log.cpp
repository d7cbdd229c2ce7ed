// Log core: levels, thresholds, writer registration and the log lock.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "svr_common.h"

namespace {

using testlog::Entry;

class LogCore : public testlog::LoggingTest {};

// A level passes when it is not above the threshold in force.
std::vector<int32_t> PassingLevels(testlog::CapturingWriter &log)
{
    log.clear();
    for (int32_t level = -3; level <= 8; ++level) {
        SvrLogWrite("T", level, "%d", level);
    }
    std::vector<int32_t> passed;
    for (const Entry &entry : log.entries()) {
        passed.push_back(entry.level);
    }
    return passed;
}

TEST(LogCoreAtLoad, LevelsHaveTheirLoadTimeValues)
{
    // Nothing in this process has touched the levels yet.
    EXPECT_EQ(4, SvrLogGetLevel());
    EXPECT_EQ(-1, SvrLogGetDebugLevel());
}

TEST_F(LogCore, ThresholdTable)
{
    struct Case {
        int32_t logLevel;
        int32_t debugLevel;
        std::vector<int32_t> passing;
    };
    const Case cases[] = {
        {4, -1, {-3, -2, -1, 0, 1, 2, 3, 4}},
        {7, 0, {-3, -2, -1, 0}},                      // a set debug level governs even when lower
        {0, 7, {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7}}, // ... and when higher
        {2, -100, {-3, -2, -1, 0, 1, 2}},             // any negative debug level: the log level governs
        {0, -1, {-3, -2, -1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "log level " << c.logLevel << ", debug level " << c.debugLevel);
        ASSERT_EQ(0, SvrLogSetLevel(c.logLevel));
        ASSERT_EQ(0, SvrLogSetDebugLevel(c.debugLevel));
        EXPECT_EQ(c.passing, PassingLevels(log_));
    }
}

TEST_F(LogCore, SetLevelRefusesOutsideZeroToSeven)
{
    ASSERT_EQ(0, SvrLogSetLevel(3));
    for (int32_t refused : {8, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(-1, SvrLogSetLevel(refused)) << refused;
        EXPECT_EQ(3, SvrLogGetLevel());
    }
    EXPECT_EQ(0, SvrLogSetLevel(7));
    EXPECT_EQ(7, SvrLogGetLevel());
    EXPECT_EQ(0, SvrLogSetLevel(0));
    EXPECT_EQ(0, SvrLogGetLevel());
}

TEST_F(LogCore, SetDebugLevelRefusesAboveSevenAndKeepsNegativesAsGiven)
{
    ASSERT_EQ(0, SvrLogSetDebugLevel(5));
    EXPECT_EQ(-1, SvrLogSetDebugLevel(8));
    EXPECT_EQ(-1, SvrLogSetDebugLevel(INT32_MAX));
    EXPECT_EQ(5, SvrLogGetDebugLevel());
    EXPECT_EQ(0, SvrLogSetDebugLevel(-100));
    EXPECT_EQ(-100, SvrLogGetDebugLevel());
    EXPECT_EQ(0, SvrLogSetDebugLevel(INT32_MIN));
    EXPECT_EQ(INT32_MIN, SvrLogGetDebugLevel());
}

struct Received {
    void *context = nullptr;
    const char *tag = nullptr;
    int32_t level = 0;
    const char *format = nullptr;
    std::string formatted;
    int calls = 0;
};

void RecordCall(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    auto *received = static_cast<Received *>(pContext);
    received->context = pContext;
    received->tag = pszTag;
    received->level = s32Level;
    received->format = pszFormat;
    char text[256];
    vsnprintf(text, sizeof(text), pszFormat, vaArgs);
    received->formatted = text;
    ++received->calls;
}

TEST_F(LogCore, WriterReceivesItsContextAndTheArgumentsUnchanged)
{
    Received received;
    SVR_LOG_WRITER_S writer = {RecordCall, &received};
    ASSERT_EQ(0, SvrLogRegisterWriter(&writer));
    static const char kTag[] = "MyTag";
    static const char kFormat[] = "%s=%d%c";
    SvrLogWrite(kTag, 3, kFormat, "x", 42, '\n');
    EXPECT_EQ(1, received.calls);
    EXPECT_EQ(&received, received.context);
    EXPECT_EQ(kTag, received.tag); // the very pointers, not copies
    EXPECT_EQ(kFormat, received.format);
    EXPECT_EQ(3, received.level);
    EXPECT_EQ("x=42\n", received.formatted); // no formatting or line end added on the way
}

TEST_F(LogCore, NullWriterOrNullCallbackSilencesEverything)
{
    ASSERT_EQ(0, SvrLogSetLevel(7));
    ASSERT_EQ(0, SvrLogRegisterWriter(nullptr));
    SvrLogWrite("T", -5, "dropped");
    SVR_LOG_WRITER_S noCallback = {nullptr, &log_};
    ASSERT_EQ(0, SvrLogRegisterWriter(&noCallback));
    SvrLogWrite("T", 0, "dropped");
    ASSERT_EQ(0, SvrLogRegisterWriter(log_.record()));
    SvrLogWrite("T", 1, "kept");
    EXPECT_EQ((std::vector<Entry>{{"T", 1, "kept"}}), log_.entries());
}

// A callback that logs and registers from inside itself: both are refused
// without deadlocking the thread.
struct Reentrant {
    testlog::CapturingWriter *outer;
    SVR_LOG_WRITER_S *replacement;
    int32_t registerResult = 0;
};

void ReentrantCallback(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    auto *self = static_cast<Reentrant *>(pContext);
    SvrLogWrite("nested", 0, "from inside the callback");
    PlayerPrintf(2, "x/y.c", 1, "nested player message");
    PlayerDbgPrintf(2, "x/y.c", "f", 1, "nested", 0);
    self->registerResult = SvrLogRegisterWriter(self->replacement);
    self->outer->record()->pfnWrite(self->outer, pszTag, s32Level, pszFormat, vaArgs);
}

TEST_F(LogCore, CallbackThatLogsOrRegistersIsRefusedWithoutDeadlock)
{
    testlog::CapturingWriter replacement;
    Reentrant state{&log_, replacement.record()};
    SVR_LOG_WRITER_S writer = {ReentrantCallback, &state};
    ASSERT_EQ(0, SvrLogRegisterWriter(&writer));
    SvrLogWrite("T", 2, "outer %d", 1);
    EXPECT_EQ(-1, state.registerResult);
    EXPECT_EQ((std::vector<Entry>{{"T", 2, "outer 1"}}), log_.entries());
    // The writer was left as it was: the next message reaches the same callback.
    SvrLogWrite("T", 2, "outer %d", 2);
    EXPECT_EQ(2u, log_.entries().size());
    EXPECT_TRUE(replacement.entries().empty());
}

// Counts how many threads are inside the callback at once.
struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> calls{0};
};

void OverlapCallback(void *pContext, const char *, int32_t, const char *, va_list)
{
    auto *overlap = static_cast<Overlap *>(pContext);
    int now = overlap->inside.fetch_add(1) + 1;
    int seen = overlap->maxInside.load();
    while (now > seen && !overlap->maxInside.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::yield();
    overlap->calls.fetch_add(1);
    overlap->inside.fetch_sub(1);
}

TEST_F(LogCore, CallbackIsNeverEnteredTwiceAtOnce)
{
    Overlap overlap;
    SVR_LOG_WRITER_S writer = {OverlapCallback, &overlap};
    ASSERT_EQ(0, SvrLogRegisterWriter(&writer));
    constexpr int kThreads = 8;
    constexpr int kMessages = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kMessages; ++i) {
                SvrLogWrite("T", 2, "message %d", i);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(kThreads * kMessages, overlap.calls.load());
    EXPECT_EQ(1, overlap.maxInside.load());
}

TEST_F(LogCore, RegistrationWaitsForTheRunningCallback)
{
    // Once SvrLogRegisterWriter returns, the previous record is never called
    // again, so it may be released.
    Overlap overlap;
    SVR_LOG_WRITER_S writer = {OverlapCallback, &overlap};
    ASSERT_EQ(0, SvrLogRegisterWriter(&writer));
    std::atomic<bool> stop{false};
    std::thread logger([&stop] {
        while (!stop.load()) {
            SvrLogWrite("T", 2, "x");
        }
    });
    while (overlap.calls.load() < 100) {
        std::this_thread::yield();
    }
    ASSERT_EQ(0, SvrLogRegisterWriter(nullptr));
    int callsAtSwitch = overlap.calls.load();
    EXPECT_EQ(0, overlap.inside.load());
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    stop = true;
    logger.join();
    EXPECT_EQ(callsAtSwitch, overlap.calls.load());
}

} // namespace

namespace {

// Several threads log, change both levels and swap writers at the same time.
// Whatever the interleaving, a callback is never entered by two threads at
// once. Every thread runs a fixed number of rounds, so the test takes about
// as long on two cores as on many.
TEST_F(LogCore, StressOfLoggingLevelChangesAndRegistrations)
{
    constexpr int kWriters = 3;
    constexpr int kLoggers = 4;
    constexpr int kRounds = 3000;
    Overlap shared; // all writers count into one record: no two callbacks at once
    SVR_LOG_WRITER_S writers[kWriters];
    for (SVR_LOG_WRITER_S &writer : writers) {
        writer = {OverlapCallback, &shared};
    }
    ASSERT_EQ(0, SvrLogRegisterWriter(&writers[0]));
    std::vector<std::thread> threads;
    for (int t = 0; t < kLoggers; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                SvrLogWrite("T", (i + t) % 9 - 1, "message %d from %d", i, t);
                PlayerPrintf(2, "stress.cpp", t, "player message %d", i);
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            SvrLogSetLevel(i % 8);
            SvrLogSetDebugLevel(i % 10 - 2);
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&writers] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(0, SvrLogRegisterWriter(i % 4 == 3 ? nullptr : &writers[i % 4]));
            std::this_thread::yield();
        }
    });
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_GT(shared.calls.load(), 0);
    EXPECT_EQ(1, shared.maxInside.load());
    EXPECT_EQ(0, shared.inside.load());
}

} // namespace
