// Logging: SvrLogWrite filtered out by the level against av_log, a
// mutex-guarded check and out-of-line atomic checks, one of them its true
// peer (variadic, the same two loads and comparison); PlayerPrintf, filtered
// and passing, against the floor of the steps it must take; and what each of
// those steps costs, from one thread and from four.

#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "bench_main.h"
#include "log_peer.h"
#include "svr_common.h"

namespace {

constexpr int32_t kFiltered = 5; // above the load-time log level 4
constexpr int32_t kPassing = 2;  // the level of the library's reports
constexpr char kPath[] = "component/utils/svr_squeue";
constexpr int32_t kLine = 173;

void Discard(void *, const char *, int32_t, const char *, va_list)
{
}

SVR_LOG_WRITER_S g_discard = {Discard, nullptr};

// Every benchmark runs on one thread and on four, in the same row, so that
// the growth from one to four is a ratio of neighbours too.
constexpr int kThreadCounts[] = {1, 4};

std::string OnThreads(const char *pszColumn, int threads)
{
    return std::string(pszColumn) + (threads == 1 ? ", 1 thread" : ", 4 threads");
}

void AddOnThreads(const char *pszRow, const char *pszColumn, const bench::Body &body)
{
    for (int threads : kThreadCounts) {
        bench::Add(pszRow, OnThreads(pszColumn, threads), body, threads);
    }
}

// --- filtered log calls ---

// A benchmark of one filtered call per iteration, its arguments as a
// player's would be; the call is inlined into the loop.
template <typename Call>
void AddFiltered(const char *pszColumn, Call call)
{
    AddOnThreads("filtered", pszColumn, [call](benchmark::State &state) {
        int32_t i = 0;
        for (auto _ : state) {
            call(i++);
        }
    });
}

// --- PlayerPrintf and its floor ---

// Exactly the steps PlayerPrintf must take for a line, done plainly: clock,
// local time, clearing the buffer, the prefix with the file name, the
// message, the flush of standard output.
__attribute__((noinline)) void Floor(int32_t s32Level, const char *pszFile, int32_t s32Line, const char *pszFormat, ...)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    if (s32Level == 0) {
        return;
    }
    char line[2048];
    std::memset(line, 0, sizeof(line));
    benchmark::DoNotOptimize(line);
    const char *slash = std::strrchr(pszFile, '/');
    std::snprintf(line, sizeof(line), "[%s:%d] ", slash != nullptr ? slash + 1 : pszFile, s32Line);
    size_t prefix = std::strlen(line);
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(line + prefix, sizeof(line) - prefix, pszFormat, args);
    va_end(args);
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(local);
    std::fflush(stdout);
}

void BM_PlayerPrintf(benchmark::State &state, int32_t s32Level)
{
    int32_t i = 0;
    for (auto _ : state) {
        PlayerPrintf(s32Level, kPath, kLine, "Alloc frame %d of stream %d failed!", i++, 3);
    }
}

void BM_Floor(benchmark::State &state, int32_t s32Level)
{
    int32_t i = 0;
    for (auto _ : state) {
        Floor(s32Level, kPath, kLine, "Alloc frame %d of stream %d failed!", i++, 3);
    }
}

// --- the steps one by one ---

void BM_Gettimeofday(benchmark::State &state)
{
    for (auto _ : state) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        benchmark::DoNotOptimize(now);
    }
}

void BM_LocaltimeR(benchmark::State &state)
{
    time_t seconds = time(nullptr);
    for (auto _ : state) {
        struct tm local;
        benchmark::DoNotOptimize(seconds);
        localtime_r(&seconds, &local);
        benchmark::DoNotOptimize(local);
    }
}

void BM_Clear(benchmark::State &state)
{
    char line[2048];
    for (auto _ : state) {
        std::memset(line, 0, sizeof(line));
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}

void BM_Prefix(benchmark::State &state)
{
    char line[2048];
    for (auto _ : state) {
        const char *path = kPath;
        benchmark::DoNotOptimize(path);
        const char *slash = std::strrchr(path, '/');
        std::snprintf(line, sizeof(line), "[%s:%d] ", slash + 1, kLine);
        benchmark::DoNotOptimize(line);
    }
}

__attribute__((noinline)) void FormatMessage(char *line, size_t size, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(line, size, pszFormat, args);
    va_end(args);
}

void BM_Message(benchmark::State &state)
{
    char line[2048];
    int32_t i = 0;
    for (auto _ : state) {
        FormatMessage(line + 16, sizeof(line) - 16, "Alloc frame %d of stream %d failed!", i++, 3);
        benchmark::DoNotOptimize(line);
    }
}

void BM_Fflush(benchmark::State &state)
{
    for (auto _ : state) {
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A player is a process of many threads, and the C library takes its
    // locks for real only once a second thread has run: one runs here first,
    // so that every benchmark finds the process as a player's is.
    std::thread([] {}).join();
    // Lines that pass go to a writer that discards them; the filtered calls
    // never reach it. Both thresholds stay at their load-time values.
    SvrLogRegisterWriter(&g_discard);
    if (SvrLogGetLevel() != 4 || SvrLogGetDebugLevel() >= 0 || av_log_get_level() != AV_LOG_INFO) {
        std::fprintf(stderr, "bench_log: unexpected log levels\n");
        return 1;
    }
    BenchPeerSetLevel(4);

    AddFiltered("SvrLogWrite", [](int32_t i) { SvrLogWrite("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    AddFiltered("av_log", [](int32_t i) { av_log(nullptr, AV_LOG_DEBUG, "frame %d of stream %d", i, 3); });
    AddFiltered("mutex check", [](int32_t i) { BenchMutexCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    AddFiltered("atomic check, no va_list",
                [](int32_t i) { BenchAtomicCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    AddFiltered("variadic check, two loads",
                [](int32_t i) { BenchVariadicCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });

    AddOnThreads("PlayerPrintf filtered", "PlayerPrintf",
                 [](benchmark::State &state) { BM_PlayerPrintf(state, kFiltered); });
    AddOnThreads("PlayerPrintf filtered", "floor", [](benchmark::State &state) { BM_Floor(state, kFiltered); });
    AddOnThreads("PlayerPrintf passing", "PlayerPrintf",
                 [](benchmark::State &state) { BM_PlayerPrintf(state, kPassing); });
    AddOnThreads("PlayerPrintf passing", "floor", [](benchmark::State &state) { BM_Floor(state, kPassing); });

    AddOnThreads("step: gettimeofday", "step", BM_Gettimeofday);
    AddOnThreads("step: localtime_r", "step", BM_LocaltimeR);
    AddOnThreads("step: clear 2048 bytes", "step", BM_Clear);
    AddOnThreads("step: prefix (snprintf)", "step", BM_Prefix);
    AddOnThreads("step: message (vsnprintf)", "step", BM_Message);
    AddOnThreads("step: fflush(stdout)", "step", BM_Fflush);

    int status = bench::RunRounds(argc, argv);
    if (status == 0 && BenchPeerPassed() != 0) {
        std::fprintf(stderr, "bench_log: a filtered peer call passed\n");
        return 1;
    }
    return status;
}
