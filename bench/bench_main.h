// The end of every benchmark program's main: Google Benchmark's own flags,
// then the benchmarks registered before.
#ifndef KESTRANE_BENCH_MAIN_H
#define KESTRANE_BENCH_MAIN_H

#include <benchmark/benchmark.h>

inline int RunRegisteredBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif // KESTRANE_BENCH_MAIN_H
