#pragma once
// Every callback of main_window and pill_window with its handler, in one table. Start-up binds
// the table in three batches: the welcome screen's two right after the windows exist, the rest
// once the voice controller runs, and the two update callbacks last, outside development mode
// only (there they keep no handler and the update buttons do nothing).
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"
#include "pages/dictionary_action.h"
#include "platform/credential_store.h"

namespace qorv_ui {

enum class CallbackBatch { Welcome, Ui, Updates };
enum class CallbackWindow { Main, Pill };

struct CallbackRow {
    CallbackBatch batch;
    CallbackWindow window;
    const char* name;  // the QML signal
    Callback handler;
};

struct Wiring {
    WeakWindow main;
    WeakWindow pill;
    State state;
    ControllerPort port;
    SettingsSaver save;
    std::filesystem::path data_dir;
    StartupSteps steps;
    // The dictionary page's file dialog: the program passes the system's, tests their own; none
    // leaves "Eksportuj" and "Importuj" without effect.
    qorv::PickDictionaryFile pick_dictionary_file;
    // Where API keys are kept; none: the process-wide store.
    std::shared_ptr<platform::CredentialStore> credentials;
};

// The rows in binding order, with fresh captures.
std::vector<CallbackRow> callback_table(const Wiring& w);

// Binds the rows of one batch; a row whose signal is missing is logged and skipped. Returns the
// number bound.
int install_callbacks(const Wiring& w, CallbackBatch batch);

// The callbacks a QML root declares itself (its signals that are no property's notifier).
std::vector<std::string> declared_callbacks(const QObject* root);
// Whether connect_callback bound a handler to `name` of `root`.
bool has_handler(const QObject* root, const std::string& name);
// The declared callbacks of `root` that have no handler (yet).
std::vector<std::string> callbacks_without_handler(const QObject* root);

// The steps that rebuild the page models, connected as the program connects them, with the
// recordings of `data_dir`; every other step is its stand-in, the autostart entry reads as
// absent and the hotkeys install nothing. For what runs the pages without the rest of the
// program: the page tests and the page screens.
StartupSteps page_model_steps(const std::filesystem::path& data_dir);

// The watch of the catalog tab, woken by the window's changes alone: rescans when
// catalog_category changes, and leaving the catalog page makes every current item known. The
// watcher is the main window's (deleting it ends the watch); null when the window is gone.
QObject* start_catalog_category_watch(const Wiring& w);

}  // namespace qorv_ui
