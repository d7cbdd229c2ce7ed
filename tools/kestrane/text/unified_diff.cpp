// A unified diff, as diff -u prints it, of two texts whose differing lines
// are known.

#include "text/unified_diff.h"

#include <algorithm>
#include <cstdint>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

// A unified diff of two texts whose differences lie within given edits,
// as diff -u shows it: the lines that an edit leaves alike are context, and
// each group of changed lines is its old lines, then its new ones.
class DiffPrinter {
public:
    DiffPrinter(FILE *out, const std::string &oldText, const std::string &newText)
        : out_(out), old_(oldText), new_(newText), oldLines_(SplitLines(oldText)), newLines_(SplitLines(newText))
    {
    }

    void Print(const std::string &oldName, const std::string &newName, const std::vector<LineEdit> &edits)
    {
        std::vector<LineEdit> trimmed;
        for (LineEdit edit : edits) {
            while (edit.oldBegin < edit.oldEnd && edit.newBegin < edit.newEnd && Alike(edit.oldBegin, edit.newBegin)) {
                ++edit.oldBegin;
                ++edit.newBegin;
            }
            while (edit.oldBegin < edit.oldEnd && edit.newBegin < edit.newEnd &&
                   Alike(edit.oldEnd - 1, edit.newEnd - 1)) {
                --edit.oldEnd;
                --edit.newEnd;
            }
            if (edit.oldBegin < edit.oldEnd || edit.newBegin < edit.newEnd) {
                trimmed.push_back(edit);
            }
        }
        if (trimmed.empty()) {
            return;
        }
        std::fprintf(out_, "--- %s\n+++ %s\n", oldName.c_str(), newName.c_str());
        for (size_t e = 0; e < trimmed.size();) {
            // One hunk holds the edits whose contexts touch.
            size_t last = e;
            while (last + 1 < trimmed.size() && trimmed[last + 1].oldBegin - trimmed[last].oldEnd <= 2 * kContext) {
                ++last;
            }
            Hunk(trimmed, e, last);
            e = last + 1;
        }
    }

private:
    static constexpr size_t kContext = 3;

    bool Alike(size_t oldIndex, size_t newIndex) const
    {
        const Line &a = oldLines_[oldIndex];
        const Line &b = newLines_[newIndex];
        return a.end - a.begin == b.end - b.begin && (*a.ending == '\0') == (*b.ending == '\0') &&
               old_.compare(a.begin, a.end - a.begin, new_, b.begin, b.end - b.begin) == 0;
    }

    void PrintLine(char mark, const std::string &text, const Line &line)
    {
        std::fprintf(out_, "%c%.*s\n", mark, static_cast<int>(line.end - line.begin), text.data() + line.begin);
        if (*line.ending == '\0') {
            std::fputs("\\ No newline at end of file\n", out_);
        }
    }

    // A line alike in both: first the changes before it.
    void Context(size_t oldIndex)
    {
        Flush();
        PrintLine(' ', old_, oldLines_[oldIndex]);
    }

    void Flush()
    {
        for (size_t i : removed_) {
            PrintLine('-', old_, oldLines_[i]);
        }
        for (size_t i : added_) {
            PrintLine('+', new_, newLines_[i]);
        }
        removed_.clear();
        added_.clear();
    }

    // The lines of one edit: those of a longest run of alike lines in both
    // are context, the others changes. Cues have few lines; a block too large
    // for the table is all changes.
    void Edit(const LineEdit &edit)
    {
        const size_t n = edit.oldEnd - edit.oldBegin;
        const size_t m = edit.newEnd - edit.newBegin;
        std::vector<uint32_t> longest;
        if (n * m <= 1 << 20) {
            longest.assign((n + 1) * (m + 1), 0);
            for (size_t i = n; i-- > 0;) {
                for (size_t j = m; j-- > 0;) {
                    uint32_t &cell = longest[i * (m + 1) + j];
                    cell = Alike(edit.oldBegin + i, edit.newBegin + j)
                               ? longest[(i + 1) * (m + 1) + j + 1] + 1
                               : std::max(longest[(i + 1) * (m + 1) + j], longest[i * (m + 1) + j + 1]);
                }
            }
        }
        size_t i = 0;
        size_t j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && !longest.empty() && Alike(edit.oldBegin + i, edit.newBegin + j) &&
                longest[i * (m + 1) + j] == longest[(i + 1) * (m + 1) + j + 1] + 1) {
                Context(edit.oldBegin + i);
                ++i;
                ++j;
            } else if (i < n &&
                       (j == m || longest.empty() || longest[(i + 1) * (m + 1) + j] >= longest[i * (m + 1) + j + 1])) {
                removed_.push_back(edit.oldBegin + i++);
            } else {
                added_.push_back(edit.newBegin + j++);
            }
        }
    }

    void Hunk(const std::vector<LineEdit> &edits, size_t first, size_t last)
    {
        const size_t oldBegin = edits[first].oldBegin - std::min(kContext, edits[first].oldBegin);
        const size_t newBegin = edits[first].newBegin - (edits[first].oldBegin - oldBegin);
        const size_t oldEnd = std::min(oldLines_.size(), edits[last].oldEnd + kContext);
        const size_t newEnd = edits[last].newEnd + (oldEnd - edits[last].oldEnd);
        // A range of no lines is named by the line before it.
        const auto start = [](size_t begin, size_t end) { return end > begin ? begin + 1 : begin; };
        std::fprintf(out_, "@@ -%zu,%zu +%zu,%zu @@\n", start(oldBegin, oldEnd), oldEnd - oldBegin,
                     start(newBegin, newEnd), newEnd - newBegin);
        size_t at = oldBegin;
        for (size_t k = first; k <= last; ++k) {
            for (; at < edits[k].oldBegin; ++at) {
                Context(at);
            }
            Edit(edits[k]);
            at = edits[k].oldEnd;
        }
        for (; at < oldEnd; ++at) {
            Context(at);
        }
        Flush();
    }

    FILE *out_;
    const std::string &old_;
    const std::string &new_;
    const std::vector<Line> oldLines_;
    const std::vector<Line> newLines_;
    std::vector<size_t> removed_;
    std::vector<size_t> added_;
};

} // namespace

void PrintUnifiedDiff(FILE *out, const std::string &oldName, const std::string &newName, const std::string &oldText,
                      const std::string &newText, const std::vector<LineEdit> &edits)
{
    DiffPrinter(out, oldText, newText).Print(oldName, newName, edits);
}

} // namespace kestrane
