// The JSON Lines of play's --packets: strings that stay valid JSON whatever
// bytes a cue holds, and times that are null when a packet lacks them.

#include <gtest/gtest.h>

#include <string>

#include "queue/packet_log.h"

namespace {

using kestrane::JsonString;

// JsonString returns the text with its quotes, so expected values include them.
TEST(PacketLog, StringsAreEscapedAndMadeUtf8)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain / text", "\"plain / text\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {std::string("tab\tnul\0del\x7f", 12), "\"tab\\u0009nul\\u0000del\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\""},
        // A Latin-1 byte, a cut sequence at the end, an overlong slash and a
        // surrogate each become U+FFFD, byte by byte.
        {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
        {"x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.out, JsonString(c.in)) << c.in;
    }
}

TEST(PacketLog, ALineHoldsEveryFieldAndNullsForWhatIsMissing)
{
    // Fields not set here keep their defaults, which is how dts, played_at_ms, after_play and text
    // come out null.
    kestrane::PacketRecord r;
    r.stream = 2;
    r.timeBaseNum = 1;
    r.timeBaseDen = 44100;
    // In seconds this is -1024 / 44100, written with six decimals as -0.023220.
    r.pts = -1024;
    r.duration = 1024;
    r.size = 231;
    r.key = true;
    r.discard = true;
    r.fate = kestrane::PacketFate::kDiscardedByFile;
    // The whole line is compared, so the order of the fields counts too. The 7 comes from the
    // argument, not the record.
    EXPECT_EQ("{\"packet\":7,\"stream\":2,\"time_base\":\"1/44100\",\"pts\":-1024,\"dts\":null,\"duration\":1024,"
              "\"pts_time\":-0.023220,\"dts_time\":null,\"duration_time\":0.023220,\"size\":231,\"key\":true,"
              "\"discard\":true,\"corrupt\":false,\"fate\":\"discarded_by_file\",\"played_at_ms\":null,"
              "\"after_play\":null,\"before_start\":false,\"seek\":0,\"text\":null}",
              kestrane::PacketLine(7, r));
    r.fate = kestrane::PacketFate::kPlayed;
    r.after = kestrane::AfterPlay::kTrimmed;
    r.playedAtMs = -23;
    r.hasText = true;
    r.text = "a / b";
    r.seeks = 2;
    const std::string line = kestrane::PacketLine(0, r);
    EXPECT_NE(std::string::npos, line.find("\"fate\":\"played\",\"played_at_ms\":-23,\"after_play\":\"trimmed\""));
    EXPECT_NE(std::string::npos, line.find("\"seek\":2,"));
    // The fate and what happened after play are separate fields that can carry the same word, so
    // each is looked up with its key.
    r.fate = kestrane::PacketFate::kSeekCleared;
    r.after = kestrane::AfterPlay::kSeekCleared;
    EXPECT_NE(std::string::npos, kestrane::PacketLine(0, r).find("\"fate\":\"seek_cleared\","));
    EXPECT_NE(std::string::npos, kestrane::PacketLine(0, r).find("\"after_play\":\"seek_cleared\","));
    // line was built before the fate changed; the closing brace in the pattern shows that text
    // comes last.
    EXPECT_NE(std::string::npos, line.find("\"text\":\"a / b\"}"));
}

} // namespace
