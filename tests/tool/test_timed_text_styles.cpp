// Timed text modifier boxes moved with the bytes removed from their text:
// ranges shifted, shortened and dropped, by characters rather than bytes,
// and boxes that do not hold together.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/timed_text_styles.h"
#include "mp4_boxes.h"

namespace {

using kestrane::ByteRanges;

using mp4boxes::Be;
using mp4boxes::Box;

// Builds modifier boxes as strings, hands them to MoveTextStyles together with a text and the byte
// ranges taken out of it, and compares the boxes that come back. The helpers put the box bodies
// together, and both the input and the expected output of a row are built with them, so a row
// shows only the ranges that differ. One table holds sound boxes and what they become; the other
// holds damaged ones, where the call has to fail with an exact message and leave its output alone.
std::string Range(uint16_t start, uint16_t end)
{
    return Be(start, 2) + Be(end, 2);
}

// Style records, each with its own font id so that a dropped one shows.
std::string Styl(const std::vector<std::pair<uint16_t, uint16_t>> &ranges, const std::vector<uint16_t> &fonts)
{
    // The count comes from the ranges alone, so fonts needs at least as many entries as ranges.
    std::string body = Be(ranges.size(), 2);
    for (size_t i = 0; i < ranges.size(); ++i) {
        // A record takes 12 bytes: 4 of range, 2 of font id, 2 fixed bytes and 4 more. With the
        // count and the 8 byte header, a box of one record is 22 bytes long, the size that the
        // first damaged case reports.
        body += Range(ranges[i].first, ranges[i].second) + Be(fonts[i], 2) + "\x01\x12" + Be(0xFF00FFFF, 4);
    }
    return Box("styl", body);
}

std::string Krok(uint32_t start, const std::vector<std::pair<uint32_t, std::string>> &entries)
{
    // The start time and the count come before the entries; the damaged box that has only the
    // first four bytes is refused for its missing count.
    std::string body = Be(start, 4) + Be(entries.size(), 2);
    for (const auto &[end, range] : entries) {
        // An entry has its end time before its character range. When an entry is dropped the
        // others keep their end times, so only the count and the ranges change.
        body += Be(end, 4) + range;
    }
    return Box("krok", body);
}

std::string Href(uint16_t start, uint16_t end)
{
    // Each string follows a byte with its length. The 5 is a literal of its own because in
    // "\x05a.org" the hex escape would take in the letter a.
    return Box("href", Range(start, end) + "\x05" + "a.org" + "\x02" + "hi");
}

// The ranges in removed count bytes of text, while those inside the boxes count characters. With
// kTags, characters [1, 12) become [0, 5): the start lies in the first tag and falls back to 0,
// and the end loses the 7 removed characters before it.
struct StyleCase {
    const char *name;
    std::string text;
    ByteRanges removed;
    std::string boxes;
    std::string moved;
};

// "<i>Hi</i> there": the tags at bytes [0, 3) and [5, 9).
const ByteRanges kTags = {{0, 3}, {5, 9}};

// clang-format off
const StyleCase kStyleCases[] = {
    {"style records shifted, shortened and dropped", "<i>Hi</i> there", kTags,
     Styl({{0, 3}, {3, 5}, {1, 12}, {5, 9}, {9, 15}}, {1, 2, 3, 4, 5}),
     Styl({{0, 2}, {0, 5}, {2, 8}}, {2, 3, 5})},
    {"a box left without records goes", "<i>Hi</i> there", kTags,
     Styl({{0, 3}, {5, 9}}, {1, 2}) + Box("hclr", "\x01\x02\x03\x04"),
     Box("hclr", "\x01\x02\x03\x04")},
    {"highlight moved, colour copied", "<i>Hi</i> there", kTags,
     Box("hlit", Range(9, 15)) + Box("hclr", "\x01\x02\x03\x04"),
     Box("hlit", Range(2, 8)) + Box("hclr", "\x01\x02\x03\x04")},
    {"highlight of removed characters only", "<i>Hi</i> there", kTags,
     Box("hlit", Range(5, 9)) + Box("dlay", Be(40, 4)),
     Box("dlay", Be(40, 4))},
    {"karaoke keeps its start time and the entries that stay", "<i>Hi</i> there", kTags,
     Krok(100, {{200, Range(0, 3)}, {300, Range(3, 5)}, {400, Range(5, 15)}}),
     Krok(100, {{300, Range(0, 2)}, {400, Range(2, 8)}})},
    {"blink and link ranges", "<i>Hi</i> there", kTags,
     Box("blnk", Range(3, 15)) + Href(10, 15) + Href(0, 3),
     Box("blnk", Range(0, 8)) + Href(3, 8)},
    // Characters, not bytes: e-acute and the euro sign are one each.
    {"characters of several bytes", "\xC3\xA9<b>x</b>\xE2\x82\xAC!", {{2, 5}, {6, 10}},
     Styl({{0, 1}, {4, 5}, {9, 11}}, {1, 2, 3}),
     Styl({{0, 1}, {1, 2}, {2, 4}}, {1, 2, 3})},
    {"a range past the text moves back by every removed character", "<i>a</i>", {{0, 3}, {4, 8}},
     Box("hlit", Range(0, 20)),
     Box("hlit", Range(0, 13))},
    {"a range past the text whose characters in it are all removed is dropped", "<i></i>", {{0, 3}, {3, 7}},
     Box("hlit", Range(0, 20)),
     ""},
    {"boxes that name no characters, and unknown ones", "<i>a</i>", {{0, 3}, {4, 8}},
     Box("tbox", Be(0, 8)) + Box("twrp", "\x01") + Box("zzzz", "data"),
     Box("tbox", Be(0, 8)) + Box("twrp", "\x01") + Box("zzzz", "data")},
    {"nothing removed", "plain", {}, Styl({{0, 5}}, {1}), Styl({{0, 5}}, {1})},
    {"no boxes", "<i>a</i>", {{0, 3}, {4, 8}}, "", ""},
};
// clang-format on

TEST(MoveTextStyles, TableOfCases)
{
    for (const StyleCase &c : kStyleCases) {
        SCOPED_TRACE(c.name);
        // Starts out filled, so that the rows expecting no boxes show that the old content is
        // replaced and not added to.
        std::string moved = "junk";
        std::string error;
        EXPECT_TRUE(kestrane::MoveTextStyles(c.text, c.removed, c.boxes, &moved, &error)) << error;
        EXPECT_EQ(c.moved, moved);
    }
}

// The message is compared whole, so the box type, its byte offset and its size or count all have
// to be right.
struct DamageCase {
    const char *name;
    std::string boxes;
    const char *error;
};

// clang-format off
const DamageCase kDamageCases[] = {
    {"a box past the end", Styl({{0, 1}}, {1}).substr(0, 20),
     "the 'styl' box at byte 0 of the sample's modifier boxes has a size of 22, which does not fit"},
    {"a box smaller than its header", Box("hclr", "") + Be(4, 4) + "xxxx",
     "the 'xxxx' box at byte 8 of the sample's modifier boxes has a size of 4, which does not fit"},
    {"bytes after the last box", Box("hclr", "") + "abc",
     "a modifier box at byte 8 is cut short by the sample's end"},
    {"more style records than the box holds", Box("styl", Be(2, 2) + std::string(12, '\0')),
     "the 'styl' box at byte 0 of the sample's modifier boxes counts 2 records, more than it holds"},
    {"a karaoke box without its count", Box("krok", Be(0, 4)),
     "the 'krok' box at byte 0 of the sample's modifier boxes is too short for its count"},
    {"a highlight without its range", Box("hlit", Be(1, 2)),
     "the 'hlit' box at byte 0 of the sample's modifier boxes is too short for its range"},
};
// clang-format on

TEST(MoveTextStyles, DamagedBoxesAreTold)
{
    for (const DamageCase &c : kDamageCases) {
        SCOPED_TRACE(c.name);
        std::string moved = "untouched";
        std::string error;
        // The text and the removed ranges are sound and the same for every row, which leaves the
        // boxes as the only reason to fail.
        EXPECT_FALSE(kestrane::MoveTextStyles("<i>a</i>", {{0, 3}, {4, 8}}, c.boxes, &moved, &error));
        EXPECT_EQ(c.error, error);
        // A failure found after some boxes were already read must not leave part of a result
        // behind.
        EXPECT_EQ("untouched", moved);
    }
}

} // namespace
