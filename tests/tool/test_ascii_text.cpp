// The text helpers where they are not obvious: lines split at every kind of
// line end, and letter case folded for ASCII letters only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ascii_text.h"

namespace {

// Each line as its text and its line end, "TEXT|END" with CR and LF as r
// and n.
std::vector<std::string> Shown(const std::string &text)
{
    std::vector<std::string> shown;
    for (const kestrane::Line &line : kestrane::SplitLines(text)) {
        std::string ending;
        for (const char *p = line.ending; *p != '\0'; ++p) {
            ending += *p == '\r' ? 'r' : 'n';
        }
        shown.push_back(kestrane::LineText(text, line) + "|" + ending);
    }
    return shown;
}

TEST(SplitLines, TableOfCases)
{
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"no line end", "a", {"a|"}},
        {"a line end alone", "\n", {"|n"}},
        {"no empty line after the last line end", "a\nb\n", {"a|n", "b|n"}},
        {"CRLF", "a\r\nb", {"a|rn", "b|"}},
        {"CR", "a\rb\r", {"a|r", "b|r"}},
        {"a doubled CR before LF is one line end", "a\r\r\nb", {"a|rrn", "b|"}},
        {"two CRs without LF are two", "a\r\rb", {"a|r", "|r", "b|"}},
        {"three CRs and LF", "a\r\r\r\nb", {"a|r", "|rrn", "b|"}},
        {"LF then CR", "a\n\rb", {"a|n", "|r", "b|"}},
        {"blank lines keep their spaces", " \t\n\n", {" \t|n", "|n"}},
        {"NUL is text", std::string("a\0b\n", 4), {std::string("a\0b|n", 5)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lines, Shown(c.text));
    }
}

TEST(LowerAscii, OnlyTheLettersAToZFold)
{
    EXPECT_EQ("@az[`az{", kestrane::LowerAscii("@AZ[`az{"));
    // Latin-1 and UTF-8 capitals stay as they are.
    EXPECT_EQ("\xC9\xC3\x89", kestrane::LowerAscii("\xC9\xC3\x89"));
    EXPECT_TRUE(kestrane::EqualsAsciiNoCase("Script INFO", "script info"));
    EXPECT_FALSE(kestrane::EqualsAsciiNoCase("\xC9", "\xE9"));
    EXPECT_FALSE(kestrane::EqualsAsciiNoCase("[", "{"));
    EXPECT_FALSE(kestrane::EqualsAsciiNoCase("Text", "Tex"));
}

} // namespace
