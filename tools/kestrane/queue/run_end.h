// The end of a run of the queue and play commands, one step for both: the
// accounts checked against the read cursors, the set cleared, the report
// written, the trace closed and the exit code.
#ifndef KESTRANE_RUN_END_H
#define KESTRANE_RUN_END_H

#include <cstdint>
#include <vector>

#include "queue/queue_feed.h"
#include "queue/report.h"
#include "queue/trace.h"

namespace kestrane {

// Ends a run whose text tables, if it has them, are already printed: they
// show the read cursors, which the check walks to the end position. Checks
// the accounts of STREAMS against the cursors, clears the set (into
// pReport->afterClear), prints the JSON document or the line after the
// clear, and closes the trace. Returns kExitOk, or kExitFailure after saying
// on stderr, as COMMAND, each thing that went wrong: the accounts disagree
// with the cursors or the trace could not be written; kExitIncomplete when
// all that went wrong is that the input was not read whole
// (pReport->readComplete false).
int EndRun(const char *command, const std::vector<int32_t> &streams, bool json, QueueFeed &feed, TraceWriter &trace,
           RunReport *pReport);

} // namespace kestrane

#endif // KESTRANE_RUN_END_H
