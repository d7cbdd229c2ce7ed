// The markup of cue texts, format by format: which stretches of a cue's text
// are markup that cleaning removes, found in one pass over the text.
#ifndef KESTRANE_MARKUP_RULES_H
#define KESTRANE_MARKUP_RULES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

enum class SubtitleFormat { kSubRip, kWebVtt, kAss };

// What is removed from a cue text.
struct MarkupRules {
    // --tag NAME...: only these tags, in every format: <NAME>, <NAME ...> and
    // <NAME.class> to their '>', and </NAME>. Empty: the format's own tags.
    std::vector<std::string> tags;
    // --brace OPEN CLOSE...: only these groups, OPEN to the next CLOSE on its
    // line. Empty: the format's own groups.
    std::vector<std::pair<std::string, std::string>> braces;
    bool removeTags = true;   // false with --no-tags
    bool removeBraces = true; // false with --no-braces
    // --keep-position: {\anN} and {\pos(...)} stay in override groups, the
    // group's other overrides go.
    bool keepPosition = false;
};

// Every format's own markup.
MarkupRules DefaultMarkupRules();

// Adds the tag NAME to the rules.
void AddNamedTag(MarkupRules *pRules, const std::string &name);

// Bytes [begin, end) of a cue text.
struct MarkupSpan {
    size_t begin;
    size_t end;
};

// Byte ranges of a cue text, [first, second).
using ByteRanges = std::vector<std::pair<size_t, size_t>>;

struct MarkupScan {
    // The markup to remove, in order, none overlapping another.
    std::vector<MarkupSpan> spans;
    // Where the first opening marker that never closes starts ('<' or the
    // group's opening), which no rule can remove; npos when there is none.
    size_t unclosed = std::string::npos;
    // A tag of SubRip's own opened and never closed, removed all the same
    // ("i", "font"); empty when every one is closed.
    std::string_view unmatched;
};

// Finds the markup of TEXT, whose lines may end in LF, CR or CRLF:
//  - SubRip (and MP4 timed text): <b>, <i>, <u>, <s> and their closers
//    exactly, in any letter case; <font ...> to its '>' on the same line, a
//    quoted value ('...' or "...") holding '>' as text; </font>; override
//    groups from "{\" to the first '}' on the same line. {sighs} is text.
//  - WebVTT: every tag, from a '<' to the next '>' (across lines, as the
//    cue text tokenizer reads it); entities and braces are text.
//  - ASS/SSA, the Text field of an event: every {...} block to the first
//    '}', and the drawing commands after a block that sets \pN (N > 0) up to
//    the next block that sets \p0 or the end of the line; the tags of
//    SubRip as SubRip has them. \N, \n and \h are text.
// rules.tags and rules.braces replace the format's own tags or groups;
// removeTags and removeBraces turn one kind off (an ASS/SSA drawing goes
// with the format's own groups). pScan's vector is reused.
void ScanMarkup(std::string_view text, SubtitleFormat format, const MarkupRules &rules, MarkupScan *pScan);

// Whether TEXT, cleaned, would join the bytes on either side of the removed
// markup at OFFSET into an escape that the format reads as more than its
// characters: an entity such as "&amp;" in WebVTT, or \N, \n or \h in
// ASS/SSA. A scan of the cleaned text cannot tell such a join from one the
// input already had.
bool JoinMakesEscape(std::string_view cleaned, size_t offset, SubtitleFormat format);

// The words for an opening marker at AT that never closes: "a tag that
// never closes: <font color=red" (at most a few dozen bytes of it, up to its
// line's end).
std::string UnclosedMarkup(std::string_view text, size_t at);

} // namespace kestrane

#endif // KESTRANE_MARKUP_RULES_H
