// Logging: SvrLogWrite filtered out by the level against av_log, a
// mutex-guarded check and out-of-line atomic checks; PlayerPrintf, filtered
// and passing, against the floor of the steps it must take; and what each of
// those steps costs, from one thread and from four.

#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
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

void Threads(benchmark::internal::Benchmark *b)
{
    b->Threads(1)->Threads(4)->UseRealTime();
}

// --- filtered log calls ---

// A benchmark of one filtered call per iteration, its arguments as a
// player's would be; the call is inlined into the loop.
template <typename Call>
void RegisterFiltered(const char *pszName, Call call)
{
    benchmark::RegisterBenchmark(pszName, [call](benchmark::State &state) {
        int32_t i = 0;
        for (auto _ : state) {
            call(i++);
        }
    })->Apply(Threads);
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

    RegisterFiltered("filtered/SvrLogWrite",
                     [](int32_t i) { SvrLogWrite("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    RegisterFiltered("filtered/av_log",
                     [](int32_t i) { av_log(nullptr, AV_LOG_DEBUG, "frame %d of stream %d", i, 3); });
    RegisterFiltered("filtered/mutex check",
                     [](int32_t i) { BenchMutexCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    RegisterFiltered("filtered/atomic check",
                     [](int32_t i) { BenchAtomicCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });
    RegisterFiltered("filtered/variadic atomic check",
                     [](int32_t i) { BenchVariadicCheck("Bench", kFiltered, "frame %d of stream %d", i, 3); });

    benchmark::RegisterBenchmark("PlayerPrintf filtered/PlayerPrintf", BM_PlayerPrintf, kFiltered)->Apply(Threads);
    benchmark::RegisterBenchmark("PlayerPrintf filtered/floor", BM_Floor, kFiltered)->Apply(Threads);
    benchmark::RegisterBenchmark("PlayerPrintf passing/PlayerPrintf", BM_PlayerPrintf, kPassing)->Apply(Threads);
    benchmark::RegisterBenchmark("PlayerPrintf passing/floor", BM_Floor, kPassing)->Apply(Threads);

    benchmark::RegisterBenchmark("step/gettimeofday", BM_Gettimeofday)->Apply(Threads);
    benchmark::RegisterBenchmark("step/localtime_r", BM_LocaltimeR)->Apply(Threads);
    benchmark::RegisterBenchmark("step/clear 2048 bytes", BM_Clear)->Apply(Threads);
    benchmark::RegisterBenchmark("step/prefix (snprintf)", BM_Prefix)->Apply(Threads);
    benchmark::RegisterBenchmark("step/message (vsnprintf)", BM_Message)->Apply(Threads);
    benchmark::RegisterBenchmark("step/fflush(stdout)", BM_Fflush)->Apply(Threads);

    int status = RunRegisteredBenchmarks(argc, argv);
    if (status == 0 && BenchPeerPassed() != 0) {
        std::fprintf(stderr, "bench_log: a filtered peer call passed\n");
        return 1;
    }
    return status;
}
