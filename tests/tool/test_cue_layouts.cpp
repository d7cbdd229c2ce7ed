// The cue text's place in a frame, by layout, as the container editors and
// the packet readers find it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/cue_layouts.h"

namespace {

using kestrane::CueLayout;
using namespace std::string_literals;

// Each row gives a frame and the part of it that FindCueText should report as cue text, or nothing
// when the layout's fields do not lead up to one.
TEST(CueLayouts, WhereTheTextStands)
{
    // Eight commas close eight fields, two of them empty, so the text starts at byte 20, the size
    // of this prefix. The Dialogue form below has nine.
    const std::string fields = "0,0,Default,,0,0,0,,";
    const std::string dialogue = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,";
    struct Case {
        const char *what;
        CueLayout layout;
        std::string frame;
        // Offset and length, not start and end. A missing span differs from one of length 0, which
        // is what an empty whole frame gives.
        std::optional<std::pair<size_t, size_t>> span;
    };
    const Case cases[] = {
        {"the whole frame", CueLayout::kWholeFrame, "<i>Hi</i>\r\nthere", std::pair<size_t, size_t>{0, 16}},
        {"a NUL ends it", CueLayout::kWholeFrame, "ab\0<i>cd"s, std::pair<size_t, size_t>{0, 2}},
        {"empty", CueLayout::kWholeFrame, "", std::pair<size_t, size_t>{0, 0}},
        {"a stored event: after eight fields, commas and all", CueLayout::kAssEvent, fields + "a,b{\\i1}",
         std::pair<size_t, size_t>{fields.size(), 8}},
        {"a Dialogue line: after nine", CueLayout::kAssEvent, dialogue + "x",
         std::pair<size_t, size_t>{dialogue.size(), 1}},
        {"an event's Text field, cut by a NUL", CueLayout::kAssEvent, fields + "ab\0cd"s,
         std::pair<size_t, size_t>{fields.size(), 2}},
        {"a NUL before the Text field", CueLayout::kAssEvent, "0,0,Default\0,,0,0,0,,x"s, std::nullopt},
        {"seven fields", CueLayout::kAssEvent, "0,0,Default,,0,0,0", std::nullopt},
        {"a Dialogue line of eight fields", CueLayout::kAssEvent, "Dialogue: " + fields, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<kestrane::TextSpan> span = kestrane::FindCueText(c.layout, c.frame);
        // Has to be an ASSERT: after a mismatch, the lines below could read an expected span that
        // is not there.
        ASSERT_EQ(c.span.has_value(), span.has_value());
        if (span) {
            EXPECT_EQ(c.span->first, span->offset);
            EXPECT_EQ(c.span->second, span->length);
        }
    }
}

} // namespace
