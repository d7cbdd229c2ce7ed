// Fuzz target: the cue text of subtitle packets as `kestrane play` shows it
// and `kestrane subtitles` cleans it (tools/kestrane/media/subtitle_packets.h,
// packet_cues.h), the style ranges of MP4 timed text moved with the cleaning
// (timed_text_styles.h), and packet times in milliseconds (packet_times.h).
//  - Where the text stands, by a plain reading of each codec's layout: the
//    whole packet, the Text field of an ASS/SSA event, the text after MP4
//    timed text's 2-byte length; a NUL byte ends it.
//  - MP4 timed text's text field cleaned as the in-place editor cleans it:
//    the byte ranges said removed are those whose removal leaves the cleaned
//    text, and the modifier boxes moved with them, read by their own layouts,
//    keep for each record exactly the letters (characters of the old text
//    that stay) that it covered, drop a record that keeps none of those it
//    covered (one wholly past the text's end moves back by every removed
//    character and stays), end inside the text a range that did, and leave
//    every other byte as it was.
//  - The cleaned text, read by the markup rules, holds markup exactly when
//    the cleaner says it left some; cleaned again it is itself; and it is
//    the input less some of its bytes, which are the markup the rules find
//    in the input and blanks of the lines that cleaning emptied.
//  - The shown cue holds no line break or control byte, and is the cleaned
//    cue's lines joined by " / " (but where ASS/SSA escapes stand).
//  - Start and duration against exact rounding to the nearest millisecond,
//    and the clock text read back.
//
// Input: byte 0 the codec, byte 1 the markup rules, then pts, dts, duration,
// the time base's numerator and denominator (2 bytes each), the start and the
// fallback (8 bytes each but the time base), then the packet.

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "cli/time_text.h"
#include "media/packet_cues.h"
#include "media/packet_times.h"
#include "media/subtitle_packets.h"
#include "media/timed_text_styles.h"
#include "text/ascii_text.h"
#include "text/cue_cleaner.h"
#include "text/markup_rules.h"
#include "svr_common.h"

namespace {

using kestrane::PacketText;
using kestrane::SubtitleFormat;

// Past the cleaner's 64 KiB cue limit.
constexpr size_t kMaxPacket = 80 * 1024;

const AVCodecID kCodecs[8] = {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_SRT,      AV_CODEC_ID_TEXT,         AV_CODEC_ID_WEBVTT,
                              AV_CODEC_ID_ASS,    AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_SSA};

FUZZ_NO_COVERAGE uint32_t Be(const uint8_t *p, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

// The text's place by the codecs' layouts, read afresh.
FUZZ_NO_COVERAGE std::optional<PacketText> ExpectedSpan(AVCodecID codec, const std::vector<uint8_t> &packet)
{
    SubtitleFormat format = SubtitleFormat::kSubRip;
    if (codec == AV_CODEC_ID_WEBVTT) {
        format = SubtitleFormat::kWebVtt;
    } else if (codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA) {
        format = SubtitleFormat::kAss;
    } else if (codec == AV_CODEC_ID_DVD_SUBTITLE) {
        return std::nullopt;
    }
    size_t begin = 0;
    size_t end = packet.size();
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        if (packet.size() < 2) {
            return PacketText{format, 0, 0};
        }
        begin = 2;
        end = std::min<size_t>(2 + Be(packet.data(), 2), packet.size());
    }
    const auto first = packet.begin() + static_cast<ptrdiff_t>(begin);
    end = begin + static_cast<size_t>(std::find(first, packet.begin() + static_cast<ptrdiff_t>(end), 0) - first);
    if (format == SubtitleFormat::kAss) {
        // "Dialogue: " and nine fields, or a stored event's eight.
        const std::string event(packet.begin() + static_cast<ptrdiff_t>(begin),
                                packet.begin() + static_cast<ptrdiff_t>(end));
        const bool line = event.rfind("Dialogue:", 0) == 0;
        size_t at = line ? 9 : 0;
        for (int field = 0; field < (line ? 9 : 8); ++field) {
            at = event.find(',', at);
            if (at == std::string::npos) {
                return std::nullopt;
            }
            ++at;
        }
        begin += at;
    }
    return PacketText{format, begin, end - begin};
}

FUZZ_NO_COVERAGE std::string Show(const std::string &bytes)
{
    return fuzzsupport::Printable(bytes.data(), bytes.size());
}

// A modifier box after a timed text sample's text, read by the layouts of
// 3GPP timed text: the records in it that name characters, each with the
// offset of its range (a 2-byte start and end) in it.
struct ModifierBox {
    std::string head; // size, type, what precedes the records, their count
    std::vector<std::string> records;
    std::string tail; // what follows the records
    size_t rangeAt = 0;
    bool counted = false; // head ends in a 2-byte count of the records
    bool ranged = false;  // a box of records, rather than one that names no characters
};

FUZZ_NO_COVERAGE uint32_t BeAt(std::string_view bytes, size_t at, size_t n)
{
    return Be(reinterpret_cast<const uint8_t *>(bytes.data()) + at, n);
}

// False when the boxes do not hold together: a box that does not fit, or
// that is too short for the records it counts or for its range.
FUZZ_NO_COVERAGE bool ReadModifierBoxes(std::string_view bytes, std::vector<ModifierBox> *pBoxes)
{
    pBoxes->clear();
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 8 || BeAt(bytes, at, 4) < 8 || BeAt(bytes, at, 4) > bytes.size() - at) {
            return false;
        }
        const std::string_view box = bytes.substr(at, BeAt(bytes, at, 4));
        const std::string_view type = box.substr(4, 4);
        ModifierBox read;
        if (type == "styl" || type == "krok") {
            // Style records of 12 bytes; karaoke entries of 8 after a start
            // time, each an end time and then the range.
            const size_t before = type == "styl" ? 0 : 4;
            const size_t record = type == "styl" ? 12 : 8;
            const size_t first = 8 + before + 2;
            if (box.size() < first || BeAt(box, first - 2, 2) * record > box.size() - first) {
                return false;
            }
            read.head = box.substr(0, first);
            read.counted = true;
            read.ranged = true;
            read.rangeAt = type == "styl" ? 0 : 4;
            const size_t count = BeAt(box, first - 2, 2);
            for (size_t i = 0; i < count; ++i) {
                read.records.emplace_back(box.substr(first + i * record, record));
            }
            read.tail = box.substr(first + count * record);
        } else if (type == "hlit" || type == "blnk" || type == "href") {
            // One range, the whole of what follows the header its record.
            if (box.size() < 12) {
                return false;
            }
            read.head = box.substr(0, 8);
            read.records.emplace_back(box.substr(8));
            read.ranged = true;
        } else {
            read.head = box;
        }
        pBoxes->push_back(std::move(read));
        at += box.size();
    }
    return true;
}

// A range of characters [start, end), against the letters of the text: the
// characters of the old text that cleaning kept, in order, by their old
// index. Which letters a range covers is the run [first, last) of them.
struct Run {
    size_t first;
    size_t last;
};

FUZZ_NO_COVERAGE Run OldLetters(const std::vector<uint32_t> &letters, uint32_t characters, uint32_t start, uint32_t end)
{
    const auto at = [&](uint32_t offset) {
        return static_cast<size_t>(std::lower_bound(letters.begin(), letters.end(), std::min(offset, characters)) -
                                   letters.begin());
    };
    return start < end ? Run{at(start), at(end)} : Run{0, 0};
}

// In the cleaned text every character is a letter: the run is the range
// within the text.
FUZZ_NO_COVERAGE Run NewLetters(size_t letters, uint32_t start, uint32_t end)
{
    return start < end ? Run{std::min<size_t>(start, letters), std::min<size_t>(end, letters)} : Run{0, 0};
}

// MP4 timed text: the sample's text field cleaned as the in-place editor
// cleans it, with the byte ranges that went, and its modifier boxes moved
// with them. Each record that covered letters keeps exactly those that stay,
// and goes when none does; a range that ended inside the text still does.
// A range that reached past the text's end and keeps letters, or that lay
// wholly past it, reaches as far past the new end. Other boxes and the records' other bytes stay.
FUZZ_NO_COVERAGE void CheckStyles(const std::vector<uint8_t> &packet, const kestrane::MarkupRules &rules)
{
    const std::string sample(packet.begin(), packet.end());
    if (sample.size() < 2 || BeAt(sample, 0, 2) > sample.size() - 2) {
        return; // the editor refuses it
    }
    const std::string text = sample.substr(2, BeAt(sample, 0, 2));
    const std::string_view boxes = std::string_view(sample).substr(2 + text.size());
    kestrane::ByteRanges removed;
    const kestrane::CueCleaning cleaning = kestrane::CleanStoredCue(text, SubtitleFormat::kSubRip, rules, &removed);
    const std::string shown = "\"" + Show(text) + "\" cleaned to \"" + Show(cleaning.text) + "\"";
    std::string less;
    size_t from = 0;
    for (const auto &range : removed) {
        FUZZ_CHECK((from == 0 || range.first > from) && range.first < range.second && range.second <= text.size(),
                   shown + ": removed ranges out of order, touching or outside the text");
        less.append(text, from, range.first - from);
        from = range.second;
    }
    less.append(text, from, std::string::npos);
    FUZZ_CHECK(removed.empty() || less == cleaning.text,
               shown + ": the text less the removed ranges is \"" + Show(less) + "\"");
    FUZZ_CHECK(cleaning.text != text || removed.empty(), shown + ": unchanged, and ranges said removed");
    if (removed.empty()) {
        return; // unchanged, or changed in its line ends only: the editor does not move styles then
    }

    std::vector<ModifierBox> before;
    std::vector<ModifierBox> after;
    const bool whole = ReadModifierBoxes(boxes, &before);
    std::string moved;
    std::string error;
    const bool ok = kestrane::MoveTextStyles(text, removed, boxes, &moved, &error);
    const std::string boxesShown = shown + ", boxes " + Show(std::string(boxes)) + " moved to " + Show(moved);
    FUZZ_CHECK(ok == whole, boxesShown + (ok ? ": damaged boxes moved" : ": refused: " + error));
    if (!ok) {
        return;
    }
    FUZZ_CHECK(ReadModifierBoxes(moved, &after), boxesShown + ": the moved boxes do not hold together");

    std::vector<bool> gone(text.size());
    for (const auto &range : removed) {
        std::fill(gone.begin() + static_cast<ptrdiff_t>(range.first),
                  gone.begin() + static_cast<ptrdiff_t>(range.second), true);
    }
    const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::vector<uint32_t> letters;
    uint32_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (starts(text[i])) {
            if (!gone[i]) {
                letters.push_back(characters);
            }
            ++characters;
        }
    }
    const auto newCharacters = static_cast<size_t>(std::count_if(cleaning.text.begin(), cleaning.text.end(), starts));
    FUZZ_CHECK(newCharacters == letters.size(), shown + ": the cleaned text's characters are not the kept ones");

    size_t next = 0;
    for (const ModifierBox &old : before) {
        std::vector<std::pair<const std::string *, Run>> staying;
        for (const std::string &record : old.records) {
            const uint32_t start = BeAt(record, old.rangeAt, 2);
            const uint32_t end = BeAt(record, old.rangeAt + 2, 2);
            const Run run = OldLetters(letters, characters, start, end);
            if (start < end && (run.first < run.last || start >= characters)) {
                staying.emplace_back(&record, run);
            }
        }
        // A box of records goes with its last one, or with none to begin with.
        if (old.ranged && staying.empty()) {
            continue;
        }
        FUZZ_CHECK(next < after.size(), boxesShown + ": a box is missing");
        const ModifierBox &box = after[next++];
        const size_t fixed = old.counted ? 6 : 4; // the size, and the count
        FUZZ_CHECK(box.head.size() == old.head.size() &&
                       box.head.compare(4, box.head.size() - fixed, old.head, 4, old.head.size() - fixed) == 0 &&
                       box.tail == old.tail && box.records.size() == staying.size(),
                   boxesShown + ": box " + std::to_string(next) + " is not the old one, or has other records");
        for (size_t i = 0; i < staying.size(); ++i) {
            const std::string &was = *staying[i].first;
            const std::string &now = box.records[i];
            const uint32_t start = BeAt(was, old.rangeAt, 2);
            const uint32_t end = BeAt(was, old.rangeAt + 2, 2);
            const uint32_t newStart = BeAt(now, old.rangeAt, 2);
            const uint32_t newEnd = BeAt(now, old.rangeAt + 2, 2);
            const Run want = staying[i].second;
            const Run got = NewLetters(letters.size(), newStart, newEnd);
            const bool sameLetters =
                want.first == want.last ? got.first >= got.last : want.first == got.first && want.last == got.last;
            const bool reach = end <= characters
                                   ? newEnd <= letters.size()
                                   : newStart < newEnd && newEnd - letters.size() == end - characters &&
                                         (start <= characters || newStart - letters.size() == start - characters);
            FUZZ_CHECK(sameLetters && reach && now.size() == was.size() &&
                           now.compare(0, old.rangeAt, was, 0, old.rangeAt) == 0 &&
                           now.compare(old.rangeAt + 4, std::string::npos, was, old.rangeAt + 4, std::string::npos) ==
                               0,
                       boxesShown + ": the range [" + std::to_string(start) + ", " + std::to_string(end) + ") of " +
                           std::to_string(characters) + " characters became [" + std::to_string(newStart) + ", " +
                           std::to_string(newEnd) + ") of " + std::to_string(letters.size()));
        }
    }
    FUZZ_CHECK(next == after.size(), boxesShown + ": a box more than there were");
}

// TEXT is the cleaned cue: shown, its lines that are not blank, joined.
FUZZ_NO_COVERAGE void CheckShown(const std::string &text, SubtitleFormat format, const std::string &shown)
{
    for (char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK((u >= 0x20 || c == '\t') && u != 0x7f, "a control byte shown: " + Show(shown));
    }
    // ASS/SSA's escapes (\N, \h) are shown as what they stand for.
    if (format == SubtitleFormat::kAss && text.find('\\') != std::string::npos) {
        return;
    }
    std::string expected;
    for (const kestrane::Line &line : kestrane::SplitLines(text)) {
        if (!kestrane::IsBlankLine(text, line)) {
            expected += (expected.empty() ? "" : " / ") + text.substr(line.begin, line.end - line.begin);
        }
    }
    for (char &c : expected) {
        c = (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f ? '?' : c;
    }
    FUZZ_CHECK(shown == expected, "shown \"" + Show(shown) + "\", expected \"" + Show(expected) + "\"");
}

// The bytes of TEXT but line ends, and with `blanks` spaces and tabs too.
FUZZ_NO_COVERAGE std::string Lines(std::string_view text, bool blanks)
{
    std::string kept;
    for (char c : text) {
        if (c != '\r' && c != '\n' && (!blanks || (c != ' ' && c != '\t'))) {
            kept += c;
        }
    }
    return kept;
}

FUZZ_NO_COVERAGE bool HoldsMarkup(const std::string &text, SubtitleFormat format, const kestrane::MarkupRules &rules)
{
    kestrane::MarkupScan scan;
    kestrane::ScanMarkup(text, format, rules, &scan);
    return !scan.spans.empty() || scan.unclosed != std::string::npos;
}

FUZZ_NO_COVERAGE void CheckCleaned(const std::string &text, SubtitleFormat format, const kestrane::MarkupRules &rules,
                                   const kestrane::CueCleaning &cleaned)
{
    const std::string shown = "\"" + Show(text) + "\" cleaned to \"" + Show(cleaned.text) + "\"";
    FUZZ_CHECK(HoldsMarkup(cleaned.text, format, rules) == !cleaned.markupLeft.empty(),
               shown + (cleaned.markupLeft.empty()
                            ? " holds markup, and none is said to be left"
                            : " holds no markup, and some is said to be left: " + cleaned.markupLeft));
    const kestrane::CueCleaning again = kestrane::CleanStoredCue(cleaned.text, format, rules);
    FUZZ_CHECK(again.text == cleaned.text, shown + ", then to \"" + Show(again.text) + "\"");
    if (cleaned.text == text) {
        return;
    }
    // Every byte of the output is the input's, in order, but the line ends:
    // a line that cleaning empties is dropped, and those after it take the
    // line ends of the lines at their places.
    const std::string input = Lines(text, false);
    size_t at = 0;
    for (char c : Lines(cleaned.text, false)) {
        at = input.find(c, at);
        FUZZ_CHECK(at != std::string::npos, shown + ": a byte the input does not have there");
        ++at;
    }
    // And what is gone is the markup, and blanks.
    kestrane::MarkupScan scan;
    kestrane::ScanMarkup(text, format, rules, &scan);
    std::string kept;
    size_t from = 0;
    for (const kestrane::MarkupSpan &span : scan.spans) {
        kept.append(text, from, span.begin - from);
        from = span.end;
    }
    kept.append(text, from, std::string::npos);
    FUZZ_CHECK(Lines(kept, true) == Lines(cleaned.text, true), shown + ": other text than the markup went");
}

// a * num / den rounded to the nearest, halves away from zero.
FUZZ_NO_COVERAGE __int128 Rescale(__int128 a, __int128 num, __int128 den)
{
    const __int128 n = a * num;
    const __int128 q = n / den;
    const __int128 r = n % den;
    if (2 * (r < 0 ? -r : r) >= den) {
        return n < 0 ? q - 1 : q + 1;
    }
    return q;
}

FUZZ_NO_COVERAGE __int128 Clamp(__int128 ms)
{
    const __int128 limit = INT64_C(1000000000000000);
    return std::max(-limit, std::min(ms, limit));
}

FUZZ_NO_COVERAGE void CheckClock(int64_t ms)
{
    const std::string text = kestrane::ClockText(ms);
    uint64_t h = 0;
    unsigned m = 0;
    unsigned s = 0;
    unsigned f = 0;
    int used = 0;
    const bool negative = !text.empty() && text[0] == '-';
    const int fields =
        std::sscanf(text.c_str() + (negative ? 1 : 0), "%" SCNu64 ":%2u:%2u.%3u%n", &h, &m, &s, &f, &used);
    const __int128 back = (static_cast<__int128>(h) * 3600000 + m * 60000 + s * 1000 + f) * (negative ? -1 : 1);
    FUZZ_CHECK(fields == 4 && static_cast<size_t>(used) + (negative ? 1 : 0) == text.size() && m < 60 && s < 60 &&
                   back == ms &&
                   text.size() == (negative ? 1u : 0u) + std::max<size_t>(2, std::to_string(h).size()) + 10,
               "the clock text " + text + " of " + std::to_string(ms));
}

// Times that fit comfortably: the model's products stay far inside 128 bits.
FUZZ_NO_COVERAGE int64_t Small(uint64_t raw)
{
    return static_cast<int64_t>(raw) >> 8;
}

FUZZ_NO_COVERAGE void CheckTimes(fuzzsupport::Input &in)
{
    AVPacket packet{};
    const uint8_t which = in.Byte();
    packet.pts = which & 1 ? AV_NOPTS_VALUE : Small(in.U64());
    packet.dts = which & 2 ? AV_NOPTS_VALUE : Small(in.U64());
    packet.duration = Small(in.U64()) >> (which >> 4);
    const AVRational timeBase = {static_cast<int>(in.U16()) - (which & 4 ? 1 : 0), static_cast<int>(in.U16())};
    const int64_t startUs = which & 8 ? AV_NOPTS_VALUE : Small(in.U64());
    const int64_t fallbackMs = Small(in.U64()) >> 20;

    const kestrane::PacketTimes times = kestrane::PacketTimesMs(packet, timeBase, startUs, fallbackMs);
    __int128 startMs = fallbackMs;
    __int128 endMs = 0;
    __int128 shiftTicks = 0;
    bool timed = false;
    if (timeBase.num > 0 && timeBase.den > 0) {
        constexpr int64_t kLimit = INT64_MAX / 4;
        const __int128 shift =
            startUs == AV_NOPTS_VALUE ? 0 : Rescale(startUs, timeBase.den, INT64_C(1000000) * timeBase.num);
        shiftTicks = shift;
        const int64_t raw = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        timed = raw != AV_NOPTS_VALUE && raw > -kLimit && raw < kLimit && shift > -kLimit && shift < kLimit;
        const __int128 ts = raw - shift;
        if (timed) {
            startMs = Rescale(ts, 1000 * timeBase.num, timeBase.den);
            endMs = Rescale(ts + packet.duration, 1000 * timeBase.num, timeBase.den);
        } else {
            endMs = Rescale(packet.duration, 1000 * timeBase.num, timeBase.den);
        }
    }
    const __int128 start = timed ? Clamp(startMs) : startMs;
    __int128 duration = 0;
    if (packet.duration > 0 && timeBase.num > 0 && timeBase.den > 0) {
        duration = timed ? Clamp(endMs) - Clamp(startMs) : endMs;
        duration = std::max<__int128>(0, std::min<__int128>(duration, UINT32_MAX));
    }
    FUZZ_CHECK(times.startMs >= -INT64_C(1000000000000000) && times.startMs <= INT64_C(1000000000000000),
               "a start outside the time limit: " + std::to_string(times.startMs));
    // FFmpeg's rescaling is exact where its result fits in 63 bits.
    const __int128 kFits = static_cast<__int128>(1) << 62;
    const bool fits = (startMs < 0 ? -startMs : startMs) < kFits && (endMs < 0 ? -endMs : endMs) < kFits &&
                      (shiftTicks < 0 ? -shiftTicks : shiftTicks) < kFits;
    FUZZ_CHECK(!fits || (times.startMs == start && times.durationMs == duration),
               "pts " + std::to_string(packet.pts) + " dts " + std::to_string(packet.dts) + " duration " +
                   std::to_string(packet.duration) + " in " + std::to_string(timeBase.num) + "/" +
                   std::to_string(timeBase.den) + " from " + std::to_string(startUs) + ": start " +
                   std::to_string(times.startMs) + " for " + std::to_string(times.durationMs) + " ms, expected " +
                   std::to_string(static_cast<int64_t>(start)) + " for " +
                   std::to_string(static_cast<int64_t>(duration)));
    CheckClock(times.startMs);
    CheckClock(fallbackMs);
    (void)kestrane::CueTimesText(times.startMs, times.durationMs);
}

FUZZ_NO_COVERAGE kestrane::MarkupRules Rules(uint8_t choice)
{
    kestrane::MarkupRules rules = kestrane::DefaultMarkupRules();
    if (choice & 1) {
        kestrane::AddNamedTag(&rules, "i");
    }
    if (choice & 2) {
        rules.braces = {{"{\\", "}"}};
    }
    return rules;
}

// Shown cues pass the library's reports on to the log: here they are dropped.
__attribute__((format(printf, 4, 0))) void Drop(void *, const char *, int32_t, const char *, va_list)
{
}

SVR_LOG_WRITER_S g_drop = {Drop, nullptr};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SvrLogRegisterWriter(&g_drop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const AVCodecID codec = kCodecs[in.Byte() & 7u];
    const kestrane::MarkupRules rules = Rules(in.Byte());
    CheckTimes(in);
    const std::vector<uint8_t> packet = in.Bytes(kMaxPacket);

    const std::optional<PacketText> span = kestrane::FindPacketText(codec, packet.data(), packet.size());
    const std::optional<PacketText> expected = ExpectedSpan(codec, packet);
    FUZZ_CHECK(span.has_value() == expected.has_value() &&
                   (!span || (span->format == expected->format && span->offset == expected->offset &&
                              span->length == expected->length)),
               "the text of a packet of codec " + std::to_string(codec) +
                   " found elsewhere: " + Show(std::string(packet.begin(), packet.end())));
    const kestrane::PacketCue cue = kestrane::PacketCueText(codec, packet.data(), static_cast<uint32_t>(packet.size()));
    if (!span) {
        FUZZ_CHECK(cue.text.empty(), "a cue text out of a packet that has none");
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(packet.data()) + span->offset, span->length);
    FUZZ_CHECK(cue.text == text && cue.format == span->format, "the packet's cue text is not its text");
    const kestrane::CueCleaning cleaning = kestrane::CleanStoredCue(text, span->format, rules);
    CheckCleaned(text, span->format, rules, cleaning);
    CheckShown(cleaning.text, span->format, kestrane::ShownCue(cue, rules));
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        CheckStyles(packet, rules);
    }
    return 0;
}
