/*
 * player_alloc.h - zeroed allocation of libkestrane_utils: PlayerMallocZ and
 * its growth step PlayerReallocS. The blocks are plain heap blocks without a
 * header; whoever holds one releases it with free().
 *
 * Threads: any; these functions keep no state.
 */
#ifndef KESTRANE_PLAYER_ALLOC_H
#define KESTRANE_PLAYER_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns a new heap block of u32Size zero bytes, or null when u32Size is 0 or
 * the heap has no such block. The caller owns the block and releases it with
 * free(). */
void *PlayerMallocZ(uint32_t u32Size);

/* Grows a block. When u32NewLen is not greater than u32OldLen, returns pOld
 * untouched (null stays null). Otherwise returns a new zero-filled block of
 * u32NewLen bytes holding the first u32OldLen bytes of pOld (none when pOld is
 * null) and releases pOld; when no new block can be had, releases pOld and
 * returns null. Either way the caller holds only the result afterwards. */
void *PlayerReallocS(void *pOld, uint32_t u32OldLen, uint32_t u32NewLen);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLAYER_ALLOC_H */
