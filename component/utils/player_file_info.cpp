// The deep copy of a media file description: PlayerAllocCopyFileInfo gives
// the destination tables of its own for the entries and their element tables.

#include "player_file_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kestrane_bounds.h"
#include "player_alloc.h"
#include "svr_report.h"

// The layout is shared with callers; these sizes hold for 4-byte pointers.
static_assert(sizeof(PLAYER_FIRST_ELEM_S) == 200, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u16Width) == 12, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u16Height) == 14, "PLAYER_FIRST_ELEM_S layout");
static_assert(offsetof(PLAYER_FIRST_ELEM_S, u32Rotation) == 28, "PLAYER_FIRST_ELEM_S layout");
static_assert(sizeof(PLAYER_SECOND_ELEM_S) == 216, "PLAYER_SECOND_ELEM_S layout");
static_assert(sizeof(PLAYER_THIRD_ELEM_S) == 2420, "PLAYER_THIRD_ELEM_S layout");
#if UINTPTR_MAX == 0xffffffff
static_assert(sizeof(PLAYER_FILE_INFO_S) == 568, "PLAYER_FILE_INFO_S layout");
static_assert(offsetof(PLAYER_FILE_INFO_S, u32EntryNum) == 548, "PLAYER_FILE_INFO_S layout");
static_assert(offsetof(PLAYER_FILE_INFO_S, pstEntry) == 552, "PLAYER_FILE_INFO_S layout");
static_assert(sizeof(PLAYER_FILE_ENTRY_S) == 176, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, au8Block1) == 24, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, au8Reserved0) == 152, "PLAYER_FILE_ENTRY_S layout");
static_assert(offsetof(PLAYER_FILE_ENTRY_S, u32Value1) == 168, "PLAYER_FILE_ENTRY_S layout");
#endif

namespace {

constexpr char kCopyFileInfo[] = "PlayerAllocCopyFileInfo";

enum class TableCopy { kAbsent, kCopied, kCopyFailed, kNoMemory };

// Gives *ppstDst a copy of the u32Num elements at pstSrc; leaves 0 and null
// when the source has no table. A byte size that does not fit in 32 bits
// would give a short block, so such a table counts as not allocated.
template <typename T>
TableCopy CopyTable(T **ppstDst, uint32_t *pu32DstNum, const T *pstSrc, uint32_t u32Num)
{
    if (pstSrc == nullptr || u32Num == 0) {
        return TableCopy::kAbsent;
    }
    uint64_t u64Bytes = static_cast<uint64_t>(u32Num) * sizeof(T);
    if (u64Bytes > UINT32_MAX) {
        return TableCopy::kNoMemory;
    }
    uint32_t u32Bytes = static_cast<uint32_t>(u64Bytes);
    T *pstTable = static_cast<T *>(PlayerMallocZ(u32Bytes));
    if (pstTable == nullptr) {
        return TableCopy::kNoMemory;
    }
    *ppstDst = pstTable;
    int rc = memcpy_s(pstTable, u32Bytes, pstSrc, u32Bytes);
    *pu32DstNum = u32Num;
    return rc == 0 ? TableCopy::kCopied : TableCopy::kCopyFailed;
}

// One element table of an entry, as CopyTable gives it. A failed byte copy is
// reported from the caller's line, so that each table's report has a line of
// its own. False when no block could be had.
template <typename T>
bool CopyEntryTable(T **ppstDst, uint32_t *pu32DstNum, const T *pstSrc, uint32_t u32Num, int32_t s32Line)
{
    TableCopy result = CopyTable(ppstDst, pu32DstNum, pstSrc, u32Num);
    if (result == TableCopy::kCopyFailed) {
        SVR_REPORT_BOUNDS_FAIL_AT(kSvrCommonPath, "memcpy_s", kCopyFileInfo, s32Line);
    }
    return result != TableCopy::kNoMemory;
}

void SwapRotatedDimensions(PLAYER_FIRST_ELEM_S *pstTable, uint32_t u32Num)
{
    for (uint32_t i = 0; i < u32Num; ++i) {
        PLAYER_FIRST_ELEM_S &elem = pstTable[i];
        if (elem.u32Rotation == 90 || elem.u32Rotation == 270) {
            uint16_t u16Width = elem.u16Width;
            elem.u16Width = elem.u16Height;
            elem.u16Height = u16Width;
        }
    }
}

// Releases the tables of the first u32Reached copied entries (the others
// have none yet) and the entry table, and leaves the record without entries.
void ReleaseCopiedTables(PLAYER_FILE_INFO_S *pstDst, uint32_t u32Reached)
{
    for (uint32_t i = 0; i < u32Reached; ++i) {
        PLAYER_FILE_ENTRY_S &entry = pstDst->pstEntry[i];
        std::free(entry.pstFirst);
        entry.pstFirst = nullptr;
        std::free(entry.pstSecond);
        entry.pstSecond = nullptr;
        std::free(entry.pstThird);
        entry.pstThird = nullptr;
    }
    std::free(pstDst->pstEntry);
    pstDst->pstEntry = nullptr;
    pstDst->u32EntryNum = 0;
}

// True when the two records share any byte.
bool RecordsOverlap(const PLAYER_FILE_INFO_S *pstA, const PLAYER_FILE_INFO_S *pstB)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(pstA);
    uintptr_t b = reinterpret_cast<uintptr_t>(pstB);
    return (a < b ? b - a : a - b) < sizeof(PLAYER_FILE_INFO_S);
}

} // namespace

extern "C" int32_t PlayerAllocCopyFileInfo(PLAYER_FILE_INFO_S *pstDst, const PLAYER_FILE_INFO_S *pstSrc)
{
    if (pstDst == nullptr || pstSrc == nullptr || pstDst->pstEntry != nullptr) {
        return -1;
    }
    // The record copy would fail on overlapping records and clear the
    // destination, which may be the source itself.
    if (RecordsOverlap(pstDst, pstSrc)) {
        return -1;
    }
    if (memcpy_s(pstDst, sizeof(*pstDst), pstSrc, sizeof(*pstSrc)) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memcpy_s", kCopyFileInfo);
    }
    uint32_t u32Count = pstDst->u32EntryNum;
    if (pstSrc->pstEntry == nullptr || u32Count == 0) {
        pstDst->u32EntryNum = 0;
        pstDst->pstEntry = nullptr;
        return 0;
    }

    uint64_t u64Bytes = static_cast<uint64_t>(u32Count) * sizeof(PLAYER_FILE_ENTRY_S);
    auto *pstEntries = u64Bytes <= UINT32_MAX
                           ? static_cast<PLAYER_FILE_ENTRY_S *>(PlayerMallocZ(static_cast<uint32_t>(u64Bytes)))
                           : nullptr;
    pstDst->pstEntry = pstEntries;
    if (pstEntries == nullptr) {
        pstDst->u32EntryNum = 0;
        return -1;
    }

    for (uint32_t i = 0; i < u32Count; ++i) {
        const PLAYER_FILE_ENTRY_S &from = pstSrc->pstEntry[i];
        PLAYER_FILE_ENTRY_S &to = pstEntries[i];
        // Set here rather than trusted to the zero fill, which may have
        // failed: the clean-up frees whatever these hold.
        to.u32FirstNum = 0;
        to.pstFirst = nullptr;
        to.u32SecondNum = 0;
        to.pstSecond = nullptr;
        to.u32ThirdNum = 0;
        to.pstThird = nullptr;

        bool bTables = CopyEntryTable(&to.pstFirst, &to.u32FirstNum, from.pstFirst, from.u32FirstNum, __LINE__);
        bTables =
            bTables && CopyEntryTable(&to.pstSecond, &to.u32SecondNum, from.pstSecond, from.u32SecondNum, __LINE__);
        bTables = bTables && CopyEntryTable(&to.pstThird, &to.u32ThirdNum, from.pstThird, from.u32ThirdNum, __LINE__);
        if (!bTables) {
            ReleaseCopiedTables(pstDst, i + 1);
            return -1;
        }
        SwapRotatedDimensions(to.pstFirst, to.u32FirstNum);

        to.u32Value1 = from.u32Value1;
        to.u32Value2 = from.u32Value2;
        if (memcpy_s(to.au8Block1, sizeof(to.au8Block1), from.au8Block1, sizeof(from.au8Block1)) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memcpy_s", kCopyFileInfo);
        }
        if (memcpy_s(to.au8Block2, sizeof(to.au8Block2), from.au8Block2, sizeof(from.au8Block2)) != 0) {
            SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memcpy_s", kCopyFileInfo);
        }
    }
    return 0;
}
