// The cue cleaner: markup removed only to a fixed point, what it says about
// markup that stays, cues too large to clean, and cue texts as stored, with
// their line ends and the lines that cleaning empties.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/cue_cleaner.h"

namespace {

using kestrane::ByteRanges;
using kestrane::CleanCue;
using kestrane::CleanStoredCue;
using kestrane::CueCleaning;
using kestrane::MarkupRules;
using kestrane::SubtitleFormat;

constexpr SubtitleFormat kSrt = SubtitleFormat::kSubRip;
constexpr SubtitleFormat kVtt = SubtitleFormat::kWebVtt;
constexpr SubtitleFormat kAss = SubtitleFormat::kAss;

// Compared with the whole of markupLeft, so rewording the message in the cleaner breaks the rows
// that use this constant.
const char kNewMarkup[] = "cleaning would make new markup: left as it is";

TEST(DefaultMarkupRules, EachFormatsOwnMarkup)
{
    const MarkupRules rules = kestrane::DefaultMarkupRules();
    // Empty lists do not mean that nothing is removed: the tables below run with these same rules
    // and expect tags and brace groups to go.
    EXPECT_TRUE(rules.tags.empty());
    EXPECT_TRUE(rules.braces.empty());
    EXPECT_TRUE(rules.removeTags);
    EXPECT_TRUE(rules.removeBraces);
    EXPECT_FALSE(rules.keepPosition);
}

// One call of CleanCue and what it should report. An empty markupLeft means there is nothing to
// complain of. A filled one goes either with a text returned untouched, because removal would form
// new markup, or with a text that lost everything except the piece the message quotes.
struct CueCase {
    const char *name;
    SubtitleFormat format;
    std::string text;
    std::string cleaned;
    std::string markupLeft;
    // Remarks on markup that was removed anyway, unlike markupLeft, and one cue can bring both, as
    // the last row does. The vector is compared whole, so an unexpected extra note fails the row
    // too.
    std::vector<std::string> notes;
};

// clang-format off
const CueCase kCueCases[] = {
    {"SubRip cue of text and markup", kSrt, "{\\an8}<i>Hi</i> {sighs}", "Hi {sighs}", "", {}},
    {"no markup", kSrt, "Just text, 1 < 2 {ok}", "Just text, 1 < 2 {ok}", "", {}},
    {"empty text", kSrt, "", "", "", {}},
    // A removal that would make markup leaves the cue as it came.
    {"a tag made of a tag's remains", kSrt, "<<b></b>font color=red>y", "<<b></b>font color=red>y", kNewMarkup, {}},
    {"a group made by removing a tag", kSrt, "{<i></i>\\an8}x", "{<i></i>\\an8}x", kNewMarkup, {}},
    {"a WebVTT entity made by removing a tag", kVtt, "&l<b></b>t;", "&l<b></b>t;", kNewMarkup, {}},
    {"a WebVTT entity next to a removed tag", kVtt, "&amp;<b>x</b>", "&amp;x", "", {}},
    {"an ASS line break made by removing a block", kAss, "a\\{\\i1}N", "a\\{\\i1}N", kNewMarkup, {}},
    {"an ASS block takes a tag in it along", kAss, "{<i>}x</i>", "x", "", {}},
    // Markup that no rule removes is said; the rest goes all the same.
    {"a tag that never closes", kSrt, "<i>a</i> <font color=red", "a <font color=red",
     "a tag that never closes: <font color=red", {}},
    {"a group that never closes, and nothing else", kSrt, "{\\an8 Hi", "{\\an8 Hi",
     "a group that never closes: {\\an8 Hi", {}},
    {"a WebVTT tag to the cue's end", kVtt, "<i>a</i> < b", "a < b", "a tag that never closes: < b", {}},
    // Notes: removed all the same.
    {"tags opened and never closed", kSrt, "<i>a<i>b<I>c", "abc", "",
     {"<i> opened and never closed, removed all the same"}},
    {"closing tags left over", kSrt, "a</i>b</I>c", "abc", "", {}},
    {"a note and a problem", kSrt, "<b>a {\\i1", "a {\\i1", "a group that never closes: {\\i1",
     {"<b> opened and never closed, removed all the same"}},
};
// clang-format on

TEST(CleanCue, TableOfCases)
{
    for (const CueCase &c : kCueCases) {
        SCOPED_TRACE(c.name);
        const CueCleaning cleaning = CleanCue(c.text, c.format, kestrane::DefaultMarkupRules());
        EXPECT_EQ(c.cleaned, cleaning.text);
        EXPECT_EQ(c.markupLeft, cleaning.markupLeft);
        EXPECT_EQ(c.notes, cleaning.notes);
        // The rows are all short, so a cue that keeps its markup here must do so for another
        // reason than its size.
        EXPECT_FALSE(cleaning.tooLarge);
    }
}

// True when SHORT is LONG with some bytes taken out.
bool Subsequence(const std::string &shorter, const std::string &longer)
{
    // Index of the next byte of the shorter text still to be found. Taking the earliest match each
    // time is enough to decide the question: for "ac" in "abc" it goes 0, 1, 1, 2 and the result
    // is true, while "ca" only reaches 1. An empty shorter text is true at once.
    size_t at = 0;
    for (char c : longer) {
        // The bound matters for more than speed: past the last character a const string yields a
        // NUL, so a NUL in the longer text would match it and push the index beyond the size,
        // turning a true result into false.
        if (at < shorter.size() && shorter[at] == c) {
            ++at;
        }
    }
    return at == shorter.size();
}

// Checks properties instead of fixed results: 12 texts, 3 formats and 5 rule sets make 180
// combinations. Cleaning twice must equal cleaning once, no byte may be added or reordered, and a
// result without a complaint must hold no markup that the scanner can find.
TEST(CleanCue, ACleanedTextIsCleanAndOnlyLostMarkup)
{
    // Texts that nest, overlap or split markup, each cleaned by every
    // format's rules and by rules given on the command line.
    const std::string texts[] = {
        "<<b></b>font color=red>y",
        "<fo<i></i>nt>x</font>",
        "{{\\i1}\\an8}x{\\i0}}",
        "{\\an8{\\i1}}<i>{\\b1}</i>",
        "<font face=\"<i>\">x</i>",
        "<v <c>a</c>>b</v>",
        "&am<i></i>p; &<b>lt;</b>",
        "a\\<i></i>N {\\p1}m 0 0{\\p0}\\{x}h",
        "[<i>a</i>]] [[b]<i>]",
        "<i>one\n</i>two<b\n>three</b>",
        "{\\pos(1,2)\\an8\\i1}{\\an5}<c.a>b</c>",
        "<font color='x>y' size=\"3\">a<font>b</font></font>",
    };
    // Five copies of the defaults, of which index 0 stays as it is and the others each get one
    // kind of change. The trace prints this index, so reordering the sets changes what a failure
    // message refers to.
    std::vector<MarkupRules> rules(5, kestrane::DefaultMarkupRules());
    rules[1].keepPosition = true;
    rules[2].braces = {{"[", "]"}, {"<", ">"}};
    kestrane::AddNamedTag(&rules[3], "c");
    kestrane::AddNamedTag(&rules[3], "font");
    rules[4].removeTags = false;
    for (const std::string &text : texts) {
        for (SubtitleFormat format : {kSrt, kVtt, kAss}) {
            for (size_t r = 0; r < rules.size(); ++r) {
                SCOPED_TRACE(text + " | format " + std::to_string(static_cast<int>(format)) + " | rules " +
                             std::to_string(r));
                const CueCleaning once = CleanCue(text, format, rules[r]);
                const CueCleaning twice = CleanCue(once.text, format, rules[r]);
                EXPECT_EQ(once.text, twice.text);
                EXPECT_TRUE(Subsequence(once.text, text));
                // Where the cleaner says that markup stays, the scan may rightly find some, so it
                // is skipped. The two checks above it hold in either case.
                if (once.markupLeft.empty()) {
                    kestrane::MarkupScan scan;
                    kestrane::ScanMarkup(once.text, format, rules[r], &scan);
                    EXPECT_TRUE(scan.spans.empty());
                    // No spans alone would not be enough, since an opening without its end forms
                    // no complete span; npos says that there is none of those either.
                    EXPECT_EQ(std::string::npos, scan.unclosed);
                }
            }
        }
    }
}

TEST(CleanCue, ACueAboveTheLimitIsLeftAsItCameOnlyWhenItHoldsMarkup)
{
    // One byte above the limit but without markup: the size alone must bring neither the flag nor
    // a message.
    const std::string plain(kestrane::kCueSizeLimit + 1, 'x');
    const CueCleaning clean = CleanCue(plain, kSrt, kestrane::DefaultMarkupRules());
    EXPECT_EQ(plain, clean.text);
    EXPECT_TRUE(clean.markupLeft.empty());
    EXPECT_FALSE(clean.tooLarge);

    // The limit itself is still cleaned and the first size above it is not, so a comparison that
    // is off by one fails here.
    for (size_t size : {kestrane::kCueSizeLimit, kestrane::kCueSizeLimit + 1}) {
        SCOPED_TRACE(size);
        // The opening tag takes 3 bytes, so the text is exactly as long as the size under test.
        // The tag never closes, which by the table above is a matter for a note and leaves
        // markupLeft empty at the limit.
        const std::string text = "<i>" + std::string(size - 3, 'x');
        const CueCleaning cleaning = CleanCue(text, kSrt, kestrane::DefaultMarkupRules());
        const bool tooLarge = size > kestrane::kCueSizeLimit;
        EXPECT_EQ(tooLarge, cleaning.tooLarge);
        EXPECT_EQ(tooLarge ? text : text.substr(3), cleaning.text);
        EXPECT_EQ(tooLarge ? "the cue text of " + std::to_string(size) + " bytes is above the limit of " +
                                 std::to_string(kestrane::kCueSizeLimit) + " bytes: left as it is"
                           : "",
                  cleaning.markupLeft);
    }
}

// A cue as it stands in the file, line ends included. There is no field for a complaint because
// each row is expected to clean without one.
struct StoredCase {
    const char *name;
    SubtitleFormat format;
    std::string stored;
    std::string cleaned;
};

// clang-format off
const StoredCase kStoredCases[] = {
    {"unchanged cue keeps its bytes", kSrt, "a\r\r\nb\rc\n", "a\r\r\nb\rc\n"},
    {"CRLF lines", kSrt, "<i>a</i>\r\nb\r\n", "a\r\nb\r\n"},
    {"mixed line ends stay at their places", kSrt, "<b>x</b>\ny\r\nz\r", "x\ny\r\nz\r"},
    {"doubled CR is one line end", kSrt, "<i>a\r\r\nb</i>", "a\r\r\nb"},
    {"last line without a line end", kSrt, "<i>a</i>\nb", "a\nb"},
    {"a line left empty is dropped", kSrt, "a\r\n<i></i>\r\nb", "a\r\nb"},
    {"a line left blank of spaces is dropped", kSrt, "a\n <i></i>\t\nb\n", "a\nb\n"},
    // The lines that stay take the line ends of the first lines, and the
    // last one that of the last line.
    {"first line dropped", kSrt, "<i></i>\na\r\nb", "a\nb"},
    {"last line dropped", kSrt, "a\r\nb\n{\\an8}", "a\r\nb"},
    {"every line dropped", kSrt, "<i></i>\r\n{\\x}\r\n", ""},
    {"a cue with a blank line of its own keeps what cleaning leaves", kSrt, "a\n \n<i></i>\nb", "a\n \n\nb"},
    {"a single line", kSrt, "<i>a</i>", "a"},
    // WebVTT: a line of spaces is cue text, and stays.
    {"WebVTT line of spaces between tagged lines", kVtt, "<c>one</c>\n  \n<c>two</c>", "one\n  \ntwo"},
    {"WebVTT closing tag after a space keeps the space", kVtt, "meow and\n </c>\n", "meow and\n \n"},
    {"WebVTT line left empty is dropped", kVtt, "a\r\n<c.x></c>\r\nb", "a\r\nb"},
    {"WebVTT tag across lines joins them", kVtt, "<v a\nb>x\r\ny", "x\r\ny"},
    {"WebVTT last line left empty is dropped", kVtt, "<i>a\nb</i>, <b>c\n</b>", "a\nb, c"},
    {"WebVTT cue ending in a line end keeps it", kVtt, "<i>a</i>\n", "a\n"},
    {"ASS text with its escapes", kAss, "{\\i1}a\\N{\\i0}b", "a\\Nb"},
};
// clang-format on

TEST(CleanStoredCue, TableOfCases)
{
    for (const StoredCase &c : kStoredCases) {
        SCOPED_TRACE(c.name);
        const CueCleaning cleaning = CleanStoredCue(c.stored, c.format, kestrane::DefaultMarkupRules());
        EXPECT_EQ(c.cleaned, cleaning.text);
        EXPECT_TRUE(cleaning.markupLeft.empty()) << cleaning.markupLeft;
    }
}

// A brace group cannot run on into the next line, whichever line end follows. The cue comes back
// byte for byte, and the message quotes the opening only up to the line end, so all three inputs
// give the same words.
TEST(CleanStoredCue, AGroupStopsAtAnyLineEnd)
{
    for (const char *stored : {"{\\a\r\nb}c", "{\\a\rb}c", "{\\a\nb}c"}) {
        SCOPED_TRACE(stored);
        const CueCleaning cleaning = CleanStoredCue(stored, kSrt, kestrane::DefaultMarkupRules());
        EXPECT_EQ(stored, cleaning.text);
        EXPECT_EQ("a group that never closes: {\\a", cleaning.markupLeft);
    }
}

// TEXT less RANGES, or why the ranges cannot be taken from it.
std::string Without(const std::string &text, const ByteRanges &ranges, std::string *pWhyNot)
{
    std::string out;
    // End of the last range taken out, and so the start of the text still to be copied. It is 0
    // only before the first range, as empty ranges are refused.
    size_t at = 0;
    for (const auto &range : ranges) {
        // Must come before the copy, where a range starting before the current position would make
        // the unsigned length wrap. Touching ranges are refused because they should have been
        // merged; the test for a position above 0 lets the first range start at byte 0.
        if (range.first < at || (at > 0 && range.first == at) || range.second <= range.first ||
            range.second > text.size()) {
            *pWhyNot = "ranges out of order, touching, empty or past the end";
            return out;
        }
        out.append(text, at, range.first - at);
        at = range.second;
    }
    // For the first row below, ranges 0 to 3 and 4 to 8 of nine bytes copy byte 3 in the loop and
    // byte 8 here, giving "bb".
    return out.append(text, at, std::string::npos);
}

// Ranges are offsets into the stored text, the second one exclusive. An empty list has two
// meanings: nothing was changed, or the new text cannot be had by removal alone, as in the last
// row.
struct RemovedCase {
    const char *name;
    SubtitleFormat format;
    std::string stored;
    ByteRanges removed;
};

// clang-format off
const RemovedCase kRemovedCases[] = {
    // A subsequence matched from the left would take the first b of "<b>".
    {"a tag's letter beside the same letter", kSrt, "<b>b</b>b", {{0, 3}, {4, 8}}},
    {"tags that touch are one range", kSrt, "a<i></i>{\\an8}b", {{1, 14}}},
    {"nested tags that a second cleaning would change", kSrt, "<<b></b>font color=red>y", {}},
    {"no markup", kSrt, "plain\ntext", {}},
    {"a line dropped with its line end", kSrt, "a\r\n<i></i>\r\nb", {{3, 12}}},
    {"the last line dropped takes the line end before it", kSrt, "a\r\nb\n{\\an8}", {{4, 11}}},
    {"first line dropped, the next one's CR goes", kSrt, "<i></i>\na\r\nb", {{0, 8}, {9, 10}}},
    {"an emptied line's CR run into the LF after it", kSrt, "a\r<b></b>\nb", {{2, 10}}},
    {"a blank line of spaces", kSrt, "a\n <i></i>\t\nb\n", {{2, 12}}},
    {"WebVTT tag across lines", kVtt, "<v a\nb>x\r\ny", {{0, 7}}},
    {"WebVTT last line emptied", kVtt, "<i>a\nb</i>, <b>c\n</b>", {{0, 3}, {6, 10}, {12, 15}, {16, 21}}},
    {"ASS block before an escape", kAss, "{\\i1}a\\N{\\i0}b", {{0, 5}, {8, 13}}},
    // Line ends that move onto lines of another kind are no removal.
    {"line ends of another kind moved", kSrt, "<i></i>\r\na\nb", {}},
};
// clang-format on

TEST(CleanStoredCue, RemovedRangesAreWhatCleaningTookOut)
{
    for (const RemovedCase &c : kRemovedCases) {
        SCOPED_TRACE(c.name);
        // Starts with a made-up range, so that a call which leaves the argument alone fails the
        // rows that expect no ranges.
        ByteRanges removed{{0, 1}};
        const CueCleaning cleaning = CleanStoredCue(c.stored, c.format, kestrane::DefaultMarkupRules(), &removed);
        EXPECT_EQ(c.removed, removed);
        // Asking for the ranges must not alter the cleaned text.
        EXPECT_EQ(CleanStoredCue(c.stored, c.format, kestrane::DefaultMarkupRules()).text, cleaning.text);
        // Without ranges the cleaned text may still differ from the stored one, so there is
        // nothing to rebuild it from.
        if (!removed.empty()) {
            std::string whyNot;
            EXPECT_EQ(cleaning.text, Without(c.stored, removed, &whyNot));
            EXPECT_EQ("", whyNot);
        }
    }
}

// Stricter than the table above: here an empty list must mean an unchanged text. An input whose
// line ends move onto lines of another kind, like the last row there, does not belong in this
// list.
TEST(CleanStoredCue, RemovedRangesGiveTheCleanedTextOrNothingChanged)
{
    // Every stored case above, and markup that nests or spans lines, through
    // both entry points.
    std::vector<std::pair<SubtitleFormat, std::string>> texts;
    for (const StoredCase &c : kStoredCases) {
        // Only input and format are reused. The expected text of a row is for CleanStoredCue and
        // would not fit the CleanCue pass.
        texts.emplace_back(c.format, c.stored);
    }
    for (const char *text : {"<fo<i></i>nt>x</font>", "{\\an8{\\i1}}<i>{\\b1}</i>", "<i>one\n</i>two<b\n>three</b>",
                             "\n<i>\n</i>\r\n<b></b>\r", "<i>x</i>\r\r\n<u></u>\ry\r\n"}) {
        for (SubtitleFormat format : {kSrt, kVtt, kAss}) {
            texts.emplace_back(format, text);
        }
    }
    for (const auto &[format, text] : texts) {
        for (bool stored : {false, true}) {
            SCOPED_TRACE(text + (stored ? " | stored" : " | cue"));
            ByteRanges removed;
            const MarkupRules rules = kestrane::DefaultMarkupRules();
            const CueCleaning cleaning =
                stored ? CleanStoredCue(text, format, rules, &removed) : CleanCue(text, format, rules, &removed);
            std::string whyNot;
            if (removed.empty()) {
                EXPECT_EQ(text, cleaning.text);
            } else {
                EXPECT_EQ(cleaning.text, Without(text, removed, &whyNot));
            }
            // Also holds on the branch without ranges, where the string is never written.
            EXPECT_EQ("", whyNot);
        }
    }
}

} // namespace
