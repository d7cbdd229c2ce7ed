// Fuzz target: PlayerStrnstr, PlayerDelFormat and PlayerDelBrace against
// small models written straight from their rules.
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

// --- the models -----------------------------------------------------------

// The search rule: the first start offset, from 0 up to len - n, whose n
// bytes equal the text sought; -1 for none.
long Find(const char *base, size_t from, uint32_t len, const char *find)
{
    if (find == nullptr) {
        return -1;
    }
    size_t n = std::strlen(find);
    if (n == 0) {
        return static_cast<long>(from);
    }
    if (n > len) {
        return -1;
    }
    for (uint32_t off = 0; off <= len - n; ++off) {
        if (std::memcmp(base + from + off, find, n) == 0) {
            return static_cast<long>(from + off);
        }
    }
    return -1;
}

// A move as memmove_s makes it, or, when it is the call that is made to
// fail, as the failing hook leaves it: the destination cleared.
struct Moves {
    int failAt;
    int made = 0;
    bool Move(char *base, size_t dest, size_t destMax, size_t src, size_t count)
    {
        if (++made == failAt) {
            std::memset(base + dest, 0, destMax);
            return false;
        }
        std::memmove(base + dest, base + src, count);
        return true;
    }
};

struct Outcome {
    int32_t result = -1;
    uint32_t newLen = kUnwritten;
    std::vector<Expected> reports;
};

Outcome ModelDelFormat(std::vector<uint8_t> &text, bool textNull, const char *open, const char *close, int failAt)
{
    Outcome out;
    char *t = reinterpret_cast<char *>(text.data());
    auto len = static_cast<uint32_t>(text.size());
    Moves moves{failAt};
    if (len == 0 || textNull || open == nullptr) {
        return out;
    }
    long o = Find(t, 0, len, open);
    if (o < 0) {
        return out;
    }
    long g = Find(t, o + 1, len - static_cast<uint32_t>(o + 1), ">");
    if (g < 0) {
        out.reports.push_back({kFile, "subtitle is illegal can not find >"});
        return out;
    }
    size_t after = static_cast<size_t>(g) + 1;
    if (!moves.Move(t, o, len - o, after, len - after)) {
        out.reports.push_back({kFile, "[PlayerDelFormat:{line}] memmove_s fail"});
    }
    uint32_t len1 = len - static_cast<uint32_t>(after - o);
    if (close == nullptr) {
        out.reports.push_back({kFile, "subtitle is illegal can not find (null)"});
        out.newLen = len1;
        return out;
    }
    long c = Find(t, 0, len1, close);
    if (c < 0) {
        out.reports.push_back({kFile, std::string("subtitle is illegal can not find ") + close});
        out.newLen = len1;
        return out;
    }
    size_t e = static_cast<size_t>(c) + std::strlen(close);
    if (e < len1 && !moves.Move(t, c, len1 - c, e, len1 - e)) {
        out.reports.push_back({kFile, "[PlayerDelFormat:{line}] memmove_s fail"});
    }
    out.newLen = len1 - static_cast<uint32_t>(std::strlen(close));
    out.result = 0;
    return out;
}

Outcome ModelDelBrace(std::vector<uint8_t> &text, bool textNull, const char *open, const char *close, int failAt)
{
    Outcome out;
    char *t = reinterpret_cast<char *>(text.data());
    auto len = static_cast<uint32_t>(text.size());
    Moves moves{failAt};
    if (len == 0) {
        return out;
    }
    out.result = 0;
    if (textNull || open == nullptr) {
        out.newLen = len;
        return out;
    }
    uint32_t cur = len;
    uint32_t cursor = 0;
    long o = Find(t, 0, cur, open);
    while (o >= 0) {
        auto inner = static_cast<uint32_t>(o) + 1;
        FUZZ_CHECK(inner <= cur, "model: opening marker found at the end of the text");
        long c = Find(t, inner, cur - inner, close);
        long nl = Find(t, inner, cur - inner, "\n");
        if (c < 0) {
            break;
        }
        size_t e = static_cast<size_t>(c) + std::strlen(close);
        if (e >= cur) {
            break;
        }
        if (nl >= 0 && nl < c) {
            cursor += 1;
        } else {
            if (!moves.Move(t, o, cur - o, e, cur - e)) {
                out.reports.push_back({kFile, "[PlayerDelBrace:{line}] memmove_s fail"});
            }
            cur -= static_cast<uint32_t>(e - o);
            t[cur] = '\0';
        }
        o = Find(t, cursor, cur - cursor, open);
    }
    out.newLen = cur;
    return out;
}

// --- the checks -------------------------------------------------------------

std::string Describe(const char *name, const std::vector<uint8_t> &text, const Marker &open, const Marker &close)
{
    return std::string(name) + " on " + Printable(text.data(), text.size()) + " (" + std::to_string(text.size()) +
           " bytes), markers " + (open.isNull ? "null" : Printable(open.text.data(), open.text.size())) + " and " +
           (close.isNull ? "null" : Printable(close.text.data(), close.text.size()));
}

void CheckStrnstr(const std::vector<uint8_t> &text, bool textNull, const Marker &find)
{
    Block block(text);
    const char *got = PlayerStrnstr(textNull ? nullptr : block.data, find.get(), static_cast<uint32_t>(block.size));
    long want = textNull ? -1 : Find(block.data, 0, static_cast<uint32_t>(block.size), find.get());
    // Described only when a check fails.
    auto what = [&] {
        return "PlayerStrnstr of " + (find.isNull ? "null" : Printable(find.text.data(), find.text.size())) +
               " in " + Printable(text.data(), text.size());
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
template <typename Fn, typename ModelFn>
void CheckRemoval(const char *name, Fn fn, ModelFn model, bool brace, const std::vector<uint8_t> &text,
                  bool textNull, const Marker &open, const Marker &close, int failAt)
{
    auto what = [&] { return Describe(name, text, open, close) + ", failing move " + std::to_string(failAt); };
    std::vector<uint8_t> modelText = text;
    Outcome want = model(modelText, textNull, open.get(), close.get(), failAt);

    Block block(text);
    uint32_t newLen = kUnwritten;
    fuzzsupport::Reports::Clear();
    testhooks::Reset();
    if (failAt != 0) {
        testhooks::FailNth(testhooks::Fn::MemmoveS, failAt);
    }
    int32_t result = fn(textNull ? nullptr : block.data, static_cast<uint32_t>(block.size), &newLen, open.get(),
                        close.get());
    testhooks::Reset();
    std::vector<uint8_t> after = block.bytes();

    FUZZ_CHECK(result == want.result, what() + ": result " + std::to_string(result) + ", expected " +
                                          std::to_string(want.result));
    FUZZ_CHECK(newLen == want.newLen, what() + ": new length " + std::to_string(newLen) + ", expected " +
                                          std::to_string(want.newLen));
    std::string reports = fuzzsupport::Reports::Compare(want.reports);
    FUZZ_CHECK(reports.empty(), what() + ": " + reports);

    // The removal of braces writes only when it removes a group; that of a
    // format tag changes the text exactly when it stores a length.
    bool changed = brace ? want.newLen < text.size() : want.newLen != kUnwritten;
    if (!changed) {
        FUZZ_CHECK(after == text, what() + ": nothing was to change, but the text became " +
                                      Printable(after.data(), after.size()));
        return;
    }
    FUZZ_CHECK(std::memcmp(after.data(), modelText.data(), want.newLen) == 0,
               what() + ": text " + Printable(after.data(), want.newLen) + ", expected " +
                   Printable(modelText.data(), want.newLen));
    if (brace) {
        FUZZ_CHECK(after[want.newLen] == 0, what() + ": no NUL byte at the new length");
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
    CheckRemoval("PlayerDelFormat", PlayerDelFormat, ModelDelFormat, false, text, textNull, open, close, fails & 15);
    CheckRemoval("PlayerDelBrace", PlayerDelBrace, ModelDelBrace, true, text, textNull, open, close, fails >> 4);
    return 0;
}
