// Where a subtitle frame's cue text stands, by the layout of its codec's
// frames, for the container editors and the libavformat readers alike.
#ifndef KESTRANE_CUE_LAYOUTS_H
#define KESTRANE_CUE_LAYOUTS_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/markup_rules.h"
#include "text/subtitle_formats.h"

namespace kestrane {

enum class CueLayout {
    // The frame is the text: SubRip and plain text, and WebVTT, whose
    // identifier and settings travel apart from the frame.
    kWholeFrame,
    // An ASS/SSA event: the Text field after the eight fields ReadOrder,
    // Layer, Style, Name, MarginL, MarginR, MarginV and Effect, as Matroska
    // stores one, or after the nine of a whole "Dialogue: ..." line, as
    // older muxers wrote them.
    kAssEvent,
};

// The layout of the frames whose text FORMAT's rules clean.
CueLayout LayoutOf(SubtitleFormat format);

// The span of FRAME that holds its cue text. A NUL byte ends the text, as
// it does for the players that show it. Nothing for an ASS/SSA event
// without a Text field.
std::optional<TextSpan> FindCueText(CueLayout layout, std::string_view frame);

} // namespace kestrane

#endif // KESTRANE_CUE_LAYOUTS_H
