// needs: engine ui exe
// The built program end to end, as a user runs it on a Linux desktop: a portable copy with the
// fixture speech model and the voice-activity model, a private PulseAudio whose default source
// hears what is played, and a focused test window. The test presses and holds the dictation
// hotkey through XTest (as the user's keys arrive from a VNC server), plays espeak-ng speech into
// the microphone, lets go, and the window receives the text; the history, the recording and the
// user's clipboard (text, then an image) are as they should be. With microphone standby, a
// restart of the sound server does not cost the next dictation. A window manager's Alt+Escape
// costs the recording neither its pill nor its Escape. A disk that fills up costs no dictation.
// The program ends on SIGTERM.
#include "program_dictation.h"

#include <unistd.h>

#include <atomic>

#include "test_mounts.h"
#include "x11_grab.h"
// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

// Another program's text field that the paste is for; it reports its text after each change.
std::unique_ptr<testutil::X11TestClient> qt_field() {
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "qt_field_client";
    return std::make_unique<testutil::X11TestClient>(std::vector<std::string>{}, exe.string());
}
std::unique_ptr<testutil::X11TestClient> gtk_field() {
    const std::string script =
        testutil::env_or_empty("QORV_SOURCE_DIR") + "/tests/gtk_field_client.py";
    return std::make_unique<testutil::X11TestClient>(std::vector<std::string>{script},
                                                     "/usr/bin/python3");
}

// The field's text once it is `want` (or the last it had when `limit` ran out).
std::string field_text(testutil::X11TestClient& field, const std::string& want,
                       std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (last != want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        auto line = field.wait_for("text ", int(left.count()));
        if (!line) break;
        last = unhex(line->substr(5));
    }
    return last;
}

// The dictation key pressed and let go after `held`, as the user's keys arrive through XTest.
void press_dictation_key(testutil::XTestTyper& user, std::chrono::milliseconds held) {
    user.down(kCtrl);
    user.down(kSpace);
    std::this_thread::sleep_for(held);
    user.up(kSpace);
    user.up(kCtrl);
}

// Keeps every core of the machine busy while it lives, as other programs do on a loaded desktop.
class BusyMachine {
  public:
    explicit BusyMachine(unsigned per_core = 2) {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency()) * per_core;
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyMachine() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Where the pill window stands on the screen and how much of it shows, as another X client sees
// it: the mapped 420 x 74 window, its top-left corner and the width of its outline.
struct PillOnScreen {
    bool found = false;
    int x = 0, y = 0;
    int outline_width = 0;
};
PillOnScreen pill_on_screen() {
    PillOnScreen out;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return out;
    Window root = DefaultRootWindow(dpy), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !out.found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable ||
                a.width != 420 || a.height != 74)
                continue;
            Window child = 0;
            out.found = XTranslateCoordinates(dpy, kids[i], root, 0, 0, &out.x, &out.y, &child);
            int count = 0, ordering = 0;
            XRectangle* r = XShapeGetRectangles(dpy, kids[i], ShapeBounding, &count, &ordering);
            int left = 420, right = 0;
            for (int k = 0; k < count; ++k) {
                left = std::min<int>(left, r[k].x);
                right = std::max<int>(right, r[k].x + r[k].width);
            }
            out.outline_width = std::max(0, right - left);
            if (r) XFree(r);
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(dpy);
    return out;
}

TEST_F(ProgramDictation, AWindowManagersAltEscapeCostsTheRecordingNothing) {
    // Held before the program starts, as openbox holds it.
    testutil::XKeyGrab wm({0x1B, false, false, true});
    ASSERT_TRUE(wm.held());
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    auto run = start();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    testutil::XTestTyper user;
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        const std::size_t recordings = run->count("recording: mode 0");
        const std::size_t shown = run->count("pill: state 1 (was 0)");
        ASSERT_TRUE(user.down(kCtrl) && user.down(kSpace));
        ASSERT_TRUE(poll_until([&] { return run->count("recording: mode 0") > recordings; }, 10s))
            << run->err();
        ASSERT_TRUE(poll_until([&] { return run->count("pill: state 1 (was 0)") > shown; }, 5s))
            << run->err();
        // The pill comes up at the bottom of the screen and stays, with the recording's parts.
        PillOnScreen pill;
        ASSERT_TRUE(poll_until(
            [&] {
                pill = pill_on_screen();
                return pill.found && pill.y > 0 && pill.outline_width > 100;
            },
            5s))
            << "the recording pill is not on screen";
        selutil::serve(1500ms);
        pill = pill_on_screen();
        EXPECT_TRUE(pill.found && pill.y > 0) << "the pill left during the recording";
        // Escape ends the recording, and the window never sees it.
        ASSERT_TRUE(user.down(0x1B) && user.up(0x1B));
        EXPECT_TRUE(poll_until(
            [&] { return run->count("pill: state 0 (was 1)") > std::size_t(recording); }, 5s))
            << run->err();
        user.up(kSpace);
        user.up(kCtrl);
        EXPECT_FALSE(client.wait_for("press Escape", 300));
    }
    EXPECT_FALSE(run->logged("notice:")) << run->err();
    EXPECT_FALSE(run->logged("pill: state 4")) << run->err();
    EXPECT_FALSE(run->logged("another program holds")) << run->err();
    EXPECT_EQ(run->count("left to the program that holds it"), 1u) << run->err();
    EXPECT_TRUE(wm.held());
}

TEST_F(ProgramDictation, HotkeyToTextWithHistoryRecordingAndTheClipboardBack) {
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    auto run = start();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));

    // The user's text on the clipboard before a dictation.
    selutil::xclip_in("schowek użytkownika");
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << "nothing was pasted; the window saw "
                      << ::testing::PrintToString(client.seen) << "\n"
                      << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([] { return selutil::xclip_out() == "schowek użytkownika"; }, 3s));
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().text, "hello world");
    expect_recording_of_speech(saved.front());

    // An image on the clipboard comes back as well.
    const std::string png = selutil::png_bytes();
    selutil::xclip_in(png, "image/png");
    text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([&] { return selutil::xclip_out("image/png") == png; }, 3s));
    ASSERT_EQ(history(2).size(), 2u);

    // SIGTERM ends the program cleanly, and the quit keeps both dictations.
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
    saved = history(2);
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& e : saved) EXPECT_EQ(e.text, "hello world");
    EXPECT_NE(saved[0].wav, saved[1].wav);
}

TEST_F(ProgramDictation, StandbyMicrophoneSurvivesASoundServerRestartAndDiacriticsArrive) {
    qorv::Settings s = settings();
    s.mic_ready = true;
    s.dictionary.pairs = {{"hello world", "Zażółć gęślą jaźń", 0}};
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    auto run = start();
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));

    ASSERT_TRUE(sound.restart());
    ASSERT_TRUE(run->wait_for_log("microphone: the standby stream is open again", 20s))
        << run->err();
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "Zażółć gęślą jaźń");
    // The history keeps what was heard beside what was pasted, and the recording.
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].raw, "hello world");
    EXPECT_EQ(saved[0].text, "Zażółć gęślą jaźń");
    EXPECT_EQ(saved[0].fixes, 1u);
    expect_recording_of_speech(saved[0]);

    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

// A sound server restarted while the microphone waits in standby, five times in a row, as an
// update or a user restarting theirs does: the stream is open again soon after each, the
// program does not spin on the lost server or flood its standard error, and the next
// dictation still hears the speech.
TEST_F(ProgramDictation, StandbyStreamComesBackQuietlyAfterEachOfFiveSoundServerRestarts) {
    qorv::Settings s = settings();
    s.mic_ready = true;
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    auto run = start();
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));

    constexpr const char* kOpenAgain = "microphone: the standby stream is open again";
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round));
        const std::size_t reopened = run->count(kOpenAgain);
        const double cpu_before = run->cpu_seconds();
        ASSERT_TRUE(sound.restart());
        const auto restarted = std::chrono::steady_clock::now();
        EXPECT_TRUE(poll_until([&] { return run->count(kOpenAgain) > reopened; }, 3s))
            << run->err();
        // The processor time over the ten seconds that follow the restart.
        std::this_thread::sleep_until(restarted + 10s);
        EXPECT_LT(run->cpu_seconds() - cpu_before, 1.0);
    }
    const std::string err = run->err();
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 100) << err.substr(0, 20000);

    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "hello world");
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

// A logout (SIGTERM) while a long dictation is still being recorded or recognised: the program
// lets it finish, keeps its recording and its history entry, pastes nothing into a session that
// is going away, and ends cleanly.
TEST_F(ProgramDictation, QuittingDuringALongDictationKeepsItsRecordingAndEntry) {
    fs::path long_speech = work / "long.wav";
    ASSERT_TRUE(speechutil::make_speech_wav(
        "Dzień dobry, to jest próba dyktowania. Mówię dłużej, żeby rozpoznawanie trwało. "
        "Zdanie za zdaniem, słowo za słowem, aż do samego końca tej długiej wypowiedzi.",
        long_speech));
    struct Case {
        const char* name;
        bool release_first;  // the key let go just before the signal: recognition runs
    } cases[] = {{"while the key is held", false}, {"right after the release", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::PortableProgram program;
        fs::copy(p.data, program.data, fs::copy_options::recursive);
        ASSERT_TRUE(qorv::save_settings(settings(), program.data));
        auto run = program.start(
            {"--hidden"}, {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_LOG=info,qorv_voice=debug"});
        ASSERT_TRUE(run->wait_for_log("hotkeys ready", 30s)) << run->err();
        ASSERT_TRUE(run->wait_for_log(" loaded in ", 30s)) << run->err();
        testutil::X11TestClient client;
        ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
        testutil::XTestTyper user;
        ASSERT_TRUE(speak_holding(*run, user, long_speech));
        if (c.release_first) {
            user.up(kSpace);
            user.up(kCtrl);
        }
        run->send(SIGTERM);
        EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
        user.up(kSpace);
        user.up(kCtrl);
        if (!c.release_first) EXPECT_FALSE(client.wait_for("paste ", 500)) << "pasted at quit";

        const fs::path file = program.data / "history.json";
        ASSERT_TRUE(fs::exists(file)) << run->err();
        auto saved = qorv::deserialize_history(testutil::read_file(file));
        ASSERT_TRUE(saved.value);
        ASSERT_EQ(saved.value->size(), 1u) << run->err();
        const qorv::Entry& e = saved.value->front();
        EXPECT_EQ(e.text, "hello world");
        ASSERT_TRUE(e.wav);
        auto wav = qorv::load_wav(program.data / "nagrania" / *e.wav);
        ASSERT_TRUE(std::holds_alternative<qorv::WavData>(wav));
        EXPECT_GT(std::get<qorv::WavData>(wav).samples.size(), 16000u * 5);
    }
}

// The data folder on a disk of its own that fills up between dictations: each dictation is still
// pasted, the pill says at once that it was not saved and to free space, and nothing is lost. The
// file on disk stays whole with what it held; the entries wait in memory and are written once
// there is room again, with no dictation to set it off. Filled once more, a logout (SIGTERM)
// still saves every entry, making room with the oldest recording, and a start on the still full
// disk finds them all.
TEST_F(ProgramDictation, AFullDiskCostsNoDictation) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root, as the tests have here";
    testutil::PortableProgram program;
    testutil::SmallDisk disk(program.data, "64m");  // the libraries, the models and some room
    ASSERT_TRUE(disk.mounted) << disk.why;
    for (const auto& e : fs::directory_iterator(p.data))
        fs::copy(e.path(), program.data / e.path().filename(), fs::copy_options::recursive);
    ASSERT_TRUE(qorv::save_settings(settings(), program.data));
    auto run = start(program);
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));

    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    ASSERT_EQ(history(1, program.data).size(), 1u) << run->err();
    const std::string stored = testutil::read_file(program.data / "history.json");

    constexpr const char* kNotSaved = "notice: Wklejone, nie zapisane · dysk jest pełny";
    const fs::path filler = program.data / "filler";
    auto dictate_on_full_disk = [&] {
        const std::size_t told = run->count(kNotSaved);
        auto pasted = dictate(*run, client);
        ASSERT_TRUE(pasted) << "nothing pasted on a full disk\n" << run->err();
        EXPECT_EQ(*pasted, "hello world");
        EXPECT_TRUE(poll_until([&] { return run->count(kNotSaved) > told; }, testutil::kPatience))
            << run->err();
    };
    ASSERT_TRUE(testutil::fill_disk(filler));
    dictate_on_full_disk();
    dictate_on_full_disk();
    EXPECT_EQ(testutil::read_file(program.data / "history.json"), stored);

    fs::remove(filler);
    auto saved = history(3, program.data, testutil::kPatience);
    ASSERT_EQ(saved.size(), 3u) << run->err();
    for (const auto& e : saved) EXPECT_EQ(e.text, "hello world");
    EXPECT_FALSE(saved[0].wav);  // a recording that could not be written stays dropped
    EXPECT_FALSE(saved[1].wav);
    ASSERT_TRUE(saved[2].wav);
    const std::string first_recording = *saved[2].wav;
    EXPECT_TRUE(run->logged("history: saved again, 3 entries")) << run->err();

    ASSERT_TRUE(testutil::fill_disk(filler));
    dictate_on_full_disk();
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(testutil::kPatience), std::optional<int>(0)) << run->err();
    EXPECT_TRUE(run->logged("quit: the history is saved, 4 entries")) << run->err();

    auto again = start(program);
    EXPECT_TRUE(again->wait_for_log("history: 4 entries", testutil::kPatience)) << again->err();
    saved = history(4, program.data);
    ASSERT_EQ(saved.size(), 4u);
    for (const auto& e : saved) {
        EXPECT_EQ(e.text, "hello world");
        EXPECT_FALSE(e.wav);  // the oldest one's made room at the quit
    }
    EXPECT_FALSE(fs::exists(program.data / "nagrania" / first_recording));
    again->send(SIGTERM);
    EXPECT_EQ(again->wait_exit(testutil::kPatience), std::optional<int>(0)) << again->err();
}

// With microphone standby the recording begins with what was heard just before the press: a
// word said right before the user's key still reaches the text, though only silence follows it,
// also when the program gets to the press late, as a busy machine does (here it is told to
// handle each press 700 ms late, longer than the word).
TEST_F(ProgramDictation, StandbyKeepsAWordSaidJustBeforeThePress) {
    qorv::Settings s = settings();
    s.mic_ready = true;
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    const fs::path word = work / "word.wav", quiet = work / "quiet.wav";
    ASSERT_TRUE(speechutil::make_speech_wav("Tak.", word));
    ASSERT_FALSE(qorv::write_wav(quiet, std::vector<float>(16000, 0.0f)).has_value());
    auto played = qorv::load_wav(word);
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(played));
    const std::size_t spoken = qorv::trim_range(std::get<qorv::WavData>(played).samples).size();
    ASSERT_LT(spoken, qorv::kPreRollLimit) << "the word must fit in the pre-roll";

    auto run = start({"QORV_TEST_PRESS_LATE_MS=700"});
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    auto play = [&](const fs::path& file) {
        const pid_t player =
            testutil::spawn({"/usr/bin/paplay", "--device=" + sound.sink(), file.string()});
        int st = 0;
        return poll_until([&] { return waitpid(player, &st, WNOHANG) == player; }, 15s);
    };
    // The word ends as the key goes down; the recording itself hears a second of silence.
    ASSERT_TRUE(play(word));
    testutil::XTestTyper user;
    ASSERT_TRUE(user.down(kCtrl) && user.down(kSpace));
    ASSERT_TRUE(poll_until([&] { return run->logged("recording: mode 0"); }, 5s)) << run->err();
    const std::string err = run->err();
    const auto late_at = err.find("recording: mode 0 (");
    ASSERT_NE(late_at, std::string::npos) << err;
    EXPECT_GE(std::stoi(err.substr(late_at + 19)), 700) << "the press was not handled late";
    ASSERT_TRUE(play(quiet));
    user.up(kSpace);
    user.up(kCtrl);
    auto line = client.wait_for("paste ", 20000);
    ASSERT_TRUE(line) << "nothing was pasted: the word before the press was lost\n" << run->err();
    EXPECT_EQ(unhex(line->substr(6)), "hello world");
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved[0].wav);
    auto wav = qorv::load_wav(p.data / "nagrania" / *saved[0].wav);
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(wav));
    const auto& rec = std::get<qorv::WavData>(wav).samples;
    float peak = 0;
    for (float v : rec) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
    // The whole word, not its tail that was still on its way at the press.
    EXPECT_GE(qorv::trim_range(rec).size(), spoken * 8 / 10) << "of " << spoken;
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

// A dictation ended by a tap, in the toggle mode and latched by a tap in the automatic mode, is
// pasted whole into a Qt and a GTK application's field. The press that ends it is still down
// when its text is ready: the paste waits for the key to come up (until then every key goes to
// the program's own grab of that key), instead of sending a Ctrl+V that never arrives.
TEST_F(ProgramDictation, ADictationEndedByATapIsPastedIntoQtAndGtkFields) {
    struct Mode {
        const char* name;
        int dictate_mode;
    } modes[] = {{"toggle", 2}, {"automatic, latched by a tap", 0}};
    struct Field {
        const char* name;
        std::unique_ptr<testutil::X11TestClient> (*start)();
    } fields[] = {{"Qt field", qt_field}, {"GTK field", gtk_field}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        testutil::PortableProgram program;
        fs::copy(p.data, program.data, fs::copy_options::recursive);
        qorv::Settings s = settings();
        s.dictate_mode = m.dictate_mode;
        ASSERT_TRUE(qorv::save_settings(s, program.data));
        auto run = program.start(
            {"--hidden"}, {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_LOG=info,qorv_voice=debug"});
        ASSERT_TRUE(run->wait_for_log("hotkeys ready", 30s)) << run->err();
        ASSERT_TRUE(run->wait_for_log(" loaded in ", 30s)) << run->err();
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            auto field = f.start();
            ASSERT_TRUE(field->wait_for("ready", 15000)) << "the field took no focus";
            testutil::XTestTyper user;
            const std::size_t recordings = run->count("recording: mode 0");
            press_dictation_key(user, 100ms);
            ASSERT_TRUE(
                poll_until([&] { return run->count("recording: mode 0") > recordings; }, 5s))
                << run->err();
            const pid_t player =
                testutil::spawn({"/usr/bin/paplay", "--device=" + sound.sink(), speech.string()});
            int st = 0;
            ASSERT_TRUE(poll_until([&] { return waitpid(player, &st, WNOHANG) == player; }, 60s));
            const std::size_t notices = run->count("notice: ");
            // The tap that ends it is still down when the text is ready: it comes up once the
            // paste has put the text on the clipboard, before its keys.
            const std::size_t pastes = run->count("paste with ");
            user.down(kCtrl);
            user.down(kSpace);
            EXPECT_TRUE(poll_until(
                [&] {
                    return run->count("paste with ") > pastes &&
                           selutil::xclip_out().find("hello world") != std::string::npos;
                },
                60s))
                << "the text never reached the clipboard\n"
                << run->err();
            user.up(kSpace);
            user.up(kCtrl);
            EXPECT_EQ(field_text(*field, "hello world", 20s), "hello world")
                << ::testing::PrintToString(field->seen) << "\n"
                << run->err();
            EXPECT_EQ(run->count("notice: "), notices) << run->err();
            EXPECT_FALSE(run->logged("paste: ")) << run->err();
        }
        run->send(SIGTERM);
        EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
        const auto saved =
            qorv::deserialize_history(testutil::read_file(program.data / "history.json"));
        ASSERT_TRUE(saved.value);
        EXPECT_EQ(saved.value->size(), 2u);
    }
}

// In the toggle mode the press that ends a dictation is held 3 s, as a user's hand may linger:
// until it comes up every key goes to the program's own grab of it. The pill says the paste
// waits for the key, not that it failed; nothing reaches the window while the key is down, and
// the text does once it is up.
TEST_F(ProgramDictation, AStopPressHeldAWhileIsPastedOnceItComesUp) {
    auto run = start_in_mode(2);
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    testutil::XTestTyper user;
    press_dictation_key(user, 100ms);
    ASSERT_TRUE(poll_until([&] { return run->logged("recording: mode 0"); }, 5s)) << run->err();
    ASSERT_TRUE(play(speech));
    user.down(kCtrl);
    user.down(kSpace);
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_TRUE(run->wait_for_log("\"Wkleję, gdy puścisz klawisz\"", testutil::kPatience))
        << run->err();
    // The user's hand, 3 s on the key: the window gets nothing meanwhile.
    while (std::chrono::steady_clock::now() - pressed < 3s) {
        auto line = client.next_line(50);
        if (line) client.seen.push_back(*line);
        EXPECT_FALSE(line && line->starts_with("paste ")) << "pasted while the key was down";
    }
    user.up(kSpace);
    user.up(kCtrl);
    auto line = client.wait_for("paste ", testutil::kPatienceMs);
    ASSERT_TRUE(line) << ::testing::PrintToString(client.seen) << "\n" << run->err();
    EXPECT_EQ(unhex(line->substr(6)), "hello world");
    EXPECT_TRUE(run->wait_for_log("pill: Wklejone · 2 słowa", testutil::kPatience)) << run->err();
    EXPECT_FALSE(run->logged("notice: ")) << run->err();
    EXPECT_FALSE(run->logged("paste: ")) << run->err();
    EXPECT_EQ(history(1).size(), 1u);
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

// On a machine kept busy by other work, a tap of 150 ms in the automatic mode is a tap: the
// recording goes on (judged by the key events' own times, not by when the program got to them),
// hears the speech that follows, and the next press pastes it.
TEST_F(ProgramDictation, OnABusyMachineATapKeepsRecordingAndTheNextPressPastes) {
    auto run = start_in_mode(0);
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    BusyMachine busy;
    testutil::XTestTyper user;
    press_dictation_key(user, 150ms);
    ASSERT_TRUE(poll_until([&] { return run->logged("recording: mode 0"); }, 10s)) << run->err();
    ASSERT_TRUE(play(speech));
    EXPECT_FALSE(run->logged("notice: ")) << "the tap ended the recording\n" << run->err();
    EXPECT_EQ(run->count("recording: mode 0"), 1u);
    press_dictation_key(user, 150ms);
    auto line = client.wait_for("paste ", 30000);
    ASSERT_TRUE(line) << ::testing::PrintToString(client.seen) << "\n" << run->err();
    EXPECT_EQ(unhex(line->substr(6)), "hello world");
    EXPECT_EQ(run->count("recording: mode 0"), 1u) << "the second press began a new recording";
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

}  // namespace
