// The platform layer of the properties: PlatformSetProperty and
// PlatformGetProperty over the property store that the build chose (the
// device's own, or the host stand-in libkestrane_props).

#include "svr_property.h"

#include <cstdint>

#include "platform_properties.h"

static_assert(SVR_PROPERTY_VALUE_MAX == PROPERTY_VALUE_MAX, "property buffer sizes disagree");

extern "C" int32_t PlatformSetProperty(const char *pszKey, const char *pszValue)
{
    return property_set(pszKey, pszValue);
}

extern "C" int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t /*u32Unused*/,
                                       const char *pszDefault)
{
    return property_get(pszKey, pszValue, pszDefault);
}
