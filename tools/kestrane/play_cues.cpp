#include "play_cues.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "subtitle_packets.h"

namespace kestrane {
namespace {

// ASS/SSA writes a hard line break \N, a soft one \n and a hard space \h.
std::string AssShownText(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && std::strchr("Nnh", text[i + 1]) != nullptr) {
            shown += text[i + 1] == 'N' ? '\n' : ' ';
            ++i;
            continue;
        }
        shown += text[i];
    }
    return shown;
}

} // namespace

bool IsTextSubtitle(AVCodecID codec)
{
    return TextSubtitleFormat(codec).has_value();
}

PacketCue PacketCueText(AVCodecID codec, const uint8_t *pu8Data, uint32_t u32Size)
{
    PacketCue cue;
    if (const std::optional<PacketText> span = FindPacketText(codec, pu8Data, u32Size)) {
        cue.format = span->format;
        cue.text.assign(reinterpret_cast<const char *>(pu8Data) + span->offset, span->length);
    }
    return cue;
}

std::string ShownCue(PacketCue cue, const MarkupRules &rules)
{
    CueCleaning cleaning = CleanStoredCue(cue.text, cue.format, rules, LibraryReports::kPassOn);
    if (cleaning.tooLarge) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrane play: a cue text of %zu bytes is above the limit of %zu bytes: shown as it is\n",
                     cue.text.size(), kCueSizeLimit);
    }
    std::string cleaned = std::move(cleaning.text);
    if (cue.format == SubtitleFormat::kAss) {
        cleaned = AssShownText(cleaned);
    }
    std::string shown;
    for (const Line &line : SplitLines(cleaned)) {
        if (!IsBlankLine(cleaned, line)) {
            if (!shown.empty()) {
                shown += " / ";
            }
            shown.append(cleaned, line.begin, line.end - line.begin);
        }
    }
    // A file's bytes do not get to drive the terminal.
    for (char &c : shown) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            c = '?';
        }
    }
    return shown;
}

std::string ClockText(int64_t ms)
{
    const char *sign = ms < 0 ? "-" : "";
    const uint64_t u = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    char text[48];
    std::snprintf(text, sizeof(text), "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, sign, u / 3600000,
                  u / 60000 % 60, u / 1000 % 60, u % 1000);
    return text;
}

int64_t ClampTime(int64_t ms)
{
    constexpr int64_t kTimeLimitMs = INT64_C(1000000000000000);
    return std::max(-kTimeLimitMs, std::min(ms, kTimeLimitMs));
}

int64_t PacketTimeMs(const AVPacket &packet, AVRational timeBase, int64_t fallbackMs)
{
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts != AV_NOPTS_VALUE && timeBase.num > 0 && timeBase.den > 0) {
        const int64_t ms = av_rescale_q(ts, timeBase, AVRational{1, 1000});
        if (ms != AV_NOPTS_VALUE) {
            return ClampTime(ms);
        }
    }
    return fallbackMs;
}

uint32_t PacketDurationMs(const AVPacket &packet, AVRational timeBase)
{
    if (packet.duration <= 0 || timeBase.num <= 0 || timeBase.den <= 0) {
        return 0;
    }
    const int64_t ms = av_rescale_q(packet.duration, timeBase, AVRational{1, 1000});
    return ms <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

} // namespace kestrane
