// The unified diff: hunks and their headers, three lines of context, edits
// joined into one hunk, lines split at LF alone with their CRs kept, names as
// patch reads them, and a file's diff in its own bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "text/text_encodings.h"
#include "text/unified_diff.h"

namespace {

using kestrane::DiffShown;
using kestrane::DiffSide;
using kestrane::LineEdit;

// What PRINT writes.
std::string Printed(const std::function<void(FILE *)> &print)
{
    // open_memstream sets both of these, and they are only sure to be up to date after a flush or
    // a close.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        ADD_FAILURE() << "open_memstream failed";
        return "";
    }
    print(out);
    // Has to come before the buffer is read: closing flushes the stream and settles buffer and
    // size.
    std::fclose(out);
    // Built from the size and not up to the first NUL, so the printed bytes are kept whatever they
    // are.
    std::string printed(buffer, size);
    // The stream's buffer belongs to the caller once it is closed, and comes from malloc.
    std::free(buffer);
    return printed;
}

// The diff of two texts shown as they are, under the name "f".
std::string Diff(const std::string &oldText, const std::string &newText, const std::vector<LineEdit> &edits,
                 const std::string &name = "f")
{
    return Printed([&](FILE *out) {
        const bool printed = kestrane::PrintUnifiedDiff(out, name, oldText, newText, edits);
        // The return value has to agree with the output: true exactly when something was written.
        // This is checked for every diff made through this helper.
        EXPECT_EQ(printed, std::ftell(out) > 0);
    });
}

// Lines "1" to "10", with line I (from 1) written as WITH, or left out when
// WITH is null.
std::string Ten(int i = 0, const char *with = "")
{
    std::string text;
    for (int k = 1; k <= 10; ++k) {
        // The default of 0 matches no line, so Ten() gives all ten unchanged.
        if (k != i) {
            text += std::to_string(k) + "\n";
        } else if (with != nullptr) {
            text += std::string(with) + "\n";
        }
    }
    return text;
}

const char kHead[] = "--- a/f\n+++ b/f\n";
// Follows a line that has no LF of its own, on the old side, the new side or in context. The LF
// printed before it belongs to the diff and not to the file.
const char kNoNewline[] = "\\ No newline at end of file\n";

struct DiffCase {
    const char *name;
    std::string oldText;
    std::string newText;
    // Such a line can be shorter than a line of the diff, which ends at LF alone. In
    // "x\r<i>a</i>\nrest\n" the edit {1, 2, 1, 1} removes only the tagged part with its LF, yet
    // the diff has to take out both lines and put in "x\rrest".
    std::vector<LineEdit> edits; // of the lines that end at CR, LF or both
    std::string diff;            // after the two name lines; empty: nothing at all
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
    {"the last line end goes", "a\n", "a", {{0, 1, 0, 1}}, std::string("@@ -1,1 +1,1 @@\n-a\n+a\n") + kNoNewline},
    {"context without a line end", "a\nb\nc", "A\nb\nc", {{0, 1, 0, 1}},
     std::string("@@ -1,3 +1,3 @@\n-a\n+A\n b\n c\n") + kNoNewline},
    {"everything removed", "a\n", "", {{0, 1, 0, 0}}, "@@ -1,1 +0,0 @@\n-a\n"},
    {"an empty old text", "", "a\n", {{0, 0, 0, 1}}, "@@ -0,0 +1,1 @@\n+a\n"},
    {"lines removed after the first", "a\nb\nc\n", "a\n", {{1, 3, 1, 1}}, "@@ -1,3 +1,1 @@\n a\n-b\n-c\n"},
    {"alike lines inside an edit are context", "1\nT\n<i>a</i>\nb\n<b>c</b>\n", "1\nT\na\nb\nc\n", {{2, 5, 2, 5}},
     "@@ -1,5 +1,5 @@\n 1\n T\n-<i>a</i>\n+a\n b\n-<b>c</b>\n+c\n"},
    {"an edit loses its alike first and last lines", "a\nb\nc\n", "a\nB\nc\n", {{0, 3, 0, 3}},
     "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
    // Line ends as the file has them: patch compares every byte.
    {"CRLF stays CRLF", "a\r\nb\r\n", "a\r\nB\r\n", {{1, 2, 1, 2}}, "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\r\n"},
    {"a doubled CR and a blank line", "t\r\r\n<i>x</i>\r\r\n\r\r\nz\r\r\n", "t\r\r\nx\r\r\n\r\r\nz\r\r\n",
     {{1, 2, 1, 2}}, "@@ -1,4 +1,4 @@\n t\r\r\n-<i>x</i>\r\r\n+x\r\r\n \r\r\n z\r\r\n"},
    {"CR line ends make one line", "<i>a</i>\rb\rc\r", "a\rb\rc\r", {{0, 1, 0, 1}},
     std::string("@@ -1,1 +1,1 @@\n-<i>a</i>\rb\rc\r\n") + kNoNewline + "+a\rb\rc\r\n" + kNoNewline},
    {"a line after a CR alone starts within a line", "a\n\r<i>b</i>\nc\n", "a\n\rb\nc\n", {{2, 3, 2, 3}},
     "@@ -1,3 +1,3 @@\n a\n-\r<i>b</i>\n+\rb\n c\n"},
    {"lines removed after a CR take in the rest of the line", "x\r<i>a</i>\nrest\nz\n", "x\rrest\nz\n",
     {{1, 2, 1, 1}}, "@@ -1,3 +1,2 @@\n-x\r<i>a</i>\n-rest\n+x\rrest\n z\n"},
    {"edits within one line become one", "<i>a</i>\r<b>b</b>\rc\nd\n", "a\rb\rc\nd\n", {{0, 1, 0, 1}, {1, 2, 1, 2}},
     "@@ -1,2 +1,2 @@\n-<i>a</i>\r<b>b</b>\rc\n+a\rb\rc\n d\n"},
    {"edits on next lines make one change", "<i>a</i>\r\nb\r<u>c</u>\n", "a\r\nb\rc\n",
     {{0, 1, 0, 1}, {2, 3, 2, 3}}, "@@ -1,2 +1,2 @@\n-<i>a</i>\r\n-b\r<u>c</u>\n+a\r\n+b\rc\n"},
};
// clang-format on

TEST(PrintUnifiedDiff, TableOfCases)
{
    for (const DiffCase &c : kDiffCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.diff.empty() ? "" : kHead + c.diff, Diff(c.oldText, c.newText, c.edits));
    }
}

// A tab, a quote, a backslash or a control byte puts the name in quotes with escapes, in octal
// where there is no short form. A space needs only the tab after the name, and the bytes of an
// accented letter stay as they are.
TEST(PrintUnifiedDiff, NamesAsPatchReadsThem)
{
    const struct {
        std::string name;
        std::string shown; // as a/SHOWN, and b/ for a/
    } kNames[] = {
        {"dir/f.srt", "a/dir/f.srt"},
        {"./f.srt", "a/./f.srt"},
        // patch ends a name at a space that no tab follows.
        {"my film/a b.srt", "a/my film/a b.srt\t"},
        {"t\tb.srt", "\"a/t\\tb.srt\""},
        {"q\"u\\o", "\"a/q\\\"u\\\\o\""},
        {"l\ni\rn\x01"
         "e\x7f",
         "\"a/l\\ni\\rn\\001e\\177\""},
        {"caf\xC3\xA9 .srt", "a/caf\xC3\xA9 .srt\t"},
    };
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.name);
        std::string header = "--- " + c.shown + "\n+++ " + c.shown + "\n";
        // Finds the first "a/" after "+++", which is the prefix even if the name holds another
        // "a/", as "my film/a b.srt" does.
        header[header.find("a/", header.find("+++"))] = 'b';
        EXPECT_EQ(header + "@@ -1,1 +1,1 @@\n-a\n+b\n", Diff("a\n", "b\n", {{0, 1, 0, 1}}, c.name));
    }
}

// 1024 by 1024 lines fill the table exactly, and 1025 by 1025 is 1050625 cells, over the limit of
// 1048576. The pair pins both sides of that boundary.
TEST(PrintUnifiedDiff, AnEditTooLargeForItsTableIsAllChanges)
{
    // The table of an edit has one cell per pair of its lines, at most 2^20.
    for (size_t lines : {size_t{1024}, size_t{1025}}) {
        SCOPED_TRACE(lines);
        std::string oldText;
        std::string newText;
        for (size_t i = 0; i < lines; ++i) {
            // The only line the two texts have in common, so whether it appears as context tells
            // if the lines were compared.
            const bool middle = i == lines / 2;
            oldText += middle ? "same\n" : "old\n";
            newText += middle ? "same\n" : "new\n";
        }
        const std::string diff = Diff(oldText, newText, {{0, lines, 0, lines}});
        const bool context = diff.find("\n same\n") != std::string::npos;
        EXPECT_EQ(lines * lines <= (1u << 20), context);
        // Without the table the common line is not recognised and has to appear among the removed
        // ones instead.
        EXPECT_EQ(!context, diff.find("\n-same\n") != std::string::npos);
    }
}

// A file's diff: its texts in ENCODING, the second line cleaned.
struct FileCase {
    const char *name;
    kestrane::TextEncoding encoding;
    // Both texts are UTF-8 or raw bytes as the program holds them, while diff has the bytes
    // expected in the output, so é is two bytes here and one in the CP1252 row.
    std::string oldText;
    std::string newText;
    // UTF-16 and UTF-32 fall back to UTF-8 text: a line feed takes two or four bytes there, so a
    // tool that splits at the single byte LF would cut through characters.
    DiffShown shown;
    std::string diff; // after the two name lines
};

TEST(PrintFileDiff, ShowsTheFilesOwnBytesWherePatchCanApplyThem)
{
    // clang-format off
    const FileCase kCases[] = {
        {"UTF-8 with its mark", {"\xEF\xBB\xBF", "", false, 0}, "1\r\n<i>a</i>\r\n", "1\r\na\r\n",
         DiffShown::kFileBytes, "@@ -1,2 +1,2 @@\n \xEF\xBB\xBF" "1\r\n-<i>a</i>\r\n+a\r\n"},
        {"bytes of no known encoding", {"", "", true, 0}, "\xE9t\xE9\n<i>\xE0</i>\n", "\xE9t\xE9\n\xE0\n",
         DiffShown::kFileBytes, "@@ -1,2 +1,2 @@\n \xE9t\xE9\n-<i>\xE0</i>\n+\xE0\n"},
        {"CP1252", {"", "CP1252", false, 0}, "caf\xC3\xA9\n<i>\xC3\xA0</i>\n", "caf\xC3\xA9\n\xC3\xA0\n",
         DiffShown::kFileBytes, "@@ -1,2 +1,2 @@\n caf\xE9\n-<i>\xE0</i>\n+\xE0\n"},
        // The second byte of one character is a '{'.
        {"SHIFT_JIS", {"", "SHIFT_JIS", false, 0}, "\xE6\x97\xA5\xE6\x9C\xAC\n<i>\xE8\xAA\x9E</i>\n",
         "\xE6\x97\xA5\xE6\x9C\xAC\n\xE8\xAA\x9E\n", DiffShown::kFileBytes,
         "@@ -1,2 +1,2 @@\n \x93\xFA\x96\x7B\n-<i>\x8C\xEA</i>\n+\x8C\xEA\n"},
        {"UTF-16 as UTF-8 text", {"\xFF\xFE", "UTF-16LE", false, 0}, "caf\xC3\xA9\n<i>a</i>\n", "caf\xC3\xA9\na\n",
         DiffShown::kUtf8Text, "@@ -1,2 +1,2 @@\n caf\xC3\xA9\n-<i>a</i>\n+a\n"},
        {"UTF-32 as UTF-8 text", {"", "UTF-32BE", false, 0}, "x\n<i>a</i>\n", "x\na\n", DiffShown::kUtf8Text,
         "@@ -1,2 +1,2 @@\n x\n-<i>a</i>\n+a\n"},
        {"nothing changed", {"", "CP1252", false, 0}, "x\na\n", "x\na\n", DiffShown::kNothing, ""},
    };
    // clang-format on
    for (const FileCase &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string oldBytes;
        std::string newBytes;
        std::string error;
        // The bytes come from the same encoder for both sides, so a row states its text once and
        // the two forms cannot drift apart.
        ASSERT_TRUE(kestrane::EncodeSubtitleText(c.oldText, c.encoding, &oldBytes, &error)) << error;
        ASSERT_TRUE(kestrane::EncodeSubtitleText(c.newText, c.encoding, &newBytes, &error)) << error;
        DiffShown shown = DiffShown::kNothing;
        const std::string diff = Printed([&](FILE *out) {
            // The same edit serves every row. In the last row the second line is alike on both
            // sides, so the edit comes to nothing and kNothing is expected.
            shown = kestrane::PrintFileDiff(out, "f", c.encoding, DiffSide{c.oldText, oldBytes},
                                            DiffSide{c.newText, newBytes}, {{1, 2, 1, 2}});
        });
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.diff.empty() ? "" : kHead + c.diff, diff);
    }
}

} // namespace
