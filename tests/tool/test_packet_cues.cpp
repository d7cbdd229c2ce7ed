// The cue that `kestrane play` shows for a subtitle packet: cleaned, its
// lines joined, ASS/SSA breaks and hard spaces read, control bytes hidden.

#include <gtest/gtest.h>

#include <string>

#include "media/packet_cues.h"

namespace {

using kestrane::PacketCue;
using kestrane::SubtitleFormat;

TEST(ShownCue, TableOfCases)
{
    const struct {
        const char *name;
        SubtitleFormat format;
        std::string text;
        std::string shown;
    } cases[] = {
        {"SubRip lines joined", SubtitleFormat::kSubRip, "<i>one</i>\ntwo", "one / two"},
        {"empty lines dropped", SubtitleFormat::kSubRip, "one\n\n  \ntwo\n", "one / two"},
        {"ASS hard and soft breaks and a hard space", SubtitleFormat::kAss, "{\\an8}one\\Ntwo\\nthree\\hfour",
         "one / two three four"},
        {"ASS backslash at the end", SubtitleFormat::kAss, "one\\", "one\\"},
        // A NUL byte after the backslash is no break letter: both stay, the
        // NUL shown as a control byte.
        {"ASS backslash and a NUL byte", SubtitleFormat::kAss, std::string("a\\\0b", 4), "a\\?b"},
        {"control bytes hidden", SubtitleFormat::kSubRip, "a\x1b[2Jb\x7f", "a?[2Jb?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PacketCue cue;
        cue.format = c.format;
        cue.text = c.text;
        EXPECT_EQ(c.shown, kestrane::ShownCue(cue, kestrane::DefaultMarkupRules()));
    }
}

} // namespace
