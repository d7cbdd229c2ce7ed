// Subtitle formats by their structure: SubRip, WebVTT and ASS/SSA told
// apart, and the cues of a whole file walked format by format and cleaned.

#include "text/subtitle_formats.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "text/ascii_text.h"
#include "text/text_encodings.h"

namespace kestrane {
namespace {

// Reads the digits at *pAt; false when there are fewer than min or more than
// max of them.
bool Digits(std::string_view s, size_t *pAt, size_t min, size_t max)
{
    size_t n = 0;
    while (*pAt + n < s.size() && IsDigit(s[*pAt + n])) {
        ++n;
    }
    *pAt += n;
    return n >= min && n <= max;
}

// H:MM:SS,mmm as SubRip writes it, with '.' for ',' and fewer digits too.
bool SubRipTime(std::string_view s, size_t *pAt)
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

bool SkipSpaces(std::string_view s, size_t *pAt)
{
    while (*pAt < s.size() && (s[*pAt] == ' ' || s[*pAt] == '\t')) {
        ++*pAt;
    }
    return true;
}

// "00:00:01,000 --> 00:00:02,000", maybe followed by coordinates.
bool IsSubRipTiming(std::string_view line)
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

// Digits between spaces or tabs.
bool IsSubRipIndex(std::string_view line)
{
    size_t at = 0;
    SkipSpaces(line, &at);
    const size_t digits = at;
    while (at < line.size() && IsDigit(line[at])) {
        ++at;
    }
    if (at == digits) {
        return false;
    }
    SkipSpaces(line, &at);
    return at == line.size();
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
bool IsWebVttMetaBlock(std::string_view first)
{
    const std::string_view word = first.substr(0, first.find_first_of(" \t"));
    return word == "WEBVTT" || word == "NOTE" || word == "STYLE" || word == "REGION";
}

bool IsWebVttHeader(const std::string &text)
{
    return StartsWith(text, "WEBVTT") && (text.size() == 6 || IsOneOf(text[6], " \t\r\n"));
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

// A text's lines as SplitLines has them, kept as the offsets where they
// begin: a third of what a vector of Line costs, and files come with
// millions of lines. A line's end and line end are read off its bytes, which
// hold no CR or LF before their line end.
class LineTable {
public:
    explicit LineTable(const std::string &text) : text_(text)
    {
        // Counted first, so that the table is made once at its size; two
        // plain counts run many times faster than one loop that tests both.
        const size_t ends = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
                            static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
        begins_.reserve(ends + 2);
        size_t begin = 0;
        while (begin < text.size()) {
            begins_.push_back(begin);
            begin = NextLineBegin(text, begin);
        }
        begins_.push_back(text.size());
    }

    size_t size() const { return begins_.size() - 1; }

    Line operator[](size_t i) const
    {
        const size_t begin = begins_[i];
        const size_t next = begins_[i + 1];
        const size_t n = next - begin;
        if (n >= 1 && text_[next - 1] == '\n') {
            if (n >= 3 && text_[next - 2] == '\r' && text_[next - 3] == '\r') {
                return {begin, next - 3, "\r\r\n"};
            }
            if (n >= 2 && text_[next - 2] == '\r') {
                return {begin, next - 2, "\r\n"};
            }
            return {begin, next - 1, "\n"};
        }
        if (n >= 1 && text_[next - 1] == '\r') {
            return {begin, next - 1, "\r"};
        }
        return {begin, next, ""};
    }

private:
    const std::string &text_;
    std::vector<size_t> begins_; // and the text's size after the last
};

// How many lines SplitLines would find in TEXT.
size_t LineCount(const std::string &text)
{
    size_t count = 0;
    for (size_t begin = 0; begin < text.size(); ++count) {
        begin = NextLineBegin(text, begin);
    }
    return count;
}

// Builds a cleaned file: lines copied as they are and cues cleaned, and the
// edits between the two. Written apart from the text, or over it (pInPlace
// is then the text itself): a line or cue is read whole before anything is
// written over it, and never read again but for its place.
class FileCleaner {
public:
    FileCleaner(const std::string &text, SubtitleFormat format, const MarkupRules &rules, bool guardBytes,
                std::string *pInPlace)
        : text_(text), lines_(text), format_(format), rules_(rules), guardBytes_(guardBytes), pInPlace_(pInPlace)
    {
        if (pInPlace_ == nullptr) {
            out_.text.reserve(text.size());
        }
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
        // What outlives the walk is held no larger than it is: a vector
        // grown by doubling may hold twice its entries.
        out_.cues.shrink_to_fit();
        out_.edits.shrink_to_fit();
        if (pInPlace_ != nullptr) {
            pInPlace_->resize(written_);
            out_.text = std::move(*pInPlace_);
        }
        return std::move(out_);
    }

private:
    // A line's bytes, looked at in place: the walk checks most lines more
    // than once, and a copy each time would cost more than the cleaning.
    std::string_view Content(size_t i) const
    {
        return std::string_view(text_).substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
    }
    bool Blank(size_t i) const { return IsBlankLine(text_, lines_[i]); }
    bool Timing(size_t i) const { return i < lines_.size() && IsSubRipTiming(Content(i)); }

    // A SubRip cue begins with a cue number and a timing line, or with a
    // timing line alone.
    bool SubRipCueStart(size_t i) const { return Timing(i) || (IsSubRipIndex(Content(i)) && Timing(i + 1)); }

    // Adds BYTES to the cleaned text. In place they may be the text's own
    // bytes, at or after the place they go to.
    void Put(std::string_view bytes)
    {
        if (pInPlace_ != nullptr) {
            std::memmove(&(*pInPlace_)[written_], bytes.data(), bytes.size());
        } else {
            out_.text.append(bytes);
        }
        written_ += bytes.size();
    }

    void Verbatim(size_t i)
    {
        const Line line = lines_[i];
        Put(std::string_view(text_).substr(line.begin, line.end - line.begin));
        Put(line.ending);
        ++newLines_;
    }

    char WrittenBack() const { return Keeping() ? out_.text.back() : (*pInPlace_)[written_ - 1]; }

    // Cues and edits are kept as places in the text read, which in place
    // is written over.
    bool Keeping() const { return pInPlace_ == nullptr; }

    // Adds a report about cue `cue` whose first text line is `line` (from 0):
    // a problem when the cue is left holding markup, else a note.
    void Report(size_t line, size_t cue, std::string message, bool markupLeft)
    {
        out_.reports.push_back({line + 1, cue, std::move(message), markupLeft});
    }

    // A stretch of cue text: its bytes [begin, end), its cue, timed by the
    // line TIMING, and its first text line `line` (from 0).
    struct Span {
        size_t begin;
        size_t end;
        size_t line;
        size_t cue;
        TextSpan timing;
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

    // The span's text cleaned; true when it changed. The written text will
    // start at writtenAt in the cleaned file.
    bool CleanSpan(const Span &span, size_t writtenAt, std::string *pCleaned)
    {
        const std::string stored = text_.substr(span.begin, span.end - span.begin);
        const bool changed = CleanStored(stored, span, pCleaned);
        ++out_.cueCount;
        if (Keeping()) {
            out_.cues.push_back(
                {span.cue, span.timing, TextSpan{span.begin, stored.size()}, TextSpan{writtenAt, pCleaned->size()}});
        }
        return changed;
    }

    bool CleanStored(const std::string &stored, const Span &span, std::string *pCleaned)
    {
        CueCleaning cleaning = CleanStoredCue(stored, format_, rules_);
        if (cleaning.text == stored) {
            if (!cleaning.markupLeft.empty()) {
                Report(span.line, span.cue, std::move(cleaning.markupLeft), true);
            }
            *pCleaned = stored;
            return false;
        }
        if (const char *why = WouldNotReadBack(stored, cleaning.text, span)) {
            // Only a text that held markup changes, and all of it stays.
            Report(span.line, span.cue, std::string("cleaning would leave ") + why + ": left as it is", true);
            *pCleaned = stored;
            return false;
        }
        for (std::string &note : cleaning.notes) {
            Report(span.line, span.cue, std::move(note), false);
        }
        if (!cleaning.markupLeft.empty()) {
            Report(span.line, span.cue, std::move(cleaning.markupLeft), true);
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
            written_ > 0 && WrittenBack() == '\r' && last < lines_.size() &&
            (text_.compare(lines_[last].begin, 1, "\n") == 0 || text_.compare(lines_[last].begin, 2, "\r\n") == 0);
        const TextSpan timed{lines_[timing].begin, lines_[timing].end - lines_[timing].begin};
        const Span span{lines_[first].begin, lines_[last - 1].end, first, cue, timed, Timing(last), emptyJoins};
        const bool changed = CleanSpan(span, written_, &cleaned);
        if (!changed) {
            for (size_t i = first; i < last; ++i) {
                Verbatim(i);
            }
            return;
        }
        const size_t newBegin = newLines_;
        if (!cleaned.empty()) {
            cleaned += lines_[last - 1].ending;
            newLines_ += LineCount(cleaned);
            Put(cleaned);
        }
        if (Keeping()) {
            out_.edits.push_back({first, last, newBegin, newLines_});
        }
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

    // A WebVTT block ends only at an empty line: a line of spaces or tabs is
    // part of it, and in a cue it is cue text.
    bool Empty(size_t i) const { return lines_[i].begin == lines_[i].end; }

    void WebVtt()
    {
        size_t cue = 0;
        size_t i = 0;
        for (;;) {
            while (i < lines_.size() && Empty(i)) {
                Verbatim(i++);
            }
            if (i == lines_.size()) {
                break;
            }
            size_t end = i;
            while (end < lines_.size() && !Empty(end)) {
                ++end;
            }
            // The timing line is the block's first line, or its second after
            // a cue identifier.
            size_t timing = end;
            if (!IsWebVttMetaBlock(Content(i))) {
                for (size_t k = i; k < end && k < i + 2; ++k) {
                    if (Content(k).find("-->") != std::string_view::npos) {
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
            const std::string content(Content(i));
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
                                      TextSpan{lines_[i].begin, field->offset}, false, false},
                                     written_ + field->offset, &cleaned)) {
                Verbatim(i);
                continue;
            }
            const Line line = lines_[i];
            Put(std::string_view(content).substr(0, field->offset));
            Put(cleaned);
            Put(line.ending);
            if (Keeping()) {
                out_.edits.push_back({i, i + 1, newLines_, newLines_ + 1});
            }
            ++newLines_;
        }
    }

    const std::string &text_;
    const LineTable lines_;
    const SubtitleFormat format_;
    const MarkupRules &rules_;
    const bool guardBytes_;
    std::string *const pInPlace_;
    CleanedText out_;
    size_t written_ = 0; // bytes of the cleaned text
    size_t newLines_ = 0;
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
    // Lines are taken one by one from the start: most files are told by
    // their first lines, and a table of all of them would cost as much as
    // the cleaning.
    const auto lineAt = [&text](size_t begin) {
        const size_t at = FindLineEnd(text, begin);
        return Line{begin, at == std::string::npos ? text.size() : at, ""};
    };
    size_t firstAt = 0;
    size_t first = 0;
    while (firstAt < text.size() && IsBlankLine(text, lineAt(firstAt))) {
        firstAt = NextLineBegin(text, firstAt);
        ++first;
    }
    if (firstAt == text.size()) {
        *pWhyNot = "no text";
        return std::nullopt;
    }
    // ASS/SSA comment lines may come before the first section.
    size_t sectionAt = firstAt;
    while (sectionAt < text.size() && (IsBlankLine(text, lineAt(sectionAt)) || text[sectionAt] == ';')) {
        sectionAt = NextLineBegin(text, sectionAt);
    }
    if (sectionAt < text.size() && EqualsAsciiNoCase(Trim(LineText(text, lineAt(sectionAt))), "[Script Info]")) {
        bool inEvents = false;
        for (size_t at = NextLineBegin(text, sectionAt); at < text.size(); at = NextLineBegin(text, at)) {
            const std::string content = LineText(text, lineAt(at));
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
    const std::string firstLine = LineText(text, lineAt(firstAt));
    const size_t secondAt = NextLineBegin(text, firstAt);
    if (IsSubRipTiming(firstLine) ||
        (IsSubRipIndex(firstLine) && secondAt < text.size() && IsSubRipTiming(LineText(text, lineAt(secondAt))))) {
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
    return FileCleaner(text, format, rules, guardBytes, nullptr).Run();
}

CleanedText CleanSubtitleTextInPlace(std::string *pText, SubtitleFormat format, const MarkupRules &rules,
                                     bool guardBytes)
{
    return FileCleaner(*pText, format, rules, guardBytes, pText).Run();
}

} // namespace kestrane
