/*
 * platform_write.h - platform log output of libkestrane_utils: PlatformWrite,
 * which writes one message as one entry of the Android log.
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
 */
#ifndef KESTRANE_PLATFORM_WRITE_H
#define KESTRANE_PLATFORM_WRITE_H

#include <stdarg.h>
#include <stdint.h>

#include "svr_printf_like.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLATFORM_WRITE_H */
