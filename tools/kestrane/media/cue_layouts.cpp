// The cue text's place in a subtitle frame, layout by layout.

#include "media/cue_layouts.h"

#include <string>

namespace kestrane {

CueLayout LayoutOf(SubtitleFormat format)
{
    return format == SubtitleFormat::kAss ? CueLayout::kAssEvent : CueLayout::kWholeFrame;
}

std::optional<TextSpan> FindCueText(CueLayout layout, std::string_view frame)
{
    const size_t nul = frame.find('\0');
    TextSpan span{0, nul == std::string_view::npos ? frame.size() : nul};
    if (layout == CueLayout::kWholeFrame) {
        return span;
    }
    // Matroska's events hold eight fields before Text; whole lines the
    // standard nine after "Dialogue:".
    constexpr size_t kStoredFieldsBeforeText = 8;
    const std::string event(frame.substr(0, span.length));
    const bool wholeLine = event.compare(0, 9, "Dialogue:") == 0;
    return AssDialogueText(event, wholeLine ? kAssFieldsBeforeText : kStoredFieldsBeforeText);
}

} // namespace kestrane
