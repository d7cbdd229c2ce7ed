// The log checks that SvrLogWrite's filtered path is measured against.

#include "log_peer.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>

#include <atomic>

namespace {

// The two atomic checks read this copy of the level and the mutex check reads g_lockedLevel, so
// BenchPeerSetLevel must write both.
std::atomic<int32_t> g_level{4};
std::atomic<int32_t> g_debugLevel{-1}; // -1: no override, as the library's at load
std::atomic<uint64_t> g_passed{0};
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
int32_t g_lockedLevel = 4; // guarded by g_lock

} // namespace

extern "C" void BenchAtomicCheck(const char * /*pszTag*/, int32_t s32Level, const char * /*pszFormat*/, ...)
{
    if (s32Level > g_level.load(std::memory_order_relaxed)) {
        return;
    }
    g_passed.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Kept out of line so that the text buffer and the formatting stay out of BenchVariadicCheck's own
// frame.
__attribute__((noinline)) void CountPassed(const char *pszFormat, va_list vaArgs)
{
    char text[64];
    // Cuts the text at 63 characters and a NUL; only the count outlives the call.
    std::vsnprintf(text, sizeof(text), pszFormat, vaArgs);
    g_passed.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" void BenchVariadicCheck(const char * /*pszTag*/, int32_t s32Level, const char *pszFormat, ...)
{
    int32_t s32Debug = g_debugLevel.load(std::memory_order_relaxed);
    // With the debug level at -1 and the level at 4, the threshold is 4: level 4 passes, 5
    // returns.
    int32_t s32Threshold = s32Debug >= 0 ? s32Debug : g_level.load(std::memory_order_relaxed);
    if (s32Level > s32Threshold) {
        return;
    }
    va_list vaArgs;
    va_start(vaArgs, pszFormat);
    CountPassed(pszFormat, vaArgs);
    va_end(vaArgs);
}

extern "C" void BenchMutexCheck(const char * /*pszTag*/, int32_t s32Level, const char * /*pszFormat*/, ...)
{
    pthread_mutex_lock(&g_lock);
    // The result is kept in a local, so that the lock is released before the atomic count.
    bool pass = s32Level <= g_lockedLevel;
    pthread_mutex_unlock(&g_lock);
    if (pass) {
        g_passed.fetch_add(1, std::memory_order_relaxed);
    }
}

extern "C" void BenchPeerSetLevel(int32_t s32Level)
{
    g_level.store(s32Level, std::memory_order_relaxed);
    pthread_mutex_lock(&g_lock);
    g_lockedLevel = s32Level;
    pthread_mutex_unlock(&g_lock);
}

extern "C" uint64_t BenchPeerPassed(void)
{
    // One running total for the three checks, never reset: compare readings taken before and after
    // a run.
    return g_passed.load(std::memory_order_relaxed);
}
