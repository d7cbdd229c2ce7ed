// The subtitle fuzz targets' checks of the library against the reference
// model of its rules.

#include "subtitle_check.h"

#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "hooks.h"
#include "subtitle_model.h"
#include "svr_common.h"

namespace subtitlecheck {
namespace {

using fuzzsupport::Expected;
using fuzzsupport::Printable;

constexpr uint32_t kUnwritten = 0xDEADBEEFu;
constexpr char kFile[] = "svr_common";

// A block of exactly the given bytes.
struct Block {
    explicit Block(const std::vector<uint8_t> &bytes) : size(bytes.size())
    {
        // Under ASan a block of 0 bytes has no byte that may be touched.
        data = static_cast<char *>(std::malloc(size));
        if (size != 0) {
            std::memcpy(data, bytes.data(), size);
        }
    }
    ~Block() { std::free(data); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    bool Holds(const std::vector<uint8_t> &bytes) const
    {
        return bytes.size() == size && (size == 0 || std::memcmp(data, bytes.data(), size) == 0);
    }
    char *data;
    size_t size;
};

// Long texts are shown by their length and ends only.
std::string Shown(const std::vector<uint8_t> &text)
{
    if (text.size() <= 512) {
        return Printable(text.data(), text.size());
    }
    return Printable(text.data(), 200) + "..." + Printable(text.data() + text.size() - 200, 200);
}

std::string Describe(const char *name, const std::vector<uint8_t> &text, const Marker &open, const Marker &close)
{
    return std::string(name) + " on " + Shown(text) + " (" + std::to_string(text.size()) + " bytes), markers " +
           open.Shown() + " and " + close.Shown();
}

// Runs one removal on a block of the text and its model on a copy, and
// compares result, written length, the text's first new-length bytes,
// reports and, where the rules fix them, the other bytes.
void CheckRemoval(const char *name, subtitlemodel::CleanUpFn fn, subtitlemodel::CleanUpModel model, bool brace,
                  const std::vector<uint8_t> &text, bool textNull, const Marker &open, const Marker &close, int failAt)
{
    auto what = [&] { return Describe(name, text, open, close) + ", failing move " + std::to_string(failAt); };
    std::vector<uint8_t> modelText = text;
    subtitlemodel::Trace trace;
    trace.failingMove = failAt;
    uint32_t wantLen = kUnwritten;
    // The model's text is a copy of the bytes; char may alias them.
    char *modelBytes = textNull ? nullptr : reinterpret_cast<char *>(modelText.data());
    int32_t wantResult =
        model(modelBytes, static_cast<uint32_t>(modelText.size()), &wantLen, open.get(), close.get(), &trace);
    std::vector<Expected> wantReports;
    for (const std::string &message : trace.reports) {
        wantReports.push_back({kFile, message});
    }

    Block block(text);
    uint32_t newLen = kUnwritten;
    fuzzsupport::Reports::Clear();
    testhooks::Reset();
    if (failAt != 0) {
        testhooks::FailNth(testhooks::Fn::MemmoveS, failAt);
    }
    int32_t result =
        fn(textNull ? nullptr : block.data, static_cast<uint32_t>(block.size), &newLen, open.get(), close.get());
    testhooks::Reset();

    FUZZ_CHECK(result == wantResult,
               what() + ": result " + std::to_string(result) + ", expected " + std::to_string(wantResult));
    FUZZ_CHECK(newLen == wantLen,
               what() + ": new length " + std::to_string(newLen) + ", expected " + std::to_string(wantLen));
    std::string reports = fuzzsupport::Reports::Compare(wantReports);
    FUZZ_CHECK(reports.empty(), what() + ": " + reports);

    // The removal of braces writes only when it removes a group; that of a
    // format tag changes the text exactly when it stores a length.
    bool changed = brace ? wantLen < text.size() : wantLen != kUnwritten;
    if (!changed) {
        FUZZ_CHECK(block.Holds(text), what() + ": nothing was to change, but the text was written");
        return;
    }
    FUZZ_CHECK(wantLen == 0 || std::memcmp(block.data, modelText.data(), wantLen) == 0,
               what() + ": text " + Printable(block.data, wantLen < 512 ? wantLen : 512) + ", expected " +
                   Printable(modelText.data(), wantLen < 512 ? wantLen : 512));
    if (brace) {
        FUZZ_CHECK(block.data[wantLen] == 0, what() + ": no NUL byte at the new length");
    }
}

} // namespace

Marker::Marker(const std::vector<uint8_t> &bytes, bool null) : isNull_(null)
{
    text_.assign(bytes.begin(), bytes.end());
    text_ = text_.substr(0, text_.find('\0'));
    block_ = static_cast<char *>(std::malloc(text_.size() + 1));
    std::memcpy(block_, text_.c_str(), text_.size() + 1);
}

Marker::~Marker()
{
    std::free(block_);
}

std::string Marker::Shown() const
{
    return isNull_ ? "null" : Printable(text_.data(), text_.size());
}

void CheckStrnstr(const std::vector<uint8_t> &text, bool textNull, const Marker &find)
{
    Block block(text);
    const char *range = textNull ? nullptr : block.data;
    const char *got = PlayerStrnstr(range, find.get(), static_cast<uint32_t>(block.size));
    long want = subtitlemodel::Find(range, 0, block.size, find.get());
    // Described only when a check fails.
    auto what = [&] { return "PlayerStrnstr of " + find.Shown() + " in " + Shown(text); };
    if (want < 0) {
        FUZZ_CHECK(got == nullptr, what() + ": expected null, got offset " + std::to_string(got - block.data));
    } else {
        FUZZ_CHECK(got == block.data + want, what() + ": expected offset " + std::to_string(want) + ", got " +
                                                 (got == nullptr ? "null" : std::to_string(got - block.data)));
    }
    FUZZ_CHECK(block.Holds(text), what() + ": the text was written");
}

void CheckDelFormat(const std::vector<uint8_t> &text, bool textNull, const Marker &open, const Marker &close,
                    int failAt)
{
    CheckRemoval("PlayerDelFormat", PlayerDelFormat, subtitlemodel::DelFormat, false, text, textNull, open, close,
                 failAt);
}

void CheckDelBrace(const std::vector<uint8_t> &text, bool textNull, const Marker &open, const Marker &close, int failAt)
{
    CheckRemoval("PlayerDelBrace", PlayerDelBrace, subtitlemodel::DelBrace, true, text, textNull, open, close, failAt);
}

} // namespace subtitlecheck
