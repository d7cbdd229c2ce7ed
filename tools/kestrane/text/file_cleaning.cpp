// One subtitle file's bytes cleaned or refused as `kestrane subtitles` does
// it, with no file read or written here.

#include "text/file_cleaning.h"

namespace kestrane {
namespace {

const char *FormatName(SubtitleFormat format)
{
    switch (format) {
    case SubtitleFormat::kSubRip:
        return "SubRip";
    case SubtitleFormat::kWebVtt:
        return "WebVTT";
    case SubtitleFormat::kAss:
        return "ASS/SSA";
    }
    return "?";
}

} // namespace

FileCleaning CleanSubtitleFile(std::string bytes, const char *pszCharset, std::optional<SubtitleFormat> format,
                               const MarkupRules &rules, FileText keep)
{
    FileCleaning file;
    std::string error;
    const bool inPlace = keep == FileText::kCleanedOnly;
    const bool zeroByte = bytes.find('\0') != std::string::npos;
    if (!DecodeSubtitleBytes(std::move(bytes), pszCharset, &file.encoding, &file.text, &error)) {
        // A zero byte that no wide encoding explains is all that stops the
        // decoding before it tries any character set.
        file.unknownFormat =
            pszCharset == nullptr && file.encoding.bom.empty() && file.encoding.charset.empty() && zeroByte;
        file.refusal = error + "; nothing written";
        return file;
    }
    const bool blank = file.text.find_first_not_of(" \t\r\n") == std::string::npos;
    std::string whyNot;
    const std::optional<SubtitleFormat> given = format;
    if (!format) {
        format = DetectSubtitleFormat(file.text, &whyNot);
    }
    if (format && inPlace) {
        file.cleaned = CleanSubtitleTextInPlace(&file.text, *format, rules, file.encoding.asBytes);
    } else if (format) {
        file.cleaned = CleanSubtitleText(file.text, *format, rules, file.encoding.asBytes);
    } else if (blank) {
        // Nothing but line ends: nothing to clean, nothing to refuse.
        file.cleaned.text = inPlace ? std::move(file.text) : file.text;
    } else {
        file.unknownFormat = true;
        file.refusal =
            "not a SubRip, WebVTT or ASS/SSA file (" + whyNot + "); nothing written; --format names its format";
        return file;
    }
    // A format given that finds nothing to clean in a text would otherwise
    // pass it as clean, whatever it holds.
    // With no cue, the cleaned text is the text.
    if (given && file.cleaned.cueCount == 0 && !blank && DetectSubtitleFormat(file.cleaned.text, &whyNot) != given) {
        file.cleaned = CleanedText();
        file.refusal = std::string("no ") + FormatName(*given) + " cue in it, so not readable as " +
                       FormatName(*given) + "; nothing written";
        return file;
    }
    if (file.cleaned.unsafeOffset != std::string::npos) {
        file.refusal = "not UTF-8 (byte " + std::to_string(file.encoding.firstNonUtf8) +
                       "), and cleaning it as bytes could cut a multibyte character at byte " +
                       std::to_string(file.cleaned.unsafeOffset) +
                       "; nothing written; name its encoding with --encoding (such as SHIFT_JIS, GBK or BIG5)";
        return file;
    }
    // Markers of the command line need not be whole characters. The text
    // is UTF-8 unless it is taken as bytes.
    if (!file.encoding.asBytes && file.cleaned.cuesChanged > 0 && !IsValidUtf8(file.cleaned.text)) {
        file.refusal = "cleaning would cut a UTF-8 character; nothing written";
        return file;
    }
    if (!EncodeSubtitleText(inPlace ? std::move(file.cleaned.text) : file.cleaned.text, file.encoding, &file.bytes,
                            &error)) {
        file.bytes.clear();
        file.refusal = error + "; nothing written";
    }
    return file;
}

} // namespace kestrane
