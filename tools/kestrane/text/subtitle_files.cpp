// Subtitle formats and encodings for `kestrane subtitles`.

#include "text/subtitle_files.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

// Reads the digits at *pAt; false when there are fewer than min or more than
// max of them.
bool Digits(const std::string &s, size_t *pAt, size_t min, size_t max)
{
    size_t n = 0;
    while (*pAt + n < s.size() && IsDigit(s[*pAt + n])) {
        ++n;
    }
    *pAt += n;
    return n >= min && n <= max;
}

// H:MM:SS,mmm as SubRip writes it, with '.' for ',' and fewer digits too.
bool SubRipTime(const std::string &s, size_t *pAt)
{
    if (!Digits(s, pAt, 1, 9) || *pAt >= s.size() || s[*pAt] != ':') {
        return false;
    }
    ++*pAt;
    if (!Digits(s, pAt, 1, 2) || *pAt >= s.size() || s[*pAt] != ':') {
        return false;
    }
    ++*pAt;
    if (!Digits(s, pAt, 1, 2)) {
        return false;
    }
    if (*pAt < s.size() && (s[*pAt] == ',' || s[*pAt] == '.')) {
        ++*pAt;
        return Digits(s, pAt, 1, 3);
    }
    return true;
}

bool SkipSpaces(const std::string &s, size_t *pAt)
{
    while (*pAt < s.size() && (s[*pAt] == ' ' || s[*pAt] == '\t')) {
        ++*pAt;
    }
    return true;
}

// "00:00:01,000 --> 00:00:02,000", maybe followed by coordinates.
bool IsSubRipTiming(const std::string &line)
{
    size_t at = 0;
    SkipSpaces(line, &at);
    if (!SubRipTime(line, &at)) {
        return false;
    }
    SkipSpaces(line, &at);
    if (line.compare(at, 3, "-->") != 0) {
        return false;
    }
    at += 3;
    SkipSpaces(line, &at);
    return SubRipTime(line, &at) && (at == line.size() || line[at] == ' ' || line[at] == '\t');
}

bool IsSubRipIndex(const std::string &line)
{
    const std::string trimmed = Trim(line);
    return !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), IsDigit);
}

// What in a cleaned SubRip cue text would make a reader start a cue inside
// it: a timing line, or a last line that is a cue number right before the
// next cue's timing line (beforeTiming); null when nothing would.
const char *SubRipCueBreak(const std::string &text, bool beforeTiming)
{
    const std::vector<Line> lines = SplitLines(text);
    for (const Line &line : lines) {
        if (IsSubRipTiming(LineText(text, line))) {
            return "a timing line in the cue text, which would start a cue";
        }
    }
    if (beforeTiming && !lines.empty() && IsSubRipIndex(LineText(text, lines.back()))) {
        return "a number as the cue text's last line, which the next cue would take for its own";
    }
    return nullptr;
}

// WebVTT blocks that hold no cue, known by their first line.
bool IsWebVttMetaBlock(const std::string &first)
{
    const std::string word = first.substr(0, first.find_first_of(" \t"));
    return word == "WEBVTT" || word == "NOTE" || word == "STYLE" || word == "REGION";
}

bool IsWebVttHeader(const std::string &text)
{
    return StartsWith(text, "WEBVTT") && (text.size() == 6 || std::strchr(" \t\r\n", text[6]) != nullptr);
}

bool IsSection(const std::string &trimmed)
{
    return !trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']';
}

// The number of fields before Text in an [Events] Format line.
bool FieldsBeforeText(const std::string &fields, size_t *pCount)
{
    size_t index = 0;
    size_t begin = 0;
    for (;;) {
        const size_t comma = fields.find(',', begin);
        const std::string field =
            Trim(fields.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (EqualsAsciiNoCase(field, "Text")) {
            *pCount = index;
            return true;
        }
        if (comma == std::string::npos) {
            return false;
        }
        ++index;
        begin = comma + 1;
    }
}

// Why a text that is none of the three formats is refused.
std::string WhyNotSubtitles(const std::string &first, size_t lineNumber)
{
    const std::string lower = LowerAscii(first.substr(0, 16));
    if (StartsWith(lower, "<sami")) {
        return "a SAMI file";
    }
    if (StartsWith(lower, "<?xml") || StartsWith(lower, "<tt")) {
        return "an XML file, such as TTML or DFXP";
    }
    // MicroDVD: "{first frame}{last frame}text".
    size_t at = 1;
    if (StartsWith(first, "{") && Digits(first, &at, 1, 12) && first.compare(at, 2, "}{") == 0) {
        return "a MicroDVD file";
    }
    return "line " + std::to_string(lineNumber) + " is no SubRip cue number or timing, WEBVTT header or [Script Info]";
}

// Builds a cleaned file: lines copied as they are and cues cleaned, and the
// edits between the two.
class FileCleaner {
public:
    FileCleaner(const std::string &text, SubtitleFormat format, const MarkupRules &rules, bool guardBytes)
        : text_(text), lines_(SplitLines(text)), format_(format), rules_(rules), guardBytes_(guardBytes)
    {
        out_.text.reserve(text.size());
    }

    CleanedText Run()
    {
        switch (format_) {
        case SubtitleFormat::kSubRip:
            SubRip();
            break;
        case SubtitleFormat::kWebVtt:
            WebVtt();
            break;
        case SubtitleFormat::kAss:
            Ass();
            break;
        }
        return std::move(out_);
    }

private:
    std::string Content(size_t i) const { return LineText(text_, lines_[i]); }
    bool Blank(size_t i) const { return IsBlankLine(text_, lines_[i]); }
    bool Timing(size_t i) const { return i < lines_.size() && IsSubRipTiming(Content(i)); }

    // A SubRip cue begins with a cue number and a timing line, or with a
    // timing line alone.
    bool SubRipCueStart(size_t i) const { return Timing(i) || (IsSubRipIndex(Content(i)) && Timing(i + 1)); }

    void Verbatim(size_t i)
    {
        out_.text.append(text_, lines_[i].begin, lines_[i].end - lines_[i].begin);
        out_.text += lines_[i].ending;
        ++newLines_;
    }

    // Adds a report about cue `cue` whose first text line is `line` (from 0).
    void Report(size_t line, size_t cue, std::string message)
    {
        out_.reports.push_back({line + 1, cue, std::move(message)});
    }

    // A stretch of cue text: its bytes [begin, end), its cue, timed by the
    // line TIMING, and its first text line `line` (from 0).
    struct Span {
        size_t begin;
        size_t end;
        size_t line;
        size_t cue;
        std::string timing;
        bool beforeTiming; // the next line is a SubRip timing line
        bool emptyJoins;   // without any line, the line ends around it would be read as one
    };

    // Why the cleaned text of a span would not be read back as that cue's
    // text, in the words "cleaning would leave ..."; null when it would.
    const char *WouldNotReadBack(const std::string &stored, const std::string &cleaned, const Span &span) const
    {
        if (format_ == SubtitleFormat::kAss) {
            return nullptr;
        }
        // Cue text that holds "-->" would be taken for a timing line.
        if (cleaned.find("-->") != std::string::npos && stored.find("-->") == std::string::npos) {
            return "\"-->\" in the cue text, which would end it";
        }
        if (cleaned.empty() && span.emptyJoins) {
            return "no line between a CR and a line feed, which would then be read as one line end";
        }
        return format_ == SubtitleFormat::kSubRip ? SubRipCueBreak(cleaned, span.beforeTiming) : nullptr;
    }

    // The span's text cleaned; true when it changed.
    bool CleanSpan(const Span &span, std::string *pCleaned)
    {
        std::string stored = text_.substr(span.begin, span.end - span.begin);
        const bool changed = CleanStored(stored, span, pCleaned);
        out_.cues.push_back({span.cue, span.timing, std::move(stored), *pCleaned});
        return changed;
    }

    bool CleanStored(const std::string &stored, const Span &span, std::string *pCleaned)
    {
        CueCleaning cleaning = CleanStoredCue(stored, format_, rules_);
        for (std::string &report : cleaning.reports) {
            Report(span.line, span.cue, std::move(report));
        }
        if (cleaning.tooLarge) {
            Report(span.line, span.cue,
                   "the cue text of " + std::to_string(stored.size()) + " bytes is above the limit of " +
                       std::to_string(kCueSizeLimit) + " bytes: left as it is");
        }
        if (cleaning.text == stored) {
            *pCleaned = stored;
            return false;
        }
        if (const char *why = WouldNotReadBack(stored, cleaning.text, span)) {
            Report(span.line, span.cue, std::string("cleaning would leave ") + why + ": left as it is");
            *pCleaned = stored;
            return false;
        }
        if (guardBytes_ && out_.unsafeOffset == std::string::npos) {
            const size_t unsafe = FirstUnsafeRemoval(stored, cleaning.text);
            if (unsafe != std::string::npos) {
                out_.unsafeOffset = span.begin + unsafe;
            }
        }
        *pCleaned = std::move(cleaning.text);
        ++out_.cuesChanged;
        return true;
    }

    // Text lines [first, last) of cue `cue`, timed by the line `timing`.
    void Cue(size_t first, size_t last, size_t cue, size_t timing)
    {
        std::string cleaned;
        // A CR before the cue and a line feed after it would become one CRLF.
        const bool emptyJoins =
            !out_.text.empty() && out_.text.back() == '\r' && last < lines_.size() &&
            (text_.compare(lines_[last].begin, 1, "\n") == 0 || text_.compare(lines_[last].begin, 2, "\r\n") == 0);
        const Span span{lines_[first].begin, lines_[last - 1].end, first,     cue,
                        Content(timing),     Timing(last),         emptyJoins};
        const bool changed = CleanSpan(span, &cleaned);
        if (!changed) {
            for (size_t i = first; i < last; ++i) {
                Verbatim(i);
            }
            return;
        }
        const size_t newBegin = newLines_;
        if (!cleaned.empty()) {
            cleaned += lines_[last - 1].ending;
            newLines_ += SplitLines(cleaned).size();
            out_.text += cleaned;
        }
        out_.edits.push_back({first, last, newBegin, newLines_});
    }

    // Copies the blank lines from *pI on; false at the end of the text.
    bool CopyBlankLines(size_t *pI)
    {
        while (*pI < lines_.size() && Blank(*pI)) {
            Verbatim((*pI)++);
        }
        return *pI < lines_.size();
    }

    void SubRip()
    {
        size_t cue = 0;
        size_t timing = 0;
        size_t i = 0;
        while (CopyBlankLines(&i)) {
            size_t first = i;
            if (SubRipCueStart(i)) {
                ++cue;
                timing = Timing(i) ? i : i + 1;
                first = timing + 1;
                while (i < first) {
                    Verbatim(i++);
                }
            } else if (cue == 0) {
                // Before the first cue (only with --format): kept as it is.
                while (i < lines_.size() && !Blank(i) && !SubRipCueStart(i)) {
                    Verbatim(i++);
                }
                continue;
            }
            // The text runs to a blank line or the next cue; text after a
            // blank line that starts no cue still belongs to the last cue.
            size_t last = first;
            while (last < lines_.size() && !Blank(last) && !SubRipCueStart(last)) {
                ++last;
            }
            if (last > first) {
                Cue(first, last, cue, timing);
            }
            i = last;
        }
    }

    void WebVtt()
    {
        size_t cue = 0;
        size_t i = 0;
        while (CopyBlankLines(&i)) {
            size_t end = i;
            while (end < lines_.size() && !Blank(end)) {
                ++end;
            }
            // The timing line is the block's first line, or its second after
            // a cue identifier.
            size_t timing = end;
            if (!IsWebVttMetaBlock(Content(i))) {
                for (size_t k = i; k < end && k < i + 2; ++k) {
                    if (Content(k).find("-->") != std::string::npos) {
                        timing = k;
                        break;
                    }
                }
            }
            const size_t textBegin = timing < end ? timing + 1 : end;
            while (i < textBegin) {
                Verbatim(i++);
            }
            if (textBegin < end) {
                Cue(textBegin, end, ++cue, timing);
            }
            i = end;
        }
    }

    // ASS/SSA: only the Text field of the Dialogue lines of [Events], found
    // by the section's Format line (the standard fields without one).
    void Ass()
    {
        bool inEvents = false;
        size_t fields = kAssFieldsBeforeText;
        size_t cue = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const std::string content = Content(i);
            const std::string trimmed = Trim(content);
            std::optional<TextSpan> field;
            if (IsSection(trimmed)) {
                inEvents = EqualsAsciiNoCase(trimmed, "[Events]");
                fields = kAssFieldsBeforeText;
            } else if (inEvents && StartsWith(content, "Format:")) {
                size_t count = 0;
                if (FieldsBeforeText(content.substr(7), &count)) {
                    fields = count;
                }
            } else if (inEvents && StartsWith(content, "Dialogue:")) {
                field = AssDialogueText(content, fields);
            }
            std::string cleaned;
            if (!field || !CleanSpan({lines_[i].begin + field->offset, lines_[i].end, i, ++cue,
                                      content.substr(0, field->offset), false, false},
                                     &cleaned)) {
                Verbatim(i);
                continue;
            }
            out_.text.append(content, 0, field->offset);
            out_.text += cleaned;
            out_.text += lines_[i].ending;
            out_.edits.push_back({i, i + 1, newLines_, newLines_ + 1});
            ++newLines_;
        }
    }

    const std::string &text_;
    const std::vector<Line> lines_;
    const SubtitleFormat format_;
    const MarkupRules &rules_;
    const bool guardBytes_;
    CleanedText out_;
    size_t newLines_ = 0;
};

// A place in TEXT where no multibyte character can be cut (see
// FirstUnsafeRemoval).
bool IsBoundary(const std::string &text, size_t at)
{
    if (at == 0 || at >= text.size()) {
        return true;
    }
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char before = byte(at - 1);
    if (before < 0x80 && !(IsDigit(static_cast<char>(before)) && at >= 2 && byte(at - 2) >= 0x80)) {
        return true;
    }
    return byte(at) < 0x40 && !IsDigit(text[at]);
}

bool Convert(const std::string &in, const std::string &from, const std::string &to, size_t offsetBase,
             std::string *pOut, std::string *pError)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *pError = "cannot convert between " + from + " and " + to;
        return false;
    }
    pOut->clear();
    char *pIn = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char buffer[16384];
    bool flushing = false;
    for (;;) {
        char *pOutPos = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &pOutPos, &outLeft) : iconv(cd, &pIn, &inLeft, &pOutPos, &outLeft);
        pOut->append(buffer, static_cast<size_t>(pOutPos - buffer));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            *pError = "not valid " + from + " text at byte " +
                      std::to_string(offsetBase + static_cast<size_t>(pIn - in.data()));
            iconv_close(cd);
            return false;
        }
        if (flushing) {
            break;
        }
        flushing = true;
    }
    iconv_close(cd);
    return true;
}

// The offset of the first byte that is no part of valid UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF); npos when all are.
size_t FirstNonUtf8(const std::string &s)
{
    const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = byte(i);
        size_t n = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        for (size_t k = 1; k <= n; ++k) {
            const bool inRange =
                i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xBF);
            if (!inRange) {
                return i;
            }
        }
        i += n + 1;
    }
    return std::string::npos;
}

// UTF-16 or UTF-32 without a byte order mark, told by where the zero bytes
// of its ASCII characters (digits, timings, line ends) stand; "" for none.
std::string WideCharsetByZeros(const std::string &bytes)
{
    size_t zeros[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            ++zeros[i % 4];
        }
    }
    const size_t units32 = bytes.size() / 4;
    if (units32 > 0 && bytes.size() % 4 == 0) {
        // The top byte of a UTF-32 unit is always zero, and so is the next
        // one below it but in the rare characters past U+FFFF.
        if (zeros[3] == units32 && zeros[2] * 2 > units32 && zeros[0] * 4 < units32) {
            return "UTF-32LE";
        }
        if (zeros[0] == units32 && zeros[1] * 2 > units32 && zeros[3] * 4 < units32) {
            return "UTF-32BE";
        }
    }
    const size_t units16 = bytes.size() / 2;
    const size_t even = zeros[0] + zeros[2];
    const size_t odd = zeros[1] + zeros[3];
    if (units16 > 0 && odd * 4 > units16 && even * 8 < odd) {
        return "UTF-16LE";
    }
    if (units16 > 0 && even * 4 > units16 && odd * 8 < even) {
        return "UTF-16BE";
    }
    return "";
}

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

bool ParseSubtitleFormat(const std::string &name, SubtitleFormat *pFormat)
{
    if (name == "srt") {
        *pFormat = SubtitleFormat::kSubRip;
    } else if (name == "vtt") {
        *pFormat = SubtitleFormat::kWebVtt;
    } else if (name == "ass" || name == "ssa") {
        *pFormat = SubtitleFormat::kAss;
    } else {
        return false;
    }
    return true;
}

bool HasSubtitleExtension(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    SubtitleFormat format{};
    return ParseSubtitleFormat(LowerAscii(path.substr(dot + 1)), &format);
}

std::optional<SubtitleFormat> DetectSubtitleFormat(const std::string &text, std::string *pWhyNot)
{
    if (IsWebVttHeader(text)) {
        return SubtitleFormat::kWebVtt;
    }
    const std::vector<Line> lines = SplitLines(text);
    size_t first = 0;
    while (first < lines.size() && IsBlankLine(text, lines[first])) {
        ++first;
    }
    if (first == lines.size()) {
        *pWhyNot = "no text";
        return std::nullopt;
    }
    // ASS/SSA comment lines may come before the first section.
    size_t section = first;
    while (section < lines.size() && (IsBlankLine(text, lines[section]) || text[lines[section].begin] == ';')) {
        ++section;
    }
    if (section < lines.size() && EqualsAsciiNoCase(Trim(LineText(text, lines[section])), "[Script Info]")) {
        bool inEvents = false;
        for (size_t i = section + 1; i < lines.size(); ++i) {
            const std::string content = LineText(text, lines[i]);
            const std::string trimmed = Trim(content);
            size_t fields = 0;
            if (IsSection(trimmed)) {
                inEvents = EqualsAsciiNoCase(trimmed, "[Events]");
            } else if (inEvents && StartsWith(content, "Format:") && FieldsBeforeText(content.substr(7), &fields)) {
                return SubtitleFormat::kAss;
            }
        }
        *pWhyNot = "an [Script Info] section without an [Events] section with a Format: line naming Text";
        return std::nullopt;
    }
    const std::string firstLine = LineText(text, lines[first]);
    if (IsSubRipTiming(firstLine) ||
        (IsSubRipIndex(firstLine) && first + 1 < lines.size() && IsSubRipTiming(LineText(text, lines[first + 1])))) {
        return SubtitleFormat::kSubRip;
    }
    *pWhyNot = WhyNotSubtitles(firstLine, first + 1);
    return std::nullopt;
}

std::optional<TextSpan> AssDialogueText(const std::string &line, size_t fieldsBeforeText)
{
    // The first field starts after the line's "Dialogue:", where it has one.
    size_t at = StartsWith(line, "Dialogue:") ? 9 : 0;
    for (size_t k = 0; k < fieldsBeforeText; ++k) {
        const size_t comma = line.find(',', at);
        if (comma == std::string::npos) {
            return std::nullopt;
        }
        at = comma + 1;
    }
    return TextSpan{at, line.size() - at};
}

CleanedText CleanSubtitleText(const std::string &text, SubtitleFormat format, const MarkupRules &rules, bool guardBytes)
{
    return FileCleaner(text, format, rules, guardBytes).Run();
}

size_t FirstUnsafeRemoval(const std::string &before, const std::string &after)
{
    // The removed stretches are found by matching AFTER's bytes to BEFORE's
    // as early as they match; any other matching removes the same bytes.
    size_t j = 0;
    size_t i = 0;
    while (i < before.size()) {
        if (j < after.size() && before[i] == after[j]) {
            ++i;
            ++j;
            continue;
        }
        const size_t start = i;
        while (i < before.size() && (j >= after.size() || before[i] != after[j])) {
            ++i;
        }
        if (!IsBoundary(before, start)) {
            return start;
        }
        if (!IsBoundary(before, i)) {
            return i;
        }
    }
    return j < after.size() ? before.size() : std::string::npos;
}

bool DecodeSubtitleBytes(const std::string &bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError)
{
    // UTF-32LE before UTF-16LE: its mark begins with theirs.
    static const struct {
        const char *mark;
        size_t len;
        const char *charset;
    } kMarks[] = {
        {"\xEF\xBB\xBF", 3, ""},     {"\xFF\xFE\0\0", 4, "UTF-32LE"}, {"\0\0\xFE\xFF", 4, "UTF-32BE"},
        {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"},
    };
    *pEncoding = TextEncoding();
    bool marked = false;
    for (const auto &mark : kMarks) {
        if (bytes.size() >= mark.len && bytes.compare(0, mark.len, mark.mark, mark.len) == 0) {
            pEncoding->bom.assign(mark.mark, mark.len);
            pEncoding->charset = mark.charset;
            marked = true;
            break;
        }
    }
    std::string rest = bytes.substr(pEncoding->bom.size());
    if (!marked && pszCharset != nullptr) {
        pEncoding->charset = pszCharset;
    } else if (!marked) {
        const size_t nul = rest.find('\0');
        if (nul != std::string::npos) {
            pEncoding->charset = WideCharsetByZeros(rest);
            if (pEncoding->charset.empty()) {
                *pError = "binary data (a zero byte at byte " + std::to_string(nul) + ")";
                return false;
            }
        } else if (const size_t esc = rest.find("\x1b$"); esc != std::string::npos) {
            *pError = "7-bit ISO-2022 text (an escape at byte " + std::to_string(esc) +
                      "), whose characters any byte may be part of: name its --encoding";
            return false;
        }
    }
    if (pEncoding->charset.empty()) {
        const size_t bad = FirstNonUtf8(rest);
        if (bad != std::string::npos && marked) {
            *pError = "not valid UTF-8 text at byte " + std::to_string(pEncoding->bom.size() + bad);
            return false;
        }
        pEncoding->asBytes = bad != std::string::npos;
        pEncoding->firstNonUtf8 = bad;
        *pText = std::move(rest);
        return true;
    }
    if (!Convert(rest, pEncoding->charset, "UTF-8", pEncoding->bom.size(), pText, pError)) {
        return false;
    }
    // A file is written back only in bytes that read as the same text:
    // where a character set has two spellings of one character, the bytes
    // written would not be the file's.
    std::string back;
    if (!Convert(*pText, "UTF-8", pEncoding->charset, 0, &back, pError) || back != rest) {
        size_t differ = 0;
        while (differ < back.size() && differ < rest.size() && back[differ] == rest[differ]) {
            ++differ;
        }
        *pError = pEncoding->charset + " text that does not convert back to the same bytes (byte " +
                  std::to_string(pEncoding->bom.size() + differ) + " would differ)";
        return false;
    }
    return true;
}

bool EncodeSubtitleText(const std::string &text, const TextEncoding &encoding, std::string *pBytes, std::string *pError)
{
    std::string body;
    if (encoding.charset.empty()) {
        body = text;
    } else if (!Convert(text, "UTF-8", encoding.charset, 0, &body, pError)) {
        return false;
    }
    *pBytes = encoding.bom + body;
    return true;
}

bool IsValidUtf8(const std::string &text)
{
    return FirstNonUtf8(text) == std::string::npos;
}

bool LooksBinary(const std::string &head)
{
    // Compressed media has about one byte in ten below 0x20; text with a
    // stray control byte has next to none.
    size_t control = 0;
    for (char c : head) {
        control += static_cast<unsigned char>(c) < 0x20 && std::strchr("\t\n\r", c) == nullptr ? 1 : 0;
    }
    if (head.find('\0') == std::string::npos || control * 32 < head.size()) {
        return false;
    }
    // A mark, or the zeros of UTF-16 or UTF-32 text; a head cut inside a
    // unit is judged by its whole units.
    for (const char *mark : {"\xFF\xFE", "\xFE\xFF", "\0\0\xFE\xFF"}) {
        const size_t len = mark[0] == '\0' ? 4 : 2;
        if (head.compare(0, len, mark, len) == 0) {
            return false;
        }
    }
    return WideCharsetByZeros(head.substr(0, head.size() / 4 * 4)).empty();
}

bool CharsetKnown(const char *pszCharset)
{
    for (int direction = 0; direction < 2; ++direction) {
        iconv_t cd = direction == 0 ? iconv_open("UTF-8", pszCharset) : iconv_open(pszCharset, "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        iconv_close(cd);
    }
    return true;
}

void PrintUnifiedDiff(FILE *out, const std::string &oldName, const std::string &newName, const std::string &oldText,
                      const std::string &newText, const std::vector<LineEdit> &edits)
{
    DiffPrinter(out, oldText, newText).Print(oldName, newName, edits);
}

} // namespace kestrane
