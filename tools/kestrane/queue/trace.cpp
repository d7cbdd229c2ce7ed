// The --trace time series of the queue and play commands, and the check of
// its option.

#include "queue/trace.h"

#include <algorithm>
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

// How far the stream's newest frame reaches past the clock, 0 when it ends
// by then or the stream holds nothing. The interface hands out the oldest
// frame and the one under the cursor, never the newest: the set's record
// has it.
uint64_t AheadMs(const SVR_QUEUE_S *pstQueue, int32_t s32StreamId, int64_t clockMs)
{
    for (const SVR_STREAM_QUEUE_S &stSlot : pstQueue->astStreamQueue) {
        if (stSlot.s32StreamId == s32StreamId && stSlot.s32FrameNum > 0) {
            const SVR_FRAME_S &stNewest = stSlot.stHead.pstPrev->stFrame;
            const int64_t endMs = stNewest.s64TimeStamp + static_cast<int64_t>(stNewest.u32Duration);
            return endMs > clockMs ? static_cast<uint64_t>(endMs - clockMs) : 0;
        }
    }
    return 0;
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
    std::fputs(buffers_ ? ",ahead_ms,underruns,waits,wait_ms\n" : ",ahead_ms\n", file_);
    NoteWriteError();
    return true;
}

void TraceWriter::NoteWriteError()
{
    if (writeErrno_ == 0 && std::ferror(file_) != 0) {
        writeErrno_ = errno != 0 ? errno : EIO;
    }
}

void TraceWriter::WriteRows(int64_t timeMs)
{
    for (const std::vector<uint64_t> &row : rows_) {
        std::fprintf(file_, "%" PRId64 ",%" PRId32, timeMs, static_cast<int32_t>(row[0]));
        for (size_t i = 1; i < row.size(); ++i) {
            // What the stream holds reaches past the clock by less the later
            // the row comes in a jump.
            const uint64_t passed = static_cast<uint64_t>(timeMs - pendingMs_);
            const uint64_t value = i != aheadAt_ ? row[i] : row[i] > passed ? row[i] - passed : 0;
            std::fprintf(file_, ",%" PRIu64, value);
        }
        std::fputc('\n', file_);
    }
    NoteWriteError();
}

void TraceWriter::WritePending()
{
    WriteRows(pendingMs_);
    pending_ = false;
}

void TraceWriter::At(int64_t clockMs, QueueFeed &feed, const std::vector<int32_t> &streams)
{
    if (file_ == nullptr) {
        return;
    }
    if (pending_ && Step(clockMs) != Step(pendingMs_)) {
        WritePending();
        // Nothing changes while the clock jumps: the state written held all
        // through the hundreds it passed over.
        const int64_t from = Step(pendingMs_) + 1;
        const int64_t to = Step(clockMs);
        if (to > from && (to - from) * kTraceStepMs <= kMaxFilledMs) {
            for (int64_t step = from; step < to; ++step) {
                WriteRows(step * kTraceStepMs);
            }
        }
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
        aheadAt_ = row.size();
        row.push_back(AheadMs(feed.Queue(), streams[i], clockMs));
        if (buffers_) {
            const BufferHealth *pHealth = buffers_(streams[i]);
            const BufferHealth none{};
            const BufferHealth &h = pHealth != nullptr ? *pHealth : none;
            row.push_back(h.underruns);
            row.push_back(h.waits);
            row.push_back(static_cast<uint64_t>(std::max<int64_t>(h.waitMs, 0)));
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
