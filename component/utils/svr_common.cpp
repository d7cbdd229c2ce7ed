// Logging, player messages, memory and clock helpers and system properties.
//
// Calls from one exported function to another (PlatformWrite, PlayerPrintf,
// SvrLogWrite, PlayerMallocZ, the Platform*Property functions) deliberately go
// through the exported names, so that a definition the process binds ahead of
// ours receives them; the build keeps semantic interposition on for that.

#include "svr_common.h"

#include <android/log.h>
#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kestrane_bounds.h"
#include "platform_properties.h"
#include "svr_report.h"

static_assert(SVR_PROPERTY_VALUE_MAX == PROPERTY_VALUE_MAX, "property buffer sizes disagree");

namespace {

constexpr char kSourcePath[] = "component/utils/svr_common";

// ---------------------------------------------------------------------------
// Log core state. Constant-initialised, so it is in place before any code of
// the process can call in, and never torn down.

constexpr int32_t kMaxLevel = 7;

pthread_mutex_t g_logLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int32_t> g_logLevel{SVR_LOG_LEVEL_DEFAULT};
std::atomic<int32_t> g_debugLevel{SVR_LOG_DEBUG_LEVEL_UNSET};

void InternalWrite(void *pContext, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs);

SVR_LOG_WRITER_S g_defaultWriter = {InternalWrite, &g_defaultWriter};
SVR_LOG_WRITER_S *g_currentWriter = &g_defaultWriter; // guarded by g_logLock

// True while this thread runs a writer's callback (and so holds g_logLock).
thread_local bool t_inWriter = false;

void InternalWrite(void * /*pContext*/, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    PlatformWrite(pszTag, s32Level, pszFormat, vaArgs);
}

// ---------------------------------------------------------------------------
// Platform log output.

constexpr int kPriorityByLevel[kMaxLevel + 1] = {
    ANDROID_LOG_UNKNOWN, ANDROID_LOG_FATAL,   ANDROID_LOG_ERROR, ANDROID_LOG_WARN,
    ANDROID_LOG_INFO,    ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_DEBUG,
};

constexpr int PriorityOf(int32_t s32Level)
{
    return kPriorityByLevel[s32Level < 0 ? 0 : (s32Level > kMaxLevel ? kMaxLevel : s32Level)];
}

constexpr size_t kPlatformBufferSize = 1025;
constexpr size_t kPrintfBufferSize = 2048;

// ---------------------------------------------------------------------------
// Player messages.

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

struct timeval ReadWallClock()
{
    struct timeval now {};
    (void)gettimeofday(&now, nullptr);
    return now;
}

} // namespace

// ---------------------------------------------------------------------------
// Log core

extern "C" void SvrLogWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, ...)
{
    int32_t s32Debug = g_debugLevel.load(std::memory_order_relaxed);
    int32_t s32Threshold = s32Debug >= 0 ? s32Debug : g_logLevel.load(std::memory_order_relaxed);
    if (s32Level > s32Threshold) {
        return;
    }
    // The lock is not recursive: a callback that logs would wait on itself.
    if (t_inWriter) {
        return;
    }
    va_list vaArgs;
    va_start(vaArgs, pszFormat);
    pthread_mutex_lock(&g_logLock);
    SVR_LOG_WRITER_S *pstWriter = g_currentWriter;
    if (pstWriter != nullptr && pstWriter->pfnWrite != nullptr) {
        t_inWriter = true;
        pstWriter->pfnWrite(pstWriter->pContext, pszTag, s32Level, pszFormat, vaArgs);
        t_inWriter = false;
    }
    pthread_mutex_unlock(&g_logLock);
    va_end(vaArgs);
}

extern "C" int32_t SvrLogRegisterWriter(SVR_LOG_WRITER_S *pstWriter)
{
    if (t_inWriter) {
        return -1;
    }
    pthread_mutex_lock(&g_logLock);
    g_currentWriter = pstWriter;
    pthread_mutex_unlock(&g_logLock);
    return 0;
}

extern "C" int32_t SvrLogSetLevel(int32_t s32Level)
{
    // One unsigned comparison refuses the negative values as well.
    if (static_cast<uint32_t>(s32Level) > static_cast<uint32_t>(kMaxLevel)) {
        return -1;
    }
    g_logLevel.store(s32Level, std::memory_order_relaxed);
    return 0;
}

extern "C" int32_t SvrLogGetLevel(void)
{
    return g_logLevel.load(std::memory_order_relaxed);
}

extern "C" int32_t SvrLogSetDebugLevel(int32_t s32Level)
{
    if (s32Level > kMaxLevel) {
        return -1;
    }
    g_debugLevel.store(s32Level, std::memory_order_relaxed);
    return 0;
}

extern "C" int32_t SvrLogGetDebugLevel(void)
{
    return g_debugLevel.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Platform log output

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

// ---------------------------------------------------------------------------
// Player messages

extern "C" void PlayerPrintf(int32_t s32Level, const char *pszFile, int32_t s32Line, const char *pszFormat, ...)
{
    Stamp stamp = ReadStamp();
    if (s32Level == 0) {
        return;
    }

    char szLine[kPrintfBufferSize];
    if (memset_s(szLine, sizeof(szLine), 0, sizeof(szLine)) != 0 && !t_inClearReport) {
        t_inClearReport = true;
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memset_s", "PlayerPrintf");
        t_inClearReport = false;
    }

    if (snprintf_s(szLine, sizeof(szLine), sizeof(szLine) - 1, "[%s:%d] ", LastPathComponent(pszFile), s32Line) < 0) {
        SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] snprintf_s fail", "PlayerPrintf", __LINE__);
    }

    int32_t s32PrefixLen = static_cast<int32_t>(std::strlen(szLine));
    if (s32PrefixLen <= static_cast<int32_t>(sizeof(szLine)) - 2) {
        size_t room = sizeof(szLine) - static_cast<size_t>(s32PrefixLen);
        va_list vaArgs;
        va_start(vaArgs, pszFormat);
        if (vsnprintf_s(szLine + s32PrefixLen, room, room - 1, pszFormat, vaArgs) < 0) {
            SvrLogWrite(SVR_LOG_TAG, SVR_REPORT_LEVEL, "[%s:%d] vsnprintf_s fail", "PlayerPrintf", __LINE__);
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
                    stamp.local.tm_min, stamp.local.tm_sec, stamp.millis, pszName, pszFunc, s32Line, pszText,
                    u32Ret);
    } else {
        SvrLogWrite(SVR_LOG_TAG, s32Level, "[%s:%s:%d] %s, ret 0x%x \n", pszName, pszFunc, s32Line, pszText, u32Ret);
    }
}

extern "C" void PlayerDbgEnable(void)
{
}

// ---------------------------------------------------------------------------
// Memory

extern "C" void *PlayerMallocZ(uint32_t u32Size)
{
    if (u32Size == 0) {
        return nullptr;
    }
    void *pBlock = std::malloc(u32Size);
    if (pBlock == nullptr) {
        return nullptr;
    }
    if (memset_s(pBlock, u32Size, 0, u32Size) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memset_s", "PlayerMallocZ");
    }
    return pBlock;
}

extern "C" void *PlayerReallocS(void *pOld, uint32_t u32OldLen, uint32_t u32NewLen)
{
    if (u32NewLen <= u32OldLen) {
        return pOld;
    }
    void *pNew = PlayerMallocZ(u32NewLen);
    if (pNew == nullptr) {
        std::free(pOld);
        return nullptr;
    }
    if (pOld == nullptr) {
        return pNew;
    }
    if (memcpy_s(pNew, u32NewLen, pOld, u32OldLen) != 0) {
        SVR_REPORT_BOUNDS_FAIL(kSourcePath, "memcpy_s", "PlayerReallocS");
    }
    std::free(pOld);
    return pNew;
}

// ---------------------------------------------------------------------------
// Clocks and decode rate

extern "C" uint32_t PlayerGetSysTime(void)
{
    struct timeval now = ReadWallClock();
    // The exact value taken modulo 2^32, which is what 32-bit arithmetic
    // gives, without relying on signed overflow.
    int64_t s64Millis = static_cast<int64_t>(now.tv_sec % 10000000) * 1000 + now.tv_usec / 1000;
    return static_cast<uint32_t>(s64Millis);
}

extern "C" int64_t PlayerGetSysTime64(void)
{
    struct timeval now = ReadWallClock();
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

extern "C" uint32_t PlayerGetAvgDecFps(uint32_t /*u32Unused*/, uint32_t u32Width, uint32_t u32Height)
{
    constexpr uint32_t kPixelsPerSecond = 1920u * 1080u * 40u;
    if (u32Width == 0 || u32Height == 0) {
        return 40;
    }
    uint32_t u32Pixels = u32Width * u32Height;
    if (u32Pixels == 0) {
        return 0;
    }
    return kPixelsPerSecond / u32Pixels;
}

// ---------------------------------------------------------------------------
// System properties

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

extern "C" int32_t PlatformSetProperty(const char *pszKey, const char *pszValue)
{
    return property_set(pszKey, pszValue);
}

extern "C" int32_t PlatformGetProperty(const char *pszKey, char *pszValue, uint32_t /*u32Unused*/,
                                       const char *pszDefault)
{
    return property_get(pszKey, pszValue, pszDefault);
}
