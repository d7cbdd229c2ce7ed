// The JSON Lines of --packets, written by hand: one flat object a line needs
// no more than numbers, booleans and strings.

#include "queue/packet_log.h"

#include <cinttypes>

namespace kestrane {
namespace {

// The length of the well-formed UTF-8 sequence at P (END its end), or 0.
size_t Utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // The lead byte gives the length and its own payload bits; min is the smallest code point
        // that needs that length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
        length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end when the text stops inside
    // a sequence.
    if (static_cast<size_t>(end - p) < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3 * 64 + 0x29 = 0xE9.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

// The kNoTime marker becomes JSON null, so that a reader cannot take it for a real time.
std::string Number(int64_t value)
{
    return value == kNoTime ? std::string("null") : std::to_string(value);
}

// VALUE in the time base NUM/DEN as seconds, to the microsecond as ffprobe
// shows them.
std::string Seconds(int64_t value, int num, int den)
{
    if (value == kNoTime || den == 0) {
        return "null";
    }
    char text[64];
    // The cast comes first, so the product is formed in floating point and cannot overflow an
    // integer: 3003 in 1/90000 gives 0.033367.
    std::snprintf(text, sizeof(text), "%.6f", static_cast<double>(value) * num / den);
    return text;
}

const char *Bool(bool value)
{
    return value ? "true" : "false";
}

} // namespace

const char *FateName(PacketFate fate)
{
    switch (fate) {
    case PacketFate::kPlayed:
        return "played";
    case PacketFate::kCapUnplayed:
        return "cap_unplayed";
    case PacketFate::kTrimmedUnplayed:
        return "trimmed_unplayed";
    case PacketFate::kHeldUnplayed:
        return "held_unplayed";
    case PacketFate::kNotStored:
        return "not_stored";
    case PacketFate::kDiscardedByFile:
        return "discarded_by_file";
    case PacketFate::kOutsideCut:
        return "outside_cut";
    case PacketFate::kSeekCleared:
        return "seek_cleared";
    }
    return "?";
}

const char *AfterPlayName(AfterPlay after)
{
    switch (after) {
    case AfterPlay::kNone:
        // PacketLine turns a null pointer into JSON null, without quotes.
        return nullptr;
    case AfterPlay::kCap:
        return "cap";
    case AfterPlay::kTrimmed:
        return "trimmed";
    case AfterPlay::kSeekCleared:
        return "seek_cleared";
    case AfterPlay::kHeld:
        return "held";
    }
    return nullptr;
}

// Walks the bytes once, and each branch moves p on by exactly what it consumed. The result is
// valid UTF-8 whatever bytes come in, and holds no raw line break, which keeps one object to a
// line.
std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++p;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
            ++p;
        } else if (const size_t length = Utf8Length(p, end); length != 0) {
            out.append(reinterpret_cast<const char *>(p), length);
            p += length;
        } else {
            // The bytes of U+FFFD stand in for one bad byte, and the scan resumes at the very next
            // one, so no good character after it is lost. E2 82 followed by A gives two
            // replacement characters and then A.
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out + "\"";
}

// Times appear both as raw ticks, exact in the printed time base, and as rounded seconds. The fate
// and after_play names are fixed plain words and go in unescaped; the cue text comes from outside
// and must pass through JsonString. A packet with hasText set and an empty text gives "", one
// without it null. The line carries no newline at its end.
std::string PacketLine(uint64_t number, const PacketRecord &r)
{
    const int num = r.timeBaseNum;
    const int den = r.timeBaseDen;
    const char *after = AfterPlayName(r.after);
    std::string line =
        "{\"packet\":" + std::to_string(number) + ",\"stream\":" + std::to_string(r.stream) + ",\"time_base\":\"" +
        std::to_string(num) + "/" + std::to_string(den) + "\"" + ",\"pts\":" + Number(r.pts) +
        ",\"dts\":" + Number(r.dts) + ",\"duration\":" + std::to_string(r.duration) +
        ",\"pts_time\":" + Seconds(r.pts, num, den) + ",\"dts_time\":" + Seconds(r.dts, num, den) +
        ",\"duration_time\":" + Seconds(r.duration, num, den) + ",\"size\":" + std::to_string(r.size) +
        ",\"key\":" + Bool(r.key) + ",\"discard\":" + Bool(r.discard) + ",\"corrupt\":" + Bool(r.corrupt) +
        ",\"fate\":\"" + FateName(r.fate) + "\"" + ",\"played_at_ms\":" + Number(r.playedAtMs) +
        ",\"after_play\":" + (after == nullptr ? std::string("null") : "\"" + std::string(after) + "\"") +
        ",\"before_start\":" + Bool(r.beforeStart) + ",\"seek\":" + std::to_string(r.seeks) +
        ",\"text\":" + (r.hasText ? JsonString(r.text) : std::string("null")) + "}";
    return line;
}

} // namespace kestrane
