// Capturing what the library logs, whole entries at a time.
#ifndef KESTRANE_TEST_LOG_CAPTURE_H
#define KESTRANE_TEST_LOG_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "svr_common.h"

namespace testlog {

// One message as a writer receives it, formatted.
struct Entry {
    std::string tag;
    int32_t level;
    std::string text;
    bool operator==(const Entry &other) const { return tag == other.tag && level == other.level && text == other.text; }
};
std::ostream &operator<<(std::ostream &out, const Entry &entry);

// A writer record that formats every message it receives and keeps it.
class CapturingWriter {
public:
    CapturingWriter();
    SVR_LOG_WRITER_S *record() { return &record_; }
    std::vector<Entry> entries() const;
    std::vector<std::string> texts() const;
    void clear();

private:
    // Formats like vprintf, so the compilers check the format it passes on.
    __attribute__((format(printf, 4, 0))) static void Write(void *pContext, const char *pszTag, int32_t s32Level,
                                                            const char *pszFormat, va_list vaArgs);
    SVR_LOG_WRITER_S record_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

// One Android log entry, as liblog hands it to its logger.
struct AndroidEntry {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const AndroidEntry &other) const
    {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};
std::ostream &operator<<(std::ostream &out, const AndroidEntry &entry);

// Routes liblog's entries (every priority) into a list for its lifetime, then
// gives them back to liblog's stderr logger at its default minimum priority.
class AndroidLogCapture {
public:
    AndroidLogCapture();
    ~AndroidLogCapture();
    AndroidLogCapture(const AndroidLogCapture &) = delete;
    AndroidLogCapture &operator=(const AndroidLogCapture &) = delete;
    std::vector<AndroidEntry> entries() const;
    void clear();
};

// Fixture for tests of code that logs: saves both levels, registers a
// capturing writer and sets the log level to 7 so that every report passes;
// restores the levels afterwards and leaves the log silenced (the built-in
// writer cannot be brought back once replaced, and the capture dies with the
// test).
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CapturingWriter log_;

private:
    int32_t savedLevel_ = 0;
    int32_t savedDebugLevel_ = 0;
};

} // namespace testlog

#endif // KESTRANE_TEST_LOG_CAPTURE_H
