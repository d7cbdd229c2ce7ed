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

// A line of the cleaned text that DropBlankLines keeps: its bytes in the
// cleaned text, and the stored line whose line end it takes.
struct KeptLine {
    size_t begin;
    size_t end;
    size_t endingOf;
};

// CLEANED less the lines that cleaning left blank, as CleanStoredCue says.
// When lines are dropped, *pKept (if given) tells how the result is made.
std::string DropBlankLines(const std::string &stored, std::string cleaned, SubtitleFormat format,
                           std::vector<KeptLine> *pKept, bool *pDropped)
{
    *pDropped = false;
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
    *pDropped = true;
    const std::vector<Line> lines = SplitLines(stored);
    std::string out;
    out.reserve(cleaned.size());
    std::vector<KeptLine> kept;
    for (size_t begin = 0; begin < cleaned.size();) {
        const LineAt line = NextLine(cleaned, begin);
        if (!BlankIn(format, cleaned, begin, line.end)) {
            kept.push_back({begin, line.end, kept.size()});
        }
        begin = line.next;
    }
    for (KeptLine &line : kept) {
        // Cleaning never makes more lines than it was given, so line i is
        // not the last one here and has a line end of its own.
        if (&line == &kept.back()) {
            line.endingOf = lines.size() - 1;
        }
        out.append(cleaned, line.begin, line.end - line.begin);
        out += lines[line.endingOf].ending;
    }
    if (pKept != nullptr) {
        *pKept = std::move(kept);
    }
    return out;
}

// Where each byte of TEXT less the SPANS (taken in input offsets) came from.
std::vector<size_t> SourcesOf(size_t size, const ByteRanges &spans)
{
    std::vector<size_t> sources;
    sources.reserve(size);
    size_t at = 0;
    for (const auto &span : spans) {
        for (; at < span.first; ++at) {
            sources.push_back(at);
        }
        at = span.second;
    }
    for (; at < size; ++at) {
        sources.push_back(at);
    }
    return sources;
}

// The ranges of [0, SIZE) that no source names; SOURCES ascend.
ByteRanges Gaps(size_t size, const std::vector<size_t> &sources)
{
    ByteRanges gaps;
    size_t at = 0;
    for (size_t source : sources) {
        if (source > at) {
            gaps.emplace_back(at, source);
        }
        at = source + 1;
    }
    if (size > at) {
        gaps.emplace_back(at, size);
    }
    return gaps;
}

// The bytes of STORED that the lines KEPT of CLEANED (whose bytes came from
// FROM) and their line ends are, in order; false when a line end cannot be
// found between the lines around it, which happens when a dropped line
// gives the lines after it the line ends of lines of another kind.
bool KeptSources(const std::string &stored, const std::vector<KeptLine> &kept, const std::vector<size_t> &from,
                 std::vector<size_t> *pSources)
{
    const std::vector<Line> lines = SplitLines(stored);
    pSources->clear();
    for (size_t i = 0; i < kept.size(); ++i) {
        for (size_t at = kept[i].begin; at < kept[i].end; ++at) {
            pSources->push_back(from[at]);
        }
        const Line &owner = lines[kept[i].endingOf];
        const std::string_view ending = owner.ending;
        // Kept lines are never blank, so there is a byte before the window.
        const size_t low = pSources->back() + 1;
        const size_t high = i + 1 < kept.size() ? from[kept[i + 1].begin] : stored.size();
        if (owner.end >= low && owner.end + ending.size() <= high) {
            for (size_t k = 0; k < ending.size(); ++k) {
                pSources->push_back(owner.end + k);
            }
            continue;
        }
        // Taken from its own line's place: any bytes of the same values in
        // the window give the same text.
        size_t at = low;
        for (char c : ending) {
            while (at < high && stored[at] != c) {
                ++at;
            }
            if (at == high) {
                return false;
            }
            pSources->push_back(at++);
        }
    }
    return true;
}

CueCleaning Clean(const std::string &text, SubtitleFormat format, const MarkupRules &rules, bool dropLines,
                  ByteRanges *pRemoved)
{
    if (pRemoved != nullptr) {
        pRemoved->clear();
    }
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
    ByteRanges removed;
    if (pRemoved != nullptr) {
        for (const MarkupSpan &span : scan.spans) {
            if (!removed.empty() && removed.back().second == span.begin) {
                removed.back().second = span.end;
            } else {
                removed.emplace_back(span.begin, span.end);
            }
        }
    }
    std::string cleaned = RemoveSpans(text, &scan.spans);
    bool fixedPoint = true;
    for (const MarkupSpan &join : scan.spans) {
        fixedPoint = fixedPoint && !JoinMakesEscape(cleaned, join.begin, format);
    }
    if (dropLines) {
        std::vector<KeptLine> kept;
        bool dropped = false;
        const size_t cleanedSize = cleaned.size();
        cleaned = DropBlankLines(text, std::move(cleaned), format, pRemoved != nullptr ? &kept : nullptr, &dropped);
        if (pRemoved != nullptr && dropped) {
            const std::vector<size_t> from = SourcesOf(text.size(), removed);
            std::vector<size_t> sources;
            removed.clear();
            if (from.size() == cleanedSize && KeptSources(text, kept, from, &sources)) {
                removed = Gaps(text.size(), sources);
            }
        }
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
    if (pRemoved != nullptr) {
        *pRemoved = std::move(removed);
    }
    if (!unmatched.empty()) {
        result.notes.push_back("<" + std::string(unmatched) + "> opened and never closed, removed all the same");
    }
    return result;
}

} // namespace

CueCleaning CleanCue(const std::string &text, SubtitleFormat format, const MarkupRules &rules, ByteRanges *pRemoved)
{
    return Clean(text, format, rules, false, pRemoved);
}

CueCleaning CleanStoredCue(const std::string &stored, SubtitleFormat format, const MarkupRules &rules,
                           ByteRanges *pRemoved)
{
    return Clean(stored, format, rules, true, pRemoved);
}

} // namespace kestrane
