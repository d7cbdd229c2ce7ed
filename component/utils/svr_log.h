/*
 * svr_log.h - log core of libkestrane_utils: the log and debug levels, the
 * replaceable writer and SvrLogWrite, which filters by level.
 *
 * Log levels run from 0 to 7; smaller numbers are more important. A message
 * is written when its level is not above the threshold in force: the debug
 * level when that is 0 or more, otherwise the log level. Negative levels
 * always pass. The library reports its own failures at level 2 under the
 * tag "Kestrane" (player_log.h).
 *
 * The two levels and the current writer are the only state the library
 * keeps across calls; they are in place with their load-time values as soon
 * as the library is loaded. Any thread may log at any time, also while other
 * threads set the levels or register a writer; each function below says what
 * it shares.
 */
#ifndef KESTRANE_SVR_LOG_H
#define KESTRANE_SVR_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "svr_printf_like.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_SVR_LOG_H */
