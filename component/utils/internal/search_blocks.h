// Internal: the blocks of text that the byte search (byte_search.cpp) and a
// cue's search (cue_string_search.cpp) test a byte of the needle against at
// once: 16 bytes with SSE2 where the target has it, else a machine word.
#ifndef KESTRANE_SEARCH_BLOCKS_H
#define KESTRANE_SEARCH_BLOCKS_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane {
// Unnamed, like a file's own helpers: each file that includes these gets
// copies of its own, which the compiler inlines seeing all their callers.
// Given external linkage, they change how it lays out the byte search's hot
// paths.
namespace {

#if defined(__SSE2__)
constexpr size_t kLanes = 16; // offsets per SSE2 block

inline __m128i Splat(unsigned char c)
{
    return _mm_set1_epi8(static_cast<char>(c));
}

inline __m128i Load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline uint64_t Bits(__m128i v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
}
#else
constexpr uintptr_t EveryByte(unsigned char c)
{
    return (~static_cast<uintptr_t>(0) / 0xff) * c;
}

inline uintptr_t Load(const unsigned char *p)
{
    uintptr_t word;
    std::memcpy(&word, p, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof(word) == 8 ? static_cast<uintptr_t>(__builtin_bswap64(word))
                             : static_cast<uintptr_t>(__builtin_bswap32(static_cast<uint32_t>(word)));
#endif
    return word;
}
#endif

// The index of the lowest bit set in a mask of candidates.
template <typename Mask>
size_t LowestBit(Mask mask)
{
    return static_cast<size_t>(__builtin_ctzll(static_cast<unsigned long long>(mask)));
}

} // namespace
} // namespace kestrane

#endif // KESTRANE_SEARCH_BLOCKS_H
