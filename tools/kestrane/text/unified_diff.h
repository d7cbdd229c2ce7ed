// A unified diff, as diff -u prints it and patch -p1 applies it, of two texts
// whose differing lines are known, shown in the bytes of their file.
#ifndef KESTRANE_UNIFIED_DIFF_H
#define KESTRANE_UNIFIED_DIFF_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "text/text_encodings.h"

namespace kestrane {

// Lines [oldBegin, oldEnd) of the input became lines [newBegin, newEnd) of
// the output (indices from 0 into SplitLines of each, whose lines end at a
// CR, a line feed or both).
struct LineEdit {
    size_t oldBegin;
    size_t oldEnd;
    size_t newBegin;
    size_t newEnd;
};

// One side of a diff: the text whose lines the edits count, and the bytes
// that are shown for it. SHOWN is TEXT itself, or TEXT in an encoding that
// writes each line feed as the one byte LF and gives no other character
// that byte, so that the lines of the two, split at LF, match one to one.
struct DiffSide {
    const std::string &text;
    const std::string &shown;
};

// Prints a unified diff of BEFORE and AFTER, whose texts differ only within
// EDITS (in order), with three lines of context, under the names a/NAME and
// b/NAME. Lines are split at LF alone, as diff and patch split them: a CR is
// part of its line, so CRLF stays CRLF. A name with a space ends in a tab, and
// one with a tab, a line end, a quote or a backslash is quoted as a C string,
// so that patch reads it whole. False when nothing differs: nothing printed.
bool PrintUnifiedDiff(FILE *out, const std::string &name, const DiffSide &before, const DiffSide &after,
                      const std::vector<LineEdit> &edits);

// The same, each text shown as it is.
bool PrintUnifiedDiff(FILE *out, const std::string &name, const std::string &oldText, const std::string &newText,
                      const std::vector<LineEdit> &edits);

// What the diff of a file showed.
enum class DiffShown {
    kNothing,   // nothing differs
    kFileBytes, // the file's own bytes: patch applies it to the file
    kUtf8Text,  // the text converted to UTF-8, since the file's line feeds are not LF bytes (UTF-16, UTF-32)
};

// The diff of a subtitle file that ENCODING decoded: each DiffSide holds the
// text and the file's bytes, which are shown, byte order mark, line ends and
// legacy encoding as they are, wherever their lines match the text's;
// otherwise the UTF-8 text is.
DiffShown PrintFileDiff(FILE *out, const std::string &name, const TextEncoding &encoding, const DiffSide &before,
                        const DiffSide &after, const std::vector<LineEdit> &edits);

} // namespace kestrane

#endif // KESTRANE_UNIFIED_DIFF_H
