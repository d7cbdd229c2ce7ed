// The end of a run of the queue and play commands, and the SIGINT that ends
// one early.

#include "queue/run_end.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/command_errors.h"

namespace kestrane {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void NoteInterrupt(int)
{
    g_interrupted = 1;
}

// A sleep this long at most between two looks at the flag: a SIGINT that
// comes just before a sleep starts does not cut it short.
constexpr std::chrono::milliseconds kInterruptLatency{50};

} // namespace

InterruptWatch::InterruptWatch()
{
    g_interrupted = 0;
    struct sigaction now {};
    if (sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // A second SIGINT ends the process at once, as without the watch: a run
    // stuck where it cannot ask is not kept alive.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    installed_ = sigaction(SIGINT, &action, &old_) == 0;
}

InterruptWatch::~InterruptWatch()
{
    if (installed_) {
        sigaction(SIGINT, &old_, nullptr);
    }
}

bool RunInterrupted()
{
    return g_interrupted != 0;
}

int InterruptCallback(void *)
{
    return RunInterrupted() ? 1 : 0;
}

bool SleepUnlessInterrupted(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (RunInterrupted()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        std::this_thread::sleep_until(std::min(deadline, now + kInterruptLatency));
    }
}

int EndRun(const char *command, const std::vector<int32_t> &streams, bool json, QueueFeed &feed, TraceWriter &trace,
           RunReport *pReport)
{
    std::vector<std::string> problems;
    std::string error;
    if (!feed.CursorsAgree(streams, &error)) {
        problems.push_back("the accounts disagree with the read cursors:" + error);
    }
    pReport->afterClear = feed.ClearSet();
    if (!trace.Close(&error)) {
        problems.push_back(error);
    }
    int rc = problems.empty() ? kExitOk : kExitFailure;
    if (!pReport->readComplete && !pReport->interrupted) {
        // What was read is reported in full; the input itself is what failed.
        problems.push_back("reading '" + pReport->input.path + "' failed: " + pReport->readError);
        rc = rc == kExitOk ? kExitIncomplete : rc;
    }
    const bool overdue = std::any_of(pReport->streams.begin(), pReport->streams.end(),
                                     [](const StreamRow &row) { return row.overdue.value_or(0) > 0; });
    if (overdue) {
        problems.push_back("frames were due to be trimmed before they had played");
        rc = rc == kExitOk ? kExitIncomplete : rc;
    }
    if (pReport->interrupted) {
        problems.push_back("interrupted: the report holds what was done until then");
        rc = kExitInterrupted;
    }
    if (json) {
        if (rc != kExitOk) {
            std::string message;
            for (const std::string &problem : problems) {
                message += (message.empty() ? "" : "; ") + problem;
            }
            pReport->error = RunError{rc, message};
        }
        PrintJsonReport(*pReport);
    } else {
        PrintAfterClear(pReport->afterClear);
    }
    // The report is out before what went wrong is said on stderr.
    std::fflush(stdout);
    for (const std::string &problem : problems) {
        Failure(command, problem);
    }
    return rc;
}

int EndFailedStart(const char *command, bool json, int rc)
{
    if (json && rc != kExitOk) {
        PrintJsonError(command, RunError{rc, LastErrorMessage()});
    }
    return rc;
}

} // namespace kestrane
