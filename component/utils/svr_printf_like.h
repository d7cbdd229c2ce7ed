/*
 * svr_printf_like.h - SVR_PRINTF_LIKE, the printf-format check that the
 * logging headers of libkestrane_utils put on their functions.
 */
#ifndef KESTRANE_SVR_PRINTF_LIKE_H
#define KESTRANE_SVR_PRINTF_LIKE_H

/* Lets the compiler check the arguments of a call against its format: fmt is
 * the position of the format parameter, args that of the first argument, or 0
 * when the arguments come as a va_list. Empty for other compilers. */
#if defined(__GNUC__)
#define SVR_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SVR_PRINTF_LIKE(fmt, args)
#endif

#endif /* KESTRANE_SVR_PRINTF_LIKE_H */
