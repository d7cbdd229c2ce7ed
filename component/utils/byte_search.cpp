// Byte search: the first occurrence of a needle in the first n bytes of a
// text, for the subtitle functions.
//
// How it works: the offsets at which the needle's first and last bytes both
// line up are found a block at a time (16 offsets with SSE2, a machine word's
// worth otherwise) and only those candidates are compared in full. On a
// cue-sized text every candidate is compared; on a longer one the bytes spent
// on candidates that fail are kept to the bytes passed plus a fixed
// allowance, and past that the rest of the text goes to Crochemore and
// Perrin's two-way search.
//
// Why it stays linear: the texts are other people's subtitles. A search that
// compares every candidate in full is quadratic on a text like "aaaa...a"
// searched for "aaab", and one crafted cue would stall the player. The two-way
// search is linear in text plus needle whatever the input, needs no table and
// no allocation, and never reads at or past the end of the text.

#include "byte_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Start offsets, kLanes at a time, at which the needle's first and last bytes
// both line up: a bit per offset, lowest offset in the lowest bit. SSE2 where
// the target has it, else the same test on the bytes of a machine word.
#if defined(__SSE2__)
constexpr size_t kLanes = 16;
constexpr unsigned kBitsPerLane = 1;
using LaneMask = uint32_t;

struct PairFilter {
    __m128i first;
    __m128i last;

    PairFilter(unsigned char a, unsigned char b)
        : first(_mm_set1_epi8(static_cast<char>(a))), last(_mm_set1_epi8(static_cast<char>(b)))
    {
    }

    LaneMask Match(const unsigned char *p, size_t gap) const
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + gap));
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(y, last));
        return static_cast<LaneMask>(_mm_movemask_epi8(both));
    }

    // The bytes of one block equal to the first byte, or to the last one.
    LaneMask First(const unsigned char *p) const { return Equal(p, first); }
    LaneMask Last(const unsigned char *p) const { return Equal(p, last); }

    static LaneMask Equal(const unsigned char *p, __m128i c)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return static_cast<LaneMask>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c)));
    }
};
#else
constexpr size_t kLanes = sizeof(uintptr_t);
constexpr unsigned kBitsPerLane = 8;
using LaneMask = uintptr_t;

constexpr uintptr_t EveryByte(unsigned char c)
{
    return (~static_cast<uintptr_t>(0) / 0xff) * c;
}

struct PairFilter {
    uintptr_t first;
    uintptr_t last;

    PairFilter(unsigned char a, unsigned char b) : first(EveryByte(a)), last(EveryByte(b)) {}

    static uintptr_t Load(const unsigned char *p)
    {
        uintptr_t word;
        std::memcpy(&word, p, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = sizeof(word) == 8 ? static_cast<uintptr_t>(__builtin_bswap64(word))
                                 : static_cast<uintptr_t>(__builtin_bswap32(static_cast<uint32_t>(word)));
#endif
        return word;
    }

    // The top bit of each byte of the result is set exactly where both bytes
    // match (where first ^ x and last ^ y are both zero); nothing carries from
    // one byte into the next.
    LaneMask Match(const unsigned char *p, size_t gap) const
    {
        constexpr uintptr_t kLow7 = EveryByte(0x7f);
        uintptr_t v = (Load(p) ^ first) | (Load(p + gap) ^ last);
        return ~(((v & kLow7) + kLow7) | v | kLow7);
    }
};
#endif

// Whether the m - 2 bytes between a candidate's first and last byte match the
// needle's. Markers are short, and for them a loop costs less than the call.
inline __attribute__((always_inline)) bool InnerBytesMatch(const unsigned char *candidate, const unsigned char *needle,
                                                           size_t m)
{
    if (m > 10) {
        return std::memcmp(candidate + 1, needle + 1, m - 2) == 0;
    }
    for (size_t i = 1; i + 1 < m; ++i) {
        if (candidate[i] != needle[i]) {
            return false;
        }
    }
    return true;
}

size_t LowestLane(LaneMask mask)
{
    return static_cast<size_t>(__builtin_ctzll(static_cast<unsigned long long>(mask))) / kBitsPerLane;
}

// Bytes that the filter may spend on candidates that turn out not to match
// before the search goes over to the two-way search, beyond one byte per
// start offset passed.
constexpr size_t kVerifyAllowance = 256;

struct PairSearch {
    const unsigned char *hay;
    size_t n;
    const unsigned char *needle;
    size_t m;
    size_t spent; // bytes compared so far at candidates that did not match
    const unsigned char *result;
};

// Compares the candidates of one block, lowest offset first. True when that
// decides the search, with the answer in result. Kept out of line: most
// blocks have no candidate, and the loop over them stays small.
__attribute__((noinline)) bool DecidedInBlock(PairSearch *pstSearch, size_t block, LaneMask mask)
{
    const unsigned char *hay = pstSearch->hay;
    const unsigned char *needle = pstSearch->needle;
    size_t m = pstSearch->m;
    do {
        size_t at = block + LowestLane(mask);
        if (InnerBytesMatch(hay + at, needle, m)) {
            pstSearch->result = hay + at;
            return true;
        }
        pstSearch->spent += m;
        if (pstSearch->spent > at + kVerifyAllowance) {
            size_t from = at + 1;
            size_t n = pstSearch->n;
            pstSearch->result = n - from < m ? nullptr : TwoWaySearch(hay + from, n - from, needle, m);
            return true;
        }
        mask &= mask - 1;
    } while (mask != 0);
    return false;
}

// SearchBytes for a text with more start offsets than fit in one word of
// candidates. Should comparing the candidates cost more than the text passed
// (a needle whose two end bytes abound in the text), the rest is left to the
// two-way search, so the whole stays linear.
__attribute__((noinline)) const unsigned char *SearchLong(const unsigned char *hay, size_t n,
                                                          const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1;
    const PairFilter filter(needle[0], needle[gap]);
    PairSearch search = {hay, n, needle, m, 0, nullptr};
    size_t next = 0; // first start offset not yet examined
    while (next + 2 * kLanes <= starts) {
        LaneMask low = filter.Match(hay + next, gap);
        LaneMask high = filter.Match(hay + next + kLanes, gap);
        if ((low | high) != 0) {
            if ((low != 0 && DecidedInBlock(&search, next, low)) ||
                (high != 0 && DecidedInBlock(&search, next + kLanes, high))) {
                return search.result;
            }
        }
        next += 2 * kLanes;
    }
    if (next + kLanes <= starts) {
        LaneMask mask = filter.Match(hay + next, gap);
        if (mask != 0 && DecidedInBlock(&search, next, mask)) {
            return search.result;
        }
        next += kLanes;
    }
    if (next < starts) {
        // One more block, moved back to end at the last start offset, with
        // the offsets already examined masked out.
        size_t block = starts - kLanes;
        LaneMask mask = filter.Match(hay + block, gap);
        mask &= ~static_cast<LaneMask>(0) << ((next - block) * kBitsPerLane);
        if (mask != 0 && DecidedInBlock(&search, block, mask)) {
            return search.result;
        }
    }
    return nullptr;
}

#if defined(__SSE2__)
// SearchBytes for a cue-sized text, of at least one block and at most 64
// start offsets: the candidates of all its offsets in one word, then
// compared in order. At most 64 comparisons: no need for the two-way search.
const unsigned char *SearchShort(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1;
    const PairFilter filter(needle[0], needle[gap]);
    uint64_t candidates;
    if (starts < kLanes) {
        // Fewer offsets than a block: the first bytes from the block at the
        // start, the last bytes from the block that ends the text, shifted so
        // that only the offsets' own bits are left.
        candidates = filter.First(hay) & (filter.Last(hay + n - kLanes) >> (kLanes - starts));
    } else {
        // Blocks at 0, 16, 32 and one that ends at the last offset; they may
        // overlap, and a candidate is the same bit in each.
        const size_t lastBlock = starts - kLanes;
        candidates = static_cast<uint64_t>(filter.Match(hay + lastBlock, gap)) << lastBlock;
        for (size_t block = 0; block < lastBlock; block += kLanes) {
            candidates |= static_cast<uint64_t>(filter.Match(hay + block, gap)) << block;
        }
    }
    while (candidates != 0) {
        size_t at = static_cast<size_t>(__builtin_ctzll(candidates));
        if (InnerBytesMatch(hay + at, needle, m)) {
            return hay + at;
        }
        candidates &= candidates - 1;
    }
    return nullptr;
}
#endif

} // namespace

const unsigned char *SearchBytes(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1; // start offsets 0 .. n - m
#if defined(__SSE2__)
    if (n >= kLanes && starts <= 64) {
        return SearchShort(hay, n, needle, m);
    }
#endif
    if (starts < kLanes) {
        for (size_t at = 0; at < starts; ++at) {
            if (hay[at] == needle[0] && hay[at + gap] == needle[gap] && InnerBytesMatch(hay + at, needle, m)) {
                return hay + at;
            }
        }
        return nullptr;
    }
    return SearchLong(hay, n, needle, m);
}

} // namespace kestrane
