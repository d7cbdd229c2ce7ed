// One subtitle file's bytes cleaned or refused as `kestrane subtitles` does
// it, with no file read or written here.

#include "text/file_cleaning.h"

namespace kestrane {

FileCleaning CleanSubtitleFile(const std::string &bytes, const char *pszCharset, std::optional<SubtitleFormat> format,
                               const MarkupRules &rules)
{
    FileCleaning file;
    std::string error;
    if (!DecodeSubtitleBytes(bytes, pszCharset, &file.encoding, &file.text, &error)) {
        file.refusal = error + "; nothing written";
        return file;
    }
    std::string whyNot;
    if (!format) {
        format = DetectSubtitleFormat(file.text, &whyNot);
    }
    if (format) {
        file.cleaned = CleanSubtitleText(file.text, *format, rules, file.encoding.asBytes);
    } else if (file.text.find_first_not_of(" \t\r\n") == std::string::npos) {
        // Nothing but line ends: nothing to clean, nothing to refuse.
        file.cleaned.text = file.text;
    } else {
        file.refusal =
            "not a SubRip, WebVTT or ASS/SSA file (" + whyNot + "); nothing written; --format names its format";
        return file;
    }
    if (file.cleaned.unsafeOffset != std::string::npos) {
        file.refusal = "not UTF-8 (byte " + std::to_string(file.encoding.firstNonUtf8) +
                       "), and cleaning it as bytes could cut a multibyte character at byte " +
                       std::to_string(file.cleaned.unsafeOffset) +
                       "; nothing written; name its encoding with --encoding (such as SHIFT_JIS, GBK or BIG5)";
        return file;
    }
    // Markers of the command line need not be whole characters.
    if (!file.encoding.asBytes && IsValidUtf8(file.text) && !IsValidUtf8(file.cleaned.text)) {
        file.refusal = "cleaning would cut a UTF-8 character; nothing written";
        return file;
    }
    if (!EncodeSubtitleText(file.cleaned.text, file.encoding, &file.bytes, &error)) {
        file.bytes.clear();
        file.refusal = error + "; nothing written";
    }
    return file;
}

} // namespace kestrane
