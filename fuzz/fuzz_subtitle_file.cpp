// Fuzz target: a subtitle file's bytes as `kestrane subtitles` reads,
// cleans and writes them back (tools/kestrane/text/file_cleaning.h), checked by
// round trips rather than by a second reader:
//  - a refusal gives no bytes to write, and says so;
//  - bytes that are taken decode and encode back to themselves, and the
//    cleaned bytes equal the input exactly when no cue changed;
//  - the cleaned text, read again as the same format (which it is still told
//    to be when it was told), holds the same cues: the same timing lines and
//    event fields, in the same order and numbering, each with exactly the
//    text that cleaning wrote for it;
//  - cleaned again, the cleaned text is itself: no cue changes;
//  - a cue whose written text still holds markup by the rules is one that a
//    report says is left holding it, and the other way round.
//
// Input: byte 0 the options (bits 0-1 the format: told by the text, srt,
// vtt, ass; bits 2-4 the character set named with --encoding, mostly none;
// bits 5-6 the markup rules; bit 7 --keep-position), then the file's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_cleaning.h"
#include "fuzz_support.h"

namespace {

using kestrane::CleanedText;
using kestrane::CueText;
using kestrane::MarkupRules;
using kestrane::SubtitleFormat;

// Past the cleaner's 64 KiB cue limit, so that a file of one huge cue is
// left as it came.
constexpr size_t kMaxFile = 80 * 1024;

const char *const kCharsets[8] = {nullptr, nullptr, nullptr, nullptr, "SHIFT_JIS", "GBK", "UTF-16LE", "CP1252"};

FUZZ_NO_COVERAGE MarkupRules Rules(unsigned choice)
{
    MarkupRules rules = kestrane::DefaultMarkupRules();
    switch (choice) {
    case 1: // --tag i
        kestrane::AddNamedTag(&rules, "i");
        break;
    case 2: // --brace '[' ']' --brace '((' '))', --no-tags
        rules.braces = {{"[", "]"}, {"((", "))"}};
        rules.removeTags = false;
        break;
    case 3: // --tag font --tag c.yellow --brace '{\' '}'
        kestrane::AddNamedTag(&rules, "font");
        kestrane::AddNamedTag(&rules, "c.yellow");
        rules.braces = {{"{\\", "}"}};
        break;
    default:
        break;
    }
    return rules;
}

// A cue of a cleaning of INPUT into CLEANED.
struct Cue {
    size_t cue;
    std::string_view timing;
    std::string_view stored;
    std::string_view written;
};

FUZZ_NO_COVERAGE Cue Texts(const std::string &input, const CleanedText &cleaned, const CueText &cue)
{
    return {cue.cue, kestrane::SpanText(input, cue.timing), kestrane::SpanText(input, cue.stored),
            kestrane::SpanText(cleaned.text, cue.written)};
}

FUZZ_NO_COVERAGE std::string Describe(const Cue &cue)
{
    return "cue " + std::to_string(cue.cue) + " timed \"" +
           fuzzsupport::Printable(cue.timing.data(), cue.timing.size()) + "\", stored \"" +
           fuzzsupport::Printable(cue.stored.data(), cue.stored.size()) + "\", written \"" +
           fuzzsupport::Printable(cue.written.data(), cue.written.size()) + "\"";
}

// The cues of the first reading as the cleaned text stores them: a SubRip or
// WebVTT text that cleaning emptied leaves no lines to read, while an ASS/SSA
// event keeps its line with an empty Text.
FUZZ_NO_COVERAGE std::vector<Cue> WrittenCues(const std::string &input, const CleanedText &first, SubtitleFormat format)
{
    std::vector<Cue> cues;
    for (const CueText &cue : first.cues) {
        if (format == SubtitleFormat::kAss || cue.written.length > 0) {
            cues.push_back(Texts(input, first, cue));
        }
    }
    return cues;
}

FUZZ_NO_COVERAGE void CheckReadAgain(const std::string &input, const CleanedText &first, SubtitleFormat format,
                                     const MarkupRules &rules, bool guardBytes)
{
    const CleanedText again = kestrane::CleanSubtitleText(first.text, format, rules, guardBytes);
    const std::vector<Cue> written = WrittenCues(input, first, format);
    FUZZ_CHECK(again.cues.size() == written.size(), "the cleaned text holds " + std::to_string(again.cues.size()) +
                                                        " cue texts, cleaning wrote " + std::to_string(written.size()));
    for (size_t k = 0; k < written.size(); ++k) {
        const Cue &was = written[k];
        const Cue now = Texts(first.text, again, again.cues[k]);
        // WebVTT counts only the cues that have text; SubRip and ASS/SSA
        // count every timing line and event.
        const bool sameNumber = format == SubtitleFormat::kWebVtt || now.cue == was.cue;
        FUZZ_CHECK(sameNumber && now.timing == was.timing && now.stored == was.written,
                   "written " + Describe(was) + ", read back " + Describe(now));
    }
    FUZZ_CHECK(again.text == first.text && again.cuesChanged == 0,
               "cleaned again, " + std::to_string(again.cuesChanged) + " cues changed");
}

// The cues whose written text holds markup, and those reported left so.
FUZZ_NO_COVERAGE void CheckMarkupLeft(const CleanedText &cleaned, SubtitleFormat format, const MarkupRules &rules)
{
    std::set<size_t> held;
    kestrane::MarkupScan scan;
    for (const CueText &cue : cleaned.cues) {
        kestrane::ScanMarkup(kestrane::SpanText(cleaned.text, cue.written), format, rules, &scan);
        if (!scan.spans.empty() || scan.unclosed != std::string::npos) {
            held.insert(cue.cue);
        }
    }
    std::set<size_t> reported;
    for (const kestrane::CueReport &report : cleaned.reports) {
        if (report.markupLeft) {
            reported.insert(report.cue);
        }
    }
    for (size_t cue : held) {
        FUZZ_CHECK(reported.count(cue) == 1, "cue " + std::to_string(cue) + " holds markup that no report names");
    }
    for (size_t cue : reported) {
        FUZZ_CHECK(held.count(cue) == 1,
                   "cue " + std::to_string(cue) + " is reported left holding markup, and holds none");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const unsigned options = in.Byte();
    const std::vector<uint8_t> raw = in.Bytes(kMaxFile);
    const std::string bytes(raw.begin(), raw.end());
    static const std::optional<SubtitleFormat> kFormats[4] = {std::nullopt, SubtitleFormat::kSubRip,
                                                              SubtitleFormat::kWebVtt, SubtitleFormat::kAss};
    const std::optional<SubtitleFormat> told = kFormats[options & 3u];
    const char *charset = kCharsets[(options >> 2) & 7u];
    MarkupRules rules = Rules((options >> 5) & 3u);
    rules.keepPosition = (options & 0x80u) != 0;

    const kestrane::FileCleaning file = kestrane::CleanSubtitleFile(bytes, charset, told, rules);
    // Cleaned over its own bytes, the file gives the same outcome.
    const kestrane::FileCleaning inPlace =
        kestrane::CleanSubtitleFile(bytes, charset, told, rules, kestrane::FileText::kCleanedOnly);
    FUZZ_CHECK(inPlace.refusal == file.refusal && inPlace.bytes == file.bytes &&
                   inPlace.cleaned.cuesChanged == file.cleaned.cuesChanged &&
                   inPlace.cleaned.cueCount == file.cleaned.cues.size() &&
                   inPlace.cleaned.reports.size() == file.cleaned.reports.size(),
               "cleaned in place, the file comes out otherwise than copied");
    if (!file.refusal.empty()) {
        FUZZ_CHECK(file.bytes.empty(), "refused (" + file.refusal + ") with bytes to write");
        FUZZ_CHECK(file.refusal.find("nothing written") != std::string::npos,
                   "a refusal that does not say nothing is written: " + file.refusal);
        return 0;
    }

    std::string encoded;
    std::string error;
    FUZZ_CHECK(kestrane::EncodeSubtitleText(file.text, file.encoding, &encoded, &error) && encoded == bytes,
               "the decoded text does not encode back to the input: " + error);
    FUZZ_CHECK((file.bytes == bytes) == (file.cleaned.cuesChanged == 0), std::to_string(file.cleaned.cuesChanged) +
                                                                             " cues changed, and the bytes " +
                                                                             (file.bytes == bytes ? "did not" : "did"));
    size_t changed = 0;
    for (const CueText &cue : file.cleaned.cues) {
        changed += kestrane::SpanText(file.cleaned.text, cue.written) != kestrane::SpanText(file.text, cue.stored);
    }
    FUZZ_CHECK(changed == file.cleaned.cuesChanged, "the cue texts and the count of cues changed disagree");

    std::optional<SubtitleFormat> format = told;
    if (!format) {
        std::string whyNot;
        format = kestrane::DetectSubtitleFormat(file.text, &whyNot);
        if (!format) {
            // A text of nothing but line ends, passed through.
            FUZZ_CHECK(file.bytes == bytes, "a text of no cue came out changed");
            return 0;
        }
        std::string again;
        FUZZ_CHECK(kestrane::DetectSubtitleFormat(file.cleaned.text, &again) == format,
                   "the cleaned text is no longer told as the format of its input: " + again);
    }
    CheckReadAgain(file.text, file.cleaned, *format, rules, file.encoding.asBytes);
    CheckMarkupLeft(file.cleaned, *format, rules);
    return 0;
}
