/*
 * Feeds the modes page of a Qt window from the shared settings and writes the user's edits back.
 * Refreshing gathers copies of the state, builds the page data and posts it to the UI thread,
 * where it becomes list models and window properties. The handlers change the settings under their
 * lock, let go of it and then ask for a refresh. The editor's contents live in window properties,
 * so saving and testing read them from there, while loading a mode overwrites them. A mode test
 * runs on a worker and carries the index the editor had when it started.
 */
#include "actions/modes_actions.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "dictation/hotkey.h"
#include "bridge/list_models.h"
#include "llm/localllm.h"
#include "log.h"
#include "actions/page_actions.h"
#include "base/threads.h"
#include "unicode.h"

namespace qorv_ui {
namespace {

// The mode the editor shows; a late test answer is applied only while it still holds.
constexpr const char* kEditedMode = "editor_mode_index";

QString qs(const std::string& s) { return QString::fromStdString(s); }
// A property the window does not have gives an invalid QVariant and so an empty string: a misspelt
// name reads as empty text, not as an error.
std::string text_of(const QQuickWindow& w, const char* name) {
    return w.property(name).toString().toStdString();
}

QVariantList string_list(const std::vector<std::string>& items) {
    QVariantList list;
    for (const auto& s : items) list << qs(s);
    return list;
}

// Wall-clock seconds for stamping a new mode. This clock can jump when the system time is set, so
// test_mode_thread measures its duration with steady_clock.
std::int64_t now_secs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The names match the keys of the maps that apply_modes_page builds, so a new field has to be
// added in both places. list_model reads the roles only when it first creates the model.
const QStringList kModeRoles = {"description", "latency", "hotkey_label", "name", "place", "kind"};
const QStringList kProviderRoles = {"models",    "base_url", "badge_text", "model",
                                    "name",      "note",     "status",     "url_editable",
                                    "key_saved", "local",    "needs_key"};
const QStringList kPrivacyRoles = {"text", "outbound"};

// The settings change, its save and the new hotkey table, all under the settings lock.
template <typename F>
auto change_modes(const ModesContext& c, F&& change) {
    // The guard lives until the function returns, so the save and the hotkey table see exactly the
    // settings that were just changed. Both get the settings as an argument and need no lock of
    // their own.
    auto settings = c.state->settings.lock();
    auto result = change(*settings);
    // The result counts as a yes or no here and is also handed to the caller. on_new_mode returns
    // the mode count, which cannot be zero after its push_back; on_delete_mode returns false for a
    // bad index, and then nothing is saved or installed.
    if (result) {
        if (c.save) (void)c.save(*settings);  // a failed write waits for the next change
        if (c.install_hotkey_bindings) c.install_hotkey_bindings(*settings);
    }
    return result;
}

}  // namespace

void refresh_modes_page(const WeakWindow& main, const State& state) {
    if (!state) return;
    // One lock at a time, each only for its copy.
    const qorv::Settings settings = state->settings.snapshot();
    // The settings may change between two copies, so a page can mix an older mode list with a
    // newer provider status. The handlers ask for a refresh after their own change, so that change
    // is in the copy.
    const auto provider_status = state->provider_status.snapshot();
    const auto key_status = state->key_status.snapshot();
    float average = 1.0f;
    {
        // The inner scope gives the history back before the model folder is listed and the page is
        // built.
        auto history = state->history.lock();
        average = qorv::average_asr_secs(*history);
    }
    const auto local_models = qorv::list_local_models(state->models_folder);
    auto page = std::make_shared<const qorv::ModesPageData>(
        qorv::build_modes_page(settings, provider_status, key_status, average, local_models));
    // The window is held weakly and looked up again inside the closure, as it may be gone by the
    // time the UI thread gets there. The shared pointer keeps the page alive and makes copying the
    // closure cheap.
    post_to_ui([main, page] {
        if (QQuickWindow* w = main.upgrade()) apply_modes_page(*w, *page);
    });
}

void apply_modes_page(QQuickWindow& main, const qorv::ModesPageData& page) {
    std::vector<QVariantMap> modes, providers, privacy;
    for (const auto& r : page.mode_rows)
        modes.push_back({{"description", qs(r.description)},
                         {"latency", qs(r.latency)},
                         {"hotkey_label", qs(r.hotkey_label)},
                         {"name", qs(r.name)},
                         {"place", qs(r.place)},
                         {"kind", r.kind}});
    // The status goes over as a plain int, so the numbers of its enum are part of what the page
    // relies on.
    for (const auto& r : page.provider_rows)
        providers.push_back({{"models", string_list(r.models)},
                             {"base_url", qs(r.base_url)},
                             {"badge_text", qs(r.badge_text)},
                             {"model", qs(r.model)},
                             {"name", qs(r.name)},
                             {"note", qs(r.note)},
                             {"status", int(r.status)},
                             {"url_editable", r.url_editable},
                             {"key_saved", r.key_saved},
                             {"local", r.local},
                             {"needs_key", r.needs_key}});
    for (const auto& l : page.privacy_lines)
        privacy.push_back({{"text", qs(l.text)}, {"outbound", l.outbound}});
    // list_model returns the same object on later calls, so the page keeps its model through a
    // refresh and only the rows are replaced.
    list_model(&main, "mode_rows", kModeRoles)->replace(std::move(modes));
    list_model(&main, "provider_rows", kProviderRoles)->replace(std::move(providers));
    list_model(&main, "privacy_lines", kPrivacyRoles)->replace(std::move(privacy));
    main.setProperty("ai_modes_summary", qs(page.ai_summary));
    main.setProperty("ai_modes_active", page.ai_summary_active);
    main.setProperty("dictate_hotkey_label", qs(page.dictate_hotkey_label));
    main.setProperty("read_hotkey_label", qs(page.read_hotkey_label));
}

void refresh_modes_and_hotkeys(const WeakWindow& main, const State& state) {
    refresh_modes_page(main, state);
    // Posted after the page's own closure. It reads the settings when it runs, not from the copies
    // the page was built from.
    post_to_ui([main, state] { apply_hotkey_capture_end(main, state); });
}

void apply_hotkey_capture_end(const WeakWindow& main, const State& state) {
    QQuickWindow* w = main.upgrade();
    if (!w || !state) return;
    w->setProperty("capture_slot", 0);
    // The sign is checked before the cast, since -1 as size_t would be a huge number. With three
    // modes, index 3 fails the size check and the label shown so far stays.
    const int index = w->property("editor_mode_index").toInt();
    std::optional<std::string> label;
    {
        auto settings = state->settings.lock();
        if (index >= 0 && std::size_t(index) < settings->modes.size())
            label = qorv::format_hotkey_label(settings->modes[std::size_t(index)].binding);
    }
    // Set after the lock: a binding reacting to the change may call back into a handler.
    if (label) w->setProperty("editor_hotkey_label", qs(*label));
}

void load_mode_into_editor(const WeakWindow& main, const State& state, int index) {
    QQuickWindow* w = main.upgrade();
    if (!w || !state || index < 0) return;
    qorv::Mode mode;
    int place = -1;
    std::vector<std::string> choices;
    {
        auto settings = state->settings.lock();
        if (std::size_t(index) >= settings->modes.size()) return;
        mode = settings->modes[std::size_t(index)];
        // A negative place means the mode has no provider to look up. Any other value is used
        // below as an index into the providers without a further check, so mode_place has to stay
        // within that list.
        place = qorv::mode_place(*settings, std::size_t(index));
        if (place >= 0) {
            // Settings before provider lists, the one order these two are taken in.
            auto lists = state->provider_status.lock();
            auto it = lists->find(settings->providers[std::size_t(place)].id);
            // A provider with no entry in the lists leaves the choices empty, and the editor then
            // offers no models rather than those of the mode shown before.
            if (it != lists->end()) choices = it->second.models;
        }
    }
    // The properties are written from the copies after both locks are released, so bindings that
    // react to them can call handlers that lock the settings.
    w->setProperty("editor_mode_index", index);
    w->setProperty("editor_name", qs(mode.name));
    w->setProperty("editor_instruction", qs(mode.instruction));
    w->setProperty("editor_provider", place);
    w->setProperty("editor_model", qs(mode.model));
    w->setProperty("editor_hotkey_label", qs(qorv::format_hotkey_label(mode.binding)));
    w->setProperty("editor_no_ai", !mode.ai);
    // The saved note and the test result belong to the mode shown before, so loading clears them.
    w->setProperty("editor_saved_text", QString());
    w->setProperty("editor_test_result", QString());
    w->setProperty("provider_models", string_list(choices));
    w->setProperty("provider_models_status", QString());
}

void on_mode_selected(const ModesContext& c, int index) {
    if (!c.main.upgrade()) return;
    load_mode_into_editor(c.main, c.state, index);
}

void on_new_mode(const ModesContext& c) {
    std::size_t count = change_modes(c, [](qorv::Settings& s) {
        s.modes.push_back(qorv::make_new_mode(now_secs()));
        return s.modes.size();
    });
    refresh_modes_page(c.main, c.state);
    // The new mode is the last one: with four modes before, the count is 5 and the index 4.
    // load_mode_into_editor checks the index again, as the list may have shrunk before the closure
    // runs.
    post_to_ui([main = c.main, state = c.state, index = int(count) - 1] {
        if (!main.upgrade()) return;
        load_mode_into_editor(main, state, index);
    });
}

void on_save_mode(const ModesContext& c) {
    QQuickWindow* w = c.main.upgrade();
    if (!w) return;
    const int index = w->property("editor_mode_index").toInt();
    if (index < 0) return;
    // The edit carries no hotkey, so saving does without change_modes and leaves the installed
    // bindings alone.
    const qorv::ModeEdit edit{.name = text_of(*w, "editor_name"),
                              .instruction = text_of(*w, "editor_instruction"),
                              .model = text_of(*w, "editor_model"),
                              .place = w->property("editor_provider").toInt()};
    {
        auto settings = c.state->settings.lock();
        // A refused edit returns here, before the save and before the editor reports anything.
        if (!qorv::apply_mode_edit(*settings, std::size_t(index), edit)) return;
        if (c.save) (void)c.save(*settings);
    }
    // The flag follows the editor's place, as the page shows it.
    w->setProperty("editor_no_ai", edit.place < 0);
    w->setProperty("editor_saved_text", QStringLiteral("Zapisano"));
    refresh_modes_page(c.main, c.state);
    // The history's mode filter lists the mode names.
    build_history_page(
        PageContext{.main = c.main, .state = c.state, .save = c.save, .data_dir = c.data_dir});
}

void on_delete_mode(const ModesContext& c, int index) {
    // A call without an argument arrives as -1 and stops here too.
    if (index <= 0) return;  // the plain mode stays
    bool removed = change_modes(c, [index](qorv::Settings& s) {
        // The size is checked under the same lock as the erase, because the index comes from a
        // page that may be older than the settings.
        if (std::size_t(index) >= s.modes.size()) return false;
        s.modes.erase(s.modes.begin() + index);
        return true;
    });
    if (!removed) return;
    refresh_modes_page(c.main, c.state);
    // Erasing shifts the later modes down: with mode 2 gone, the old mode 3 answers to index 2.
    // The editor's index could then name another mode, so it goes back to mode 0, which this
    // handler never removes.
    if (c.main.upgrade()) load_mode_into_editor(c.main, c.state, 0);
}

void on_hotkey_capture(const ModesContext& c, int slot) {
    // The guard is a temporary and is released at the end of this statement, so the hook is called
    // without the settings lock.
    const std::size_t modes = c.state->settings.lock()->modes.size();
    const std::uint8_t hook_slot = qorv::capture_slot_for(slot, modes);
    // The hook is told before the window is checked, so a capture can also be ended when the
    // window is already gone.
    qorv::set_capture_slot(hook_slot);
    if (!c.main.upgrade()) return;
    // A slot that names nothing starts no capture, so the page's marker goes down again.
    if (hook_slot == 0 && slot != 0) c.main.set_property("capture_slot", 0);
    c.main.set_property("capture_notice", QString());
}

void on_restore_modes(const ModesContext& c) {
    change_modes(c, [](qorv::Settings& s) {
        qorv::restore_default_hotkeys(s);
        return true;
    });
    // A capture still running is ended in the hook first; the refresh then takes down the marker
    // on the page.
    qorv::set_capture_slot(0);
    refresh_modes_and_hotkeys(c.main, c.state);
}

// Tests what the editor holds now, saved or not.
void on_test_mode(const ModesContext& c) {
    QQuickWindow* w = c.main.upgrade();
    if (!w) return;
    const int place = w->property("editor_provider").toInt();
    std::optional<qorv::Provider> provider;
    {
        auto settings = c.state->settings.lock();
        // Clamping keeps a negative place from turning into a huge index. Place -1 gives 0 and may
        // copy the first provider, but the check on place below still ends the test.
        const std::size_t at = std::size_t(std::max(place, 0));
        if (at < settings->providers.size()) provider = settings->providers[at];
    }
    if (place < 0 || !provider) return;
    std::string instruction = text_of(*w, "editor_instruction");
    std::string model(unicode::trim(text_of(*w, "editor_model")));
    // The model is chosen in three steps: the editor's text, then the provider's own model, and if
    // both are empty test_mode_thread picks one from the provider's list.
    if (model.empty()) model = provider->model;
    std::string text;
    {
        auto history = c.state->history.lock();
        text = qorv::mode_test_text(*history);
    }
    const bool offline = c.state->settings.lock()->offline;
    // Offline mode stops a remote provider here, before a worker starts; a local one goes on.
    if (offline && !provider->local) {
        w->setProperty("editor_test_result", QString::fromUtf8(qorv::kModeTestOffline));
        return;
    }
    w->setProperty("editor_test_result", qs("Wysyłam do " + provider->name + "…"));
    const int index = w->property(kEditedMode).toInt();
    // The worker gets its own copies, so edits made during the test do not reach it. The lambda is
    // mutable because it moves them on.
    qorv::spawn_worker([provider = *provider, model = std::move(model),
                        instruction = std::move(instruction), text = std::move(text), index,
                        state = c.state, main = c.main, keys = c.keys]() mutable {
        test_mode_thread(std::move(provider), std::move(model), std::move(instruction),
                         std::move(text), index, std::move(state), std::move(main),
                         std::move(keys));
    });
}

void test_mode_thread(qorv::Provider provider, std::string model, std::string instruction,
                      std::string text, int index, State state, WeakWindow main,
                      qorv::KeyLookup keys) {
    if (model.empty()) {
        auto listed = qorv::list_provider_models(state->models_folder, provider, keys);
        // If the listing fails or offers no default, the model stays empty and the run below goes
        // ahead with it.
        if (listed)
            if (auto pick = qorv::pick_default_model(provider.id, *listed)) model = *pick;
    }
    // The clock starts after the model lookup, so the time shown covers the model's answer alone.
    const auto start = std::chrono::steady_clock::now();
    auto answer =
        qorv::run_mode_llm(*qorv::local_server(*state), provider, model, instruction, text, keys);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The log gets the whole error chain; the editor shows the text mode_test_failure makes of it.
    if (!answer) qlog::warn("qorv_voice", "mode test: {}", answer.error().chain());
    std::string result = answer ? qorv::mode_test_success(text, model, secs, *answer)
                                : qorv::mode_test_failure(answer.error());
    post_if_key(main, kEditedMode, index, [result = qs(result)](QQuickWindow& w) {
        w.setProperty("editor_test_result", result);
    });
}

std::vector<std::pair<const char*, Callback>> mode_callbacks(const ModesContext& c) {
    // A missing argument becomes -1, which selecting and deleting both ignore. hotkey_capture
    // takes 0 instead, the slot that ends a capture.
    auto num = [](const QVariantList& a, int i) { return i < a.size() ? a[i].toInt() : -1; };
    return {
        {"mode_selected", [c, num](const QVariantList& a) { on_mode_selected(c, num(a, 0)); }},
        {"save_mode", [c](const QVariantList&) { on_save_mode(c); }},
        {"new_mode", [c](const QVariantList&) { on_new_mode(c); }},
        {"delete_mode", [c, num](const QVariantList& a) { on_delete_mode(c, num(a, 0)); }},
        {"hotkey_capture",
         [c](const QVariantList& a) { on_hotkey_capture(c, a.isEmpty() ? 0 : a[0].toInt()); }},
        {"restore_modes", [c](const QVariantList&) { on_restore_modes(c); }},
        {"test_mode", [c](const QVariantList&) { on_test_mode(c); }},
    };
}

}  // namespace qorv_ui
