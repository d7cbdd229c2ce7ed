// The property service: SvrSysSetProperty and SvrSysGetProperty check their
// arguments and call the exported platform layer (component/platform/).

#include "svr_property.h"

#include <cstdint>

extern "C" int32_t SvrSysSetProperty(const char *pszKey, const char *pszValue)
{
    if (pszKey == nullptr || pszValue == nullptr) {
        return -1;
    }
    return PlatformSetProperty(pszKey, pszValue);
}

extern "C" int32_t SvrSysGetProperty(const char *pszKey, char *pszValue, uint32_t u32Unused, const char *pszDefault)
{
    if (pszKey == nullptr || pszValue == nullptr) {
        return 0;
    }
    return PlatformGetProperty(pszKey, pszValue, u32Unused, pszDefault);
}
