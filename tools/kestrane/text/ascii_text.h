// Small helpers for text read byte by byte: ASCII digits and letter case,
// trimming and prefixes, and a text's lines with their own line ends.
#ifndef KESTRANE_ASCII_TEXT_H
#define KESTRANE_ASCII_TEXT_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// '0' to '9' only: no locale, and a byte above 0x7F in a plain char is
// simply no digit (std::isdigit would take it for a negative value).
constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when c is one of the bytes of set. Unlike std::strchr, a NUL byte is
// never one of them: texts here may hold NUL bytes, and strchr would find the
// set's own terminator.
constexpr bool IsOneOf(char c, std::string_view set)
{
    return set.find(c) != std::string_view::npos;
}

// Only 'A' to 'Z' change: the bytes of multibyte characters stay as they are.
constexpr char LowerAscii(char c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

inline std::string LowerAscii(std::string_view s)
{
    std::string lower(s);
    for (char &c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

// The same length and the same bytes but for the case of ASCII letters.
inline bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// S without the spaces and tabs at either end.
inline std::string Trim(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// True when TEXT holds nothing but spaces and tabs in [begin, end).
inline bool IsBlank(const std::string &text, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i) {
        if (text[i] != ' ' && text[i] != '\t') {
            return false;
        }
    }
    return true;
}

// The offset of the first CR or LF in TEXT at FROM or after it, or npos.
// find_first_of would call memchr for every byte of the text, against a set
// of two; here memchr runs over the text, once for each byte value.
inline size_t FindLineEnd(std::string_view text, size_t from)
{
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const char *const p = text.data();
    const void *const lf = std::memchr(p + from, '\n', text.size() - from);
    const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - p) : text.size();
    const void *const cr = std::memchr(p + from, '\r', end - from);
    if (cr != nullptr) {
        return static_cast<size_t>(static_cast<const char *>(cr) - p);
    }
    return lf != nullptr ? end : std::string_view::npos;
}

// Where the line after the one at BEGIN begins, with the line ends of
// SplitLines below; the text's size after its last line.
inline size_t NextLineBegin(std::string_view text, size_t begin)
{
    const size_t at = FindLineEnd(text, begin);
    if (at == std::string_view::npos) {
        return text.size();
    }
    if (text[at] == '\n') {
        return at + 1;
    }
    if (text.compare(at, 2, "\r\n") == 0) {
        return at + 2;
    }
    return at + (text.compare(at, 3, "\r\r\n") == 0 ? 3 : 1);
}

// One line of a text: its bytes [begin, end) and the line end that follows
// them: "\n", "\r\n", "\r" (old Mac files), "\r\r\n" (a doubled CR, taken as
// one line end), or "" for a last line without one.
struct Line {
    size_t begin;
    size_t end;
    const char *ending;
};

// The lines of TEXT; a text that ends in a line end has no empty line after
// it, and an empty text has no lines.
inline std::vector<Line> SplitLines(const std::string &text)
{
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t at = FindLineEnd(text, begin);
        if (at == std::string::npos) {
            lines.push_back({begin, text.size(), ""});
            break;
        }
        const char *ending = "\n";
        if (text[at] == '\r') {
            if (text.compare(at, 2, "\r\n") == 0) {
                ending = "\r\n";
            } else if (text.compare(at, 3, "\r\r\n") == 0) {
                ending = "\r\r\n";
            } else {
                ending = "\r";
            }
        }
        lines.push_back({begin, at, ending});
        begin = at + std::strlen(ending);
    }
    return lines;
}

// The line's bytes, without its line end.
inline std::string LineText(const std::string &text, const Line &line)
{
    return text.substr(line.begin, line.end - line.begin);
}

// True when the line holds nothing but spaces and tabs.
inline bool IsBlankLine(const std::string &text, const Line &line)
{
    return IsBlank(text, line.begin, line.end);
}

} // namespace kestrane

#endif // KESTRANE_ASCII_TEXT_H
