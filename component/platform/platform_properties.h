/*
 * platform_properties.h - the system property store that the platform layer
 * of libkestrane_utils (PlatformGetProperty / PlatformSetProperty) is built on.
 *
 * The signatures are those of the Android property functions. Which file
 * provides them is chosen by the build: component/platform/host/ on a
 * development host (a process-local store, libkestrane_props.so), and
 * component/platform/android/ on a device (the system store).
 */
#ifndef KESTRANE_PLATFORM_PROPERTIES_H
#define KESTRANE_PLATFORM_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of a value buffer, terminating NUL included. */
#define PROPERTY_VALUE_MAX 92

/* Sets key to value. A null value is stored as the empty text.
 * Returns 0, or -1 when key is null or empty, value is PROPERTY_VALUE_MAX
 * bytes or longer, or key starts with "ro." and is already set; on -1 the
 * store is unchanged. */
int property_set(const char *key, const char *value);

/* Writes the value of key into value (at most PROPERTY_VALUE_MAX bytes,
 * NUL included) and returns its length. When key is unset or empty the
 * default is used instead, cut to PROPERTY_VALUE_MAX - 1 characters (empty
 * when default_value is null), and its length returned. value must not be
 * null. */
int property_get(const char *key, char *value, const char *default_value);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_PLATFORM_PROPERTIES_H */
