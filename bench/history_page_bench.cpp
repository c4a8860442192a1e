// Building the history page's rows for 10,000 and 100,000 entries, unfiltered and filtered by a
// search text; compare the per-10,000 figures of both sizes for linearity.
#include <benchmark/benchmark.h>

#include "pages/history_page.h"

namespace {

std::vector<qorv::Entry> make_entries(std::size_t n) {
    std::vector<qorv::Entry> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        qorv::Entry e;
        e.at = 1800000000 - i * 600;
        e.raw = "no to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie umowy";
        e.text = i % 10 == 0 ? "No to wysyłam jutro rano ofertę do Klienta i dzwonię w sprawie "
                               "„aneksu”."
                             : "No to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie "
                               "„umowy”.";
        e.fixes = i % 3;
        e.audio_secs = 4.25f + static_cast<float>(i % 7);
        e.asr_ms = 300 + i % 200;
        e.mode = i % 2 ? "Surowy" : "Notatka";
        v.push_back(std::move(e));
    }
    return v;
}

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
