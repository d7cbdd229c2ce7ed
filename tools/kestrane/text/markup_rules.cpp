// The markup rules of each subtitle format, as one linear scan of a cue text.

#include "text/markup_rules.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

constexpr size_t kNone = std::string::npos;

// SubRip's own tags; the last one alone takes attributes.
constexpr std::string_view kSubRipTags[] = {"b", "i", "u", "s", "font"};
constexpr size_t kFont = 4;

// The --brace pairs whose searches are remembered; more are searched afresh.
constexpr size_t kRememberedPairs = 8;

constexpr bool IsAsciiAlnum(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every search below starts where the last one left off or past it, or is
// remembered when it fails, so that no byte is read more than a few times
// whatever the text: a cue of a million '<' costs what a million letters do.
class Scanner {
public:
    Scanner(std::string_view text, SubtitleFormat format, const MarkupRules &rules, MarkupScan *pScan)
        : text_(text), format_(format), rules_(rules), scan_(*pScan)
    {
        scan_.spans.clear();
        scan_.unclosed = kNone;
        scan_.unmatched = {};
        tags_ = rules.removeTags;
        ownGroups_ = rules.removeBraces && rules.braces.empty() && format != SubtitleFormat::kWebVtt;
        userGroups_ = rules.removeBraces && !rules.braces.empty();
        if (tags_) {
            starts_[static_cast<unsigned char>('<')] = true;
        }
        if (ownGroups_) {
            starts_[static_cast<unsigned char>('{')] = true;
        }
        if (userGroups_) {
            for (const auto &pair : rules.braces) {
                if (!pair.first.empty() && !pair.second.empty()) {
                    starts_[static_cast<unsigned char>(pair.first[0])] = true;
                }
            }
        }
        closeFrom_.fill(kNone);
        closeAt_.fill(kNone);
        lineFailed_.fill(0);
    }

    void Run()
    {
        const size_t n = text_.size();
        size_t i = 0;
        while (i < n && !stopped_) {
            if (!starts_[static_cast<unsigned char>(text_[i])]) {
                ++i;
                continue;
            }
            size_t next = kNone;
            if (tags_ && text_[i] == '<') {
                next = Tag(i);
            }
            if (next == kNone && ownGroups_ && text_[i] == '{') {
                next = Group(i);
            }
            if (next == kNone && userGroups_) {
                next = UserGroup(i);
            }
            i = next == kNone ? i + 1 : next;
        }
        for (size_t k = 0; k < kFont + 1; ++k) {
            if (pending_[k] > 0) {
                scan_.unmatched = kSubRipTags[k];
                break;
            }
        }
    }

private:
    bool NoCase() const { return format_ != SubtitleFormat::kWebVtt; }

    bool NameAt(size_t at, std::string_view name) const
    {
        const std::string_view here = text_.substr(at, name.size());
        return NoCase() ? EqualsAsciiNoCase(here, name) : here == name;
    }

    // The offset of the line end that ends the line holding AT (the text's
    // size on the last line). Calls come with offsets that only grow, so the
    // line is found once.
    size_t LineEnd(size_t at)
    {
        if (at < lineStart_ || at > lineEnd_) {
            lineStart_ = at;
            lineEnd_ = FindLineEnd(text_, at);
            lineEnd_ = lineEnd_ == kNone ? text_.size() : lineEnd_;
        }
        return lineEnd_;
    }

    // The first C in [from, end), or npos.
    size_t Find(char c, size_t from, size_t end) const
    {
        if (from >= end) {
            return kNone;
        }
        const void *const found = std::memchr(text_.data() + from, c, end - from);
        return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text_.data()) : kNone;
    }

    void Add(size_t begin, size_t end)
    {
        if (begin >= end) {
            return;
        }
        if (!scan_.spans.empty() && scan_.spans.back().end == begin) {
            scan_.spans.back().end = end;
            return;
        }
        scan_.spans.push_back({begin, end});
    }

    void Unclosed(size_t at)
    {
        if (scan_.unclosed == kNone) {
            scan_.unclosed = at;
        }
    }

    // The end of a tag whose attributes start at FROM: after the first '>'
    // on the line that no quoted value holds. A quote opens a value only
    // right after '=', so an apostrophe in a bare word is no quote.
    size_t QuotedTagEnd(size_t from)
    {
        const size_t lineEnd = LineEnd(from);
        if (lineEnd <= quotedFailedUntil_) {
            return kNone;
        }
        char quote = '\0';
        char last = '\0';
        for (size_t j = from; j < lineEnd; ++j) {
            const char c = text_[j];
            if (quote != '\0') {
                quote = c == quote ? '\0' : quote;
            } else if ((c == '"' || c == '\'') && last == '=') {
                quote = c;
            } else if (c == '>') {
                return j + 1;
            }
            if (c != ' ' && c != '\t') {
                last = c;
            }
        }
        // Another tag later on this line starts inside this one's reach: it
        // is read no better, and the cue is reported for this one already.
        quotedFailedUntil_ = lineEnd;
        return kNone;
    }

    // A WebVTT tag's end: after the next '>', on any line.
    size_t WebVttTagEnd(size_t from)
    {
        const size_t gt = text_.find('>', from);
        if (gt == kNone) {
            // The tag runs to the cue's end, and so would every later one.
            stopped_ = true;
            return kNone;
        }
        return gt + 1;
    }

    size_t AttributesEnd(size_t from)
    {
        return format_ == SubtitleFormat::kWebVtt ? WebVttTagEnd(from) : QuotedTagEnd(from);
    }

    size_t Tag(size_t at)
    {
        if (!rules_.tags.empty()) {
            return NamedTag(at);
        }
        if (format_ == SubtitleFormat::kWebVtt) {
            const size_t end = WebVttTagEnd(at + 1);
            if (end == kNone) {
                Unclosed(at);
                return kNone;
            }
            Add(at, end);
            return end;
        }
        const bool closing = at + 1 < text_.size() && text_[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        for (size_t k = 0; k < kFont + 1; ++k) {
            const std::string_view tag = kSubRipTags[k];
            const size_t after = name + tag.size();
            if (after >= text_.size() || !NameAt(name, tag)) {
                continue;
            }
            size_t end = kNone;
            if (text_[after] == '>') {
                end = after + 1;
            } else if (k == kFont && !closing && IsOneOf(text_[after], " \t")) {
                end = QuotedTagEnd(after);
                if (end == kNone) {
                    Unclosed(at);
                    return kNone;
                }
            } else {
                continue;
            }
            if (!closing) {
                ++pending_[k];
            } else if (pending_[k] > 0) {
                --pending_[k];
            }
            Add(at, end);
            return end;
        }
        return kNone;
    }

    size_t NamedTag(size_t at)
    {
        const bool closing = at + 1 < text_.size() && text_[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        for (const std::string &tag : rules_.tags) {
            const size_t after = name + tag.size();
            if (tag.empty() || after >= text_.size() || !NameAt(name, tag)) {
                continue;
            }
            size_t end = kNone;
            if (text_[after] == '>') {
                end = after + 1;
            } else if (!closing && IsOneOf(text_[after], " \t.")) {
                end = AttributesEnd(after);
                if (end == kNone) {
                    Unclosed(at);
                    return kNone;
                }
            } else {
                continue;
            }
            Add(at, end);
            return end;
        }
        return kNone;
    }

    // An ASS/SSA block or a SubRip override group at OPEN, and in ASS/SSA
    // the drawing after it.
    size_t Group(size_t open)
    {
        const bool ass = format_ == SubtitleFormat::kAss;
        if (!ass && (open + 1 >= text_.size() || text_[open + 1] != '\\')) {
            return kNone;
        }
        if (open < groupFailedUntil_) {
            return kNone;
        }
        const size_t lineEnd = LineEnd(open);
        const size_t close = Find('}', open + 1, lineEnd);
        if (close == kNone) {
            Unclosed(open);
            groupFailedUntil_ = lineEnd;
            return kNone;
        }
        if (rules_.keepPosition) {
            KeepPosition(open, close);
        } else {
            Add(open, close + 1);
        }
        size_t next = close + 1;
        if (!ass) {
            return next;
        }
        const int drawing = DrawingLevel(open + 1, close);
        if (drawing >= 0) {
            drawing_ = drawing > 0;
        }
        if (drawing_) {
            const size_t drawingEnd = LineEnd(next);
            size_t stop = Find('{', next, drawingEnd);
            stop = stop == kNone ? drawingEnd : stop;
            Add(next, stop);
            // A drawing ends with its line.
            drawing_ = stop < text_.size() && text_[stop] == '{';
            next = stop;
        }
        return next;
    }

    // The last \pN of an ASS/SSA block's overrides [begin, end): N, or -1
    // when it sets none (\pos and \pbo are other overrides).
    int DrawingLevel(size_t begin, size_t end) const
    {
        int level = -1;
        for (size_t j = begin; j + 2 < end; ++j) {
            if (text_[j] == '\\' && text_[j + 1] == 'p' && IsDigit(text_[j + 2])) {
                level = 0;
                for (j += 2; j < end && IsDigit(text_[j]) && level < 1000; ++j) {
                    level = level * 10 + (text_[j] - '0');
                }
                --j;
            }
        }
        return level;
    }

    // The end of the part of the override at AT (a '\') that --keep-position
    // keeps: \anN, or \pos(...) to its ')'; AT itself when none is kept.
    size_t KeptEnd(size_t at, size_t pieceEnd) const
    {
        const std::string_view piece = text_.substr(at, pieceEnd - at);
        if (StartsWith(piece, "\\an") && piece.size() > 3 && IsDigit(piece[3])) {
            size_t end = 3;
            while (end < piece.size() && IsDigit(piece[end])) {
                ++end;
            }
            return at + end;
        }
        if (StartsWith(piece, "\\pos(")) {
            const size_t paren = piece.find(')');
            return paren == kNone ? at : at + paren + 1;
        }
        return at;
    }

    // The group [open, close] less its overrides other than position ones:
    // its braces and those stay when it has any, else the whole group goes.
    void KeepPosition(size_t open, size_t close)
    {
        bool kept = false;
        for (int pass = 0; pass < 2; ++pass) {
            size_t removeFrom = open + 1;
            for (size_t at = text_.find('\\', open + 1); at < close;) {
                size_t pieceEnd = text_.find('\\', at + 1);
                pieceEnd = pieceEnd > close ? close : pieceEnd;
                const size_t keptEnd = KeptEnd(at, pieceEnd);
                if (keptEnd > at) {
                    kept = true;
                    if (pass == 1) {
                        Add(removeFrom, at);
                    }
                    removeFrom = keptEnd;
                }
                at = pieceEnd;
            }
            if (!kept) {
                Add(open, close + 1);
                return;
            }
            if (pass == 1) {
                Add(removeFrom, close);
            }
        }
    }

    // The first --brace pair whose OPEN is at AT and whose CLOSE follows on
    // the same line.
    size_t UserGroup(size_t at)
    {
        for (size_t k = 0; k < rules_.braces.size(); ++k) {
            const std::string &open = rules_.braces[k].first;
            const std::string &close = rules_.braces[k].second;
            if (open.empty() || close.empty() || text_.compare(at, open.size(), open) != 0) {
                continue;
            }
            const bool remembered = k < kRememberedPairs;
            if (remembered && at < lineFailed_[k]) {
                continue;
            }
            const size_t from = at + open.size();
            size_t found = kNone;
            if (remembered && closeFrom_[k] != kNone && closeFrom_[k] <= from &&
                (closeAt_[k] == kNone || closeAt_[k] >= from)) {
                found = closeAt_[k];
            } else {
                found = text_.find(close, from);
                if (remembered) {
                    closeFrom_[k] = from;
                    closeAt_[k] = found;
                }
            }
            const size_t lineEnd = LineEnd(from > text_.size() ? text_.size() : from);
            if (found == kNone || found + close.size() > lineEnd) {
                if (remembered) {
                    lineFailed_[k] = lineEnd;
                }
                continue;
            }
            Add(at, found + close.size());
            return found + close.size();
        }
        return kNone;
    }

    const std::string_view text_;
    const SubtitleFormat format_;
    const MarkupRules &rules_;
    MarkupScan &scan_;
    bool tags_ = false;
    bool ownGroups_ = false;
    bool userGroups_ = false;
    std::array<bool, 256> starts_{};
    bool stopped_ = false;
    bool drawing_ = false;
    // SubRip's own tags opened and not yet closed.
    std::array<uint32_t, kFont + 1> pending_{};
    size_t lineStart_ = kNone;
    size_t lineEnd_ = kNone;
    size_t quotedFailedUntil_ = 0;
    size_t groupFailedUntil_ = 0;
    // Per --brace pair: the first CLOSE found searching from closeFrom_, and
    // the line end before which no CLOSE follows an OPEN.
    std::array<size_t, kRememberedPairs> closeFrom_{};
    std::array<size_t, kRememberedPairs> closeAt_{};
    std::array<size_t, kRememberedPairs> lineFailed_{};
};

} // namespace

MarkupRules DefaultMarkupRules()
{
    return MarkupRules();
}

void AddNamedTag(MarkupRules *pRules, const std::string &name)
{
    pRules->tags.push_back(name);
}

void ScanMarkup(std::string_view text, SubtitleFormat format, const MarkupRules &rules, MarkupScan *pScan)
{
    Scanner(text, format, rules, pScan).Run();
}

bool JoinMakesEscape(std::string_view cleaned, size_t offset, SubtitleFormat format)
{
    if (offset == 0 || offset >= cleaned.size()) {
        return false;
    }
    if (format == SubtitleFormat::kAss) {
        return cleaned[offset - 1] == '\\' && IsOneOf(cleaned[offset], "Nnh");
    }
    if (format != SubtitleFormat::kWebVtt) {
        return false;
    }
    // No entity's name is longer than this.
    constexpr size_t kLongestName = 32;
    size_t amp = offset;
    while (amp > 0 && offset - amp < kLongestName && (IsAsciiAlnum(cleaned[amp - 1]) || cleaned[amp - 1] == '#')) {
        --amp;
    }
    if (amp == 0 || cleaned[amp - 1] != '&') {
        return false;
    }
    size_t semi = offset;
    while (semi < cleaned.size() && semi - offset < kLongestName &&
           (IsAsciiAlnum(cleaned[semi]) || cleaned[semi] == '#')) {
        ++semi;
    }
    return semi < cleaned.size() && cleaned[semi] == ';' && semi > amp;
}

std::string UnclosedMarkup(std::string_view text, size_t at)
{
    constexpr size_t kShown = 40;
    size_t end = FindLineEnd(text, at);
    end = end == kNone ? text.size() : end;
    if (end - at > kShown) {
        end = at + kShown;
        // Not in the middle of a UTF-8 character.
        while (end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    std::string shown(text.substr(at, end - at));
    for (char &c : shown) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            c = '?';
        }
    }
    return (text[at] == '<' ? "a tag that never closes: " : "a group that never closes: ") + shown;
}

} // namespace kestrane
