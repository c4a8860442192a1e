// needs:
// Plays through PortAudio's real default output device with the player. The private sound
// server's default source hears its default sink, so the microphone records what was played;
// without that server (a machine's own devices) the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/output.h"
#include "player/player.h"
#include "dictation/recorder.h"
#include "sound_server.h"

namespace {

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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // One second of 440 Hz at the voice rate; the output converts it to the device's rate.
    std::vector<float> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 22050.0f);
    player::enqueue_samples(p, tone, 22050);
    const auto t0 = std::chrono::steady_clock::now();
    while (p.is_playing() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(p.is_playing());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server's buffers drain
    auto samples = qorv::take_samples(*mic.buffer());
    qorv::close_microphone(mic);

    std::size_t first = samples.size(), last = 0, ups = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.2f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last) << "nothing was heard";
    for (std::size_t i = first + 1; i <= last; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++ups;
    const double secs = static_cast<double>(last - first) / 16000.0;
    EXPECT_NEAR(secs, 1.0, 0.15);
    EXPECT_NEAR(ups / secs, 440.0, 15.0);
}

}  // namespace
