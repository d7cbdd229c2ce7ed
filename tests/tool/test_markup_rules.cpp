// The markup rules: what each format's scan finds in a cue text and what it
// leaves as text, the rules given on the command line, markers that never
// close, and joins that would make an escape.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/markup_rules.h"

namespace {

using kestrane::MarkupRules;
using kestrane::MarkupScan;
using kestrane::SubtitleFormat;

constexpr SubtitleFormat kSrt = SubtitleFormat::kSubRip;
constexpr SubtitleFormat kVtt = SubtitleFormat::kWebVtt;
constexpr SubtitleFormat kAss = SubtitleFormat::kAss;

// Names a rule set instead of holding one, so that a table row stays a plain value. Make builds a
// new MarkupRules from the name for every row, and no row can see what another changed.
enum class Rules {
    kDefault,
    kKeepPosition,
    kNoTags,
    kNoBraces,
    kTagC,     // --tag c
    kTagI,     // --tag i
    kTagSpan,  // --tag span
    kSquare,   // --brace [ ]
    kParens,   // --brace (( ))
    kTwoPairs, // --brace [ ] --brace < >, and --no-tags
};

// Changes only what the case names, so the fields a case does not touch keep their defaults. The
// switch has no default label, and an enumerator without a case would give the plain default
// rules.
MarkupRules Make(Rules which)
{
    // Taken by value, so the changes below stay in this copy.
    MarkupRules rules = kestrane::DefaultMarkupRules();
    switch (which) {
    case Rules::kDefault:
        break;
    case Rules::kKeepPosition:
        rules.keepPosition = true;
        break;
    case Rules::kNoTags:
        rules.removeTags = false;
        break;
    case Rules::kNoBraces:
        rules.removeBraces = false;
        break;
    case Rules::kTagC:
        // Naming a tag replaces the format's own tags and does not add to them: the kTagC row for
        // SubRip expects "<i>k</i>" to stay, although the defaults would remove it. Braces are
        // still removed, as the ASS row for span shows.
        kestrane::AddNamedTag(&rules, "c");
        break;
    case Rules::kTagI:
        kestrane::AddNamedTag(&rules, "i");
        break;
    case Rules::kTagSpan:
        kestrane::AddNamedTag(&rules, "span");
        break;
    case Rules::kSquare:
        // The assignment drops the built-in groups as well. With this set "[music]" goes but
        // "{\an8}" stays as text, and in ASS a drawing after "{\p1}" stays too. Tags are still
        // removed.
        rules.braces = {{"[", "]"}};
        break;
    case Rules::kParens:
        // Markers may be longer than one byte. In "((a)) b)) ((c" the first pair goes, while the
        // lone "))" and the "((" that never closes stay.
        rules.braces = {{"((", "))"}};
        break;
    case Rules::kTwoPairs:
        // Tags are switched off here so that "<i>" can only be taken by the "<" and ">" pair. From
        // "[a]<i>b</i>[c" the three closed groups go and "b[c" is left.
        rules.braces = {{"[", "]"}, {"<", ">"}};
        rules.removeTags = false;
        break;
    }
    return rules;
}

// TEXT without the spans the scan found.
std::string Removed(const std::string &text, const MarkupScan &scan)
{
    // Copies the gaps between the spans. For "<i>a</i>" with spans 0 to 3 and 4 to 8, the gap from
    // 3 to 4 gives "a" and nothing is left after 8.
    std::string out;
    size_t at = 0;
    for (const kestrane::MarkupSpan &span : scan.spans) {
        // Spans must come in ascending order and must not overlap, but they may touch, so AT can
        // equal the next begin. If a span began earlier, the unsigned length in the append below
        // would wrap round and copy the rest of the text.
        EXPECT_LE(at, span.begin);
        // An empty span would remove nothing, so the scan must not report one.
        EXPECT_LT(span.begin, span.end);
        out.append(text, at, span.begin - at);
        at = span.end;
    }
    // Without spans AT is still 0 and the whole text comes back. A last span that ends the text
    // leaves AT at its size, where substr gives an empty string.
    return out + text.substr(at);
}

// One row of the table. The cleaned text is what remains once the reported spans are cut out, so a
// row checks where the spans lie without listing offsets.
struct RuleCase {
    const char *name;
    SubtitleFormat format;
    Rules rules;
    // A std::string and not a C string, because one row has a NUL byte inside its text and gives
    // the length, 6, itself.
    std::string text;
    std::string cleaned;
    // Empty when the scan must report no such marker. Otherwise it is the full message, which also
    // checks where the marker begins and where its line is cut.
    std::string unclosed; // the words for a marker that never closes
};

// clang-format off
const RuleCase kRuleCases[] = {
    // SubRip: its five tags exactly, override groups, and nothing else.
    {"SubRip braces without a backslash are text", kSrt, Rules::kDefault,
     "{sighs} I said {the password}", "{sighs} I said {the password}", ""},
    {"SubRip override group", kSrt, Rules::kDefault, "{\\an8}Hi", "Hi", ""},
    {"SubRip override groups among text", kSrt, Rules::kDefault, "{\\i1}a{\\i0} {b}", "a {b}", ""},
    {"SubRip '<b' with words after it is text", kSrt, Rules::kDefault, "a<b and c>d", "a<b and c>d", ""},
    {"SubRip tags in any letter case", kSrt, Rules::kDefault, "<B>a</B> <I>b</i> <U>c</u><S>d</s>", "a b cd", ""},
    {"SubRip tags with spaces or attributes are text", kSrt, Rules::kDefault,
     "<b >x</b > <i class=y>z</i>", "<b >x</b > <i class=y>z", ""},
    {"SubRip other tags are text", kSrt, Rules::kDefault, "<br> <bold> <span>x</span>", "<br> <bold> <span>x</span>", ""},
    {"SubRip font with a quoted '>'", kSrt, Rules::kDefault, "<font face=\"a>b\">x</font>", "x", ""},
    {"SubRip font with single quotes", kSrt, Rules::kDefault, "<FONT color='a>b'>x</Font>", "x", ""},
    {"SubRip font with an apostrophe in a bare value", kSrt, Rules::kDefault, "<font face=O'Brien>x", "x", ""},
    {"SubRip font without attributes", kSrt, Rules::kDefault, "<font>x</FONT>", "x", ""},
    {"SubRip word that starts with font", kSrt, Rules::kDefault, "<fontx>y <font", "<fontx>y <font", ""},
    {"SubRip font that never closes", kSrt, Rules::kDefault, "<i>a</i> <font color=red",
     "a <font color=red", "a tag that never closes: <font color=red"},
    {"SubRip font whose quote never closes", kSrt, Rules::kDefault, "<font color=\"red>x</font>",
     "<font color=\"red>x", "a tag that never closes: <font color=\"red>x</font>"},
    {"SubRip font does not run past its line", kSrt, Rules::kDefault, "<font color=red\n>x</font>",
     "<font color=red\n>x", "a tag that never closes: <font color=red"},
    {"SubRip tags across lines", kSrt, Rules::kDefault, "<i>one\r\ntwo</i>", "one\r\ntwo", ""},
    {"SubRip group that never closes", kSrt, Rules::kDefault, "{\\an8 Hi", "{\\an8 Hi",
     "a group that never closes: {\\an8 Hi"},
    {"SubRip group does not run past its line", kSrt, Rules::kDefault, "{\\an8\n}Hi", "{\\an8\n}Hi",
     "a group that never closes: {\\an8"},
    {"SubRip tag name followed by a NUL byte", kSrt, Rules::kDefault, std::string("<I\0x>y", 6),
     std::string("<I\0x>y", 6), ""},
    {"SubRip entities are text", kSrt, Rules::kDefault, "&lt;i&gt;", "&lt;i&gt;", ""},
    // WebVTT: every tag by the tokenizer; braces and entities are text.
    {"WebVTT braces are text", kVtt, Rules::kDefault, "function() { return 1; }", "function() { return 1; }", ""},
    {"WebVTT override group is text", kVtt, Rules::kDefault, "{\\an8}Hi", "{\\an8}Hi", ""},
    {"WebVTT classes and voices", kVtt, Rules::kDefault, "<v Bob><c.yellow>Hi</c></v>", "Hi", ""},
    {"WebVTT time stamps", kVtt, Rules::kDefault, "a <00:00:01.500>b", "a b", ""},
    {"WebVTT any name", kVtt, Rules::kDefault, "<ruby>x<rt>y</rt></ruby> <lang en>z</lang> <b and c>", "xy z ", ""},
    {"WebVTT tag across lines", kVtt, Rules::kDefault, "<v.loud Bob\nSmith>Hi", "Hi", ""},
    {"WebVTT entities stay as written", kVtt, Rules::kDefault, "a &lt; b &amp; c", "a &lt; b &amp; c", ""},
    {"WebVTT '<' without a '>'", kVtt, Rules::kDefault, "<i>a</i> < b", "a < b", "a tag that never closes: < b"},
    // ASS/SSA: every block, drawings, SubRip's tags; the escapes are text.
    {"ASS override blocks", kAss, Rules::kDefault, "{\\i1}Hi{\\i0} there", "Hi there", ""},
    {"ASS comment block", kAss, Rules::kDefault, "{a comment}Hi{}", "Hi", ""},
    {"ASS escapes stay", kAss, Rules::kDefault, "one\\Ntwo\\nthree\\hfour", "one\\Ntwo\\nthree\\hfour", ""},
    {"ASS drawing to \\p0", kAss, Rules::kDefault, "{\\p1}m 0 0 l 100 0 100 100{\\p0}Shape", "Shape", ""},
    {"ASS drawing to the end of the line", kAss, Rules::kDefault, "a{\\an8\\p2}m 0 0 l 1 1", "a", ""},
    {"ASS drawing through a block that does not end it", kAss, Rules::kDefault,
     "{\\p1}m 0 0{\\c&HFF&}l 5 5{\\p0}after", "after", ""},
    {"ASS drawing ends with its line", kAss, Rules::kDefault, "{\\p1}m 0 0\nText", "\nText", ""},
    {"ASS \\pos and \\pbo draw nothing", kAss, Rules::kDefault, "{\\pos(1,2)\\pbo3}Moved", "Moved", ""},
    {"ASS the last \\p of a block counts", kAss, Rules::kDefault, "{\\p1\\p0}Text", "Text", ""},
    {"ASS SubRip's tags", kAss, Rules::kDefault, "<I>Hi</i> a<b and c>d", "Hi a<b and c>d", ""},
    {"ASS block that never closes", kAss, Rules::kDefault, "Hi {\\i1 there", "Hi {\\i1 there",
     "a group that never closes: {\\i1 there"},
    // --keep-position: \anN and \pos(...) stay in their group.
    {"keep position: other overrides go", kSrt, Rules::kKeepPosition, "{\\an8\\i1}Hi", "{\\an8}Hi", ""},
    {"keep position: before and after", kSrt, Rules::kKeepPosition, "{\\b1\\pos(10,20)\\i1\\an2}x",
     "{\\pos(10,20)\\an2}x", ""},
    {"keep position: a group without one goes", kSrt, Rules::kKeepPosition, "{\\i1}Hi{\\i0}", "Hi", ""},
    {"keep position: a kept group stays as it is", kSrt, Rules::kKeepPosition, "{\\an8}Hi", "{\\an8}Hi", ""},
    {"keep position: \\pos without its ')' goes", kSrt, Rules::kKeepPosition, "{\\pos(1,2}Hi", "Hi", ""},
    {"keep position: an ASS comment goes", kAss, Rules::kKeepPosition, "{note\\an8}x", "{\\an8}x", ""},
    {"keep position: an ASS drawing goes", kAss, Rules::kKeepPosition, "{\\an8\\p1}m 0 0{\\p0}x", "{\\an8}x", ""},
    // --no-tags and --no-braces.
    {"no tags", kSrt, Rules::kNoTags, "<i>{\\an8}a</i>", "<i>a</i>", ""},
    {"no tags: an unclosed tag is no markup", kSrt, Rules::kNoTags, "<font color=red", "<font color=red", ""},
    {"no braces", kSrt, Rules::kNoBraces, "<i>{\\an8}a</i>", "{\\an8}a", ""},
    {"no braces keeps an ASS drawing", kAss, Rules::kNoBraces, "{\\p1}m 0 0{\\p0}<i>x</i>", "{\\p1}m 0 0{\\p0}x", ""},
    {"no braces in WebVTT", kVtt, Rules::kNoBraces, "<i>{x}</i>", "{x}", ""},
    // --tag: only the named tags, in every format.
    {"tag in SubRip, any case, with a class", kSrt, Rules::kTagC, "<C.x>Hi</c> <i>k</i>", "Hi <i>k</i>", ""},
    {"tag in SubRip with attributes", kSrt, Rules::kTagI, "<i class=\"a>b\">x</I> <b>y</b>", "x <b>y</b>", ""},
    {"tag in WebVTT, as written", kVtt, Rules::kTagI, "<i>a</i> <I>b</I> <c>d</c>", "a <I>b</I> <c>d</c>", ""},
    {"tag in WebVTT with a class across lines", kVtt, Rules::kTagC, "<c.a\nb>x</c>", "x", ""},
    {"tag in WebVTT that never closes", kVtt, Rules::kTagC, "<c.x y", "<c.x y", "a tag that never closes: <c.x y"},
    {"tag in ASS", kAss, Rules::kTagSpan, "{\\i1}<SPAN style=x>a</span> <i>b</i>", "a <i>b</i>", ""},
    {"tag name that only begins the word", kSrt, Rules::kTagSpan, "<spanner>x</span >", "<spanner>x</span >", ""},
    // --brace: only the given groups, on their line, in every format.
    {"brace pair in SubRip", kSrt, Rules::kSquare, "[music] {\\an8}<i>la</i>", " {\\an8}la", ""},
    {"brace pair in WebVTT", kVtt, Rules::kSquare, "[x]<i>a</i>", "a", ""},
    {"brace pair in ASS", kAss, Rules::kSquare, "[x]{\\p1}m 0 0", "{\\p1}m 0 0", ""},
    {"brace pair does not run past its line", kSrt, Rules::kSquare, "[a\nb]c [d]", "[a\nb]c ", ""},
    {"brace pair that never closes is text", kSrt, Rules::kSquare, "[a [b", "[a [b", ""},
    {"brace pair to the next CLOSE", kSrt, Rules::kSquare, "[a [b] c]", " c]", ""},
    {"brace markers of two bytes", kSrt, Rules::kParens, "((a)) b)) ((c", " b)) ((c", ""},
    {"two brace pairs and no tags", kSrt, Rules::kTwoPairs, "[a]<i>b</i>[c", "b[c", ""},
};
// clang-format on

TEST(ScanMarkup, TableOfRulesPerFormat)
{
    // One scan serves all rows, so each row also depends on ScanMarkup clearing what the row
    // before it left.
    MarkupScan scan;
    for (const RuleCase &c : kRuleCases) {
        // Puts the row's name into each failure message below, since all rows fail at the same
        // source lines.
        SCOPED_TRACE(c.name);
        kestrane::ScanMarkup(c.text, c.format, Make(c.rules), &scan);
        EXPECT_EQ(c.cleaned, Removed(c.text, scan));
        // npos means that nothing was left open, and it is mapped to the empty string before
        // UnclosedMarkup could be called with it as an offset.
        EXPECT_EQ(c.unclosed,
                  scan.unclosed == std::string::npos ? "" : kestrane::UnclosedMarkup(c.text, scan.unclosed));
    }
}

// Checks the name the scan gives for a tag that was opened and not closed. Opening and closing
// names match in any letter case, so "<I>a</i><i>b" reports only the second tag. A closing tag
// with no opening one is not reported, and it does not count for a tag opened later: "</b><b>a"
// still gives "b".
TEST(ScanMarkup, SubRipTagsOpenedAndNeverClosed)
{
    const struct {
        const char *text;
        // The name in lower case without its brackets or attributes, or empty when each opened tag
        // was closed.
        const char *unmatched;
    } cases[] = {
        {"<i>a</i>", ""},    {"<i>a<i>b", "i"},           {"<I>a</i><i>b", "i"},
        {"a</i>b</I>c", ""}, {"<font color=x>a", "font"}, {"<b><i>a</i>", "b"},
        {"</b><b>a", "b"},
    };
    MarkupScan scan;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kestrane::ScanMarkup(c.text, kSrt, kestrane::DefaultMarkupRules(), &scan);
        // Converted to a std::string so that the comparison is by content.
        EXPECT_EQ(c.unmatched, std::string(scan.unmatched));
    }
}

TEST(ScanMarkup, AScanStartsAfresh)
{
    // The same object goes through both scans on purpose, as what the first one leaves behind is
    // what the second must clear.
    MarkupScan scan;
    // Gives the first scan something to report: a removed tag that is never closed, and a font tag
    // without its ">".
    kestrane::ScanMarkup("<i>a <font x", kSrt, kestrane::DefaultMarkupRules(), &scan);
    // Without a span from the first scan, the emptiness checked below would prove nothing.
    ASSERT_FALSE(scan.spans.empty());
    kestrane::ScanMarkup("plain", kSrt, kestrane::DefaultMarkupRules(), &scan);
    EXPECT_TRUE(scan.spans.empty());
    EXPECT_EQ(std::string::npos, scan.unclosed);
    EXPECT_TRUE(scan.unmatched.empty());
}

// The line is 24 bytes repeated 2000 times, 48,000 bytes with thousands of markers. A scan that
// searched to the line's end again for each marker would do work that grows with the square of the
// length.
TEST(ScanMarkup, ManyMarkersThatNeverCloseOnOneLine)
{
    // Each would search to the line's end; all of them stay as text, and
    // the first is the one reported.
    const std::string line = "[a <font color=\"x {\\an8 ";
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += line;
    }
    // A second line with markers that do close shows that the scan recovers after the newline, and
    // that giving up on one line does not carry over to the next.
    text += "\n<i>x</i>[y]";
    MarkupScan scan;
    MarkupRules rules = kestrane::DefaultMarkupRules();
    kestrane::ScanMarkup(text, kSrt, rules, &scan);
    // The first line must come back whole, newline included. "[y]" stays because square brackets
    // are no markers under the default rules.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1) + "x[y]", Removed(text, scan));
    // The offset of the first "<font", just after the three bytes "[a ". The bracket before it is
    // plain text here and is not counted.
    EXPECT_EQ(3u, scan.unclosed);
    // The only "]" stands on the second line. If the pair's search ran past the newline, the first
    // "[" would take everything up to "[y]"; instead only "[y]" goes.
    rules.braces = {{"[", "]"}};
    kestrane::ScanMarkup(text, kSrt, rules, &scan);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1) + "x", Removed(text, scan));
}

// A removal brings two pieces of text together, and the new neighbours may read as an escape that
// was not there before. The call gets the text after the removal and the place of the seam, and
// answers for that one seam.
TEST(JoinMakesEscape, EscapesThatARemovalWouldJoin)
{
    const struct {
        const char *name;
        SubtitleFormat format;
        std::string cleaned;
        // The index of the first byte after the seam. In "a &lt; b" offset 4 lies between "l" and
        // "t", so the entity exists only through the join. In "&amp;x" offset 5 lies after the
        // ";", and the entity was already whole. At offset 0 nothing stands before the seam.
        size_t offset;
        bool escape;
    } cases[] = {
        {"WebVTT entity joined in its name", kVtt, "a &lt; b", 4, true},
        {"WebVTT entity joined after '&'", kVtt, "&amp;", 1, true},
        {"WebVTT entity joined before ';'", kVtt, "&amp;", 4, true},
        {"WebVTT entity joined after it ends", kVtt, "&amp;x", 5, false},
        {"WebVTT '&' and ';' with no name between", kVtt, "&;", 1, false},
        {"WebVTT numeric entity", kVtt, "&#60;", 2, true},
        {"WebVTT a space between", kVtt, "& amp;", 2, false},
        {"SubRip has no entities", kSrt, "&amp;", 2, false},
        {"ASS line break", kAss, "a\\Nb", 2, true},
        {"ASS hard space", kAss, "a\\hb", 2, true},
        {"ASS other letter", kAss, "a\\xb", 2, false},
        {"ASS at the text's start", kAss, "\\N", 0, false},
        {"WebVTT backslash", kVtt, "a\\Nb", 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.escape, kestrane::JoinMakesEscape(c.cleaned, c.offset, c.format));
    }
}

// The words go into a message of one line, so the excerpt stops at the line's end and a control
// byte is shown as "?". The marker at the offset decides between "tag" and "group".
TEST(UnclosedMarkup, ShortAndPrintable)
{
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // "b" is one. The offset 1 skips the "x" before the tag.
    EXPECT_EQ("a tag that never closes: <font a=\"?b", kestrane::UnclosedMarkup("x<font a=\"\x01"
                                                                                "b\r\nmore",
                                                                                1));
    // Cut to a few dozen bytes, never inside a UTF-8 character.
    const std::string long_ = "{\\" + std::string(37, 'a') + "\xC3\xA9" + "tail";
    // "{\" and 37 letters fill bytes 0 to 38, and the two-byte character takes bytes 39 and 40. A
    // cut after 40 bytes would split it, so it is dropped whole and 39 bytes are kept.
    const std::string words = kestrane::UnclosedMarkup(long_, 0);
    EXPECT_EQ("a group that never closes: {\\" + std::string(37, 'a'), words);
}

} // namespace
