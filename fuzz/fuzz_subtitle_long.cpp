// Fuzz target: PlayerStrnstr, PlayerDelFormat and PlayerDelBrace on texts of
// up to 64 KiB against the reference model of their rules
// (tests/support/subtitle_model), whose cost grows with the searches and
// moves the rules call for, like the library's own. Long texts are built
// from pieces, so that a short input makes a text of many groups, a long run
// of a byte before an interrupted group, or a far or missing closing marker.
//
// The rules move the rest of the text at every group they remove, so a text
// of n bytes and g groups costs the library and the model about n x g bytes
// moved each. Two modes keep that within kMoveBudget:
//  - whole texts (flag bit 3 clear): the text stops growing before the piece
//    that would take its length times the opening markers in it past the
//    budget, and every call gets all of it: 64 KiB with a few dozen groups,
//    a shorter text with many;
//  - starts (bit 3 set): the text grows to 64 KiB whatever it holds, and
//    PlayerDelBrace gets the longest start in which the bytes times the
//    opening markers stay within the budget, all 64 KiB with a few dozen
//    groups, fewer bytes with more; the search and PlayerDelFormat, which
//    move at most twice, get the whole text.
//
// Input: byte 0 flags (bit 0 null text, bit 1 null opening marker / search
// text, bit 2 null closing marker, bit 3 the mode); bytes 1 and 2 the
// memmove_s call that fails in PlayerDelBrace and byte 3 (low 2 bits) the
// one in PlayerDelFormat, 0 for none; bytes 4 and 5 the lengths of the two
// markers (0 to 63); then the opening marker, the closing marker and pieces
// of the text until the input ends: a byte below 0x80 and that many bytes
// plus one, or a byte from 0x80 on, whose low 6 bits plus one give the
// length of a unit, 2 bytes that give its repetitions less one, and the
// unit. The text stops at 64 KiB.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "subtitle_check.h"
#include "subtitle_model.h"

namespace {

constexpr size_t kMaxText = 64 * 1024;
constexpr size_t kMoveBudget = size_t{1} << 22;

// The opening markers wholly in a growing text, counted as it grows. An
// empty marker is found at every offset, the text's end included.
class MarkerCount {
public:
    explicit MarkerCount(const char *open) : open_(open) {}
    size_t Update(const std::vector<uint8_t> &text)
    {
        if (open_ == nullptr) {
            return 0;
        }
        const char *bytes = reinterpret_cast<const char *>(text.data());
        for (long at = 0; from_ <= text.size() && (at = subtitlemodel::Find(bytes, from_, text.size(), open_)) >= 0;) {
            ++count_;
            from_ = static_cast<size_t>(at) + 1;
        }
        // A marker found later ends past the present end.
        const size_t n = std::strlen(open_);
        if (text.size() + 1 >= n) {
            from_ = std::max(from_, text.size() + 1 - n);
        }
        return count_;
    }

private:
    const char *open_;
    size_t from_ = 0;
    size_t count_ = 0;
};

// The text of the pieces, to 64 KiB; with `open`, only while its length
// times the opening markers in it stays within the budget.
FUZZ_NO_COVERAGE std::vector<uint8_t> ReadText(fuzzsupport::Input &in, const char *open, bool budgeted)
{
    std::vector<uint8_t> text;
    text.reserve(kMaxText);
    MarkerCount markers(open);
    // Adds bytes; false, and the text as it was, when they break the budget.
    auto add = [&](const std::vector<uint8_t> &bytes) {
        const size_t before = text.size();
        text.insert(text.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kMaxText - before)));
        if (budgeted && text.size() * markers.Update(text) > kMoveBudget) {
            text.resize(before);
            return false;
        }
        return true;
    };
    while (!in.empty() && text.size() < kMaxText) {
        const uint8_t piece = in.Byte();
        if (piece < 0x80) {
            if (!add(in.Bytes(piece + 1u))) {
                break;
            }
            continue;
        }
        const size_t unitLen = (piece & 0x3fu) + 1u;
        const size_t repeats = in.U16() + 1u;
        const std::vector<uint8_t> unit = in.Bytes(unitLen);
        bool fits = true;
        for (size_t i = 0; i < repeats && fits && !unit.empty() && text.size() < kMaxText; ++i) {
            fits = add(unit);
        }
        if (!fits) {
            break;
        }
    }
    return text;
}

// The longest start of the text whose length times the opening markers that
// lie wholly in it stays within the budget. With i markers ending by e_i, a
// start of length L holds i of them for e_i <= L < e_(i+1); once i x e_i is
// past the budget, no longer start can fit.
FUZZ_NO_COVERAGE size_t BraceLength(const std::vector<uint8_t> &text, const char *open)
{
    if (open == nullptr) {
        return text.size();
    }
    const size_t n = std::strlen(open);
    const char *bytes = reinterpret_cast<const char *>(text.data());
    size_t count = 0;
    size_t best = 0;
    long at = subtitlemodel::Find(bytes, 0, text.size(), open);
    for (;;) {
        // Starts shorter than the next marker's end hold `count` markers.
        const size_t next = at >= 0 ? static_cast<size_t>(at) + n : text.size() + 1;
        if (next > 0) {
            const size_t longest = next - 1;
            best = count == 0 ? longest : std::max(best, std::min(longest, kMoveBudget / count));
        }
        if (at < 0 || (count + 1) * next > kMoveBudget) {
            return std::min(best, text.size());
        }
        ++count;
        // An empty marker is found at every offset, the text's end included.
        at = static_cast<size_t>(at) >= text.size()
                 ? -1
                 : subtitlemodel::Find(bytes, static_cast<size_t>(at) + 1, text.size(), open);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const uint8_t flags = in.Byte();
    const int braceFails = in.U16();
    const int formatFails = in.Byte() & 3;
    const size_t openLen = in.Byte() & 63u;
    const size_t closeLen = in.Byte() & 63u;
    subtitlecheck::Marker open(in.Bytes(openLen), (flags & 2) != 0);
    subtitlecheck::Marker close(in.Bytes(closeLen), (flags & 4) != 0);
    const bool starts = (flags & 8) != 0;
    const std::vector<uint8_t> text = ReadText(in, open.get(), !starts);
    const bool textNull = (flags & 1) != 0;

    subtitlecheck::CheckStrnstr(text, textNull, open);
    subtitlecheck::CheckStrnstr(text, textNull, close);
    subtitlecheck::CheckDelFormat(text, textNull, open, close, formatFails);
    if (!starts) {
        subtitlecheck::CheckDelBrace(text, textNull, open, close, braceFails);
        return 0;
    }
    const std::vector<uint8_t> braceText(text.begin(),
                                         text.begin() + static_cast<std::ptrdiff_t>(BraceLength(text, open.get())));
    subtitlecheck::CheckDelBrace(braceText, textNull, open, close, braceFails);
    return 0;
}
