// Reading and writing history.json; compare the per-10,000 figures of both sizes for linearity.
#include <benchmark/benchmark.h>

#include "history_entries.h"
#include "records/history.h"

namespace {

// The benchmarks' history, the newest 30 with a recording.
std::vector<qorv::Entry> make_entries(std::size_t n) {
    std::vector<qorv::Entry> v = benchhistory::make_entries(n);
    for (std::size_t i = 0; i < std::min<std::size_t>(30, n); ++i)
        v[i].wav = std::to_string(v[i].at) + ".wav";
    return v;
}

// Time per 10,000 entries (shown as a duration).
void report(benchmark::State& state) {
    state.counters["per_10k"] = benchmark::Counter(
        static_cast<double>(state.range(0)) / 10000.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_write_history(benchmark::State& state) {
    const auto entries = make_entries(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qorv::serialize_history(entries));
    report(state);
}

void BM_read_history(benchmark::State& state) {
    const std::string text =
        qorv::serialize_history(make_entries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto parsed = qorv::deserialize_history(text);
        if (!parsed) state.SkipWithError(parsed.error.c_str());
        benchmark::DoNotOptimize(parsed);
    }
    report(state);
}

BENCHMARK(BM_write_history)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_history)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
