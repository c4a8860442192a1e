// needs:
// Records from the real default input device, through PortAudio and through the sound server's
// own client library. Where PulseAudio is installed and no sound server runs, the test starts
// a private one whose default source hears a null sink, and plays a tone into that sink; with
// no input device at all it is skipped. A server that goes away ends the stream with an error,
// and so does a microphone that goes away; a sink's monitor is never recorded in its place.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "audio/recorder.h"
#include "log.h"
#include "log_capture.h"
#include "sound_server.h"
#include "test_util.h"
#include "audio/wav.h"

namespace {

namespace fs = std::filesystem;
using testutil::PrivateSoundServer;
using testutil::spawn;

// Whether `done` comes true within ten seconds, looked at every 10 ms.
bool within_10s(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

struct HostCase {
    const char* name;
    std::shared_ptr<qorv::AudioHost> (*make)();
};

class Capture : public ::testing::TestWithParam<HostCase> {};

TEST_P(Capture, RecordsFromTheDefaultInputDevice) {
    PrivateSoundServer server;
    qorv::Microphone mic(GetParam().make());
    auto opened = qorv::open_microphone(mic);
    if (!opened.ok() && opened.error().message() == "no microphone")
        GTEST_SKIP() << "no default input device on this machine";
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    std::printf("recording from %s\n", server.sink().empty()
                                           ? "the machine's own default input device"
                                           : "a private PulseAudio null sink");

    std::atomic<int> levels{0};
    std::atomic<float> loudest{0.0f};
    mic.set_buffer_time(qorv::kRecordingBufferTime);  // as the program records
    qorv::begin_recording(*mic.buffer(), [&](float l) {
        ++levels;
        if (l > loudest.load()) loudest = l;
    });
    pid_t player = -1;
    testutil::TempDir dir;
    if (!server.sink().empty()) {
        // A 440 Hz tone of 1.5 s into the sink the microphone hears.
        std::vector<float> tone;
        for (int i = 0; i < 24000; ++i)
            tone.push_back(0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f));
        ASSERT_FALSE(qorv::write_wav(dir / "tone.wav", tone).has_value());
        player =
            spawn({"/usr/bin/paplay", "--device=" + server.sink(), (dir / "tone.wav").string()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    if (player > 0) {
        int st = 0;
        waitpid(player, &st, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's buffer drains
    }
    auto samples = qorv::take_samples(*mic.buffer());
    qorv::close_microphone(mic);
    EXPECT_FALSE(mic.is_open());

    // Two seconds at 16 kHz, give or take the device's buffering.
    EXPECT_GT(samples.size(), 16000u);
    EXPECT_LT(samples.size(), 48000u);
    EXPECT_GT(levels.load(), 20);
    if (server.sink().empty()) return;  // someone else's device: its sound is unknown

    // The tone arrived: loud, and about 440 crossings of zero upwards per second.
    float peak = 0;
    std::size_t first = samples.size(), last = 0, ups = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        if (std::fabs(samples[i]) > 0.2f) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_GT(peak, 0.3f);
    for (std::size_t i = first + 1; i <= last; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++ups;
    const double secs = static_cast<double>(last - first) / 16000.0;
    EXPECT_NEAR(secs, 1.5, 0.2);
    EXPECT_NEAR(ups / secs, 440.0, 15.0);
    EXPECT_EQ(loudest.load(), 1.0f);  // a tone at -6 dBFS reads full scale
}

INSTANTIATE_TEST_SUITE_P(Hosts, Capture,
                         ::testing::Values(HostCase{"PortAudio", qorv::make_portaudio_host},
                                           HostCase{"SoundServer", qorv::make_pulse_host}),
                         [](const auto& info) { return std::string(info.param.name); });

// The microphone goes away under a recording, in either back end and on either sound server:
// the stream is lost at once (the server's word, not a second of silence) and keeps nothing the
// server records in its place; with only the sink's monitor left the next open finds no
// microphone, and no stream of ours records the monitor. A move the user makes to another
// microphone goes on there.
struct LossCase {
    const char* name;
    std::shared_ptr<qorv::AudioHost> (*make)();
    testutil::SoundServerKind server;
};

class MicrophoneLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(MicrophoneLoss, AMicrophoneThatGoesAwayEndsTheStreamAtOnce) {
    using Unplug = PrivateSoundServer::Unplug;
    const bool pipewire = GetParam().server == testutil::SoundServerKind::PipeWire;
    if (pipewire && !fs::exists("/usr/bin/pipewire-pulse")) GTEST_SKIP() << "no PipeWire here";
    struct Row {
        const char* name;
        std::function<bool(PrivateSoundServer&)> change;
        const char* lost_because;  // none: the stream goes on
    } rows[] = {
        {"unplugged, the server falls back on its monitor",
         [](PrivateSoundServer& s) { return s.unplug(Unplug::EveryMicrophone); },
         "moved the recording to a sink's monitor"},
        {"unplugged, the server falls back on another microphone",
         [](PrivateSoundServer& s) { return s.unplug(Unplug::HearingMicrophone); },
         "source went away"},
        {"moved by the user to another microphone",
         [](PrivateSoundServer& s) { return s.move_client_recordings("qorv_quiet_mic"); }, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PrivateSoundServer server(GetParam().server);
        if (server.sink().empty() && !pipewire) GTEST_SKIP() << "no private PulseAudio server";
        ASSERT_FALSE(server.sink().empty())
            << "PipeWire did not start (it needs a D-Bus session): " << server.why();
        testutil::LogCapture logs("info");
        qorv::Microphone mic(GetParam().make());
        ASSERT_TRUE(qorv::open_microphone(mic).ok());
        mic.set_buffer_time(qorv::kRecordingBufferTime);
        qorv::begin_recording(*mic.buffer(), {});
        auto recorded = [&] { return qorv::recorded_so_far(*mic.buffer()).size(); };
        ASSERT_TRUE(within_10s([&] { return recorded() >= 1600; }))
            << "the stream delivers nothing";
        ASSERT_TRUE(r.change(server));
        if (!r.lost_because) {
            const std::size_t moved_at = recorded();
            EXPECT_TRUE(within_10s([&] { return recorded() >= moved_at + 8000; }));
            EXPECT_FALSE(mic.watch_stream());
            continue;
        }
        ASSERT_TRUE(within_10s([&] { return mic.stream_failed(); }));
        // Told once, in the server's words. (PipeWire may say the source went away before it
        // names the monitor it moved the stream to: lost at once all the same.)
        const auto told = logs.matching("qorv_voice::recorder] microphone: ");
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_TRUE(told[0].find(r.lost_because) != std::string::npos ||
                    (pipewire && told[0].find("source went away") != std::string::npos))
            << told[0];
        // What comes after the loss is not the microphone's.
        const std::size_t at_loss = recorded();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(recorded(), at_loss);
        qorv::take_samples(*mic.buffer());
        // Opened again, as standby does at once.
        auto again = qorv::open_microphone(mic);
        if (std::string(r.lost_because).find("monitor") != std::string::npos) {
            ASSERT_FALSE(again.ok());
            EXPECT_EQ(again.error().message(), qorv::kNoMicrophone) << again.error().chain();
            EXPECT_EQ(server.recorded_by_clients(), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(again.ok()) << again.error().chain();  // the other microphone
        }
        qorv::close_microphone(mic);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostsAndServers, MicrophoneLoss,
    ::testing::Values(LossCase{"PortAudioOnPulseAudio", qorv::make_portaudio_host,
                               testutil::SoundServerKind::PulseAudio},
                      LossCase{"SoundServerOnPulseAudio", qorv::make_pulse_host,
                               testutil::SoundServerKind::PulseAudio},
                      LossCase{"PortAudioOnPipeWire", qorv::make_portaudio_host,
                               testutil::SoundServerKind::PipeWire},
                      LossCase{"SoundServerOnPipeWire", qorv::make_pulse_host,
                               testutil::SoundServerKind::PipeWire}),
    [](const auto& info) { return std::string(info.param.name); });

// PortAudio reaches the server through ALSA's pulse plugin, which keeps the stream "running"
// when the server goes away and prints its errors, in a loop, on the standard error stream.
// The stream is taken for lost all the same (its own prints, or a second without sound), and
// the prints reach the log held back.
TEST(PortAudioCapture, ALostServerIsNoticedAndItsPrintsAreHeldBack) {
    PrivateSoundServer server;
    if (server.sink().empty()) GTEST_SKIP() << "no private PulseAudio server";
    testutil::LogCapture logs("info");
    qlog::capture_library_output("test::libraries");
    qorv::Microphone mic(qorv::make_portaudio_host());
    auto opened = qorv::open_microphone(mic);
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    qorv::begin_recording(*mic.buffer(), {});
    ASSERT_TRUE(within_10s([&] { return qorv::recorded_so_far(*mic.buffer()).size() >= 1600; }));
    ASSERT_FALSE(mic.watch_stream());

    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(within_10s([&] { return mic.watch_stream(); }));
    qorv::close_microphone(mic);
    // However long the plugin spun, a handful of lines per distinct print.
    EXPECT_LT(logs.matching("test::libraries]").size(), 40u);
}

// The sound server restarts under an open stream: the stream says so at once, instead of going
// quiet, and the next open reaches the new server.
TEST(SoundServerCapture, ALostServerEndsTheStreamAndTheNextOpenReachesTheNewOne) {
    PrivateSoundServer server;
    if (server.sink().empty()) GTEST_SKIP() << "no private PulseAudio server";
    qorv::Microphone mic(qorv::make_pulse_host());
    auto opened = qorv::open_microphone(mic);
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    ASSERT_FALSE(mic.stream_failed());

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(within_10s([&] { return mic.stream_failed(); }));

    opened = qorv::open_microphone(mic);
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    EXPECT_FALSE(mic.stream_failed());
    // It hears: the recording fills again.
    qorv::begin_recording(*mic.buffer(), {});
    EXPECT_TRUE(within_10s([&] { return qorv::recorded_so_far(*mic.buffer()).size() >= 8000; }));
    qorv::close_microphone(mic);
}

// On standby the sound server hands the program long buffers; at the press they become short
// ones. A word said 0.3 s before the press may still be on its way in the long buffer then: it
// reaches the recording whole, after the pre-roll, and nothing is dropped at the switch.
TEST(SoundServerCapture, AWordSaidJustBeforeThePressIsKeptWholeWithTheLongStandbyBuffers) {
    PrivateSoundServer server;
    if (server.sink().empty()) GTEST_SKIP() << "no private PulseAudio server";
    testutil::TempDir dir;
    // The word: 0.15 s of a 440 Hz tone.
    std::vector<float> tone;
    for (int i = 0; i < 2400; ++i)
        tone.push_back(0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f));
    ASSERT_FALSE(qorv::write_wav(dir / "word.wav", tone).has_value());

    qorv::Microphone mic(qorv::make_pulse_host());
    auto opened = qorv::open_microphone(mic);
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    auto pre_roll = [&] {
        std::lock_guard lock(mic.buffer()->mutex);
        return mic.buffer()->pre_roll.size();
    };
    ASSERT_TRUE(within_10s([&] { return pre_roll() >= qorv::kPreRollLimit; }))
        << "standby hears nothing";

    // A busy machine may press later than asked; a try whose word ended more than 0.4 s before
    // the press is made again (the word itself takes 0.15 s of the 0.6 s pre-roll).
    qorv::SampleView samples;
    bool in_time = false;
    for (int attempt = 0; attempt < 5 && !in_time; ++attempt) {
        const pid_t player =
            spawn({"/usr/bin/paplay", "--device=" + server.sink(), (dir / "word.wav").string()});
        ASSERT_GT(player, 0);
        int st = 0;
        bool ended = false;  // asked once more at the end: the second waitpid would find nothing
        ASSERT_TRUE(
            within_10s([&] { return ended = ended || waitpid(player, &st, WNOHANG) == player; }));
        const auto said = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(said + std::chrono::milliseconds(300));
        // The press, as the program does it.
        mic.set_buffer_time(qorv::kRecordingBufferTime);
        qorv::begin_recording(*mic.buffer(), {});
        in_time = std::chrono::steady_clock::now() - said < std::chrono::milliseconds(400);
        ASSERT_TRUE(within_10s([&] {
            return qorv::recorded_so_far(*mic.buffer()).size() >= qorv::kPreRollLimit + 8000;
        }));
        samples = qorv::take_samples(*mic.buffer());
        mic.set_buffer_time(qorv::kStandbyBufferTime);
    }
    qorv::close_microphone(mic);
    ASSERT_TRUE(in_time) << "the machine never pressed within 0.4 s of the word";

    std::size_t first = samples.size(), last = 0, ups = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.2f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, samples.size()) << "the word before the press was lost";
    for (std::size_t i = first + 1; i <= last; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++ups;
    // Whole: as long as it was said, with every cycle in it.
    EXPECT_NEAR(double(last - first) / 16000.0, 0.15, 0.01);
    EXPECT_NEAR(double(ups), 66.0, 2.0);
}

}  // namespace
