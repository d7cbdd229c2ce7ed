/*
 * kestrane_bounds.h - bounds-checked memory and formatting functions.
 *
 * Every function takes the size of its destination and refuses to write past
 * it. They are the only memory and formatting primitives that
 * libkestrane_utils uses on caller-supplied buffers.
 *
 * Memory functions return 0 on success and one of the nonzero BOUNDS_E* codes
 * on failure. When the destination pointer is not null and its size is usable
 * (1 .. SIZE_MAX / 2), a failure clears the whole destination to zero bytes,
 * so that a failed copy never leaves a half-written buffer behind.
 *
 * Formatters return the number of characters written (the terminating NUL not
 * counted) or -1. On -1 the destination, when usable, still holds a
 * terminated text: empty for bad arguments, the output cut at
 * min(count, destMax - 1) characters when it did not fit.
 */
#ifndef KESTRANE_BOUNDS_H
#define KESTRANE_BOUNDS_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BOUNDS_EOK 0
#define BOUNDS_EINVAL 22   /* dest or src is null */
#define BOUNDS_ERANGE 34   /* destMax is 0 or above SIZE_MAX / 2, or count > destMax */
#define BOUNDS_EOVERLAP 54 /* memcpy_s: source and destination ranges overlap */

#if defined(__GNUC__)
#define BOUNDS_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define BOUNDS_PRINTF_LIKE(fmt, args)
#endif

/* Copies count bytes from src to dest; the ranges must not overlap.
 * count 0 with valid pointers succeeds and writes nothing. */
int memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

/* As memcpy_s, but the ranges may overlap. */
int memmove_s(void *dest, size_t destMax, const void *src, size_t count);

/* Sets count bytes of dest to (unsigned char)c. Never optimised away, so it
 * may be used to wipe memory that is about to be released. On count > destMax
 * the whole destination is zeroed and BOUNDS_ERANGE returned. */
int memset_s(void *dest, size_t destMax, int c, size_t count);

/* printf into dest, writing at most min(count, destMax - 1) characters and a
 * NUL. -1 when dest is null, destMax is 0 or above SIZE_MAX / 2, fmt is null,
 * the C formatter fails, or the output was cut. */
int snprintf_s(char *dest, size_t destMax, size_t count, const char *fmt, ...) BOUNDS_PRINTF_LIKE(4, 5);

/* As snprintf_s with a va_list, which it consumes. */
int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *fmt, va_list ap) BOUNDS_PRINTF_LIKE(4, 0);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_BOUNDS_H */
