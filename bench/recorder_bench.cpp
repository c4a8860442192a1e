// Cost of the capture callback on the audio thread: one 10 ms block at 48 kHz stereo into a
// running recording with a level callback. The worst of 10,000 calls is what the audio
// thread must never exceed (a block lasts 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/recorder.h"

namespace {

constexpr int kCalls = 10000;
constexpr std::size_t kFrames = 480;  // 10 ms at 48 kHz

// Shared by the float and the 16-bit benchmark: `T` is the sample type and `feed` the matching
// recorder function. The worst and the mean come from its own clock readings around each call, not
// from the benchmark's timer.
template <typename T, typename Feed>
void run_blocks(benchmark::State& state, const std::vector<T>& block, Feed feed) {
    // Declared outside the loop because the level callback keeps a reference to it, so it has to
    // outlive each iteration's buffer.
    std::atomic<float> last{0.0f};
    double worst = 0.0;
    double total = 0.0;
    long calls = 0;
    for (auto _ : state) {
        qorv::RecorderBuffer buffer;
        buffer.step = 3.0;
        buffer.pre_roll.set_limit(qorv::kPreRollLimit);
        qorv::begin_recording(buffer,
                              [&last](float l) { last.store(l, std::memory_order_relaxed); });
        // All calls feed one recording, 10,000 × 10 ms = 100 s of audio, so costs that appear only
        // as a recording gets longer can show up in the worst call.
        for (int i = 0; i < kCalls; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            feed(buffer, std::span<const T>(block), 2, qorv::kLevelWindow);
            const auto t1 = std::chrono::steady_clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            worst = std::max(worst, ns);
            total += ns;
            ++calls;
        }
        // Taking the samples out falls outside the per-call clock readings, so it affects neither
        // worst_us nor mean_us.
        benchmark::DoNotOptimize(qorv::take_samples(buffer));
    }
    state.counters["worst_us"] = worst / 1000.0;
    state.counters["mean_us"] = total / static_cast<double>(calls) / 1000.0;
    state.counters["calls"] = static_cast<double>(calls);
}

void BM_CaptureBlock48kStereoF32(benchmark::State& state) {
    std::vector<float> block;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const float v = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
        // Left and right are interleaved, so 480 frames make 960 values, matching the channel
        // count of 2 passed to `feed`.
        block.push_back(v);
        block.push_back(-v);
    }
    run_blocks(state, block, qorv::recorder_data_f32);
}
// A single iteration already holds 10,000 calls. Each repetition runs the function again with
// fresh totals, giving three separate worst values.
BENCHMARK(BM_CaptureBlock48kStereoF32)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_CaptureBlock48kStereoI16(benchmark::State& state) {
    std::vector<std::int16_t> block;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const auto v = static_cast<std::int16_t>(9000 * std::sin(static_cast<float>(i) * 0.05f));
        block.push_back(v);
        // Negating promotes to int, hence the cast back; values stay within ±9000, so it cannot
        // overflow.
        block.push_back(static_cast<std::int16_t>(-v));
    }
    run_blocks(state, block, qorv::recorder_data_i16);
}
BENCHMARK(BM_CaptureBlock48kStereoI16)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
