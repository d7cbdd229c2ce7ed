// Text encodings of subtitle files: byte order marks, UTF-16/32 told by their
// zero bytes, UTF-8 checks, iconv both ways, binary data, cuts in characters.

#include "text/text_encodings.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/ascii_text.h"

namespace kestrane {
namespace {

// A place in TEXT where no multibyte character can be cut (see
// FirstUnsafeRemoval).
bool IsBoundary(const std::string &text, size_t at)
{
    if (at == 0 || at >= text.size()) {
        return true;
    }
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char before = byte(at - 1);
    if (before < 0x80 && !(IsDigit(static_cast<char>(before)) && at >= 2 && byte(at - 2) >= 0x80)) {
        return true;
    }
    return byte(at) < 0x40 && !IsDigit(text[at]);
}

bool Convert(const std::string &in, const std::string &from, const std::string &to, size_t offsetBase,
             std::string *pOut, std::string *pError)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *pError = "cannot convert between " + from + " and " + to;
        return false;
    }
    pOut->clear();
    char *pIn = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char buffer[16384];
    bool flushing = false;
    for (;;) {
        char *pOutPos = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &pOutPos, &outLeft) : iconv(cd, &pIn, &inLeft, &pOutPos, &outLeft);
        pOut->append(buffer, static_cast<size_t>(pOutPos - buffer));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            *pError = "not valid " + from + " text at byte " +
                      std::to_string(offsetBase + static_cast<size_t>(pIn - in.data()));
            iconv_close(cd);
            return false;
        }
        if (flushing) {
            break;
        }
        flushing = true;
    }
    iconv_close(cd);
    return true;
}

// The offset of the first byte that is no part of valid UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF); npos when all are.
size_t FirstNonUtf8(const std::string &s)
{
    const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    size_t i = 0;
    while (i < s.size()) {
        // Most text is ASCII: eight bytes at a time while none has its high
        // bit set.
        while (s.size() - i >= 8) {
            uint64_t eight = 0;
            std::memcpy(&eight, s.data() + i, 8);
            if ((eight & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 8;
        }
        if (i == s.size()) {
            break;
        }
        const unsigned char c = byte(i);
        size_t n = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        for (size_t k = 1; k <= n; ++k) {
            const bool inRange =
                i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xBF);
            if (!inRange) {
                return i;
            }
        }
        i += n + 1;
    }
    return std::string::npos;
}

// UTF-16 or UTF-32 without a byte order mark, told by where the zero bytes
// of its ASCII characters (digits, timings, line ends) stand; "" for none.
std::string WideCharsetByZeros(const std::string &bytes)
{
    size_t zeros[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            ++zeros[i % 4];
        }
    }
    const size_t units32 = bytes.size() / 4;
    if (units32 > 0 && bytes.size() % 4 == 0) {
        // The top byte of a UTF-32 unit is always zero, and so is the next
        // one below it but in the rare characters past U+FFFF.
        if (zeros[3] == units32 && zeros[2] * 2 > units32 && zeros[0] * 4 < units32) {
            return "UTF-32LE";
        }
        if (zeros[0] == units32 && zeros[1] * 2 > units32 && zeros[3] * 4 < units32) {
            return "UTF-32BE";
        }
    }
    const size_t units16 = bytes.size() / 2;
    const size_t even = zeros[0] + zeros[2];
    const size_t odd = zeros[1] + zeros[3];
    if (units16 > 0 && odd * 4 > units16 && even * 8 < odd) {
        return "UTF-16LE";
    }
    if (units16 > 0 && even * 4 > units16 && odd * 8 < even) {
        return "UTF-16BE";
    }
    return "";
}

} // namespace

size_t FirstUnsafeRemoval(const std::string &before, const std::string &after)
{
    // The removed stretches are found by matching AFTER's bytes to BEFORE's
    // as early as they match; any other matching removes the same bytes.
    size_t j = 0;
    size_t i = 0;
    while (i < before.size()) {
        if (j < after.size() && before[i] == after[j]) {
            ++i;
            ++j;
            continue;
        }
        const size_t start = i;
        while (i < before.size() && (j >= after.size() || before[i] != after[j])) {
            ++i;
        }
        if (!IsBoundary(before, start)) {
            return start;
        }
        if (!IsBoundary(before, i)) {
            return i;
        }
    }
    return j < after.size() ? before.size() : std::string::npos;
}

bool DecodeSubtitleBytes(std::string bytes, const char *pszCharset, TextEncoding *pEncoding, std::string *pText,
                         std::string *pError)
{
    // UTF-32LE before UTF-16LE: its mark begins with theirs.
    static const struct {
        const char *mark;
        size_t len;
        const char *charset;
    } kMarks[] = {
        {"\xEF\xBB\xBF", 3, ""},     {"\xFF\xFE\0\0", 4, "UTF-32LE"}, {"\0\0\xFE\xFF", 4, "UTF-32BE"},
        {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"},
    };
    *pEncoding = TextEncoding();
    bool marked = false;
    for (const auto &mark : kMarks) {
        if (bytes.size() >= mark.len && bytes.compare(0, mark.len, mark.mark, mark.len) == 0) {
            pEncoding->bom.assign(mark.mark, mark.len);
            pEncoding->charset = mark.charset;
            marked = true;
            break;
        }
    }
    bytes.erase(0, pEncoding->bom.size());
    std::string &rest = bytes;
    if (!marked && pszCharset != nullptr) {
        pEncoding->charset = pszCharset;
    } else if (!marked) {
        const size_t nul = rest.find('\0');
        if (nul != std::string::npos) {
            pEncoding->charset = WideCharsetByZeros(rest);
            if (pEncoding->charset.empty()) {
                *pError = "binary data (a zero byte at byte " + std::to_string(nul) + ")";
                return false;
            }
        } else if (const size_t esc = rest.find("\x1b$"); esc != std::string::npos) {
            *pError = "7-bit ISO-2022 text (an escape at byte " + std::to_string(esc) +
                      "), whose characters any byte may be part of: name its --encoding";
            return false;
        }
    }
    if (pEncoding->charset.empty()) {
        const size_t bad = FirstNonUtf8(rest);
        if (bad != std::string::npos && marked) {
            *pError = "not valid UTF-8 text at byte " + std::to_string(pEncoding->bom.size() + bad);
            return false;
        }
        pEncoding->asBytes = bad != std::string::npos;
        pEncoding->firstNonUtf8 = bad;
        *pText = std::move(rest);
        return true;
    }
    if (!Convert(rest, pEncoding->charset, "UTF-8", pEncoding->bom.size(), pText, pError)) {
        return false;
    }
    // A file is written back only in bytes that read as the same text:
    // where a character set has two spellings of one character, the bytes
    // written would not be the file's.
    std::string back;
    if (!Convert(*pText, "UTF-8", pEncoding->charset, 0, &back, pError) || back != rest) {
        size_t differ = 0;
        while (differ < back.size() && differ < rest.size() && back[differ] == rest[differ]) {
            ++differ;
        }
        *pError = pEncoding->charset + " text that does not convert back to the same bytes (byte " +
                  std::to_string(pEncoding->bom.size() + differ) + " would differ)";
        return false;
    }
    return true;
}

bool EncodeSubtitleText(std::string text, const TextEncoding &encoding, std::string *pBytes, std::string *pError)
{
    std::string body;
    if (encoding.charset.empty()) {
        body = std::move(text);
    } else if (!Convert(text, "UTF-8", encoding.charset, 0, &body, pError)) {
        return false;
    }
    // The text was the file less its mark, so the room for the mark is
    // there most of the time.
    body.insert(0, encoding.bom);
    *pBytes = std::move(body);
    return true;
}

bool IsValidUtf8(const std::string &text)
{
    return FirstNonUtf8(text) == std::string::npos;
}

bool LooksBinary(const std::string &head)
{
    // Compressed media has about one byte in ten below 0x20; text with a
    // stray control byte has next to none.
    size_t control = 0;
    for (char c : head) {
        control += static_cast<unsigned char>(c) < 0x20 && !IsOneOf(c, "\t\n\r") ? 1U : 0U;
    }
    if (head.find('\0') == std::string::npos || control * 32 < head.size()) {
        return false;
    }
    // A mark, or the zeros of UTF-16 or UTF-32 text; a head cut inside a
    // unit is judged by its whole units.
    for (const char *mark : {"\xFF\xFE", "\xFE\xFF", "\0\0\xFE\xFF"}) {
        const size_t len = mark[0] == '\0' ? 4 : 2;
        if (head.compare(0, len, mark, len) == 0) {
            return false;
        }
    }
    return WideCharsetByZeros(head.substr(0, head.size() / 4 * 4)).empty();
}

bool CharsetKnown(const char *pszCharset)
{
    for (int direction = 0; direction < 2; ++direction) {
        iconv_t cd = direction == 0 ? iconv_open("UTF-8", pszCharset) : iconv_open(pszCharset, "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        iconv_close(cd);
    }
    return true;
}

} // namespace kestrane
