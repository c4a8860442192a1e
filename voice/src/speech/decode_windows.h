#pragma once
// Where a recognition pass may be cut: an encoder-decoder (Whisper) model reads at most its
// first 30 s and drops the rest, so a longer pass is decoded in windows cut at quiet moments.
// Pure sample arithmetic, free of the engine.
#include <cstddef>
#include <span>
#include <vector>

namespace qorv {

inline constexpr std::size_t kMaxWindowSamples = 28 * 16000;  // 28 s, under the model's 30 s
inline constexpr std::size_t kCutSearchSamples = 2 * 16000;   // a cut may move 2 s either way
inline constexpr std::size_t kQuietSpanSamples = 1600;        // 100 ms judged at once

// One window of samples; `end` is exclusive.
struct SampleRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    bool operator==(const SampleRange&) const = default;
};

// Windows covering `samples` in order, each sample exactly once. Up to kMaxWindowSamples
// stay one window. Longer passes get the fewest equal windows of at most 24 s, and each cut
// then moves to the middle of the quietest 100 ms (lowest RMS, the level the recorder shows)
// within 2 s of it, so no window exceeds 28 s and none is shorter than 10 s. Among equally
// quiet spans the one nearest the even cut wins.
std::vector<SampleRange> split_decode_windows(std::span<const float> samples);

}  // namespace qorv
