// Subtitle files for `kestrane subtitles`: their formats, told by their
// structure, their encodings, and the cleaning of their cue texts.
#ifndef KESTRANE_SUBTITLE_FILES_H
#define KESTRANE_SUBTITLE_FILES_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "text/cue_cleaner.h"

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
};

// Lines [oldBegin, oldEnd) of the input became lines [newBegin, newEnd) of
// the output (indices from 0 into SplitLines of each).
struct LineEdit {
    size_t oldBegin;
    size_t oldEnd;
    size_t newBegin;
    size_t newEnd;
};

// One stretch of a cue's text as the file's reader took it: cue N (from 1;
// in SubRip, text after a blank line that starts no cue goes on with the cue
// before it), the line that times it (SubRip and WebVTT: its timing line;
// ASS/SSA: the event's line up to its Text field), and its text as the file
// stored it and as the cleaned file stores it. A written text that is empty
// leaves no lines behind.
struct CueText {
    size_t cue;
    std::string timing;
    std::string stored;
    std::string written;
};

struct CleanedText {
    std::string text;
    std::vector<CueText> cues; // in order
    std::vector<CueReport> reports;
    std::vector<LineEdit> edits; // in order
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

// For AFTER made from BEFORE by removing bytes (nothing else): the offset in
// BEFORE of the first byte at which a removed stretch may start or end inside
// a multibyte character of an encoding that is not known, npos when there is
// none. That holds for every encoding that keeps ASCII and whose multibyte
// characters start with a byte of 0x80 or above, with their other bytes
// either 0x40 or above or digits (Shift-JIS, GBK, GB18030, Big5, UHC, EUC-*):
// a place is a character boundary when the byte before it is ASCII other than
// a digit that follows a byte of 0x80 or above, or when the byte at it is
// ASCII below 0x40 and not a digit. BEFORE's offset of AFTER's end when AFTER
// is not such a remainder of BEFORE.
size_t FirstUnsafeRemoval(const std::string &before, const std::string &after);

// True for valid UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(const std::string &text);

// How a file's bytes are turned into the text that is cleaned and back.
struct TextEncoding {
    std::string bom;         // byte order mark, kept as it came
    std::string charset;     // iconv name of the text after the mark; empty: UTF-8, or bytes
    bool asBytes = false;    // not UTF-8, no mark and no --encoding: bytes, cleaned under guard
    size_t firstNonUtf8 = 0; // with asBytes: the first byte that is no part of UTF-8
};

// The encoding of a file's bytes: a byte order mark (UTF-8, UTF-16, UTF-32),
// else pszCharset (may be null), else UTF-16 or UTF-32 without a mark (told
// by where their zero bytes stand), else UTF-8 when the bytes are valid
// UTF-8, else bytes. The text comes out as UTF-8, or as the bytes. False,
// with the reason in *pError, for bytes that are not valid in their encoding
// or do not convert back to themselves, for binary data, and for 7-bit
// ISO-2022 text, whose escapes any byte may follow.
bool DecodeSubtitleBytes(const std::string &bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError);

// The inverse of DecodeSubtitleBytes.
bool EncodeSubtitleText(const std::string &text, const TextEncoding &encoding, std::string *pBytes,
                        std::string *pError);

// True when the first bytes of a file are binary data, such as a media
// file: control bytes, zero bytes among them, more than a text has, and not
// the zero bytes of UTF-16 or UTF-32 text.
bool LooksBinary(const std::string &head);

// True when iconv can convert between NAME and UTF-8.
bool CharsetKnown(const char *pszCharset);

// Prints a unified diff of OLD and NEW, whose lines differ only in EDITS,
// with three lines of context, under the names oldName and newName.
void PrintUnifiedDiff(FILE *out, const std::string &oldName, const std::string &newName, const std::string &oldText,
                      const std::string &newText, const std::vector<LineEdit> &edits);

} // namespace kestrane

#endif // KESTRANE_SUBTITLE_FILES_H
