// The unified diff: hunks and their headers, three lines of context, edits
// joined into one hunk, lines without a line end, and empty texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/unified_diff.h"

namespace {

using kestrane::LineEdit;

// What PrintUnifiedDiff writes, under the names "old" and "new".
std::string Diff(const std::string &oldText, const std::string &newText, const std::vector<LineEdit> &edits)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        ADD_FAILURE() << "open_memstream failed";
        return "";
    }
    kestrane::PrintUnifiedDiff(out, "old", "new", oldText, newText, edits);
    std::fclose(out);
    std::string printed(buffer, size);
    std::free(buffer);
    return printed;
}

// Lines "1" to "10", with line I (from 1) written as WITH, or left out when
// WITH is null.
std::string Ten(int i = 0, const char *with = "")
{
    std::string text;
    for (int k = 1; k <= 10; ++k) {
        if (k != i) {
            text += std::to_string(k) + "\n";
        } else if (with != nullptr) {
            text += std::string(with) + "\n";
        }
    }
    return text;
}

const char kHead[] = "--- old\n+++ new\n";
const char kNoNewline[] = "\\ No newline at end of file\n";

struct DiffCase {
    const char *name;
    std::string oldText;
    std::string newText;
    std::vector<LineEdit> edits;
    std::string diff; // after the two name lines; empty: nothing at all
};

// clang-format off
const DiffCase kDiffCases[] = {
    {"no edits", Ten(), Ten(), {}, ""},
    {"edits that change nothing", Ten(), Ten(), {{0, 10, 0, 10}}, ""},
    {"a line in the middle", Ten(), Ten(5, "five"), {{4, 5, 4, 5}},
     "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
    {"the first line", Ten(), Ten(1, "one"), {{0, 1, 0, 1}}, "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n"},
    {"the last line", Ten(), Ten(10, "ten"), {{9, 10, 9, 10}}, "@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+ten\n"},
    {"a line removed", Ten(), Ten(5, nullptr), {{4, 5, 4, 4}}, "@@ -2,7 +2,6 @@\n 2\n 3\n 4\n-5\n 6\n 7\n 8\n"},
    {"edits whose contexts touch share a hunk", Ten(), "1\ntwo\n3\n4\n5\n6\n7\n8\nnine\n10\n",
     {{1, 2, 1, 2}, {8, 9, 8, 9}},
     "@@ -1,10 +1,10 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+nine\n 10\n"},
    {"edits farther apart have a hunk each", Ten(), "one\n2\n3\n4\n5\n6\n7\n8\nnine\n10\n",
     {{0, 1, 0, 1}, {8, 9, 8, 9}},
     "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-9\n+nine\n 10\n"},
    {"a hunk's new lines after an earlier removal", Ten(), "1\n3\n4\n5\n6\n7\n8\n9\nten\n",
     {{1, 2, 1, 1}, {9, 10, 8, 9}},
     "@@ -1,5 +1,4 @@\n 1\n-2\n 3\n 4\n 5\n@@ -7,4 +6,4 @@\n 7\n 8\n 9\n-10\n+ten\n"},
    {"no line end at the end", "a\nb", "a\nc", {{1, 2, 1, 2}},
     std::string("@@ -1,2 +1,2 @@\n a\n-b\n") + kNoNewline + "+c\n" + kNoNewline},
    {"only the last line end differs", "a\nb", "a\nb\n", {{1, 2, 1, 2}},
     std::string("@@ -1,2 +1,2 @@\n a\n-b\n") + kNoNewline + "+b\n"},
    {"context without a line end", "a\nb\nc", "A\nb\nc", {{0, 1, 0, 1}},
     std::string("@@ -1,3 +1,3 @@\n-a\n+A\n b\n c\n") + kNoNewline},
    {"everything removed", "a\n", "", {{0, 1, 0, 0}}, "@@ -1,1 +0,0 @@\n-a\n"},
    {"an empty old text", "", "a\n", {{0, 0, 0, 1}}, "@@ -0,0 +1,1 @@\n+a\n"},
    {"lines removed after the first", "a\nb\nc\n", "a\n", {{1, 3, 1, 1}}, "@@ -1,3 +1,1 @@\n a\n-b\n-c\n"},
    {"alike lines inside an edit are context", "1\nT\n<i>a</i>\nb\n<b>c</b>\n", "1\nT\na\nb\nc\n", {{2, 5, 2, 5}},
     "@@ -1,5 +1,5 @@\n 1\n T\n-<i>a</i>\n+a\n b\n-<b>c</b>\n+c\n"},
    {"an edit loses its alike first and last lines", "a\nb\nc\n", "a\nB\nc\n", {{0, 3, 0, 3}},
     "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
    {"a CR before the line feed is not shown", "a\r\nb\r\n", "a\r\nB\r\n", {{1, 2, 1, 2}},
     "@@ -1,2 +1,2 @@\n a\n-b\n+B\n"},
};
// clang-format on

TEST(PrintUnifiedDiff, TableOfCases)
{
    for (const DiffCase &c : kDiffCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.diff.empty() ? "" : kHead + c.diff, Diff(c.oldText, c.newText, c.edits));
    }
}

TEST(PrintUnifiedDiff, AnEditTooLargeForItsTableIsAllChanges)
{
    // The table of an edit has one cell per pair of its lines, at most 2^20.
    for (size_t lines : {size_t{1024}, size_t{1025}}) {
        SCOPED_TRACE(lines);
        std::string oldText;
        std::string newText;
        for (size_t i = 0; i < lines; ++i) {
            const bool middle = i == lines / 2;
            oldText += middle ? "same\n" : "old\n";
            newText += middle ? "same\n" : "new\n";
        }
        const std::string diff = Diff(oldText, newText, {{0, lines, 0, lines}});
        const bool context = diff.find("\n same\n") != std::string::npos;
        EXPECT_EQ(lines * lines <= (1u << 20), context);
        EXPECT_EQ(!context, diff.find("\n-same\n") != std::string::npos);
    }
}

} // namespace
