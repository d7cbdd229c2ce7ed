// What every benchmark program shares: its benchmarks are added as the cells
// of a table (a row, the input or the case, and a column, the library or one
// of its peers), and the program runs them in rounds. In each round the rows
// come in a random order and the columns of a row run one right after the
// other, also in a random order, so that the ratio of two columns of one
// round compares runs that met the machine in the same state.
//
// A program takes Google Benchmark's flags (--benchmark_min_time above all)
// and its own:
//   --rounds=N   the rounds to run (default 1)
//   --out=FILE   where to write every run of every round as JSON
//   --slices=N   run each cell of a row N times a round, the row's columns
//                taking turns in a fresh order each time, and count the N
//                slices of a cell as one run (default 1): where a call costs
//                nanoseconds, the machine's state can change within a row
//   --seed=N     the seed of the order (default: a fresh one)
#ifndef KESTRANE_BENCH_MAIN_H
#define KESTRANE_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace bench {

using Body = std::function<void(benchmark::State &)>;

// Adds the benchmark of one cell, run on the given number of threads (one
// row per thread count, so that a row's columns share it).
void Add(const std::string &row, const std::string &column, Body body, int threads = 1);

// Parses the flags, runs the rounds and writes the results; the exit status
// of main.
int RunRounds(int argc, char **argv);

} // namespace bench

#endif // KESTRANE_BENCH_MAIN_H
