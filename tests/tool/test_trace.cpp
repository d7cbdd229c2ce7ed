// The --trace time series of the queue and play commands: a row per stream
// for each whole 100 ms the clock passes through or jumps over, how far each
// stream's media reaches past the clock, the check of the option's value,
// and a trace that cannot be written.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_errors.h"
#include "queue/queue_feed.h"
#include "queue/trace.h"
#include "svr_squeue.h"

namespace {

using kestrane::TraceWriter;

// Drives a TraceWriter by hand: frames go into a QueueFeed, At and Final pass the clock and the
// streams, and after Close the file is compared whole with the expected rows. At only keeps the
// state for its 100 ms; the rows come out once the clock moves on to another, and Final brings out
// the last ones. Open has to come first, since without a file the other calls write nothing. The
// later tests cover the value of --trace and the exit codes and messages of OpenTrace and
// CloseTrace.
constexpr const char *kHeader =
    "time_ms,stream,added,played,cap_unplayed,cap_played,trimmed,trimmed_unplayed,held,held_unplayed,held_bytes,"
    "ahead_ms\n";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TraceTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, so queue_ has to stay declared
    // before feed_, which is built from it.
    TraceTest() : queue_(SvrCreateQueue()), feed_(queue_), path_(testing::TempDir() + "test_trace.csv") {}

    // The check sits here because an ASSERT cannot be used in a constructor, and a fatal failure
    // in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_NE(nullptr, queue_); }

    void TearDown() override
    {
        // The feed was built on queue_, so it is cleared while the queue still exists.
        feed_.ClearSet();
        SvrDestroryQueue(&queue_);
        // Some tests create no file here, so the result of unlink is not looked at.
        unlink(path_.c_str());
    }

    void Add(int32_t id, int64_t t, uint32_t d = 40)
    {
        // Each frame counts as 10 bytes, which is where 10 and 20 under held_bytes come from. A
        // failed ASSERT returns from Add only, and the calling test goes on.
        ASSERT_TRUE(feed_.Add(kestrane::MakeFrame(id, nullptr, 10, t, d)).stored);
    }

    SVR_QUEUE_S *queue_;
    kestrane::QueueFeed feed_;
    std::string path_;
};

TEST_F(TraceTest, ARowPerStreamForEachWhole100MsTheClockPasses)
{
    TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path_, &error)) << error;
    const std::vector<int32_t> streams = {1, 2};
    trace.At(0, feed_, streams);
    Add(1, 0);
    trace.At(50, feed_, streams); // the same 100 ms: its state replaces that at 0
    Add(1, 40);
    Add(2, 100);
    trace.At(120, feed_, streams); // a new 100 ms: the rows of the one before are written
    // The played frame stays in the queue: the next row of stream 1 has played 1 and held_unplayed
    // 1, but held is still 2 with 20 bytes.
    feed_.Played(1);
    trace.At(150, feed_, streams);
    trace.Final(230, feed_, streams);
    ASSERT_TRUE(trace.Close(&error)) << error;
    // ahead_ms is 0 throughout because the media ends before the clock: at 150 stream 1 reaches to
    // 80 ms and stream 2 to 140 ms. It does not go negative.
    EXPECT_EQ(std::string(kHeader) + "50,1,1,0,0,0,0,0,1,1,10,0\n"
                                     "50,2,0,0,0,0,0,0,0,0,0,0\n"
                                     "150,1,2,1,0,0,0,0,2,1,20,0\n"
                                     "150,2,1,0,0,0,0,0,1,1,10,0\n"
                                     "230,1,2,1,0,0,0,0,2,1,20,0\n"
                                     "230,2,1,0,0,0,0,0,1,1,10,0\n",
              ReadFile(path_));
}

TEST_F(TraceTest, BufferFiguresFollowAheadWhereTheyAreCounted)
{
    // The lambda hands out a pointer to this object, so the changes made between At and Final are
    // seen by the writer.
    kestrane::BufferHealth health;
    TraceWriter trace;
    // Stream 2 has none: its figures are 0.
    trace.CountBuffersFrom([&health](int32_t id) { return id == 1 ? &health : nullptr; });
    std::string error;
    ASSERT_TRUE(trace.Open(path_, &error)) << error;
    Add(1, 0, 1000);
    trace.At(50, feed_, {1, 2});
    // Changed after the state at 50 was taken but before its rows are due. The row at 50 still has
    // to show zeros, so the figures must be read in At and not when the row is written.
    health.underruns = 1;
    health.waits = 2;
    health.waitMs = 30;
    trace.Final(150, feed_, {1, 2});
    ASSERT_TRUE(trace.Close(&error)) << error;
    EXPECT_EQ("time_ms,stream,added,played,cap_unplayed,cap_played,trimmed,trimmed_unplayed,held,held_unplayed,"
              "held_bytes,ahead_ms,underruns,waits,wait_ms\n"
              "50,1,1,0,0,0,0,0,1,1,10,950,0,0,0\n"
              "50,2,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
              "150,1,1,0,0,0,0,0,1,1,10,850,1,2,30\n"
              "150,2,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
              ReadFile(path_));
}

// A jump from 50 to 420 leaves the hundreds 100, 200 and 300 without a call of their own. Their
// rows repeat the counts known at 50, and only ahead_ms is worked out anew: 900, 800 and 700 for
// stream 1.
TEST_F(TraceTest, TheHundredsAJumpPassesOverHoldTheStateBeforeIt)
{
    TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path_, &error)) << error;
    Add(1, 0, 1000);
    Add(2, 0, 40);
    trace.At(50, feed_, {1, 2});
    // Stream 1 reaches to 1000 ms, less far past the clock in each row.
    trace.At(420, feed_, {1, 2});
    // Added at the same clock as the last At, so Final replaces that state: 420 gets one row per
    // stream, with 2 added for stream 2 and 460 - 420 = 40 ms ahead.
    Add(2, 420, 40);
    trace.Final(420, feed_, {1, 2});
    ASSERT_TRUE(trace.Close(&error)) << error;
    EXPECT_EQ(std::string(kHeader) + "50,1,1,0,0,0,0,0,1,1,10,950\n"
                                     "50,2,1,0,0,0,0,0,1,1,10,0\n"
                                     "100,1,1,0,0,0,0,0,1,1,10,900\n"
                                     "100,2,1,0,0,0,0,0,1,1,10,0\n"
                                     "200,1,1,0,0,0,0,0,1,1,10,800\n"
                                     "200,2,1,0,0,0,0,0,1,1,10,0\n"
                                     "300,1,1,0,0,0,0,0,1,1,10,700\n"
                                     "300,2,1,0,0,0,0,0,1,1,10,0\n"
                                     "420,1,1,0,0,0,0,0,1,1,10,580\n"
                                     "420,2,2,0,0,0,0,0,2,2,20,40\n",
              ReadFile(path_));
}

TEST_F(TraceTest, AJumpLongerThanTheLimitIsNotFilledIn)
{
    TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path_, &error)) << error;
    Add(1, 0, 40);
    trace.At(50, feed_, {1});
    // One 100 ms more than the limit lies between the two.
    const int64_t later = 50 + TraceWriter::kMaxFilledMs + 200;
    trace.Final(later, feed_, {1});
    ASSERT_TRUE(trace.Close(&error)) << error;
    // Past the limit nothing is filled in at all, not even up to the limit: the two rows are those
    // of the calls themselves.
    EXPECT_EQ(std::string(kHeader) + "50,1,1,0,0,0,0,0,1,1,10,0\n" + std::to_string(later) +
                  ",1,1,0,0,0,0,0,1,1,10,0\n",
              ReadFile(path_));
}

// Hundreds are rounded down and not towards zero. Division that cuts towards zero would put -50
// and 50 into the same hundred, and the row at -1 would be lost to the one at 0.
TEST_F(TraceTest, TheHundredsBeforeZeroRunFromMinus100ToMinus1)
{
    TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path_, &error)) << error;
    // -150 and -101 share one hundred and the other three the next, so the last state of each is
    // written, at -101 and at -1.
    for (int64_t clockMs : {-150, -101, -100, -50, -1}) {
        trace.At(clockMs, feed_, {3});
    }
    trace.Final(0, feed_, {3});
    ASSERT_TRUE(trace.Close(&error)) << error;
    EXPECT_EQ(std::string(kHeader) + "-101,3,0,0,0,0,0,0,0,0,0,0\n"
                                     "-1,3,0,0,0,0,0,0,0,0,0,0\n"
                                     "0,3,0,0,0,0,0,0,0,0,0,0\n",
              ReadFile(path_));
}

TEST_F(TraceTest, WithoutAFileNothingIsWritten)
{
    TraceWriter trace;
    EXPECT_FALSE(trace.IsOpen());
    trace.At(0, feed_, {1});
    trace.Final(100, feed_, {1});
    std::string error;
    EXPECT_TRUE(trace.Close(&error));
    testing::internal::CaptureStderr();
    // An empty path means that no trace was asked for, which is a success and leaves the writer
    // closed.
    EXPECT_EQ(kestrane::kExitOk, kestrane::OpenTrace("test", "", &trace));
    EXPECT_FALSE(trace.IsOpen());
    EXPECT_EQ(kestrane::kExitOk, kestrane::CloseTrace("test", &trace));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// The two rows fail at different points. A missing folder already fails in OpenTrace, and
// CloseTrace then has nothing to do and adds no second message; a full disk only shows in
// CloseTrace.
TEST_F(TraceTest, ATraceThatCannotBeWrittenIsAFailure)
{
    struct Case {
        std::string path;
        int openRc;
        int closeRc;
        std::string err;
    };
    const std::string missing = testing::TempDir() + "no-such-folder/t.csv";
    const Case cases[] = {
        {missing, kestrane::kExitFailure, kestrane::kExitOk,
         "kestrane test: cannot write the trace '" + missing + "': No such file or directory\n"},
        // The rows are buffered: the disk is found full when they are flushed.
        {"/dev/full", kestrane::kExitOk, kestrane::kExitFailure,
         "kestrane test: writing the trace '/dev/full' failed: No space left on device\n"},
    };
    for (const Case &c : cases) {
        // This device, whose writes fail for lack of space, is not on every system, so its row is
        // passed over where it cannot be written.
        if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0) {
            continue;
        }
        TraceWriter trace;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.openRc, kestrane::OpenTrace("test", c.path, &trace)) << c.path;
        trace.Final(0, feed_, {1});
        EXPECT_EQ(c.closeRc, kestrane::CloseTrace("test", &trace)) << c.path;
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
        EXPECT_FALSE(trace.IsOpen());
    }
}

// "-" is refused as the usual sign for standard output, while "./-" still reaches a file of that
// name. A leading dash alone is no reason to refuse, as "-t.csv" shows.
TEST(TracePath, AFileNameThatIsNotStandardOutput)
{
    const kestrane::OptionSpec spec = {0, "trace", 0, 1, "a file name"};
    struct Case {
        const char *value;
        bool taken;
    };
    const Case cases[] = {
        {"t.csv", true}, {"-t.csv", true}, {"./-", true}, {"", false}, {"-", false},
    };
    for (const Case &c : cases) {
        const kestrane::GivenOption given{&spec, "--trace", {c.value, nullptr}};
        // A refused value has to leave the path as it was, which this text makes visible.
        std::string path = "before";
        testing::internal::CaptureStderr();
        const int rc = kestrane::TakeTracePath("test", given, &path);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.taken) {
            EXPECT_EQ(kestrane::kExitOk, rc) << c.value;
            EXPECT_EQ(c.value, path);
            EXPECT_EQ("", err);
        } else {
            EXPECT_EQ(kestrane::kExitUsage, rc) << c.value;
            EXPECT_EQ("before", path);
            EXPECT_EQ(std::string("kestrane test: --trace needs a file name, not '") + c.value +
                          "'\nRun 'kestrane test --help' for its usage.\n",
                      err);
        }
    }
}

} // namespace
