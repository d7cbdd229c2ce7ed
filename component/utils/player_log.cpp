// Player messages: PlayerPrintf and PlayerDbgPrintf stamp a message with the
// local time of day and its source file and line, and pass it to SvrLogWrite.

#include "player_log.h"

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kestrane_bounds.h"
#include "svr_log.h"
#include "svr_report.h"

namespace {

constexpr size_t kPrintfBufferSize = 2048;
constexpr char kPlayerPrintf[] = "PlayerPrintf";

// True while this thread reports a failed buffer clearing of PlayerPrintf, so
// that a clearing that keeps failing is reported once instead of recursing.
thread_local bool t_inClearReport = false;

const char *LastPathComponent(const char *pszPath)
{
    if (pszPath == nullptr) {
        return "";
    }
    const char *slash = std::strrchr(pszPath, '/');
    return slash != nullptr ? slash + 1 : pszPath;
}

struct Stamp {
    bool valid;
    struct tm local;
    long millis;
};

Stamp ReadStamp()
{
    Stamp stamp{};
    struct timeval now {};
    // Without a clock reading there is nothing to break down: the line goes
    // out without its time stamp, as when the breakdown itself fails.
    if (gettimeofday(&now, nullptr) == 0) {
        time_t seconds = now.tv_sec;
        stamp.valid = localtime_r(&seconds, &stamp.local) != nullptr;
        stamp.millis = static_cast<long>(now.tv_usec / 1000);
    }
    return stamp;
}

} // namespace

extern "C" void PlayerPrintf(int32_t s32Level, const char *pszFile, int32_t s32Line, const char *pszFormat, ...)
{
    Stamp stamp = ReadStamp();
    if (s32Level == 0) {
        return;
    }

    char szLine[kPrintfBufferSize];
    if (memset_s(szLine, sizeof(szLine), 0, sizeof(szLine)) != 0 && !t_inClearReport) {
        t_inClearReport = true;
        SVR_REPORT_BOUNDS_FAIL(kSvrCommonPath, "memset_s", kPlayerPrintf);
        t_inClearReport = false;
    }

    if (snprintf_s(szLine, sizeof(szLine), sizeof(szLine) - 1, "[%s:%d] ", LastPathComponent(pszFile), s32Line) < 0) {
        SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] snprintf_s fail", kPlayerPrintf, __LINE__);
    }

    int32_t s32PrefixLen = static_cast<int32_t>(std::strlen(szLine));
    if (s32PrefixLen <= static_cast<int32_t>(sizeof(szLine)) - 2) {
        size_t room = sizeof(szLine) - static_cast<size_t>(s32PrefixLen);
        va_list vaArgs;
        va_start(vaArgs, pszFormat);
        if (vsnprintf_s(szLine + s32PrefixLen, room, room - 1, pszFormat, vaArgs) < 0) {
            SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] vsnprintf_s fail", kPlayerPrintf, __LINE__);
        }
        va_end(vaArgs);
    }

    if (stamp.valid) {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%02d:%02d:%02d.%03ld] %s \n", stamp.local.tm_hour, stamp.local.tm_min,
                    stamp.local.tm_sec, stamp.millis, szLine);
    } else {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "%s \n", szLine);
    }
    std::fflush(stdout);
}

extern "C" void PlayerDbgPrintf(int32_t s32Level, const char *pszFile, const char *pszFunc, int32_t s32Line,
                                const char *pszText, uint32_t u32Ret)
{
    if (s32Level == 0 || pszFile == nullptr) {
        return;
    }
    Stamp stamp = ReadStamp();
    const char *pszName = LastPathComponent(pszFile);
    if (pszText == nullptr) {
        return;
    }
    // Compared over at least four characters, so that only "null" itself is
    // suppressed and not its prefixes.
    size_t len = std::strlen(pszText);
    if (std::strncmp(pszText, "null", len > 4 ? len : 4) == 0) {
        return;
    }
    if (stamp.valid) {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%02d:%02d:%02d.%03ld]: [%s:%s:%d] %s, ret 0x%x \n", stamp.local.tm_hour,
                    stamp.local.tm_min, stamp.local.tm_sec, stamp.millis, pszName, pszFunc, s32Line, pszText, u32Ret);
    } else {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%s:%s:%d] %s, ret 0x%x \n", pszName, pszFunc, s32Line, pszText, u32Ret);
    }
}

extern "C" void PlayerDbgEnable(void)
{
}
