// Recognition latency on 12 espeak-ng recordings of 5 to 60 s, with the fixture models of both
// kinds the catalog offers: the transducer (arg 0) and the encoder-decoder (arg 1), whose passes
// over 28 s go in windows.
//  - AfterRelease/Streaming vs AfterRelease/Whole: the time from the end of the recording to the
//    final text; with streaming it must stay nearly flat as the recording grows. The streaming
//    rows report `ratio` = streaming / whole pass of the same recording and kind.
//  - OursVsDirect: recognize_samples against the same engine calls made directly (ratio <= 1.05,
//    transducer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "speech/asr.h"
#include "direct_engine.h"
#include "speech_util.h"
#include "speech/streaming.h"
#include "bench_env.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchenv::engine_dir;
using benchenv::env_or;
using benchenv::fixtures;

fs::path silero() { return env_or("SILERO_VAD_MODEL", QORV_BENCH_SILERO); }

constexpr int kRecordings = 12;

float length_secs(int i) { return 5.0f * static_cast<float>(i + 1); }

// Sentences with 0.8 s pauses, cut to the length of recording i.
const std::vector<float>& recording(int i) {
    static std::vector<std::vector<float>> all = [] {
        auto sentence = speechutil::speech_samples("Dzień dobry, to jest krótki test dyktowania.");
        std::vector<std::vector<float>> out;
        for (int k = 0; k < kRecordings; ++k) {
            size_t n = static_cast<size_t>(length_secs(k) * 16000.0f);
            std::vector<float> r;
            while (r.size() < n) {
                r.insert(r.end(), sentence.begin(), sentence.end());
                r.insert(r.end(), 12800, 0.0f);
            }
            r.resize(n);
            out.push_back(std::move(r));
        }
        return out;
    }();
    return all[static_cast<size_t>(i)];
}

constexpr const char* kKindFolders[] = {"asr", "asr-whisper"};

// One recogniser per fixture kind, loaded on first use.
qorv::Recognizer& recognizer(int kind = 0) {
    static std::map<int, qorv::Recognizer> loaded;
    if (auto it = loaded.find(kind); it != loaded.end()) return it->second;
    auto files = qorv::scan_asr_model_files(fixtures() / kKindFolders[kind]);
    auto rec =
        files ? qorv::load_offline_recognizer(engine_dir(), files.value(), 1, qorv::kProviderCpu)
              : qorv::Result<qorv::Recognizer>(files.error());
    if (!rec) {
        std::fprintf(stderr, "%s\n", rec.error().chain().c_str());
        std::abort();
    }
    return loaded.emplace(kind, std::move(rec.value())).first->second;
}

std::string recognise(std::span<const float> s, int kind = 0) {
    auto t = qorv::recognize_samples(recognizer(kind), s);
    return t ? t.value() : std::string();
}

double whole_pass_secs(std::span<const float> s, int kind) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(recognise(s, kind));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_AfterRelease_Whole(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto& samples = recording(static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(recognise(samples, kind));
    state.counters["audio_s"] = static_cast<double>(samples.size()) / 16000.0;
}

void BM_AfterRelease_Streaming(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto& samples = recording(static_cast<int>(state.range(1)));
    auto decode = [kind](std::span<const float> s) { return recognise(s, kind); };
    double streaming = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The recording as the worker sees it: 120 ms polls while the user speaks.
        auto vad = qorv::load_vad_api(engine_dir(), silero());
        if (!vad) {
            state.SkipWithError(vad.error().chain().c_str());
            return;
        }
        qorv::StreamCutter cutter(vad.value(), decode);
        const qorv::SampleView whole(samples);
        while (cutter.consumed() < whole.size())
            cutter.feed(
                whole.subview(0, std::min<std::size_t>(cutter.consumed() + 1920, whole.size())));
        state.ResumeTiming();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(cutter.finish(whole));
        streaming += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["audio_s"] = static_cast<double>(samples.size()) / 16000.0;
    const double whole = whole_pass_secs(samples, kind);
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio"] = whole > 0 && n > 0 ? streaming / n / whole : 0.0;
}

void BM_OursVsDirect(benchmark::State& state) {
    // The same recognition with the engine called by hand, without our wrapper.
    static benchengine::DirectEngine direct(
        engine_dir(), qorv::scan_asr_model_files(fixtures() / "asr").value(), 1);
    const auto& samples = recording(static_cast<int>(state.range(1)));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(recognise(samples));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(direct(samples));
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000.0;
    state.counters["direct_ms"] = theirs / n * 1000.0;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
}

// Arguments: the kind (0 transducer, 1 encoder-decoder) and the recording.
void both_kinds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "recording"});
    for (int kind = 0; kind < 2; ++kind)
        for (int i = 0; i < kRecordings; ++i) b->Args({kind, i});
}

void transducer(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "recording"});
    for (int i = 0; i < kRecordings; ++i) b->Args({0, i});
}

BENCHMARK(BM_AfterRelease_Whole)->Apply(both_kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterRelease_Streaming)->Apply(both_kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursVsDirect)->Apply(transducer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
