/*
 * svr_common.h - logging, player messages, memory and clock helpers,
 * system properties, subtitle text clean-up and the file description copy of
 * libkestrane_utils. The frame queues are declared in svr_squeue.h.
 *
 * Every function runs on its caller's thread; the library has no
 * initialisation call. The only state it keeps across calls is the log
 * settings (two levels and the current writer), which are in place with
 * their load-time values as soon as the library is loaded.
 *
 * Log levels run from 0 to 7; smaller numbers are more important. A message
 * is written when its level is not above the threshold in force: the debug
 * level when that is 0 or more, otherwise the log level. Negative levels
 * always pass. The library reports its own failures at level 2 under the
 * tag "Kestrane".
 *
 * Threads: any thread may log at any time, also while other threads set the
 * levels, register a writer or call the property functions; each function
 * below says what it shares. The subtitle functions, the allocation and
 * clock helpers and the file description copy keep no state.
 *
 * Logging on a development host: Debian's liblog writes each entry to stderr
 * as "TAG P MM-DD hh:mm:ss PID TID text" and shows only INFO and above until
 * its minimum priority is lowered. To let the levels alone decide, call, once
 * at start-up, from the Android log header:
 *
 *     __android_log_set_minimum_priority(ANDROID_LOG_UNKNOWN);
 *
 * The letter P is X for level 0 (ANDROID_LOG_UNKNOWN), then F, E, W, I, V
 * and D as in the table of PlatformWrite.
 *
 * Time where time_t is 32 bits (32-bit Android): after 2038-01-19 03:14:07
 * UTC the system clock's seconds no longer fit, and what the C library's
 * gettimeofday then reports decides. Where it wraps them to negative values
 * (dates in December 1901), PlayerGetSysTime64 returns negative counts,
 * PlayerGetSysTime jumps once and goes on counting and wrapping, and the log
 * time stamps show a time of day 06:28:16 earlier than the true one. Where it
 * fails instead, both clocks return 0 and log lines go out without their time
 * stamp. Nothing crashes or stops; a 64-bit time_t is not affected.
 */
#ifndef KESTRANE_SVR_COMMON_H
#define KESTRANE_SVR_COMMON_H

#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SVR_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SVR_PRINTF_LIKE(fmt, args)
#endif

/* ------------------------------------------------------------------------
 * Log core
 * ------------------------------------------------------------------------ */

/* Load-time values of the two levels. */
#define SVR_LOG_LEVEL_DEFAULT 4
#define SVR_LOG_DEBUG_LEVEL_UNSET (-1)

/* A writer's callback. It receives the record's pContext, then the message's
 * tag, level, format and arguments, unformatted. It may consume vaArgs once.
 * It runs with the log lock held: at most one callback runs at a time in the
 * whole process. Messages that the callback itself logs are dropped. */
typedef void (*SVR_LOG_WRITE_PFN)(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat,
                                  va_list vaArgs);

/* A writer record. The library stores only its address: the record stays the
 * caller's and must remain valid and unchanged while it is registered. A null
 * pfnWrite writes nothing. */
typedef struct {
    SVR_LOG_WRITE_PFN pfnWrite;
    void *pContext;
} SVR_LOG_WRITER_S;

/* Hands the message to the current writer when s32Level passes the threshold;
 * otherwise returns at once without taking any lock. Tag and format are passed
 * on untouched (no formatting happens here, no line end is added). A call made
 * from inside a writer's callback is dropped.
 * Threads: any; a message that passes waits for the log lock, so at most one
 * writer callback runs at a time in the process. */
void SvrLogWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, ...) SVR_PRINTF_LIKE(3, 4);

/* Makes pstWriter the current writer; null silences the log until another
 * record is registered. The previous record is neither called nor read again
 * once this returns, so the caller may release it then. There is no way back
 * to the built-in writer once another record has been registered.
 * Returns 0; -1 when called from inside a writer's callback, in which case the
 * current writer is unchanged.
 * Threads: any, also while others log; it waits for a callback that is running
 * to return. */
int32_t SvrLogRegisterWriter(SVR_LOG_WRITER_S *pstWriter);

/* Sets the log level. Returns 0, or -1 for a value outside 0..7 (negative
 * values included), in which case the level is unchanged.
 * Threads (this and the three below): any, at any time, without a lock; a
 * message being logged at that moment is judged by the old or the new level. */
int32_t SvrLogSetLevel(int32_t s32Level);

/* Returns the log level (4 at load). */
int32_t SvrLogGetLevel(void);

/* Sets the debug level, which replaces the log level as the threshold while it
 * is 0 or more. Any negative value removes the override and is stored as
 * given. Returns 0, or -1 for a value above 7, in which case the debug level
 * is unchanged. */
int32_t SvrLogSetDebugLevel(int32_t s32Level);

/* Returns the debug level exactly as last stored (-1 at load). */
int32_t SvrLogGetDebugLevel(void);

/* ------------------------------------------------------------------------
 * Platform log output
 * ------------------------------------------------------------------------ */

/* Formats the message (at most 1024 characters; longer output is cut) and
 * writes it as one Android log entry under pszTag, with one trailing line feed
 * removed. Priorities by level: 0 UNKNOWN, 1 FATAL, 2 ERROR, 3 WARN, 4 INFO,
 * 5 VERBOSE, 6 and 7 DEBUG. A level below 0 gets the priority of level 0
 * (UNKNOWN) and a level above 7 that of level 7 (DEBUG). When formatting
 * fails or cuts the text, the entry "PlatformWrite() vsnprintf_s fail" is
 * written first, then whatever text was formatted. Consumes vaArgs; allocates
 * nothing; takes no lock. This is the built-in writer's output, and a writer
 * of the caller's own may pass messages on to it.
 * Threads: any; it keeps no state, and liblog takes care of its own. */
void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs) SVR_PRINTF_LIKE(3, 0);

/* ------------------------------------------------------------------------
 * Player messages
 * ------------------------------------------------------------------------ */

/* Writes, through SvrLogWrite under the tag "Kestrane", the line
 * "[hh:mm:ss.mmm] [FILE:LINE] MESSAGE \n" in local time, where FILE is the
 * last component of pszFile (empty when pszFile is null or ends in '/').
 * Prefix and message together hold at most 2047 characters. Without a usable
 * clock the time stamp is left out. Level 0 returns at once; every other call
 * does the whole work and flushes stdout even when the level then filters the
 * line out. */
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

/* ------------------------------------------------------------------------
 * Memory
 * ------------------------------------------------------------------------ */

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

/* ------------------------------------------------------------------------
 * Clocks and decode rate
 * ------------------------------------------------------------------------ */

/* Wall-clock milliseconds, ((seconds since 1970 mod 10,000,000) x 1000 +
 * milliseconds) in 32-bit arithmetic: wraps every ~49.7 days and restarts at 0
 * every 10,000,000 s. Not monotonic: setting the system time moves it. */
uint32_t PlayerGetSysTime(void);

/* Wall-clock milliseconds since 1970-01-01 00:00:00 UTC. Not monotonic. */
int64_t PlayerGetSysTime64(void);

/* Estimated decode rate in frames per second for a picture of the given size,
 * assuming 1920 x 1080 decodes at 40 fps: 82,944,000 / (width x height), the
 * product taken in 32 bits. 40 when either dimension is 0; 0 when the 32-bit
 * product is 0 although both are nonzero. u32Unused is not read. */
uint32_t PlayerGetAvgDecFps(uint32_t u32Unused, uint32_t u32Width, uint32_t u32Height);

/* ------------------------------------------------------------------------
 * System properties
 * ------------------------------------------------------------------------ */

/* Size of a property value buffer, terminating NUL included. */
#define SVR_PROPERTY_VALUE_MAX 92

/* Sets a system property through PlatformSetProperty. Returns -1 when pszKey or
 * pszValue is null (nothing is set), otherwise the platform's result (0 on
 * success, -1 when the store refuses the value). */
int32_t SvrSysSetProperty(const char *pszKey, const char *pszValue);

/* Reads a system property through PlatformGetProperty into pszValue, which
 * must hold SVR_PROPERTY_VALUE_MAX bytes. Returns 0 without touching the
 * buffer when pszKey or pszValue is null; otherwise the platform's result: the
 * length of the value written, which is pszDefault (empty when null) when the
 * property is unset. u32Unused is not read. */
int32_t SvrSysGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault);

/* Threads: the four property functions may be called from any thread, also
 * while others log or use properties; the device's store and the host
 * stand-in each take care of their own locking. On a host the store lasts
 * until the process ends, exit handlers and static destructors included. */

/* Platform layer: one call of the system's property_set. Tests nothing: key
 * and value must not be null. */
int32_t PlatformSetProperty(const char *pszKey, const char *pszValue);

/* Platform layer: one call of the system's property_get(key, value, default).
 * Tests nothing: key and value buffer must not be null. u32Unused is not
 * read. */
int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault);

/* ------------------------------------------------------------------------
 * Subtitle text
 *
 * A subtitle text is a pointer and a length in bytes; it need not end with a
 * NUL byte, and a NUL byte inside the length is an ordinary byte. Markers and
 * search texts are NUL-terminated and only read. None of these functions
 * reads or writes a byte at or past the text's length, allocates memory or
 * keeps state; the caller keeps other threads away from the text.
 * ------------------------------------------------------------------------ */

/* Finds the earliest occurrence of pszFind that lies wholly inside the u32Len
 * bytes from pszText on. Returns a pointer to its first byte (pszText plus an
 * offset), or null when there is none or when pszText or pszFind is null. An
 * empty pszFind is found at pszText whatever u32Len is, 0 included. Writes
 * nothing; the result points into the caller's range. */
char *PlayerStrnstr(const char *pszText, const char *pszFind, uint32_t u32Len);

/* Removes one format tag from the text of u32Len bytes at pszText, in place:
 * the opening tag, which runs from the first occurrence of pszOpen through the
 * first '>' at or after the byte that follows the marker's first byte, and
 * then the first occurrence of pszClose in what is left, wherever it stands
 * (also before the place of the opening tag). An empty pszOpen is found at the
 * first byte; an empty pszClose is found at the first byte and removes
 * nothing.
 *
 * Returns 0 when the opening tag and a closing marker were removed, with the
 * new length in *pu32NewLen. Otherwise returns -1:
 *  - u32Len 0, pu32NewLen null, pszText or pszOpen null, or pszOpen not in
 *    the text: nothing changed, *pu32NewLen not written, nothing reported;
 *  - no '>' after the marker: nothing changed, *pu32NewLen not written,
 *    "subtitle is illegal can not find >" reported;
 *  - pszClose null or not in the text left: the opening tag is removed, the
 *    new length is in *pu32NewLen, and "subtitle is illegal can not find %s"
 *    is reported with the marker ("(null)" for a null one).
 * So *pu32NewLen holds the length whenever the text has changed. The bytes
 * from the new length up to u32Len keep what the moves left there; no NUL byte
 * is written, unlike PlayerDelBrace: terminate the text yourself if you need a
 * C string. A failed move is reported as "[PlayerDelFormat:LINE] memmove_s
 * fail" and the work goes on with the lengths as though it had been made.
 * Reports go to PlayerPrintf at level 2.
 *
 * One call removes one tag. To remove every tag of one kind, and to tell an
 * unclosed tag from the end of the work, preset the length with a value no
 * call writes:
 *
 *     uint32_t len = textLen;
 *     for (;;) {
 *         uint32_t newLen = UINT32_MAX;
 *         int32_t ret = PlayerDelFormat(text, len, &newLen, "<i", "</i>");
 *         if (newLen == UINT32_MAX)
 *             break;              (no tag left: the text is unchanged)
 *         len = newLen;           (the text changed; go on with what is left)
 *         if (ret != 0)
 *             ...                 (that opening tag had no closing marker)
 *     }
 *
 * Every pass that goes on has made the text shorter, so the loop ends. */
int32_t PlayerDelFormat(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen,
                        const char *pszClose);

/* Removes in place the groups of the text of u32Len bytes at pszText that run
 * from an occurrence of pszOpen to the first pszClose that begins after the
 * marker's first byte, scanning from the first byte on. A group with a line
 * feed before its closing marker stays, and the scan goes on from the byte
 * after its first byte, so groups inside it are examined by themselves. The
 * scan stops at the first group whose closing marker is missing or ends
 * exactly at the end of the text; that group stays. Bytes that a removal
 * brings forward are examined again. An empty pszOpen is found at the scan
 * position; an empty pszClose right after the marker's first byte.
 *
 * After each removal a NUL byte is written at the new length (inside the
 * range, since the text got shorter); when nothing is removed nothing at all
 * is written. Returns -1 when u32Len is 0 or pu32NewLen is null, with nothing
 * written anywhere. Otherwise returns 0 with the final length in *pu32NewLen:
 * u32Len itself when pszText, pszOpen or pszClose is null or no group was
 * removed. A failed move is reported as "[PlayerDelBrace:LINE] memmove_s
 * fail" through PlayerPrintf at level 2, and the work goes on as though it had
 * been made. */
int32_t PlayerDelBrace(char *pszText, uint32_t u32Len, uint32_t *pu32NewLen, const char *pszOpen, const char *pszClose);

/* ------------------------------------------------------------------------
 * File description
 *
 * The layout is shared with the library's callers. The stretches named
 * au8Reserved are not read by the library. With 4-byte pointers the records
 * are 568 (PLAYER_FILE_INFO_S), 176 (entry), 200, 216 and 2420 bytes; wider
 * pointers give the natural larger layout of the same declaration.
 * ------------------------------------------------------------------------ */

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

#endif /* KESTRANE_SVR_COMMON_H */
