// Shared pieces of the fuzz targets: reading a fuzz input as a stream of
// decisions, failing loudly with a description, and capturing the library's
// reports.
#ifndef KESTRANE_FUZZ_SUPPORT_H
#define KESTRANE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// For a target's own helpers that only build inputs or check results: their
// coverage would only steer the fuzzer towards their loops and slow every run.
// Only clang has coverage to leave out (GCC warns of the attribute), and only
// libFuzzer reads it.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

namespace fuzzsupport {

// Hands out the input's bytes from the front. Past the end every read gives
// zero, so that any input decodes to some scenario.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - pos_; }
    uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    uint64_t U64() { return static_cast<uint64_t>(U32()) | (static_cast<uint64_t>(U32()) << 32); }
    // Up to n bytes; fewer at the end of the input.
    std::vector<uint8_t> Bytes(size_t n)
    {
        n = n < left() ? n : left();
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Prints the failed check and aborts, which libFuzzer records as a crash with
// the input that caused it.
[[noreturn]] void Fail(const char *file, int line, const char *check, const std::string &detail);

#define FUZZ_CHECK(cond, detail)                                                                                       \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            ::fuzzsupport::Fail(__FILE__, __LINE__, #cond, (detail));                                                  \
        }                                                                                                              \
    } while (0)

// A report that a step of a model expects: the message part of a
// "[FILE:LINE] MESSAGE" line. For a failing bounds-checked call the message
// is "[FUNCTION:{line}] memcpy_s fail", where {line} must equal the report's
// own line number; in any other message "{line}" is plain text
// (tests/support/report_form.h).
struct Expected {
    std::string file;
    std::string message;
};

// Keeps every message the library logs from the first call on (a writer of
// its own replaces the platform output, which would fill stderr).
class Reports {
public:
    // Called by the LLVMFuzzerInitialize of fuzz_reports.cpp.
    static void Start();
    static void Clear();
    // Empty when the messages logged since Clear are exactly the expected
    // reports at level 2, in order; otherwise what differs.
    static std::string Compare(const std::vector<Expected> &expected);
};

// Text of bytes for a failure message, non-printing bytes escaped.
std::string Printable(const void *p, size_t n);

} // namespace fuzzsupport

#endif // KESTRANE_FUZZ_SUPPORT_H
