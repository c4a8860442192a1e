// needs:
// Where a long pass for an encoder-decoder model is cut: window counts by length, cuts moved
// to the quietest 100 ms within reach, and every sample in exactly one window.
#include "speech/decode_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qorv::SampleRange;

constexpr std::size_t kRate = 16000;

std::size_t at_secs(double secs) { return static_cast<std::size_t>(secs * kRate + 0.5); }

// Loud everywhere (0.5: its squares add up exactly, so equal spans tie exactly) but for the
// given stretches, which hold `level`.
struct Quiet {
    std::size_t start, end;
    float level;
};
std::vector<float> sound(std::size_t n, const std::vector<Quiet>& quiet = {}) {
    std::vector<float> s(n, 0.5f);
    for (const auto& q : quiet)
        for (std::size_t i = q.start; i < q.end; ++i) s[i] = q.level;
    return s;
}

TEST(DecodeWindows, LengthsCutsAndCoverage) {
    const std::size_t middle = at_secs(28.1) / 2;  // the even cut of a 28.1 s pass
    struct Row {
        const char* name;
        std::size_t length;
        std::vector<Quiet> quiet;
        std::vector<std::size_t> cuts;  // the window starts after the first
    } rows[] = {
        {"27.9 s stays whole", at_secs(27.9), {}, {}},
        {"28 s stays whole", at_secs(28.0), {}, {}},
        {"28.1 s: two windows cut at the even middle", at_secs(28.1), {}, {middle}},
        {"56 s: three windows of 18.7 s", at_secs(56.0), {}, {298666, 597333}},
        {"90 s: four windows of 22.5 s",
         at_secs(90.0),
         {},
         {at_secs(22.5), at_secs(45), at_secs(67.5)}},
        // A 200 ms pause 1.5 s before the middle: the zero spans nearest the middle end at the
        // pause's end, so the cut lands 50 ms before it.
        {"a cut inside speech moves to a pause",
         at_secs(28.1),
         {{middle - 24000 - 1600, middle - 24000 + 1600, 0.0f}},
         {middle - 24000 + 800}},
        {"a pause after the even cut",
         at_secs(28.1),
         {{middle + 8000, middle + 11200, 0.0f}},
         {middle + 8800}},
        // A softer stretch right at the middle loses to silence 1.8 s away.
        {"the quietest wins over the nearest",
         at_secs(28.1),
         {{middle - 1600, middle + 1600, 0.25f},
          {middle + 28800 - 1600, middle + 28800 + 1600, 0.0f}},
         {middle + 28800 - 800}},
        {"a pause 3 s away is out of reach",
         at_secs(28.1),
         {{middle - 48000 - 1600, middle - 48000 + 1600, 0.0f}},
         {middle}},
        {"each boundary finds its own pause",
         at_secs(90.0),
         {{at_secs(21.0), at_secs(21.3), 0.0f},
          {at_secs(46.5), at_secs(46.8), 0.0f},
          {at_secs(66.0), at_secs(66.3), 0.0f}},
         {at_secs(21.3) - 800, at_secs(46.5) + 800, at_secs(66.3) - 800}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto samples = sound(row.length, row.quiet);
        const auto windows = qorv::split_decode_windows(samples);
        ASSERT_EQ(windows.size(), row.cuts.size() + 1);
        std::size_t at = 0;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(windows[i].start, at) << "a sample lost or decoded twice";
            EXPECT_GT(windows[i].size(), 10 * kRate);
            EXPECT_LE(windows[i].size(), qorv::kMaxWindowSamples);
            if (i > 0) {
                EXPECT_EQ(windows[i].start, row.cuts[i - 1]);
            }
            at = windows[i].end;
        }
        EXPECT_EQ(at, row.length);
    }
}

TEST(DecodeWindows, ShortAndEmptyPassesAreOneWindow) {
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{79}, qorv::kMaxWindowSamples}) {
        SCOPED_TRACE(n);
        std::vector<float> s(n, 0.5f);
        EXPECT_EQ(qorv::split_decode_windows(s), (std::vector<SampleRange>{{0, n}}));
    }
}

TEST(DecodeWindows, NoWindowTooLongAtAnyLength) {
    // Every length from just over one window to two minutes, in 0.7 s steps, in silence and in
    // sound: the windows always fit the model and cover the pass once.
    for (std::size_t n = qorv::kMaxWindowSamples + 1; n < 120 * kRate; n += at_secs(0.7)) {
        for (float level : {0.0f, 0.5f}) {
            std::vector<float> s(n, level);
            const auto windows = qorv::split_decode_windows(s);
            std::size_t at = 0;
            for (const auto& w : windows) {
                ASSERT_EQ(w.start, at) << n;
                ASSERT_LE(w.size(), qorv::kMaxWindowSamples) << n;
                at = w.end;
            }
            ASSERT_EQ(at, n);
        }
    }
}

}  // namespace
