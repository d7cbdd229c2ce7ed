// One subtitle file's bytes cleaned as `kestrane subtitles` cleans them: its
// encoding, its format, its cues, and the bytes to write; or why it is
// refused. Nothing here reads or writes a file.
#ifndef KESTRANE_FILE_CLEANING_H
#define KESTRANE_FILE_CLEANING_H

#include <optional>
#include <string>

#include "text/cue_cleaner.h"
#include "text/subtitle_formats.h"
#include "text/text_encodings.h"

namespace kestrane {

// What a FileCleaning keeps besides the bytes to write: the decoded text and
// the cleaned one, with the cues and edits between them (for a diff, and for
// tests), or nothing more, the file cleaned in place for the least memory.
enum class FileText { kBoth, kCleanedOnly };

struct FileCleaning {
    // Why the file is refused, to follow its name ("NAME: ..."), ending in
    // what becomes of it; empty when it is cleaned.
    std::string refusal;
    // The refusal is for a file of no format the tool handles (SAMI,
    // MicroDVD, TTML, plain text, binary data), which --skip-unknown passes
    // over; false for a file of a known format that cannot be cleaned safely.
    bool unknownFormat = false;
    TextEncoding encoding;
    std::string text; // the decoded text; empty with FileText::kCleanedOnly
    // With FileText::kCleanedOnly: no text, cues or edits, only the reports
    // and counts.
    CleanedText cleaned;
    // The cleaned bytes, in the file's own encoding; empty on a refusal.
    // They equal the input exactly when no cue changed.
    std::string bytes;
};

// Cleans BYTES: decoded by DecodeSubtitleBytes (pszCharset may be null),
// read as FORMAT or, without one, as the format DetectSubtitleFormat tells,
// cleaned by CleanSubtitleText and encoded back. A text of nothing but line
// ends comes back as it is. Refused: bytes that do not decode or encode
// back, a text of no known format, a text in which the FORMAT given finds no
// cue (unless it is of that format all the same, such as a WebVTT file with
// no cues), and a cleaning that could cut a character (a multibyte one of an
// unknown encoding, or a UTF-8 one).
// cleaned.cuesChanged is 0 exactly when the bytes are the input's.
FileCleaning CleanSubtitleFile(std::string bytes, const char *pszCharset, std::optional<SubtitleFormat> format,
                               const MarkupRules &rules, FileText keep = FileText::kBoth);

} // namespace kestrane

#endif // KESTRANE_FILE_CLEANING_H
