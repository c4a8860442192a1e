// Reading and writing history.json; compare the per-10,000 figures of both sizes for linearity.
#include <benchmark/benchmark.h>

#include "records/history.h"

namespace {

std::vector<qorv::Entry> make_entries(std::size_t n) {
    std::vector<qorv::Entry> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        qorv::Entry e;
        e.at = 1800000000 - i;
        e.raw = "no to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie \"umowy\"";
        e.text = "No to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie „umowy”.";
        e.fixes = i % 3;
        e.audio_secs = 4.25f + static_cast<float>(i % 7);
        e.asr_ms = 300 + i % 200;
        if (i < 30) e.wav = std::to_string(e.at) + ".wav";
        e.mode = "Surowy";
        v.push_back(std::move(e));
    }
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
    const std::string text = qorv::serialize_history(make_entries(static_cast<std::size_t>(state.range(0))));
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
