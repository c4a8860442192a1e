// From the release of the dictation hotkey to the text arriving in an X window, minus the
// recogniser's own time, over 50 dictations: median and 95th percentile. The target is the 30 ms
// clipboard wait plus at most 20 ms of our own work. Needs an X display (run under Xvfb) with
// espeak-ng and sox; the device plays the speech in real time (about 2 s per dictation).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "dictation_pipeline.h"
#include "records/history.h"
#include "speech_util.h"

namespace {

using namespace dictrig;

constexpr int kDictations = 50;

fs::path fixtures() {
    if (const char* v = std::getenv("FIXTURE_DIR"); v && *v) return fs::path(v);
    fs::path d = fs::temp_directory_path() / "qorv-dictation-bench-fixtures";
    if (!fs::exists(d / "asr" / "tokens.txt"))
        testutil::run_process({"/usr/bin/python3", QORV_BENCH_FIXTURE_SCRIPT, d.string()});
    return d;
}

void BM_ReleaseToPaste(benchmark::State& state) {
    if (!testutil::have_display()) {
        state.SkipWithError("needs an X display");
        return;
    }
    app();
    const auto speech = speechutil::speech_samples("Dzień dobry.");
    if (speech.empty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    Pipeline p(test_settings(), with_quiet(speech), QORV_BENCH_ENGINE_DIR, fixtures(),
               QORV_BENCH_SILERO);
    if (!p.error.empty() || !p.wait_ready()) {
        state.SkipWithError(("pipeline: " + p.error).c_str());
        return;
    }
    testutil::X11TestClient client({}, QORV_BENCH_X11_CLIENT);
    if (!client.wait_for("ready", 5000)) {
        state.SkipWithError("the X test client did not start");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < kDictations; ++i) {
            std::chrono::steady_clock::time_point released;
            if (!p.dictate({kCtrl, kSpace}, &released)) {
                state.SkipWithError("the keys or the device failed");
                return;
            }
            std::vector<std::string> seen;
            if (!pasted(client, 10s, &seen, 2)) {
                std::string lines;
                for (const auto& l : seen) lines += " | " + l;
                state.SkipWithError(("nothing was pasted; the window saw" + lines).c_str());
                return;
            }
            const auto arrived = std::chrono::steady_clock::now();
            const std::size_t want = std::size_t(i + 1);
            serve_until([&] { return p.state->history.snapshot().size() >= want; }, 5s);
            const auto history = p.state->history.snapshot();
            const double asr = history.empty() ? 0.0 : double(history.front().asr_ms);
            ms.push_back(std::chrono::duration<double, std::milli>(arrived - released).count() - asr);
            serve_until([] { return false; }, 450ms);  // the clipboard comes back in between
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["dictations"] = double(ms.size());
}
BENCHMARK(BM_ReleaseToPaste)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
