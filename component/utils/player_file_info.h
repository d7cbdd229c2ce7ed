/*
 * player_file_info.h - the media file description of libkestrane_utils and
 * its deep copy, PlayerAllocCopyFileInfo, with the header helper that
 * releases a copy's tables.
 *
 * The layout is shared with the library's callers. The stretches named
 * au8Reserved are not read by the library. With 4-byte pointers the records
 * are 568 (PLAYER_FILE_INFO_S), 176 (entry), 200, 216 and 2420 bytes; wider
 * pointers give the natural larger layout of the same declaration.
 */
#ifndef KESTRANE_PLAYER_FILE_INFO_H
#define KESTRANE_PLAYER_FILE_INFO_H

#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t au8Reserved0[12];
    uint16_t u16Width;
    uint16_t u16Height;
    uint8_t au8Reserved1[12];
    uint32_t u32Rotation; /* degrees; 90 and 270 make a copy swap the dimensions */
    uint8_t au8Reserved2[168];
} PLAYER_FIRST_ELEM_S;

typedef struct {
    uint8_t au8Reserved0[216];
} PLAYER_SECOND_ELEM_S;

typedef struct {
    uint8_t au8Reserved0[2420];
} PLAYER_THIRD_ELEM_S;

/* One entry of a file description, with up to three element tables. A table
 * pointer is meaningful only together with a nonzero count.
 *  - pstFirst: u32FirstNum PLAYER_FIRST_ELEM_S, each with a picture size and
 *    a rotation, which the copy reads;
 *  - pstSecond: u32SecondNum PLAYER_SECOND_ELEM_S of 216 bytes, copied
 *    without being read;
 *  - pstThird: u32ThirdNum PLAYER_THIRD_ELEM_S of 2420 bytes, copied without
 *    being read.
 * What the elements stand for belongs to the callers that fill them. */
typedef struct {
    uint32_t u32FirstNum;
    PLAYER_FIRST_ELEM_S *pstFirst;
    uint32_t u32SecondNum;
    PLAYER_SECOND_ELEM_S *pstSecond;
    uint32_t u32ThirdNum;
    PLAYER_THIRD_ELEM_S *pstThird;
    uint8_t au8Block1[64];
    uint8_t au8Block2[64];
    uint8_t au8Reserved0[16]; /* not carried into a copy */
    uint32_t u32Value1;
    uint32_t u32Value2;
} PLAYER_FILE_ENTRY_S;

typedef struct {
    uint8_t au8Reserved0[548];
    uint32_t u32EntryNum;
    PLAYER_FILE_ENTRY_S *pstEntry; /* u32EntryNum entries, or null */
    uint8_t au8Reserved1[12];
} PLAYER_FILE_INFO_S;

/* Copies *pstSrc deeply into *pstDst, whose pstEntry must be null: the whole
 * record byte for byte, then a new entry table and, for each entry, new
 * copies of the tables that have both a nonzero count and a non-null pointer
 * (the others become 0 and null). In the copy of a first table, elements with
 * a rotation of 90 or 270 have u16Width and u16Height swapped; the rotation
 * itself is kept, so copying a copy swaps them back. In every copied entry
 * au8Reserved0 is zero. The source is only read.
 *
 * Returns 0 on success: *pstDst then owns its entry table and every non-null
 * table pointer in it, each a block of its own to be released with free():
 * for each of the u32EntryNum entries free pstFirst, pstSecond and pstThird,
 * then free pstEntry, and set pstEntry to null (and u32EntryNum to 0) before
 * offering the record for another copy; PlayerFreeFileInfoCopy below does
 * exactly that. The record itself stays the caller's. A source without
 * entries (null pstEntry or count 0) gives 0, count 0 and a null pstEntry.
 * Returns -1, changing nothing, when either pointer is null, when both are
 * the same record, or when pstDst->pstEntry is not null. Returns -1 when a
 * table cannot be allocated (also when its byte size does not fit in 32 bits):
 * *pstDst then has count 0, a null pstEntry and nothing allocated, while the
 * other bytes of the record copy stay. Allocation failures are not reported.
 * A failed memcpy_s is reported as "[PlayerAllocCopyFileInfo:LINE] memcpy_s
 * fail" through PlayerPrintf at level 2 and the copy goes on; the result is
 * still 0 if nothing else fails.
 * Threads: any; it keeps no state. The caller keeps other threads from
 * changing the source or touching the destination while it runs. */
int32_t PlayerAllocCopyFileInfo(PLAYER_FILE_INFO_S *pstDst, const PLAYER_FILE_INFO_S *pstSrc);

/* Releases the tables of a copy that PlayerAllocCopyFileInfo made in
 * *pstInfo: the three element tables of each of its u32EntryNum entries, then
 * the entry table; leaves u32EntryNum 0 and pstEntry null, so that the record
 * can take another copy. The record's other bytes are left as they are. Does
 * nothing for a null pstInfo or a record without entries. Only for tables
 * that came from PlayerAllocCopyFileInfo (or from malloc); a header helper,
 * not an exported function. */
static inline void PlayerFreeFileInfoCopy(PLAYER_FILE_INFO_S *pstInfo)
{
    uint32_t i;
    if (pstInfo == NULL) {
        return;
    }
    if (pstInfo->pstEntry != NULL) {
        for (i = 0; i < pstInfo->u32EntryNum; ++i) {
            free(pstInfo->pstEntry[i].pstFirst);
            free(pstInfo->pstEntry[i].pstSecond);
            free(pstInfo->pstEntry[i].pstThird);
        }
        free(pstInfo->pstEntry);
    }
    pstInfo->pstEntry = NULL;
    pstInfo->u32EntryNum = 0;
}

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLAYER_FILE_INFO_H */
