// Zeroed allocation: PlayerMallocZ, the library's one way to the heap, and
// its growth step PlayerReallocS. Blocks have no header and go back with free.

#include "player_alloc.h"

#include <cstdint>
#include <cstdlib>

#include "kestrane_bounds.h"
#include "svr_report.h"

extern "C" void *PlayerMallocZ(uint32_t u32Size)
{
    if (u32Size == 0) {
        return nullptr;
    }
    void *pBlock = std::malloc(u32Size);
    if (pBlock == nullptr) {
        return nullptr;
    }
    if (memset_s(pBlock, u32Size, 0, u32Size) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memset_s", "PlayerMallocZ");
    }
    return pBlock;
}

extern "C" void *PlayerReallocS(void *pOld, uint32_t u32OldLen, uint32_t u32NewLen)
{
    if (u32NewLen <= u32OldLen) {
        return pOld;
    }
    void *pNew = PlayerMallocZ(u32NewLen);
    if (pNew == nullptr) {
        std::free(pOld);
        return nullptr;
    }
    if (pOld == nullptr) {
        return pNew;
    }
    if (memcpy_s(pNew, u32NewLen, pOld, u32OldLen) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memcpy_s", "PlayerReallocS");
    }
    std::free(pOld);
    return pNew;
}
