// Subtitle files for `kestrane subtitles`: their formats and encodings, and
// the cleaning of their cue texts with the library's markup removal.
#ifndef KESTRANE_SUBTITLE_FILES_H
#define KESTRANE_SUBTITLE_FILES_H

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

enum class SubtitleFormat { kSubRip, kWebVtt, kAss };

// "srt", "vtt", "ass" or "ssa".
bool ParseSubtitleFormat(const std::string &name, SubtitleFormat *pFormat);

// From a file name's extension (.srt, .vtt, .ass, .ssa, in any case); false
// when it has none of them.
bool SubtitleFormatFromName(const std::string &path, SubtitleFormat *pFormat);

// From the text: a WEBVTT header, a [Script Info] section, else SubRip.
SubtitleFormat SubtitleFormatFromContent(const std::string &text);

// The marker pairs removed from every cue text: each tag pair with
// PlayerDelFormat until it finds no more, then each brace pair with
// PlayerDelBrace.
struct MarkupRules {
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::pair<std::string, std::string>> braces;
};

// The pairs <font / </font>, <b> / </b>, <i> / </i>, <u> / </u>, <s> / </s>
// and the braces { / }.
MarkupRules DefaultMarkupRules();

// The tag pairs for a tag named on the command line: <NAME>, <NAME  (with
// attributes) and <NAME. (with classes), each closed by </NAME>.
void AddNamedTag(MarkupRules *pRules, const std::string &name);

// One cue text, its lines joined by LF, cleaned.
std::string CleanCueText(std::string text, const MarkupRules &rules);

// The fields before Text in an ASS/SSA event of the standard [Events]
// Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect.
constexpr size_t kAssFieldsBeforeText = 9;

// Where the Text field of an ASS/SSA event starts in LINE ("Dialogue: " and
// the fields, or the fields alone), and its length: after the comma that ends
// the fieldsBeforeText-th field, to the end of the line, commas and all.
// Nothing when the line has fewer fields. How many fields come first is the
// caller's rule: a file's Format line, or the layout of a container's packets.
struct TextSpan {
    size_t offset;
    size_t length;
};
std::optional<TextSpan> AssDialogueText(const std::string &line, size_t fieldsBeforeText);

// A whole file's text, with only its cue texts cleaned: everything else,
// line ends included, comes out as it went in.
std::string CleanSubtitleText(const std::string &text, SubtitleFormat format, const MarkupRules &rules);

// How a file's bytes are turned into the text that is cleaned and back.
struct TextEncoding {
    std::string bom;     // byte order mark, kept as it came
    std::string charset; // iconv name of the text after the mark; empty: cleaned as bytes
};

// Recognises a byte order mark (UTF-8, UTF-16 or UTF-32), else uses
// pszCharset (may be null: bytes). Converts the rest to UTF-8 where needed.
// False, with a message in *pError, when the bytes are not valid text in
// that encoding.
bool DecodeSubtitleBytes(const std::string &bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError);

// The inverse of DecodeSubtitleBytes.
bool EncodeSubtitleText(const std::string &text, const TextEncoding &encoding, std::string *pBytes,
                        std::string *pError);

// True when iconv can convert between NAME and UTF-8.
bool CharsetKnown(const char *pszCharset);

} // namespace kestrane

#endif // KESTRANE_SUBTITLE_FILES_H
