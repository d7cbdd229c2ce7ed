// Text encodings of subtitle files: decoding by mark, name or zero bytes and
// encoding back to the same bytes, the UTF-8 checks, binary data sniffed,
// known character sets, and removals that could cut a character.

#include <gtest/gtest.h>

#include <string>

#include "text/text_encodings.h"

namespace {

using kestrane::TextEncoding;

// No zero byte stands in this mark, so a plain array will do. It joins with + only when the other
// side is a std::string, which is why some rows below wrap their literal in one.
const char kUtf8Mark[] = "\xEF\xBB\xBF";
// The marks are built with explicit lengths because those of UTF-32 hold zero bytes. They stand
// above the tables that use them, since globals of one file are initialized in the order they are
// written.
const std::string kUtf16LeMark("\xFF\xFE", 2);
const std::string kUtf16BeMark("\xFE\xFF", 2);
// Its first two bytes are the UTF-16LE mark, so a decoder must try this longer mark first.
const std::string kUtf32LeMark("\xFF\xFE\0\0", 4);
const std::string kUtf32BeMark("\0\0\xFE\xFF", 4);

// Each name joins the width of a unit in bits with its byte order.
enum class Wide { k16Le, k16Be, k32Le, k32Be };

// Code points in UTF-16 (with surrogate pairs) or UTF-32, either byte order.
std::string Encode(const std::u32string &text, Wide wide)
{
    // Byte order and unit width are worked out once here, and the lambda below reads both.
    const bool big = wide == Wide::k16Be || wide == Wide::k32Be;
    const size_t width = wide == Wide::k32Le || wide == Wide::k32Be ? 4 : 2;
    std::string bytes;
    // Appends the low WIDTH bytes of a value, highest first when big-endian. U+00E9 becomes 00 E9
    // in UTF-16BE, by shifts of 8 and then 0, and E9 00 00 00 in UTF-32LE, by shifts of 0, 8, 16
    // and 24.
    const auto unit = [&](char32_t value) {
        for (size_t k = 0; k < width; ++k) {
            const size_t shift = 8 * (big ? width - 1 - k : k);
            bytes += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    for (char32_t c : text) {
        // Only UTF-16 needs pairs. For U+1F600 the value less 0x10000 is 0xF600: its upper bits,
        // 0x3D, give the unit D83D and its low ten, 0x200, give DE00.
        if (width == 2 && c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // A surrogate passed in as a code point would be written as it is, since nothing here
            // checks for one.
            unit(c);
        }
    }
    return bytes;
}

// A SubRip cue, mostly ASCII as subtitle files are, in UTF-8 and as code
// points.
const std::string kCue = "1\r\n00:00:01,000 --> 00:00:02,000\r\nH\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\r\n";
// This must spell the same text as kCue, since rows encode this one and expect the other. It has
// 41 characters, none past U+FFFF, so its UTF-16 form is 82 bytes. The row cut by one byte
// therefore has 81, and its error names byte 80, where the incomplete unit starts.
const std::u32string kCuePoints = U"1\r\n00:00:01,000 --> 00:00:02,000\r\nH\u00E9 \u65E5\u672C\r\n";
// The emoji takes four bytes in UTF-8 and two units in UTF-16, which puts the surrogate pair code
// to use in both directions.
const std::string kEmojiCue = "1\n00:00:01,000 --> 00:00:02,000\n\xF0\x9F\x98\x80 Hi there\n";
const std::u32string kEmojiPoints = U"1\n00:00:01,000 --> 00:00:02,000\n\U0001F600 Hi there\n";

// One input and what decoding it gives. An empty error means that success is expected; otherwise
// the error is compared and the result fields are not looked at.
struct DecodeCase {
    const char *name;
    std::string bytes;
    // Null leaves the decoder to judge by mark, zero bytes and UTF-8 validity. A name is used only
    // when no mark is found.
    const char *charset; // --encoding, or null
    // On success: the text and the encoding found.
    std::string text;
    // The mark is taken off the text and kept here, so that encoding can put it back.
    std::string bom;
    // Empty both for UTF-8 and for a text kept as bytes, so it takes asBytes to tell these two
    // apart.
    std::string foundCharset;
    // True when the text is the file's own bytes, not converted, because they are not valid UTF-8
    // and nothing names their encoding.
    bool asBytes;
    // Counted in the file's bytes and compared only when asBytes is true: in "1\ncaf\xE9\n" it is
    // 5.
    size_t firstNonUtf8;
    // On failure: the reason.
    std::string error;
};

// clang-format off
const DecodeCase kDecodeCases[] = {
    {"UTF-8", kCue, nullptr, kCue, "", "", false, 0, ""},
    {"UTF-8 with its mark", kUtf8Mark + kCue, nullptr, kCue, kUtf8Mark, "", false, 0, ""},
    {"empty", "", nullptr, "", "", "", false, 0, ""},
    {"UTF-8 mark alone", kUtf8Mark, nullptr, "", kUtf8Mark, "", false, 0, ""},
    {"UTF-16LE with its mark", kUtf16LeMark + Encode(kCuePoints, Wide::k16Le), nullptr, kCue, kUtf16LeMark, "UTF-16LE", false, 0, ""},
    {"UTF-16BE with its mark", kUtf16BeMark + Encode(kCuePoints, Wide::k16Be), nullptr, kCue, kUtf16BeMark, "UTF-16BE", false, 0, ""},
    {"UTF-32LE with its mark", kUtf32LeMark + Encode(kCuePoints, Wide::k32Le), nullptr, kCue, kUtf32LeMark, "UTF-32LE", false, 0, ""},
    {"UTF-32BE with its mark", kUtf32BeMark + Encode(kCuePoints, Wide::k32Be), nullptr, kCue, kUtf32BeMark, "UTF-32BE", false, 0, ""},
    {"UTF-16LE mark alone", kUtf16LeMark, nullptr, "", kUtf16LeMark, "UTF-16LE", false, 0, ""},
    {"UTF-16LE mark before a NUL is the UTF-32LE mark", kUtf32LeMark + Encode(U"a", Wide::k32Le), nullptr, "a", kUtf32LeMark, "UTF-32LE", false, 0, ""},
    {"UTF-16LE told by its zeros", Encode(kCuePoints, Wide::k16Le), nullptr, kCue, "", "UTF-16LE", false, 0, ""},
    {"UTF-16BE told by its zeros", Encode(kCuePoints, Wide::k16Be), nullptr, kCue, "", "UTF-16BE", false, 0, ""},
    {"UTF-32LE told by its zeros", Encode(kCuePoints, Wide::k32Le), nullptr, kCue, "", "UTF-32LE", false, 0, ""},
    {"UTF-32BE told by its zeros", Encode(kCuePoints, Wide::k32Be), nullptr, kCue, "", "UTF-32BE", false, 0, ""},
    {"UTF-16LE with a surrogate pair", Encode(kEmojiPoints, Wide::k16Le), nullptr, kEmojiCue, "", "UTF-16LE", false, 0, ""},
    {"UTF-32LE with a character past U+FFFF", Encode(kEmojiPoints, Wide::k32Le), nullptr, kEmojiCue, "", "UTF-32LE", false, 0, ""},
    {"UTF-32BE with a character past U+FFFF", Encode(kEmojiPoints, Wide::k32Be), nullptr, kEmojiCue, "", "UTF-32BE", false, 0, ""},
    {"one UTF-16LE character", Encode(U"a", Wide::k16Le), nullptr, "a", "", "UTF-16LE", false, 0, ""},
    {"one UTF-16BE character", Encode(U"a", Wide::k16Be), nullptr, "a", "", "UTF-16BE", false, 0, ""},
    {"two UTF-16LE characters are no UTF-32", Encode(U"ab", Wide::k16Le), nullptr, "ab", "", "UTF-16LE", false, 0, ""},
    {"one UTF-32LE character", Encode(U"a", Wide::k32Le), nullptr, "a", "", "UTF-32LE", false, 0, ""},
    {"one UTF-32BE character", Encode(U"a", Wide::k32Be), nullptr, "a", "", "UTF-32BE", false, 0, ""},
    {"UTF-16LE with too few ASCII characters for its zeros", Encode(U"\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E\n", Wide::k16Le), nullptr,
     "", "", "", false, 0, "binary data (a zero byte at byte 13)"},
    {"UTF-16LE cut inside its last unit", Encode(kCuePoints, Wide::k16Le).substr(0, 2 * kCuePoints.size() - 1), nullptr,
     "", "", "", false, 0, "not valid UTF-16LE text at byte " + std::to_string(2 * kCuePoints.size() - 2)},
    {"UTF-16LE lone surrogate after the mark", kUtf16LeMark + Encode(U"ab", Wide::k16Le) + std::string("\x00\xD8", 2), nullptr,
     "", "", "", false, 0, "not valid UTF-16LE text at byte 6"},
    // Neither marked nor UTF-8: bytes, or the --encoding named.
    {"Latin-1 as bytes", "1\ncaf\xE9\n", nullptr, "1\ncaf\xE9\n", "", "", true, 5, ""},
    {"Latin-1 named", "1\ncaf\xE9\n", "ISO-8859-1", "1\ncaf\xC3\xA9\n", "", "ISO-8859-1", false, 0, ""},
    {"Shift-JIS named", "\x93\xFA\x96\x7B\n", "SHIFT_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\n", "", "SHIFT_JIS", false, 0, ""},
    {"UTF-16LE named, zeros and all", Encode(U"\u65E5\u672C", Wide::k16Le), "UTF-16LE", "\xE6\x97\xA5\xE6\x9C\xAC", "", "UTF-16LE", false, 0, ""},
    {"a mark wins over the name", kUtf8Mark + std::string("caf\xC3\xA9"), "ISO-8859-1", "caf\xC3\xA9", kUtf8Mark, "", false, 0, ""},
    {"UTF-8 with its mark, then a bad byte", kUtf8Mark + std::string("ab\xC3("), nullptr, "", "", "", false, 0,
     "not valid UTF-8 text at byte 5"},
    {"not valid in the named encoding", "a\x82", "SHIFT_JIS", "", "", "", false, 0, "not valid SHIFT_JIS text at byte 1"},
    {"unknown encoding", "abc", "NO-SUCH-CHARSET", "", "", "", false, 0, "cannot convert between NO-SUCH-CHARSET and UTF-8"},
    {"an escape that is not written back", "\x1b(Bab", "ISO-2022-JP", "", "", "", false, 0,
     "ISO-2022-JP text that does not convert back to the same bytes (byte 0 would differ)"},
    {"7-bit ISO-2022 without a name", "1\n\x1b$B$3$s\x1b(B\n", nullptr, "", "", "", false, 0,
     "7-bit ISO-2022 text (an escape at byte 2), whose characters any byte may be part of: name its --encoding"},
    {"7-bit ISO-2022 named", "\x1b$B$3$s\x1b(B\n", "ISO-2022-JP", "\xE3\x81\x93\xE3\x82\x93\n", "", "ISO-2022-JP", false, 0, ""},
    {"binary data", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), nullptr, "", "", "", false, 0,
     "binary data (a zero byte at byte 8)"},
};
// clang-format on

TEST(DecodeSubtitleBytes, TableOfCasesAndEachTextEncodedBackToItsBytes)
{
    // The zero bytes of ASCII characters are what gives away unmarked UTF-16 and UTF-32. Six
    // Japanese characters and a newline have too few of them, so that row is refused as binary
    // data, at byte 13, the high byte of the newline.
    for (const DecodeCase &c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        TextEncoding encoding;
        // Starting from leftover values shows that the decoder sets the mark and the text even
        // where both should end up empty.
        encoding.bom = "stale";
        std::string text = "stale";
        std::string error;
        const bool decoded = kestrane::DecodeSubtitleBytes(c.bytes, c.charset, &encoding, &text, &error);
        // A wrong outcome ends the test here, because neither branch below would have meaningful
        // values to compare.
        ASSERT_EQ(c.error.empty(), decoded) << error;
        if (!decoded) {
            // The whole message is compared, offsets included. They count from the start of the
            // file with its mark: three mark bytes and "ab" put the bad UTF-8 byte at 5, and a
            // two-byte mark with two UTF-16 characters puts the lone surrogate at 6.
            EXPECT_EQ(c.error, error);
            continue;
        }
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.bom, encoding.bom);
        EXPECT_EQ(c.foundCharset, encoding.charset);
        EXPECT_EQ(c.asBytes, encoding.asBytes);
        // For converted text or valid UTF-8 the field has no expected value, so it is left out of
        // the comparison.
        if (c.asBytes) {
            EXPECT_EQ(c.firstNonUtf8, encoding.firstNonUtf8);
        }
        std::string bytes;
        // The encoding goes back in just as the decoder filled it, so it must hold enough to
        // rebuild the file byte for byte. That is why the decoder refuses the ISO-2022-JP text
        // with a needless opening escape: converting back would not write that escape.
        ASSERT_TRUE(kestrane::EncodeSubtitleText(text, encoding, &bytes, &error)) << error;
        EXPECT_EQ(c.bytes, bytes);
    }
}

TEST(EncodeSubtitleText, TheMarkThenTheTextInItsEncoding)
{
    TextEncoding utf16;
    // The mark and the charset are separate fields and both must be set: the mark is put out ahead
    // of the text, and the charset governs only the conversion.
    utf16.bom = kUtf16BeMark;
    utf16.charset = "UTF-16BE";
    std::string bytes;
    std::string error;
    ASSERT_TRUE(kestrane::EncodeSubtitleText("a\xC3\xA9", utf16, &bytes, &error)) << error;
    // The explicit length of 4 keeps the zero bytes. The UTF-8 pair C3 A9 becomes the single unit
    // 00 E9.
    EXPECT_EQ(kUtf16BeMark + std::string("\0a\0\xE9", 4), bytes);

    // Bytes go out as they are, valid UTF-8 or not.
    TextEncoding asBytes;
    // The charset stays empty here. The output string still holds the UTF-16 result, so the
    // comparison also shows that it is replaced and not added to.
    asBytes.asBytes = true;
    ASSERT_TRUE(kestrane::EncodeSubtitleText("caf\xE9", asBytes, &bytes, &error)) << error;
    EXPECT_EQ("caf\xE9", bytes);

    // A character the encoding cannot hold.
    TextEncoding latin1;
    latin1.charset = "ISO-8859-1";
    // U+65E5 has no place in ISO-8859-1, and the call must report that rather than substitute
    // another character. What is left in the output is not checked.
    EXPECT_FALSE(kestrane::EncodeSubtitleText("\xE6\x97\xA5", latin1, &bytes, &error));
}

TEST(IsValidUtf8, ShortestFormsUpToU10FFFFWithoutSurrogates)
{
    const struct {
        const char *name;
        std::string bytes;
        // The offset of the character's first byte, not of the byte that breaks it: "ab\xE2\x82"
        // gives 2, where the cut character starts. Overlong forms are bad although their bits are
        // in order: E0 9F BF would be U+07FF, which fits in two bytes, and F0 8F BF BF would be
        // U+FFFF, which fits in three.
        size_t firstBad; // npos: valid
    } cases[] = {
        {"ASCII", "plain text", std::string::npos},
        {"empty", "", std::string::npos},
        {"two bytes, lowest", "\xC2\x80", std::string::npos},
        {"two bytes, overlong", "a\xC1\xBF", 1},
        {"two bytes, C0 overlong", "\xC0\x80", 0},
        {"three bytes, lowest", "\xE0\xA0\x80", std::string::npos},
        {"three bytes, overlong", "ab\xE0\x9F\xBF", 2},
        {"last before the surrogates", "\xED\x9F\xBF", std::string::npos},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"after the surrogates", "\xEE\x80\x80", std::string::npos},
        {"four bytes, lowest", "\xF0\x90\x80\x80", std::string::npos},
        {"four bytes, overlong", "\xF0\x8F\xBF\xBF", 0},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::string::npos},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"lone continuation byte", "a\x80", 1},
        {"cut at the end", "ab\xE2\x82", 2},
        {"continuation missing in the middle", "\xE2(\xAC", 0},
        {"second character bad", "\xC3\xA9\xC3(", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same table is put to the plain check and then to the decoder, so the two cannot
        // drift apart on what counts as valid.
        EXPECT_EQ(c.firstBad == std::string::npos, kestrane::IsValidUtf8(c.bytes));
        // The decoder names the first bad byte of a text it keeps as bytes.
        TextEncoding encoding;
        std::string text;
        std::string error;
        // Even the bad rows must decode. They have no mark, no zero byte and no escape, so with no
        // charset named they are kept as bytes instead of being refused.
        ASSERT_TRUE(kestrane::DecodeSubtitleBytes(c.bytes, nullptr, &encoding, &text, &error)) << error;
        EXPECT_EQ(c.firstBad != std::string::npos, encoding.asBytes);
        if (encoding.asBytes) {
            EXPECT_EQ(c.firstBad, encoding.firstNonUtf8);
        }
    }
}

// The start of a Matroska file: its EBML header.
const std::string kMatroskaHead("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
                                "\x42\x82\x88matroska\x42\x87\x81\x04\x42\x85\x81\x02\x18\x53\x80\x67\x01\x00\x00\x00"
                                "\x00\x00\x00\x00",
                                52);

TEST(LooksBinary, ControlBytesAndZerosThatNoWideTextHas)
{
    // Cyrillic in UTF-16LE: each character's high byte 0x04 is a control
    // byte, and only the zeros of its ASCII tell it from binary data.
    const std::u32string cyrillicPoints =
        U"1\n00:00:01,000 --> 00:00:02,000\n\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440\n";
    // A Cyrillic letter such as U+041F is stored as 1F 04, with no zero byte, while the digits,
    // spaces and newlines around it each have one in the high half of their unit.
    const std::string cyrillic = Encode(cyrillicPoints, Wide::k16Le);
    // In UTF-32 the Cyrillic letters have zeros too, in the upper two bytes of each unit, beside
    // the same 0x04.
    const std::string cyrillic32 = Encode(cyrillicPoints, Wide::k32Le);
    std::string fewControls = "1\n00:00:01,000 --> 00:00:02,000\nHi there, a text with a stray byte.";
    // The cue's first two lines take 32 bytes, so these two fall on the comma and the space after
    // "there". Two control bytes, one of them zero, among 67 bytes are too few to make the text
    // binary.
    fewControls[40] = '\0';
    fewControls[41] = '\x01';
    // Zero bytes are control bytes too, and no wide text has them on every
    // fifth byte.
    std::string zerosAlone(64, 'a');
    // This sets 13 of the 64 bytes to zero. A step of five moves through the positions of a two-
    // or four-byte unit (0, 1, 2, 3, then 0 again), so the zeros never settle in the places where
    // wide text has them.
    for (size_t i = 0; i < zerosAlone.size(); i += 5) {
        zerosAlone[i] = '\0';
    }
    const struct {
        const char *name;
        // The start of a file, which may end anywhere, even inside a character. The rows cut by
        // one, two or three bytes check that a partial last unit does not change the answer.
        std::string head;
        // Control bytes alone are not enough: a zero byte is needed as well. A UTF-16 or UTF-32
        // mark settles the matter first, so even the Matroska header counts as text behind one.
        bool binary;
    } cases[] = {
        {"Matroska", kMatroskaHead, true},
        {"Matroska cut inside a unit", kMatroskaHead.substr(0, 51), true},
        {"subtitle text", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", false},
        {"empty", "", false},
        {"control bytes without a zero", "\x01\x02\x03\x04\x05\x06\x07\x08", false},
        {"text with a zero and a stray control byte", fewControls, false},
        {"zeros alone, one byte in five", zerosAlone, true},
        {"UTF-16LE Cyrillic without a mark", cyrillic, false},
        {"UTF-16LE Cyrillic cut inside a unit", cyrillic.substr(0, cyrillic.size() - 3), false},
        {"UTF-32LE Cyrillic without a mark", cyrillic32, false},
        {"UTF-32LE Cyrillic cut inside a unit", cyrillic32.substr(0, cyrillic32.size() - 2), false},
        {"UTF-16BE Cyrillic without a mark", Encode(U"1\n2\n\u041F\u0440 \u0438\n", Wide::k16Be), false},
        {"UTF-16LE mark", kUtf16LeMark + kMatroskaHead, false},
        {"UTF-16BE mark", kUtf16BeMark + kMatroskaHead, false},
        {"UTF-32LE mark", kUtf32LeMark + kMatroskaHead, false},
        {"UTF-32BE mark", kUtf32BeMark + kMatroskaHead, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.binary, kestrane::LooksBinary(c.head));
    }
}

// A known name must convert to UTF-8 and from it, since a file is decoded and later encoded back
// to its own charset.
TEST(CharsetKnown, NamesIconvConvertsBothWays)
{
    EXPECT_TRUE(kestrane::CharsetKnown("UTF-8"));
    EXPECT_TRUE(kestrane::CharsetKnown("SHIFT_JIS"));
    // Names are matched without regard to case, so one typed in lower case is accepted too.
    EXPECT_TRUE(kestrane::CharsetKnown("iso-8859-1"));
    EXPECT_FALSE(kestrane::CharsetKnown("NO-SUCH-CHARSET"));
}

// Bytes kept in an unknown encoding may hold two-byte characters whose second byte looks like
// ASCII. In Shift-JIS, '{' (0x7B) can be such a second byte, while '<' (0x3C) cannot, so after the
// lead byte 0x82 a tag in angle brackets may go but one in braces may not.
TEST(FirstUnsafeRemoval, RemovalsThatMayCutAMultibyteCharacter)
{
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x82" followed directly by b would be read as one number.
    const struct {
        const char *name;
        std::string before;
        std::string after;
        // An offset in BEFORE of the edge where a character may be cut, or npos for none. It can
        // be the first byte removed, as 1 for "\x82{x}a", or the first byte kept after the
        // removal, as 3 for "a<\x82\x40", where 0x40 may belong to the lost 0x82. When AFTER
        // cannot be made from BEFORE by removals alone, it is the size of BEFORE.
        size_t unsafe;
    } cases[] = {
        {"nothing removed", "a\x82\x7B", "a\x82\x7B", std::string::npos},
        {"between ASCII", "a<i>b</i>", "ab", std::string::npos},
        {"at the start and at the end", "<i>\x82\x7B</i>", "\x82\x7B", std::string::npos},
        {"everything", "\x82{x}", "", std::string::npos},
        {"'<' after a lead byte", "\x82<i>b",
         "\x82"
         "b",
         std::string::npos},
        {"'{' after a lead byte", "\x82{x}a",
         "\x82"
         "a",
         1},
        {"a lead byte after a lead byte",
         "ab\x82\x82"
         "c",
         "ab\x82"
         "c",
         3},
        {"ending on a lead byte before a trail byte", "a<\x82\x40", "a\x40", 3},
        {"'<' after a digit after a lead byte",
         "\x82"
         "1<i>x",
         "\x82"
         "1x",
         std::string::npos},
        {"'{' after a digit after a lead byte",
         "\x82"
         "1{x}",
         "\x82"
         "1",
         2},
        {"a digit after a lead byte",
         "\x82"
         "12x",
         "\x82"
         "x",
         1},
        {"'{' after a digit after ASCII", "a1{x}", "a1", std::string::npos},
        {"not a remainder", "abc", "abd", 3},
        {"longer than before", "ab", "abc", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the arguments matters, as both are strings: the text before the removals
        // comes first, and the offset returned counts in it.
        EXPECT_EQ(c.unsafe, kestrane::FirstUnsafeRemoval(c.before, c.after));
    }
}

} // namespace
