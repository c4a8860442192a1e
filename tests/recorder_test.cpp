// needs:
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "audio/recorder.h"
#include "dictation/recording_end.h"
#include "audio/test_audio_device.h"

namespace {

using qorv::RecorderBuffer;

// Runs one input through a fresh buffer as a recording right after an open at `rate`.
template <typename T, typename Feed>
std::vector<float> resample(double rate, const std::vector<T>& input, std::uint16_t channels,
                            Feed feed) {
    RecorderBuffer b;
    b.step = rate / 16000.0;
    qorv::begin_recording(b, {});
    feed(b, std::span<const T>(input), channels, qorv::kLevelWindow);
    return qorv::take_samples(b).to_vector();
}

std::vector<float> resample_f32(double rate, const std::vector<float>& input,
                                std::uint16_t channels = 1) {
    return resample(rate, input, channels, qorv::recorder_data_f32);
}

TEST(Resampler, At16kHzTheFirstFrameGivesTwoOutputs) {
    const std::vector<float> in = {0.5f, -0.25f, 0.125f, 0.75f, -1.0f};
    EXPECT_EQ(resample_f32(16000, in),
              (std::vector<float>{0.0f, 0.5f, -0.25f, 0.125f, 0.75f, -1.0f}));
}

TEST(Resampler, At48kHzEveryThirdFrame) {
    std::vector<float> in;
    for (int i = 0; i < 12; ++i) in.push_back(static_cast<float>(i + 1) / 16.0f);
    // Position 0 is the value before the first frame; then frames 2, 5, 8, 11.
    EXPECT_EQ(resample_f32(48000, in), (std::vector<float>{0.0f, in[2], in[5], in[8], in[11]}));
}

TEST(Resampler, At44100HzStereoInterpolatesFrameAverages) {
    std::vector<float> in;
    std::vector<float> avg;
    for (int f = 0; f < 14; ++f) {
        const float l = static_cast<float>(f % 5) / 8.0f;
        const float r = static_cast<float>((f * 3) % 7) / -16.0f;
        in.push_back(l);
        in.push_back(r);
        avg.push_back((l + r) / 2.0f);
    }
    auto lerp = [&](int frame, double phase) {
        return avg[frame - 1] + static_cast<float>(phase) * (avg[frame] - avg[frame - 1]);
    };
    // Step 2.75625: the phase at each frame that gives an output.
    const std::vector<float> want = {0.0f,
                                     lerp(2, 0.75625),
                                     lerp(5, 0.5125),
                                     lerp(8, 0.26875),
                                     lerp(11, 0.025),
                                     lerp(13, 0.78125)};
    EXPECT_EQ(resample_f32(44100, in, 2), want);

    // A second of input gives 16 000 outputs, give or take the last position.
    std::vector<float> second(44100 * 2, 0.25f);
    const auto out = resample_f32(44100, second, 2);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 1.0);
}

TEST(Resampler, AtMostEightOutputsPerFrame) {
    // 1 kHz: sixteen positions per frame, of which eight are given.
    const std::vector<float> in = {0.5f, 1.0f};
    std::vector<float> want;
    for (int i = 0; i < 8; ++i) want.push_back(static_cast<float>(i * 0.0625) * 0.5f);
    for (int i = 1; i <= 8; ++i) want.push_back(0.5f + static_cast<float>(i * 0.0625) * 0.5f);
    EXPECT_EQ(resample_f32(1000, in), want);
}

TEST(Resampler, IntegerFormats) {
    const float q = 1.0f / 32768.0f;
    const auto i16 = resample(16000, std::vector<std::int16_t>{-32768, 16384, -8192, 32767, 0}, 1,
                              qorv::recorder_data_i16);
    EXPECT_EQ(i16, (std::vector<float>{0.0f, -1.0f, 0.5f, -0.25f, 32767 * q, 0.0f}));
    const auto u16 = resample(16000, std::vector<std::uint16_t>{0, 32768, 49152, 65535, 16384}, 1,
                              qorv::recorder_data_u16);
    EXPECT_EQ(u16, (std::vector<float>{0.0f, -1.0f, 0.0f, 0.5f, 32767 * q, -0.5f}));
    // Stereo integers are mixed after the conversion.
    const auto st = resample(16000, std::vector<std::int16_t>{16384, -16384, 16384, 0}, 2,
                             qorv::recorder_data_i16);
    EXPECT_EQ(st, (std::vector<float>{0.0f, 0.0f, 0.25f}));
    const auto su = resample(16000, std::vector<std::uint16_t>{65535, 0, 49152, 49152}, 2,
                             qorv::recorder_data_u16);
    EXPECT_EQ(su, (std::vector<float>{0.0f, (32767 * q - 1.0f) / 2.0f, 0.5f}));
}

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i + 1) / static_cast<float>(n + 1);
    return v;
}

TEST(PreRoll, KeepsTheNewest9600SamplesForTheRecording) {
    RecorderBuffer b;
    b.pre_roll.set_limit(qorv::kPreRollLimit);
    b.phase = 1.0;  // steady state: one output per frame
    const auto in = ramp(12000);
    for (std::size_t at = 0; at < in.size(); at += 160)
        qorv::recorder_data_f32(b, std::span<const float>(in).subspan(at, 160), 1);
    EXPECT_EQ(b.pre_roll.size(), 9600u);
    EXPECT_TRUE(b.samples.empty());

    qorv::begin_recording(b, {});
    EXPECT_EQ(b.pre_roll.size(), 0u);
    EXPECT_EQ(b.samples.view().to_vector(), std::vector<float>(in.end() - 9600, in.end()));

    const std::vector<float> more = {0.5f, 0.25f};
    qorv::recorder_data_f32(b, more, 1);
    auto taken = qorv::take_samples(b);
    ASSERT_EQ(taken.size(), 9602u);
    EXPECT_EQ(taken.back(), 0.25f);
    EXPECT_TRUE(b.samples.empty());
    EXPECT_FALSE(b.recording);

    // After the recording, input goes to the pre-roll again.
    qorv::recorder_data_f32(b, more, 1);
    EXPECT_EQ(b.pre_roll.size(), 2u);
    EXPECT_TRUE(qorv::take_samples(b).empty());
}

// A recording that begins late (a busy machine got to the press late) still starts 0.6 s before
// the press: what came after it belongs to the recording too. Without a press time, or with one
// after everything that came, it starts with the newest 0.6 s; with one older than all that is
// kept, with all of it.
TEST(PreRoll, ReachesBackFromThePressHoweverLateTheRecordingBegins) {
    const auto in = ramp(28800);  // in blocks of 160
    const std::size_t before_press = 12000;
    struct Row {
        const char* name;
        enum { None, AtThePress, LongBefore, AfterAll } press;
        std::size_t first;  // index in `in` of the recording's first sample
    } rows[] = {
        {"the press 0.5 s before the recording began", Row::AtThePress,
         before_press - qorv::kPreRollLimit},
        {"no press time", Row::None, in.size() - qorv::kPreRollLimit},
        {"a press after all that came", Row::AfterAll, in.size() - qorv::kPreRollLimit},
        {"a press before all that is kept", Row::LongBefore, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RecorderBuffer b;
        b.pre_roll.set_limit(qorv::kPreRollRing);
        b.phase = 1.0;  // steady state: one output per frame
        const auto long_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto feed = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; at += 160)
                qorv::recorder_data_f32(b, std::span<const float>(in).subspan(at, 160), 1);
        };
        feed(0, before_press);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto pressed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        feed(before_press, in.size());  // while the program was busy elsewhere
        std::optional<std::chrono::steady_clock::time_point> at;
        if (r.press == Row::AtThePress) at = pressed;
        if (r.press == Row::LongBefore) at = long_before;
        if (r.press == Row::AfterAll) at = std::chrono::steady_clock::now();
        qorv::begin_recording(b, {}, at);
        EXPECT_EQ(qorv::take_samples(b).to_vector(),
                  std::vector<float>(in.begin() + r.first, in.end()));
    }
}

TEST(PreRoll, RingOrderAfterWrapping) {
    qorv::SampleRing r;
    r.set_limit(3);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) r.push(v);
    EXPECT_EQ(r.to_vector(), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    qorv::SampleRing none;  // limit 0 keeps nothing
    none.push(1.0f);
    EXPECT_EQ(none.size(), 0u);
}

struct LevelLog {
    std::mutex m;
    std::vector<float> levels;
    qorv::LevelCallback callback() {
        return [this](float l) {
            std::lock_guard lock(m);
            levels.push_back(l);
        };
    }
};

TEST(LevelMeter, Levels) {
    struct Row {
        const char* name;
        std::vector<std::vector<float>> calls;  // input of each callback call, 16 kHz mono
        std::vector<float> want;                // levels reported
    };
    auto constant = [](std::size_t n, float v) { return std::vector<float>(n, v); };
    auto joined = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Row> rows = {
        {"-14 dB reads 1", {constant(533, 0.2f)}, {1.0f}},
        {"silence reads 0", {constant(533, 0.0f)}, {0.0f}},
        {"-35 dB reads 0.5", {constant(533, std::pow(10.0f, -35.0f / 20.0f))}, {0.5f}},
        {"-60 dB reads 0", {constant(533, 0.001f)}, {0.0f}},
        {"window spans two calls", {constant(300, 0.2f), constant(233, 0.2f)}, {1.0f}},
        {"short of a window", {constant(532, 0.2f)}, {}},
        {"one level per call, the last",
         {joined(constant(533, 0.2f), constant(533, 0.0f))},
         {0.0f}},
        {"every full window in its call",
         {constant(533, 0.0f), constant(600, 0.2f), constant(500, 0.2f)},
         {0.0f, 1.0f, 1.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecorderBuffer b;
        b.phase = 1.0;
        LevelLog log;
        qorv::begin_recording(b, log.callback());
        for (const auto& c : row.calls) qorv::recorder_data_f32(b, c, 1);
        ASSERT_EQ(log.levels.size(), row.want.size());
        for (std::size_t i = 0; i < row.want.size(); ++i)
            EXPECT_NEAR(log.levels[i], row.want[i], 1e-4f);
    }
}

TEST(LevelMeter, WindowCountsWithoutCallbackAndRestartsAtBegin) {
    RecorderBuffer b;
    b.phase = 1.0;
    qorv::begin_recording(b, {});
    qorv::recorder_data_f32(b, std::vector<float>(600, 0.2f), 1);
    EXPECT_EQ(b.level_count, 600u - 533u);  // the window closed without a callback
    LevelLog log;
    qorv::begin_recording(b, log.callback());
    EXPECT_EQ(b.level_count, 0u);
    qorv::recorder_data_f32(b, std::vector<float>(500, 0.2f), 1);
    EXPECT_TRUE(log.levels.empty());
    qorv::recorder_data_f32(b, std::vector<float>(33, 0.2f), 1);
    EXPECT_EQ(log.levels.size(), 1u);
    EXPECT_FLOAT_EQ(qorv::level_from_rms(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(qorv::level_from_rms(1.0f), 1.0f);
}

// Log records captured for one test.
struct CapturedLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    CapturedLog() {
        qlog::init("info", qlog::ColorStyle::Never, [l = lines, m = m](std::string_view line) {
            std::lock_guard lock(*m);
            l->emplace_back(line);
        });
    }
    bool has(const std::string& part) const {
        std::lock_guard lock(*m);
        for (const auto& l : *lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::size_t count(const std::string& part) const {
        std::lock_guard lock(*m);
        return std::size_t(std::count_if(lines->begin(), lines->end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
};

qorv::TestInputPlan plan_f32(std::uint32_t rate, std::uint16_t channels,
                             const std::vector<float>& v, bool realtime = false) {
    qorv::TestInputPlan p;
    p.config = {rate, channels, qorv::SampleFormat::F32};
    p.data = qorv::test_input_bytes(v);
    p.realtime = realtime;
    return p;
}

TEST(Microphone, OpenFailures) {
    struct Row {
        const char* name;
        qorv::TestInputPlan plan;
        std::string message;
    };
    auto with = [](auto change) {
        qorv::TestInputPlan p;
        change(p);
        return p;
    };
    std::vector<Row> rows = {
        {"no device", with([](auto& p) { p.has_device = false; }), "no microphone"},
        {"host error", with([](auto& p) { p.device_error = "host is gone"; }), "host is gone"},
        {"config error", with([](auto& p) { p.config_error = "no default configuration"; }),
         "no default configuration"},
        {"build error", with([](auto& p) { p.build_error = "device busy"; }), "device busy"},
        {"start error", with([](auto& p) { p.start_error = "cannot start"; }), "cannot start"},
        {"rate 0", with([](auto& p) { p.config.sample_rate = 0; }),
         "the microphone reports a sample rate of 0"},
    };
    for (auto f : {qorv::SampleFormat::I8, qorv::SampleFormat::I32, qorv::SampleFormat::I64,
                   qorv::SampleFormat::U8, qorv::SampleFormat::U32, qorv::SampleFormat::U64,
                   qorv::SampleFormat::F64}) {
        qorv::TestInputPlan p;
        p.config.format = f;
        rows.push_back(
            {"format", p,
             "unsupported microphone format " + std::string(qorv::sample_format_name(f))});
    }
    for (auto& row : rows) {
        SCOPED_TRACE(row.name + std::string(" ") + row.message);
        auto host = std::make_shared<qorv::TestAudioHost>(row.plan);
        qorv::Microphone mic(host);
        mic.buffer()->samples.start();  // a failed open keeps the recorded samples
        mic.buffer()->samples.push(0.5f);
        auto s = qorv::open_microphone(mic);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message(), row.message);
        EXPECT_FALSE(mic.is_open());
        EXPECT_EQ(host->streams_alive(), 0);
        EXPECT_EQ(mic.buffer()->samples.view().to_vector(), std::vector<float>{0.5f});
    }
}

TEST(Microphone, OpenIsKeptWhileHealthyAndRebuiltAfterAnError) {
    CapturedLog log;
    auto host = std::make_shared<qorv::TestAudioHost>(plan_f32(16000, 1, ramp(16000)));
    qorv::Microphone mic(host);
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    ASSERT_TRUE(host->wait_played());
    std::vector<float> pre = mic.buffer()->pre_roll.to_vector();
    // A second of input is kept whole (the value before the first frame too): the ring reaches
    // back past the pre-roll, for a press the program gets to late.
    EXPECT_EQ(pre.size(), 16001u);
    EXPECT_EQ(pre.back(), ramp(16000).back());

    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    EXPECT_EQ(host->streams_built(), 1);
    EXPECT_EQ(mic.buffer()->pre_roll.to_vector(), pre);

    // A stream that reports an error is replaced by the next open.
    auto failing = plan_f32(16000, 1, ramp(1600));
    failing.error_after_blocks = 2;
    host->set_plan(failing);
    qorv::close_microphone(mic);
    EXPECT_EQ(mic.buffer()->pre_roll.size(), 0u);
    EXPECT_EQ(host->streams_alive(), 0);
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    ASSERT_TRUE(host->wait_played());
    EXPECT_TRUE(mic.stream_failed());
    EXPECT_TRUE(log.has("WARN  qorv_voice::recorder] microphone: device unplugged"));
    host->set_plan(plan_f32(16000, 1, ramp(160)));
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    EXPECT_EQ(host->streams_built(), 3);
    EXPECT_FALSE(mic.stream_failed());
    EXPECT_EQ(host->streams_alive(), 1);
}

// Once a stream has failed, what it still delivers is not kept: the sound server may have moved
// it to a sink's monitor, which hears what the computer plays.
TEST(Microphone, AFailedStreamsSoundIsNotKept) {
    CapturedLog log;
    auto plan = plan_f32(16000, 1, ramp(1600), false);
    plan.error_after_blocks = 3;
    auto host = std::make_shared<qorv::TestAudioHost>(plan);
    qorv::Microphone mic(host);
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    ASSERT_TRUE(host->wait_played());
    EXPECT_TRUE(mic.stream_failed());
    // The value before the first frame, then the three blocks before the error.
    auto kept = ramp(1600);
    kept.resize(3 * 160);
    kept.insert(kept.begin(), 0.0f);
    EXPECT_EQ(mic.buffer()->pre_roll.to_vector(), kept);
}

// A sink's monitor hears the computer's own sound and is never the microphone, whatever it is
// called; the server's default is, when it is a real input, and nothing else takes its place.
TEST(MicrophoneChoice, NeverASinksMonitor) {
    using qorv::ServerSource;
    const ServerSource mic{"alsa_input.usb-headset", false, "sound"};
    const ServerSource monitor{"alsa_output.speakers.monitor", true, "monitor"};
    const ServerSource monitor_by_class{"vspk.monitor", false, "monitor"};
    const ServerSource monitor_by_index{"speakers-listener", true, ""};
    const ServerSource filter{"qorv_test_mic", false, "filter"};
    const ServerSource camera{"alsa_input.webcam", false, "sound"};
    struct Row {
        const char* name;
        std::string default_source;
        std::vector<ServerSource> sources;
        std::optional<std::string> chosen;
    } rows[] = {
        {"a microphone as the default", mic.name, {monitor, mic}, mic.name},
        {"a virtual microphone over another source", filter.name, {monitor, filter}, filter.name},
        {"a sink's monitor as the default", monitor.name, {monitor}, std::nullopt},
        {"a monitor known by its class alone",
         monitor_by_class.name,
         {monitor_by_class},
         std::nullopt},
        {"a monitor known by its sink alone",
         monitor_by_index.name,
         {monitor_by_index},
         std::nullopt},
        {"a monitor as the default beside a camera's microphone",
         monitor.name,
         {monitor, camera},
         std::nullopt},
        {"no default source", "", {monitor, mic}, std::nullopt},
        {"a default no longer listed", "alsa_input.gone", {monitor, mic}, std::nullopt},
        {"no source at all", mic.name, {}, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qorv::choose_microphone(r.default_source, r.sources), r.chosen);
    }
    for (const ServerSource& s : {monitor, monitor_by_class, monitor_by_index})
        EXPECT_TRUE(qorv::is_sink_monitor(s));
    for (const ServerSource& s : {mic, filter, camera}) EXPECT_FALSE(qorv::is_sink_monitor(s));
}

// A device that keeps failing with the same error says so once until a stream has worked again;
// another error text is told at once.
TEST(Microphone, EachStreamErrorIsToldOnceUntilTheStreamWorksAgain) {
    CapturedLog log;
    auto failing = [](const char* text, std::size_t after) {
        auto plan = plan_f32(16000, 1, ramp(1600));
        plan.error_after_blocks = after;
        plan.stream_error_text = text;
        return plan;
    };
    auto host = std::make_shared<qorv::TestAudioHost>(failing("device unplugged", 0));
    qorv::Microphone mic(host);
    auto told = [&](const char* text) {
        return log.count(std::string("qorv_voice::recorder] microphone: ") + text);
    };
    struct Step {
        const char* error;       // the new stream's error; nothing: it works
        std::size_t after;       // blocks delivered before the error
        std::size_t told_total;  // lines of "device unplugged" so far
    };
    // Fails before any sound (twice), another text, then works, then fails again.
    const Step steps[] = {{"device unplugged", 0, 1},
                          {"device unplugged", 0, 1},
                          {"server refused", 0, 1},
                          {nullptr, 0, 1},
                          {"device unplugged", 3, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.error ? step.error : "works");
        host->set_plan(step.error ? failing(step.error, step.after)
                                  : plan_f32(16000, 1, ramp(1600)));
        if (mic.is_open()) {
            if (!mic.stream_failed()) qorv::close_microphone(mic);  // as the controller replaces it
        }
        ASSERT_TRUE(qorv::open_microphone(mic).ok());
        ASSERT_TRUE(host->wait_played());
        EXPECT_EQ(mic.stream_failed(), step.error != nullptr);
        EXPECT_EQ(told("device unplugged"), step.told_total);
    }
    EXPECT_EQ(told("server refused"), 1u);
}

// A stream that stops delivering without reporting anything counts as lost after a second.
TEST(Microphone, AStreamThatDeliversNothingForASecondIsTakenForLost) {
    CapturedLog log;
    auto host = std::make_shared<qorv::TestAudioHost>(plan_f32(16000, 1, ramp(160)));
    qorv::Microphone mic(host);
    // The block's arrival comes after `before` and before `now`, however late this thread runs.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    ASSERT_TRUE(host->wait_played());  // one block, then the device goes quiet
    const auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(mic.watch_stream(before));
    EXPECT_FALSE(
        mic.watch_stream(before + qorv::kStreamSilenceLimit - std::chrono::milliseconds(10)));
    EXPECT_TRUE(mic.watch_stream(now + qorv::kStreamSilenceLimit));
    EXPECT_TRUE(mic.stream_failed());
    EXPECT_TRUE(log.has(
        "WARN  qorv_voice::recorder] microphone: the stream delivered nothing for 1000 ms"));
    // The next open replaces it.
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    EXPECT_EQ(host->streams_built(), 2);
    EXPECT_FALSE(mic.watch_stream());
}

// A new stream has longer for its first buffer (a sound server can take over a second to hand
// it over), so it is not replaced before that buffer can come; one that never delivers is lost.
TEST(Microphone, ANewStreamHasLongerForItsFirstBuffer) {
    CapturedLog log;
    auto host = std::make_shared<qorv::TestAudioHost>(plan_f32(16000, 1, {}));
    qorv::Microphone mic(host);
    // The open stamps its own start somewhere between these two; a busy machine may put seconds
    // between them, so each check stands on the side of the stamp it needs.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    const auto after = std::chrono::steady_clock::now();
    // Past the silence limit, still short of the start limit.
    EXPECT_FALSE(
        mic.watch_stream(before + qorv::kStreamStartLimit - std::chrono::milliseconds(10)));
    EXPECT_FALSE(mic.stream_failed());
    EXPECT_TRUE(mic.watch_stream(after + qorv::kStreamStartLimit));
    EXPECT_TRUE(
        log.has("WARN  qorv_voice::recorder] microphone: the stream delivered nothing in "
                "its first 3000 ms"));
    EXPECT_FALSE(log.has("delivered nothing for"));
}

TEST(Microphone, RecordsFromA48kHzStereoDeviceInRealTime) {
    // 1.5 s of a stereo ramp at 48 kHz, both channels alike, played in 10 ms blocks.
    const std::size_t frames = 72000;
    std::vector<std::int16_t> v;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>((i % 4800) * 6 - 14400);
        v.push_back(s);
        v.push_back(s);
    }
    qorv::TestInputPlan p;
    p.config = {48000, 2, qorv::SampleFormat::I16};
    p.data = qorv::test_input_bytes(v);
    auto host = std::make_shared<qorv::TestAudioHost>(p);
    qorv::Microphone mic(host);
    LevelLog levels;
    ASSERT_TRUE(qorv::open_microphone(mic).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    qorv::begin_recording(*mic.buffer(), levels.callback());
    ASSERT_TRUE(host->wait_played());
    auto samples = qorv::take_samples(*mic.buffer());
    // The whole input gives 24 000 outputs; the recording holds those since the pre-roll began.
    const std::size_t total = frames / 3 + 1;
    EXPECT_GT(samples.size(), qorv::kPreRollLimit);
    EXPECT_LE(samples.size(), total);
    // Every output is a frame's value (both channels equal, every third frame).
    const std::size_t skipped = total - samples.size();
    for (std::size_t k = 0; k < samples.size(); k += 997) {
        const std::size_t out = skipped + k;  // index among all outputs
        if (out == 0) continue;
        const std::size_t frame = 3 * out - 1;
        EXPECT_EQ(samples[k], static_cast<float>(v[2 * frame]) / 32768.0f) << k;
    }
    // A level per full window, at most one per 10 ms block.
    const std::size_t recorded_after_begin = samples.size() - qorv::kPreRollLimit;
    EXPECT_LE(levels.levels.size(), recorded_after_begin / 160 + 1);
    EXPECT_NEAR(static_cast<double>(levels.levels.size()), recorded_after_begin / 533.0, 3.0);
    qorv::close_microphone(mic);
    EXPECT_EQ(host->streams_alive(), 0);
}

// --- the end of a recording ---

std::vector<float> quiet(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0.005f * std::sin(static_cast<float>(i) * 0.3f);  // RMS 0.0035
    return v;
}

void loud(std::vector<float>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) v[i] = 0.3f * std::sin(static_cast<float>(i) * 0.2f);
}

TEST(RecordingEnd, TrimRange) {
    struct Row {
        const char* name;
        std::vector<float> samples;
        std::size_t start, end;
    };
    std::vector<Row> rows;
    {
        auto v = quiet(160000);
        loud(v, 250 * 320, 251 * 320);
        rows.push_back({"one loud frame in 10 s", v, 240 * 320, 261 * 320});
    }
    {
        auto v = quiet(160000);
        loud(v, 0, 320);
        rows.push_back({"loud first frame", v, 0, 11 * 320});
    }
    {
        auto v = quiet(160000 + 100);
        loud(v, 160000, 160100);  // the short last frame
        rows.push_back({"loud short last frame", v, 490 * 320, 160100});
    }
    {
        auto v = quiet(3000);
        loud(v, 0, 3000);
        rows.push_back({"all loud", v, 0, 3000});
    }
    rows.push_back({"all quiet", quiet(20000), 0, 0});
    rows.push_back({"empty", {}, 0, 0});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = qorv::trim_range(row.samples);
        EXPECT_EQ(r.start, row.start);
        EXPECT_EQ(r.end, row.end);
    }
}

TEST(RecordingEnd, Checks) {
    struct Row {
        const char* name;
        std::vector<float> samples;
        const char* notice;       // nullptr: processed
        std::size_t trimmed = 0;  // length when processed
    };
    // Five loud frames at the end after ten quiet ones keep 15 frames: 4800 samples; one
    // sample fewer in the last frame leaves 4799.
    auto burst_at_end = [](std::size_t total) {
        auto v = quiet(total);
        loud(v, total - 4 * 320 - (total % 320 ? total % 320 : 320), total);
        return v;
    };
    std::vector<Row> rows = {
        {"empty", {}, "Nic nie usłyszałem"},
        {"8000 of silence", std::vector<float>(8000, 0.0f), "Nic nie usłyszałem"},
        {"8001 of silence", std::vector<float>(8001, 0.0f), "Nie słychać mikrofonu"},
        {"10 s below the peak", std::vector<float>(160000, 0.0029f), "Nie słychać mikrofonu"},
        {"quiet but alive", quiet(160000), "Nic nie usłyszałem"},
        {"4800 after trimming", burst_at_end(100 * 320), nullptr, 4800},
        {"4799 after trimming", burst_at_end(100 * 320 - 1), "Nic nie usłyszałem"},
    };
    {
        auto v = quiet(160000);
        loud(v, 250 * 320, 251 * 320);
        rows.push_back({"one loud frame in 10 s", v, nullptr, 6720});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto c = qorv::check_recording(row.samples);
        if (row.notice) {
            ASSERT_TRUE(c.notice.has_value());
            EXPECT_EQ(c.notice->text, row.notice);
            EXPECT_TRUE(c.trimmed.empty());
        } else {
            ASSERT_FALSE(c.notice.has_value()) << c.notice->text;
            ASSERT_EQ(c.trimmed.size(), row.trimmed);
            const auto r = qorv::trim_range(row.samples);
            EXPECT_EQ(c.trimmed, std::vector<float>(row.samples.begin() + r.start,
                                                    row.samples.begin() + r.end));
        }
    }
    EXPECT_EQ(qorv::kNoticeMicSilent.action_id, "sound");
    EXPECT_EQ(qorv::kNoticeMicSilent.action_label, "Sprawdź");
    EXPECT_EQ(qorv::kNoticeMicSilent.ms, 5000);
    EXPECT_EQ(qorv::kNoticeHeardNothing.action_id, "");
    EXPECT_EQ(qorv::kNoticeHeardNothing.ms, 1300);
}

TEST(RecordingEnd, StandbyKeepsTheMicrophoneOpen) {
    struct Row {
        const char* name;
        std::vector<float> input;
        bool mic_ready;
        const char* notice;
    };
    auto speech = quiet(16000);
    loud(speech, 4000, 12000);
    const std::vector<Row> rows = {
        {"silence, standby", std::vector<float>(16000, 0.0f), true, "Nie słychać mikrofonu"},
        {"silence, no standby", std::vector<float>(16000, 0.0f), false, "Nie słychać mikrofonu"},
        {"speech, standby", speech, true, nullptr},
        {"speech, no standby", speech, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Paced as a device is: played at full speed, a busy machine could deliver it all
        // before the recording began, and only the newest 0.6 s would be kept as pre-roll.
        auto host = std::make_shared<qorv::TestAudioHost>(plan_f32(16000, 1, row.input, true));
        qorv::Microphone mic(host);
        std::vector<std::string> notices;
        auto show = [&](const qorv::RecorderNotice& n) { notices.emplace_back(n.text); };
        ASSERT_TRUE(qorv::start_recording(mic, {}, show).ok());
        ASSERT_TRUE(host->wait_played());
        auto ended = qorv::end_recording(mic, row.mic_ready, show);
        EXPECT_EQ(mic.is_open(), row.mic_ready);
        EXPECT_EQ(host->streams_alive(), row.mic_ready ? 1 : 0);
        if (row.notice) {
            EXPECT_FALSE(ended.has_value());
            EXPECT_EQ(notices, std::vector<std::string>{row.notice});
        } else {
            ASSERT_TRUE(ended.has_value());
            EXPECT_TRUE(notices.empty());
            // The untrimmed recording is what the device delivered since the open.
            EXPECT_EQ(ended->untrimmed.size(), row.input.size() + 1);
            EXPECT_EQ(ended->trimmed.size(), (12000 / 320 + 11) * 320 - (4000 / 320 - 10) * 320);
        }
        EXPECT_TRUE(mic.buffer()->samples.empty());
        EXPECT_FALSE(mic.buffer()->recording);
    }
}

// --- one recording, held once ---

// The recording is held once, in the store's blocks: what the streaming worker reads while it
// grows and what the end step takes and trims are the very samples the copies held before (the
// pre-roll first, then everything after it), across the blocks' ends.
TEST(SampleStore, TheRecordingsViewsAreTheSamplesTheCopiesHeld) {
    qorv::Microphone mic(std::make_shared<qorv::TestAudioHost>());
    RecorderBuffer& b = *mic.buffer();
    b.pre_roll.set_limit(qorv::kPreRollLimit);
    b.phase = 1.0;  // steady state: one output per input frame
    // Each output as the resampler gives it at that phase.
    auto output = [previous = 0.0f](float x) mutable {
        const float y = previous + 1.0f * (x - previous);
        previous = x;
        return y;
    };
    // Standby: a second of quiet, of which the newest 0.6 s stay.
    const auto standby = quiet(16000);
    std::vector<float> heard;
    for (float x : standby) heard.push_back(output(x));
    for (std::size_t at = 0; at < standby.size(); at += 160)
        qorv::recorder_data_f32(b, std::span<const float>(standby).subspan(at, 160), 1);
    qorv::begin_recording(b, {});
    std::vector<float> expect(heard.end() - qorv::kPreRollLimit, heard.end());
    // Then quiet, speech over two and a half blocks, quiet: about 3.1 blocks in all.
    std::vector<float> input = quiet(16000 + 5 * qorv::kSampleBlock / 2 + 16000);
    loud(input, 16000, input.size() - 16000);
    std::vector<qorv::SampleView> polls;
    for (std::size_t at = 0; at < input.size(); at += 160) {
        const auto block = std::span<const float>(input).subspan(
            at, std::min<std::size_t>(160, input.size() - at));
        qorv::recorder_data_f32(b, block, 1);
        for (float x : block) expect.push_back(output(x));
        if ((at / 160) % 12 == 0) polls.push_back(qorv::recorded_so_far(b));  // every 120 ms
    }
    ASSERT_GT(expect.size(), 3 * qorv::kSampleBlock);
    // Each poll's view still holds what the recording held then, though the store grew on.
    for (const auto& view : polls) {
        ASSERT_LE(view.size(), expect.size());
        EXPECT_EQ(view.to_vector(),
                  std::vector<float>(expect.begin(), expect.begin() + std::ptrdiff_t(view.size())));
    }
    EXPECT_EQ(polls.back().spans().size(), 4u);

    std::vector<std::string> notices;
    auto ended = qorv::end_recording(
        mic, false, [&](const qorv::RecorderNotice& n) { notices.emplace_back(n.text); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(ended->untrimmed.to_vector(), expect);
    const auto copied = qorv::check_recording(expect);  // the trimmed copy of before
    ASSERT_FALSE(copied.notice);
    EXPECT_EQ(ended->trimmed.to_vector(), copied.trimmed);
    const auto r = qorv::trim_range(expect);
    EXPECT_GT(r.start, 0u);
    EXPECT_LT(r.end, expect.size());
    EXPECT_EQ(qorv::trim_range(ended->untrimmed).start, r.start);
    EXPECT_EQ(qorv::trim_range(ended->untrimmed).end, r.end);
    EXPECT_TRUE(b.samples.empty());
}

TEST(SampleStore, RangesAcrossTheBlocksEnds) {
    qorv::SampleStore store;
    const std::size_t n = 2 * qorv::kSampleBlock + 100;
    for (std::size_t i = 0; i < n; ++i) store.push(static_cast<float>(i));
    const qorv::SampleView all = store.view();
    struct Row {
        const char* name;
        std::size_t from, to;
        std::size_t spans;
    } rows[] = {
        {"empty", 10, 10, 0},
        {"inside one block", 5, 900, 1},
        {"across one end", qorv::kSampleBlock - 6, qorv::kSampleBlock + 7, 2},
        {"across both ends", 1, n - 1, 3},
        {"past the end, clamped", n - 5, n + 50, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = all.subview(row.from, row.to);
        const std::size_t to = std::min(row.to, n);
        ASSERT_EQ(view.size(), to - row.from);
        EXPECT_EQ(view.spans().size(), row.spans);
        std::vector<float> want;
        for (std::size_t i = row.from; i < to; ++i) want.push_back(static_cast<float>(i));
        EXPECT_EQ(view.to_vector(), want);
        if (!view.empty()) {
            EXPECT_EQ(view.back(), want.back());
        }
        // A range of a range is the same samples again.
        if (view.size() > 4) {
            EXPECT_EQ(view.subview(2, 4).to_vector(),
                      std::vector<float>(want.begin() + 2, want.begin() + 4));
        }
    }
    // Taking the recording empties the store; the view keeps its samples.
    const auto taken = store.take();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(taken.size(), n);
    EXPECT_EQ(all[n - 1], static_cast<float>(n - 1));
}

TEST(RecordingEnd, UnavailableMicrophoneGivesItsNotice) {
    CapturedLog log;
    qorv::TestInputPlan p;
    p.has_device = false;
    qorv::Microphone mic(std::make_shared<qorv::TestAudioHost>(p));
    std::vector<qorv::RecorderNotice> notices;
    auto s = qorv::start_recording(mic, {},
                                   [&](const qorv::RecorderNotice& n) { notices.push_back(n); });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "no microphone");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Nie słychać mikrofonu");
    EXPECT_EQ(notices[0].action_id, "sound");
    EXPECT_FALSE(mic.buffer()->recording);
    EXPECT_TRUE(log.has("ERROR qorv_voice] mic: no microphone"));
}

}  // namespace
