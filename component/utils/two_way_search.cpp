// Crochemore and Perrin's two-way search: the fallback of the byte search
// that keeps it linear on any input (byte_search.cpp).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_search.h"

namespace kestrane {
namespace {

// Start of the largest suffix of x[0..m) under the byte order (or under the
// reversed order), and the period of that suffix. One half of the critical
// factorisation of Crochemore and Perrin's two-way search.
size_t MaximalSuffix(const unsigned char *x, size_t m, bool reversed, size_t *pPeriod)
{
    // ms is the position just before the best suffix so far. It starts just
    // before the text, at -1 modulo the word size, where ms + k still wraps
    // to a valid index.
    size_t ms = SIZE_MAX;
    size_t j = 0;
    size_t k = 1;
    size_t p = 1;
    while (j + k < m) {
        unsigned char a = x[j + k];
        unsigned char b = x[ms + k];
        if (a == b) {
            if (k == p) {
                j += p;
                k = 1;
            } else {
                ++k;
            }
        } else if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - ms;
        } else {
            ms = j++;
            k = 1;
            p = 1;
        }
    }
    *pPeriod = p;
    return ms + 1;
}

} // namespace

// The earliest occurrence of the m needle bytes in the n haystack bytes, for
// 2 <= m <= n. Two-way search: linear in n + m whatever the input, no table
// and no allocation, and no byte at or past hay + n is read. The needle is
// split at its critical position; the right part is compared first, left to
// right, then the left part, right to left. A mismatch on the very first
// compared byte jumps with memchr to the next place where that byte could
// line up, which skips most of an ordinary text at memchr speed.
const unsigned char *TwoWaySearch(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    size_t period = 0;
    size_t reversedPeriod = 0;
    size_t crit = MaximalSuffix(needle, m, false, &period);
    size_t reversedCrit = MaximalSuffix(needle, m, true, &reversedPeriod);
    if (reversedCrit > crit) {
        crit = reversedCrit;
        period = reversedPeriod;
    }
    // A periodic needle keeps m - period bytes known to match after a shift
    // by its period; any other needle can be shifted past the longer part.
    size_t keep = 0;
    if (std::memcmp(needle, needle + period, crit) == 0) {
        keep = m - period;
    } else {
        period = (crit > m - crit ? crit : m - crit) + 1;
    }

    const size_t last = n - m; // last start offset at which the needle fits
    size_t pos = 0;
    size_t known = 0; // needle bytes [0, known) known to match at pos
    while (pos <= last) {
        size_t k = crit > known ? crit : known;
        if (k == crit && hay[pos + crit] != needle[crit]) {
            const void *next = std::memchr(hay + pos + crit + 1, needle[crit], last - pos);
            if (next == nullptr) {
                return nullptr;
            }
            pos = static_cast<size_t>(static_cast<const unsigned char *>(next) - hay) - crit;
            known = 0;
            continue;
        }
        while (k < m && needle[k] == hay[pos + k]) {
            ++k;
        }
        if (k < m) {
            pos += k - crit + 1;
            known = 0;
            continue;
        }
        k = crit;
        while (k > known && needle[k - 1] == hay[pos + k - 1]) {
            --k;
        }
        if (k <= known) {
            return hay + pos;
        }
        pos += period;
        known = keep;
    }
    return nullptr;
}

} // namespace kestrane
