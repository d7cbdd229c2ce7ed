#include "play_cues.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace kestrane {
namespace {

// Matroska stores an ASS/SSA event as "ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text"; older muxers as a whole "Dialogue: ..." line
// with the standard fields. Its line breaks are written \N (hard) and \n
// (soft), its hard space \h.
std::string AssEventText(const std::string &event)
{
    constexpr size_t kPacketFieldsBeforeText = 8;
    const bool wholeLine = event.compare(0, 9, "Dialogue:") == 0;
    const std::optional<TextSpan> span =
        AssDialogueText(event, wholeLine ? kAssFieldsBeforeText : kPacketFieldsBeforeText);
    if (!span) {
        return std::string();
    }
    std::string text;
    const size_t end = span->offset + span->length;
    for (size_t i = span->offset; i < end; ++i) {
        if (event[i] == '\\' && i + 1 < end) {
            const char next = event[i + 1];
            if (next == 'N') {
                text += '\n';
                ++i;
                continue;
            }
            if (next == 'n' || next == 'h') {
                text += ' ';
                ++i;
                continue;
            }
        }
        text += event[i];
    }
    return text;
}

} // namespace

bool IsTextSubtitle(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
        return true;
    default:
        return false;
    }
}

std::string PacketCueText(AVCodecID codec, const uint8_t *pu8Data, uint32_t u32Size)
{
    std::string text;
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        // A 2-byte big-endian length, the text, then style boxes (ignored).
        if (u32Size < 2) {
            return text;
        }
        const uint32_t u32Len = std::min<uint32_t>((uint32_t{pu8Data[0]} << 8) | pu8Data[1], u32Size - 2);
        text.assign(reinterpret_cast<const char *>(pu8Data) + 2, u32Len);
    } else {
        text.assign(reinterpret_cast<const char *>(pu8Data), u32Size);
    }
    // Cue texts are C strings to the players that show them: a NUL ends one.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    if (codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA) {
        text = AssEventText(text);
    }
    return text;
}

std::string ShownCue(std::string text, const MarkupRules &rules)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const std::string cleaned = CleanCueText(std::move(text), rules);
    std::string shown;
    size_t start = 0;
    while (start <= cleaned.size()) {
        size_t end = cleaned.find('\n', start);
        if (end == std::string::npos) {
            end = cleaned.size();
        }
        std::string line = cleaned.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos) {
            if (!shown.empty()) {
                shown += " / ";
            }
            shown += line;
        }
        start = end + 1;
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
    // Negating in unsigned arithmetic keeps INT64_MIN defined; -1500 gives 1500 and prints as
    // "-00:00:01.500".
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

PacketTimes PacketTimesMs(const AVPacket &packet, AVRational timeBase, int64_t startUs, int64_t fallbackMs)
{
    PacketTimes times{fallbackMs, 0};
    if (timeBase.num <= 0 || timeBase.den <= 0) {
        return times;
    }
    const AVRational ms = {1, 1000};
    // Counted from startUs in the stream's own time base, as a muxer would
    // shift the packets, and then rounded once.
    constexpr int64_t kLimit = INT64_MAX / 4;
    const int64_t shift = startUs == AV_NOPTS_VALUE ? 0 : av_rescale_q(startUs, AV_TIME_BASE_Q, timeBase);
    const int64_t raw = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // With each value inside a quarter of the int64_t range, raw - shift and the later sum with
    // the duration cannot overflow.
    const bool timed = raw != AV_NOPTS_VALUE && raw > -kLimit && raw < kLimit && shift > -kLimit && shift < kLimit;
    const int64_t ts = timed ? raw - shift : 0;
    const int64_t startMs = timed ? av_rescale_q(ts, timeBase, ms) : AV_NOPTS_VALUE;
    if (startMs != AV_NOPTS_VALUE) {
        times.startMs = ClampTime(startMs);
    }
    if (packet.duration > 0) {
        // The end rounded as the start is, so that a cue ends where a
        // subtitle file written from the packet would end it.
        const int64_t endMs = startMs != AV_NOPTS_VALUE && packet.duration < kLimit
                                  ? av_rescale_q(ts + packet.duration, timeBase, ms)
                                  : AV_NOPTS_VALUE;
        // In a 1/600 time base, ts 1 and duration 1 round to a start of 2 ms and an end of 3 ms,
        // so the cue lasts 1 ms; the duration rounded alone would give 2.
        const int64_t durationMs = endMs != AV_NOPTS_VALUE ? ClampTime(endMs) - ClampTime(startMs)
                                                           : av_rescale_q(packet.duration, timeBase, ms);
        if (durationMs > 0 && durationMs != AV_NOPTS_VALUE) {
            // Capped, since a longer one would wrap in 32 bits; one that rounds to 0 stays
            // unknown.
            times.durationMs = static_cast<uint32_t>(std::min<int64_t>(durationMs, UINT32_MAX));
        }
    }
    return times;
}

std::string CueTimesText(int64_t startMs, uint32_t durationMs)
{
    return "[" + ClockText(startMs) + " --> " +
           (durationMs == 0 ? std::string("unknown") : ClockText(ClampTime(startMs + durationMs))) + "]";
}

} // namespace kestrane
