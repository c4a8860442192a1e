// needs: engine
#include "reader/reader.h"
#include "reader/read_selection.h"
#include "reader/voice_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "audio/test_output.h"
#include "log.h"
#include "normalize.h"
#include "pronunciation.h"
#include "test_util.h"
#include "text.h"
#include "voice_fixture.h"

namespace {

namespace fs = std::filesystem;
using audio::TestOutputHost;
using namespace std::chrono_literals;
using qorv::ReaderSettings;
using qorv::ReaderState;
using testutil::TempDir;

// Sets the test output's rate and turns pause seconds into frames. The output is mono, so a frame
// is one sample and frame counts compare directly with the engine's sample counts.
constexpr std::uint32_t kVoiceRate = 22050;

// Records what a reading tells the pill. The callbacks may run on a reading thread while the test
// looks at the log, so every access to the fields during a reading needs mu.
struct PillLog {
    std::mutex mu;
    std::vector<std::pair<int, std::string>> states;
    std::vector<float> volumes;
    int hides = 0;

    // Each call builds new callbacks, but all write into this one log, so counts add up over the
    // readings of a test. The callbacks hold a pointer to this object, which must outlive every
    // reading that uses them.
    qorv::ReaderUi ui() {
        qorv::ReaderUi u;
        u.post_pill_state = [this](qorv::PillState s, const std::string& t, const std::string&,
                                   const std::string&) {
            // The state is kept as an int, so tests compare it with plain pairs such as (5, text).
            // The last two strings are dropped.
            std::lock_guard l(mu);
            states.emplace_back(int(s), t);
        };
        u.set_pill_volume = [this](float v) {
            std::lock_guard l(mu);
            volumes.push_back(v);
        };
        u.hide_pill_if_reading = [this] {
            std::lock_guard l(mu);
            ++hides;
        };
        return u;
    }
};

// Collects log lines by setting itself as the sink of the global logger. Declare it ahead of the
// readers under test, so that it is destroyed after them.
struct LogCapture {
    std::mutex mu;
    std::vector<std::string> lines;
    LogCapture() {
        qlog::init("info", qlog::ColorStyle::Never, [this](std::string_view l) {
            std::lock_guard g(mu);
            lines.emplace_back(l);
        });
    }
    // Sets the logger up again without the sink, whose lambda points at this object and must not
    // be called once it is gone.
    ~LogCapture() { qlog::init("info", qlog::ColorStyle::Never); }
    bool has(std::string_view part) {
        std::lock_guard g(mu);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Gives each test its own output host, reader and pill log, while the voice directory is shared.
// The output consumes nothing until a test calls run_freely, and several tests rely on that to
// keep queued sound in place.
class Reader : public ::testing::Test {
  protected:
    void SetUp() override {
        audio::TestOutputPlan plan;
        plan.rate = kVoiceRate;
        plan.channels = 1;
        host = std::make_shared<TestOutputHost>(plan);
        reader.emplace(testutil::engine_lib_dir(), voices, host);
        settings = qorv::default_reader_settings();
        settings.voice_id = testutil::kFixtureVoiceId;
    }
    void TearDown() override { host->stop_running(); }

    // The returned function copies the settings under the lock at each call, so a change made
    // between two readings is seen by the next one. Tests write settings without the lock, which
    // holds only while no reading thread is running.
    qorv::ReaderSettingsSource source() {
        return [this] {
            std::lock_guard l(settings_mu);
            return settings;
        };
    }
    // Blocks until the reading is over, so checks can follow directly. A test that has to act
    // during a reading runs this on a thread of its own.
    void speak(const std::string& text) { qorv::tts_speak(*reader, source(), pill.ui(), text); }

    // What the engine makes of each paragraph of `text` as the reading prepares it.
    std::vector<std::size_t> expected_paragraphs(const std::string& text, float speed) {
        // Follows the reading's text preparation step by step: markdown is stripped first, then
        // the text is normalized, and the dictionary is applied to the normalized form. Another
        // order could give other words and so other frame counts.
        std::string p = settings.clean_markdown ? varnel::strip_markdown(text) : text;
        p = varnel::apply_pronunciations(varnel::normalize_for_speech(p), settings.dictionary);
        // Uses a separate engine with default parameters on the first voice found, so the sizes
        // match a reading only while settings.params is left at its defaults.
        auto voices_found = engine::discover_voices(voices);
        auto tts = engine::load_engine(testutil::engine_lib_dir(), voices_found.at(0),
                                       engine::TtsParams{});
        EXPECT_TRUE(tts);
        std::vector<std::size_t> sizes;
        for (const auto& para : qorv::split_trimmed(p, '\n')) {
            auto n = tts->generate(para, speed, nullptr, nullptr);
            // A paragraph that fails to generate counts as 0 frames, so it shows up as a wrong
            // size in the caller's comparison.
            sizes.push_back(n ? *n : 0);
        }
        return sizes;
    }

    // The handle serves only as an identity to compare between readings, or as null for no loaded
    // voice. It is not to be dereferenced, since the slot's lock is released on return.
    const void* loaded_engine() {
        std::lock_guard l(reader->engine_slot.mu);
        return reader->engine_slot.value ? reader->engine_slot.value->handle() : nullptr;
    }

    // Shared with other tests, so a test that adds a voice here has to remove it again.
    const fs::path voices = testutil::shared_voices_dir();
    std::shared_ptr<TestOutputHost> host;
    // Optional because the reader can only be built in SetUp, once the host exists.
    std::optional<ReaderState> reader;
    std::mutex settings_mu;
    ReaderSettings settings;
    PillLog pill;
};

TEST(SplitTrimmed, PiecesBetweenSeparators) {
    // Trimming covers Unicode spaces too: the no-break space and the em space around "three" go,
    // while the space inside "one two" stays. A piece that is blank after trimming is dropped, so
    // blank text gives an empty list.
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> pieces;
    } rows[] = {
        {"blank lines skipped", "a\n\n  \t\nb", {"a", "b"}},
        {"trimmed", "  one two \n\u00a0three\u2003", {"one two", "three"}},
        {"nothing", " \n \n", {}},
        {"one piece", "x", {"x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::split_trimmed(row.text, '\n'), row.pieces);
    }
}

TEST_F(Reader, ParagraphsAtTheVoiceRateWithOnePauseBetween) {
    struct Row {
        const char* name;
        float pause;
        // At 22050 frames a second, 0.45 s gives 9922 frames after truncation, and 5 s is cut to 3
        // s, which is 66150 frames.
        std::size_t pause_frames;
    } rows[] = {
        {"default pause", 0.45f, static_cast<std::size_t>(0.45f * kVoiceRate)},
        {"long pause is capped", 5.0f, 3 * kVoiceRate},
        {"no pause still queues an empty buffer", 0.0f, 0},
    };
    const std::string text = "The first line is here.\n\n   \nThe second line is here.";
    const auto paragraphs = expected_paragraphs(text, 1.0f);
    ASSERT_EQ(paragraphs.size(), 2u);
    // The output has to consume sound by itself here, because speak waits for playback to end and
    // would otherwise not return.
    host->run_freely(22050, 1ms);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.paragraph_pause = row.pause;
        // The host's counters run on across rows, so each row measures the difference from its own
        // start.
        const auto appends0 = host->appends();
        const auto frames0 = host->appended_frames();
        speak(text);
        EXPECT_EQ(host->appends() - appends0, 3u);  // one chunk per paragraph, one pause
        EXPECT_EQ(host->appended_frames() - frames0,
                  paragraphs[0] + paragraphs[1] + row.pause_frames);
        EXPECT_FALSE(reader->speaking);
        EXPECT_FALSE(qorv::is_playing(*reader));
    }
    std::lock_guard l(pill.mu);
    ASSERT_FALSE(pill.states.empty());
    EXPECT_EQ(pill.states[0], std::make_pair(5, std::string("Czytam tekst")));
    // One volume and one hide per reading, over the three rows.
    EXPECT_EQ(pill.volumes.size(), 3u);
    EXPECT_EQ(pill.hides, 3);
}

TEST_F(Reader, FirstParagraphIsQueuedBeforeTheLastIsGenerated) {
    std::string last;
    // Builds one paragraph of 200 sentences, long enough that its synthesis is still under way
    // when the first sound is queued.
    for (int i = 0; i < 200; ++i)
        last += "This is sentence number " + std::string(1, 'a' + i % 26) + ". ";
    const std::string text = "Short start.\n" + last;
    std::thread reading([&] { speak(text); });
    ASSERT_TRUE(host->wait_until([](const TestOutputHost& h) { return h.appends() >= 1; }));
    std::size_t seen;
    {
        // Holding the player's lock halts the synthesis at its next chunk.
        std::lock_guard hold(reader->player_slot.mu);
        seen = host->appends();
    }
    EXPECT_GE(seen, 1u);
    host->run_freely(22050, 1ms);
    reading.join();
    // Most of the last paragraph was still to come.
    EXPECT_GT(host->appends(), seen + 100);
}

// Speed changes how many frames the engine makes, so the frame count reveals the speed really
// used: a setting of 3.0 must give the count for 2.5, and 0.2 the count for 0.5. The text is one
// paragraph, so no pause adds to the count.
TEST_F(Reader, SpeedIsClamped) {
    host->run_freely(22050, 1ms);
    struct Row {
        const char* name;
        float speed;
        float sent;
    } rows[] = {{"too fast", 3.0f, 2.5f}, {"too slow", 0.2f, 0.5f}, {"in range", 1.5f, 1.5f}};
    const std::string text = "Hello there, my friend.";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.speed = row.speed;
        const auto frames0 = host->appended_frames();
        speak(text);
        EXPECT_EQ(host->appended_frames() - frames0, expected_paragraphs(text, row.sent).at(0));
    }
}

TEST_F(Reader, VoiceIsReloadedOnlyForItsCreationValues) {
    host->run_freely(22050, 1ms);
    speak("One.");
    const void* first = loaded_engine();
    ASSERT_NE(first, nullptr);
    // Speed, volume and pause apply to a reading and leave the loaded engine alone. The noise
    // scale set further down is fixed when the engine is created, so changing it needs a new one.
    settings.speed = 1.3f;
    settings.volume = 0.4f;
    settings.paragraph_pause = 1.0f;
    speak("Two.");
    EXPECT_EQ(loaded_engine(), first);
    settings.params.noise_scale = 0.5f;
    speak("Three.");
    EXPECT_NE(loaded_engine(), first);
    std::lock_guard l(reader->engine_slot.mu);
    EXPECT_EQ(reader->engine_slot.value->params().noise_scale, 0.5f);
}

TEST_F(Reader, UnknownVoiceReadsWithTheFirstByName) {
    const fs::path adam = testutil::add_fixture_voice(voices, "vits-piper-pl_PL-adam-low");
    host->run_freely(22050, 1ms);
    settings.voice_id = "vits-piper-pl_PL-nobody-medium";
    speak("Hello.");
    std::string used;
    {
        std::lock_guard l(reader->engine_slot.mu);
        if (reader->engine_slot.value) used = reader->engine_slot.value->voice().id;
    }
    // The id was copied out above, so the voice can be let go before its files are deleted. The
    // directory must go because later tests share its parent.
    qorv::release_voice(*reader);
    fs::remove_all(adam);
    EXPECT_EQ(used, "vits-piper-pl_PL-adam-low");
}

TEST_F(Reader, StopEndsTheSoundAndNothingIsQueuedAfterIt) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "Another sentence to read. ";
    host->run_freely(220, 1ms);  // about real time
    std::thread reading([&] { speak(text); });
    ASSERT_TRUE(host->wait_until([](const TestOutputHost& h) { return h.appends() >= 2; }));
    qorv::stop_reading(*reader);
    // The flag drops within stop_reading itself, before the reading thread has been joined.
    EXPECT_FALSE(reader->speaking);
    // Once the player has taken the Stop, the output is silent and stays so.
    ASSERT_TRUE(
        host->wait_until([&](const TestOutputHost&) { return !qorv::is_playing(*reader); }));
    // Taken once the player is idle. The join and the extra wait then give a late chunk time to
    // show up as a higher count.
    const auto appends_at_stop = host->appends();
    reading.join();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(host->appends(), appends_at_stop);
    // The text has 600 sentences, so a lower count shows that synthesis was cut short as well as
    // the sound.
    EXPECT_LT(appends_at_stop, 600u);
    // The free run ends first, so that advance alone drives the output and the 1000 frames checked
    // all come after the stop.
    host->stop_running();
    host->clear_output();
    host->advance(1000);
    for (float v : host->output()) ASSERT_EQ(v, 0.0f);
}

TEST_F(Reader, OverlappingReadingsTheSecondCutsTheFirst) {
    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "The first reading goes on. ";
    // Both texts are single paragraphs, so the expected total is just the two sizes with no pause
    // between them.
    const auto first_frames = expected_paragraphs(long_text, 1.0f).at(0);
    const auto second_frames = expected_paragraphs("The second one.", 1.0f).at(0);
    std::atomic<bool> first_ended{false};
    std::thread first([&] {
        speak(long_text);
        first_ended = true;
    });
    ASSERT_TRUE(host->wait_until([](const TestOutputHost& h) { return h.appends() >= 1; }));
    // Nothing plays until both readings have queued their sound: the first's sound is all still
    // there when the second one's Stop comes, and the first keeps waiting on it until then.
    std::thread second([&] { speak("The second one."); });
    ASSERT_TRUE(host->wait_until(
        [&](const TestOutputHost& h) {
            return h.appended_frames() == first_frames + second_frames;
        },
        20000ms));
    EXPECT_EQ(host->output().size(), 0u);
    host->run_freely(22050, 1ms);
    first.join();
    second.join();
    // The first was never cancelled: it generated everything; the second's Stop cut its sound,
    // so what played is the second reading alone.
    EXPECT_TRUE(first_ended);
    EXPECT_EQ(host->appended_frames(), first_frames + second_frames);
    EXPECT_FALSE(reader->speaking);
    auto out = host->output();
    // Counts samples that are not zero. Speech can hold zero samples of its own, so the second
    // reading's size is an upper limit and not an exact match.
    const auto sounding = std::size_t(out.size() - std::count(out.begin(), out.end(), 0.0f));
    EXPECT_GT(sounding, 0u);
    EXPECT_LE(sounding, second_frames);
}

// Blank text ends the reading before a voice is loaded or a player opened, yet the pill is still
// hidden once.
TEST_F(Reader, EmptyTextReadsNothing) {
    speak(" \n\t\n");
    EXPECT_FALSE(loaded_engine());
    std::lock_guard l(reader->player_slot.mu);
    EXPECT_FALSE(reader->player_slot.value);
    EXPECT_EQ(pill.hides, 1);
}

TEST_F(Reader, VoiceIsReleasedAfterEachReadingUnlessKept) {
    host->run_freely(22050, 1ms);
    settings.keep_loaded = false;
    speak("One.");
    EXPECT_FALSE(loaded_engine());
    settings.keep_loaded = true;
    speak("Two.");
    EXPECT_TRUE(loaded_engine());
}

TEST_F(Reader, FailuresAreLoggedAndThePillHidden) {
    LogCapture log;
    TempDir empty;
    ReaderState no_voices(testutil::engine_lib_dir(), empty.path(), host);
    qorv::tts_speak(no_voices, source(), pill.ui(), "Hello.");
    EXPECT_TRUE(log.has("reader: no voices in " + empty.path().string()));
    EXPECT_EQ(pill.hides, 1);
    EXPECT_FALSE(no_voices.speaking);
}

// A voice without espeak-ng data (none of its own, none beside the voices) has nothing to speak
// with: it is not loaded, the reading says so in the pill in place of hiding it, and the voice
// counts as damaged until its files change.
TEST_F(Reader, AVoiceWithoutSpeechDataSaysSoInThePill) {
    LogCapture log;
    // Holds the voice alone, with no speech data beside it.
    TempDir bare;
    testutil::add_fixture_voice(bare.path(), testutil::kFixtureVoiceId);
    ReaderState no_data(testutil::engine_lib_dir(), bare.path(), host, {},
                        "/the/program/as/its/voice/checker");
    std::vector<std::string> told;
    int damaged = 0;
    qorv::ReaderUi ui = pill.ui();
    // Adds the two callbacks that the pill log leaves unset, while hides are still counted by the
    // log.
    ui.tell = [&told](const std::string& text) { told.push_back(text); };
    ui.voice_damaged = [&damaged] { ++damaged; };
    qorv::tts_speak(no_data, source(), ui, "Hello.");
    EXPECT_EQ(told, std::vector<std::string>{qorv::kVoiceCannotReadNotice});
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ(pill.hides, 0);
    EXPECT_FALSE(no_data.speaking);
    EXPECT_TRUE(log.has("no espeak-ng data in ")) << "no log record";
    EXPECT_EQ(qorv::damaged_voice_ids(no_data), std::set<std::string>{testutil::kFixtureVoiceId});
    {
        std::lock_guard l(no_data.engine_slot.mu);
        EXPECT_FALSE(no_data.engine_slot.value);
    }
}

TEST_F(Reader, NoOutputDevice) {
    // Builds the plan in a lambda called on the spot, to change one field and keep the other
    // defaults.
    host->set_plan([] {
        audio::TestOutputPlan p;
        p.device_count = 0;
        return p;
    }());
    std::vector<float> beep(100, 0.1f);
    auto s = qorv::play_samples(*reader, beep, 1000);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "brak urządzenia audio");
    {
        // A failed open must leave the slot empty, so that the next call tries again. The second
        // play_samples below succeeds once the plan has a device.
        std::lock_guard l(reader->player_slot.mu);
        EXPECT_FALSE(reader->player_slot.value);
    }
    host->set_plan({});
    EXPECT_TRUE(qorv::play_samples(*reader, beep, 1000));
    // The output is not running, so the beep stays queued and this check does not race with its
    // end.
    EXPECT_TRUE(qorv::is_playing(*reader));
}

TEST_F(Reader, PauseKeyHoldsAndResumesTheReading) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "A paused reading. ";
    host->run_freely(2205, 1ms);
    std::thread reading([&] { speak(text); });
    ASSERT_TRUE(
        host->wait_until([&](const TestOutputHost&) { return qorv::reader_speaking(*reader); }));
    // Waits until some sound has come out, so the pause lands in the middle of a reading.
    ASSERT_TRUE(host->wait_until([](const TestOutputHost& h) { return h.output().size() > 2205; }));
    // Returns the new state: true here for paused, false at the second call for resumed.
    EXPECT_TRUE(qorv::toggle_pause(*reader));
    EXPECT_TRUE(reader->paused);
    // The player has taken the pause once an empty Play sent after it is taken as well.
    {
        std::lock_guard l(reader->player_slot.mu);
        ASSERT_TRUE(reader->player_slot.value);
        player::enqueue_samples(*reader->player_slot.value, {}, kVoiceRate);
    }
    ASSERT_TRUE(host->wait_until([&](const TestOutputHost&) {
        std::lock_guard l(reader->player_slot.mu);
        return reader->player_slot.value->flags().pending == 0;
    }));
    // Past the block that may have been playing meanwhile, only silence comes out.
    const std::size_t from = host->output().size() + 2205;
    ASSERT_TRUE(host->wait_until(
        [&](const TestOutputHost& h) { return h.output().size() >= from + 2205; }));
    const auto during = host->output();
    for (std::size_t i = from; i < during.size(); ++i) ASSERT_EQ(during[i], 0.0f) << i;
    // A paused reading still counts as speaking, so the stop and read keys go on treating it as
    // one in progress.
    EXPECT_TRUE(qorv::reader_speaking(*reader));
    EXPECT_FALSE(qorv::toggle_pause(*reader));
    ASSERT_TRUE(host->wait_until([&](const TestOutputHost& h) {
        auto out = h.output();
        // Searches only past the samples already seen during the pause, so sound from before it
        // cannot pass for the resumed reading.
        return std::any_of(out.begin() + during.size(), out.end(),
                           [](float v) { return v != 0.0f; });
    }));
    qorv::stop_reading(*reader);
    reading.join();
    EXPECT_FALSE(qorv::reader_speaking(*reader));
}

// Drives the read key's worker against a live reader. With interrupt off, a key press during a
// reading only stops it and does not touch the selection. With interrupt on, the old reading stops
// and the selection is read, or the pill is hidden if there is none.
TEST_F(Reader, ReadKey) {
    struct Row {
        const char* name;
        bool reading;  // a reading runs when the key comes
        bool interrupt;
        bool selected;
        bool reads_new;  // the new selection is read
        bool hides;      // the hidden pill state is posted
    } rows[] = {
        {"idle, text selected", false, true, true, true, false},
        {"idle, nothing selected", false, true, false, false, false},
        {"reading, interrupt off: only stops", true, false, true, false, true},
        {"reading, interrupt on: reads the new text", true, true, true, true, false},
        {"reading, interrupt on, nothing selected", true, true, false, false, true},
    };
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "Still reading. ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.interrupt = row.interrupt;
        host->run_freely(220, 1ms);
        std::thread old;
        if (row.reading) {
            old = std::thread([&] { speak(long_text); });
            ASSERT_TRUE(
                host->wait_until([&](const TestOutputHost&) { return reader->speaking.load(); }));
        }
        {
            std::lock_guard l(pill.mu);
            // Drops what earlier rows posted, since the counts below must be exactly one.
            pill.states.clear();
        }
        bool copied = false;
        // The read key's worker over this reader.
        qorv::ReadSelectionDeps d;
        d.speaking = [&] { return qorv::reader_speaking(*reader); };
        d.stop_reading = [&] { qorv::stop_reading(*reader); };
        d.interrupt = [&] { return source()().interrupt; };
        d.copy_selection = [&] {
            copied = true;
            qorv::CopyResult r;
            if (row.selected)
                r.text = "New text.";
            else
                r.error = "nothing selected";
            return r;
        };
        d.speak = [&](const std::string& text) { speak(text); };
        d.hide_pill = [&] { pill.ui().post_pill_state(qorv::PillState::Hidden, "", "", ""); };
        qorv::read_selection_thread(d);
        // Join before taking the pill's lock: the old reading's callbacks take the same lock, so
        // holding it while joining could deadlock.
        if (old.joinable()) old.join();
        std::lock_guard l(pill.mu);
        const bool read_new = std::count(pill.states.begin(), pill.states.end(),
                                         std::make_pair(5, std::string("Czytam tekst"))) == 1;
        const bool hidden = std::count(pill.states.begin(), pill.states.end(),
                                       std::make_pair(0, std::string())) == 1;
        EXPECT_EQ(read_new, row.reads_new);
        EXPECT_EQ(hidden, row.hides);
        // The selection is copied unless a reading was running with interrupt off.
        EXPECT_EQ(copied, !row.reading || row.interrupt);
        EXPECT_FALSE(reader->speaking);
    }
}

}  // namespace
