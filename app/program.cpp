#include "program.h"

#include <xcb/xcb.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QQuickItem>
#include <QtGui/qguiapplication_platform.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "records/api_keys.h"
#include "speech/asr.h"
#include "speech/asr_state.h"
#include "speech/bench.h"
#include "reader/voice_check.h"
#include "actions/catalog_actions.h"
#include "catalog/catalog_feed.h"
#include "app/cli.h"
#include "base/data_dir.h"
#include "desktop/dictionary_dialog.h"
#include "app/dev_switches.h"
#include "records/history.h"
#include "dictation/hotkey.h"
#include "desktop/hotkey_path.h"
#include "llm/localllm.h"
#include "log.h"
#include "net/http.h"
#include "actions/modes_actions.h"
#include "app/native_libs.h"
#include "actions/page_actions.h"
#include "desktop/pill_control.h"
#include "platform/autostart.h"
#include "platform/deferred_library.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/known_folders.h"
#include "platform/quit_signals.h"
#include "platform/restart.h"
#include "app/autostart.h"
#include "app/restart.h"
#include "app/version.h"
#include "update/updater.h"
#include "actions/settings_actions.h"
#include "records/settings_json.h"
#include "app/startup.h"
#include "app/startup_settings.h"
#include "speech/streaming.h"
#include "catalog/vad_download.h"
#include "base/threads.h"
#include "dictation/dictations_in_flight.h"
#include "desktop/tray.h"
#include "desktop/clipboard_keeper.h"
#include "platform/selection_keeper.h"
#include "bridge/window_ops.h"
#include "bridge/root_windows.h"
#include "actions/wiring.h"
#include "actions/catalog_refresh.h"
#include "actions/update_actions.h"

namespace qorv_ui {

StartupSteps connect_steps() {
    StartupSteps s = unconnected_steps();
    s.scan_installed_models = scan_installed_models;
    s.refresh_model_choices = refresh_model_choices;
    s.catalog_scan = [](const State& state, const WeakWindow& main) {
        startup_catalog_thread(state, main, qorv::fetch_catalog, [](auto& m, auto& st) {
            scan_installed_models(m, st);
            refresh_model_choices(m, st);
        });
    };
    s.asr_model_installed = [](const std::filesystem::path& models, const std::string& id) {
        return qorv::scan_asr_model_files(qorv::asr_model_installed(models, id)).ok();
    };
    s.prepare_pill_window = style_pill_window;
    s.set_window_icons = set_main_window_icons;
    s.post_pill_state = post_pill_state;
    s.start_update_check = [](const WeakWindow& main) {
        if (UpdateActions* u = update_actions(main)) u->check(true);
    };
    s.autostart_query = [] { return qorv::autostart_at_start(platform::program_path()); };
    s.gpu_asr_status_text = gpu_asr_status_text;
    s.spawn_asr_load = [](const WeakWindow& main, const State& state) {
        spawn_speech_model_load(main, state, qorv::asr_check_program());
    };
    s.vad_download = [](const std::filesystem::path& vad) { qorv::vad_download_thread(vad); };
    s.install_hotkey_bindings = [](const qorv::Settings& st) { qorv::install_hotkey_bindings(st); };
    s.local_server_prestart = [](std::string model, const State& state) {
        qorv::prestart_local_server(*qorv::local_server(*state), model);
    };
    s.stop_local_server = [](const State& state) {
        if (auto server = state->local_llm.server.snapshot()) qorv::stop_local_server(*server);
    };
    s.refresh_dashboard = [](const WeakWindow& main, const State& state) {
        refresh_dashboard(PageContext{.main = main, .state = state, .data_dir = qorv::data_dir()});
        refresh_modes_page(main, state);  // the modes page model comes last
    };
    s.refresh_modes_page = refresh_modes_page;
    s.refresh_modes_and_hotkeys = refresh_modes_and_hotkeys;
    s.load_mode_into_editor = load_mode_into_editor;
    // Last: the hotkey path keeps its own copy of the steps above.
    s.start_hotkey_path = [steps = s](const State& state, const WeakWindow& pill,
                                      const WeakWindow& main) {
        HotkeyPathParts parts = default_hotkey_parts(steps);
        if (auto late = qorv::process_env(kEnvTestPressLate)) {
            if (auto ms = qorv::parse_i32(*late); ms && *ms > 0)
                parts.press_late = std::chrono::milliseconds(*ms);
        }
        return start_hotkey_path(state, pill, main, steps, std::move(parts));
    };
    return s;
}

namespace {

using std::chrono::milliseconds;

// The settings (fixed up where the file was old or damaged), the native libraries they choose and
// the shared state, all before any window. The history is read later, off the UI thread
// (start_history_read).
State build_state(const qorv::EarlyStart& early, const StartupSteps& steps) {
    // An unusable file is logged (with its kept copy) by the load itself.
    qorv::SettingsLoad load = qorv::load_settings(early.data_dir, platform::roaming_app_data());
    qorv::Settings settings = std::move(load.settings);
    qorv::http::set_offline(settings.offline);  // and again whenever the switch changes
    if (load.from_file) qorv::fix_loaded_settings(settings, qorv::builtin_providers());
    qorv::NativeChoice native = qorv::prepare_cuda(settings.gpu_asr, early.root.base_dir);
    qorv::fill_known_models(settings, qorv::builtin_catalog());
    return qorv::make_app_state({.base_dir = early.root.base_dir,
                                 .native_folder = native.native_folder,
                                 .cuda_active = native.cuda_active,
                                 .engine_problem = early.libraries.problem,
                                 .settings = std::move(settings),
                                 .history = {},
                                 .history_pending = true,
                                 .key_status = {},  // asked after the window, see run_ui
                                 .catalog = qorv::builtin_catalog(),
                                 .output_host = {},
                                 .voice_check_program = qorv::asr_check_program()});
}

// QORV_TEST_CALLS: the main window's callbacks invoked in the listed order, each once, as the
// page's buttons invoke them; every change of the update state and text is logged.
void start_test_calls(QQuickWindow& main) {
    auto text = qorv::process_env(kEnvTestCalls);
    if (!text) return;
    struct Step {
        qorv::TestCall call;
        bool done = false;
    };
    auto steps = std::make_shared<std::vector<Step>>();
    for (auto& call : qorv::parse_test_calls(*text)) steps->push_back({std::move(call)});
    auto seen = std::make_shared<std::string>();
    WeakWindow weak(&main);
    auto tick = [weak, steps, seen] {
        QQuickWindow* w = weak.upgrade();
        if (!w) return;
        const UpdateActions* update = update_actions(w);
        if (!update) return;
        const int state = int(update->state());
        std::string message = update->message().toStdString();
        for (std::size_t at = 0; (at = message.find('\n', at)) != std::string::npos;)
            message.replace(at, 1, "\\n");
        std::string now = "update_state=" + std::to_string(state) + " update_message=" + message;
        if (now != *seen) qlog::info("qorv_voice", "test hook: {}", now);
        *seen = now;
        for (Step& step : *steps) {
            if (step.done || (step.call.update_state && *step.call.update_state != state)) continue;
            step.done = true;
            qlog::info("qorv_voice", "test hook: calling {}", step.call.callback);
            const char* name = step.call.callback.c_str();
            const bool called = step.call.argument ? QMetaObject::invokeMethod(
                                                         w, name, Q_ARG(bool, *step.call.argument))
                                                   : QMetaObject::invokeMethod(w, name);
            if (!called) qlog::error("qorv_voice", "test hook: no callback {}", name);
            return;  // the next step looks again once this one's changes are in
        }
    };
    // Looked at from the event loop, not inside the change that the call itself makes.
    auto later = [tick] { single_shot(milliseconds(0), tick); };
    if (UpdateActions* update = update_actions(&main)) {
        QObject::connect(update, &UpdateActions::state_changed, &main, later);
        QObject::connect(update, &UpdateActions::message_changed, &main, later);
    }
    single_shot(milliseconds(0), tick);
}

// The history file is read on a worker once the first frame is up (a long history would hold
// the window back): the newest rows are shown as soon as they are read, then all of them, the
// dashboard's figures and the modes page once the whole file is in.
// Until then a dictation that ends waits for the read before it saves.
void start_history_read(const State& state, const qorv::fs::path& data, const WeakWindow& main,
                        const StartupSteps& steps) {
    qorv::spawn_worker([state, data, main, refresh = steps.refresh_dashboard] {
        // A large history's newest rows are shown while the rest is read.
        qorv::read_history_in_pages(*state, data, [&] { refresh(main, state); });
        refresh(main, state);
    });
}

// A start handed over by an older version says "up" to it once it runs as a whole: the event
// loop turns, the window has drawn its page (in a hidden start: the tray is built) and the
// hotkeys are taken. Once the old process has gone, its file is removed. Call `part` of each of
// the three on the UI thread.
class UpWhenRunning {
  public:
    explicit UpWhenRunning(bool handed_over) : left_(std::make_shared<int>(handed_over ? 3 : 0)) {}

    std::function<void()> part() const {
        return [left = left_] {
            if (*left <= 0 || --*left > 0) return;
            platform::say_up();
            qlog::info("qorv_voice", "update: up; told the version that started this one");
            qorv::spawn_worker([] {
                platform::wait_for_predecessor();
                qorv::remove_old_program(platform::program_path());
                qlog::info("qorv_voice", "update: the version that started this one has ended");
            });
        };
    }

  private:
    std::shared_ptr<int> left_;  // UI thread only
};

// The animations' clock under QORV_TEST_STOP_AT_FRAMES: one frame's time on per frame the main
// window draws, so the time the process stands stopped takes none of a fade.
class FrameStepDriver : public QAnimationDriver {
  public:
    using QAnimationDriver::QAnimationDriver;
    qint64 elapsed() const override { return now_; }
    void step() {
        if (!isRunning()) return;
        now_ += kFrameMs;
        advance();
    }

  protected:
    void start() override {
        QAnimationDriver::start();
        // The first step: nothing is drawn for an animation that has not moved.
        QMetaObject::invokeMethod(this, &FrameStepDriver::step, Qt::QueuedConnection);
    }

  private:
    static constexpr qint64 kFrameMs = 16;
    qint64 now_ = 0;
};

// QORV_TEST_STOP_AT_FRAMES: the process stops itself at each frame of the main window, once the
// frame is on the X server, until its content is wholly shown, so that a test can read each
// frame back from the server as it is. Till then the animations step by frames.
void stop_at_frames(QQuickWindow& main) {
    if (!qorv::process_env(kEnvTestStopAtFrames)) return;
    auto* clock = new FrameStepDriver(&main);
    clock->install();
    auto frames = std::make_shared<int>(0);
    auto each = std::make_shared<QMetaObject::Connection>();
    *each =
        QObject::connect(&main, &QQuickWindow::frameSwapped, &main, [&main, frames, each, clock] {
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            const auto* layer = main.findChild<QQuickItem*>(QStringLiteral("content_layer"));
            const bool shown = layer && layer->opacity() >= 1.0;
            qlog::info("qorv_voice", "test hook: stopped at frame {}: content {}", ++*frames,
                       shown ? std::string("shown")
                             : fmt::format("at {:.2f}", layer ? layer->opacity() : 0.0));
            raise(SIGSTOP);
            if (!shown) return clock->step();
            QObject::disconnect(*each);
            clock->uninstall();  // the clock's own time again
        });
}

std::optional<int> quit_hook_delay() {
    auto v = qorv::process_env(kEnvTestQuitAfter);
    if (!v) return std::nullopt;
    auto ms = qorv::parse_i32(*v);
    if (!ms || *ms < 0) return std::nullopt;
    return *ms;
}

// QORV_TEST_QUIT_AFTER: the first frame and the first idle turn of the event loop are logged,
// and after the given milliseconds what the windows show and the callbacks left without a
// handler; then the program quits.
void start_quit_hook(QQuickWindow& main, const WeakWindow& weak_main, const WeakWindow& weak_pill) {
    auto ms = quit_hook_delay();
    if (!ms) return;
    QObject::connect(
        &main, &QQuickWindow::frameSwapped, &main,
        [] { qlog::info("qorv_voice", "test hook: first frame"); }, Qt::SingleShotConnection);
    single_shot(milliseconds(0), [] { qlog::info("qorv_voice", "test hook: idle"); });
    single_shot(milliseconds(*ms), [weak_main, weak_pill] {
        QQuickWindow* m = weak_main.upgrade();
        QQuickWindow* p = weak_pill.upgrade();
        qlog::info("qorv_voice",
                   "test hook: current_page={} main_visible={} pill_visible={} dark={} "
                   "software={}",
                   m ? m->property("current_page").toInt() : -1, m && m->isVisible() ? 1 : 0,
                   p && p->isVisible() ? 1 : 0, m && m->property("dark").toBool() ? 1 : 0,
                   QQuickWindow::sceneGraphBackend() == QLatin1String("software") ? 1 : 0);
        std::string unbound;
        for (QQuickWindow* w : {m, p}) {
            if (!w) continue;
            for (const auto& name : callbacks_without_handler(w))
                unbound += (unbound.empty() ? "" : ",") + name;
        }
        qlog::info("qorv_voice", "test hook: callbacks without a handler: {}",
                   unbound.empty() ? "none" : unbound);
        QCoreApplication::quit();
    });
}

// The toolkit's process-wide choices, once its application object exists.
void prepare_toolkit(QApplication& app, const State& state) {
    // Libraries the background threads want load after the first frame (or, in a hidden
    // start, once the event loop runs): a load holds the dynamic loader's lock throughout,
    // and building and drawing the window needs it too.
    platform::hold_deferred_loads(std::chrono::seconds(2));
    platform::release_display_probe();  // the toolkit holds its own connection now
    // A logout or `kill` ends the program through the same shut-down as the tray's "Wyłącz".
    watch_quit_signals(app);
    choose_renderer(state->settings.lock()->gpu_render);
    QApplication::setQuitOnLastWindowClosed(false);  // hidden windows keep the program running
    open_ui_context();
}

// The main window and the pill. Without its speech model the program starts on the welcome
// screen; the window is made with that page, so the start page is never built only to be
// replaced. A shown start builds the page with the window, so its first frame holds it, and
// fades it in as every showing does; a hidden start builds it when the window is first opened.
qorv::Result<AppWindows> make_windows(const StartupSteps& steps, const State& state, bool hidden) {
    // The fonts are registered on a worker while the QML engine is made; the windows wait
    // for them.
    auto fonts = std::async(std::launch::async, register_fonts);
    const std::string asr_model = state->settings.lock()->asr_model;
    const bool model_missing = !steps.asr_model_installed(state->models_folder, asr_model);
    QVariantMap main_initial{{QStringLiteral("content_visible"), false},
                             {QStringLiteral("pages_built"), !hidden}};
    if (model_missing) main_initial.insert(QStringLiteral("current_page"), 8);
    return create_windows(main_initial, [&fonts] { return use_registered_fonts(fonts.get()); });
}

SettingsSaver settings_saver(const qorv::fs::path& data) {
    return [data](const qorv::Settings& s) -> qorv::Status {
        if (auto r = qorv::save_settings(s, data); !r) return qorv::Error(r.error);
        return qorv::ok_status();
    };
}

// The main window's values from the settings, the hotkeys they bind, and the pages' models.
void fill_main_window(QQuickWindow& main, const Wiring& w) {
    {
        auto settings = w.state->settings.lock();
        main.setProperty("dark", settings->dark);  // linked with the theme, which both windows use
    }
    main.setProperty("app_version", QString::fromUtf8(qorv::program_version()));
    {
        auto settings = w.state->settings.lock();
        set_start_values(main, *settings, w.steps, *w.state);
        w.steps.install_hotkey_bindings(*settings);
    }
    main.setProperty("autostart", w.steps.autostart_query());

    w.steps.refresh_dashboard(w.main, w.state);
    w.steps.refresh_model_choices(w.main, w.state);
    w.steps.scan_installed_models(w.main, w.state);
    w.steps.load_mode_into_editor(w.main, w.state, 0);
}

// Whether each provider's key is stored: the key store can be slow or wait for an unlock,
// so it is asked off the UI thread and the modes page is built again with the answer.
void ask_key_status(const Wiring& w) {
    qorv::spawn_worker([state = w.state, weak_main = w.main, refresh = w.steps.refresh_modes_page] {
        const auto providers = state->settings.lock()->providers;
        const auto stored = qorv::read_key_status(providers);
        {
            auto known = state->key_status.lock();
            for (const auto& [id, saved] : stored) (*known)[id] = (*known)[id] || saved;
        }
        refresh(weak_main, state);
    });
}

// Unless offline: the voice-activity model's download when it is missing, and the catalog's
// scan.
void start_downloads(const Wiring& w) {
    const State& state = w.state;
    bool offline = state->settings.lock()->offline;
    std::error_code ec;
    if (!qorv::fs::is_regular_file(state->vad_model_path, ec) && !offline) {
        qorv::spawn_worker(
            [vad = state->vad_model_path, download = w.steps.vad_download] { download(vad); });
    }
    if (!state->settings.lock()->offline)
        qorv::spawn_worker(
            [state, weak_main = w.main, scan = w.steps.catalog_scan] { scan(state, weak_main); });
}

// The main window's stored place, the pill parked and shown; a moment later the pill's style
// and the tray (whose making counts as the hidden start's being up).
qorv::Status place_windows(AppWindows& windows, const Wiring& w, bool hidden,
                           const UpWhenRunning& up) {
    restore_geometry(*windows.main, w.state->settings.lock()->window);
    keep_on_screen_when_framed(*windows.main);
    if (auto shown = park_and_show_pill(*windows.pill); !shown) return shown.error();
    single_shot(milliseconds(50),
                [weak_pill = w.pill, f = w.steps.prepare_pill_window] { f(weak_pill); });
    single_shot(milliseconds(100), [weak_main = w.main, weak_pill = w.pill, state = w.state,
                                    p = w.port, save = w.save, refresh = w.steps.refresh_dashboard,
                                    tray_up = hidden ? up.part() : std::function<void()>([] {})] {
        build_tray(TrayContext{.main = weak_main,
                               .pill = weak_pill,
                               .state = state,
                               .port = p,
                               .save = save,
                               .refresh_dashboard = refresh});
        tray_up();
    });
    return qorv::ok_status();
}

// The developer switches: the page to open, the pill's demo, its animation.
void apply_dev_switches(QQuickWindow& main, const Wiring& w) {
    qorv::DevSwitches dev = qorv::read_dev_switches();
    if (dev.page) main.setProperty("current_page", *dev.page);
    if (dev.pill_demo)
        single_shot(milliseconds(300),
                    [weak_pill = w.pill, n = *dev.pill_demo] { show_pill_demo(weak_pill, n); });
    if (dev.pill_anim) {
        qorv::spawn_worker([weak_pill = w.pill, post = w.steps.post_pill_state] {
            std::this_thread::sleep_for(milliseconds(800));
            post(weak_pill, qorv::PillState::Pasted, "Wklejone · 23 słowa", "", "Cofnij");
            std::this_thread::sleep_for(milliseconds(1500));
            post(weak_pill, qorv::PillState::Hidden, "", "", "");
        });
    }
}

// Shows the window. The speech model's load, the held library loads and the history read
// wait for the first frame, which shows the page: the page needs none of them, and a load
// takes the processor and the dynamic loader's lock the window needs. In a hidden start
// they go once the event loop runs; a window that never draws gets them after two seconds.
// The window icon too: the page does not need it, and its nine sizes are not free.
void show_then_load(QQuickWindow& main, const Wiring& w, bool hidden, const UpWhenRunning& up) {
    auto history_started = std::make_shared<bool>(false);  // UI thread only
    auto read_history = [state = w.state, data = w.data_dir, weak_main = w.main, steps = w.steps,
                         history_started] {
        if (std::exchange(*history_started, true)) return;
        steps.spawn_asr_load(weak_main, state);
        start_history_read(state, data, weak_main, steps);
        steps.set_window_icons(weak_main);
    };
    if (!hidden) {
        auto page_frame = std::make_shared<QMetaObject::Connection>();
        *page_frame =
            QObject::connect(&main, &QQuickWindow::frameSwapped, &main,
                             [page_frame, read_history, weak_main = w.main, window_up = up.part()] {
                                 QQuickWindow* m = weak_main.upgrade();
                                 if (m && !m->property("pages_built").toBool()) return;
                                 QObject::disconnect(*page_frame);
                                 platform::release_deferred_loads();
                                 read_history();
                                 window_up();
                             });
        start_show_timer(main);
        single_shot(std::chrono::seconds(2), read_history);
    } else {
        single_shot(milliseconds(0), [read_history] {
            platform::release_deferred_loads();
            read_history();
        });
    }
}

// The local language-model server starts at once for the first AI mode on the built-in
// provider.
void prestart_first_ai_mode(const Wiring& w) {
    std::optional<std::string> prestart;
    {
        auto settings = w.state->settings.lock();
        for (const auto& m : settings->modes)
            if (m.ai && m.provider == "builtin") {
                prestart = m.model;
                break;
            }
    }
    if (prestart)
        qorv::spawn_worker([model = *prestart, state = w.state, f = w.steps.local_server_prestart] {
            f(model, state);
        });
}

// A development build looks for no update; a release gets the update's callbacks, the notice
// of a restart into an update that failed, and a check 8 s after the start and every 12 hours.
void start_update_checks(QQuickWindow& main, const Wiring& w, const qorv::EarlyStart& early,
                         bool handed_over) {
    const WeakWindow& weak_main = w.main;
    if (early.root.mode == qorv::RunMode::Development) {
        if (UpdateActions* u = update_actions(&main)) u->show_development_build();
    } else {
        install_callbacks(w, CallbackBatch::Updates);
        if (UpdateActions* u = update_actions(&main))
            u->show_restart_failure(w.data_dir, handed_over);
        single_shot(std::chrono::seconds(8),
                    [weak_main, f = w.steps.start_update_check] { f(weak_main); });
        repeat_every(std::chrono::hours(12), &main,
                     [weak_main, f = w.steps.start_update_check] { f(weak_main); });
    }
}

// Everything the new version takes is let go by now: the hotkeys, the local server, the
// microphone, the tray. The path taken at start: the running file is "<program>.old".
void restart_into_new_version(const qorv::fs::path& data) {
    const std::string& version = qorv::restart_version;
    qlog::info("qorv_voice", "update: starting version {} and waiting for it to come up", version);
    auto program = platform::program_path();
    auto started = program ? qorv::restart_into_update(*program, data, version, platform::hand_over)
                           : qorv::Status(qorv::Error("the program's own path is unknown"));
    if (started)
        qlog::info("qorv_voice", "update: version {} is up", version);
    else
        qlog::error("qorv_voice", "update: {}", started.error().chain());
}

// A history still unread is read now, so that a dictation in flight, which waits for it, can
// be stored first (its AI mode may need the local server); a history that a full disk kept from
// its file is then saved once more.
void shut_down(AppWindows& windows, const Wiring& w, const ControllerPort& port) {
    const State& state = w.state;
    const bool restart = qorv::restart_after_update.load();
    if (restart) {  // the new version's window comes in their place
        windows.main->hide();
        windows.pill->hide();
    }
    qorv::read_history_into(*state, w.data_dir);
    if (port.finish_dictations) port.finish_dictations(qorv::kQuitWaitForDictations);
    qorv::save_history_at_quit(*state, w.data_dir);
    w.steps.stop_local_server(state);
    if (windows.main->handle()) on_main_window_closed(*windows.main, *state, w.save);
    w.steps.stop_reading(state);
    qorv::stop_keyboard_hook();  // its thread must not outlive the process's teardown
    remove_tray();
    close_ui_context();
    keep_selections_at_quit();  // the user's copy outlives us; the toolkit must still be there
    if (restart) restart_into_new_version(w.data_dir);
}

// The windows, the work that starts with them, the event loop and the shut-down; an error
// skips the shut-down.
qorv::Status run_ui(int& argc, char** argv, const std::vector<std::string>& args,
                    const qorv::EarlyStart& early, const StartupSteps& steps, const State& state,
                    bool handed_over) {
    // Qt would abort on its own without a display; say why instead.
    if (auto why = platform::probe_display()) return qorv::Error(*why);
    QApplication app(argc, argv);
    prepare_toolkit(app, state);
    const bool hidden = qorv::has_switch(args, qorv::kSwitchHidden);
    auto made = make_windows(steps, state, hidden);
    if (!made) return made.error();
    AppWindows& windows = *made;
    QQuickWindow& main = *windows.main;
    Wiring wiring{.main = WeakWindow(&main),
                  .pill = WeakWindow(windows.pill.get()),
                  .state = state,
                  .port = {},
                  .save = settings_saver(early.data_dir),
                  .data_dir = early.data_dir,
                  .steps = steps,
                  .pick_dictionary_file = pick_dictionary_file,
                  .credentials = {}};
    fill_main_window(main, wiring);

    // The work behind the windows, then the hotkeys, whose port the page callbacks need.
    install_callbacks(wiring, CallbackBatch::Welcome);
    ask_key_status(wiring);
    start_downloads(wiring);
    const UpWhenRunning up(handed_over);
    qorv::when_hotkeys_settled([part = up.part()] { post_to_ui(part); });
    auto port = steps.start_hotkey_path(state, wiring.pill, wiring.main);
    if (!port) return port.error();
    wiring.port = *port;
    install_callbacks(wiring, CallbackBatch::Ui);
    start_catalog_category_watch(wiring);

    if (auto placed = place_windows(windows, wiring, hidden, up); !placed) return placed.error();
    apply_dev_switches(main, wiring);
    show_then_load(main, wiring, hidden, up);
    prestart_first_ai_mode(wiring);
    start_update_checks(main, wiring, early, handed_over);

    single_shot(milliseconds(0), up.part());  // the event loop turns
    start_test_calls(main);
    stop_at_frames(main);
    start_quit_hook(main, wiring.main, wiring.pill);

    // Closing the main window only hides it.
    int status = QApplication::exec();
    if (status != 0)
        return qorv::Error("the event loop ended with status " + std::to_string(status));
    shut_down(windows, wiring, *port);
    return qorv::ok_status();
}

}  // namespace

int run_program(int argc, char** argv) {
    platform::tune_heap();                               // before any thread
    const bool handed_over = platform::take_handover();  // before any thread too
    qlog::init_from_env();
    auto args = qorv::collect_args(argc, argv);
    // The program started as its own speech-model checker does only that.
    if (auto status = qorv::run_asr_model_check(args)) return *status;
    if (auto status = qorv::run_voice_check(args)) return *status;
    // And as the keeper of the user's selections after a quit, only that.
    if (auto status = platform::run_selection_keeper(args)) return *status;
    auto early = qorv::run_early_startup(args, handed_over);
    qlog::info("qorv_voice", "QORV Voice {} (pid {}): {}", qorv::program_version(),
               QCoreApplication::applicationPid(),
               platform::program_path().value_or(qorv::fs::path()).string());
    if (auto ca = qorv::net_root_ca()) qorv::http::set_ca_file(*ca);
    if (auto bench = qorv::bench_request(args))
        return qorv::run_benchmark(bench->folder, early.root.base_dir);
    // What libraries print (PortAudio, ALSA, Qt) goes into the log from here on, held back
    // when one of them repeats itself.
    qlog::capture_library_output("qorv_voice::libraries");
    // From here on an ending signal waits for the event loop, which then quits cleanly.
    platform::catch_quit_signals();
    StartupSteps steps = connect_steps();
    State state = build_state(early, steps);
    qorv::Status done = run_ui(argc, argv, args, early, steps, state, handed_over);
    if (!done)
        std::fprintf(qlog::raw_standard_error(), "Error: %s\n", done.error().chain().c_str());
    qorv::end_process(done ? 0 : 1);
}

}  // namespace qorv_ui
