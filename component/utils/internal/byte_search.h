// Internal: the search under PlayerStrnstr, PlayerDelFormat and
// PlayerDelBrace, and the length count of the markers. The counted search of
// known bytes is in byte_search.cpp, with its two-way fallback in
// two_way_search.cpp; PlayerStrnstr's search of a NUL-terminated needle in
// cue_string_search.cpp (a cue) and long_string_search.cpp (a longer text).
#ifndef KESTRANE_BYTE_SEARCH_H
#define KESTRANE_BYTE_SEARCH_H

#include <cstddef>
#include <cstdint>

namespace kestrane {

// Crochemore and Perrin's two-way search, for 2 <= m <= n: linear in n + m
// whatever the input, no table, no allocation (two_way_search.cpp).
const unsigned char *TwoWaySearch(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m);

// The earliest occurrence of the m needle bytes in the n haystack bytes, for
// 2 <= m <= n, or null. Linear in n + m whatever the input; no byte at or
// past hay + n is read.
const unsigned char *SearchBytes(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m);

// The first byte c among the n bytes at hay, or null.
const unsigned char *SearchByte(const unsigned char *hay, size_t n, unsigned char c);

// SearchString for a text longer than a cue: a look with memchr for the
// needle's first byte, the whole of the work where it is missing, then the
// needle counted no further than one byte past the length that could fit
// from there, so that a needle longer than the text costs what the text
// does, however long it is (long_string_search.cpp).
const unsigned char *SearchLongString(const unsigned char *hay, size_t n, const unsigned char *needle);

// The longest text that SearchString takes for a cue.
constexpr size_t kCueText = 64;

// SearchString for a cue, 1 <= n <= kCueText. With SSE2 the needle is not
// counted at all: it is read only as far as it matches the cue, so that one
// longer than the cue mostly costs a look for its first two bytes side by
// side (cue_string_search.cpp).
const unsigned char *SearchCueString(const unsigned char *hay, size_t n, const unsigned char *needle);

// The earliest occurrence of the NUL-terminated needle, which is not empty,
// in the n >= 1 haystack bytes, or null. Inline, and both ways out are tail
// calls: a cue's search then costs its caller no frame.
inline const unsigned char *SearchString(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    return n <= kCueText ? SearchCueString(hay, n, needle) : SearchLongString(hay, n, needle);
}

// The length of a marker. These are a few bytes long, where a
// loop inline costs less than a call; two bytes a step, which no compiler
// turns back into a call of strlen.
inline size_t FindLength(const char *pszFind)
{
    size_t len = 0;
    while (pszFind[len] != '\0' && pszFind[len + 1] != '\0') {
        len += 2;
    }
    if (pszFind[len] != '\0') {
        ++len;
    }
    return len;
}

// The first occurrence of the findLen bytes at pszFind in the first u32Len
// bytes of pszText: pszText itself for an empty text sought, null when there
// is none.
inline const char *FindKnown(const char *pszText, uint32_t u32Len, const char *pszFind, size_t findLen)
{
    if (findLen == 0) {
        return pszText;
    }
    if (findLen > u32Len) {
        return nullptr;
    }
    if (findLen == 1) {
        return reinterpret_cast<const char *>(SearchByte(reinterpret_cast<const unsigned char *>(pszText), u32Len,
                                                         static_cast<unsigned char>(pszFind[0])));
    }
    return reinterpret_cast<const char *>(SearchBytes(reinterpret_cast<const unsigned char *>(pszText), u32Len,
                                                      reinterpret_cast<const unsigned char *>(pszFind), findLen));
}

} // namespace kestrane

#endif // KESTRANE_BYTE_SEARCH_H
