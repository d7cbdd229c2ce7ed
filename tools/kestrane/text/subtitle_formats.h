// Subtitle formats by their structure: SubRip, WebVTT and ASS/SSA told
// apart, and the cues of a whole file walked format by format and cleaned.
#ifndef KESTRANE_SUBTITLE_FORMATS_H
#define KESTRANE_SUBTITLE_FORMATS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/cue_cleaner.h"
#include "text/unified_diff.h"

namespace kestrane {

// "srt", "vtt", "ass" or "ssa".
bool ParseSubtitleFormat(const std::string &name, SubtitleFormat *pFormat);

// True for the extensions .srt, .vtt, .ass and .ssa, in any case.
bool HasSubtitleExtension(const std::string &path);

// The format of a text by its structure: a WEBVTT header line first; an
// [Script Info] section first and an [Events] section with a Format: line; or
// a SubRip cue first (a cue number line and a timing line, or a timing line).
// Nothing, with the reason in *pWhyNot, for anything else: SAMI, MicroDVD,
// TTML, plain text.
std::optional<SubtitleFormat> DetectSubtitleFormat(const std::string &text, std::string *pWhyNot);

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

// A report about one cue: FILE:LINE: cue N: message, LINE being the cue's
// first text line (from 1).
struct CueReport {
    size_t line;
    size_t cue;
    std::string message;
    // The cue is left holding markup (a problem that the run must count);
    // false for a note on a cue that was cleaned all the same.
    bool markupLeft = false;
};

// One stretch of a cue's text as the file's reader took it: cue N (from 1;
// in SubRip, text after a blank line that starts no cue goes on with the cue
// before it), the line that times it (SubRip and WebVTT: its timing line;
// ASS/SSA: the event's line up to its Text field), and its text as the file
// stored it and as the cleaned file stores it. A written text that is empty
// leaves no lines behind. timing and stored are stretches of the text that
// was cleaned, written one of CleanedText::text: a file's cues are kept as
// places, not copies, so that a large file is not held twice over.
struct CueText {
    size_t cue;
    TextSpan timing;
    TextSpan stored;
    TextSpan written;
};

// The bytes of SPAN in TEXT.
inline std::string_view SpanText(const std::string &text, TextSpan span)
{
    return std::string_view(text).substr(span.offset, span.length);
}

struct CleanedText {
    std::string text;
    std::vector<CueText> cues; // in order; none when cleaned in place
    size_t cueCount = 0;
    std::vector<CueReport> reports;
    std::vector<LineEdit> edits; // in order; none when cleaned in place
    size_t cuesChanged = 0;
    // With guardBytes: the offset of the first byte that cleaning would
    // remove or move next to without it being sure that the byte is no part
    // of a multibyte character; npos when there is none.
    size_t unsafeOffset = std::string::npos;
};

// A whole file's text, with only its cue texts cleaned: everything else,
// line ends included, comes out as it went in. guardBytes: the text is bytes
// of an encoding that is not known (see FirstUnsafeRemoval).
CleanedText CleanSubtitleText(const std::string &text, SubtitleFormat format, const MarkupRules &rules,
                              bool guardBytes);

// The same cleaning, written over *pText as it is read (cleaning only
// removes bytes, so what is written never passes what is still to be read):
// no second copy of a large file. *pText becomes the returned text, and the
// cues and edits, which would point into a text no longer there, are not
// kept; cueCount still counts the cues.
CleanedText CleanSubtitleTextInPlace(std::string *pText, SubtitleFormat format, const MarkupRules &rules,
                                     bool guardBytes);

} // namespace kestrane

#endif // KESTRANE_SUBTITLE_FORMATS_H
