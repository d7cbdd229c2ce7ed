/*
 * player_clock.h - clocks and the decode rate of libkestrane_utils: the wall
 * clock in milliseconds, as a wrapping 32-bit count and as a 64-bit one, and
 * the decode-rate estimate.
 *
 * Threads: any; these functions keep no state.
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
#ifndef KESTRANE_PLAYER_CLOCK_H
#define KESTRANE_PLAYER_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLAYER_CLOCK_H */
