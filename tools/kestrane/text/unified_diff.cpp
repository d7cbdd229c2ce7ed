// A unified diff, as diff -u prints it and patch -p1 applies it, of two texts
// whose differing lines are known, shown in the bytes of their file.

#include "text/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

// The starts of a text's lines as SplitLines ends them (at "\n", "\r\n",
// "\r\r\n" or "\r"), found moving forward only, so that a whole file costs
// one pass and no table of its lines.
class TextLineStarts {
public:
    explicit TextLineStarts(const std::string &text) : text_(text) {}

    // The offset of line K's first byte, the text's size past its last line;
    // K no less than the one asked before.
    size_t Start(size_t k)
    {
        while (line_ < k && at_ < text_.size()) {
            at_ = NextLineBegin(text_, at_);
            ++line_;
        }
        return at_;
    }

private:
    const std::string &text_;
    size_t line_ = 0;
    size_t at_ = 0;
};

// Bytes [oldBegin, oldEnd) of the old text became [newBegin, newEnd) of the
// new one.
struct ByteEdit {
    size_t oldBegin;
    size_t oldEnd;
    size_t newBegin;
    size_t newEnd;
};

// The offset of the first line feed in TEXT's bytes [from, to), npos for
// none.
size_t FindLineFeed(const std::string &text, size_t from, size_t to)
{
    const void *found = std::memchr(text.data() + from, '\n', to - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text.data()) : std::string::npos;
}

bool AtLineStart(const std::string &text, size_t at)
{
    return at == 0 || text[at - 1] == '\n';
}

// The byte ranges of edits of lines, one after the other, each found when
// it is first looked at.
class ByteEdits {
public:
    ByteEdits(const std::string &oldText, const std::string &newText, const std::vector<LineEdit> &edits)
        : edits_(edits), oldStarts_(oldText), newStarts_(newText)
    {
    }

    bool More() const { return next_ < edits_.size(); }

    // The next edit, which stays the next one.
    const ByteEdit &Peek()
    {
        if (!peeked_) {
            const LineEdit &edit = edits_[next_];
            const size_t oldBegin = oldStarts_.Start(edit.oldBegin);
            const size_t oldEnd = oldStarts_.Start(edit.oldEnd);
            const size_t newBegin = newStarts_.Start(edit.newBegin);
            peek_ = {oldBegin, oldEnd, newBegin, newStarts_.Start(edit.newEnd)};
            peeked_ = true;
        }
        return peek_;
    }

    ByteEdit Take()
    {
        const ByteEdit edit = Peek();
        peeked_ = false;
        ++next_;
        return edit;
    }

private:
    const std::vector<LineEdit> &edits_;
    TextLineStarts oldStarts_;
    TextLineStarts newStarts_;
    size_t next_ = 0;
    bool peeked_ = false;
    ByteEdit peek_{};
};

// Counts the line feeds of a text before offsets that only grow.
class LineFeedCounter {
public:
    explicit LineFeedCounter(const std::string &text) : text_(text) {}

    // The line, split at LF and counted from 0, that holds the byte AT.
    size_t LineAt(size_t at)
    {
        Advance(at);
        return count_;
    }

    // The number of lines that end at or before AT, the start of a line or
    // the text's end, which may end a last line without a line feed.
    size_t LinesTo(size_t at)
    {
        Advance(at);
        return count_ + (AtLineStart(text_, at) ? 0 : 1);
    }

private:
    void Advance(size_t at)
    {
        count_ += static_cast<size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        at_ = at;
    }

    const std::string &text_;
    size_t at_ = 0;
    size_t count_ = 0;
};

// Calls YIELD with each of EDITS, in order, as an edit of the lines split at
// LF. Its byte range must end where such a line starts, in both texts at
// once. A CR alone ends no such line, so an edit may have to take in the
// bytes after it up to a line feed, which are alike in both texts, as
// everything between two edits is; edits that come to share a line become
// one. An edit's start needs no such care: the line that holds it is the
// same in both, as what lies before it since the last edit is alike.
template <typename Yield>
void ForEachLineFeedEdit(const std::string &oldText, const std::string &newText, const std::vector<LineEdit> &edits,
                         Yield yield)
{
    ByteEdits bytes(oldText, newText, edits);
    LineFeedCounter oldLines(oldText);
    LineFeedCounter newLines(newText);
    while (bytes.More()) {
        ByteEdit edit = bytes.Take();
        // On to the next line feed after it in the alike bytes, taking in the
        // edits met on the way.
        while (!AtLineStart(oldText, edit.oldEnd) || !AtLineStart(newText, edit.newEnd)) {
            const size_t limit = std::max(edit.oldEnd, bytes.More() ? bytes.Peek().oldBegin : oldText.size());
            const size_t lineFeed = FindLineFeed(oldText, edit.oldEnd, limit);
            if (lineFeed != std::string::npos) {
                edit.newEnd += lineFeed + 1 - edit.oldEnd;
                edit.oldEnd = lineFeed + 1;
            } else if (bytes.More()) {
                const ByteEdit next = bytes.Take();
                edit.oldEnd = next.oldEnd;
                edit.newEnd = next.newEnd;
            } else {
                edit.oldEnd = oldText.size();
                edit.newEnd = newText.size();
                break;
            }
        }
        const size_t oldBegin = oldLines.LineAt(edit.oldBegin);
        const size_t oldEnd = oldLines.LinesTo(edit.oldEnd);
        const size_t newBegin = newLines.LineAt(edit.newBegin);
        yield(LineEdit{oldBegin, oldEnd, newBegin, newLines.LinesTo(edit.newEnd)});
    }
}

// A line of shown bytes: [begin, end), and whether a line feed follows.
struct Span {
    size_t begin;
    size_t end;
    bool lineFeed;
};

// The lines of shown bytes split at LF, taken moving forward only.
class ShownLines {
public:
    explicit ShownLines(const std::string &bytes) : bytes_(bytes) {}

    // Lines [first, last), fewer where the bytes end; FIRST no less than the
    // end of what was taken before.
    std::vector<Span> Take(size_t first, size_t last)
    {
        while (line_ < first && at_ < bytes_.size()) {
            Next();
        }
        std::vector<Span> spans;
        while (line_ < last && at_ < bytes_.size()) {
            spans.push_back(Next());
        }
        return spans;
    }

private:
    Span Next()
    {
        const size_t lineFeed = FindLineFeed(bytes_, at_, bytes_.size());
        const Span span{at_, std::min(lineFeed, bytes_.size()), lineFeed != std::string::npos};
        at_ = span.lineFeed ? lineFeed + 1 : bytes_.size();
        ++line_;
        return span;
    }

    const std::string &bytes_;
    size_t line_ = 0;
    size_t at_ = 0;
};

// The escape of a byte in a quoted name, as C writes it; 0 for none.
char Escape(char c)
{
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    default:
        return 0;
    }
}

bool NeedsQuotes(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return Escape(c) != 0 || byte < 0x20 || byte == 0x7f;
}

// A name quoted as a C string, as git quotes one that patch would not read
// whole otherwise.
std::string QuotedName(const std::string &name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        if (Escape(c) != 0) {
            quoted += '\\';
            quoted += Escape(c);
        } else if (NeedsQuotes(c)) {
            char octal[5];
            std::snprintf(octal, sizeof(octal), "\\%03o", static_cast<unsigned char>(c));
            quoted += octal;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A header line's name, PREFIX and NAME, as patch reads it back.
std::string HeaderName(const char *prefix, const std::string &name)
{
    const std::string path = prefix + name;
    const bool plain = std::none_of(path.begin(), path.end(), NeedsQuotes);
    if (!plain) {
        return QuotedName(path);
    }
    // patch takes a space for the end of a name unless a tab follows it.
    return path.find(' ') != std::string::npos ? path + "\t" : path;
}

// A unified diff of two texts whose differences lie within given edits of
// their lines split at LF, as diff -u shows it: the lines that an edit leaves
// alike are context, and each group of changed lines is its old lines, then
// its new ones.
class DiffPrinter {
public:
    DiffPrinter(FILE *out, const std::string &oldShown, const std::string &newShown)
        : out_(out), old_(oldShown), new_(newShown)
    {
    }

    // EDITS count the lines, as SplitLines ends them, of oldText and
    // newText, whose lines split at LF the shown bytes hold one to one.
    bool Print(const std::string &name, const std::string &oldText, const std::string &newText,
               const std::vector<LineEdit> &edits)
    {
        const std::vector<LineEdit> trimmed = Trimmed(oldText, newText, edits);
        if (trimmed.empty()) {
            return false;
        }
        std::fprintf(out_, "--- %s\n+++ %s\n", HeaderName("a/", name).c_str(), HeaderName("b/", name).c_str());
        const size_t oldLines = static_cast<size_t>(std::count(old_.begin(), old_.end(), '\n')) +
                                (old_.empty() || old_.back() == '\n' ? 0 : 1);
        ShownLines oldShown(old_);
        ShownLines newShown(new_);
        for (size_t e = 0; e < trimmed.size();) {
            // One hunk holds the edits whose contexts touch.
            size_t last = e;
            while (last + 1 < trimmed.size() && trimmed[last + 1].oldBegin - trimmed[last].oldEnd <= 2 * kContext) {
                ++last;
            }
            Hunk(trimmed, e, last, oldLines, &oldShown, &newShown);
            e = last + 1;
        }
        return true;
    }

private:
    static constexpr size_t kContext = 3;

    bool Alike(const Span &a, const Span &b) const
    {
        return a.end - a.begin == b.end - b.begin && a.lineFeed == b.lineFeed &&
               old_.compare(a.begin, a.end - a.begin, new_, b.begin, b.end - b.begin) == 0;
    }

    // The edits of lines split at LF, without the alike lines at their ends,
    // and without those that are left with nothing: all that is kept of a
    // file's edits before the hunks are printed.
    std::vector<LineEdit> Trimmed(const std::string &oldText, const std::string &newText,
                                  const std::vector<LineEdit> &edits) const
    {
        std::vector<LineEdit> trimmed;
        ShownLines oldShown(old_);
        ShownLines newShown(new_);
        ForEachLineFeedEdit(oldText, newText, edits, [&](LineEdit edit) {
            const std::vector<Span> a = oldShown.Take(edit.oldBegin, edit.oldEnd);
            const std::vector<Span> b = newShown.Take(edit.newBegin, edit.newEnd);
            size_t head = 0;
            while (head < a.size() && head < b.size() && Alike(a[head], b[head])) {
                ++head;
            }
            size_t tail = 0;
            while (tail < a.size() - head && tail < b.size() - head &&
                   Alike(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) {
                ++tail;
            }
            edit = {edit.oldBegin + head, edit.oldBegin + a.size() - tail, edit.newBegin + head,
                    edit.newBegin + b.size() - tail};
            if (edit.oldBegin < edit.oldEnd || edit.newBegin < edit.newEnd) {
                trimmed.push_back(edit);
            }
        });
        return trimmed;
    }

    void PrintLine(char mark, const std::string &bytes, const Span &line)
    {
        std::fputc(mark, out_);
        std::fwrite(bytes.data() + line.begin, 1, line.end - line.begin, out_);
        std::fputc('\n', out_);
        if (!line.lineFeed) {
            std::fputs("\\ No newline at end of file\n", out_);
        }
    }

    // A line alike in both: first the changes before it.
    void Context(const Span &line)
    {
        Flush();
        PrintLine(' ', old_, line);
    }

    void Flush()
    {
        for (const Span &line : removed_) {
            PrintLine('-', old_, line);
        }
        for (const Span &line : added_) {
            PrintLine('+', new_, line);
        }
        removed_.clear();
        added_.clear();
    }

    // The lines A of an edit that became B: those of a longest run of alike
    // lines in both are context, the others changes. Cues have few lines; a
    // block too large for the table is all changes.
    void Edit(const std::vector<Span> &a, const std::vector<Span> &b)
    {
        const size_t n = a.size();
        const size_t m = b.size();
        std::vector<uint32_t> longest;
        if (n * m <= 1 << 20) {
            longest.assign((n + 1) * (m + 1), 0);
            for (size_t i = n; i-- > 0;) {
                for (size_t j = m; j-- > 0;) {
                    uint32_t &cell = longest[i * (m + 1) + j];
                    cell = Alike(a[i], b[j]) ? longest[(i + 1) * (m + 1) + j + 1] + 1
                                             : std::max(longest[(i + 1) * (m + 1) + j], longest[i * (m + 1) + j + 1]);
                }
            }
        }
        size_t i = 0;
        size_t j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && !longest.empty() && Alike(a[i], b[j]) &&
                longest[i * (m + 1) + j] == longest[(i + 1) * (m + 1) + j + 1] + 1) {
                Context(a[i]);
                ++i;
                ++j;
            } else if (i < n &&
                       (j == m || longest.empty() || longest[(i + 1) * (m + 1) + j] >= longest[i * (m + 1) + j + 1])) {
                removed_.push_back(a[i++]);
            } else {
                added_.push_back(b[j++]);
            }
        }
    }

    // Context lines [from, to) of the old text.
    void Contexts(ShownLines *pOldShown, size_t from, size_t to)
    {
        for (const Span &line : pOldShown->Take(from, to)) {
            Context(line);
        }
    }

    // The edits [first, last] in one hunk, their lines taken as they come, so
    // that a hunk as long as the file holds no more than one edit's lines.
    void Hunk(const std::vector<LineEdit> &edits, size_t first, size_t last, size_t oldLines, ShownLines *pOldShown,
              ShownLines *pNewShown)
    {
        const size_t oldBegin = edits[first].oldBegin - std::min(kContext, edits[first].oldBegin);
        const size_t newBegin = edits[first].newBegin - (edits[first].oldBegin - oldBegin);
        // The context after the last edit is what there is of three lines.
        const size_t oldEnd = std::max(edits[last].oldEnd, std::min(oldLines, edits[last].oldEnd + kContext));
        const size_t newEnd = edits[last].newEnd + (oldEnd - edits[last].oldEnd);
        // A range of no lines is named by the line before it.
        const auto start = [](size_t begin, size_t end) { return end > begin ? begin + 1 : begin; };
        std::fprintf(out_, "@@ -%zu,%zu +%zu,%zu @@\n", start(oldBegin, oldEnd), oldEnd - oldBegin,
                     start(newBegin, newEnd), newEnd - newBegin);
        size_t at = oldBegin;
        for (size_t k = first; k <= last; ++k) {
            Contexts(pOldShown, at, edits[k].oldBegin);
            Edit(pOldShown->Take(edits[k].oldBegin, edits[k].oldEnd),
                 pNewShown->Take(edits[k].newBegin, edits[k].newEnd));
            at = edits[k].oldEnd;
        }
        Contexts(pOldShown, at, oldEnd);
        Flush();
    }

    FILE *out_;
    const std::string &old_;
    const std::string &new_;
    std::vector<Span> removed_;
    std::vector<Span> added_;
};

// True when SIDE's shown bytes hold its text's lines, split at LF, one to
// one: an encoding that writes a line feed as the byte LF, and as many LF
// bytes as the text has line feeds.
bool LinesMatch(const TextEncoding &encoding, const DiffSide &side)
{
    if (!encoding.charset.empty()) {
        TextEncoding bare = encoding;
        bare.bom.clear();
        std::string lineFeed;
        std::string error;
        if (!EncodeSubtitleText("\n", bare, &lineFeed, &error) || lineFeed != "\n") {
            return false;
        }
    }
    return std::count(side.text.begin(), side.text.end(), '\n') ==
           std::count(side.shown.begin(), side.shown.end(), '\n');
}

} // namespace

bool PrintUnifiedDiff(FILE *out, const std::string &name, const DiffSide &before, const DiffSide &after,
                      const std::vector<LineEdit> &edits)
{
    return DiffPrinter(out, before.shown, after.shown).Print(name, before.text, after.text, edits);
}

bool PrintUnifiedDiff(FILE *out, const std::string &name, const std::string &oldText, const std::string &newText,
                      const std::vector<LineEdit> &edits)
{
    return PrintUnifiedDiff(out, name, DiffSide{oldText, oldText}, DiffSide{newText, newText}, edits);
}

DiffShown PrintFileDiff(FILE *out, const std::string &name, const TextEncoding &encoding, const DiffSide &before,
                        const DiffSide &after, const std::vector<LineEdit> &edits)
{
    if (LinesMatch(encoding, before) && LinesMatch(encoding, after)) {
        return PrintUnifiedDiff(out, name, before, after, edits) ? DiffShown::kFileBytes : DiffShown::kNothing;
    }
    return PrintUnifiedDiff(out, name, before.text, after.text, edits) ? DiffShown::kUtf8Text : DiffShown::kNothing;
}

} // namespace kestrane
