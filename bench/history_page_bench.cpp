// Building the history page's rows for 10,000 and 100,000 entries, unfiltered and filtered by a
// search text; compare the per-10,000 figures of both sizes for linearity.
#include <benchmark/benchmark.h>

#include "history_entries.h"
#include "pages/history_page.h"

namespace {

using benchhistory::make_entries;

void report(benchmark::State& state) {
    state.counters["per_10k"] = benchmark::Counter(
        static_cast<double>(state.range(0)) / 10000.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, const std::string& search) {
    const auto entries = make_entries(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> modes = {"Surowy", "Notatka"};
    for (auto _ : state)
        benchmark::DoNotOptimize(qorv::build_history_page_data(entries, search, 0, modes, true,
                                                               1800000000, "/nonexistent"));
    report(state);
}

void BM_build_history_page(benchmark::State& state) { run(state, ""); }
void BM_filter_history_page(benchmark::State& state) { run(state, "ANEKSU"); }

BENCHMARK(BM_build_history_page)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_history_page)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
