// The cleaning of one cue's text, the same for `kestrane subtitles` (files
// and the tracks of media files) and `kestrane play`: which text is handed to
// the library's PlayerDelFormat and PlayerDelBrace, in which order, how often,
// and what becomes of the library's reports.
#ifndef KESTRANE_CUE_CLEANER_H
#define KESTRANE_CUE_CLEANER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

enum class SubtitleFormat { kSubRip, kWebVtt, kAss };

// What is removed from a cue text.
struct MarkupRules {
    // Tag names: <NAME>, <NAME ...> and <NAME.class> up to their '>', each
    // with a </NAME>, and a </NAME> left over.
    std::vector<std::string> tags;
    // WebVTT: every <...> goes, whatever its name (the tags above are then
    // not needed). Off once tags are named on the command line.
    bool everyWebVttTag = true;
    // Groups from OPEN to the next CLOSE.
    std::vector<std::pair<std::string, std::string>> braces;
    bool removeTags = true;    // false with --no-tags
    bool removeBraces = true;  // false with --no-braces
    bool keepPosition = false; // --keep-position: keep {\anN} and {\pos(...)} overrides
};

// The tags font, b, i, u and s, every WebVTT tag, and the braces { and }.
MarkupRules DefaultMarkupRules();

// Adds the tag NAME to the rules.
void AddNamedTag(MarkupRules *pRules, const std::string &name);

// A cue text longer than this is left as it is: the library removes one tag
// per call and moves the rest of the text each time, so the work on one cue
// grows with the square of its length. No real cue comes near it.
constexpr size_t kCueSizeLimit = size_t{64} * 1024;

struct CueCleaning {
    std::string text;
    // The library's reports made while this cue was cleaned, without their
    // time stamp and source position, each text once, in order.
    std::vector<std::string> reports;
    // The cue was above kCueSizeLimit and is left as it came.
    bool tooLarge = false;
    // Why markup is left in text, in a few words; empty when none is.
    std::string markupLeft;
};

// Whether the library's reports are caught for the caller, or go on to the
// log as they would without the tool.
enum class LibraryReports { kCollect, kPassOn };

// Cleans one cue text whose lines are separated by LF:
//  - SubRip: tag names are matched in any letter case;
//  - WebVTT: every <...> goes (or only the named tags, as they are written);
//  - ASS/SSA: the Text field of one event, its \N and \n staying as they
//    are; tag names as for SubRip;
// then the tags of the rules, each opening marker with PlayerDelFormat for as
// long as the text still changes (so several unclosed tags of one kind all
// go), then each left-over closing tag, then each brace pair with
// PlayerDelBrace, again while the text changes. The library keeps a group
// that ends its text, so the text is handed over with a line feed after it,
// which is taken off again.
CueCleaning CleanCue(const std::string &text, SubtitleFormat format, const MarkupRules &rules,
                     LibraryReports reports = LibraryReports::kCollect);

// A cue text as it is stored (in a file or a packet), its lines ending in any
// of the line ends SplitLines knows (text/ascii_text.h), cleaned with CleanCue. Lines that cleaning leaves
// blank are dropped, since a blank line would end the cue; the others keep
// the line ends of the lines at their places, and the last one the line end
// of the last line.
CueCleaning CleanStoredCue(const std::string &stored, SubtitleFormat format, const MarkupRules &rules,
                           LibraryReports reports = LibraryReports::kCollect);

} // namespace kestrane

#endif // KESTRANE_CUE_CLEANER_H
