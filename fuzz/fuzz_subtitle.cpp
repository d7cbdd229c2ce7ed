// Fuzz target: PlayerStrnstr, PlayerDelFormat and PlayerDelBrace against
// the reference model of their rules (tests/support/subtitle_model).
//
// Input: byte 0 flags (bit 0 null text, bit 1 null opening marker / search
// text, bit 2 null closing marker); byte 1 the memmove_s call that fails in
// PlayerDelFormat (low nibble) and in PlayerDelBrace (high nibble), 0 for
// none; bytes 2 and 3 the lengths of the two markers (0 to 63); then the
// opening marker, the closing marker and the text (at most 512 bytes).
//
// Every text goes into a heap block of exactly its length and every marker
// into one of exactly its length plus the NUL, so that AddressSanitizer sees
// any access past either.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hooks.h"
#include "subtitle_model.h"
#include "svr_common.h"

namespace {

using fuzzsupport::Expected;
using fuzzsupport::Printable;

constexpr size_t kMaxText = 512;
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
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
    char *data;
    size_t size;
};

// A NUL-terminated marker in a block of exactly its length plus one.
struct Marker {
    Marker(const std::vector<uint8_t> &bytes, bool null) : isNull(null)
    {
        text.assign(bytes.begin(), bytes.end());
        block = static_cast<char *>(std::malloc(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
    }
    ~Marker() { std::free(block); }
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;
    const char *get() const { return isNull ? nullptr : block; }
    bool isNull;
    std::string text; // up to the first NUL, as the library reads it
    char *block;
};

std::string Describe(const char *name, const std::vector<uint8_t> &text, const Marker &open, const Marker &close)
{
    return std::string(name) + " on " + Printable(text.data(), text.size()) + " (" + std::to_string(text.size()) +
           " bytes), markers " + (open.isNull ? "null" : Printable(open.text.data(), open.text.size())) + " and " +
           (close.isNull ? "null" : Printable(close.text.data(), close.text.size()));
}

void CheckStrnstr(const std::vector<uint8_t> &text, bool textNull, const Marker &find)
{
    Block block(text);
    const char *range = textNull ? nullptr : block.data;
    const char *got = PlayerStrnstr(range, find.get(), static_cast<uint32_t>(block.size));
    long want = subtitlemodel::Find(range, 0, block.size, find.get());
    // Described only when a check fails.
    auto what = [&] {
        return "PlayerStrnstr of " + (find.isNull ? "null" : Printable(find.text.data(), find.text.size())) + " in " +
               Printable(text.data(), text.size());
    };
    if (want < 0) {
        FUZZ_CHECK(got == nullptr, what() + ": expected null, got offset " + std::to_string(got - block.data));
    } else {
        FUZZ_CHECK(got == block.data + want, what() + ": expected offset " + std::to_string(want) + ", got " +
                                                 (got == nullptr ? "null" : std::to_string(got - block.data)));
    }
    FUZZ_CHECK(block.bytes() == text, what() + ": the text was written");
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
    std::vector<uint8_t> after = block.bytes();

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
        FUZZ_CHECK(after == text,
                   what() + ": nothing was to change, but the text became " + Printable(after.data(), after.size()));
        return;
    }
    FUZZ_CHECK(std::memcmp(after.data(), modelText.data(), wantLen) == 0,
               what() + ": text " + Printable(after.data(), wantLen) + ", expected " +
                   Printable(modelText.data(), wantLen));
    if (brace) {
        FUZZ_CHECK(after[wantLen] == 0, what() + ": no NUL byte at the new length");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    uint8_t flags = in.Byte();
    uint8_t fails = in.Byte();
    size_t openLen = in.Byte() & 63u;
    size_t closeLen = in.Byte() & 63u;
    Marker open(in.Bytes(openLen), (flags & 2) != 0);
    Marker close(in.Bytes(closeLen), (flags & 4) != 0);
    std::vector<uint8_t> text = in.Bytes(kMaxText);
    bool textNull = (flags & 1) != 0;

    CheckStrnstr(text, textNull, open);
    CheckStrnstr(text, textNull, close);
    CheckRemoval("PlayerDelFormat", PlayerDelFormat, subtitlemodel::DelFormat, false, text, textNull, open, close,
                 fails & 15);
    CheckRemoval("PlayerDelBrace", PlayerDelBrace, subtitlemodel::DelBrace, true, text, textNull, open, close,
                 fails >> 4);
    return 0;
}
