// The end of a run of the queue and play commands: the set cleared, the
// report written, and an exit code of 1 with a message for each thing that
// went wrong (accounts that disagree with the cursors, a trace that could
// not be written, an input not read to its end).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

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
Ending EndRunOf(const std::string &tracePath, bool skip, const std::string &readError, bool json)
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

} // namespace
