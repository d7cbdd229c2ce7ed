// Byte search: the first occurrence of m known bytes (SearchBytes), or of one
// byte (SearchByte), in the first n bytes of a text. It serves the clean-up
// functions' counted markers and PlayerStrnstr's needle once counted.
//
// How it works: on a longer text the search first hops with memchr from one
// occurrence of the needle's first byte to the next, which costs no more
// than memchr while that byte is rare. Once the hops come close together,
// the offsets at which the needle's first and last bytes line up are found a
// group at a time (64 offsets with SSE2, a machine word's worth otherwise)
// and only those candidates are compared in full; should they fail often
// (dense markup such as "<i><i><i>..." searched for "<b>"), its second byte
// joins the filter. A cue-sized text goes straight to the candidates of all
// three bytes. The bytes spent on candidates that fail are kept to the bytes
// passed plus a fixed allowance, and past that the rest of the text goes to
// Crochemore and Perrin's two-way search (two_way_search.cpp).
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

#include "search_blocks.h"

namespace kestrane {
namespace {

// The candidates among a group of kGroup start offsets: the offsets at which
// the needle's first and last bytes (and with kSecond its second byte too)
// stand in the text, a bit per offset, lowest offset in the lowest bit(s).
// SSE2 where the target has it, else the same test on the bytes of a word.
#if defined(__SSE2__)
constexpr size_t kGroup = 4 * kLanes;
constexpr unsigned kBitsPerLane = 1;
using GroupMask = uint64_t;

template <bool kSecond>
struct Filter {
    __m128i first;
    __m128i second;
    __m128i last;
    size_t gap;

    Filter(const unsigned char *needle, size_t m)
        : first(Splat(needle[0])), second(Splat(needle[1])), last(Splat(needle[m - 1])), gap(m - 1)
    {
    }

    // The candidates of the 16 offsets from p on, a byte of all ones each.
    __m128i Block(const unsigned char *p) const
    {
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(Load(p), first), _mm_cmpeq_epi8(Load(p + gap), last));
        if (kSecond) {
            both = _mm_and_si128(both, _mm_cmpeq_epi8(Load(p + 1), second));
        }
        return both;
    }

    // Four blocks, tested together: most groups of a text have no candidate.
    GroupMask Candidates(const unsigned char *p) const
    {
        __m128i b0 = Block(p);
        __m128i b1 = Block(p + kLanes);
        __m128i b2 = Block(p + 2 * kLanes);
        __m128i b3 = Block(p + 3 * kLanes);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) == 0) {
            return 0;
        }
        return Bits(b0) | Bits(b1) << kLanes | Bits(b2) << (2 * kLanes) | Bits(b3) << (3 * kLanes);
    }
};
#else
constexpr size_t kGroup = sizeof(uintptr_t);
constexpr unsigned kBitsPerLane = 8;
using GroupMask = uintptr_t;

template <bool kSecond>
struct Filter {
    uintptr_t first;
    uintptr_t second;
    uintptr_t last;
    size_t gap;

    Filter(const unsigned char *needle, size_t m)
        : first(EveryByte(needle[0])), second(EveryByte(needle[1])), last(EveryByte(needle[m - 1])), gap(m - 1)
    {
    }

    // The top bit of each byte of the result is set exactly where the bytes
    // match (where every xor below is zero); nothing carries from one byte
    // into the next.
    GroupMask Candidates(const unsigned char *p) const
    {
        constexpr uintptr_t kLow7 = EveryByte(0x7f);
        uintptr_t v = (Load(p) ^ first) | (Load(p + gap) ^ last);
        if (kSecond) {
            v |= Load(p + 1) ^ second;
        }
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

// Bytes that the search may spend on candidates that turn out not to match
// before it goes over to the two-way search, beyond one byte per start offset
// passed.
constexpr size_t kVerifyAllowance = 256;

// While the needle's first byte is met less often than once in this many
// bytes on average, hopping to it with memchr costs less than the filter.
constexpr size_t kHopSpacing = 512;

// The two-byte filter costs less per offset than the three-byte one; it
// gives way to that once its failed candidates cost more than a byte per this
// many offsets passed.
constexpr size_t kDenseSpacing = 16;

struct Search {
    const unsigned char *hay;
    size_t n;
    const unsigned char *needle;
    size_t m;
    size_t spent; // bytes compared so far at candidates that did not match
    const unsigned char *result;
};

// Compares the candidate at offset at, whose first and last bytes match.
// True when that decides the search, with the answer in result: a match, or
// too many bytes spent, when the rest goes to the two-way search.
inline __attribute__((always_inline)) bool DecidedAt(Search *pstSearch, size_t at)
{
    const unsigned char *hay = pstSearch->hay;
    size_t m = pstSearch->m;
    if (InnerBytesMatch(hay + at, pstSearch->needle, m)) {
        pstSearch->result = hay + at;
        return true;
    }
    pstSearch->spent += m;
    if (pstSearch->spent > at + kVerifyAllowance) {
        size_t from = at + 1;
        size_t n = pstSearch->n;
        pstSearch->result = n - from < m ? nullptr : TwoWaySearch(hay + from, n - from, pstSearch->needle, m);
        return true;
    }
    return false;
}

// The candidates of one group, lowest offset first. Kept out of line: most
// groups have no candidate, and the loop over them stays small.
__attribute__((noinline)) bool DecidedInGroup(Search *pstSearch, size_t group, GroupMask mask)
{
    do {
        if (DecidedAt(pstSearch, group + LowestBit(mask) / kBitsPerLane)) {
            return true;
        }
        mask &= mask - 1;
    } while (mask != 0);
    return false;
}

// Hops with memchr from one occurrence of the needle's first byte to the
// next while they stand far apart. True when that decides the search; else
// *pNext is the first start offset not yet examined.
bool DecidedByHops(Search *pstSearch, size_t *pNext)
{
    const unsigned char *hay = pstSearch->hay;
    const unsigned char *needle = pstSearch->needle;
    const size_t gap = pstSearch->m - 1;
    const size_t starts = pstSearch->n - gap;
    size_t next = 0;
    size_t hops = 0;
    for (;;) {
        const void *p = std::memchr(hay + next, needle[0], starts - next);
        if (p == nullptr) {
            pstSearch->result = nullptr;
            return true;
        }
        size_t at = static_cast<size_t>(static_cast<const unsigned char *>(p) - hay);
        if (hay[at + gap] == needle[gap] && DecidedAt(pstSearch, at)) {
            return true;
        }
        next = at + 1;
        ++hops;
        if (next == starts) {
            pstSearch->result = nullptr;
            return true;
        }
        if (next < hops * kHopSpacing) {
            *pNext = next;
            return false;
        }
    }
}

// The rest of a search from start offset next on, a group of candidates at
// a time. The text has at least kGroup start offsets.
template <bool kSecond>
const unsigned char *FilterFrom(Search *pstSearch, size_t next)
{
    const unsigned char *hay = pstSearch->hay;
    const size_t starts = pstSearch->n - pstSearch->m + 1;
    const Filter<kSecond> filter(pstSearch->needle, pstSearch->m);
    while (next + kGroup <= starts) {
        GroupMask mask = filter.Candidates(hay + next);
        if (mask != 0) {
            if (DecidedInGroup(pstSearch, next, mask)) {
                return pstSearch->result;
            }
            if constexpr (!kSecond) {
                // Candidates that fail more often than once in kDenseSpacing
                // offsets: the second byte as well rules most of them out.
                if (pstSearch->m > 2 && pstSearch->spent > next / kDenseSpacing + kVerifyAllowance) {
                    return FilterFrom<true>(pstSearch, next + kGroup);
                }
            }
        }
        next += kGroup;
    }
    if (next < starts) {
        // One more group, moved back to end at the last start offset, with
        // the offsets already examined masked out.
        size_t group = starts - kGroup;
        GroupMask unseen = ~static_cast<GroupMask>(0) << ((next - group) * kBitsPerLane);
        GroupMask mask = filter.Candidates(hay + group) & unseen;
        if (mask != 0 && DecidedInGroup(pstSearch, group, mask)) {
            return pstSearch->result;
        }
    }
    return nullptr;
}

// SearchBytes for a text of at least kGroup start offsets.
__attribute__((noinline)) const unsigned char *SearchLong(const unsigned char *hay, size_t n,
                                                          const unsigned char *needle, size_t m)
{
    Search search = {hay, n, needle, m, 0, nullptr};
    size_t next = 0;
    if (DecidedByHops(&search, &next)) {
        return search.result;
    }
    return FilterFrom<false>(&search, next);
}

#if defined(__SSE2__)
// The bits of the offsets 0 .. last + 15, last <= 48, from the four blocks
// at 0, 16, 32 and last, each moved back to last at the most: they may
// overlap, and an offset is the same bit in each. No loop: the four loads
// go at once, and a cue's answer comes sooner.
template <typename BlockBits>
inline __attribute__((always_inline)) uint64_t FourBlocks(size_t last, BlockBits bits)
{
    size_t second = last < kLanes ? last : kLanes;
    size_t third = last < 2 * kLanes ? last : 2 * kLanes;
    return bits(0) | bits(second) << second | bits(third) << third | bits(last) << last;
}
#endif

#if defined(__SSE2__)
// SearchBytes for a cue-sized text, of at least one block and at most 64
// start offsets: the candidates of all its offsets in one word, then
// compared in order. At most 64 comparisons: no need for the two-way search.
template <bool kSecond>
const unsigned char *SearchShort(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t starts = n - m + 1;
    const Filter<kSecond> filter(needle, m);
    uint64_t candidates;
    if (starts < kLanes) {
        // Fewer offsets than a block: the first bytes from the block at the
        // start, the last bytes from the block that ends the text, shifted so
        // that only the offsets' own bits are left.
        candidates = Bits(_mm_cmpeq_epi8(Load(hay), filter.first)) &
                     (Bits(_mm_cmpeq_epi8(Load(hay + n - kLanes), filter.last)) >> (kLanes - starts));
    } else {
        candidates = FourBlocks(starts - kLanes, [&](size_t block) { return Bits(filter.Block(hay + block)); });
    }
    while (candidates != 0) {
        size_t at = LowestBit(candidates);
        if (InnerBytesMatch(hay + at, needle, m)) {
            return hay + at;
        }
        candidates &= candidates - 1;
    }
    return nullptr;
}
#endif

#if defined(__SSE2__)
// The bytes equal to c among the n bytes at hay, kLanes <= n <= 64, a bit
// each.
uint64_t ByteMask(const unsigned char *hay, size_t n, unsigned char c)
{
    const __m128i v = Splat(c);
    return FourBlocks(n - kLanes, [&](size_t block) { return Bits(_mm_cmpeq_epi8(Load(hay + block), v)); });
}
#endif

} // namespace

const unsigned char *SearchBytes(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    const size_t gap = m - 1;
    const size_t starts = n - m + 1; // start offsets 0 .. n - m
#if defined(__SSE2__)
    if (n >= kLanes && starts <= kGroup) {
        return m > 2 ? SearchShort<true>(hay, n, needle, m) : SearchShort<false>(hay, n, needle, m);
    }
#endif
    if (starts < kGroup) {
        for (size_t at = 0; at < starts; ++at) {
            if (hay[at] == needle[0] && hay[at + gap] == needle[gap] && InnerBytesMatch(hay + at, needle, m)) {
                return hay + at;
            }
        }
        return nullptr;
    }
    return SearchLong(hay, n, needle, m);
}

const unsigned char *SearchByte(const unsigned char *hay, size_t n, unsigned char c)
{
#if defined(__SSE2__)
    // A cue: its blocks inline cost less than the call.
    if (n >= kLanes && n <= kGroup) {
        uint64_t found = ByteMask(hay, n, c);
        return found == 0 ? nullptr : hay + LowestBit(found);
    }
#endif
    return static_cast<const unsigned char *>(std::memchr(hay, c, n));
}

} // namespace kestrane
