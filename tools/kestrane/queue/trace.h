// The --trace time series of the queue and play commands: for each whole
// 100 ms of media time from the clock's first to its last, a CSV row per
// stream with the state at the clock's last moment in it (for a 100 ms that
// the clock jumped over, the state that held all through it, at its start);
// the last rows are the state at the end. Besides the traced accounts, a
// row has ahead_ms: how far the media the stream holds reaches past the
// clock; and, where the command counts them (play), underruns, waits and
// wait_ms as they stood.
#ifndef KESTRANE_TRACE_H
#define KESTRANE_TRACE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/option_scanner.h"
#include "queue/queue_feed.h"
#include "queue/report.h"

namespace kestrane {

class TraceWriter {
public:
    // A jump of the clock longer than this (time stamps of a damaged file)
    // is not filled in with rows.
    static constexpr int64_t kMaxFilledMs = int64_t{10} * 60 * 1000;

    TraceWriter() = default;
    TraceWriter(const TraceWriter &) = delete;
    TraceWriter &operator=(const TraceWriter &) = delete;
    ~TraceWriter();

    // A stream's buffer figures, by its id; null when it has none. Given
    // before Open, the rows have them as underruns, waits and wait_ms.
    using BufferSource = std::function<const BufferHealth *(int32_t)>;
    void CountBuffersFrom(BufferSource source) { buffers_ = std::move(source); }

    // Creates or replaces the file and writes the header. Returns false with
    // the reason in *pError.
    bool Open(const std::string &path, std::string *pError);
    bool IsOpen() const { return file_ != nullptr; }

    // The media clock is at clockMs: the rows of its whole 100 ms now hold
    // the streams' state, and those of the 100 ms before it are written,
    // with the ones it jumped over (up to kMaxFilledMs of them).
    void At(int64_t clockMs, QueueFeed &feed, const std::vector<int32_t> &streams);

    // The state at the end: At, then the last rows written.
    void Final(int64_t clockMs, QueueFeed &feed, const std::vector<int32_t> &streams);

    // Closes the file. Returns false with the reason when writing failed.
    bool Close(std::string *pError);

private:
    void WriteRows(int64_t timeMs);
    void WritePending();
    // Keeps the reason of the first write that failed.
    void NoteWriteError();

    FILE *file_ = nullptr;
    std::string path_;
    int writeErrno_ = 0;
    bool pending_ = false;
    int64_t pendingMs_ = 0;
    // Per stream: its id, then the traced figures, then ahead_ms, then the
    // buffer figures when they are counted.
    std::vector<std::vector<uint64_t>> rows_;
    size_t aheadAt_ = 0;
    BufferSource buffers_;
};

// The value of a command's --trace: a file name, neither empty nor "-", since
// standard output carries the report. Returns kExitOk with *pPath set, or the
// exit code of the usage error it printed as COMMAND.
int TakeTracePath(const char *command, const GivenOption &option, std::string *pPath);

// Opens the trace at PATH, or nothing for an empty PATH. Returns kExitOk, or
// kExitFailure after saying as COMMAND why the file cannot be written.
int OpenTrace(const char *command, const std::string &path, TraceWriter *pTrace);

// Closes the trace. Returns kExitOk, or kExitFailure after saying as COMMAND
// that writing it failed: a run whose trace is incomplete has failed.
int CloseTrace(const char *command, TraceWriter *pTrace);

} // namespace kestrane

#endif // KESTRANE_TRACE_H
