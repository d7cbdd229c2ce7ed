// Handling a copy made by PlayerAllocCopyFileInfo from the outside: giving
// back what it owns, and comparing the bytes it carries unread.
#ifndef KESTRANE_TEST_FILE_INFO_COPY_H
#define KESTRANE_TEST_FILE_INFO_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "svr_common.h"

namespace fileinfo {

// Releases what a copy owns, as the library's callers do, and leaves the
// record empty for another copy.
inline void ReleaseCopy(PLAYER_FILE_INFO_S *pstInfo)
{
    if (pstInfo->pstEntry != nullptr) {
        for (uint32_t i = 0; i < pstInfo->u32EntryNum; ++i) {
            std::free(pstInfo->pstEntry[i].pstFirst);
            std::free(pstInfo->pstEntry[i].pstSecond);
            std::free(pstInfo->pstEntry[i].pstThird);
        }
        std::free(pstInfo->pstEntry);
    }
    pstInfo->pstEntry = nullptr;
}

// Whether two records hold the same bytes outside their entry count and
// entry table pointer (padding included, since the record is copied whole).
inline bool SameOpaqueBytes(const PLAYER_FILE_INFO_S &a, const PLAYER_FILE_INFO_S &b)
{
    const auto *pa = reinterpret_cast<const uint8_t *>(&a);
    const auto *pb = reinterpret_cast<const uint8_t *>(&b);
    constexpr size_t countAt = offsetof(PLAYER_FILE_INFO_S, u32EntryNum);
    constexpr size_t countEnd = countAt + sizeof(uint32_t);
    constexpr size_t tableAt = offsetof(PLAYER_FILE_INFO_S, pstEntry);
    constexpr size_t tableEnd = tableAt + sizeof(PLAYER_FILE_ENTRY_S *);
    return std::memcmp(pa, pb, countAt) == 0 && std::memcmp(pa + countEnd, pb + countEnd, tableAt - countEnd) == 0 &&
           std::memcmp(pa + tableEnd, pb + tableEnd, sizeof(a) - tableEnd) == 0;
}

} // namespace fileinfo

#endif // KESTRANE_TEST_FILE_INFO_COPY_H
