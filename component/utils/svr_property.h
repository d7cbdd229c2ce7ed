/*
 * svr_property.h - system properties of libkestrane_utils: the service layer
 * (SvrSysSetProperty, SvrSysGetProperty), which checks its arguments, over
 * the platform layer (PlatformSetProperty, PlatformGetProperty), which calls
 * the property store.
 *
 * Threads: the four property functions may be called from any thread, also
 * while others log or use properties; the device's store and the host
 * stand-in each take care of their own locking. On a host the store lasts
 * until the process ends, exit handlers and static destructors included.
 */
#ifndef KESTRANE_SVR_PROPERTY_H
#define KESTRANE_SVR_PROPERTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#endif /* KESTRANE_SVR_PROPERTY_H */
