// The end of a run of the queue and play commands: the set cleared, the
// report written, and an exit code of 1 with a message for each thing that
// went wrong (accounts that disagree with the cursors, a trace that could
// not be written, an input not read to its end), or 130 for a run that
// SIGINT ended; the JSON error of each; and the watch that turns SIGINT
// into the end of a run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_errors.h"
#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/run_end.h"
#include "queue/trace.h"
#include "svr_squeue.h"

namespace {

struct Ending {
    int rc;
    std::string out;
    std::string err;
    kestrane::QueueFeed::SetContents afterClear;
};

// A run on stream 1 of three frames, one of them played, ended with the
// trace at TRACEPATH ("" for none); SKIP passes over a frame behind the
// accounts' back, READERROR (when not empty) ended the reading early.
Ending EndRunOf(const std::string &tracePath, bool skip, const std::string &readError, bool json,
                bool interrupted = false)
{
    SVR_QUEUE_S *pstQueue = SvrCreateQueue();
    EXPECT_NE(nullptr, pstQueue);
    kestrane::QueueFeed feed(pstQueue);
    for (int64_t t : {0, 40, 80}) {
        feed.Add(kestrane::MakeFrame(1, nullptr, 10, t, 40));
    }
    feed.Played(1);
    if (skip) {
        SvrQueSetNextFrame(pstQueue, 1);
    }
    kestrane::TraceWriter trace;
    // Capturing flushes every stream, the trace's too: it starts before the
    // trace is opened, so that the trace's rows wait for the run's end.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kestrane::kExitOk, kestrane::OpenTrace("test", tracePath, &trace));
    trace.Final(80, feed, {1});
    kestrane::RunReport report;
    report.command = "test";
    report.input = {true, "in.mkv", "matroska", false, 0, false, 0};
    report.readComplete = readError.empty();
    report.readError = readError;
    report.afterClear = {-1, 1, -1};
    report.interrupted = interrupted;
    if (interrupted) {
        report.readComplete = false;
    }
    Ending ending{kestrane::EndRun("test", {1}, json, feed, trace, &report), "", "", report.afterClear};
    ending.out = testing::internal::GetCapturedStdout();
    ending.err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trace.IsOpen());
    EXPECT_EQ(0, SvrQueGetSize(pstQueue, 1));
    SvrDestroryQueue(&pstQueue);
    return ending;
}

TEST(RunEnd, ExitCodeAndMessages)
{
    const bool canFill = access("/dev/full", W_OK) == 0;
    const std::string cursors =
        "kestrane test: the accounts disagree with the read cursors: stream 1: 1 frames at the cursor, 2 counted "
        "unplayed;\n";
    const std::string full = "kestrane test: writing the trace '/dev/full' failed: No space left on device\n";
    const std::string read = "kestrane test: reading 'in.mkv' failed: Invalid data found\n";
    const std::string trace = testing::TempDir() + "test_run_end.csv";
    struct Case {
        const char *what;
        std::string tracePath;
        bool skip;
        std::string readError;
        int rc;
        std::string err;
    };
    const Case cases[] = {
        {"a clean run", "", false, "", kestrane::kExitOk, ""},
        {"a clean run with a trace", trace, false, "", kestrane::kExitOk, ""},
        {"a cursor behind the accounts' back", "", true, "", kestrane::kExitFailure, cursors},
        {"a trace on a full disk", "/dev/full", false, "", kestrane::kExitFailure, full},
        {"reading ended early", "", false, "Invalid data found", kestrane::kExitIncomplete, read},
        {"all three, in that order", "/dev/full", true, "Invalid data found", kestrane::kExitFailure,
         cursors + full + read},
    };
    for (const Case &c : cases) {
        if (c.tracePath == "/dev/full" && !canFill) {
            continue;
        }
        const Ending ending = EndRunOf(c.tracePath, c.skip, c.readError, false);
        EXPECT_EQ(c.rc, ending.rc) << c.what;
        EXPECT_EQ(c.err, ending.err) << c.what;
        // The report is written whatever went wrong.
        EXPECT_EQ("after SvrQueClrFrame: 0 frames, 0 bytes held, 0 slots claimed\n", ending.out) << c.what;
        EXPECT_EQ(0, ending.afterClear.frames) << c.what;
        EXPECT_EQ(0u, ending.afterClear.bytes) << c.what;
        EXPECT_EQ(0, ending.afterClear.slotsClaimed) << c.what;
    }
    unlink(trace.c_str());
}

TEST(RunEnd, TheJsonDocumentInsteadOfTheLastLine)
{
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Ending ending = EndRunOf("/dev/full", false, "", true);
    EXPECT_EQ(kestrane::kExitFailure, ending.rc);
    ASSERT_FALSE(ending.out.empty());
    EXPECT_EQ('{', ending.out.front());
    EXPECT_NE(std::string::npos, ending.out.find("\"after_clear\": {\n    \"frames\": 0,"));
    EXPECT_EQ("}\n", ending.out.substr(ending.out.size() - 2));
}

TEST(RunEnd, TheJsonErrorSaysTheExitCodeAndEveryProblem)
{
    const std::string read = "reading 'in.mkv' failed: Invalid data found";
    const std::string interrupted = "interrupted: the report holds what was done until then";
    struct Case {
        const char *what;
        std::string readError;
        bool interrupted;
        int rc;
        nlohmann::json error;
        std::string err;
    };
    const Case cases[] = {
        {"a clean run", "", false, kestrane::kExitOk, nullptr, ""},
        // The report is whole; the input is what fell short.
        {"reading ended early",
         "Invalid data found",
         false,
         kestrane::kExitIncomplete,
         {{"code", 3}, {"string", read}},
         "kestrane test: " + read + "\n"},
        // An interrupted run has not read to its end, and that is no failure
        // of the reading.
        {"interrupted",
         "",
         true,
         kestrane::kExitInterrupted,
         {{"code", 130}, {"string", interrupted}},
         "kestrane test: " + interrupted + "\n"},
        {"a cursor behind the accounts' back, then interrupted", "", true, kestrane::kExitInterrupted, nullptr, ""},
    };
    for (const Case &c : cases) {
        const bool skip = c.error.is_null() && c.interrupted;
        const Ending ending = EndRunOf("", skip, c.readError, true, c.interrupted);
        EXPECT_EQ(c.rc, ending.rc) << c.what;
        const nlohmann::json doc = nlohmann::json::parse(ending.out);
        EXPECT_EQ(c.interrupted, doc["interrupted"]) << c.what;
        EXPECT_EQ(!c.readError.empty() || c.interrupted ? false : true, doc["read"]["complete"]) << c.what;
        EXPECT_EQ(c.readError.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.readError), doc["read"]["error"])
            << c.what;
        if (skip) {
            // Both problems, in the order stderr has them.
            EXPECT_EQ(130, doc["error"]["code"]) << c.what;
            const std::string message = doc["error"]["string"];
            EXPECT_EQ(0u, message.find("the accounts disagree with the read cursors: stream 1:")) << message;
            EXPECT_NE(std::string::npos, message.find("; " + interrupted)) << message;
            EXPECT_NE(std::string::npos, ending.err.find("kestrane test: " + interrupted + "\n")) << ending.err;
        } else {
            EXPECT_EQ(c.error, doc["error"]) << c.what;
            EXPECT_EQ(c.err, ending.err) << c.what;
        }
    }
}

TEST(RunEnd, AFailedStartPrintsItsErrorOnlyWithJson)
{
    testing::internal::CaptureStderr();
    kestrane::Failure("test", "cannot open 'x': No such file or directory");
    testing::internal::GetCapturedStderr();
    for (bool json : {false, true}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(kestrane::kExitFailure, kestrane::EndFailedStart("test", json, kestrane::kExitFailure));
        const std::string out = testing::internal::GetCapturedStdout();
        if (!json) {
            EXPECT_EQ("", out);
            continue;
        }
        EXPECT_EQ(nlohmann::json({{"command", "test"},
                                  {"error", {{"code", 1}, {"string", "cannot open 'x': No such file or directory"}}}}),
                  nlohmann::json::parse(out));
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(kestrane::kExitOk, kestrane::EndFailedStart("test", true, kestrane::kExitOk));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// The handler SIGINT had before the watch.
void (*SigintHandler())(int)
{
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}

TEST(InterruptWatch, SigintEndsTheRunNotTheProcess)
{
    {
        kestrane::InterruptWatch watch;
        EXPECT_FALSE(kestrane::RunInterrupted());
        EXPECT_EQ(0, kestrane::InterruptCallback(nullptr));
        ASSERT_EQ(0, raise(SIGINT));
        EXPECT_TRUE(kestrane::RunInterrupted());
        EXPECT_EQ(1, kestrane::InterruptCallback(nullptr));
        // Cut short at once, however far the deadline.
        EXPECT_FALSE(kestrane::SleepUnlessInterrupted(std::chrono::steady_clock::now() + std::chrono::hours(1)));
        // A second SIGINT would end the process: the default is back.
        EXPECT_EQ(SIG_DFL, SigintHandler());
    }
    EXPECT_EQ(SIG_DFL, SigintHandler());
    // The next run starts uninterrupted.
    kestrane::InterruptWatch next;
    EXPECT_FALSE(kestrane::RunInterrupted());
    EXPECT_TRUE(kestrane::SleepUnlessInterrupted(std::chrono::steady_clock::now()));
}

TEST(InterruptWatch, AnIgnoredSigintStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(0, sigaction(SIGINT, &ignore, &before));
    {
        kestrane::InterruptWatch watch;
        EXPECT_EQ(SIG_IGN, SigintHandler());
        ASSERT_EQ(0, raise(SIGINT));
        EXPECT_FALSE(kestrane::RunInterrupted());
    }
    EXPECT_EQ(SIG_IGN, SigintHandler());
    sigaction(SIGINT, &before, nullptr);
}

} // namespace
