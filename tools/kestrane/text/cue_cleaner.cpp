// The one rule by which the tool cleans a cue text: the format's markup
// removed in one pass, and kept only when cleaning again would change nothing.

#include "text/cue_cleaner.h"

#include <string_view>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

constexpr size_t kNone = std::string::npos;

bool BlankIn(SubtitleFormat format, const std::string &text, size_t begin, size_t end)
{
    // A WebVTT cue ends only at an empty line.
    return format == SubtitleFormat::kWebVtt ? begin == end : IsBlank(text, begin, end);
}

// The line at BEGIN: where its bytes end, and where the next line starts,
// with the line ends SplitLines knows.
struct LineAt {
    size_t end;
    size_t next;
};

LineAt NextLine(const std::string &text, size_t begin)
{
    const size_t at = FindLineEnd(text, begin);
    if (at == kNone) {
        return {text.size(), text.size()};
    }
    if (text[at] == '\n') {
        return {at, at + 1};
    }
    if (text.compare(at, 2, "\r\n") == 0) {
        return {at, at + 2};
    }
    return {at, text.compare(at, 3, "\r\r\n") == 0 ? at + 3 : at + 1};
}

// How many lines TEXT has and whether one of them is blank.
void CountLines(const std::string &text, SubtitleFormat format, size_t *pLines, bool *pBlank)
{
    *pLines = 0;
    *pBlank = false;
    for (size_t begin = 0; begin < text.size();) {
        const LineAt line = NextLine(text, begin);
        ++*pLines;
        *pBlank = *pBlank || BlankIn(format, text, begin, line.end);
        begin = line.next;
    }
}

// TEXT without the spans. Each span's begin becomes the offset in the result
// where the bytes around it meet, for the check of what they join into.
std::string RemoveSpans(const std::string &text, std::vector<MarkupSpan> *pSpans)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (MarkupSpan &span : *pSpans) {
        out.append(text, at, span.begin - at);
        at = span.end;
        span.begin = out.size();
    }
    out.append(text, at, kNone);
    return out;
}

// CLEANED less the lines that cleaning left blank, as CleanStoredCue says.
std::string DropBlankLines(const std::string &stored, std::string cleaned, SubtitleFormat format)
{
    size_t storedLines = 0;
    bool hadBlank = false;
    CountLines(stored, format, &storedLines, &hadBlank);
    size_t cleanedLines = 0;
    bool blank = false;
    CountLines(cleaned, format, &cleanedLines, &blank);
    // A last line emptied leaves its line end behind it as the text's last
    // bytes: an empty line to come.
    const auto endsLine = [](const std::string &text) { return !text.empty() && IsOneOf(text.back(), "\r\n"); };
    blank = blank || (endsLine(cleaned) && !endsLine(stored));
    // A WebVTT tag across lines takes its line end along, and the line ends
    // that stay are where they were. Elsewhere fewer lines means that an
    // emptied line's CR and the line ends around it have run together.
    if (hadBlank || (!blank && (cleanedLines == storedLines || format == SubtitleFormat::kWebVtt))) {
        return cleaned;
    }
    const std::vector<Line> lines = SplitLines(stored);
    std::string out;
    out.reserve(cleaned.size());
    std::vector<std::pair<size_t, size_t>> kept;
    for (size_t begin = 0; begin < cleaned.size();) {
        const LineAt line = NextLine(cleaned, begin);
        if (!BlankIn(format, cleaned, begin, line.end)) {
            kept.emplace_back(begin, line.end);
        }
        begin = line.next;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        out.append(cleaned, kept[i].first, kept[i].second - kept[i].first);
        // Cleaning never makes more lines than it was given, so line i is
        // not the last one here and has a line end of its own.
        out += i + 1 == kept.size() ? lines.back().ending : lines[i].ending;
    }
    return out;
}

CueCleaning Clean(const std::string &text, SubtitleFormat format, const MarkupRules &rules, bool dropLines)
{
    CueCleaning result;
    MarkupScan scan;
    ScanMarkup(text, format, rules, &scan);
    if (scan.spans.empty() && scan.unclosed == kNone) {
        result.text = text;
        return result;
    }
    if (text.size() > kCueSizeLimit) {
        result.text = text;
        result.tooLarge = true;
        result.markupLeft = "the cue text of " + std::to_string(text.size()) + " bytes is above the limit of " +
                            std::to_string(kCueSizeLimit) + " bytes: left as it is";
        return result;
    }
    std::string unclosed = scan.unclosed != kNone ? UnclosedMarkup(text, scan.unclosed) : std::string();
    if (scan.spans.empty()) {
        result.text = text;
        result.markupLeft = std::move(unclosed);
        return result;
    }
    const std::string_view unmatched = scan.unmatched;
    const bool hadUnclosed = scan.unclosed != kNone;
    std::string cleaned = RemoveSpans(text, &scan.spans);
    bool fixedPoint = true;
    for (const MarkupSpan &join : scan.spans) {
        fixedPoint = fixedPoint && !JoinMakesEscape(cleaned, join.begin, format);
    }
    if (dropLines) {
        cleaned = DropBlankLines(text, std::move(cleaned), format);
    }
    if (fixedPoint) {
        ScanMarkup(cleaned, format, rules, &scan);
        // A marker that never closes may stay where the input had one.
        fixedPoint = scan.spans.empty() && (scan.unclosed == kNone || hadUnclosed);
    }
    if (!fixedPoint) {
        result.text = text;
        result.markupLeft = "cleaning would make new markup: left as it is";
        return result;
    }
    result.text = std::move(cleaned);
    result.markupLeft = std::move(unclosed);
    if (!unmatched.empty()) {
        result.notes.push_back("<" + std::string(unmatched) + "> opened and never closed, removed all the same");
    }
    return result;
}

} // namespace

CueCleaning CleanCue(const std::string &text, SubtitleFormat format, const MarkupRules &rules)
{
    return Clean(text, format, rules, false);
}

CueCleaning CleanStoredCue(const std::string &stored, SubtitleFormat format, const MarkupRules &rules)
{
    return Clean(stored, format, rules, true);
}

} // namespace kestrane
