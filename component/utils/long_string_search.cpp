// PlayerStrnstr's search in a text longer than a cue: memchr finds the
// needle's first byte, the whole of the work where it is missing; from there
// a one- or two-byte needle needs no count, and a longer one is counted no
// further than one byte past the length that the rest of the text could
// hold, so that a needle longer than the text costs what the text does.

#include <cstddef>
#include <string.h>

#include "byte_search.h"

namespace kestrane {

namespace {

// The rest of SearchLongString from the first occurrence of the needle's
// first byte on, at hay, with n bytes to the text's end.
const unsigned char *SearchFromFirst(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    if (needle[1] == '\0') {
        return hay;
    }
    if (needle[2] == '\0') {
        // Two bytes: most first occurrences of the one are followed by the
        // other, and none needs a count.
        if (n < 2) {
            return nullptr;
        }
        if (hay[1] == needle[1]) {
            return hay;
        }
        return n < 3 ? nullptr : SearchBytes(hay + 1, n - 1, needle, 2);
    }
    const size_t m = strnlen(reinterpret_cast<const char *>(needle), n + 1);
    return m > n ? nullptr : SearchBytes(hay, n, needle, m);
}

} // namespace

const unsigned char *SearchLongString(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    const void *first = memchr(hay, needle[0], n);
    if (first == nullptr) {
        return nullptr;
    }
    const unsigned char *from = static_cast<const unsigned char *>(first);
    return SearchFromFirst(from, n - static_cast<size_t>(from - hay), needle);
}

} // namespace kestrane
