// Device property store: property_get / property_set over the system's own
// __system_property_get / __system_property_set.
//
// This file is compiled only by an Android NDK build. No NDK is available on
// the development hosts, so it has never been built or run there; keep it a
// minimal forwarding layer.

#include "platform_properties.h"

#include <sys/system_properties.h>

#include <cstring>

extern "C" int property_set(const char *key, const char *value)
{
    return __system_property_set(key, value != nullptr ? value : "");
}

extern "C" int property_get(const char *key, char *value, const char *default_value)
{
    int len = __system_property_get(key, value);
    if (len > 0) {
        return len;
    }
    if (default_value == nullptr) {
        default_value = "";
    }
    len = static_cast<int>(strnlen(default_value, PROPERTY_VALUE_MAX - 1));
    std::memcpy(value, default_value, static_cast<size_t>(len));
    value[len] = '\0';
    return len;
}
