// The cue text of subtitle packets made ready to show.

#include "media/packet_cues.h"

#include <cstdio>

#include "media/subtitle_packets.h"
#include "text/ascii_text.h"

namespace kestrane {
namespace {

// ASS/SSA writes a hard line break \N, a soft one \n and a hard space \h.
std::string AssShownText(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && IsOneOf(text[i + 1], "Nnh")) {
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
    CueCleaning cleaning = CleanStoredCue(cue.text, cue.format, rules);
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

} // namespace kestrane
