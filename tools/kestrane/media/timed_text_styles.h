// The modifier boxes of a 3GPP timed text sample ('tx3g'), whose records
// name ranges of the sample's characters, moved with the text's bytes that
// cleaning removed.
#ifndef KESTRANE_TIMED_TEXT_STYLES_H
#define KESTRANE_TIMED_TEXT_STYLES_H

#include <string>
#include <string_view>

#include "text/markup_rules.h"

namespace kestrane {

// BOXES, the boxes after a sample's text TEXT, for the text less the byte
// ranges REMOVED (sorted, not overlapping, inside TEXT).
//
// Characters are UTF-8 code points, counted by the bytes that do not
// continue a sequence; one goes with the text when its first byte does. A
// range [start, end) of characters moves back by the characters removed
// before start and shrinks by those removed inside it; a record whose range
// ends up empty goes, and so does a box left with no record:
//  - 'styl': its style records, each with its range (the count follows);
//  - 'hlit', 'blnk', 'href': the one range of the box;
//  - 'krok': its karaoke entries, each with its range.
// Other boxes ('hclr', 'dlay', 'tbox', 'twrp', any unknown) name no
// characters and are copied as they are, in their order.
//
// False, with *pError saying which box at which offset of BOXES, when a box
// does not fit in BOXES or is too short for the records it counts; nothing
// is then to be written.
bool MoveTextStyles(std::string_view text, const ByteRanges &removed, std::string_view boxes, std::string *pOut,
                    std::string *pError);

} // namespace kestrane

#endif // KESTRANE_TIMED_TEXT_STYLES_H
