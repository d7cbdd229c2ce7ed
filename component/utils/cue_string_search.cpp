// A cue's search for PlayerStrnstr: the earliest occurrence of a
// NUL-terminated needle in a text of at most kCueText bytes, with its
// fallback that counts the needle.
//
// A cue is short and the needle may be long: with SSE2 the needle is not
// counted at all, only compared where its first two bytes stand side by side
// in the cue, and read no further than it matches there, so that a needle
// longer than the cue mostly costs the look for that pair. A cue too short
// for the blocks, or a target without SSE2, counts the needle instead, no
// further than one byte past the cue's length, and hands it to SearchBytes.

#include <cstddef>
#include <cstdint>
#include <string.h>

#include "byte_search.h"
#include "search_blocks.h"

namespace kestrane {
namespace {

#if defined(__SSE2__)
// SearchCueString for a cue of kLanes + 1 to kCueText bytes and a needle of
// two bytes or more: the offsets 0 .. n - 2 at which its first two bytes
// stand side by side, in four blocks laid out as FourBlocks of the byte
// search lays them (most cues have none, told before any bit is shifted),
// each compared byte by byte.
// At most 63 offsets of at most 64 bytes: no need for the two-way search.
const unsigned char *SearchCuePairs(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    const __m128i first = Splat(needle[0]);
    const __m128i second = Splat(needle[1]);
    auto pairsAt = [&](size_t at) {
        return _mm_and_si128(_mm_cmpeq_epi8(Load(hay + at), first), _mm_cmpeq_epi8(Load(hay + at + 1), second));
    };
    const size_t last = n - 1 - kLanes;
    const size_t b1 = last < kLanes ? last : kLanes;
    const size_t b2 = last < 2 * kLanes ? last : 2 * kLanes;
    const __m128i v0 = pairsAt(0), v1 = pairsAt(b1), v2 = pairsAt(b2), v3 = pairsAt(last);
    // Laid out as the fall-through: most cues have no such pair.
    if (__builtin_expect(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0, 1)) {
        return nullptr;
    }
    for (uint64_t pairs = Bits(v0) | Bits(v1) << b1 | Bits(v2) << b2 | Bits(v3) << last; pairs != 0;
         pairs &= pairs - 1) {
        const size_t at = LowestBit(pairs);
        for (size_t i = 2;; ++i) {
            if (needle[i] == '\0') {
                return hay + at;
            }
            if (at + i == n) {
                // Past the cue's end here, and so from every later offset.
                return nullptr;
            }
            if (hay[at + i] != needle[i]) {
                break;
            }
        }
    }
    return nullptr;
}
#endif

// SearchCueString with the needle counted, no further than the cue could
// hold it. Out of line, so that the common ways through SearchCueString
// stay free of the registers that the count needs kept.
__attribute__((noinline)) const unsigned char *SearchCueCounted(const unsigned char *hay, size_t n,
                                                                const unsigned char *needle)
{
    const size_t m = strnlen(reinterpret_cast<const char *>(needle), n + 1);
    return m > n ? nullptr : SearchBytes(hay, n, needle, m);
}

} // namespace

const unsigned char *SearchCueString(const unsigned char *hay, size_t n, const unsigned char *needle)
{
    if (needle[1] == '\0') {
        return SearchByte(hay, n, needle[0]);
    }
#if defined(__SSE2__)
    if (n > kLanes) {
        return SearchCuePairs(hay, n, needle);
    }
#endif
    return SearchCueCounted(hay, n, needle);
}

} // namespace kestrane
