// Text encodings of subtitle files: byte order marks, UTF-16/32 told by their
// zero bytes, UTF-8 checks, iconv both ways, binary data, cuts in characters.
#ifndef KESTRANE_TEXT_ENCODINGS_H
#define KESTRANE_TEXT_ENCODINGS_H

#include <cstddef>
#include <string>

namespace kestrane {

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
// BYTES is taken by value so that a caller done with them can move them in:
// UTF-8 text and bytes then become the text without a copy.
bool DecodeSubtitleBytes(std::string bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError);

// The inverse of DecodeSubtitleBytes. TEXT is taken by value, as BYTES is
// there: UTF-8 text moved in becomes the bytes without a copy.
bool EncodeSubtitleText(std::string text, const TextEncoding &encoding, std::string *pBytes, std::string *pError);

// True when the first bytes of a file are binary data, such as a media
// file: control bytes, zero bytes among them, more than a text has, and not
// the zero bytes of UTF-16 or UTF-32 text.
bool LooksBinary(const std::string &head);

// True when iconv can convert between NAME and UTF-8.
bool CharsetKnown(const char *pszCharset);

} // namespace kestrane

#endif // KESTRANE_TEXT_ENCODINGS_H
