#pragma once
// The dictation road of the program, put together for tests and benchmarks against the real X
// server: keyboard hook, relay and voice controller threads, the microphone port on a test audio
// device that plays given speech, the streaming worker and the fixture recogniser, and the paste
// through the Qt clipboard. The caller's thread serves the UI (the clipboard lives there).
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "speech/asr.h"
#include "speech/asr_state.h"
#include "catalog/catalog.h"
#include "desktop/clipboard_qt.h"
#include "dictation/controller.h"
#include "dictation/controller_ports.h"
#include "base/data_dir.h"
#include "dictation/dictation.h"
#include "dictation/dictation_start.h"
#include "dictation/hotkey.h"
#include "dictation/paste.h"
#include "platform/keyboard.h"
#include "audio/test_audio_device.h"
#include "test_util.h"
#include "x11_client.h"
#include "x11_typer.h"

namespace dictrig {

using namespace qorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr std::uint32_t kCtrl = 0x11, kShift = 0x10, kSpace = 0x20;

inline QGuiApplication* app() {
    static int argc = 1;
    static char name[] = "qorv-dictation";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return new QGuiApplication(argc, argv);
    }();
    return a;
}

// Serves the UI thread (the clipboard lives there) until `done` or the time is up.
inline bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

inline std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

// Pill posts of the controller and of the dictations, in order.
struct PillLog {
    std::mutex m;
    std::vector<std::pair<int, std::string>> states;
    std::vector<std::string> action_labels;  // one per state
    void add(int s, const std::string& text, const std::string& action_label) {
        std::lock_guard l(m);
        states.emplace_back(s, text);
        action_labels.push_back(action_label);
    }
    std::vector<std::pair<int, std::string>> copy() {
        std::lock_guard l(m);
        return states;
    }
    std::string last_action_label() {
        std::lock_guard l(m);
        return action_labels.empty() ? std::string() : action_labels.back();
    }
};

struct Ui final : ControllerUi {
    std::shared_ptr<PillLog> log;
    explicit Ui(std::shared_ptr<PillLog> l) : log(std::move(l)) {}
    void post_pill_state(qorv::PillState state, const std::string& text, const std::string&,
                         const std::string& action_label) override {
        log->add(int(state), text, action_label);
    }
    void hide_pill_after_delay() override {}
    void reset_pill_levels() override {}
    void show_pill_levels(const std::array<float, 12>&, std::uint64_t) override {}
    void show_pill_paused(bool) override {}
    void refresh_modes_and_hotkeys() override {}
    void show_modes_notice(const std::string&) override {}
};

// A fixture installed in the models folder under a catalog id and loaded the program's way
// (the load thread, with the checker child for a model not yet proven). No id: the NeMo
// fixture goes straight into the recogniser slot.
struct InstalledModel {
    std::string fixture;  // folder below the fixtures, e.g. "asr-whisper"
    std::string id;       // e.g. "whisper-turbo"
    fs::path checker;     // the program run as the model checker
};

struct Pipeline {
    testutil::TempDir dir;
    std::shared_ptr<AppState> state;
    std::shared_ptr<TestAudioHost> audio;
    std::shared_ptr<PillLog> pill = std::make_shared<PillLog>();
    std::unique_ptr<platform::KeyboardHook> hook = platform::make_keyboard_hook();
    std::thread keys, relay, controller;
    std::promise<void> ready;
    fs::path data;
    // The paste's selections and keys, also for a selection copy of the test's own.
    PasteEnv env;
    std::shared_ptr<AppNoticeAction> notice_action;
    // Into the controller, as the pill's buttons send.
    chan::Sender<ControllerCommand> commands;
    // Run by the controller for the read key; set before the key is pressed.
    std::function<void()> on_read_key;

    std::string error;  // set when the pipeline could not be built

    // The device plays `heard` once per opened stream, paced like a microphone (delivered at
    // once, most of it would land in the pre-roll before the recording begins).
    Pipeline(Settings settings, const std::vector<float>& heard, const fs::path& engine,
             const fs::path& fixture_dir, const fs::path& vad_model,
             const InstalledModel& model = {}) {
        const fs::path base = dir / "base";
        data = dir / "data";
        // The detector model where the program keeps it, so the streaming worker runs.
        const fs::path vad = vad_model_file(models_folder(base));
        std::error_code ec;
        fs::create_directories(vad.parent_path(), ec);
        if (!fs::copy_file(vad_model, vad, ec)) error = "no detector model: " + vad_model.string();

        AppStateInputs in;
        in.base_dir = base;
        in.native_folder = engine;
        if (!model.id.empty()) {
            fs::create_directories(models_folder(base) / "asr", ec);
            fs::copy(fixture_dir / model.fixture, models_folder(base) / "asr" / model.id, ec);
            settings.asr_model = model.id;
            settings.asr_tuned = true;
            in.catalog = builtin_catalog();
        }
        in.settings = std::move(settings);
        state = make_app_state(std::move(in));
        auto files = scan_asr_model_files(fixture_dir / "asr");
        if (!model.id.empty()) {
            auto loaded =
                asr_load_thread(asr_load_job(*state, model.checker), state->recognizer, {});
            if (!loaded.loaded) error = loaded.error ? loaded.error->chain() : "not loaded";
        } else if (!files) {
            error = files.error().chain();
        } else if (auto rec = load_offline_recognizer(engine, files.value(), 1, kProviderCpu);
                   !rec) {
            error = rec.error().chain();
        } else {
            state->recognizer.recognizer.emplace(std::move(rec.value()));
        }

        TestInputPlan plan;
        plan.data = test_input_bytes(heard);
        audio = std::make_shared<TestAudioHost>(plan);

        auto ui = std::make_shared<Ui>(pill);
        notice_action = std::make_shared<AppNoticeAction>(state);
        auto ports = std::make_shared<DictationPorts>();
        ports->pill = ui;
        ports->notice_action = notice_action;
        env.clipboard = qorv_ui::make_qt_clipboard(1500ms);
        env.primary = qorv_ui::make_qt_primary_selection(1500ms);
        ports->paste = [env = env](const std::string& text) { return paste_text(env, text); };
        ports->data_dir = data;
        ports->llm_limits.total = 3000ms;

        auto starter = std::make_shared<DictationStarter>(state, ports);
        auto recorder = std::make_shared<MicrophonePort>(
            state, audio,
            [ui, notice_action = notice_action](const RecorderNotice& n) {
                set_status_notice(*notice_action, ui,
                                  {std::string(n.text), std::string(n.action_id),
                                   std::string(n.action_label), n.ms});
            },
            DictationStarter::process_hook(starter), DictationStarter::streaming_hooks(starter));

        install_hotkey_bindings(*state->settings.lock());
        auto [htx, hrx] = chan::unbounded<HotkeyEvent>();
        auto [ctx, crx] = chan::unbounded<ControllerCommand>();
        set_hook_sender(htx);
        commands = ctx;
        relay = std::thread(hotkey_relay_thread, std::move(hrx), std::move(ctx));
        ControllerDeps deps;
        deps.recorder = recorder;
        deps.reader = std::make_shared<AppReaderPort>(state, nullptr, nullptr);
        deps.settings = std::make_shared<AppControllerSettings>(state);
        deps.ui = ui;
        deps.notice_action = notice_action;
        deps.generation = &state->dictation_generation;
        deps.start_read_selection = [this] {
            if (on_read_key) on_read_key();
        };
        controller = std::thread(run_voice_controller, std::move(crx), std::move(deps));
        keys =
            std::thread([this] { keyboard_hook_thread(*hook, {}, [this] { ready.set_value(); }); });
    }
    ~Pipeline() {
        hook->stop();
        keys.join();
        set_hook_sender({});
        relay.join();
        commands = {};
        controller.join();
    }
    bool wait_ready() {
        return ready.get_future().wait_for(testutil::kPatience) == std::future_status::ready;
    }

    // Holds the chord (typed by another X client, as the user's keys are) while the device
    // plays the speech, then lets go; false when a key could not be sent or the device never
    // played. `released` is the moment the keys went up; `play_limit` bounds the playing.
    bool dictate(std::initializer_list<std::uint32_t> chord,
                 std::chrono::steady_clock::time_point* released = nullptr,
                 std::chrono::milliseconds play_limit = 10000ms) {
        testutil::XTestTyper user;
        if (!user) return false;
        const int streams = audio->streams_built();
        if (!hold(user, chord)) return false;
        bool played = serve_until([&] { return audio->streams_built() > streams; }, 3000ms) &&
                      audio->wait_played(int(play_limit.count()));
        if (released) *released = std::chrono::steady_clock::now();
        return let_go(user, chord) && played;
    }

    // The user presses the keys in order and lets go of them in reverse.
    static bool tap(std::initializer_list<std::uint32_t> chord) {
        testutil::XTestTyper user;
        return user && hold(user, chord) && let_go(user, chord);
    }

    static bool hold(testutil::XTestTyper& user, std::initializer_list<std::uint32_t> chord) {
        for (auto vk : chord) {
            if (!user.down(vk)) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static bool let_go(testutil::XTestTyper& user, std::initializer_list<std::uint32_t> chord) {
        std::vector<std::uint32_t> up(chord);
        std::reverse(up.begin(), up.end());
        for (auto vk : up) {
            if (!user.up(vk)) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

// The first "paste <hex>" line of the client, decoded; every line read goes to `seen`.
inline std::optional<std::string> pasted(testutil::X11TestClient& client,
                                         std::chrono::milliseconds limit,
                                         std::vector<std::string>* seen = nullptr,
                                         int poll_ms = 10) {
    std::optional<std::string> text;
    serve_until(
        [&] {
            while (auto line = client.next_line(poll_ms)) {
                if (seen) seen->push_back(*line);
                if (line->rfind("paste ", 0) == 0) {
                    text = unhex(line->substr(6));
                    return true;
                }
            }
            return false;
        },
        limit);
    return text;
}

// 0.3 s of quiet, the speech, 0.5 s of quiet: what the microphone hears after it opens.
inline std::vector<float> with_quiet(const std::vector<float>& speech) {
    std::vector<float> heard(4800, 0.0f);
    heard.insert(heard.end(), speech.begin(), speech.end());
    heard.insert(heard.end(), 8000, 0.0f);
    return heard;
}

inline Settings test_settings() {
    Settings s = default_settings();
    s.offline = false;
    s.mic_ready = false;
    s.dictate_mode = 1;  // hold
    s.dictionary = {};
    s.dictionary.pairs = {{"hello world", "Witaj świecie", 0}};
    s.dictionary.words = {"Świecie"};  // the vocabulary pass with a Polish capital
    return s;
}

}  // namespace dictrig
