/*
 * player_log.h - player messages of libkestrane_utils: PlayerPrintf and
 * PlayerDbgPrintf stamp a message with the time of day and its source file
 * and line, and pass it to SvrLogWrite (svr_log.h).
 *
 * Where time_t is 32 bits, the time stamps after 2038-01-19 03:14:07 UTC are
 * what the system clock then gives, as player_clock.h describes: a time of
 * day 06:28:16 earlier than the true one where gettimeofday wraps the
 * seconds, no time stamp at all where it fails.
 */
#ifndef KESTRANE_PLAYER_LOG_H
#define KESTRANE_PLAYER_LOG_H

#include <stdint.h>

#include "svr_printf_like.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes, through SvrLogWrite under the tag "Kestrane", the line
 * "[hh:mm:ss.mmm] [FILE:LINE] MESSAGE \n" in local time, where FILE is the
 * last component of pszFile (empty when pszFile is null or ends in '/').
 * Prefix and message together hold at most 2047 characters. Without a usable
 * clock the time stamp is left out. Level 0 returns at once; every other call
 * does the whole work and flushes stdout even when the level then filters the
 * line out.
 *
 * The library's own failure reports are PlayerPrintf calls at level 2 whose
 * FILE is one of two fixed names, whichever source file makes the report:
 * "svr_squeue" for the frame queues (svr_squeue.h) and "svr_common" for every
 * other family, as in "[svr_common:40] [PlayerMallocZ:40] memset_s fail".
 * The library passes the paths "component/utils/svr_squeue" and
 * "component/utils/svr_common" in place of __FILE__; LINE is the line of the
 * report in the source that makes it. The players' log readers match these
 * two names: they are part of the interface and stay as they are, although
 * the reports of player_alloc.cpp, player_subtitle.cpp and the others come
 * from files of other names. */
void PlayerPrintf(int32_t s32Level, const char *pszFile, int32_t s32Line, const char *pszFormat, ...)
    SVR_PRINTF_LIKE(4, 5);

/* PlayerPrintf with the calling source file and line filled in:
 * PLAYER_PRINTF(2, "open %s failed", pszPath). At least one argument follows
 * the level. */
#define PLAYER_PRINTF(level, ...) PlayerPrintf((level), __FILE__, __LINE__, __VA_ARGS__)

/* Writes "[hh:mm:ss.mmm]: [FILE:FUNC:LINE] TEXT, ret 0xRET \n" through
 * SvrLogWrite under the tag "Kestrane". Writes nothing for level 0, a null
 * pszFile, a null pszText, or pszText exactly "null". pszFunc must not be
 * null. */
void PlayerDbgPrintf(int32_t s32Level, const char *pszFile, const char *pszFunc, int32_t s32Line, const char *pszText,
                     uint32_t u32Ret);

/* Does nothing; kept for callers that call it. Only the levels decide what
 * PlayerDbgPrintf writes. */
void PlayerDbgEnable(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLAYER_LOG_H */
