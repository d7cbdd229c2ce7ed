// Internal: the byte search under PlayerStrnstr, PlayerDelFormat and
// PlayerDelBrace (byte_search.cpp), and the length count of the texts sought.
#ifndef KESTRANE_BYTE_SEARCH_H
#define KESTRANE_BYTE_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane {

// The earliest occurrence of the m needle bytes in the n haystack bytes, for
// 2 <= m <= n, or null. Linear in n + m whatever the input; no byte at or
// past hay + n is read.
const unsigned char *SearchBytes(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m);

// The length of a marker or text sought. These are a few bytes long, where a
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
        return static_cast<const char *>(std::memchr(pszText, pszFind[0], u32Len));
    }
    return reinterpret_cast<const char *>(SearchBytes(reinterpret_cast<const unsigned char *>(pszText), u32Len,
                                                      reinterpret_cast<const unsigned char *>(pszFind), findLen));
}

} // namespace kestrane

#endif // KESTRANE_BYTE_SEARCH_H
