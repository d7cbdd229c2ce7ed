// The --trace time series of the queue and play commands, and the check of
// its option.

#include "queue/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "cli/command_errors.h"
#include "queue/report.h"

namespace kestrane {
namespace {

constexpr int64_t kTraceStepMs = 100;

// The whole 100 ms that a time falls in, also for times before 0.
int64_t Step(int64_t ms)
{
    return ms >= 0 ? ms / kTraceStepMs : -((-ms + kTraceStepMs - 1) / kTraceStepMs);
}

} // namespace

TraceWriter::~TraceWriter()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool TraceWriter::Open(const std::string &path, std::string *pError)
{
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        *pError = "cannot write the trace '" + path + "': " + std::strerror(errno);
        return false;
    }
    path_ = path;
    std::fputs("time_ms,stream", file_);
    for (const AccountField &field : AccountFields()) {
        if (field.traced) {
            std::fprintf(file_, ",%s", field.name);
        }
    }
    std::fputc('\n', file_);
    NoteWriteError();
    return true;
}

void TraceWriter::NoteWriteError()
{
    if (writeErrno_ == 0 && std::ferror(file_) != 0) {
        writeErrno_ = errno != 0 ? errno : EIO;
    }
}

void TraceWriter::WritePending()
{
    for (const std::vector<uint64_t> &row : rows_) {
        std::fprintf(file_, "%" PRId64 ",%" PRId32, pendingMs_, static_cast<int32_t>(row[0]));
        for (size_t i = 1; i < row.size(); ++i) {
            std::fprintf(file_, ",%" PRIu64, row[i]);
        }
        std::fputc('\n', file_);
    }
    pending_ = false;
    NoteWriteError();
}

void TraceWriter::At(int64_t clockMs, QueueFeed &feed, const std::vector<int32_t> &streams)
{
    if (file_ == nullptr) {
        return;
    }
    if (pending_ && Step(clockMs) != Step(pendingMs_)) {
        WritePending();
    }
    rows_.resize(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        const StreamAccount &account = feed.Account(streams[i]);
        std::vector<uint64_t> &row = rows_[i];
        row.clear();
        row.push_back(static_cast<uint64_t>(streams[i]));
        for (const AccountField &field : AccountFields()) {
            if (field.traced) {
                row.push_back(field.get(account));
            }
        }
    }
    pending_ = true;
    pendingMs_ = clockMs;
}

void TraceWriter::Final(int64_t clockMs, QueueFeed &feed, const std::vector<int32_t> &streams)
{
    At(clockMs, feed, streams);
    if (file_ != nullptr) {
        WritePending();
    }
}

bool TraceWriter::Close(std::string *pError)
{
    if (file_ == nullptr) {
        return true;
    }
    // The rows still buffered are written by the flush, where a full disk
    // shows.
    if (std::fflush(file_) != 0) {
        NoteWriteError();
    }
    const bool failed = std::ferror(file_) != 0;
    const bool closeFailed = std::fclose(file_) != 0;
    if (closeFailed && writeErrno_ == 0) {
        writeErrno_ = errno;
    }
    file_ = nullptr;
    if (failed || closeFailed) {
        *pError = "writing the trace '" + path_ + "' failed";
        if (writeErrno_ != 0) {
            *pError += std::string(": ") + std::strerror(writeErrno_);
        }
        return false;
    }
    return true;
}

int TakeTracePath(const char *command, const GivenOption &option, std::string *pPath)
{
    const char *value = option.values[0];
    if (*value == '\0' || std::string(value) == "-") {
        return BadValue(command, option);
    }
    *pPath = value;
    return kExitOk;
}

int OpenTrace(const char *command, const std::string &path, TraceWriter *pTrace)
{
    std::string error;
    if (!path.empty() && !pTrace->Open(path, &error)) {
        return Failure(command, error);
    }
    return kExitOk;
}

int CloseTrace(const char *command, TraceWriter *pTrace)
{
    std::string error;
    return pTrace->Close(&error) ? kExitOk : Failure(command, error);
}

} // namespace kestrane
