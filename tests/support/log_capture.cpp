// Capturing what the library logs, whole entries at a time.

#include "log_capture.h"

#include <android/log.h>

#include <cstdio>

namespace testlog {

std::ostream &operator<<(std::ostream &out, const Entry &entry)
{
    return out << "{tag \"" << entry.tag << "\", level " << entry.level << ", text \"" << entry.text << "\"}";
}

// The record carries this object's address as its context, so the object must stay alive for as
// long as the record is registered.
CapturingWriter::CapturingWriter() : record_{&CapturingWriter::Write, this}
{
}

void CapturingWriter::Write(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    auto *self = static_cast<CapturingWriter *>(pContext);
    char text[8192];
    // Longer messages are cut to 8191 characters and a terminator. Formatting needs no shared
    // state, so the lock is taken only for the append.
    std::vsnprintf(text, sizeof(text), pszFormat, vaArgs);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->entries_.push_back({pszTag != nullptr ? pszTag : "(null)", s32Level, text});
}

std::vector<Entry> CapturingWriter::entries() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
}

std::vector<std::string> CapturingWriter::texts() const
{
    std::vector<std::string> out;
    // Walks a copy that entries() took under the lock. Holding lock_ here as well would deadlock,
    // because the mutex is not recursive.
    for (const Entry &entry : entries()) {
        out.push_back(entry.text);
    }
    return out;
}

void CapturingWriter::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

std::ostream &operator<<(std::ostream &out, const AndroidEntry &entry)
{
    return out << "{priority " << entry.priority << ", tag \"" << entry.tag << "\", text \"" << entry.text << "\"}";
}

namespace {

// The logger callback receives no context pointer, so the list is global and every
// AndroidLogCapture shares it: a second one alive at the same time would clear the first one's
// entries.
std::mutex g_androidLock;
std::vector<AndroidEntry> g_androidEntries;

void CaptureAndroidEntry(const struct __android_logger_data *data, const char *message)
{
    std::lock_guard<std::mutex> guard(g_androidLock);
    g_androidEntries.push_back({data->priority, data->tag != nullptr ? data->tag : "(null)", message});
}

} // namespace

AndroidLogCapture::AndroidLogCapture()
{
    // Drops what an earlier capture left behind, as the destructor does not empty the list.
    clear();
    __android_log_set_logger(CaptureAndroidEntry);
    __android_log_set_minimum_priority(ANDROID_LOG_UNKNOWN);
}

AndroidLogCapture::~AndroidLogCapture()
{
    __android_log_set_logger(__android_log_stderr_logger);
    __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
}

std::vector<AndroidEntry> AndroidLogCapture::entries() const
{
    std::lock_guard<std::mutex> guard(g_androidLock);
    return g_androidEntries;
}

void AndroidLogCapture::clear()
{
    std::lock_guard<std::mutex> guard(g_androidLock);
    g_androidEntries.clear();
}

void LoggingTest::SetUp()
{
    // Saved ahead of the first ASSERT, because GoogleTest runs TearDown even when SetUp fails, and
    // TearDown writes these values back.
    savedLevel_ = SvrLogGetLevel();
    savedDebugLevel_ = SvrLogGetDebugLevel();
    ASSERT_EQ(0, SvrLogRegisterWriter(log_.record()));
    ASSERT_EQ(0, SvrLogSetLevel(7));
    ASSERT_EQ(0, SvrLogSetDebugLevel(SVR_LOG_DEBUG_LEVEL_UNSET));
}

void LoggingTest::TearDown()
{
    // Unregistered while log_ still exists; the member is destroyed only after TearDown returns.
    SvrLogRegisterWriter(nullptr);
    SvrLogSetLevel(savedLevel_);
    SvrLogSetDebugLevel(savedDebugLevel_);
}

} // namespace testlog
