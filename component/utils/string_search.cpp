// The parts of PlayerStrnstr's search that count its needle: once its first
// byte has been found in a longer text, and in a cue too short for the
// blocks (or on a target without SSE2). A needle is counted no further than
// one byte past the length that the text could hold.

#include <cstddef>
#include <string.h>

#include "byte_search.h"

namespace kestrane {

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

const unsigned char *SearchCueCounted(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    const size_t m = strnlen(reinterpret_cast<const char *>(needle), n + 1);
    return m > n ? nullptr : SearchBytes(hay, n, needle, m);
}

} // namespace kestrane
