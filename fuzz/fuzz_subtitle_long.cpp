// Fuzz target: PlayerStrnstr, PlayerDelFormat and PlayerDelBrace on texts of
// up to 64 KiB against the reference model of their rules
// (tests/support/subtitle_model), whose cost grows with the searches and
// moves the rules call for, like the library's own. Long texts are built
// from pieces, so that a short input makes a text of many groups, a long run
// of a byte before an interrupted group, or a far or missing closing marker.
//
// The rules move the rest of the text at every group they remove, so a text
// of n bytes and g groups costs the library and the model about n x g bytes
// moved each. PlayerDelBrace therefore gets the longest start of the text in
// which the bytes times the opening markers stay within kMoveBudget: all
// 64 KiB with a few hundred groups, fewer bytes with more groups. The search
// and PlayerDelFormat, which move at most twice, get the whole text.
//
// Input: byte 0 flags (bit 0 null text, bit 1 null opening marker / search
// text, bit 2 null closing marker); bytes 1 and 2 the memmove_s call that
// fails in PlayerDelBrace and byte 3 (low 2 bits) the one in PlayerDelFormat,
// 0 for none; bytes 4 and 5 the lengths of the two markers (0 to 63); then
// the opening marker, the closing marker and pieces of the text until the
// input ends: a byte below 0x80 and that many bytes plus one, or a byte from
// 0x80 on, whose low 6 bits plus one give the length of a unit, 2 bytes that
// give its repetitions less one, and the unit. The text stops at 64 KiB.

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

FUZZ_NO_COVERAGE std::vector<uint8_t> ReadText(fuzzsupport::Input &in)
{
    std::vector<uint8_t> text;
    text.reserve(kMaxText);
    while (!in.empty() && text.size() < kMaxText) {
        const uint8_t piece = in.Byte();
        if (piece < 0x80) {
            const std::vector<uint8_t> bytes = in.Bytes(piece + 1u);
            text.insert(text.end(), bytes.begin(), bytes.end());
            continue;
        }
        const size_t unitLen = (piece & 0x3fu) + 1u;
        const size_t repeats = in.U16() + 1u;
        const std::vector<uint8_t> unit = in.Bytes(unitLen);
        for (size_t i = 0; i < repeats && !unit.empty() && text.size() < kMaxText; ++i) {
            text.insert(text.end(), unit.begin(), unit.end());
        }
    }
    if (text.size() > kMaxText) {
        text.resize(kMaxText);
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
    const std::vector<uint8_t> text = ReadText(in);
    const bool textNull = (flags & 1) != 0;

    subtitlecheck::CheckStrnstr(text, textNull, open);
    subtitlecheck::CheckStrnstr(text, textNull, close);
    subtitlecheck::CheckDelFormat(text, textNull, open, close, formatFails);
    const std::vector<uint8_t> braceText(text.begin(),
                                         text.begin() + static_cast<std::ptrdiff_t>(BraceLength(text, open.get())));
    subtitlecheck::CheckDelBrace(braceText, textNull, open, close, braceFails);
    return 0;
}
