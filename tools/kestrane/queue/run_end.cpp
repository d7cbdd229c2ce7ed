// The end of a run of the queue and play commands.

#include "queue/run_end.h"

#include <cstdio>
#include <string>

#include "cli/command_errors.h"

namespace kestrane {

int EndRun(const char *command, const std::vector<int32_t> &streams, bool json, QueueFeed &feed, TraceWriter &trace,
           RunReport *pReport)
{
    std::string error;
    const bool agree = feed.CursorsAgree(streams, &error);
    pReport->afterClear = feed.ClearSet();
    if (json) {
        PrintJsonReport(*pReport);
    } else {
        PrintAfterClear(pReport->afterClear);
    }
    // The report is out before what went wrong is said on stderr.
    std::fflush(stdout);
    int rc = kExitOk;
    if (!agree) {
        rc = Failure(command, "the accounts disagree with the read cursors:" + error);
    }
    if (CloseTrace(command, &trace) != kExitOk) {
        rc = kExitFailure;
    }
    if (!pReport->readComplete) {
        // What was read is reported in full; the input itself is what failed.
        Failure(command, "reading '" + pReport->input.path + "' failed: " + pReport->readError);
        rc = rc == kExitOk ? kExitIncomplete : rc;
    }
    return rc;
}

} // namespace kestrane
