#pragma once
// The handlers of the history and dictionary pages and the refresh that rebuilds their models.
// Handlers run on the UI thread; refresh_dashboard and build_history_page may run on any thread:
// they compute there and post one closure that fills the models of main_window.
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "dictation/clipboard.h"
#include "pages/dictionary_action.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

class HistoryListModel;
class RowListModel;

// Set by on_copy_entry before it returns: whether the entry's text reached the clipboard.
inline constexpr const char* kEntryCopied = "entry_copied";

struct PageContext {
    WeakWindow main;
    State state;
    SettingsSaver save;
    std::filesystem::path data_dir;
    std::shared_ptr<qorv::Clipboard> clipboard;  // none: copy does nothing
    WeakWindow pill;  // where a recording that cannot be played is said; none: the log only
};

void build_history_page(const PageContext& c);
void refresh_dashboard(const PageContext& c);

void on_add_pair(const PageContext& c, const std::string& heard, const std::string& fixed);
void on_add_pronunciation(const PageContext& c, const std::string& word, const std::string& say);
void on_add_word(const PageContext& c, const std::string& word);
void on_remove_pair(const PageContext& c, int row);
void on_remove_pronunciation(const PageContext& c, int row);
void on_remove_word(const PageContext& c, int row);

// The dictionary page's "Eksportuj" (true) and "Importuj": the file dialog from `pick` on the UI
// thread, then the file on a worker; the status line and `refresh` (the page models) follow. A
// cancelled dialog changes nothing.
void on_dictionary_file(const PageContext& c, bool export_file,
                        const qorv::PickDictionaryFile& pick,
                        const std::function<void(const WeakWindow&, const State&)>& refresh);

void on_correction_learned(const PageContext& c, int row, const std::string& edited);
void on_accept_suggestions(const PageContext& c);
void on_dismiss_suggestions(const PageContext& c);

// Stores the filter and rebuilds the rows on a worker.
void on_history_filter(const PageContext& c, const std::string& search, int mode);
// Puts the entry's text on the clipboard; kEntryCopied says whether it got there (a failure is
// logged).
void on_copy_entry(const PageContext& c, int row);
// Marks the row as playing and plays its recording on a worker; an entry without one is left.
void on_play_recording(const PageContext& c, int row);

// The models behind main_window's list properties (UI thread; made on first use, owned by the
// window).
HistoryListModel* history_model(QQuickWindow* main);
RowListModel* list_model(QQuickWindow* main, const char* property, QStringList roles);

// The page callbacks above by signal name, for the composition file to bind.
std::vector<std::pair<const char*, Callback>> page_callbacks(const PageContext& c);

}  // namespace qorv_ui
