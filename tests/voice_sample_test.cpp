// needs:
#include "reader/voice_sample.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "audio/test_output.h"
#include "net/http.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "lying_wav.h"
#include "scripted_server.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using audio::TestOutputHost;
using namespace std::chrono_literals;
using testutil::TempDir;

// An audio file made by libsndfile itself, as bytes.
std::string encode(int format, int channels, int rate, const std::vector<short>& interleaved) {
    // The folder is removed when the function returns, after read_file has already made the
    // returned bytes.
    TempDir tmp;
    const fs::path file = tmp / "f.bin";
    SF_INFO info{};
    info.samplerate = rate;
    // For writing, libsndfile takes the rate, channels and format from this struct, so they are
    // set before sf_open.
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // A failed open is recorded by EXPECT and gives empty bytes; ASSERT cannot be used in a
    // function that returns a value.
    if (!f) return {};
    // The count is in single values, not frames: a stereo vector of 32000 values makes 16000
    // frames.
    sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    // Closing completes the header and writes out what is buffered, so it must come before the
    // file is read back.
    sf_close(f);
    return testutil::read_file(file);
}

// A sine that moves 0.07 radians a sample, about 178 Hz at a rate of 16000. With a peak of 8000
// the first values are 0 and 559, as the cast cuts off the fraction.
std::vector<short> tone(std::size_t n, short peak) {
    std::vector<short> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<short>(peak * std::sin(i * 0.07));
    return v;
}

// The default rate equals that of the fixture's output, so a sample made here plays with one
// output frame per value.
std::string wav16(const std::vector<short>& mono, int rate = 16000) {
    return encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, mono);
}

TEST(DecodeSample, WavAndMp3OnlyMixedToMono) {
    const auto mono = tone(16000, 8000);
    std::vector<short> stereo;
    // The right channel is the left one negated and halved. A left value of 4000 pairs with -2000
    // and mixes to 1000, so a decoder that took just one channel, or added without halving, would
    // be caught below.
    for (short v : mono) {
        stereo.push_back(v);
        stereo.push_back(static_cast<short>(-v / 2));
    }
    struct Row {
        const char* name;
        std::string bytes;
        bool ok;
        std::uint32_t rate;
    } rows[] = {
        {"wav 16-bit mono", wav16(mono), true, 16000},
        {"wav float stereo", encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, stereo), true,
         22050},
        {"wav 24-bit", encode(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 16000, mono), true, 16000},
        {"mp3", encode(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 22050, mono), true, 22050},
        {"ogg refused", encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, mono), false, 0},
        {"flac refused", encode(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, mono), false, 0},
        {"aiff refused", encode(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, mono), false, 0},
        {"not audio", std::string(2000, 'x'), false, 0},
        {"empty", std::string(), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = qorv::decode_voice_sample(row.bytes);
        // The assertion must stop the test on a mismatch, since the lines below read either the
        // value or the error and only one of them exists.
        ASSERT_EQ(static_cast<bool>(d), row.ok) << (d ? "" : d.error().message());
        if (!row.ok) {
            EXPECT_FALSE(d.error().message().empty());
            continue;
        }
        EXPECT_EQ(d->sample_rate, row.rate);
        // The bound is below the 16000 samples put in because MP3 does not keep the exact length;
        // the exact count is checked on the lossless file further down.
        EXPECT_GT(d->samples.size(), 15000u);
    }
    // Exact mixdown of a lossless stereo file: (l + r) / 2 over 32768.
    auto d = qorv::decode_voice_sample(encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16000, stereo));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->samples.size(), mono.size());
    // Steps of 997 check 17 points spread over the 16000 samples. For a left value of 4000 the
    // expected result is 2000 / 32768 / 2, about 0.0305.
    for (std::size_t i = 0; i < mono.size(); i += 997)
        EXPECT_FLOAT_EQ(d->samples[i],
                        (mono[i] + static_cast<short>(-mono[i] / 2)) / 32768.0f / 2.0f);
    // The refusal has to name the format, because this text ends up on the voice's card.
    auto ogg = qorv::decode_voice_sample(encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, mono));
    EXPECT_NE(ogg.error().message().find("OGG"), std::string::npos) << ogg.error().message();
}

// A sample whose header lies is refused in Polish before the decoder or the player sizes anything
// from it; a body cut at the cap is the start of a longer file and keeps its samples.
TEST(DecodeSample, HeadersThatLieAreRefusedBeforeAnythingIsSized) {
    // At 1 Hz, 3.9 million samples would last about 45 days, and converting them to 16000 Hz would
    // ask for some 62 billion frames. The second row claims 4,000,000 data bytes but holds 2000.
    // The third also claims more than it has, yet its length is exactly kSampleBodyCap, which
    // marks it as a download cut by the fetch and not as a damaged file.
    struct Row {
        const char* name;
        std::string bytes;
        std::string said;  // empty: decoded
    } rows[] = {
        {"1 Hz with 3.9 M samples", testutil::lying_wav(1, 3'900'000),
         "próbka jest uszkodzona: błędna częstotliwość"},
        {"more data claimed than the file holds", testutil::lying_wav(22050, 1000, 4'000'000),
         "próbka jest uszkodzona: plik jest ucięty"},
        {"the same, cut at the cap",
         testutil::lying_wav(22050, (qorv::kSampleBodyCap - 44) / 2, 9'000'000), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = qorv::decode_voice_sample(row.bytes);
        if (row.said.empty()) {
            ASSERT_TRUE(d) << d.error().chain();
            EXPECT_EQ(d->samples.size(), (qorv::kSampleBodyCap - 44) / 2);
            continue;
        }
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message(), row.said);
        // The first part of the error is the Polish text for the card; the parts after it carry
        // the technical cause for the log.
        EXPECT_GT(d.error().parts().size(), 1u) << "the reader's own words go below";
    }
}

// Plays the role of the window's single "this voice is playing" mark. The test thread and the
// sample threads use it at once, so the string is guarded by the mutex and the counter is atomic.
struct Mark {
    std::mutex mu;
    std::string value;
    std::atomic<int> refreshes{0};
    void set(const std::string& v) {
        std::lock_guard l(mu);
        value = v;
    }
    // Returns a copy made under the lock, so the caller can compare it after another thread has
    // changed the mark.
    std::string get() {
        std::lock_guard l(mu);
        return value;
    }
    // The callbacks keep a pointer to this Mark, so it must outlive each thread that was given
    // them.
    qorv::VoiceSampleUi ui() {
        qorv::VoiceSampleUi u;
        u.still_marked = [this](const std::string& id) { return get() == id; };
        // Compares and clears under one lock. If voice A ends after the user clicked B, the mark
        // holds B's id and stays; with separate get and set calls, B's mark could arrive in
        // between and be wiped. get() cannot be called here either, as the mutex is not recursive.
        u.clear_sample_mark = [this](const std::string& id) {
            std::lock_guard l(mu);
            if (value == id) value.clear();
        };
        u.refresh_catalog = [this] { ++refreshes; };
        return u;
    }
};

// Runs the real sample code against a test sound output and a local HTTP server. Each test gets a
// fresh fixture, so the sample cache, the notes and the counters start empty.
class Samples : public ::testing::Test {
  protected:
    void SetUp() override {
        audio::TestOutputPlan plan;
        // Rate and channel count match the WAV samples, so appended frames can be compared
        // directly with sample counts.
        plan.rate = 16000;
        plan.channels = 1;
        host = std::make_shared<TestOutputHost>(plan);
        host->run_freely(1600, 1ms);
        qorv::AppStateInputs in;
        in.base_dir = tmp.path();
        in.native_folder = tmp / "native";
        in.settings = qorv::default_settings();
        in.output_host = host;
        app = qorv::make_app_state(std::move(in));

        // The lengths differ, 8000 and 4000 samples, so the number of frames played tells which
        // voice was heard.
        a = wav16(tone(8000, 6000));
        b = wav16(tone(4000, 9000));
        server.http.Get("/a.wav", [&](const httplib::Request&, httplib::Response& res) {
            ++hits_a;
            // Held until B is asked for: A is still on its way when the user clicks B.
            const auto until = std::chrono::steady_clock::now() + testutil::kPatience;
            // hits_a is raised before this wait, so a test can see that A's request has arrived.
            // The time limit lets the handler answer even if B is never asked for.
            while (a_until_b && hits_b == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(a, "audio/wav");
        });
        server.http.Get("/b.wav", [&](const httplib::Request&, httplib::Response& res) {
            ++hits_b;
            res.set_content(b, "audio/wav");
        });
        server.http.Get("/voice.ogg", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 16000, tone(8000, 6000)),
                            "audio/ogg");
        });
        server.http.Get("/big.wav", [&](const httplib::Request&, httplib::Response& res) {
            // Claims and carries 9 MB of samples; only the first 8,000,000 bytes are kept.
            std::string big = wav16(tone(4'500'000, 3000));
            // The file is 4,500,000 samples of 2 bytes plus a 44-byte header, 9,000,044 bytes in
            // all.
            res.set_content(big, "audio/wav");
        });
        // The routes are registered before the server starts taking requests.
        server.start();
    }
    void TearDown() override {
        host->stop_running();
        // The offline switch belongs to the HTTP layer and not to this fixture, so it would stay
        // on for the tests that follow.
        qorv::http::set_offline(false);
    }

    // Acts out one click: ask what the click means, set the mark, then do the thread's work. The
    // mark must be set first, because the work asks still_marked whether its voice is still
    // wanted. It runs on the calling thread, so playback is over when listen returns.
    void listen(const std::string& id, const std::string& path) {
        const auto step = qorv::listen_sample_step(*app, mark.get(), id);
        ASSERT_EQ(step, qorv::ListenStep::Start);
        mark.set(id);
        qorv::voice_sample_thread(*app, mark.ui(), id, server.url(path), waits);
    }
    // Returns a copy taken while the notes are locked; an empty string stands for a voice without
    // a note.
    std::string note(const std::string& id) {
        auto notes = app->catalog_notes.lock();
        auto it = notes->find(id);
        return it == notes->end() ? std::string() : it->second;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the app state that
    // has it as base_dir.
    TempDir tmp;
    std::shared_ptr<TestOutputHost> host;
    std::shared_ptr<qorv::AppState> app;
    testutil::LoopbackServer server;
    std::string a, b;
    // Raised on the server's threads and read by the test, hence atomic.
    std::atomic<int> hits_a{0}, hits_b{0};
    std::atomic<bool> a_until_b{false};
    Mark mark;
    qorv::SampleWaits waits{20ms, 10ms};
};

TEST_F(Samples, PlaysThenPlaysFromTheCacheOffline) {
    listen("voice-a", "/a.wav");
    EXPECT_EQ(hits_a, 1);
    EXPECT_EQ(host->appended_frames(), 8000u);
    EXPECT_TRUE(mark.get().empty());  // cleared at the end
    EXPECT_EQ(app->voice_samples.lock()->at("voice-a").samples.size(), 8000u);

    // Offline is kept both in the settings and in the HTTP layer, so both are set. The second
    // listen can then succeed only from voice_samples.
    app->settings.lock()->offline = true;
    qorv::http::set_offline(true);
    listen("voice-a", "/a.wav");
    EXPECT_EQ(hits_a, 1);  // no request
    // The host's count is a running total: 8000 frames from each of the two plays.
    EXPECT_EQ(host->appended_frames(), 16000u);

    // Offline and never heard: refused with its own message before any thread starts.
    EXPECT_EQ(qorv::listen_sample_step(*app, mark.get(), "voice-b"),
              qorv::ListenStep::OfflineRefused);
    // The step itself leaves the note; no sample thread has run for this voice.
    EXPECT_EQ(note("voice-b"), qorv::kSampleOffline);
    EXPECT_EQ(hits_b, 0);
}

// The step decides by comparing the clicked id with the mark passed to it. Equal ids mean stop, so
// neither a download nor a thread is needed here.
TEST_F(Samples, SecondClickOnThePlayingVoiceStops) {
    mark.set("voice-a");
    EXPECT_EQ(qorv::listen_sample_step(*app, mark.get(), "voice-a"), qorv::ListenStep::Stopped);
}

TEST_F(Samples, FailuresBecomeCatalogMessages) {
    struct Row {
        const char* name;
        std::string path;
        const char* contains;
    } rows[] = {
        {"not found", "/missing.wav", "404"},
        {"ogg refused", "/voice.ogg", "OGG"},
        {"nothing listens", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string url =
            row.path.empty() ? "http://127.0.0.1:1/x.wav" : server.url(row.path);
        std::string expected_cause;
        // The expected cause comes from calling the fetch and the decoder directly, the same two
        // stages the thread goes through. The test thus checks that the cause reaches the note
        // unchanged behind the prefix, whichever stage failed.
        if (auto body = qorv::fetch_voice_sample(url); !body)
            expected_cause = body.error().message();
        else
            expected_cause = qorv::decode_voice_sample(body.value()).error().message();
        mark.set(row.name);
        // The counter runs on across the rows, so each row compares with its own starting value.
        const int refreshes = mark.refreshes;
        qorv::voice_sample_thread(*app, mark.ui(), row.name, url, waits);
        EXPECT_EQ(note(row.name), "Nie pobrałem próbki: " + expected_cause);
        // The last row's empty text is found in any string, so that row does not fix the wording.
        EXPECT_NE(expected_cause.find(row.contains), std::string::npos) << expected_cause;
        EXPECT_EQ(mark.refreshes, refreshes + 1);
        EXPECT_TRUE(mark.get().empty());
        // A failure must not be cached, or a later click would find an entry without a playable
        // sample.
        EXPECT_FALSE(app->voice_samples.lock()->count(row.name));
    }
    EXPECT_EQ(host->appends(), 0u);
}

// Each way a sample cannot be had: the card says it in Polish with what to do, the library's or
// the client's own words go to the log only.
TEST_F(Samples, EachFailureIsSaidInPolishAndTheLibrarysWordsAreLogged) {
    testutil::RefusingPort closed;
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest& req) {
        testutil::ScriptedReply r;
        if (req.path == "/page.wav") {
            r.headers["Content-Type"] = "text/html";
            r.body = "<!doctype html><html><body>Nie ma</body></html>";
        } else if (req.path == "/cut.wav") {
            // The reply announces the whole body but sends half of it: 8022 of 16,044 bytes. The
            // client therefore sees a broken transfer and not a short file.
            r.body = a;
            r.send_only = a.size() / 2;
        } else if (req.path == "/empty.wav") {
            r.body = "";
        } else if (req.path == "/1hz.wav") {
            r.body = testutil::lying_wav(1, 3'900'000);
        } else if (req.path == "/long.wav") {
            r.body = testutil::lying_wav(22050, 1000, 4'000'000);
        } else {
            r.status = 404;
            r.reason = "Not Found";
        }
        return r;
    });
    // The texts are written out here, unlike in the test above, so a change of wording shows up.
    // The HTML page and the empty body both arrive with a good status and are turned down by the
    // decoder, as their logged words show.
    struct Row {
        const char* name;
        std::string url;
        const char* text;    // after "Nie pobrałem próbki: "
        const char* logged;  // the library's words
    } rows[] = {
        {"not found", srv.url("/missing.wav"), "brak pliku na serwerze (HTTP 404), spróbuj później",
         "404"},
        {"an HTML page", srv.url("/page.wav"),
         "serwer przysłał plik, który nie jest dźwiękiem, spróbuj później",
         "Format not recognised"},
        {"nothing at all", srv.url("/empty.wav"),
         "serwer przysłał plik, który nie jest dźwiękiem, spróbuj później",
         "Format not recognised"},
        {"closed port", "http://127.0.0.1:" + std::to_string(closed.port()) + "/x.wav",
         "brak połączenia z serwerem, sprawdź internet", "Couldn't connect to server"},
        {"connection cut", srv.url("/cut.wav"),
         "połączenie przerwane, kliknij „Posłuchaj”, żeby spróbować ponownie", "transfer closed"},
        {"format not played", server.url("/voice.ogg"),
         "próbka jest w formacie OGG, a odtwarzam tylko WAV i MP3", "unsupported audio format"},
        {"a header of 1 Hz", srv.url("/1hz.wav"), "próbka jest uszkodzona: błędna częstotliwość",
         "a sample rate of 1 Hz"},
        {"a header claiming more than the file", srv.url("/long.wav"),
         "próbka jest uszkodzona: plik jest ucięty", "the data chunk claims 4000000 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the records of earlier rows from satisfying this row's
        // checks.
        testutil::LogCapture logs("info");
        const std::string id = row.name;
        mark.set(id);
        qorv::voice_sample_thread(*app, mark.ui(), id, row.url, waits);
        const std::string shown = note(id);
        EXPECT_EQ(shown, std::string(qorv::kSampleFailedPrefix) + row.text);
        EXPECT_TRUE(testutil::foreign_words(shown).empty())
            << ::testing::PrintToString(testutil::foreign_words(shown));
        EXPECT_TRUE(logs.any_contains("sample " + id + ": ")) << "no log record";
        EXPECT_TRUE(logs.any_contains(row.logged))
            << row.logged << " not in " << ::testing::PrintToString(logs.matching("sample "));
        EXPECT_TRUE(mark.get().empty());
    }
    EXPECT_EQ(host->appends(), 0u);
}

// Voice A's answer is held back until B's request arrives, so A is certain to be downloading when
// the mark moves to B. A must then finish its download without playing.
TEST_F(Samples, OnlyTheLastClickedSamplePlays) {
    // Set before the first thread starts, or A could be answered at once.
    a_until_b = true;
    mark.set("voice-a");
    std::thread first([&] {
        qorv::voice_sample_thread(*app, mark.ui(), "voice-a", server.url("/a.wav"), waits);
    });
    // Voice A is downloading.
    const auto until = std::chrono::steady_clock::now() + testutil::kPatience;
    while (hits_a == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(hits_a, 1) << "voice A was never asked for";
    ASSERT_EQ(qorv::listen_sample_step(*app, mark.get(), "voice-b"), qorv::ListenStep::Start);
    // The mark moves before B's thread starts: B needs it in order to play, and A finds another id
    // there when its data arrives.
    mark.set("voice-b");
    std::thread second([&] {
        qorv::voice_sample_thread(*app, mark.ui(), "voice-b", server.url("/b.wav"), waits);
    });
    first.join();
    second.join();
    // One append of 4000 frames rules out both A playing and the two samples playing one after the
    // other.
    EXPECT_EQ(host->appends(), 1u);
    EXPECT_EQ(host->appended_frames(), 4000u);                 // B's sample
    EXPECT_TRUE(app->voice_samples.lock()->count("voice-a"));  // A's kept for later
}

// A body over the cap is no failure: the fetch stops at the limit and hands over what it has.
TEST_F(Samples, BodyIsCutAtEightMillionBytes) {
    auto body = qorv::fetch_voice_sample(server.url("/big.wav"));
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(body->size(), 8'000'000u);
    auto d = qorv::decode_voice_sample(body.value());
    ASSERT_TRUE(d) << d.error().message();
    // The header still claims 9,000,000 data bytes, but a body exactly as long as the cap is
    // accepted as cut. What remains after the 44-byte header is 7,999,956 bytes, or 3,999,978
    // samples.
    EXPECT_EQ(d->samples.size(), (8'000'000u - 44u) / 2u);
}

}  // namespace
