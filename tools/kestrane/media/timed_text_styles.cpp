// The character ranges of timed text modifier boxes, moved with the bytes
// removed from the sample's text.

#include "media/timed_text_styles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrane {
namespace {

uint32_t Be(std::string_view p, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | static_cast<uint8_t>(p[at + i]);
    }
    return v;
}

void PutBe(std::string *pOut, size_t at, uint32_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        (*pOut)[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    }
}

// For each character offset of the old text (and one past its end), how
// many characters before it were removed.
class CharacterMap {
public:
    CharacterMap(std::string_view text, const ByteRanges &removed)
    {
        size_t range = 0;
        uint32_t gone = 0;
        for (size_t at = 0; at < text.size(); ++at) {
            if ((static_cast<uint8_t>(text[at]) & 0xC0u) == 0x80u) {
                continue;
            }
            while (range < removed.size() && removed[range].second <= at) {
                ++range;
            }
            goneBefore_.push_back(gone);
            if (range < removed.size() && removed[range].first <= at) {
                ++gone;
            }
        }
        goneBefore_.push_back(gone);
    }

    // Past the text's end every removed character is before the offset.
    uint32_t Moved(uint32_t offset) const
    {
        return offset - (offset < goneBefore_.size() ? goneBefore_[offset] : goneBefore_.back());
    }

    uint32_t Characters() const { return static_cast<uint32_t>(goneBefore_.size() - 1); }

private:
    std::vector<uint32_t> goneBefore_;
};

// The range at AT of RECORD moved; false when it is left empty.
bool MoveRange(const CharacterMap &map, std::string *pRecord, size_t at)
{
    const uint32_t from = Be(*pRecord, at, 2);
    const uint32_t to = Be(*pRecord, at + 2, 2);
    const uint32_t start = map.Moved(from);
    const uint32_t end = map.Moved(to);
    PutBe(pRecord, at, start, 2);
    PutBe(pRecord, at + 2, end, 2);
    // A range that reaches past the text keeps its part past it, but once
    // every character it covered in the text is gone it covers none.
    const uint32_t inText = std::min(to, map.Characters());
    if (from < inText && start == map.Moved(inText)) {
        return false;
    }
    return start < end;
}

std::string Where(const char *type, size_t at)
{
    std::string name(type, 4);
    for (char &c : name) {
        c = c >= ' ' && c <= '~' ? c : '?';
    }
    return "the '" + name + "' box at byte " + std::to_string(at) + " of the sample's modifier boxes";
}

// A box of records: COUNTBYTES of count after HEAD bytes of payload, then
// records of RECORD bytes, each with its range at RANGEAT.
bool MoveRecords(const CharacterMap &map, std::string_view box, size_t head, size_t countBytes, size_t record,
                 size_t rangeAt, std::string *pOut, std::string *pWhy)
{
    if (box.size() < 8 + head + countBytes) {
        *pWhy = "is too short for its count";
        return false;
    }
    const size_t count = Be(box, 8 + head, countBytes);
    const size_t first = 8 + head + countBytes;
    if (count > (box.size() - first) / record) {
        *pWhy = "counts " + std::to_string(count) + " records, more than it holds";
        return false;
    }
    std::string out(box.substr(0, first));
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string entry(box.substr(first + i * record, record));
        if (MoveRange(map, &entry, rangeAt)) {
            out += entry;
            ++kept;
        }
    }
    if (kept == 0) {
        return true;
    }
    out.append(box.substr(first + count * record));
    PutBe(&out, 0, static_cast<uint32_t>(out.size()), 4);
    PutBe(&out, 8 + head, static_cast<uint32_t>(kept), countBytes);
    *pOut += out;
    return true;
}

} // namespace

bool MoveTextStyles(std::string_view text, const ByteRanges &removed, std::string_view boxes, std::string *pOut,
                    std::string *pError)
{
    const CharacterMap map(text, removed);
    std::string out;
    out.reserve(boxes.size());
    for (size_t at = 0; at < boxes.size();) {
        char type[5] = {};
        if (boxes.size() - at < 8) {
            *pError = "a modifier box at byte " + std::to_string(at) + " is cut short by the sample's end";
            return false;
        }
        std::memcpy(type, boxes.data() + at + 4, 4);
        const size_t size = Be(boxes, at, 4);
        if (size < 8 || size > boxes.size() - at) {
            *pError = Where(type, at) + " has a size of " + std::to_string(size) + ", which does not fit";
            return false;
        }
        const std::string_view box = boxes.substr(at, size);
        std::string why;
        bool ok = true;
        if (std::memcmp(type, "styl", 4) == 0) {
            ok = MoveRecords(map, box, 0, 2, 12, 0, &out, &why);
        } else if (std::memcmp(type, "krok", 4) == 0) {
            // After the start time, entries of an end time and a range.
            ok = MoveRecords(map, box, 4, 2, 8, 4, &out, &why);
        } else if (std::memcmp(type, "hlit", 4) == 0 || std::memcmp(type, "blnk", 4) == 0 ||
                   std::memcmp(type, "href", 4) == 0) {
            if (size < 12) {
                ok = false;
                why = "is too short for its range";
            } else {
                std::string moved(box);
                if (MoveRange(map, &moved, 8)) {
                    out += moved;
                }
            }
        } else {
            out.append(box);
        }
        if (!ok) {
            *pError = Where(type, at) + " " + why;
            return false;
        }
        at += size;
    }
    *pOut = std::move(out);
    return true;
}

} // namespace kestrane
