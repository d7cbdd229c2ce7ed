// The cue cleaner: the rules by format, what it hands to the library and
// what becomes of the library's reports, cues too large to clean, and cue
// texts as stored, with their line ends.

#include <gtest/gtest.h>

#include <android/log.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "text/cue_cleaner.h"

namespace {

using kestrane::CleanCue;
using kestrane::CleanStoredCue;
using kestrane::CueCleaning;
using kestrane::LibraryReports;
using kestrane::MarkupRules;
using kestrane::SubtitleFormat;

constexpr SubtitleFormat kSrt = SubtitleFormat::kSubRip;
constexpr SubtitleFormat kVtt = SubtitleFormat::kWebVtt;
constexpr SubtitleFormat kAss = SubtitleFormat::kAss;

// The library's reports, as the cleaner hands them on.
const char kNoClosingI[] = "subtitle is illegal can not find </i>";
const char kNoClosingB[] = "subtitle is illegal can not find </b>";
const char kNoGreater[] = "subtitle is illegal can not find >";

enum class Rules {
    kDefault,
    kNamedWebVtt, // the default tags, and in WebVTT only those, as written
    kPlusC,       // the default rules and the tag c
    kSquare,      // no tags; groups in [ ]
};

MarkupRules Make(Rules which)
{
    MarkupRules rules = kestrane::DefaultMarkupRules();
    switch (which) {
    case Rules::kDefault:
        break;
    case Rules::kNamedWebVtt:
        rules.everyWebVttTag = false;
        break;
    case Rules::kPlusC:
        kestrane::AddNamedTag(&rules, "c");
        break;
    case Rules::kSquare:
        rules.tags.clear();
        rules.everyWebVttTag = false;
        rules.braces = {{"[", "]"}};
        break;
    }
    return rules;
}

TEST(DefaultMarkupRules, TheFiveTagsEveryWebVttTagAndBraces)
{
    const MarkupRules rules = kestrane::DefaultMarkupRules();
    EXPECT_EQ((std::vector<std::string>{"font", "b", "i", "u", "s"}), rules.tags);
    EXPECT_TRUE(rules.everyWebVttTag);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"{", "}"}}), rules.braces);
}

struct CueCase {
    const char *name;
    SubtitleFormat format;
    Rules rules;
    std::string text;
    std::string cleaned;
    std::vector<std::string> reports;
};

// clang-format off
const CueCase kCueCases[] = {
    // SubRip: the named tags in any letter case, with attributes or a class.
    {"SubRip italics", kSrt, Rules::kDefault, "<i>Hi</i>", "Hi", {}},
    {"SubRip tag in capitals", kSrt, Rules::kDefault, "<I>Hi</I> <B>there</b>", "Hi there", {}},
    {"SubRip tag name followed by a NUL byte", kSrt, Rules::kDefault, std::string("<I\0x>y", 6),
     std::string("<I\0x>y", 6), {}},
    {"SubRip font with attributes", kSrt, Rules::kDefault, "<font color=\"red\">Hi</font>", "Hi", {}},
    {"SubRip FONT with attributes", kSrt, Rules::kDefault, "<FONT COLOR=red>Hi</FONT>", "Hi", {}},
    {"SubRip tag with a class", kSrt, Rules::kDefault, "<b.loud>Hi</b>", "Hi", {}},
    {"SubRip tag that only begins with a name", kSrt, Rules::kDefault, "<bold>Hi</bold>", "<bold>Hi</bold>", {}},
    {"SubRip tag not in the rules", kSrt, Rules::kDefault, "<c.x>Hi</c>", "<c.x>Hi</c>", {}},
    {"SubRip tag added to the rules", kSrt, Rules::kPlusC, "<C.x>Hi</c>", "Hi", {}},
    {"SubRip closing tag with a space is no closing tag", kSrt, Rules::kDefault, "Hi</i >", "Hi</i >", {}},
    {"SubRip nested tags", kSrt, Rules::kDefault, "<b><i>Hi</i></b>", "Hi", {}},
    {"SubRip tags across lines", kSrt, Rules::kDefault, "<i>one\ntwo</i>", "one\ntwo", {}},
    {"SubRip several unclosed tags of one kind", kSrt, Rules::kDefault, "<i>a<i>b<I>c", "abc", {kNoClosingI}},
    {"SubRip unclosed tags of two kinds, in the order of the rules", kSrt, Rules::kDefault, "<i>a<b>b", "ab",
     {kNoClosingB, kNoClosingI}},
    {"SubRip closing tags left over", kSrt, Rules::kDefault, "a</i>b</I>c", "abc", {}},
    {"SubRip tag without its '>'", kSrt, Rules::kDefault, "<i Hi", "<i Hi", {kNoGreater}},
    {"SubRip no markup", kSrt, Rules::kDefault, "Just text, 1 < 2", "Just text, 1 < 2", {}},
    {"SubRip empty text", kSrt, Rules::kDefault, "", "", {}},
    // Braces, in every format, by the library's rules.
    {"brace group", kSrt, Rules::kDefault, "{\\an8}Hi", "Hi", {}},
    {"brace group that ends the text", kSrt, Rules::kDefault, "Hi{x}", "Hi", {}},
    {"brace group that a line feed interrupts stays", kSrt, Rules::kDefault, "{a\nb}c", "{a\nb}c", {}},
    {"group inside an interrupted group", kSrt, Rules::kDefault, "{a\nb{c}d}e", "{a\nbd}e", {}},
    {"unclosed brace group stays", kSrt, Rules::kDefault, "{Hi", "{Hi", {}},
    {"brace pair of the rules", kSrt, Rules::kSquare, "[music] <i>la</i>", " <i>la</i>", {}},
    {"WebVTT braces", kVtt, Rules::kDefault, "{x}<c>Hi</c>", "Hi", {}},
    // WebVTT: every <...> goes, or only the named tags as they are written.
    {"WebVTT class and voice", kVtt, Rules::kDefault, "<v Bob><c.yellow>Hi</c></v>", "Hi", {}},
    {"WebVTT time stamp tag", kVtt, Rules::kDefault, "a <00:00:01.500>b", "a b", {}},
    {"WebVTT '<' without a '>'", kVtt, Rules::kDefault, "a < b", "a < b", {kNoGreater}},
    {"WebVTT entity stays", kVtt, Rules::kDefault, "a &lt; b", "a &lt; b", {}},
    {"WebVTT named tags as written", kVtt, Rules::kNamedWebVtt, "<i>a</i> <I>b</I> <c>d</c>",
     "a <I>b</I> <c>d</c>", {}},
    {"WebVTT without tags", kVtt, Rules::kSquare, "<i>[x]a</i>", "<i>a</i>", {}},
    // ASS/SSA: the Text field; override groups in braces, \N and \n kept.
    {"ASS override groups", kAss, Rules::kDefault, "{\\i1}Hi{\\i0} there", "Hi there", {}},
    {"ASS hard and soft line breaks stay", kAss, Rules::kDefault, "one\\Ntwo\\nthree", "one\\Ntwo\\nthree", {}},
    {"ASS tags in any letter case", kAss, Rules::kDefault, "<I>Hi</i>", "Hi", {}},
};
// clang-format on

TEST(CleanCue, TableOfCases)
{
    for (const CueCase &c : kCueCases) {
        SCOPED_TRACE(c.name);
        const CueCleaning cleaning = CleanCue(c.text, c.format, Make(c.rules));
        EXPECT_EQ(c.cleaned, cleaning.text);
        EXPECT_EQ(c.reports, cleaning.reports);
        EXPECT_FALSE(cleaning.tooLarge);
    }
}

TEST(CleanCue, AReportRepeatedOnOneCueIsSaidOnce)
{
    // Each unclosed <i> costs the library a call, and each call reports.
    const CueCleaning cleaning = CleanCue("<i>a<i>b<i>c<i>d", kSrt, Make(Rules::kDefault));
    EXPECT_EQ("abcd", cleaning.text);
    EXPECT_EQ((std::vector<std::string>{kNoClosingI}), cleaning.reports);
}

TEST(CleanCue, ReportsOfOneCueDoNotCarryOverToTheNext)
{
    EXPECT_EQ((std::vector<std::string>{kNoClosingI}), CleanCue("<i>a", kSrt, Make(Rules::kDefault)).reports);
    EXPECT_TRUE(CleanCue("<i>a</i>", kSrt, Make(Rules::kDefault)).reports.empty());
}

TEST(CleanCue, CollectedReportsStayOutOfTheLogAndPassedOnOnesGoToIt)
{
    testlog::AndroidLogCapture log;
    const CueCleaning collected = CleanCue("<i>a", kSrt, Make(Rules::kDefault), LibraryReports::kCollect);
    EXPECT_EQ((std::vector<std::string>{kNoClosingI}), collected.reports);
    EXPECT_TRUE(log.entries().empty());

    const CueCleaning passedOn = CleanCue("<i>a", kSrt, Make(Rules::kDefault), LibraryReports::kPassOn);
    EXPECT_EQ("a", passedOn.text);
    EXPECT_TRUE(passedOn.reports.empty());
    const std::vector<testlog::AndroidEntry> entries = log.entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(ANDROID_LOG_ERROR, entries[0].priority);
    EXPECT_EQ("Kestrane", entries[0].tag);
    EXPECT_NE(std::string::npos, entries[0].text.find(std::string("] ") + kNoClosingI)) << entries[0].text;
}

TEST(CleanCue, ACueAboveTheLimitIsLeftAsItCame)
{
    struct {
        const char *name;
        size_t size;
        bool tooLarge;
    } const cases[] = {
        {"at the limit", kestrane::kCueSizeLimit, false},
        {"one byte above", kestrane::kCueSizeLimit + 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "<i>" + std::string(c.size - 3, 'x');
        const CueCleaning cleaning = CleanCue(text, kSrt, Make(Rules::kDefault));
        EXPECT_EQ(c.tooLarge, cleaning.tooLarge);
        if (c.tooLarge) {
            EXPECT_EQ(text, cleaning.text);
            EXPECT_TRUE(cleaning.reports.empty());
        } else {
            EXPECT_EQ(text.substr(3), cleaning.text);
            EXPECT_EQ((std::vector<std::string>{kNoClosingI}), cleaning.reports);
        }
    }
}

struct StoredCase {
    const char *name;
    std::string stored;
    std::string cleaned;
};

// clang-format off
const StoredCase kStoredCases[] = {
    {"unchanged cue keeps its bytes", "a\r\r\nb\rc\n", "a\r\r\nb\rc\n"},
    {"CRLF lines", "<i>a</i>\r\nb\r\n", "a\r\nb\r\n"},
    {"mixed line ends stay at their places", "<b>x</b>\ny\r\nz\r", "x\ny\r\nz\r"},
    {"doubled CR is one line end", "<i>a\r\r\nb</i>", "a\r\r\nb"},
    {"last line without a line end", "<i>a</i>\nb", "a\nb"},
    {"a line left blank is dropped", "a\r\n<i></i>\r\nb", "a\r\nb"},
    {"a line left blank of spaces is dropped", "a\n <i></i>\t\nb\n", "a\nb\n"},
    // The lines that stay take the line ends of the first lines, and the
    // last one that of the last line.
    {"first line dropped", "<i></i>\na\r\nb", "a\nb"},
    {"last line dropped", "a\r\nb\n{x}", "a\r\nb"},
    {"every line dropped", "<i></i>\r\n{x}\r\n", ""},
    {"a cue with a blank line of its own keeps what cleaning leaves", "a\n \n<i></i>\nb", "a\n \n\nb"},
    {"a single line", "<i>a</i>", "a"},
};
// clang-format on

TEST(CleanStoredCue, TableOfCases)
{
    for (const StoredCase &c : kStoredCases) {
        SCOPED_TRACE(c.name);
        const CueCleaning cleaning = CleanStoredCue(c.stored, kSrt, Make(Rules::kDefault));
        EXPECT_EQ(c.cleaned, cleaning.text);
        EXPECT_TRUE(cleaning.reports.empty());
    }
}

TEST(CleanStoredCue, TheLineEndsAreLineFeedsForTheLibrary)
{
    // A group over a CRLF is one that a line feed interrupts: it stays.
    EXPECT_EQ("{a\r\nb}c", CleanStoredCue("{a\r\nb}c", kSrt, Make(Rules::kDefault)).text);
    EXPECT_EQ("{a\rb}c", CleanStoredCue("{a\rb}c", kSrt, Make(Rules::kDefault)).text);
}

TEST(CleanStoredCue, ReportsAndTheSizeLimitAreThoseOfCleanCue)
{
    const CueCleaning reported = CleanStoredCue("<i>a\r\nb\r\n", kSrt, Make(Rules::kDefault));
    EXPECT_EQ("a\r\nb\r\n", reported.text);
    EXPECT_EQ((std::vector<std::string>{kNoClosingI}), reported.reports);

    // The limit is on the lines joined by line feeds, not on the stored
    // bytes: here "<i>" and n lines "x", 2n + 2 bytes joined, 3n + 3 stored.
    const size_t atLimit = (kestrane::kCueSizeLimit - 2) / 2;
    for (size_t n : {atLimit, atLimit + 1}) {
        SCOPED_TRACE(n);
        std::string lines;
        for (size_t i = 0; i < n; ++i) {
            lines += "x\r\n";
        }
        const CueCleaning cleaning = CleanStoredCue("<i>" + lines, kSrt, Make(Rules::kDefault));
        EXPECT_EQ(n > atLimit, cleaning.tooLarge);
        EXPECT_EQ(n > atLimit ? "<i>" + lines : lines, cleaning.text);
    }
}

} // namespace
