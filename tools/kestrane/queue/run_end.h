// The end of a run of the queue and play commands, one step for both: the
// accounts checked against the read cursors, the set cleared, the report
// written, the trace closed and the exit code; and SIGINT, which ends a run
// early with the report of what it did.
#ifndef KESTRANE_RUN_END_H
#define KESTRANE_RUN_END_H

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/trace.h"

namespace kestrane {

// The exit code of a run that SIGINT ended, as a shell reports a process
// that the signal ended.
constexpr int kExitInterrupted = 130;

// While one lives, SIGINT ends the run instead of the process: the handler
// only notes it, and the run's loops ask RunInterrupted(). A SIGINT that was
// ignored when it came (nohup, a shell's background job) stays ignored. The
// handler does not restart system calls, so that a read waiting on a pipe
// returns and its caller can ask; a second SIGINT has the default action.
class InterruptWatch {
public:
    InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;
    ~InterruptWatch();

private:
    struct sigaction old_ {};
    bool installed_ = false;
};

// True once SIGINT came while an InterruptWatch lived (until the next one
// starts).
bool RunInterrupted();

// RunInterrupted() as 1 or 0, for a library's interrupt callback (such as
// libavformat's AVIOInterruptCB).
int InterruptCallback(void *pUnused);

// Sleeps until DEADLINE, or less once SIGINT has come. Returns false when
// it was cut short.
bool SleepUnlessInterrupted(std::chrono::steady_clock::time_point deadline);

// Ends a run whose text tables, if it has them, are already printed: they
// show the read cursors, which the check walks to the end position. Checks
// the accounts of STREAMS against the cursors, clears the set (into
// pReport->afterClear), closes the trace, then prints the JSON document
// (with pReport->error set when the run failed) or the line after the
// clear. Returns kExitOk; kExitInterrupted for a run that SIGINT ended
// (pReport->interrupted); kExitIncomplete when all that went wrong is that
// the input was not read to its end (pReport->readComplete false, not
// interrupted) or frames were overdue (a stream's overdue above 0); or
// kExitFailure. Each thing that went wrong is said on stderr as COMMAND after
// the report: those two, the accounts disagree with the cursors, the trace
// could not be written.
int EndRun(const char *command, const std::vector<int32_t> &streams, bool json, QueueFeed &feed, TraceWriter &trace,
           RunReport *pReport);

// For a run that failed before it started: with JSON, the error document
// with RC and the message last reported (LastErrorMessage()). Returns RC.
int EndFailedStart(const char *command, bool json, int rc);

} // namespace kestrane

#endif // KESTRANE_RUN_END_H
