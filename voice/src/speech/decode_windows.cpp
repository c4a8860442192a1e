#include "speech/decode_windows.h"

#include <algorithm>

namespace qorv {
namespace {

// The middle of the quietest 100 ms whose middle lies within kCutSearchSamples of `target`;
// nearer middles are tried first, so a later one wins only when it is strictly quieter.
std::size_t quietest_cut(std::span<const float> s, std::size_t target) {
    constexpr std::size_t half = kQuietSpanSamples / 2;
    const std::size_t lo = std::max(target - std::min(target, kCutSearchSamples), half);
    const std::size_t hi = std::min(target + kCutSearchSamples, s.size() - half);
    if (lo > hi) return target;
    // Sums of squares from lo - half on, so any 100 ms energy is one subtraction.
    std::vector<double> sums(hi - lo + 2 * half + 1, 0.0);
    for (std::size_t i = 0; i + 1 < sums.size(); ++i) {
        const double v = s[lo - half + i];
        sums[i + 1] = sums[i] + v * v;
    }
    auto energy = [&](std::size_t c) { return sums[c - lo + 2 * half] - sums[c - lo]; };
    std::size_t best = std::clamp(target, lo, hi);
    double best_energy = energy(best);
    auto consider = [&](std::size_t c) {
        if (c < lo || c > hi) return;
        if (const double e = energy(c); e < best_energy) {
            best = c;
            best_energy = e;
        }
    };
    for (std::size_t d = 1; d <= kCutSearchSamples; ++d) {
        if (d <= target) consider(target - d);
        consider(target + d);
    }
    return best;
}

}  // namespace

std::vector<SampleRange> split_decode_windows(std::span<const float> samples) {
    const std::size_t n = samples.size();
    if (n <= kMaxWindowSamples) return {{0, n}};
    const std::size_t even = kMaxWindowSamples - 2 * kCutSearchSamples;
    const std::size_t count = (n + even - 1) / even;
    std::vector<SampleRange> out;
    std::size_t start = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t cut = quietest_cut(samples, n / count * i + n % count * i / count);
        out.push_back({start, cut});
        start = cut;
    }
    out.push_back({start, n});
    return out;
}

}  // namespace qorv
