// needs: qml ui
// The settings page's autostart switch, the reader page's handlers, the history page's stop and
// "more" buttons and the offline switch's hold on updates and the GPU pack, all through the real
// main_window signals with a temporary data folder.
#include "actions/settings_actions.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QClipboard>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "archive_fixture.h"
#include "catalog/catalog.h"
#include "update/gpu_pack.h"
#include "base/data_dir.h"
#include "base/installed_code.h"
#include "engine/library.h"
#include "app/native_libs.h"
#include "app/autostart.h"
#include "net/http.h"
#include "log_capture.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "qml_util.h"
#include "root_util.h"
#include "records/settings_json.h"
#include "test_util.h"
#include "window_rows.h"
#include "https_site.h"
#include "update/updater.h"
#include "bridge/root_windows.h"
#include "actions/page_actions.h"
#include "actions/wiring.h"
#include "actions/gpu_pack_actions.h"
#include "actions/recording_playback.h"
#include "actions/update_actions.h"

namespace {

namespace fs = std::filesystem;
using qorv_ui::CallbackBatch;
using qorv_ui::WeakWindow;
using testutil::TempDir;

// XDG_CONFIG_HOME pointed at a folder of the test for as long as it lives.
struct ConfigHome {
    TempDir dir;
    // The variable belongs to the whole process and is unset at the end, so two of these must not
    // live at once: the first to go would take the setting from the other.
    ConfigHome() { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
    ~ConfigHome() { unsetenv("XDG_CONFIG_HOME"); }
    fs::path entry() const { return dir.path() / "autostart" / "qorv-voice.desktop"; }
};

// The real windows over an application state in a temporary folder. A test sets properties on
// `main`, emits one of its signals and then looks at the page, the state or the settings file.
// Handlers are joined to the signals by install_callbacks, and steps the tests do not need stay
// unconnected.
struct Fixture {
    // Declared first and so destroyed last: the state and the windows are gone before their folder
    // is removed.
    TempDir dir;
    qmltest::RootWindows roots;
    // Both pointers borrow from `roots`, which has to stay declared above them because their
    // initialisers read it.
    QQuickWindow* main = roots.main.get();
    QQuickWindow* pill = roots.pill.get();
    std::shared_ptr<qorv::AppState> state;
    int scans = 0;
    qorv_ui::Wiring wiring;

    explicit Fixture(std::vector<qorv::Entry> history = {}) {
        qorv_ui::open_ui_context();
        // With no window the state stays null and nothing is wired. That is why each test asserts
        // `f.main` before it touches anything else.
        if (!main) return;
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = qorv::default_settings();
        in.history = std::move(history);
        state = qorv::make_app_state(std::move(in));
        wiring.main = WeakWindow(main);
        wiring.pill = WeakWindow(pill);
        wiring.state = state;
        wiring.data_dir = dir.path();
        // The saver writes into the same folder that saved() reads, so a test sees what reached
        // the disk, not just what is in memory.
        wiring.save = qmltest::saver_into(dir.path());
        wiring.steps = qorv_ui::unconnected_steps();
        // Counts the scans instead of making them. The lambda holds `this`, so a Fixture must stay
        // where it was built.
        wiring.steps.scan_installed_models = [this](const WeakWindow&, const qorv_ui::State&) {
            ++scans;
        };
        wiring.steps.gpu_asr_status_text = qorv_ui::gpu_asr_status_text;
        qorv_ui::install_callbacks(wiring, CallbackBatch::Ui);
        qorv_ui::install_callbacks(wiring, CallbackBatch::Updates);
    }
    void emit_signal(const char* name, QGenericArgument a = {}) {
        // Invoking the signal by name fails when it does not exist or takes other arguments, so a
        // renamed signal is reported here. The ASSERT leaves this helper alone, not the calling
        // test. The short wait afterwards runs the event loop for queued work.
        ASSERT_TRUE(QMetaObject::invokeMethod(main, name, a)) << name;
        QTest::qWait(10);
    }
    // Runs the UI loop until `done` holds, for at most 5 s.
    bool wait_for(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) qmltest::Harness::settle(5);
        return done();
    }
    bool has_settings_file() { return fs::exists(dir.path() / "settings.json"); }
    qorv::Settings saved() { return qmltest::saved_settings(dir.path()); }
    std::string text(const char* property) {
        return main->property(property).toString().toStdString();
    }
};

TEST(Autostart, CommandQuotesTheProgramForTheDesktopEntry) {
    struct Row {
        const char* name;
        const char* program;
        const char* command;
    };
    for (const Row& row : {
             Row{"plain", "/usr/bin/qorv-voice", "\"/usr/bin/qorv-voice\" --hidden"},
             Row{"space", "/opt/QORV Voice/qorv-voice", "\"/opt/QORV Voice/qorv-voice\" --hidden"},
             Row{"shell characters", "/a/$HOME/`x`/\"q\"",
                 "\"/a/\\$HOME/\\`x\\`/\\\"q\\\"\" --hidden"},
             Row{"backslash", "/a\\b", "\"/a\\\\b\" --hidden"},
             Row{"percent", "/a/100%/p", "\"/a/100%%/p\" --hidden"},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::autostart_command(row.program), row.command);
    }
    // The file's own escape comes on top: a literal backslash is written as four.
    ConfigHome home;
    // set_autostart returns a problem, so an empty result is success.
    ASSERT_FALSE(platform::set_autostart(true, "/a\\b c"));
    std::string file = testutil::read_file(home.entry());
    // The eight backslashes of the C++ literal are four in the file: one in the path, doubled by
    // the quoting, doubled again by the file's escape. The newlines at both ends pin the match to
    // a whole line.
    EXPECT_NE(file.find("\nExec=\"/a\\\\\\\\b c\" --hidden\n"), std::string::npos) << file;
    // rfind with position 0 tests for a prefix: the group header has to come before its keys.
    EXPECT_EQ(file.rfind("[Desktop Entry]\n", 0), 0u) << file;
    EXPECT_TRUE(platform::autostart_enabled());
}

TEST(Autostart, TargetIsTheProgramTheEntryStarts) {
    ConfigHome home;
    EXPECT_FALSE(platform::autostart_target()) << "no entry";
    // A round trip: reading the target has to undo the quoting, the doubled % and the file's own
    // escape, each in the right order, to arrive at the same path.
    for (const char* program : {"/usr/bin/qorv-voice", "/opt/QORV Voice/qorv-voice",
                                "/a/$HOME/`x`/\"q\"", "/a\\b c", "/a/100%/p", "/a/tab\tb"}) {
        SCOPED_TRACE(program);
        ASSERT_FALSE(platform::set_autostart(true, program));
        EXPECT_EQ(platform::autostart_target(), fs::path(program));
    }
    // An entry written by hand, without quotes. Its bare name must come back as it is, not joined
    // to some folder.
    testutil::write_file(home.entry(), "[Desktop Entry]\nExec=qorv-voice --hidden\n");
    EXPECT_EQ(platform::autostart_target(), fs::path("qorv-voice")) << "a bare name";
}

TEST(Autostart, AStartWritesAnEntryOnAMissingFileAgain) {
    TempDir folder;
    const fs::path program = folder / "qorv-voice";
    testutil::write_file(program, "program");
    const fs::path gone = folder / "qorv-voice.old";
    struct Row {
        const char* name;
        std::optional<fs::path> entry;  // what the entry names beforehand; none: no entry
        std::optional<fs::path> own;    // the program's own path
        bool on;
        std::optional<fs::path> after;  // what the entry names afterwards
    };
    // The fourth row is the repair: the entry names `gone`, which is never created, so it is
    // rewritten to `program` and autostart counts as on. In the last row there is no path to
    // write, so the entry stays and autostart counts as off. A bare name is left alone, although
    // no such file stands in the test's folder.
    const Row rows[] = {
        {"no entry", std::nullopt, program, false, std::nullopt},
        {"an entry on this program", program, program, true, program},
        {"an entry on another copy that exists", folder / "other", program, true, folder / "other"},
        {"an entry on a missing file", gone, program, true, program},
        {"a bare name, found by the session", fs::path("qorv-voice"), program, true,
         fs::path("qorv-voice")},
        {"a missing file and no own path", gone, std::nullopt, false, gone},
    };
    // The rows above hold only the path, so it is enough that the file exists before the loop
    // runs.
    testutil::write_file(folder / "other", "another copy");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that no entry is left over from the row before.
        ConfigHome home;
        if (row.entry) ASSERT_FALSE(platform::set_autostart(true, *row.entry));
        EXPECT_EQ(qorv::autostart_at_start(row.own), row.on);
        EXPECT_EQ(platform::autostart_target(), row.after);
    }
}

TEST(Autostart, SwitchWritesRemovesAndReportsWhatIsSet) {
    ConfigHome home;
    Fixture f;
    ASSERT_TRUE(f.main);
    const auto program = platform::program_path();
    ASSERT_TRUE(program);

    struct Row {
        const char* name;
        std::function<void()> prepare;
        bool on;
        bool expect_set;
        const char* notice;  // null: none shown
    };
    // The rows share one folder and one window and depend on their order: "off" removes what the
    // second "on" wrote, the next row finds nothing, and the last has to clear away the file that
    // the row before it put there.
    const Row rows[] = {
        {"on writes the entry", [] {}, true, true, nullptr},
        {"on again replaces it", [] {}, true, true, nullptr},
        {"off removes it", [] {}, false, false, nullptr},
        {"off with no entry", [] {}, false, false, nullptr},
        {"on with the autostart folder blocked by a file",
         [&] {
             // A plain file in the folder's place makes the write fail whatever the rights of the
             // user, so the row also holds when the tests run as root.
             fs::remove_all(home.dir.path() / "autostart");
             testutil::write_file(home.dir.path() / "autostart", "not a folder");
         },
         true, false, "Nie włączyłem autostartu"},
        {"off of an entry that cannot be removed",
         [&] {
             fs::remove(home.dir.path() / "autostart");
             // The entry's path becomes a folder with something in it, which a plain remove
             // refuses to delete. The blocking file has to go first, or the folders could not be
             // made.
             fs::create_directories(home.entry() / "inside");
         },
         false, false, "Nie wyłączyłem autostartu"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::LogCapture log;
        row.prepare();
        f.pill->setProperty("pill_state", 0);
        f.pill->setProperty("pill_text", QString());
        // Starts at the opposite of the expected state, so the wait below cannot pass on an old
        // value. When writing fails, for example, the switch begins on, the user asks for on, and
        // the handler has to turn it back off.
        f.main->setProperty("autostart", !row.expect_set);
        f.emit_signal("autostart_toggled", Q_ARG(bool, row.on));
        // The entry is written on a worker; its outcome comes back as the switch's state.
        EXPECT_TRUE(f.wait_for([&] { return f.main->property("autostart") == row.expect_set; }));
        // Waited for separately, because the notice need not arrive at the same moment as the
        // switch's state.
        if (row.notice)
            EXPECT_TRUE(f.wait_for([&] { return f.pill->property("pill_state") == 4; }));

        EXPECT_EQ(f.main->property("autostart").toBool(), row.expect_set);
        EXPECT_EQ(platform::autostart_enabled(), row.expect_set);
        if (row.expect_set) {
            std::string file = testutil::read_file(home.entry());
            EXPECT_NE(file.find("\nExec=\"" + program->string() + "\" --hidden\n"),
                      std::string::npos)
                << file;
        } else if (!row.notice) {
            EXPECT_FALSE(fs::exists(home.entry()));
        }
        if (row.notice) {
            EXPECT_EQ(f.pill->property("pill_state").toInt(), 4);
            EXPECT_EQ(f.pill->property("pill_text").toString().toStdString(), row.notice);
            EXPECT_TRUE(log.any_contains("autostart: "));
        } else {
            EXPECT_EQ(f.pill->property("pill_state").toInt(), 0);
            EXPECT_FALSE(log.any_contains("autostart: "));
        }
    }
}

TEST(ReaderActions, SlidersAreStoredWithTheirRounding) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        // The page's properties are doubles and the settings are floats, so the input and the
        // expected columns differ in type.
        double sentence, paragraph, noise, threads;
        float sentence_saved, paragraph_saved, noise_saved;
        std::int32_t threads_saved;
    };
    // Pauses and noise are kept to two decimals and threads to whole numbers, with halves going
    // up: 0.125 becomes 0.13, and 2.5 becomes 3, where rounding to even would give 2. A count of
    // 1e12 stops at the largest int32, and a NaN becomes 0.
    const Row rows[] = {
        {"halves round up", 0.345, 0.125, 0.665, 3.5, 0.35f, 0.13f, 0.67f, 4},
        {"below the half", 0.3449, 0.4449, 0.6649, 2.49, 0.34f, 0.44f, 0.66f, 2},
        {"whole threads", 0.3, 0.5, 1.0, 2.5, 0.3f, 0.5f, 1.0f, 3},
        {"huge thread count", 0.35, 0.45, 0.667, 1e12, 0.35f, 0.45f, 0.67f,
         std::numeric_limits<std::int32_t>::max()},
        {"not a number", 0.35, 0.45, 0.667, double(nan), 0.35f, 0.45f, 0.67f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        ASSERT_TRUE(f.main);
        // These two values are not set from the page, so the save must carry them over from the
        // old settings instead of falling back to defaults.
        f.state->settings.lock()->reader.voice_id = "my-voice";
        f.state->settings.lock()->reader.params.noise_scale_w = 0.55f;
        // Speed and volume have three decimals here to show that they are stored without the
        // rounding used for the pauses.
        f.main->setProperty("reader_speed", 1.234);
        f.main->setProperty("reader_volume", 0.777);
        f.main->setProperty("reader_sentence_pause", row.sentence);
        f.main->setProperty("reader_paragraph_pause", row.paragraph);
        f.main->setProperty("reader_noise_scale", row.noise);
        f.main->setProperty("reader_threads", row.threads);
        f.main->setProperty("reader_clean_markdown", false);
        f.main->setProperty("reader_interrupt", false);
        f.main->setProperty("reader_keep_loaded", false);
        f.emit_signal("reader_settings_changed");

        const qorv::ReaderSettings r = f.saved().reader;
        EXPECT_FLOAT_EQ(r.speed, 1.234f);
        EXPECT_FLOAT_EQ(r.volume, 0.777f);
        EXPECT_FLOAT_EQ(r.params.sentence_pause, row.sentence_saved);
        EXPECT_FLOAT_EQ(r.paragraph_pause, row.paragraph_saved);
        EXPECT_FLOAT_EQ(r.params.noise_scale, row.noise_saved);
        EXPECT_EQ(r.params.threads, row.threads_saved);
        EXPECT_FALSE(r.clean_markdown);
        EXPECT_FALSE(r.interrupt);
        EXPECT_FALSE(r.keep_loaded);
        EXPECT_EQ(r.voice_id, "my-voice");
        EXPECT_FLOAT_EQ(r.params.noise_scale_w, 0.55f);
        // Nothing is written back into the page.
        EXPECT_DOUBLE_EQ(f.main->property("reader_sentence_pause").toDouble(), row.sentence);
    }
    // The lower end is limited as well; converting a float outside the range of int32 directly
    // would be undefined behaviour.
    EXPECT_EQ(qorv_ui::threads_from_slider(-1e12f), std::numeric_limits<std::int32_t>::min());
}

TEST(ReaderActions, DefaultsComeBackAndTheRestStays) {
    Fixture f;
    ASSERT_TRUE(f.main);
    {
        auto s = f.state->settings.lock();
        auto& r = s->reader;
        // Starts from a full set of defaults, so a field not named below has a known value.
        r = qorv::ReaderSettings{};
        r.voice_id = "my-voice";
        r.speed = 1.7f;
        r.volume = 0.4f;
        r.params = {
            .noise_scale = 0.2f, .noise_scale_w = 0.3f, .sentence_pause = 0.9f, .threads = 6};
        r.paragraph_pause = 1.5f;
        r.clean_markdown = false;
        r.interrupt = false;
        r.keep_loaded = false;
        r.dictionary = {{.word = "GPU", .say = "dżi pi ju"}};
    }
    // The page gets values other than the defaults too, so the checks at the end show that the
    // handler wrote to it.
    f.main->setProperty("reader_threads", 6.0);
    f.main->setProperty("reader_clean_markdown", false);
    f.main->setProperty("reader_speed", 1.7);
    f.emit_signal("restore_reader_defaults");

    // Speed, volume, the voice parameters, the paragraph pause and the Markdown switch go back to
    // their defaults. The voice, the two behaviour switches and the dictionary belong to the user
    // and stay.
    const qorv::ReaderSettings r = f.saved().reader;
    EXPECT_FLOAT_EQ(r.speed, 1.0f);
    EXPECT_FLOAT_EQ(r.volume, 1.0f);
    EXPECT_FLOAT_EQ(r.params.noise_scale, 0.667f);
    EXPECT_FLOAT_EQ(r.params.noise_scale_w, 0.8f);
    EXPECT_FLOAT_EQ(r.params.sentence_pause, 0.35f);
    EXPECT_EQ(r.params.threads, 2);
    EXPECT_FLOAT_EQ(r.paragraph_pause, 0.45f);
    EXPECT_TRUE(r.clean_markdown);
    EXPECT_EQ(r.voice_id, "my-voice");
    EXPECT_FALSE(r.interrupt);
    EXPECT_FALSE(r.keep_loaded);
    ASSERT_EQ(r.dictionary.size(), 1u);
    EXPECT_EQ(r.dictionary[0].say, "dżi pi ju");

    EXPECT_DOUBLE_EQ(f.main->property("reader_threads").toDouble(), 2.0);
    // Compared with a tolerance, because a float such as 0.35f widened to double is not the double
    // 0.35. The thread count above is a small whole number and compares exactly.
    EXPECT_NEAR(f.main->property("reader_speed").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(f.main->property("reader_volume").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(f.main->property("reader_sentence_pause").toDouble(), 0.35, 1e-6);
    EXPECT_NEAR(f.main->property("reader_paragraph_pause").toDouble(), 0.45, 1e-6);
    EXPECT_NEAR(f.main->property("reader_noise_scale").toDouble(), 0.667, 1e-6);
    EXPECT_TRUE(f.main->property("reader_clean_markdown").toBool());
}

TEST(ReaderActions, ChoosingAVoiceTakesTheScannedOrder) {
    Fixture f;
    ASSERT_TRUE(f.main);
    const fs::path voices = f.state->reader_state.voices_dir;
    // Listed by display name: Ala, then Zosia, whatever the folder order.
    for (const char* id : {"vits-piper-pl_PL-zosia-medium", "vits-piper-pl_PL-ala-medium"}) {
        testutil::write_file(voices / id / "tokens.txt", "a 1\n");
        testutil::write_file(voices / id / "voice.onnx", "x");
    }
    struct Row {
        const char* name;
        int index;
        const char* voice;  // null: nothing stored
    };
    // The refused indexes come first on purpose: they are checked by the absence of a settings
    // file, and the first accepted choice creates it. With two voices, -1 and 2 are the nearest
    // values outside the range.
    for (const Row& row : {Row{"before the first", -1, nullptr}, Row{"past the last", 2, nullptr},
                           Row{"second", 1, "vits-piper-pl_PL-zosia-medium"},
                           Row{"first", 0, "vits-piper-pl_PL-ala-medium"}}) {
        SCOPED_TRACE(row.name);
        const int scans = f.scans;
        f.emit_signal("choose_reader_voice", Q_ARG(int, row.index));
        if (!row.voice) {
            EXPECT_FALSE(f.has_settings_file());
            EXPECT_EQ(f.scans, scans);
            continue;
        }
        EXPECT_EQ(f.saved().reader.voice_id, row.voice);
        EXPECT_EQ(f.state->settings.lock()->reader.voice_id, row.voice);
        // A choice is followed by exactly one new scan, while a refused index above causes none.
        EXPECT_EQ(f.scans, scans + 1);
    }
}

TEST(ReaderActions, BlankTextIsNotRead) {
    Fixture f;
    ASSERT_TRUE(f.main);
    // The slot is read under its mutex, and the flag itself is returned, not its value, so the
    // test can tell whether it was replaced.
    auto flag = [&] {
        std::lock_guard lock(f.state->reader_state.cancel_slot.mu);
        return f.state->reader_state.cancel_slot.value;
    };
    auto before = flag();
    // The text includes a no-break space (U+00A0), which a check for ASCII blanks alone would take
    // for something to read.
    f.emit_signal("read_text", Q_ARG(QString, QString::fromUtf8(" \n\t\u00a0 ")));
    // Gives a reading started by mistake the time to show itself before the flag is compared.
    QTest::qWait(100);
    // A reading would have stopped the one before it.
    EXPECT_EQ(flag(), before);
    EXPECT_FALSE(before->load());
}

TEST(HistoryActions, StopPlaybackStopsTheReaderAndClearsTheMark) {
    Fixture f;
    ASSERT_TRUE(f.main);
    qorv::CancelFlag running;
    {
        std::lock_guard lock(f.state->reader_state.cancel_slot.mu);
        // Keeps the flag of the current reading. Looking in the slot after the signal could find
        // another flag and miss that this one was raised.
        running = f.state->reader_state.cancel_slot.value;
    }
    f.main->setProperty(qorv_ui::kPlayingEntry, 3);
    f.emit_signal("stop_playback");
    // -1 means that no row is marked as playing.
    EXPECT_EQ(f.main->property(qorv_ui::kPlayingEntry).toInt(), -1);
    EXPECT_TRUE(running->load());
}

TEST(HistoryActions, ShowMoreRaisesTheLimitAndRebuilds) {
    Fixture f(
        {{.at = 1000, .raw = "ala", .text = "ala"}, {.at = 900, .raw = "kot", .text = "kot"}});
    ASSERT_TRUE(f.main);
    // The guard is a temporary that lasts to the end of the statement, so the lock is free again
    // before the signal is emitted.
    const std::uint64_t start = *f.state->history_limit.lock();
    f.emit_signal("show_more_history");
    EXPECT_EQ(*f.state->history_limit.lock(), start + 60);
    EXPECT_EQ(f.main->property("history_total").toInt(), 2);

    {
        auto h = f.state->history.lock();
        // Put at the front because the history runs from newest to oldest. Changing the state
        // alone does not touch the page, so the total of 3 below proves that the signal rebuilt
        // it. The limit grows by 60 per click, hence 120 after two.
        h->insert(h->begin(), qorv::Entry{.at = 2000, .raw = "pies", .text = "pies"});
    }
    f.emit_signal("show_more_history");
    EXPECT_EQ(*f.state->history_limit.lock(), start + 120);
    EXPECT_EQ(f.main->property("history_total").toInt(), 3);
    auto* rows =
        qobject_cast<QAbstractListModel*>(f.main->property("history_rows").value<QObject*>());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->rowCount(), 3);
}

// The pack as its install leaves it.
void write_complete_gpu_pack(const fs::path& base) {
    testutil::write_file(qorv::cuda_dir(base) / ".complete", "ok");
    testutil::write_file(qorv::cuda_dir(base) / engine::kSherpaFile, "lib");
    // Recorded last, once both files are in place, since the record is what later changes are
    // measured against. The ASSERT here does not stop the calling test.
    ASSERT_TRUE(qorv::record_installed_files(qorv::cuda_dir(base)));
}

TEST(GpuSwitch, HelpLineFollowsThePackTheSwitchAndThisRun) {
    struct Row {
        const char* name;
        bool complete, on, active;
        const char* text;
        bool changed = false;  // found changed since its install at this start
    };
    // The first row has the switch on and the engine active, yet the text asks for the download: a
    // missing pack outranks both flags. With the pack in place, the text follows from whether the
    // switch agrees with what this run uses.
    for (const Row& row : {
             Row{"no pack", false, true, true,
                 "Wymaga pobrania ok. 2 GB (silnik CUDA i biblioteki NVIDIA)."},
             Row{"on and in use", true, true, true,
                 "Włączone. Rozpoznawanie idzie na karcie graficznej."},
             Row{"on, next start", true, true, false,
                 "Włączy się po ponownym uruchomieniu aplikacji."},
             Row{"off, still in use", true, false, true,
                 "Wyłączy się po ponownym uruchomieniu aplikacji."},
             Row{"off, not in use", true, false, false,
                 "Pobrane. Włącz i uruchom aplikację ponownie."},
             Row{"changed since its install", true, true, false,
                 "Biblioteki karty graficznej zmieniły się od instalacji, więc ich nie wczytuję. "
                 "„Pobierz” pobierze je ponownie.",
                 true},
         }) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        if (row.complete) {
            write_complete_gpu_pack(dir.path());
            ASSERT_TRUE(qorv::cuda_runtime_ready(dir.path()));
        }
        if (row.changed) {
            // A file added after the record was made counts as a change. prepare_cuda has to run
            // before the text is asked for, as it is the step that finds the change and turns the
            // card down.
            testutil::write_file(qorv::cuda_dir(dir.path()) / "libplanted.so", "planted");
            ASSERT_FALSE(qorv::prepare_cuda(true, dir.path()).cuda_active);
        }
        EXPECT_EQ(qorv_ui::gpu_asr_status_text(dir.path(), row.on, row.active), row.text);
    }
}

TEST(GpuSwitch, TheSwitchesAreSavedAndTheHelpLineFollows) {
    struct Switches {
        bool gpu_asr, gpu_render;
    };
    struct Row {
        const char* name;
        bool pack;
        const char* signal;
        bool on;
        Switches before, saved;
        const char* help;  // the help line after the switch
    };
    // Each row also carries a value for the other switch, which must come through untouched:
    // turning recognition on from {false, true} saves {true, true}.
    const Row rows[] = {
        {"recognition on, no pack",
         false,
         "gpu_asr_toggled",
         true,
         {false, true},
         {true, true},
         "Wymaga pobrania ok. 2 GB (silnik CUDA i biblioteki NVIDIA)."},
        {"recognition on with the pack",
         true,
         "gpu_asr_toggled",
         true,
         {false, false},
         {true, false},
         "Włączy się po ponownym uruchomieniu aplikacji."},
        {"recognition off with the pack",
         true,
         "gpu_asr_toggled",
         false,
         {true, false},
         {false, false},
         "Pobrane. Włącz i uruchom aplikację ponownie."},
        {"drawing on", false, "gpu_render_toggled", true, {true, false}, {true, true}, "unchanged"},
        {"drawing off",
         false,
         "gpu_render_toggled",
         false,
         {false, true},
         {false, false},
         "unchanged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        ASSERT_TRUE(f.main);
        if (row.pack) write_complete_gpu_pack(f.dir.path());
        {
            auto s = f.state->settings.lock();
            s->gpu_asr = row.before.gpu_asr;
            s->gpu_render = row.before.gpu_render;
        }
        f.main->setProperty("gpu_asr", row.before.gpu_asr);
        // A marker text: the drawing switch must leave it alone, while the recognition switch must
        // replace it.
        f.main->setProperty("gpu_status_text", QStringLiteral("unchanged"));
        f.emit_signal(row.signal, Q_ARG(bool, row.on));
        const qorv::Settings saved = f.saved();
        EXPECT_EQ(saved.gpu_asr, row.saved.gpu_asr);
        EXPECT_EQ(saved.gpu_render, row.saved.gpu_render);
        // For the drawing rows this shows that the recognition switch on the page did not move
        // either.
        EXPECT_EQ(f.main->property("gpu_asr").toBool(), row.saved.gpu_asr);
        EXPECT_EQ(f.text("gpu_status_text"), row.help);
    }
}

TEST(HistoryActions, CopyPutsTheEntryOnTheClipboardAndSaysWhetherItDid) {
    Fixture f({{.at = 1000, .raw = "ala ma kota", .text = "Ala ma kota."},
               {.at = 900, .raw = "pies", .text = "Pies szczeka."}});
    ASSERT_TRUE(f.main);
    // Signals name a row by its number on the page, so the page has to be built before a row can
    // be copied.
    qorv_ui::build_history_page(qorv_ui::PageContext{.main = f.wiring.main, .state = f.state});
    qmltest::Harness::settle();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");

    struct Row {
        const char* name;
        int row;
        const char* clipboard;
        bool copied;
    };
    // The rows run in order and share the clipboard. Row 2 is past the last of two entries, so the
    // text copied by the row before it must still be there, and `entry_copied` must go back to
    // false.
    for (const Row& row :
         {Row{"second row", 1, "Pies szczeka.", true}, Row{"first row", 0, "Ala ma kota.", true},
          Row{"a row that is not shown", 2, "Ala ma kota.", false}}) {
        SCOPED_TRACE(row.name);
        f.emit_signal("copy_entry", Q_ARG(int, row.row));
        EXPECT_EQ(clipboard->text().toStdString(), row.clipboard);
        EXPECT_EQ(f.main->property("entry_copied").toBool(), row.copied);
    }
}

// A releases site and package index over HTTPS on 127.0.0.1 that counts every request.
struct CountingSite : testutil::HttpsSite {
    // Atomic because the server's threads count while the test thread reads.
    std::atomic<int> requests{0};
    std::string root;

    CountingSite() {
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the path is looked at, so a request that ends in a 404 counts too.
            ++requests;
            if (req.path.ends_with("/latest.json")) {
                std::string url = root + "download/v0.5.0/QORV-Voice";
                res.set_content(R"({"version":"v0.5.0","date":"2026-12-01",)"
                                R"("portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                                R"("notes":["Szybciej"],"linux":{"url":")" +
                                    url + R"(","sha256":")" + std::string(64, '0') +
                                    R"(","size":1000}})",
                                "application/json");
            } else if (req.path.ends_with("/QORV-Voice")) {
                // The length agrees with the 1000 bytes announced in latest.json and the digest
                // does not, so the download gets as far as the digest check and fails there.
                res.set_content(std::string(1000, 'N'), "application/octet-stream");
            } else {
                res.status = 404;
            }
        });
        start();
        root = qorv::net_roots().releases_root;
    }
    // Stopped here and not left to the base class: the handlers use `requests` and `root`, which
    // are destroyed before the base's destructor runs.
    ~CountingSite() { stop(); }
};

TEST(OfflineSwitch, BlocksUpdatesAndTheGpuPackBeforeAnyRequest) {
    // Declared before the Fixture, so the site is still up while the windows and the state are
    // taken down.
    CountingSite site;
    ASSERT_TRUE(site.cert.ok);
    Fixture f;
    ASSERT_TRUE(f.main);
    auto wait_for = [&](auto cond) { return QTest::qWaitFor(cond, 10000); };

    f.emit_signal("offline_toggled", Q_ARG(bool, true));
    ASSERT_TRUE(qorv::http::offline());

    // The silent check of the start-up: nothing on screen, no thread, no request.
    using S = qorv_ui::UpdateActions::State;
    qorv_ui::UpdateActions* update = qorv_ui::update_actions(f.main);
    ASSERT_NE(update, nullptr);
    auto message = [&] { return update->message().toStdString(); };
    // A marker: the silent check must leave the message as it is, whereas the user's own check
    // further down replaces it with the reason.
    update->set_message(QStringLiteral("unchanged"));
    update->check(true);
    // A check that wrongly started a thread needs a moment to reach the site, so the test waits
    // before it trusts the quiet.
    QTest::qWait(200);
    EXPECT_EQ(update->state(), S::Idle);
    EXPECT_EQ(message(), "unchanged");

    // The user's check says why.
    f.emit_signal("check_updates");
    EXPECT_EQ(update->state(), S::Failed);
    EXPECT_EQ(message(), "Tryb offline: sprawdzanie aktualizacji wyłączone.");

    f.emit_signal("start_gpu_pack");
    EXPECT_EQ(f.text("gpu_status_text"), "Tryb offline: pobieranie wyłączone.");
    EXPECT_FALSE(f.main->property("gpu_pack_busy").toBool());
    // No status entry for the pack means that the install was turned away before it was registered
    // as running.
    EXPECT_EQ(f.state->catalog_status.lock()->count("gpu"), 0u);
    QTest::qWait(200);
    EXPECT_EQ(site.requests.load(), 0);

    // Online the same check reaches the site and finds the release.
    f.emit_signal("offline_toggled", Q_ARG(bool, false));
    f.emit_signal("check_updates");
    ASSERT_TRUE(wait_for([&] { return update->state() == S::Newer; }));
    // Exactly one: the check reads latest.json and does not begin the download by itself.
    EXPECT_EQ(site.requests.load(), 1);

    // Offline the install keeps its button and sends nothing.
    f.emit_signal("offline_toggled", Q_ARG(bool, true));
    f.emit_signal("start_update");
    QTest::qWait(200);
    EXPECT_EQ(update->state(), S::Newer);
    EXPECT_EQ(message(), "Tryb offline: pobieranie aktualizacji wyłączone.");
    EXPECT_EQ(site.requests.load(), 1);

    // Online it downloads (a file that fails its digest, so nothing is swapped in).
    f.emit_signal("offline_toggled", Q_ARG(bool, false));
    f.emit_signal("start_update");
    // The state alone would not do: it was already Newer before the click, so the wait would end
    // at once. The message shows that the attempt has been made and has failed.
    ASSERT_TRUE(wait_for([&] {
        return message().rfind("Aktualizacja nie wyszła: ", 0) == 0 && update->state() == S::Newer;
    }));
    EXPECT_EQ(message(),
              "Aktualizacja nie wyszła: pobrany plik jest uszkodzony, spróbuj jeszcze raz");
    // One request was the check, so at least one more must be the download.
    EXPECT_GE(site.requests.load(), 2);

    // And the GPU pack asks the site for its archive.
    const int before_gpu = site.requests.load();
    f.emit_signal("start_gpu_pack");
    EXPECT_TRUE(f.main->property("gpu_pack_busy").toBool());
    ASSERT_TRUE(wait_for([&] { return !f.main->property("gpu_pack_busy").toBool(); }));
    // The site has nothing of the pack and answers 404, so a failure is the expected end. What
    // counts is that the number of requests grew.
    EXPECT_EQ(f.text("gpu_status_text").rfind("Nie udało się: ", 0), 0u)
        << f.text("gpu_status_text");
    EXPECT_GT(site.requests.load(), before_gpu);
}

// The engine's CUDA build and the runtime wheels over HTTPS on 127.0.0.1; the engine archive is
// held back until the test lets it go.
struct PackSite : testutil::HttpsSite {
    std::string engine;
    std::map<std::string, std::string> wheels;
    // Set by the test thread and read by the server's threads, hence atomic.
    std::atomic<bool> release{false};

    PackSite() {
        testutil::write_archive(dir / "e.tar.bz2",
                                {{.path = "pkg/lib/libonnxruntime.so", .content = "ort"},
                                 {.path = "pkg/lib/libsherpa-onnx-c-api.so", .content = "sherpa"}},
                                false);
        engine = testutil::read_file(dir / "e.tar.bz2");
        // One wheel for each package on the program's own list, so a package added there is served
        // here without a change to the test.
        for (auto p : qorv::kGpuRuntimePackages) {
            std::string pkg(p);
            testutil::write_archive(dir / (pkg + ".whl"),
                                    {{.path = "nvidia/x/lib/lib" + pkg + ".so.12", .content = pkg}},
                                    true);
            wheels[pkg] = testutil::read_file(dir / (pkg + ".whl"));
        }
        // The path holds the engine's version. When the program moves to another one, this pattern
        // has to follow, or the request finds no handler.
        server.Get(R"(/k2-fsa/sherpa-onnx/releases/download/v1.13.8/(.*))",
                   [this](const httplib::Request&, httplib::Response& res) {
                       // Holds the answer for at most about 5 s (1000 waits of 5 ms), then sends
                       // it anyway, so a test that forgets to let go does not hang.
                       for (int i = 0; i < 1000 && !release.load(); ++i)
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       res.set_content(engine, "application/octet-stream");
                   });
        server.Get(
            R"(/pypi/([^/]+)/json)", [this](const httplib::Request& req, httplib::Response& res) {
                std::string pkg = req.matches[1];
                // sha256_file takes a path, so the wheel is written out to be measured. Size and
                // digest are the true ones, which lets the download pass its checks.
                TempDir t;
                testutil::write_file(t / "w", wheels[pkg]);
                nlohmann::json file = {{"filename", pkg + "-1.0-py3-none-manylinux2014_x86_64.whl"},
                                       {"url", base() + "/files/" + pkg + ".whl"},
                                       {"size", wheels[pkg].size()},
                                       {"digests", {{"sha256", *qorv::sha256_file(t / "w")}}}};
                nlohmann::json answer = {{"releases", {{"1.0", nlohmann::json::array({file})}}}};
                res.set_content(answer.dump(), "application/json");
            });
        server.Get(R"(/files/([^/]+)\.whl)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       res.set_content(wheels[req.matches[1]], "application/octet-stream");
                   });
        start();
    }
    ~PackSite() {
        // Let go before stopping: a handler still waiting in its loop would hold up the stop.
        release = true;
        stop();
    }
};

TEST(GpuPack, TwoClicksStopTheInstallAFinishedOneSwitchesRecognitionOn) {
    PackSite site;
    ASSERT_TRUE(site.cert.ok);
    Fixture f;
    ASSERT_TRUE(f.main);
    // Recognition has to start switched off, or the switch at the end of the install would prove
    // nothing.
    ASSERT_FALSE(f.state->settings.lock()->gpu_asr);
    auto busy = [&] { return f.main->property("gpu_pack_busy").toBool(); };

    // Two quick clicks: one install, then its stop.
    f.emit_signal("start_gpu_pack");
    EXPECT_TRUE(busy());
    // The engine archive is still held back, so the install cannot have finished and this second
    // click must count as a stop. Letting the archive go only afterwards keeps the order certain.
    f.emit_signal("start_gpu_pack");
    site.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, 10000));
    EXPECT_EQ(f.text("gpu_status_text"), "Wstrzymane. „Pobierz” dokończy od tego miejsca.");
    EXPECT_FALSE(f.main->property("cuda_ready").toBool());
    EXPECT_FALSE(f.state->settings.lock()->gpu_asr);

    // The next click resumes and finishes: recognition on the card is switched on and saved.
    f.emit_signal("start_gpu_pack");
    // `release` stays true from before, so this run is not held back and can reach its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, 10000));
    EXPECT_EQ(f.text("gpu_status_text"), "Pobrane i włączone. Uruchom aplikację ponownie.");
    EXPECT_TRUE(f.main->property("cuda_ready").toBool());
    EXPECT_TRUE(f.main->property("gpu_asr").toBool());
    EXPECT_TRUE(f.saved().gpu_asr);
    EXPECT_EQ(f.state->catalog_status.lock()->count("gpu"), 0u);
    // A stop request left behind here would end a later run as soon as it looked for one.
    EXPECT_EQ(f.state->cancelled_downloads.lock()->count("gpu"), 0u);
}

TEST(GpuPack, AStopThatCatchesTheRunAsItEndsLeavesTheNextRunAlone) {
    PackSite site;
    ASSERT_TRUE(site.cert.ok);
    Fixture f;
    ASSERT_TRUE(f.main);
    // Shared, because the saver is a copyable function handed to the install, which also runs
    // outside this thread. The flag goes up before the inner saver writes, so it says that the
    // save has begun, not that it is over.
    auto saved = std::make_shared<std::atomic<bool>>(false);
    qorv_ui::SettingsSaver save =
        [saved, inner = qmltest::saver_into(f.dir.path())](const qorv::Settings& s) {
            *saved = true;
            return inner(s);
        };
    // Called directly instead of through the signal, which would use the fixture's saver and not
    // the one that reports the save.
    qorv_ui::on_install_gpu_pack(f.wiring.main, f.state, save);
    {
        // A click's look at the running pack, taken just as the run finishes.
        auto status = f.state->catalog_status.lock();
        site.release = true;
        for (int i = 0; i < 2000 && !saved->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(saved->load());
        // The run saves under the settings lock: once it lets go, all it has left is its end.
        (void)f.state->settings.lock();
        // The run is still listed, so this is the moment when a click takes it for running and
        // asks for a stop.
        ASSERT_EQ(status->count("gpu"), 1u);
        f.state->cancelled_downloads.lock()->insert("gpu");  // the click asks it to stop
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !f.main->property("gpu_pack_busy").toBool(); }, 10000));
    // The install was already complete and saved, so the late stop must not turn its result into
    // "Wstrzymane".
    EXPECT_EQ(f.text("gpu_status_text"), "Pobrane i włączone. Uruchom aplikację ponownie.");
    // Nothing is left behind to stop the next run at its first step.
    EXPECT_EQ(f.state->cancelled_downloads.lock()->count("gpu"), 0u);
    EXPECT_EQ(f.state->catalog_status.lock()->count("gpu"), 0u);
}

}  // namespace
