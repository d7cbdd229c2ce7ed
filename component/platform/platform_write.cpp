// The platform log output: PlatformWrite formats a message and writes it as
// one entry of the Android log (liblog; on a development host, Debian's).

#include "platform_write.h"

#include <android/log.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kestrane_bounds.h"

namespace {

// The priority of each log level; a level outside 0..7 takes the nearer end.
constexpr int kPriorityByLevel[] = {
    ANDROID_LOG_UNKNOWN, ANDROID_LOG_FATAL,   ANDROID_LOG_ERROR, ANDROID_LOG_WARN,
    ANDROID_LOG_INFO,    ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_DEBUG,
};
constexpr int32_t kMaxLevel = static_cast<int32_t>(sizeof(kPriorityByLevel) / sizeof(kPriorityByLevel[0])) - 1;

constexpr int PriorityOf(int32_t s32Level)
{
    return kPriorityByLevel[s32Level < 0 ? 0 : (s32Level > kMaxLevel ? kMaxLevel : s32Level)];
}

constexpr size_t kPlatformBufferSize = 1025;

} // namespace

extern "C" void PlatformWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    char szText[kPlatformBufferSize];
    szText[kPlatformBufferSize - 1] = '\0';
    int prio = PriorityOf(s32Level);
    // Runs under the log lock when it serves the built-in writer, so its own
    // failure notice goes straight to the Android log.
    if (vsnprintf_s(szText, sizeof(szText), sizeof(szText) - 1, pszFormat, vaArgs) < 0) {
        __android_log_write(prio, pszTag, "PlatformWrite() vsnprintf_s fail");
    }
    size_t len = std::strlen(szText);
    if (len > 0 && szText[len - 1] == '\n') {
        szText[len - 1] = '\0';
    }
    __android_log_write(prio, pszTag, szText);
}
