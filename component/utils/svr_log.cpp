// Log core: the process-wide log and debug levels, the replaceable writer and
// SvrLogWrite, which filters by level and calls the writer under the log lock.

#include "svr_log.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "platform_write.h"

namespace {

constexpr int32_t kMaxLevel = 7;

// Constant-initialised, so that it is in place before any code of the process
// can call in, and never torn down.
pthread_mutex_t g_logLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int32_t> g_logLevel{SVR_LOG_LEVEL_DEFAULT};
std::atomic<int32_t> g_debugLevel{SVR_LOG_DEBUG_LEVEL_UNSET};
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free,
              "a level is read as a plain 32-bit word");

// The built-in writer hands the message to the exported PlatformWrite, so
// that a platform layer the process binds ahead of ours receives it.
SVR_PRINTF_LIKE(4, 0)
void InternalWrite(void * /*pContext*/, const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    PlatformWrite(pszTag, s32Level, pszFormat, vaArgs);
}

SVR_LOG_WRITER_S g_defaultWriter = {InternalWrite, &g_defaultWriter};
SVR_LOG_WRITER_S *g_currentWriter = &g_defaultWriter; // guarded by g_logLock

// True while this thread runs a writer's callback (and so holds g_logLock).
thread_local bool t_inWriter = false;

// The part of SvrLogWrite for a message that passed the threshold. Out of
// line, so that a filtered call costs the two loads and the comparison and
// little more: the registers this part needs are saved only here.
__attribute__((noinline)) void WritePassed(const char *pszTag, int32_t s32Level, const char *pszFormat, va_list vaArgs)
{
    // The lock is not recursive: a callback that logs would wait on itself.
    if (t_inWriter) {
        return;
    }
    pthread_mutex_lock(&g_logLock);
    SVR_LOG_WRITER_S *pstWriter = g_currentWriter;
    if (pstWriter != nullptr && pstWriter->pfnWrite != nullptr) {
        t_inWriter = true;
        pstWriter->pfnWrite(pstWriter->pContext, pszTag, s32Level, pszFormat, vaArgs);
        t_inWriter = false;
    }
    pthread_mutex_unlock(&g_logLock);
}

} // namespace

extern "C" void SvrLogWrite(const char *pszTag, int32_t s32Level, const char *pszFormat, ...)
{
    int32_t s32Debug = g_debugLevel.load(std::memory_order_relaxed);
    int32_t s32Threshold = s32Debug >= 0 ? s32Debug : g_logLevel.load(std::memory_order_relaxed);
    if (s32Level > s32Threshold) {
        return;
    }
    va_list vaArgs;
    va_start(vaArgs, pszFormat);
    WritePassed(pszTag, s32Level, pszFormat, vaArgs);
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
    if (s32Level < 0 || s32Level > kMaxLevel) {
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
