// Throughput of the read-aloud text preparation (Markdown cleaning, Polish normalisation and
// the built-in pronunciations) on mixed Polish text, and how its time grows with the text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "lexicon.h"
#include "normalize.h"
#include "pronunciation.h"
#include "text.h"

namespace {

// Deterministic mixed text: prose, Markdown, years, amounts, ranges, abbreviations and
// lexicon words, with the numbers varied per paragraph.
std::string mixed_text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 1024);
    for (unsigned i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i % 97);
        const std::string year = std::to_string(1900 + i % 130);
        out += "## Rozdział " + n + "\n\n";
        out += "W " + year +
               " r. zespół wdrożył **nowy** `backend` na GitHub, m.in. z Docker i "
               "Cloudflare. Koszt wyniósł 1 250 " +
               n + "0 zł, a wzrost o 12," + n +
               " % np. w "
               "dniach 10-" +
               n + " o 14:30. Zobacz [raport](https://example.com/r/" + n + ") oraz wersję 1.2." +
               n + " - ok. 5 km dalej.\n";
        out += "- ekran 1920x1080 i ŁÓDŹ\n- JSON przez API, itd.\n";
        out += "> w roku " + year + " było zimno, tzn. bardzo; dr Nowak, ul. Długa nr " + n + ".\n";
        out +=
            "Zażółć gęślą jaźń — to zdanie ma wszystkie polskie litery i trochę zwykłego "
            "tekstu, który nie zawiera niczego do zmiany, żeby proporcje były naturalne.\n\n";
    }
    out.resize(bytes);  // may cut a character; the preparation copes with that
    return out;
}

std::string prepare(const std::string& text, const std::vector<varnel::DictEntry>& lexicon) {
    return varnel::apply_pronunciations(varnel::normalize_for_speech(varnel::strip_markdown(text)),
                                        lexicon);
}

void BM_PrepareText(benchmark::State& state) {
    const std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
    const auto lexicon = varnel::default_lexicon();
    prepare(text.substr(0, 100), lexicon);  // pattern tables built outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(prepare(text, lexicon));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PrepareText)
    ->Arg(100 << 10)
    ->Arg(200 << 10)
    ->Arg(500 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Time per byte at 1 MB against 100 KB: must stay within 20% (linear growth).
void BM_PrepareTextGrowth(benchmark::State& state) {
    const std::string small = mixed_text(100 << 10), large = mixed_text(1 << 20);
    const auto lexicon = varnel::default_lexicon();
    auto seconds = [&](const std::string& t) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(prepare(t, lexicon));
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    };
    double ratio = 0;
    for (auto _ : state) {
        double per_byte_small = seconds(small) / static_cast<double>(small.size());
        double per_byte_large = seconds(large) / static_cast<double>(large.size());
        ratio = per_byte_large / per_byte_small;
    }
    state.counters["per_byte_1MB_vs_100KB"] = ratio;
    if (ratio > 1.2) state.SkipWithError("time per byte grew more than 20% from 100 KB to 1 MB");
}
BENCHMARK(BM_PrepareTextGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
