// The rounds of a benchmark program (bench_main.h).

#include "bench_main.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace bench {
namespace {

// Row and column joined as "row/column" name the benchmark, and Find turns that name back into the
// cell, so a column must occur only once within its row.
struct Cell {
    std::string row;
    std::string column;
    Body body;
    int threads;
};

// The list is built on the first call, so Add works no matter how early it runs.
std::vector<Cell> &Cells()
{
    static std::vector<Cell> cells;
    return cells;
}

// The cell pointer leads into the vector behind Cells(), so results stay valid only while no cell
// is added. The round counts from 0 here and in the JSON, and from 1 on the console.
struct Result {
    int round;
    const Cell *cell;
    double ns; // per call, for one thread
    int64_t iterations;
    std::map<std::string, double> counters;
    std::string error;
};

std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Keeps every run of the current row, and prints one line for it.
class Collector : public benchmark::BenchmarkReporter {
public:
    Collector(std::vector<Result> *pResults, size_t nameWidth) : results_(pResults), nameWidth_(nameWidth) {}

    // Has to run before each RunSpecifiedBenchmarks, because Find searches only the row given here
    // and ReportRuns drops a run that it cannot match.
    void Begin(int round, const std::vector<const Cell *> &row)
    {
        round_ = round;
        row_ = row;
    }

    // Returning false here would make Google Benchmark skip the runs.
    bool ReportContext(const Context & /*context*/) override { return true; }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // With repetitions the library also reports aggregates such as mean and median;
            // counting them as runs would distort the joined figures.
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const Cell *cell = Find(run.run_name.function_name);
            if (cell == nullptr) {
                continue;
            }
            Result result{round_, cell, 0.0, static_cast<int64_t>(run.iterations), {}, run.error_message};
            // Dividing by the multiplier gives seconds, and 1e9 makes them nanoseconds. A reported
            // 25 ns on 4 threads becomes 25 / 1e9 * 1e9 * 4 = 100 ns. A failed run keeps 0.0.
            if (!run.error_occurred) {
                // Google Benchmark divides the wall time by the calls of all
                // threads; one thread's call took threads times that.
                result.ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9 *
                            static_cast<double>(run.threads);
            } else if (result.error.empty()) {
                // A non-empty error is the only mark of failure in a Result, so a failure without
                // a message gets one.
                result.error = "failed";
            }
            for (const auto &counter : run.counters) {
                result.counters[counter.first] = counter.second.value;
            }
            std::printf("round %-3d %-*s %14.1f ns  %10lld iterations%s%s\n", round_ + 1, static_cast<int>(nameWidth_),
                        run.run_name.function_name.c_str(), result.ns, static_cast<long long>(result.iterations),
                        run.error_occurred ? "  ERROR OCCURRED: " : "", run.error_occurred ? result.error.c_str() : "");
            results_->push_back(std::move(result));
        }
        std::fflush(stdout);
    }

private:
    const Cell *Find(const std::string &name) const
    {
        for (const Cell *cell : row_) {
            if (cell->row + "/" + cell->column == name) {
                return cell;
            }
        }
        return nullptr;
    }

    std::vector<Result> *results_;
    size_t nameWidth_;
    int round_ = 0;
    std::vector<const Cell *> row_;
};

bool TakeFlag(const char *arg, const char *name, std::string *pValue)
{
    // Accepts "--rounds=5" but neither "--rounds" nor "--roundsx=5", which stay for Google
    // Benchmark to judge. Reading arg[len] is within bounds, as the first len characters have just
    // matched. On false the value is untouched.
    size_t len = std::strlen(name);
    if (std::strncmp(arg, name, len) != 0 || arg[len] != '=') {
        return false;
    }
    *pValue = arg + len + 1;
    return true;
}

bool WriteJson(const std::string &path, unsigned seed, int rounds, const std::vector<Result> &results)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    // The rows and the columns in the order the program added them, which
    // is the order of its tables.
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    for (const Cell &cell : Cells()) {
        // A linear search instead of a set, which would sort the names and lose the order of
        // adding.
        if (std::find(rows.begin(), rows.end(), cell.row) == rows.end()) {
            rows.push_back(cell.row);
        }
        if (std::find(columns.begin(), columns.end(), cell.column) == columns.end()) {
            columns.push_back(cell.column);
        }
    }
    auto list = [](const std::vector<std::string> &items) {
        std::string out;
        for (const std::string &item : items) {
            out += (out.empty() ? "" : ", ") + Quoted(item);
        }
        return "[" + out + "]";
    };
    std::fprintf(file, "{\n  \"seed\": %u,\n  \"rounds\": %d,\n  \"rows\": %s,\n  \"columns\": %s,\n  \"runs\": [",
                 seed, rounds, list(rows).c_str(), list(columns).c_str());
    // Written before each run, so that no comma follows the last one.
    const char *separator = "\n";
    for (const Result &r : results) {
        std::string counters;
        for (const auto &counter : r.counters) {
            char value[64];
            // 17 significant digits are enough to read the same double back.
            std::snprintf(value, sizeof(value), "%.17g", counter.second);
            counters += (counters.empty() ? "" : ", ") + Quoted(counter.first) + ": " + value;
        }
        std::fprintf(file,
                     "%s    {\"round\": %d, \"row\": %s, \"column\": %s, \"threads\": %d, \"ns\": %.17g, "
                     "\"iterations\": %lld, \"counters\": {%s}, \"error\": %s}",
                     separator, r.round, Quoted(r.cell->row).c_str(), Quoted(r.cell->column).c_str(), r.cell->threads,
                     r.ns, static_cast<long long>(r.iterations), counters.c_str(), Quoted(r.error).c_str());
        separator = ",\n";
    }
    std::fprintf(file, "\n  ]\n}\n");
    // Buffered output may reach the disk only at the close, so a full disk can show up here.
    return std::fclose(file) == 0;
}

// The slices of each cell of a row, from results[first] on, as one run of
// the cell: all their calls over all their time, and the counters weighted
// by the calls of each slice.
void JoinSlices(std::vector<Result> *pResults, size_t first)
{
    // Joined by weight: 1000 calls at 100 ns and 3000 at 200 ns give (100000 + 600000) / 4000 =
    // 175 ns, not the plain mean of 150. Repetitions of a cell within one slice are joined the
    // same way.
    std::vector<Result> joined;
    for (size_t i = first; i < pResults->size(); ++i) {
        const Result &slice = (*pResults)[i];
        auto at = std::find_if(joined.begin(), joined.end(), [&](const Result &r) { return r.cell == slice.cell; });
        if (at == joined.end()) {
            joined.push_back(slice);
            continue;
        }
        const double before = static_cast<double>(at->iterations);
        const double added = static_cast<double>(slice.iterations);
        const double total = before + added;
        // Two slices without any calls would give 0 / 0, a NaN.
        if (total > 0) {
            at->ns = (at->ns * before + slice.ns * added) / total;
            for (auto &counter : at->counters) {
                auto other = slice.counters.find(counter.first);
                if (other != slice.counters.end()) {
                    counter.second = (counter.second * before + other->second * added) / total;
                }
            }
        }
        at->iterations += slice.iterations;
        // The first error is kept, so one failed slice marks the whole joined run.
        if (at->error.empty()) {
            at->error = slice.error;
        }
    }
    // Results before first belong to rows already joined and stay as they are.
    pResults->erase(pResults->begin() + static_cast<std::ptrdiff_t>(first), pResults->end());
    pResults->insert(pResults->end(), joined.begin(), joined.end());
}

} // namespace

// Call it before RunRounds, which holds pointers to the cells while it runs; a growing vector
// would leave them dangling.
void Add(const std::string &row, const std::string &column, Body body, int threads)
{
    Cells().push_back({row, column, std::move(body), threads});
}

// Takes its own flags out of the arguments, leaves the rest to Google Benchmark, then runs every
// chosen row once per round. Returns 1 for an unknown argument or a JSON file that could not be
// written; a benchmark's own error is only recorded in its result.
int RunRounds(int argc, char **argv)
{
    int rounds = 1;
    int slices = 1;
    std::string out;
    // Random unless --seed is given; it is printed and saved, so that an order can be repeated.
    unsigned seed = std::random_device()();
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        std::string value;
        if (i > 0 && TakeFlag(argv[i], "--rounds", &value)) {
            // atoi gives 0 for text that is no number, which max raises to one round.
            rounds = std::max(1, std::atoi(value.c_str()));
        } else if (i > 0 && TakeFlag(argv[i], "--out", &value)) {
            out = value;
        } else if (i > 0 && TakeFlag(argv[i], "--slices", &value)) {
            slices = std::max(1, std::atoi(value.c_str()));
        } else if (i > 0 && TakeFlag(argv[i], "--seed", &value)) {
            seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    // Added after the count is taken: argv ends in a null pointer that argc leaves out.
    rest.push_back(nullptr);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        return 1;
    }

    std::vector<std::vector<const Cell *>> rows;
    std::vector<std::string> rowNames;
    size_t nameWidth = 0;
    for (const Cell &cell : Cells()) {
        auto at = std::find(rowNames.begin(), rowNames.end(), cell.row);
        if (at == rowNames.end()) {
            rowNames.push_back(cell.row);
            rows.emplace_back();
            // The push_back may have moved the names, so the iterator is taken afresh.
            at = rowNames.end() - 1;
        }
        rows[static_cast<size_t>(at - rowNames.begin())].push_back(&cell);
        nameWidth = std::max(nameWidth, cell.row.size() + 1 + cell.column.size());
    }

    // --benchmark_filter picks cells as Google Benchmark would; a row with
    // none of them left is skipped.
    std::string filter = benchmark::GetBenchmarkFilter();
    bool negative = !filter.empty() && filter[0] == '-';
    if (negative) {
        filter.erase(0, 1);
    }
    const std::regex pattern(filter.empty() || filter == "all" ? "." : filter, std::regex::extended);
    auto chosen = [&](const Cell *cell) {
        // With "-regex" negative is true, so a cell is chosen when the pattern does not match.
        return std::regex_search(cell->row + "/" + cell->column, pattern) != negative;
    };

    std::vector<Result> results;
    Collector collector(&results, nameWidth);
    std::mt19937 rng(seed);
    std::printf("seed %u, %d round%s\n", seed, rounds, rounds == 1 ? "" : "s");
    for (int round = 0; round < rounds; ++round) {
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Rows change places from round to round, so slow drift of the machine does not always hit
        // the same ones; the cells of a row still run close together.
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t index : order) {
            std::vector<const Cell *> row;
            std::copy_if(rows[index].begin(), rows[index].end(), std::back_inserter(row), chosen);
            if (row.empty()) {
                continue;
            }
            const size_t firstResult = results.size();
            for (int slice = 0; slice < slices; ++slice) {
                std::shuffle(row.begin(), row.end(), rng);
                // Without this the cells of earlier rows and slices would still be registered and
                // run again.
                benchmark::ClearRegisteredBenchmarks();
                for (const Cell *cell : row) {
                    Body body = cell->body;
                    benchmark::RegisterBenchmark((cell->row + "/" + cell->column).c_str(),
                                                 [body](benchmark::State &state) { body(state); })
                        ->Threads(cell->threads)
                        ->UseRealTime();
                }
                collector.Begin(round, row);
                benchmark::RunSpecifiedBenchmarks(&collector);
            }
            // Needed even with one slice, since repetitions also leave several results for a cell.
            JoinSlices(&results, firstResult);
        }
    }
    benchmark::Shutdown();
    if (!out.empty() && !WriteJson(out, seed, rounds, results)) {
        return 1;
    }
    return 0;
}

} // namespace bench
