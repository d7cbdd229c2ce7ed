// The cleaning of one cue's text, the same for `kestrane subtitles` (files
// and the tracks of media files) and `kestrane play`: the markup that the
// format's rules find removed, a result that is a fixed point or no result,
// and what is said about markup that stays.
#ifndef KESTRANE_CUE_CLEANER_H
#define KESTRANE_CUE_CLEANER_H

#include <cstddef>
#include <string>
#include <vector>

#include "text/markup_rules.h"

namespace kestrane {

// A cue text longer than this is not cleaned: no real cue comes near it,
// and one that does is more likely a file read as the wrong format.
constexpr size_t kCueSizeLimit = size_t{64} * 1024;

struct CueCleaning {
    std::string text;
    // Why markup is left in text, in a few words; empty when none is. Each
    // cue has one reason at most.
    std::string markupLeft;
    // Things cleaned all the same (a tag opened and never closed), each once.
    std::vector<std::string> notes;
    // The cue was above kCueSizeLimit, held markup, and is left as it came.
    bool tooLarge = false;
};

// Cleans one cue text, its lines ending in any line end, by ScanMarkup's
// rules. When the cleaned text would hold markup that a second cleaning
// would remove, or an escape that the removal joined together, the cue
// comes back as it came, with the reason: so the cleaned text, cleaned
// again, is itself, and differs from the input only by markup removed.
//
// PREMOVED, when given, gets the byte ranges of the input that cleaning
// removed, in order and not touching, so that the input less them is the
// cleaned text (what an editor needs to move character ranges with it); it
// is empty when the text comes back as it came. Not asking costs nothing.
CueCleaning CleanCue(const std::string &text, SubtitleFormat format, const MarkupRules &rules,
                     ByteRanges *pRemoved = nullptr);

// A cue text as it is stored (in a file or a packet), its lines ending in
// any of the line ends SplitLines knows (text/ascii_text.h), cleaned with
// CleanCue. Lines that cleaning leaves blank (in WebVTT: empty; a line of
// spaces is cue text there) are dropped, since such a line would end the
// cue; the others keep the line ends of the lines at their places, and the
// last one the line end of the last line. A cue that had such lines of its
// own keeps every line.
//
// PREMOVED as for CleanCue, the dropped lines included. One cleaning is not
// the input less some bytes: when dropped lines give the lines after them
// the line ends of lines of another kind ("<i></i>\r\na\nb" becomes
// "a\r\nb"). *pRemoved is then empty, though the text changed.
CueCleaning CleanStoredCue(const std::string &stored, SubtitleFormat format, const MarkupRules &rules,
                           ByteRanges *pRemoved = nullptr);

} // namespace kestrane

#endif // KESTRANE_CUE_CLEANER_H
