// Subtitle formats: names and extensions, each format told by its structure
// and the refusals with their reasons, the Text field of ASS/SSA events, and
// whole files walked and cleaned format by format.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "text/subtitle_formats.h"
#include "text/text_encodings.h"

namespace {

using kestrane::CleanedText;
using kestrane::SubtitleFormat;

// Three constants serve four names, because the tables below map both "ass" and "ssa" to the one
// value kAss.
constexpr SubtitleFormat kSrt = SubtitleFormat::kSubRip;
constexpr SubtitleFormat kVtt = SubtitleFormat::kWebVtt;
constexpr SubtitleFormat kAss = SubtitleFormat::kAss;

// These strings are built at run time, and the tables kDetectCases and kCleanCases copy them while
// they are built themselves. Globals of one source file are initialized in the order they are
// defined, so the strings must stay above the tables; moved below, they would still be empty when
// the rows are put together.
const std::string kTiming = "00:00:01,000 --> 00:00:02,000";
const std::string kTiming2 = "00:00:03,000 --> 00:00:04,000";
// Ten names with Text last, so nine commas come before the text of an event. That is the 9 that
// the full event lines in the AssDialogueText test pass as their field count.
const std::string kAssFormat = "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";
// The Format line under [V4+ Styles] names no Text. The row that uses this string as it stands
// therefore also shows that detection finds the later Format line under [Events].
const std::string kAssFile = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\n"
                             "Style: Default,Arial\n\n[Events]\n" +
                             kAssFormat + "\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n";

const char kNoKnownFirstLine[] = " is no SubRip cue number or timing, WEBVTT header or [Script Info]";
const char kNoEvents[] = "an [Script Info] section without an [Events] section with a Format: line naming Text";

// Names must match to the letter, so "SRT" and "srt " with its trailing space are refused. File
// extensions, tested next, are taken in any letter case.
TEST(ParseSubtitleFormat, TheFourNamesAsWritten)
{
    const struct {
        const char *name;
        // Empty for a name that must be refused; the {} in a row gives that.
        std::optional<SubtitleFormat> format;
    } cases[] = {
        {"srt", kSrt}, {"vtt", kVtt}, {"ass", kAss}, {"ssa", kAss}, {"SRT", {}}, {"", {}}, {"webvtt", {}}, {"srt ", {}},
    };
    for (const auto &c : cases) {
        // Adds the row's name to any failure message until the end of this pass of the loop, since
        // all rows fail on the same source lines.
        SCOPED_TRACE(c.name);
        SubtitleFormat format = SubtitleFormat::kWebVtt;
        const bool known = kestrane::ParseSubtitleFormat(c.name, &format);
        EXPECT_EQ(c.format.has_value(), known);
        // The output is compared for known names alone. What a refused name leaves in format is
        // not pinned down by this test.
        if (c.format) {
            EXPECT_EQ(*c.format, format);
        }
    }
}

// The extension is what follows the last dot of the last path component: "dir.srt/x" has none and
// "movie.srt.bak" has another. A name that is nothing but the extension counts as well, so ".srt"
// is accepted, although std::filesystem's extension() would give an empty string for it.
TEST(HasSubtitleExtension, TheFourExtensionsInAnyCaseOnTheLastComponent)
{
    const struct {
        const char *path;
        bool subtitles;
    } cases[] = {
        {"movie.srt", true},     {"movie.VTT", true},  {"a/b.Ass", true},        {"movie.ssa", true},
        {".srt", true},          {"dir/.vtt", true},   {"movie.srt.bak", false}, {"movie", false},
        {"movie.mkv", false},    {"dir.srt/x", false}, {"movie.", false},        {"movie.srtx", false},
        {"dir.srt/x.ass", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.subtitles, kestrane::HasSubtitleExtension(c.path));
    }
}

// One row of detection: either format is set and whyNot stays empty, or format is empty and whyNot
// holds the whole expected refusal, compared word for word.
struct DetectCase {
    const char *name;
    // A std::string and not a C string, because one row holds a NUL byte. That row passes its
    // length, 12, which is 6 for WEBVTT, 1 for the NUL, 4 for "junk" and 1 for the line feed;
    // without it the text would end at the NUL and pass for a proper header.
    std::string text;
    std::optional<SubtitleFormat> format;
    std::string whyNot; // without a format
};

// clang-format off
const DetectCase kDetectCases[] = {
    // SubRip: a cue number and a timing line, or a timing line, first.
    {"SubRip", "1\n" + kTiming + "\nHi\n", kSrt, ""},
    {"SubRip timing line first", kTiming + "\nHi\n", kSrt, ""},
    {"SubRip after blank lines", "\n \t\n1\n" + kTiming + "\nHi\n", kSrt, ""},
    {"SubRip CRLF", "1\r\n" + kTiming + "\r\nHi\r\n", kSrt, ""},
    {"SubRip CR", "1\r" + kTiming + "\rHi\r", kSrt, ""},
    {"SubRip doubled CR", "1\r\r\n" + kTiming + "\r\r\nHi\r\r\n", kSrt, ""},
    {"SubRip short times with a dot", "1\n0:0:1.5 --> 0:0:2\n", kSrt, ""},
    {"SubRip hours of nine digits", "1\n123456789:00:01,000 --> 123456789:00:02,000\n", kSrt, ""},
    {"SubRip timing without spaces", "1\n00:00:01,000-->00:00:02,000\n", kSrt, ""},
    {"SubRip timing with coordinates", "1\n" + kTiming + "  X1:10 X2:20 Y1:5 Y2:6\n", kSrt, ""},
    {"SubRip cue number between spaces", " 1 \n" + kTiming + "\n", kSrt, ""},
    {"SubRip timing as the whole text", kTiming, kSrt, ""},
    {"minutes of three digits", "1\n00:000:01,000 --> 00:00:02,000\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"milliseconds of four digits", "00:00:01,0000 --> 00:00:02,000\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"text right after the timing", kTiming + "x\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"a cue number without a timing line", "1\nHi\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"a cue number and a blank line", "1\n\n" + kTiming + "\n", {}, std::string("line 1") + kNoKnownFirstLine},
    // WebVTT: the header line first, the very first bytes.
    {"WebVTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", kVtt, ""},
    {"WebVTT header alone", "WEBVTT", kVtt, ""},
    {"WebVTT header with a title", "WEBVTT - Title\n", kVtt, ""},
    {"WebVTT header with a tab", "WEBVTT\tTitle\n", kVtt, ""},
    {"WebVTT CRLF", "WEBVTT\r\n\r\n", kVtt, ""},
    {"WebVTT CR", "WEBVTT\r\r", kVtt, ""},
    {"WEBVTT and more letters", "WEBVTTX\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"WEBVTT and a NUL byte", std::string("WEBVTT\0junk\n", 12), {}, std::string("line 1") + kNoKnownFirstLine},
    {"webvtt in small letters", "webvtt\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"WEBVTT after a blank line", "\nWEBVTT\n", {}, std::string("line 2") + kNoKnownFirstLine},
    // ASS/SSA: [Script Info] first, then [Events] with a Format line.
    {"ASS", kAssFile, kAss, ""},
    {"ASS after comment lines", "; made by hand\n\n;more\n" + kAssFile, kAss, ""},
    {"ASS sections in any letter case", "[script info]\n[EVENTS]\nFormat: Start, Text\n", kAss, ""},
    {"ASS section line between spaces", "  [Script Info] \n[Events]\nFormat: Start,  text \n", kAss, ""},
    {"ASS CRLF", "[Script Info]\r\n[Events]\r\nFormat: Start, Text\r\n", kAss, ""},
    {"ASS without [Events]", "[Script Info]\nTitle: x\n", {}, kNoEvents},
    {"ASS Format line before [Events]", "[Script Info]\nFormat: Text\n[Events]\nDialogue: x\n", {}, kNoEvents},
    {"ASS Format line in another section", "[Script Info]\n[Events]\n[V4 Styles]\nFormat: Text\n", {}, kNoEvents},
    {"ASS Format line without Text", "[Script Info]\n[Events]\nFormat: Start, End\n", {}, kNoEvents},
    {"ASS format line in small letters", "[Script Info]\n[Events]\nformat: Start, Text\n", {}, kNoEvents},
    // Other formats and no subtitles at all.
    {"SAMI", "<SAMI>\n<BODY>\n", {}, "a SAMI file"},
    {"SAMI in small letters", "<sami>\n", {}, "a SAMI file"},
    {"XML", "<?xml version=\"1.0\"?>\n<tt>\n", {}, "an XML file, such as TTML or DFXP"},
    {"TTML", "<tt xmlns=\"http://www.w3.org/ns/ttml\">\n", {}, "an XML file, such as TTML or DFXP"},
    {"MicroDVD", "{1}{25}Hello|World\n", {}, "a MicroDVD file"},
    {"MicroDVD without a last frame", "{0}{}Hello\n", {}, "a MicroDVD file"},
    {"braces without a first frame", "{}{25}Hello\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"plain text", "Hello world\n", {}, std::string("line 1") + kNoKnownFirstLine},
    {"plain text after blank lines", "\r\n\r\nHello", {}, std::string("line 3") + kNoKnownFirstLine},
    {"empty text", "", {}, "no text"},
    {"blank lines only", "\r\n \t\n\r", {}, "no text"},
    // The mark is the decoder's to take off; left in, it is text.
    {"WebVTT with its UTF-8 mark", "\xEF\xBB\xBFWEBVTT\n", {}, std::string("line 1") + kNoKnownFirstLine},
};
// clang-format on

TEST(DetectSubtitleFormat, TableOfCases)
{
    for (const DetectCase &c : kDetectCases) {
        SCOPED_TRACE(c.name);
        // A marker that no refusal uses. It shows whether the call wrote to whyNot at all.
        std::string whyNot = "unset";
        const std::optional<SubtitleFormat> format = kestrane::DetectSubtitleFormat(c.text, &whyNot);
        EXPECT_EQ(c.format, format);
        // On success the marker must still be there, so detection may write a reason on refusal
        // and has to leave the string alone otherwise.
        EXPECT_EQ(c.format ? "unset" : c.whyNot, whyNot);
    }
}

// Runs the decoder and the detection one after the other, as detection refuses a text that still
// starts with its byte order mark. The UTF-32LE row matters most for telling marks apart: its mark
// FF FE 00 00 begins with the two bytes of the UTF-16LE mark.
TEST(DetectSubtitleFormat, TextsDecodedFromEveryMarkedEncoding)
{
    const struct {
        const char *name;
        // The UTF-16 and UTF-32 rows give their length because they are full of NUL bytes:
        // UTF-16LE has 2 bytes of mark and 7 characters of 2 bytes, 16 in all. In the SubRip row
        // the mark is a literal of its own, since a hex escape takes in all hex digits that follow
        // and "\xBF1" would be read as one number.
        std::string bytes;
        SubtitleFormat format;
    } cases[] = {
        {"UTF-8 SubRip",
         "\xEF\xBB\xBF"
         "1\r\n" +
             kTiming + "\r\nH\xC3\xA9\r\n",
         kSrt},
        {"UTF-8 WebVTT", "\xEF\xBB\xBFWEBVTT\n", kVtt},
        {"UTF-16LE", std::string("\xFF\xFEW\0E\0B\0V\0T\0T\0\n\0", 16), kVtt},
        {"UTF-16BE", std::string("\xFE\xFF\0W\0E\0B\0V\0T\0T", 14), kVtt},
        {"UTF-32LE", std::string("\xFF\xFE\0\0W\0\0\0E\0\0\0B\0\0\0V\0\0\0T\0\0\0T\0\0\0", 28), kVtt},
        {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0W\0\0\0E\0\0\0B\0\0\0V\0\0\0T\0\0\0T", 28), kVtt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kestrane::TextEncoding encoding;
        std::string text;
        std::string error;
        // Stops the test on failure, because there would be no decoded text worth detecting.
        ASSERT_TRUE(kestrane::DecodeSubtitleBytes(c.bytes, nullptr, &encoding, &text, &error)) << error;
        std::string whyNot;
        EXPECT_EQ(c.format, kestrane::DetectSubtitleFormat(text, &whyNot)) << whyNot;
    }
}

// The text is found by counting commas from the left, never from the right, so commas in the text
// itself stay in it. In the first row the ninth comma is the byte at 49, the text starts at 50,
// and the comma in "Hi, there" is not counted.
TEST(AssDialogueText, AfterTheCommaThatEndsTheFieldsBeforeText)
{
    const struct {
        const char *name;
        std::string line;
        // How many fields come before the text, and so how many commas to pass. With 0 the text
        // starts right after "Dialogue:", at offset 9; with more commas asked for than the line
        // has, there is no result.
        size_t fields;
        std::optional<std::string> text;
        // Counted from the start of the line, with "Dialogue:" included when it is there. It is 0
        // in the rows without a text, where it is not compared.
        size_t offset;
    } cases[] = {
        {"a file's event", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there", 9, "Hi, there", 50},
        {"a packet's fields alone", "0,0,Default,,0,0,0,,{\\i1}Hi", 8, "{\\i1}Hi", 20},
        {"empty text", "Dialogue: 0,a,b,c,d,e,f,g,h,", 9, "", 28},
        {"no fields before the text", "Dialogue:Hi, there", 0, "Hi, there", 9},
        {"one field too few", "Dialogue: 0,a,b,c,d,e,f,g,Hi", 9, {}, 0},
        {"no comma at all", "Hi", 1, {}, 0},
        {"\"Dialogue:\" only at the start", " Dialogue: a,b", 1, "b", 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<kestrane::TextSpan> span = kestrane::AssDialogueText(c.line, c.fields);
        // This has to be an ASSERT: the block below reads both optionals after testing just one of
        // them, which is valid only when the two agree.
        ASSERT_EQ(c.text.has_value(), span.has_value());
        if (span) {
            EXPECT_EQ(c.offset, span->offset);
            EXPECT_EQ(*c.text, c.line.substr(span->offset, span->length));
            // The span must reach the end of the line, so nothing after the text is lost or left
            // out.
            EXPECT_EQ(c.line.size(), span->offset + span->length);
        }
    }
}

// A report as the command prints it after the file's name: a problem when
// the cue is left holding markup, a note when it was cleaned all the same.
std::vector<std::string> Reports(const CleanedText &cleaned)
{
    std::vector<std::string> shown;
    for (const kestrane::CueReport &report : cleaned.reports) {
        // Gives, for example, "3: cue 1: note: <i> opened and never closed, removed all the same".
        // The tables hold whole strings of this shape, so line, cue number, severity and message
        // are all compared at once.
        shown.push_back(std::to_string(report.line) + ": cue " + std::to_string(report.cue) +
                        (report.markupLeft ? ": warning: " : ": note: ") + report.message);
    }
    return shown;
}

// Starts at the severity, so that the rows can put their own "3: cue 1: " before it. It is a note
// because the tag is gone from the cleaned text.
std::string NotClosed(const char *tag)
{
    return std::string("note: <") + tag + "> opened and never closed, removed all the same";
}

// The report for a cue whose cleaned text would be read differently by a player or by a second
// run. In "--<i></i>>" taking out the tags would leave "-->", so the cue keeps its tags and the
// report is a warning.
std::string LeftAsItIs(const char *why)
{
    return std::string("warning: cleaning would leave ") + why + ": left as it is";
}

// One row of cleaning: text and cleaned are whole files, so everything outside the cue text, such
// as headers, numbers, timings and line ends, is compared too.
struct CleanCase {
    const char *name;
    // Decides which braces are markup. {x} goes from an ASS event, while SubRip keeps {sighs} and
    // drops {\an8}, and WebVTT keeps "{ return 1; }".
    SubtitleFormat format;
    std::string text;
    // The same as text when cleaning is held back. What follows the cue can decide that: <b>2</b>
    // becomes a bare 2 before a blank line, but stays as it is right before a timing line, where
    // the 2 would become the next cue's number. Likewise an emptied line goes between two CRs, but
    // stays between a CR and a line feed, which would join into one line end.
    std::string cleaned;
    // Counts stretches of cue text, not cue numbers. SubRip text after a blank line still belongs
    // to the cue above but is a stretch of its own, so a cue 1 with <i>a</i>, a blank line and
    // <b>b</b> counts 2.
    size_t cuesChanged;
    std::vector<std::string> reports;
};

// clang-format off
const CleanCase kCleanCases[] = {
    // SubRip.
    {"SubRip cues", kSrt, "1\n" + kTiming + "\n<i>Hi</i>\n\n2\n" + kTiming2 + "\n{\\an8}There\n",
     "1\n" + kTiming + "\nHi\n\n2\n" + kTiming2 + "\nThere\n", 2, {}},
    {"SubRip CRLF", kSrt, "1\r\n" + kTiming + "\r\n<i>Hi</i>\r\nyou\r\n\r\n",
     "1\r\n" + kTiming + "\r\nHi\r\nyou\r\n\r\n", 1, {}},
    {"SubRip cue without a number", kSrt, kTiming + "\n<b>Hi</b>", kTiming + "\nHi", 1, {}},
    {"SubRip text after a blank line goes on with the cue", kSrt,
     "1\n" + kTiming + "\n<i>a</i>\n\n<b>b</b>\n\n2\n" + kTiming2 + "\nc\n",
     "1\n" + kTiming + "\na\n\nb\n\n2\n" + kTiming2 + "\nc\n", 2, {}},
    {"SubRip lines before the first cue stay", kSrt, "Title <i>x</i>\n\n1\n" + kTiming + "\n<i>a</i>\n",
     "Title <i>x</i>\n\n1\n" + kTiming + "\na\n", 1, {}},
    {"SubRip number line inside a cue", kSrt, "1\n" + kTiming + "\n<i>a</i>\n2\n<b>b</b>\n",
     "1\n" + kTiming + "\na\n2\nb\n", 1, {}},
    {"SubRip cue left empty", kSrt, "1\n" + kTiming + "\n<i></i>\n\n2\n" + kTiming2 + "\nB\n",
     "1\n" + kTiming + "\n\n2\n" + kTiming2 + "\nB\n", 1, {}},
    {"SubRip library report", kSrt, "1\n" + kTiming + "\n<i>Hi\n", "1\n" + kTiming + "\nHi\n", 1,
     {"3: cue 1: " + NotClosed("i")}},
    {"SubRip report on the cue's first text line", kSrt, "\n\n1\n" + kTiming + "\na\n<i>b\n\n2\n" + kTiming2 + "\n<b>c\n",
     "\n\n1\n" + kTiming + "\na\nb\n\n2\n" + kTiming2 + "\nc\n", 2,
     {"5: cue 1: " + NotClosed("i"), "10: cue 2: " + NotClosed("b")}},
    {"SubRip markup that stays is a problem", kSrt,
     "1\n" + kTiming + "\n<i>a</i> <font color=red\n\n2\n" + kTiming2 + "\n<<b></b>font color=red>y\n",
     "1\n" + kTiming + "\na <font color=red\n\n2\n" + kTiming2 + "\n<<b></b>font color=red>y\n", 1,
     {"3: cue 1: warning: a tag that never closes: <font color=red",
      "7: cue 2: warning: cleaning would make new markup: left as it is"}},
    {"SubRip braces are text", kSrt, "1\n" + kTiming + "\n{sighs} I said {the password}\n",
     "1\n" + kTiming + "\n{sighs} I said {the password}\n", 0, {}},
    // Cleaning that would change how the file reads is held back.
    {"SubRip \"-->\" made by cleaning", kSrt, "1\n" + kTiming + "\n--<i></i>>\n", "1\n" + kTiming + "\n--<i></i>>\n",
     0, {"3: cue 1: " + LeftAsItIs("\"-->\" in the cue text, which would end it")}},
    {"SubRip timing line made by cleaning", kSrt, "1\n" + kTiming + "\nx\n<i>" + kTiming2 + "</i>\n",
     "1\n" + kTiming + "\nx\n<i>" + kTiming2 + "</i>\n", 0,
     {"3: cue 1: " + LeftAsItIs("a timing line in the cue text, which would start a cue")}},
    {"SubRip number made by cleaning before a timing line", kSrt,
     "1\n" + kTiming + "\nA\n<b>2</b>\n" + kTiming2 + "\nB\n", "1\n" + kTiming + "\nA\n<b>2</b>\n" + kTiming2 + "\nB\n",
     0, {"3: cue 1: " + LeftAsItIs("a number as the cue text's last line, which the next cue would take for its own")}},
    {"SubRip number made by cleaning before a blank line", kSrt, "1\n" + kTiming + "\nA\n<b>2</b>\n\nB\n",
     "1\n" + kTiming + "\nA\n2\n\nB\n", 1, {}},
    {"SubRip empty cue between a CR and a line feed", kSrt, "1\r" + kTiming + "\r<i></i>\n\n2\r" + kTiming2 + "\rB\r",
     "1\r" + kTiming + "\r<i></i>\n\n2\r" + kTiming2 + "\rB\r", 0,
     {"3: cue 1: " + LeftAsItIs("no line between a CR and a line feed, which would then be read as one line end")}},
    {"SubRip empty cue between a CR and a CR", kSrt, "1\r" + kTiming + "\r<i></i>\r\r2\r" + kTiming2 + "\rB\r",
     "1\r" + kTiming + "\r\r2\r" + kTiming2 + "\rB\r", 1, {}},
    // WebVTT.
    {"WebVTT blocks", kVtt,
     "WEBVTT <b>x</b>\n\nNOTE a --> b\n<i>x</i>\n\nSTYLE\n/* --> */\n::cue { color: red }\n\n"
     "REGION\nid:a-->b\n<b>r</b>\n\n"
     "id <b>1</b>\n00:01.000 --> 00:02.000\n<c.x>Hi</c>\n\n00:03.000 --> 00:04.000 align:start\n<v Bob>There\n",
     "WEBVTT <b>x</b>\n\nNOTE a --> b\n<i>x</i>\n\nSTYLE\n/* --> */\n::cue { color: red }\n\n"
     "REGION\nid:a-->b\n<b>r</b>\n\n"
     "id <b>1</b>\n00:01.000 --> 00:02.000\nHi\n\n00:03.000 --> 00:04.000 align:start\nThere\n", 2, {}},
    {"WebVTT block whose timing is not among its first two lines", kVtt,
     "WEBVTT\n\na\nb\n00:01.000 --> 00:02.000\n<i>c</i>\n", "WEBVTT\n\na\nb\n00:01.000 --> 00:02.000\n<i>c</i>\n", 0,
     {}},
    {"WebVTT \"-->\" made by cleaning", kVtt, "WEBVTT\n\n00:01.000 --> 00:02.000\n--<b>>\n",
     "WEBVTT\n\n00:01.000 --> 00:02.000\n--<b>>\n", 0,
     {"4: cue 1: " + LeftAsItIs("\"-->\" in the cue text, which would end it")}},
    {"WebVTT report", kVtt, "WEBVTT\n\n00:01.000 --> 00:02.000\na < b\n",
     "WEBVTT\n\n00:01.000 --> 00:02.000\na < b\n", 0, {"4: cue 1: warning: a tag that never closes: < b"}},
    {"WebVTT line of spaces is cue text", kVtt,
     "WEBVTT\n\n00:01.000 --> 00:02.000\n<c>one</c>\n \t\n<c>two</c>\n\n00:03.000 --> 00:04.000\nmeow\n </c>\n",
     "WEBVTT\n\n00:01.000 --> 00:02.000\none\n \t\ntwo\n\n00:03.000 --> 00:04.000\nmeow\n \n", 2, {}},
    {"WebVTT block that starts with a line of spaces", kVtt,
     "WEBVTT\n\n  \n00:01.000 --> 00:02.000\n<i>x</i>\n", "WEBVTT\n\n  \n00:01.000 --> 00:02.000\nx\n", 1, {}},
    {"WebVTT braces are text", kVtt, "WEBVTT\n\n00:01.000 --> 00:02.000\nfunction() { return 1; }\n",
     "WEBVTT\n\n00:01.000 --> 00:02.000\nfunction() { return 1; }\n", 0, {}},
    // ASS/SSA: the Text field of Dialogue lines in [Events] only.
    {"ASS events", kAss,
     "[Script Info]\nTitle: <i>x</i>\n\n[Events]\n" + kAssFormat +
         "\nComment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\i1}note\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hi, there{\\i0}\n"
         "Dialogue: 0,0:00:02.00,0:00:03.00,Default,{x},0,0,0,,plain\n",
     "[Script Info]\nTitle: <i>x</i>\n\n[Events]\n" + kAssFormat +
         "\nComment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\i1}note\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there\n"
         "Dialogue: 0,0:00:02.00,0:00:03.00,Default,{x},0,0,0,,plain\n", 1, {}},
    {"ASS fields of the Format line", kAss,
     "[Script Info]\n[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,{\\b1}Hi\r\n",
     "[Script Info]\n[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,Hi\r\n", 1, {}},
    {"ASS standard fields without a Format line", kAss,
     "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,<b>Hi</b>",
     "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi", 1, {}},
    {"ASS a new section starts with the standard fields", kAss,
     "[Events]\nFormat: Start, Text\n[Other]\n[events]\nDialogue: a,{n},c,d,e,f,g,h,i,{x}Hi\n",
     "[Events]\nFormat: Start, Text\n[Other]\n[events]\nDialogue: a,{n},c,d,e,f,g,h,i,Hi\n", 1, {}},
    {"ASS event with too few fields", kAss, "[Events]\nDialogue: 0,a,{x}Hi\n", "[Events]\nDialogue: 0,a,{x}Hi\n", 0,
     {}},
    {"ASS Dialogue outside [Events]", kAss, "[Script Info]\nDialogue: 0,a,b,c,d,e,f,g,h,{x}Hi\n",
     "[Script Info]\nDialogue: 0,a,b,c,d,e,f,g,h,{x}Hi\n", 0, {}},
    {"ASS \"-->\" made by cleaning is no timing there", kAss, "[Events]\nDialogue: 0,a,b,c,d,e,f,g,h,--<i></i>>\n",
     "[Events]\nDialogue: 0,a,b,c,d,e,f,g,h,-->\n", 1, {}},
    {"ASS report on the event's line", kAss, "[Events]\n\nDialogue: 0,a,b,c,d,e,f,g,h,<i>Hi\n",
     "[Events]\n\nDialogue: 0,a,b,c,d,e,f,g,h,Hi\n", 1, {"3: cue 1: " + NotClosed("i")}},
    {"ASS drawing", kAss, "[Events]\nDialogue: 0,a,b,c,d,e,f,g,h,{\\p1}m 0 0 l 100 0{\\p0}Shape\n",
     "[Events]\nDialogue: 0,a,b,c,d,e,f,g,h,Shape\n", 1, {}},
};
// clang-format on

// Cleaned in place, a text gives what the copy gives, but the cues and
// edits, which it does not keep.
void ExpectSameInPlace(const std::string &text, SubtitleFormat format, const kestrane::MarkupRules &rules,
                       bool guardBytes, const CleanedText &copied)
{
    // The call changes the string it is given, so it works on a copy and the caller's text stays
    // fit for further use.
    std::string buffer = text;
    // The result is read from the returned text. What the call leaves in buffer is not checked
    // here.
    const CleanedText inPlace = kestrane::CleanSubtitleTextInPlace(&buffer, format, rules, guardBytes);
    EXPECT_EQ(copied.text, inPlace.text);
    EXPECT_EQ(Reports(copied), Reports(inPlace));
    EXPECT_EQ(copied.cuesChanged, inPlace.cuesChanged);
    // The in-place result keeps no list of cues, so its count is held against the length of the
    // list that the copying call made.
    EXPECT_EQ(copied.cues.size(), inPlace.cueCount);
    EXPECT_EQ(copied.cueCount, inPlace.cueCount);
    EXPECT_EQ(copied.unsafeOffset, inPlace.unsafeOffset);
    EXPECT_TRUE(inPlace.cues.empty() && inPlace.edits.empty());
}

TEST(CleanSubtitleText, TableOfCases)
{
    for (const CleanCase &c : kCleanCases) {
        SCOPED_TRACE(c.name);
        const CleanedText cleaned =
            kestrane::CleanSubtitleText(c.text, c.format, kestrane::DefaultMarkupRules(), false);
        EXPECT_EQ(c.cleaned, cleaned.text);
        EXPECT_EQ(c.cuesChanged, cleaned.cuesChanged);
        EXPECT_EQ(c.reports, Reports(cleaned));
        // With the guard off no removal may be reported as unsafe, so the offset keeps its value
        // for "none".
        EXPECT_EQ(std::string::npos, cleaned.unsafeOffset);
        ExpectSameInPlace(c.text, c.format, kestrane::DefaultMarkupRules(), false, cleaned);
    }
}

// A cue's stretch of text as "cue N | timing | stored | written".
std::vector<std::string> Cues(const std::string &text, const CleanedText &cleaned)
{
    std::vector<std::string> shown;
    // The spans belong to two different strings: timing and stored point into the text before
    // cleaning, written into the cleaned one. The text passed in must therefore be the very one
    // that was cleaned, or the offsets would cut out the wrong bytes.
    for (const kestrane::CueText &cue : cleaned.cues) {
        shown.push_back("cue " + std::to_string(cue.cue) + " | " + std::string(kestrane::SpanText(text, cue.timing)) +
                        " | " + std::string(kestrane::SpanText(text, cue.stored)) + " | " +
                        std::string(kestrane::SpanText(cleaned.text, cue.written)));
    }
    return shown;
}

// An edit as "old [begin, end) -> new [begin, end)".
std::vector<std::string> Edits(const CleanedText &cleaned)
{
    std::vector<std::string> shown;
    for (const kestrane::LineEdit &edit : cleaned.edits) {
        shown.push_back(std::to_string(edit.oldBegin) + "-" + std::to_string(edit.oldEnd) + " -> " +
                        std::to_string(edit.newBegin) + "-" + std::to_string(edit.newEnd));
    }
    return shown;
}

TEST(CleanSubtitleText, SubRipCuesAndEdits)
{
    const std::string text = "1\n" + kTiming + "\n<i>a</i>\r\nb\n\n<b></b>\n\n" + // lines 0-6
                             "2\n" + kTiming2 + "\nc\n\n" +                       // lines 7-10
                             "3\n" + kTiming2 + "\n--<i></i>>\n<i></i>x\n";       // lines 11-14
    // Covers four outcomes in one text: a stretch that is cleaned, one that is emptied, one that
    // needs no change and one that is held back.
    const CleanedText cleaned = kestrane::CleanSubtitleText(text, kSrt, kestrane::DefaultMarkupRules(), false);
    EXPECT_EQ("1\n" + kTiming + "\na\r\nb\n\n\n2\n" + kTiming2 + "\nc\n\n3\n" + kTiming2 + "\n--<i></i>>\n<i></i>x\n",
              cleaned.text);
    // Cue 1 is listed twice, once for each stretch, with the same timing. In cue 3 the second line
    // could be cleaned by itself, but a stretch is cleaned whole or not at all, so the "-->" that
    // its first line would become keeps <i></i>x as well.
    EXPECT_EQ((std::vector<std::string>{
                  "cue 1 | " + kTiming + " | <i>a</i>\r\nb | a\r\nb",
                  "cue 1 | " + kTiming + " | <b></b> | ",
                  "cue 2 | " + kTiming2 + " | c | c",
                  "cue 3 | " + kTiming2 + " | --<i></i>>\n<i></i>x | --<i></i>>\n<i></i>x",
              }),
              Cues(text, cleaned));
    // The emptied stretch leaves no line: the lines after it move up by one.
    EXPECT_EQ((std::vector<std::string>{"2-4 -> 2-4", "5-6 -> 5-5"}), Edits(cleaned));
    EXPECT_EQ(2u, cleaned.cuesChanged);
}

TEST(CleanSubtitleText, WebVttAndAssCuesAndEdits)
{
    const std::string vtt = "WEBVTT\n\nid\n00:01.000 --> 00:02.000\n<b>a</b>\n<i>b\n\n00:03.000 --> 00:04.000\nc\n";
    const CleanedText webVtt = kestrane::CleanSubtitleText(vtt, kVtt, kestrane::DefaultMarkupRules(), false);
    // The number is the cue's place in the file, not its identifier: the block named "id" is cue
    // 1.
    EXPECT_EQ((std::vector<std::string>{"cue 1 | 00:01.000 --> 00:02.000 | <b>a</b>\n<i>b | a\nb",
                                        "cue 2 | 00:03.000 --> 00:04.000 | c | c"}),
              Cues(vtt, webVtt));
    EXPECT_EQ((std::vector<std::string>{"4-6 -> 4-6"}), Edits(webVtt));

    const std::string ass = "[Events]\nDialogue: 0,a,b,c,d,e,f,g,h,{x}Hi\nComment: x\nDialogue: 0,a,b,c,d,e,f,g,h,ok\n"
                            "Dialogue: 1,a,b,c,d,e,f,g,h,<i>There</i>\n";
    const CleanedText assCleaned = kestrane::CleanSubtitleText(ass, kAss, kestrane::DefaultMarkupRules(), false);
    // For an event the timing span is everything before the text, from "Dialogue:" up to and
    // including the last comma that is counted. The Comment line takes no cue number, so the event
    // after it is cue 2.
    EXPECT_EQ((std::vector<std::string>{"cue 1 | Dialogue: 0,a,b,c,d,e,f,g,h, | {x}Hi | Hi",
                                        "cue 2 | Dialogue: 0,a,b,c,d,e,f,g,h, | ok | ok",
                                        "cue 3 | Dialogue: 1,a,b,c,d,e,f,g,h, | <i>There</i> | There"}),
              Cues(ass, assCleaned));
    EXPECT_EQ((std::vector<std::string>{"1-2 -> 1-2", "4-5 -> 4-5"}), Edits(assCleaned));
}

TEST(CleanSubtitleText, ACueAboveTheSizeLimitIsReportedAndLeft)
{
    // The three bytes of the tag put the cue above the limit by exactly 3. The tag also makes the
    // result visible: had the cue been cleaned, it would be missing from the text.
    const std::string big = "<i>" + std::string(kestrane::kCueSizeLimit, 'x');
    const std::string text = "1\n" + kTiming + "\n" + big + "\n\n2\n" + kTiming2 + "\n<i>y</i>\n";
    const CleanedText cleaned = kestrane::CleanSubtitleText(text, kSrt, kestrane::DefaultMarkupRules(), false);
    // The limit holds for each cue by itself, so the cue after the big one is still cleaned.
    EXPECT_EQ("1\n" + kTiming + "\n" + big + "\n\n2\n" + kTiming2 + "\ny\n", cleaned.text);
    EXPECT_EQ((std::vector<std::string>{"3: cue 1: warning: the cue text of " + std::to_string(big.size()) +
                                        " bytes is above the limit of " + std::to_string(kestrane::kCueSizeLimit) +
                                        " bytes: left as it is"}),
              Reports(cleaned));
    EXPECT_EQ(1u, cleaned.cuesChanged);
}

TEST(CleanSubtitleText, GuardedBytesGiveTheFirstUnsafeRemoval)
{
    // 0x82 0x7B is one Shift-JIS character: removing the group from its '{'
    // would cut it. A removal next to ASCII cuts nothing.
    const std::string head = "1\n" + kTiming + "\n";
    const struct {
        const char *name;
        std::string cue;
        // The guard does not hold anything back: the first two rows have the same bytes and the
        // same cleaned text, and differ only in whether the offset of the unsafe removal is given.
        bool guard;
        // In the last row the second cue's text starts 36 bytes in, after "ok", two line feeds,
        // "2", a line feed, 29 bytes of timing and another line feed. The lead byte is at 36 and
        // the brace at 37.
        size_t unsafe; // from the cue's first byte
        // Literals are split after \x82 where an a or b follows, since both are hex digits and
        // would be taken into the escape. The row with a tag right after the lead byte has no
        // unsafe offset because '<' is 0x3C, below the range of second bytes in Shift-JIS, which
        // starts at 0x40.
        std::string cleaned;
    } cases[] = {
        {"group after a lead byte", "\x82{\\x}a", true, 1,
         "\x82"
         "a"},
        {"unguarded", "\x82{\\x}a", false, std::string::npos,
         "\x82"
         "a"},
        {"tags between ASCII",
         "\x82"
         "a<i>b</i>\x82",
         true, std::string::npos,
         "\x82"
         "ab\x82"},
        {"tag after a lead byte", "\x82<i>b</i>", true, std::string::npos,
         "\x82"
         "b"},
        {"second cue", "ok\n\n2\n" + kTiming2 + "\n\x82{\\x}", true, 37, "ok\n\n2\n" + kTiming2 + "\n\x82"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedText cleaned =
            kestrane::CleanSubtitleText(head + c.cue + "\n", kSrt, kestrane::DefaultMarkupRules(), c.guard);
        // The row's offset is moved by the 32 bytes of head, so 1 becomes 33. The value for "none"
        // has to be kept apart, because adding to npos wraps round to a small and plausible
        // offset.
        EXPECT_EQ(c.unsafe == std::string::npos ? std::string::npos : head.size() + c.unsafe, cleaned.unsafeOffset);
        EXPECT_EQ(head + c.cleaned + "\n", cleaned.text);
        ExpectSameInPlace(head + c.cue + "\n", kSrt, kestrane::DefaultMarkupRules(), c.guard, cleaned);
    }
}

// The cue numbers of CLEANED whose written text still holds markup, and
// those that a report says are left holding it.
std::set<size_t> CuesWithMarkup(const CleanedText &cleaned, SubtitleFormat format)
{
    // A set, because one cue number can stand for several stretches and the result is compared
    // with the numbers taken from the reports.
    std::set<size_t> cues;
    kestrane::MarkupScan scan;
    for (const kestrane::CueText &cue : cleaned.cues) {
        kestrane::ScanMarkup(kestrane::SpanText(cleaned.text, cue.written), format, kestrane::DefaultMarkupRules(),
                             &scan);
        // Two kinds of leftover count: complete markup that was held back, and a tag that is
        // opened with '<' but never closes, as in "a <font color=red".
        if (!scan.spans.empty() || scan.unclosed != std::string::npos) {
            cues.insert(cue.cue);
        }
    }
    return cues;
}

std::set<size_t> CuesReportedLeft(const CleanedText &cleaned)
{
    std::set<size_t> cues;
    for (const kestrane::CueReport &report : cleaned.reports) {
        // Notes are passed over: they tell of markup that was removed, so their cues should not
        // turn up in CuesWithMarkup.
        if (report.markupLeft) {
            cues.insert(report.cue);
        }
    }
    return cues;
}

TEST(CleanSubtitleText, EveryFixtureCleanedIsCleanOrReported)
{
    // Without this count an empty folder, or one with no subtitle extensions in it, would let the
    // test pass with nothing checked.
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(KESTRANE_SUBTITLE_DATA)) {
        const std::string path = entry.path().string();
        if (!kestrane::HasSubtitleExtension(path)) {
            continue;
        }
        SCOPED_TRACE(path);
        ++files;
        // Opened as binary so that line ends and encoded bytes arrive unchanged; text mode on
        // Windows would turn CR LF into a line feed.
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named bytes instead of reading the file.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kestrane::TextEncoding encoding;
        std::string text;
        std::string error;
        ASSERT_TRUE(kestrane::DecodeSubtitleBytes(bytes, nullptr, &encoding, &text, &error)) << error;
        std::string whyNot;
        const std::optional<SubtitleFormat> format = kestrane::DetectSubtitleFormat(text, &whyNot);
        // Each file in the folder with a subtitle extension has to be decodable and of a known
        // format, so a sample meant to be refused belongs in the tables above and not there.
        ASSERT_TRUE(format.has_value()) << whyNot;
        const auto rules = kestrane::DefaultMarkupRules();
        const CleanedText once = kestrane::CleanSubtitleText(text, *format, rules, encoding.asBytes);
        // Cleaning must settle after one run: a second run over its own output may change nothing,
        // and cues that were held back the first time must be held back again.
        const CleanedText twice = kestrane::CleanSubtitleText(once.text, *format, rules, encoding.asBytes);
        EXPECT_EQ(once.text, twice.text);
        EXPECT_EQ(0u, twice.cuesChanged);
        // Equality works in both directions: markup that stays without a warning fails, and so
        // does a warning for a cue that holds none.
        EXPECT_EQ(CuesWithMarkup(once, *format), CuesReportedLeft(once));
        EXPECT_EQ(CuesWithMarkup(twice, *format), CuesReportedLeft(twice));
        ExpectSameInPlace(text, *format, rules, encoding.asBytes, once);
    }
    // The folder was found and read.
    EXPECT_GT(files, 0u);
}

} // namespace
