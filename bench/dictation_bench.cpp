// From the release of the dictation hotkey to the text arriving in an X window, minus the
// recogniser's own time, over 50 dictations: median and 95th percentile. The target is the 30 ms
// clipboard wait plus at most 20 ms of our own work. Then memory: the resident size over the idle
// one after each of 20 dictations (target: at most +10 MB after the 20th), and a 5-minute
// dictation's peak and what it keeps afterwards, against its raw samples (19.2 MB; targets: a peak
// of at most 1.5 times that, at most +5 MB kept). Needs an X display (run under Xvfb) with
// espeak-ng and sox; the device plays the speech in real time (about 2 s per dictation, and the
// five minutes).
//   target/bench/dictation_bench [--benchmark_filter=Memory|LongDictation]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "dictation_pipeline.h"
#include "platform/heap.h"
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
            ms.push_back(std::chrono::duration<double, std::milli>(arrived - released).count() -
                         asr);
            serve_until([] { return false; }, 450ms);  // the clipboard comes back in between
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["dictations"] = double(ms.size());
}
BENCHMARK(BM_ReleaseToPaste)->Iterations(1)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string word; in >> word;) {
        if (word == key + ":") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, word);
    }
    return -1;
}

// The peak resident size starts again from the present one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The pipeline whose microphone hears `speech` (with quiet around it) and the X test window,
// both ready.
struct Rig {
    std::unique_ptr<Pipeline> p;
    std::unique_ptr<testutil::X11TestClient> client;

    // An error text when either is not ready.
    std::string start(const std::vector<float>& speech) {
        if (!testutil::have_display()) return "needs an X display";
        if (speech.empty()) return "espeak-ng or sox failed";
        platform::tune_heap();  // as the program does at its start
        app();
        p = std::make_unique<Pipeline>(test_settings(), with_quiet(speech), QORV_BENCH_ENGINE_DIR,
                                       fixtures(), QORV_BENCH_SILERO);
        if (!p->error.empty() || !p->wait_ready()) return "pipeline: " + p->error;
        client = std::make_unique<testutil::X11TestClient>(std::vector<std::string>{},
                                                           QORV_BENCH_X11_CLIENT);
        if (!client->wait_for("ready", 5000)) return "the X test client did not start";
        return {};
    }

    // One dictation to its end: pasted, in the history (entry `count`), its threads given time
    // to finish and release what they held.
    bool dictate_to_end(std::size_t count, std::chrono::milliseconds play_limit = 10s) {
        if (!p->dictate({kCtrl, kSpace}, nullptr, play_limit)) return false;
        if (!pasted(*client, 60s)) return false;
        serve_until([&] { return p->state->history.snapshot().size() >= count; }, 10s);
        serve_until([] { return false; }, 800ms);
        return p->state->history.snapshot().size() >= count;
    }
};

void BM_MemoryAfterDictations(benchmark::State& state) {
    Rig rig;
    if (auto why = rig.start(speechutil::speech_samples("Dzień dobry, to jest próba dyktowania."));
        !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    serve_until([] { return false; }, 1s);
    const double idle = status_mb("VmRSS");
    std::vector<double> over;
    for (auto _ : state) {
        for (std::size_t i = 1; i <= 20; ++i) {
            if (!rig.dictate_to_end(i)) {
                state.SkipWithError("a dictation did not end with a paste and an entry");
                return;
            }
            over.push_back(status_mb("VmRSS") - idle);
        }
    }
    state.counters["idle_mb"] = idle;
    state.counters["first_over_idle_mb"] = over.front();
    state.counters["second_over_idle_mb"] = over[1];
    state.counters["after_20_over_idle_mb"] = over.back();
}
BENCHMARK(BM_MemoryAfterDictations)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LongDictation(benchmark::State& state) {
    const auto speech =
        speechutil::speech_samples("Dzień dobry, to jest próba dłuższego dyktowania.");
    constexpr std::size_t kFive = 5 * 60 * 16000;
    std::vector<float> heard;
    while (!speech.empty() && heard.size() < kFive) {
        heard.insert(heard.end(), speech.begin(), speech.end());
        heard.insert(heard.end(), 16000, 0.0f);  // a pause the detector cuts at
    }
    heard.resize(kFive);
    Rig rig;
    if (auto why = rig.start(speech); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    // One short dictation first, so the one-time costs of the first are not counted here.
    if (!rig.dictate_to_end(1)) {
        state.SkipWithError("the first dictation did not end with a paste and an entry");
        return;
    }
    TestInputPlan plan;
    plan.data = test_input_bytes(heard);
    rig.p->audio->set_plan(std::move(plan));
    const double raw = double(kFive * sizeof(float)) / (1024.0 * 1024.0);
    for (auto _ : state) {
        const double idle = status_mb("VmRSS");
        reset_peak();
        if (!rig.dictate_to_end(2, 330s)) {
            state.SkipWithError("the dictation did not end with a paste and an entry");
            return;
        }
        const double peak = status_mb("VmHWM") - idle;
        state.counters["raw_mb"] = raw;
        state.counters["peak_over_idle_mb"] = peak;
        state.counters["peak_ratio"] = peak / raw;
        state.counters["kept_mb"] = status_mb("VmRSS") - idle;
    }
}
BENCHMARK(BM_LongDictation)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
