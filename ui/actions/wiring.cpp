/*
 * Turns the signals of the two QML windows into calls on the rest of the program. callback_table
 * builds rows of batch, window, signal name and handler from one Wiring, and install_callbacks
 * connects the rows of a single batch to their live windows. A handler mostly repacks the Wiring
 * into the context its action function wants, saves a changed setting and then updates window
 * properties, while slow work goes to a worker. The introspection functions compare the signals a
 * QML root declares with the handlers attached to it, so a signal without a handler can be found
 * by name.
 */
#include "actions/wiring.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <set>

#include "records/api_keys.h"
#include "actions/catalog_actions.h"
#include "desktop/clipboard_qt.h"
#include "catalog/catalog_feed.h"
#include "net/http.h"
#include "log.h"
#include "actions/modes_actions.h"
#include "actions/page_actions.h"
#include "desktop/pill_control.h"
#include "actions/provider_actions.h"
#include "actions/settings_actions.h"
#include "base/threads.h"
#include "desktop/tray.h"
#include "actions/catalog_refresh.h"
#include "actions/gpu_pack_actions.h"
#include "actions/model_downloads.h"
#include "actions/read_aloud.h"
#include "actions/update_actions.h"

namespace qorv_ui {
namespace {

// Calling an empty std::function throws std::bad_function_call, so a port member that was never
// set makes its button do nothing.
void call(const std::function<void()>& f) {
    if (f) f();
}

// Handlers that change a setting go through here, so the change and the saver always travel
// together and no handler edits the settings without passing w.save along.
template <typename F>
void change_settings(const Wiring& w, F&& change) {
    change_and_save(*w.state, w.save, std::forward<F>(change));
}

// The controller port stays empty here, so code reached through this context must not count on
// reaching the voice controller.
TrayContext theme_context(const Wiring& w) {
    return TrayContext{.main = w.main,
                       .pill = w.pill,
                       .state = w.state,
                       .port = {},
                       .save = w.save,
                       .refresh_dashboard = w.steps.refresh_dashboard};
}

SettingsActions settings_actions(const Wiring& w) {
    return SettingsActions{.main = w.main,
                           .pill = w.pill,
                           .state = w.state,
                           .save = w.save,
                           .data_dir = w.data_dir,
                           .scan_installed_models = w.steps.scan_installed_models};
}

// The clipboard is empty and the pill is not set. The handlers from page_callbacks get a fuller
// context of their own in callback_table, so an action that copies text must not be given this
// one.
PageContext page_context(const Wiring& w) {
    return PageContext{
        .main = w.main, .state = w.state, .save = w.save, .data_dir = w.data_dir, .clipboard = {}};
}

// The members are copies of the step functions, and an unconnected step stays an empty function.
// The self-test is wrapped because the download hands over the whole item while the test wants
// only its id.
DownloadRefreshers refreshers(const Wiring& w) {
    return DownloadRefreshers{
        .scan_installed_models = w.steps.scan_installed_models,
        .spawn_asr_load = w.steps.spawn_asr_load,
        .refresh_model_choices = w.steps.refresh_model_choices,
        .refresh_modes_page = w.steps.refresh_modes_page,
        .self_test = [](const WeakWindow& main, const State& state, const qorv::Item& item) {
            spawn_model_self_test(main, state, item.id);
        }};
}

CatalogContext catalog_context(const Wiring& w) {
    return CatalogContext{.main = w.main,
                          .state = w.state,
                          .save = w.save,
                          .steps = w.steps,
                          .downloads = refreshers(w)};
}

}  // namespace

std::vector<CallbackRow> callback_table(const Wiring& wiring) {
    using B = CallbackBatch;
    using W = CallbackWindow;
    const Wiring w = wiring;  // each closure below copies what it captures
    std::vector<CallbackRow> rows;
    // The row stores the bare name pointer, not a copy of the text, so a name must outlive the
    // table; string literals do.
    auto add = [&rows](B b, W win, const char* name, Callback h) {
        rows.push_back({b, win, name, std::move(h)});
    };

    // Built once and copied into each closure that needs it. The other contexts are rebuilt from w
    // on each call, which gives the same values because w never changes after the copy above.
    const CatalogContext cat = catalog_context(w);
    add(B::Welcome, W::Main, "welcome_pick",
        [cat](const QVariantList& a) { on_welcome_pick(cat, arg_int(a, 0), arg_int(a, 1)); });
    add(B::Welcome, W::Main, "welcome_download",
        [cat](const QVariantList&) { on_welcome_download(cat); });

    add(B::Ui, W::Pill, "pill_cancel_clicked",
        [port = w.port](const QVariantList&) { call(port.cancel); });
    add(B::Ui, W::Pill, "pill_action_clicked",
        [port = w.port](const QVariantList&) { call(port.pill_action); });
    // value(0) gives an invalid QVariant for an empty argument list, which toFloat turns into 0,
    // whereas a[0] would be out of range.
    add(B::Ui, W::Pill, "pill_volume_changed", [w](const QVariantList& a) {
        on_pill_volume(w.state, w.main, w.save, a.value(0).toFloat());
    });
    add(B::Ui, W::Pill, "pill_pause_clicked",
        [port = w.port](const QVariantList&) { call(port.toggle_pause); });

    add(B::Ui, W::Main, "stop_playback",
        [w](const QVariantList&) { on_stop_playback(settings_actions(w)); });
    add(B::Ui, W::Main, "show_more_history",
        [w](const QVariantList&) { on_show_more_history(page_context(w)); });
    // These rows come ready made as name and handler pairs. The handlers are moved out of the
    // returned list, and this is the one context that carries the real Qt clipboard and the pill.
    for (auto& [name, handler] : page_callbacks(PageContext{.main = w.main,
                                 .state = w.state,
                                 .save = w.save,
                                 .data_dir = w.data_dir,
                                 .clipboard = make_qt_clipboard(),
                                 .pill = w.pill}))
        add(B::Ui, W::Main, name, std::move(handler));
    add(B::Ui, W::Main, "dictionary_file", [w](const QVariantList& a) {
        on_dictionary_file(page_context(w), arg_bool(a, 0), w.pick_dictionary_file,
                           w.steps.refresh_dashboard);
    });
    add(B::Ui, W::Main, "theme_toggled",
        [w](const QVariantList& a) { switch_theme(theme_context(w), arg_bool(a, 0)); });
    add(B::Ui, W::Main, "dictate_mode_changed", [w](const QVariantList& a) {
        int mode = arg_int(a, 0);
        // The lambda takes the new value by copy and touches one field only, so the other settings
        // keep what they hold at that moment. The window property follows separately, because
        // saving does not by itself change what the page shows.
        change_settings(w, [mode](qorv::Settings& s) { s.dictate_mode = mode; });
        w.main.set_property("dictate_mode", mode);
    });
    add(B::Ui, W::Main, "mic_ready_toggled", [w](const QVariantList& a) {
        bool on = arg_bool(a, 0);
        change_settings(w, [on](qorv::Settings& s) { s.mic_ready = on; });
        // The setting is stored even when no controller listens; the port only tells a running one
        // about it.
        if (w.port.mic_ready) w.port.mic_ready(on);
    });
    add(B::Ui, W::Main, "autostart_toggled",
        [w](const QVariantList& a) { on_autostart_toggled(settings_actions(w), arg_bool(a, 0)); });
    add(B::Ui, W::Main, "gpu_asr_toggled", [w](const QVariantList& a) {
        bool on = arg_bool(a, 0);
        change_settings(w, [on](qorv::Settings& s) { s.gpu_asr = on; });
        w.main.set_property("gpu_asr", on);
        // The text depends on the wanted setting and on whether CUDA is active now, so it is
        // computed anew after each toggle. Without the step the old text stays.
        if (w.steps.gpu_asr_status_text)
            w.main.set_property("gpu_status_text",
                                QString::fromStdString(w.steps.gpu_asr_status_text(
                                    w.state->base_folder, on, w.state->cuda_active)));
    });
    add(B::Ui, W::Main, "start_gpu_pack",
        [w](const QVariantList&) { on_install_gpu_pack(w.main, w.state, w.save); });
    add(B::Ui, W::Main, "gpu_render_toggled", [w](const QVariantList& a) {
        bool on = arg_bool(a, 0);
        change_settings(w, [on](qorv::Settings& s) { s.gpu_render = on; });
    });
    add(B::Ui, W::Main, "offline_toggled", [w](const QVariantList& a) {
        bool on = arg_bool(a, 0);
        change_settings(w, [on](qorv::Settings& s) {
            s.offline = on;
            qorv::http::set_offline(on);  // the HTTP layer follows the setting at once
        });
        w.main.set_property("offline", on);
        if (w.steps.refresh_modes_page) w.steps.refresh_modes_page(w.main, w.state);
    });
    add(B::Ui, W::Main, "choose_reader_voice", [w](const QVariantList& a) {
        // An empty argument list becomes -1, which can never be the index of a voice.
        on_choose_voice(settings_actions(w), a.isEmpty() ? -1 : a[0].toInt());
    });
    add(B::Ui, W::Main, "reader_settings_changed",
        [w](const QVariantList&) { on_reader_settings_changed(settings_actions(w)); });
    add(B::Ui, W::Main, "restore_reader_defaults",
        [w](const QVariantList&) { on_reset_reader(settings_actions(w)); });
    add(B::Ui, W::Main, "test_voice", [w](const QVariantList&) {
        // The worker gets its own copies of the shared state and the window handles, since
        // speaking outlasts the click. Note the argument order of speak_text_thread: the pill
        // comes before the main window.
        qorv::spawn_worker([state = w.state, pill = w.pill, main = w.main] {
            speak_text_thread(qorv::kVoicePreviewSentence, state, pill, main);
        });
    });
    for (auto& [name, handler] : mode_callbacks(ModesContext{.main = w.main,
                                 .state = w.state,
                                 .save = w.save,
                                 .data_dir = w.data_dir,
                                 .install_hotkey_bindings = w.steps.install_hotkey_bindings,
                                 .keys = [store = w.credentials](const std::string& id) {
                                     // The lookup runs when a key is needed, not when the table is
                                     // built, so a key saved later is found. A null store selects
                                     // the overload that takes only the id.
                                     return store ? qorv::load_api_key(store, id)
                                                  : qorv::load_api_key(id);
                                 }}))
        add(B::Ui, W::Main, name, std::move(handler));
    for (auto& [name, handler] : provider_callbacks(ProviderContext{.main = w.main,
                                 .state = w.state,
                                 .save = w.save,
                                 .refresh_modes_page = w.steps.refresh_modes_page,
                                 .store = w.credentials}))
        add(B::Ui, W::Main, name, std::move(handler));
    add(B::Ui, W::Main, "check_catalog", [w](const QVariantList&) {
        // Set before the worker starts: refresh_catalog_thread writes its outcome to the same
        // property as its last step, so the order decides that the result and not this text
        // remains.
        w.main.set_property(kCatalogCheckText, QString::fromUtf8("Sprawdzam…"));
        // steps is copied into the worker and again into the rescan function, as the handler
        // returns long before the fetch ends. The scan of installed models precedes the choices
        // built after it, and each step may be empty.
        qorv::spawn_worker([state = w.state, main = w.main, steps = w.steps] {
            refresh_catalog_thread(state, main, qorv::fetch_catalog, [steps](auto& m, auto& s) {
                if (steps.scan_installed_models) steps.scan_installed_models(m, s);
                if (steps.refresh_model_choices) steps.refresh_model_choices(m, s);
            });
        });
    });
    add(B::Ui, W::Main, "download_model", [w](const QVariantList& a) {
        start_model_download(w.main, w.state, arg_text(a, 0), refreshers(w));
    });
    add(B::Ui, W::Main, "cancel_download",
        [w](const QVariantList& a) { cancel_model_download(w.state, arg_text(a, 0)); });
    add(B::Ui, W::Main, "listen_sample",
        [cat](const QVariantList& a) { on_play_sample(cat, arg_text(a, 0)); });
    add(B::Ui, W::Main, "read_text",
        [w](const QVariantList& a) { on_read_text(settings_actions(w), arg_text(a, 0)); });
    add(B::Ui, W::Main, "test_model",
        [cat](const QVariantList& a) { on_test_asr_model(cat, arg_text(a, 0)); });
    add(B::Ui, W::Main, "use_model",
        [cat](const QVariantList& a) { on_use_model(cat, arg_text(a, 0)); });
    add(B::Ui, W::Main, "delete_model",
        [cat](const QVariantList& a) { on_delete_model(cat, arg_text(a, 0)); });
    add(B::Ui, W::Main, "close_requested",
        [w](const QVariantList&) { on_close_requested(w.main, w.state, w.save); });

    // The update object is looked up at each click instead of being kept as a pointer, so a window
    // that is gone yields null and the click is dropped. The false marks the check as the user's
    // own, whose failure is shown.
    add(B::Updates, W::Main, "check_updates", [main = w.main](const QVariantList&) {
        if (UpdateActions* u = update_actions(main)) u->check(false);
    });
    add(B::Updates, W::Main, "start_update",
        [main = w.main, data = w.data_dir](const QVariantList&) {
            if (UpdateActions* u = update_actions(main)) u->install(data);
        });
    return rows;
}

// Builds the whole table again for each batch and keeps only the matching rows, so calls for
// different batches share no closures. A row whose window is gone is skipped without a log line,
// while a missing signal is logged as an error; neither is counted in the result.
int install_callbacks(const Wiring& w, CallbackBatch batch) {
    int bound = 0;
    for (auto& row : callback_table(w)) {
        if (row.batch != batch) continue;
        QQuickWindow* root = (row.window == CallbackWindow::Main ? w.main : w.pill).upgrade();
        if (!root) continue;
        // The handler is moved out of a table that dies with this loop, so the connection becomes
        // its owner.
        if (connect_callback(root, row.name, std::move(row.handler)))
            ++bound;
        else
            qlog::error("qorv_voice", "callback {} not found", row.name);
    }
    const char* name = batch == CallbackBatch::Welcome ? "welcome"
                       : batch == CallbackBatch::Ui    ? "ui"
                                                       : "updates";
    qlog::debug("qorv_voice::wiring", "callbacks: {} batch, {} bound", name, bound);
    return bound;
}

// Walks up to QQuickWindow's meta-object to learn where the inherited methods end, then collects
// the signals after that point that notify no property. The result follows declaration order, base
// types first.
std::vector<std::string> declared_callbacks(const QObject* root) {
    const QMetaObject* meta = root->metaObject();
    const QMetaObject* base = meta;
    while (base && base->className() != QByteArray("QQuickWindow")) base = base->superClass();
    // methodCount includes inherited methods and indexes run on through the subclasses. If
    // QQuickWindow counted 90, its own would be 0 to 89 and the scan would start at 90. A root
    // that is no QQuickWindow is scanned from 0.
    int first = base ? base->methodCount() : 0;
    std::set<int> notifiers;
    // A QML property brings its own change signal, which is no callback. Inherited properties are
    // covered too, and notifySignalIndex uses the same numbering as method(i), so the two can be
    // compared directly.
    for (int i = 0; i < meta->propertyCount(); ++i)
        if (meta->property(i).hasNotifySignal())
            notifiers.insert(meta->property(i).notifySignalIndex());
    std::vector<std::string> names;
    for (int i = first; i < meta->methodCount(); ++i) {
        QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && !notifiers.count(i))
            names.push_back(m.name().toStdString());
    }
    return names;
}

// A bound handler is recognised by a direct child of the root named "callback:" plus the signal
// name, for example "callback:read_text". Changing that naming here or where the child is made
// would report every callback as unbound.
bool has_handler(const QObject* root, const std::string& name) {
    QString tag = QString::fromStdString("callback:" + name);
    for (const QObject* child : root->children())
        if (child->objectName() == tag) return true;
    return false;
}

// The answer depends on the moment: before the later batches are installed, their signals are
// listed here as well.
std::vector<std::string> callbacks_without_handler(const QObject* root) {
    std::vector<std::string> names;
    for (const auto& name : declared_callbacks(root))
        if (!has_handler(root, name)) names.push_back(name);
    return names;
}

StartupSteps page_model_steps(const std::filesystem::path& data_dir) {
    StartupSteps s = unconnected_steps();
    s.scan_installed_models = scan_installed_models;
    s.refresh_model_choices = refresh_model_choices;
    // Captures the folder by value because the step outlives this call. One refresh rebuilds both
    // the dashboard and the modes page.
    s.refresh_dashboard = [data_dir](const WeakWindow& main, const State& state) {
        refresh_dashboard(PageContext{.main = main, .state = state, .data_dir = data_dir});
        refresh_modes_page(main, state);
    };
    s.refresh_modes_page = refresh_modes_page;
    s.refresh_modes_and_hotkeys = refresh_modes_and_hotkeys;
    s.load_mode_into_editor = load_mode_into_editor;
    s.gpu_asr_status_text = gpu_asr_status_text;
    s.autostart_query = [] { return false; };
    s.install_hotkey_bindings = [](const qorv::Settings&) {};
    return s;
}

QObject* start_catalog_category_watch(const Wiring& w) {
    QQuickWindow* root = w.main.upgrade();
    if (!root) return nullptr;
    // The start has scanned already: the watch begins from what the window shows now, so it
    // rescans only for a change (a late rescan would replace rows set meanwhile).
    auto seen = std::make_shared<CatalogWatch>(
        CatalogWatch{.category = root->property("catalog_category").toInt(),
                     .page = root->property("current_page").toInt()});
    // Copies of the closure share one CatalogWatch through the pointer, so what a tick records is
    // there for the next. Captured by value, each copy would keep a state of its own.
    return on_property_changes(root, {"catalog_category", "current_page"},
                               [c = catalog_context(w), seen] { catalog_watch_tick(c, *seen); });
}

}  // namespace qorv_ui
