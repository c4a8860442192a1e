// needs:
// Plays through PortAudio's real default output device with the player. The private sound
// server's default source hears its default sink, so the microphone records what was played;
// without that server (a machine's own devices) the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "audio/output.h"
#include "player/player.h"
#include "audio/recorder.h"
#include "sound_server.h"

namespace {

// Waits up to five seconds for `done` over what the microphone has recorded so far.
bool wait_for_recording(const qorv::Microphone& mic,
                        const std::function<bool(const std::vector<float>&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (done(qorv::recorded_so_far(*mic.buffer()).to_vector())) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The 20 ms frames of a 16 kHz recording in which the tone sounds.
constexpr std::size_t kFrame = 320;
bool sounding(const std::vector<float>& s, std::size_t frame) {
    double sum = 0;
    for (std::size_t i = frame * kFrame; i < (frame + 1) * kFrame; ++i) sum += s[i] * s[i];
    return std::sqrt(sum / kFrame) > 0.1;
}

TEST(PortAudioPlayback, ThePlayerIsHeardOnTheDefaultOutput) {
    testutil::PrivateSoundServer server;
    if (server.sink().empty()) GTEST_SKIP() << "no private sound server to listen to";

    auto host = audio::make_portaudio_output_host();
    auto spawned = player::spawn_player(host);
    ASSERT_TRUE(spawned) << spawned.error().chain();
    player::Player& p = spawned.value();

    qorv::Microphone mic(qorv::make_portaudio_host());
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    qorv::begin_recording(*mic.buffer(), [](float) {});
    // The capture runs before anything plays.
    ASSERT_TRUE(wait_for_recording(mic, [](const auto& s) { return s.size() >= 2 * kFrame; }));

    // One second of 440 Hz at the voice rate; the output converts it to the device's rate.
    std::vector<float> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 22050.0f);
    player::enqueue_samples(p, tone, 22050);
    // Heard to its end: sounding frames, then a quarter of a second of quiet after them.
    const auto heard_whole = [](const std::vector<float>& s) {
        std::size_t frames = s.size() / kFrame, last = frames;
        for (std::size_t f = 0; f < frames; ++f)
            if (sounding(s, f)) last = f;
        return last < frames && frames - last > 12;
    };
    EXPECT_TRUE(wait_for_recording(mic, heard_whole)) << "the tone was not heard to its end";
    EXPECT_FALSE(p.is_playing());
    const auto samples = qorv::take_samples(*mic.buffer()).to_vector();
    qorv::close_microphone(mic);

    // The pitch from the periods between rising zero crossings in the frames that sound. A gap a
    // loaded machine leaves in the sound (an underrun) lengthens neither the tone nor a period:
    // the interval across it is far from the median and is left out.
    std::vector<double> periods;
    std::size_t frames = 0, last_up = 0;
    for (std::size_t f = 0; f < samples.size() / kFrame; ++f) {
        if (!sounding(samples, f)) {
            last_up = 0;
            continue;
        }
        ++frames;
        for (std::size_t i = std::max<std::size_t>(f * kFrame, 1); i < (f + 1) * kFrame; ++i) {
            if (samples[i - 1] >= 0.0f || samples[i] < 0.0f) continue;
            if (last_up) periods.push_back(static_cast<double>(i - last_up));
            last_up = i;
        }
    }
    ASSERT_GT(frames, 0u) << "nothing was heard";
    const double secs = static_cast<double>(frames * kFrame) / 16000.0;
    EXPECT_NEAR(secs, 1.0, 0.15);
    ASSERT_GT(periods.size(), 100u) << "no steady tone was heard";
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    std::size_t kept = 0;
    for (double d : periods)
        if (d > 0.75 * median && d < 1.25 * median) sum += d, ++kept;
    EXPECT_NEAR(16000.0 * static_cast<double>(kept) / sum, 440.0, 15.0);
}

}  // namespace
