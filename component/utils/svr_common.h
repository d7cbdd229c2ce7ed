/*
 * svr_common.h - logging, player messages, memory and clock helpers and
 * system properties of libkestrane_utils.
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
 */
#ifndef KESTRANE_SVR_COMMON_H
#define KESTRANE_SVR_COMMON_H

#include <stdarg.h>
#include <stdint.h>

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
 * from inside a writer's callback is dropped. */
void SvrLogWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, ...) SVR_PRINTF_LIKE(3, 4);

/* Makes pstWriter the current writer; null silences the log until another
 * record is registered. The previous record is neither called nor read again
 * once this returns, so the caller may release it then. There is no way back
 * to the built-in writer once another record has been registered.
 * Returns 0; -1 when called from inside a writer's callback, in which case the
 * current writer is unchanged. */
int32_t SvrLogRegisterWriter(SVR_LOG_WRITER_S *pstWriter);

/* Sets the log level. Returns 0, or -1 for a value outside 0..7 (negative
 * values included), in which case the level is unchanged. */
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
 * of the caller's own may pass messages on to it. */
void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs);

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

/* Writes "[hh:mm:ss.mmm]: [FILE:FUNC:LINE] TEXT, ret 0xRET \n" through
 * SvrLogWrite under the tag "Kestrane". Writes nothing for level 0, a null
 * pszFile, a null pszText, or pszText exactly "null". pszFunc must not be
 * null. */
void PlayerDbgPrintf(int32_t s32Level, const char *pszFile, const char *pszFunc, int32_t s32Line,
                     const char *pszText, uint32_t u32Ret);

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

/* Platform layer: one call of the system's property_set. Tests nothing: key
 * and value must not be null. */
int32_t PlatformSetProperty(const char *pszKey, const char *pszValue);

/* Platform layer: one call of the system's property_get(key, value, default).
 * Tests nothing: key and value buffer must not be null. u32Unused is not
 * read. */
int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_SVR_COMMON_H */
