// A unified diff, as diff -u prints it, of two texts whose differing lines
// are known.
#ifndef KESTRANE_UNIFIED_DIFF_H
#define KESTRANE_UNIFIED_DIFF_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrane {

// Lines [oldBegin, oldEnd) of the input became lines [newBegin, newEnd) of
// the output (indices from 0 into SplitLines of each).
struct LineEdit {
    size_t oldBegin;
    size_t oldEnd;
    size_t newBegin;
    size_t newEnd;
};

// Prints a unified diff of OLD and NEW, whose lines differ only in EDITS,
// with three lines of context, under the names oldName and newName.
void PrintUnifiedDiff(FILE *out, const std::string &oldName, const std::string &newName, const std::string &oldText,
                      const std::string &newText, const std::vector<LineEdit> &edits);

} // namespace kestrane

#endif // KESTRANE_UNIFIED_DIFF_H
