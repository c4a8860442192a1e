/*
 * Builds the history, dictionary and dashboard parts of the window from the shared state and
 * handles what the user does with them. A handler changes or copies the state under a lock, and a
 * rebuild then computes new rows and posts them to the UI thread, where they replace the contents
 * of long-lived models. History builds share one counter, and a build stops once a higher number
 * has been given out. Filtering builds on a worker, while the other callers build on their own
 * thread. Actions on a history row first translate the row into an entry, because row numbers
 * change with filtering and new dictations.
 */
#include "actions/page_actions.h"

#include <QColor>
#include <atomic>
#include <chrono>

#include "base/data_dir.h"
#include "pages/dictionary_edit.h"
#include "pages/activity_grid.h"
#include "pages/dashboard.h"
#include "pages/history_page.h"
#include "bridge/list_models.h"
#include "base/threads.h"
#include "actions/recording_playback.h"
#include "log.h"
#include "unicode.h"

namespace qorv_ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::int64_t now_secs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The change and the save under the settings lock; a failed save is dropped (the change stays
// and the next save writes it).
template <typename F>
void change_settings(const PageContext& c, F&& change) {
    // A change that returns false is not saved. The lock is held until the return, and
    // refresh_dashboard takes the same lock, so callers refresh after this function and not from
    // inside the change.
    auto settings = c.state->settings.lock();
    if (change(*settings) && c.save) (void)c.save(*settings);
}

// Used for the recent dictations, whose maps come from history_row_map. The full history has a
// model type of its own and does not take this list.
const QStringList kHistoryRoles = {
    "day_label", "raw",   "heard",     "meta", "mode_label",    "diff",     "text",
    "time",      "fixes", "mode_tone", "ai",   "has_recording", "has_diff", "entry_key"};
const QStringList kDictionaryRoles = {"heard", "fixed", "uses"};

// Pronunciations go through here as well, with their word as heard, their spoken form as fixed and
// 0 uses, so both lists share one set of roles.
QVariantMap dictionary_row(const std::string& heard, const std::string& fixed, std::uint32_t uses) {
    return {{"heard", qs(heard)}, {"fixed", qs(fixed)}, {"uses", int(uses)}};
}

// The history entry a shown row stands for, checked against the entry itself: a row built
// before the history changed never reaches another entry.
std::optional<std::size_t> entry_for_row(const PageContext& c, const std::vector<qorv::Entry>& h,
                                         int row) {
    // Call this on the UI thread, as it reads the window's model. The index it returns is good
    // only while the caller keeps the history lock under which h was read.
    QQuickWindow* main = c.main.upgrade();
    if (!main) return std::nullopt;
    // The model gives the key stored with the row, and find_entry looks that key up in the present
    // history. A row outside the model or an entry since deleted ends in nullopt.
    auto at = history_model(main)->entry_of(row);
    if (!at) return std::nullopt;
    return qorv::find_entry(h, at->first, at->second);
}

}  // namespace

HistoryListModel* history_model(QQuickWindow* main) {
    // The object name is how later calls find the model again, so it has to match the name
    // searched for here. The search covers direct children only, so a like-named object deeper in
    // the window is not picked up.
    auto* model = main->findChild<HistoryListModel*>("history_rows", Qt::FindDirectChildrenOnly);
    if (!model) {
        // The window is the parent and deletes the model along with itself; the raw pointers
        // handed out must not outlive it.
        model = new HistoryListModel(main);
        model->setObjectName("history_rows");
        main->setProperty("history_rows", QVariant::fromValue<QObject*>(model));
    }
    return model;
}

// The roles count only on the first call for a property. A later call with other roles gets the
// existing model with its old ones.
RowListModel* list_model(QQuickWindow* main, const char* property, QStringList roles) {
    auto* model = main->findChild<RowListModel*>(property, Qt::FindDirectChildrenOnly);
    if (!model) {
        model = new RowListModel(std::move(roles), main);
        model->setObjectName(property);
        main->setProperty(property, QVariant::fromValue<QObject*>(model));
    }
    return model;
}

namespace {

// Each build of the history page has a number, taken when it is asked for: a newer one makes
// the older ones superseded, and they stop, or never begin, as the newer one shows the newest
// state. A long history's search would otherwise build a page for every key, one after another.
std::atomic<std::uint64_t> history_builds{0};

// Only the latest number is current: with the counter at 7, build 6 is superseded and build 7 is
// not.
bool history_build_superseded(std::uint64_t build) { return history_builds.load() != build; }

void build_history_page_as(const PageContext& c, std::uint64_t build) {
    auto& state = *c.state;
    bool dark = true;
    std::vector<std::string> modes;
    {
        // The theme and the mode names are copied first, so the settings lock is not held during
        // the long history build.
        auto s = state.settings.lock();
        dark = s->dark;
        for (const auto& m : s->modes) modes.push_back(m.name);
    }
    // on_history_filter stores the filter before it takes its number, so the build with that
    // number reads this filter or a newer one.
    qorv::HistoryFilter filter = state.history_filter.snapshot();
    auto page = std::make_shared<qorv::HistoryPageData>();
    {
        // The lock is held for the whole build, because the rows are made straight from the
        // entries. Code that adds or edits entries waits meanwhile, which is one more reason to
        // stop a superseded build early.
        auto h = state.history.lock();
        // The builds asked for meanwhile waited here too.
        if (history_build_superseded(build)) {
            qlog::debug("qorv_voice::history",
                        "history page: build {} dropped before it began, a newer one is asked for",
                        build);
            return;
        }
        // The diffs of the rows wait until a delegate shows them.
        *page =
            qorv::build_history_page_data(*h, filter.search, filter.mode, modes, dark, now_secs(),
                                          qorv::recordings_dir(c.data_dir), qorv::RowDiffs::Pending,
                                          [build] { return history_build_superseded(build); });
    }
    // A stopped build has only part of its rows, so it is dropped whole and the page keeps what it
    // shows.
    if (page->stopped) {
        qlog::debug("qorv_voice::history",
                    "history page: build {} stopped, a newer one is asked for", build);
        return;
    }
    qlog::debug("qorv_voice::history", "history page: build {} made {} rows", build,
                page->rows.size());
    // The page is shared with the closure, which later moves its rows out. What is needed from it
    // on this side, such as the row count in the log, is read before the post.
    post_to_ui([main = c.main, state = c.state, page, build] {
        QQuickWindow* w = main.upgrade();
        if (!w) return;
        HistoryListModel* rows = history_model(w);
        // A newer build may have been shown while this closure waited. When the model refuses the
        // number, nothing of this page is applied, including the recent list and the totals below.
        if (!rows->take_build(build)) return;
        // The row map changes together with the rows it describes, on this thread.
        *state->history_rows.lock() = page->visible;
        // The visible list was copied into the state just above and is moved only now. In the
        // other order the state would get whatever the move left behind.
        rows->replace(std::move(page->rows), std::move(page->visible), std::move(page->keys),
                      std::move(page->diff_colour));
        qlog::debug("qorv_voice::history", "history page: {} rows of {}", rows->count(),
                    page->total);
        // The playing mark stays with its entry, wherever the rebuild put it.
        if (rows->has_playing()) w->setProperty(kPlayingEntry, rows->playing_row());
        bool dates = false;
        std::vector<QVariantMap> recent;
        for (std::size_t i = 0; i < page->recent.size(); ++i) {
            const auto& r = page->recent[i];
            // A time such as 14:05 is five characters long. One longer text among the recent rows
            // is enough to set the flag for the whole list.
            dates = dates || QString::fromStdString(r.time).size() > 5;
            // The keys run parallel to the recent rows, so both lists must have the same length
            // and order.
            recent.push_back(history_row_map(r, page->recent_keys[i]));
        }
        w->setProperty("recent_wide_time", dates);
        list_model(w, "recent_dictations", kHistoryRoles)->replace(std::move(recent));
        w->setProperty("history_total", int(page->total));
        QStringList options;
        for (const auto& o : page->mode_options) options << qs(o);
        w->setProperty("history_mode_options", options);
    });
}

}  // namespace

// Builds on the calling thread and returns once the result is posted. Taking a number also
// supersedes a filter build still running on a worker.
void build_history_page(const PageContext& c) { build_history_page_as(c, ++history_builds); }

// Takes the settings and history locks in turn and never one inside the other, so the caller must
// hold neither.
void refresh_dashboard(const PageContext& c) {
    build_history_page(c);
    qorv::TodayFigures figures;
    const bool dark = c.state->settings.lock()->dark;
    auto activity = std::make_shared<qorv::ActivityData>();
    {
        auto h = c.state->history.lock();
        // One reading of the clock serves both results, so they agree on which day is today even
        // around midnight.
        const std::int64_t now = now_secs();
        figures = qorv::today_figures(*h, now);
        *activity = qorv::activity_data(*h, now, dark);
    }
    auto pairs = std::make_shared<std::vector<QVariantMap>>();
    auto words = std::make_shared<std::vector<QVariantMap>>();
    auto says = std::make_shared<std::vector<QVariantMap>>();
    {
        auto s = c.state->settings.lock();
        for (const auto& p : s->dictionary.pairs)
            pairs->push_back(dictionary_row(p.heard, p.fixed, p.uses));
        for (const auto& word : s->dictionary.words) words->push_back({{"word", qs(word)}});
        // The rows keep the order of the settings' lists. The remove handlers depend on this, as
        // they use a row number directly as an index.
        for (const auto& e : s->reader.dictionary)
            says->push_back(dictionary_row(e.word, e.say, 0));
    }
    // The row lists are shared pointers, so the closure can be copied without copying them. It
    // moves their contents out and is therefore good for one run.
    post_to_ui([main = c.main, figures, pairs, words, says, activity] {
        QQuickWindow* w = main.upgrade();
        if (!w) return;
        qorv::DashboardTexts t = qorv::dashboard_texts(figures);
        w->setProperty("words_today_text", qs(t.words_today));
        w->setProperty("dictations_today_text", qs(t.dictations_today));
        w->setProperty("speaking_time_text", qs(t.speaking_time));
        w->setProperty("speaking_average_text", qs(t.speaking_average));
        w->setProperty("time_saved_text", qs(t.time_saved));
        w->setProperty("model_response_text", qs(t.model_response));
        list_model(w, "dictionary_pairs", kDictionaryRoles)->replace(std::move(*pairs));
        list_model(w, "dictionary_words", {"word"})->replace(std::move(*words));
        list_model(w, "dictionary_pronunciations", kDictionaryRoles)->replace(std::move(*says));
        std::vector<QVariantMap> cells, months, bars;
        // The cell's colour has alpha in its lowest byte, while Qt wants it in the highest. The
        // shifts rotate it there: 0x11223344 becomes 0x00112233 combined with 0x44000000, which is
        // 0x44112233.
        for (const auto& cell : activity->cells)
            cells.push_back({{"count_text", qs(cell.count_text)},
                             {"date_text", qs(cell.date_text)},
                             {"color", QColor::fromRgba((cell.rgba >> 8) | (cell.rgba << 24))}});
        for (const auto& m : activity->months)
            months.push_back({{"label", qs(m.label)}, {"week", m.week}});
        for (const auto& b : activity->bars)
            bars.push_back({{"label", qs(b.label)},
                            {"count_text", qs(b.count_text)},
                            {"value", double(b.value)}});
        // The start page is built before the history is in; a history that changes nothing
        // (an empty one) leaves its 371 cells as they are.
        list_model(w, "activity_day_cells", {"count_text", "date_text", "color"})
            ->replace_if_changed(std::move(cells));
        list_model(w, "activity_month_labels", {"label", "week"})
            ->replace_if_changed(std::move(months));
        w->setProperty("activity_total_text", qs(qorv::year_caption(*activity)));
        w->setProperty("activity_range_text", qs(qorv::range_caption(*activity)));
        w->setProperty("activity_weeks", activity->week_count);
        list_model(w, "week_bars", {"label", "count_text", "value"})
            ->replace_if_changed(std::move(bars));
    });
}

void on_add_pair(const PageContext& c, const std::string& heard, const std::string& fixed) {
    bool changed = false;
    change_settings(c, [&](qorv::Settings& s) {
        // The one assignment serves twice: its value tells change_settings whether to save, and
        // the variable tells the handler afterwards whether to refresh.
        return changed = qorv::add_pair(s.dictionary.pairs, heard, fixed);
    });
    if (changed) refresh_dashboard(c);
}

void on_add_pronunciation(const PageContext& c, const std::string& word, const std::string& say) {
    bool changed = false;
    change_settings(c, [&](qorv::Settings& s) {
        return changed = qorv::add_pronunciation(s.reader.dictionary, word, say);
    });
    if (changed) refresh_dashboard(c);
}

void on_add_word(const PageContext& c, const std::string& word) {
    // Blank input ends here without a lock or a refresh. Otherwise the word is passed on as typed,
    // not trimmed.
    if (unicode::trim(word).empty()) return;
    // The result decides only about the save; the dashboard is refreshed even when the list did
    // not change.
    change_settings(c, [&](qorv::Settings& s) { return qorv::add_word(s.dictionary.words, word); });
    refresh_dashboard(c);
}

void on_remove_pair(const PageContext& c, int row) {
    // The row is taken as the pair's position in the settings. A missing argument arrives as -1
    // and is left to remove_at to judge.
    change_settings(c, [&](qorv::Settings& s) { return qorv::remove_at(s.dictionary.pairs, row); });
    refresh_dashboard(c);
}

void on_remove_pronunciation(const PageContext& c, int row) {
    change_settings(c,
                    [&](qorv::Settings& s) { return qorv::remove_at(s.reader.dictionary, row); });
    refresh_dashboard(c);
}

void on_remove_word(const PageContext& c, int row) {
    change_settings(c, [&](qorv::Settings& s) { return qorv::remove_at(s.dictionary.words, row); });
    refresh_dashboard(c);
}

void on_dictionary_file(const PageContext& c, bool export_file,
                        const qorv::PickDictionaryFile& pick,
                        const std::function<void(const WeakWindow&, const State&)>& refresh) {
    // The picker runs on the calling thread, before any worker starts. No picker and a cancelled
    // choice both give nullopt and end the call.
    const std::optional<std::filesystem::path> path = pick ? pick(export_file) : std::nullopt;
    if (!path) return;
    // The chosen file may sit on a slow disk; an export and a later import of it stay in order.
    static qorv::InTurn turns;
    // The queue is static, so calls from different contexts share one order. The lambda owns
    // copies of the path and the context, because the handler returns before the work is done.
    turns.spawn([c, export_file, path = *path, refresh] {
        // The exporter expects a picker, so it gets one that returns the path already chosen and
        // opens no dialog on the worker.
        auto message = qorv::export_or_import_dictionary(
            *c.state, export_file, [&path](bool) { return path; }, c.data_dir);
        if (!message) return;
        post_to_ui([c, refresh, text = qs(*message)] {
            c.main.set_property("dictionary_message", text);
            // The refresh runs on the UI thread after the message is set, and only when one was
            // given.
            if (refresh) refresh(c.main, c.state);
        });
    });
}

// Stores the corrected text in the history and offers the differences as dictionary pairs. The
// pairs only wait in the suggestions; the dictionary changes when they are accepted.
void on_correction_learned(const PageContext& c, int row, const std::string& edited) {
    const std::string text(unicode::trim(edited));
    std::vector<qorv::Pair> pairs;
    {
        auto h = qorv::lock_history(*c.state);
        auto index = entry_for_row(c, *h, row);
        if (!index) return;
        qorv::Entry& e = (*h)[*index];
        // The pairs come from comparing the old text with the new one, so this has to happen
        // before the entry is overwritten.
        pairs = qorv::propose_pairs(e.text, text);
        e.text = text;
        (void)qorv::save_history_of(c.state, *h, c.data_dir);
    }
    // The list text is made before the pairs are moved into the state. They replace earlier
    // suggestions, so pairs nobody accepted are gone after the next correction.
    const std::string list = qorv::suggestion_list(pairs);
    *c.state->suggestions.lock() = std::move(pairs);
    // When the list is empty the flag goes to false, which also takes down a banner left by an
    // earlier correction.
    c.main.set_property("suggestion_shown", !list.empty());
    c.main.set_property("suggestion_text", qs(qorv::suggestion_banner(list)));
    refresh_dashboard(c);
}

void on_accept_suggestions(const PageContext& c) {
    // Taking and emptying happen under one lock, so a second accept finds nothing and cannot add
    // the same pairs again. The lock ends with this statement, before the settings are locked.
    std::vector<qorv::Pair> taken = std::exchange(*c.state->suggestions.lock(), {});
    change_settings(c, [&](qorv::Settings& s) {
        qorv::accept_pairs(s.dictionary.pairs, taken);
        return true;
    });
    c.main.set_property("suggestion_shown", false);
    refresh_dashboard(c);
}

void on_dismiss_suggestions(const PageContext& c) {
    // Only the offer is dropped. The corrected text stays in the history and no shown row changes,
    // so no refresh is needed.
    c.state->suggestions.lock()->clear();
    c.main.set_property("suggestion_shown", false);
}

void on_history_filter(const PageContext& c, const std::string& search, int mode) {
    {
        // Both fields are set under one lock, so a build never combines the search of one call
        // with the mode of another.
        auto f = c.state->history_filter.lock();
        f->search = search;
        f->mode = mode;
    }
    // A long history takes a while to filter; the keystroke does not wait for it. Numbered
    // now: the next key supersedes this build wherever its worker is.
    qorv::spawn_worker([c, build = ++history_builds] { build_history_page_as(c, build); });
}

void on_copy_entry(const PageContext& c, int row) {
    // The row reads the flag as soon as the call returns: it confirms only a copy that happened.
    c.main.set_property(kEntryCopied, false);
    // The text is copied so that the clipboard, which may be slow, is used without the history
    // lock.
    std::string text;
    {
        auto h = c.state->history.lock();
        auto index = entry_for_row(c, *h, row);
        if (!index) return;
        text = (*h)[*index].text;
    }
    if (!c.clipboard) return;
    // Without a clipboard or after a failed copy the flag keeps the false set at the start, and
    // the row confirms nothing.
    if (auto st = c.clipboard->set_text(text); !st) {
        qlog::error("qorv_voice", "copy: {}", st.error().chain());
        return;
    }
    c.main.set_property(kEntryCopied, true);
}

void on_play_recording(const PageContext& c, int row) {
    std::string wav;
    {
        auto h = c.state->history.lock();
        auto index = entry_for_row(c, *h, row);
        // An entry without a recording stops here, before any row is marked as playing. The file
        // name is copied, as the entry may go away once the lock is released.
        if (!index || !(*h)[*index].wav) return;
        wav = *(*h)[*index].wav;
    }
    QQuickWindow* main = c.main.upgrade();
    if (!main) return;
    // The model marks the row and returns a number for this play, which goes to the worker
    // together with the file. The mark is set before the worker starts.
    const std::uint64_t play = history_model(main)->start_playing(row);
    main->setProperty(kPlayingEntry, row);
    // The folder has_recording looked in, not the process-wide one.
    qorv::spawn_worker([file = qorv::recordings_dir(c.data_dir) / wav, play, state = c.state,
                        main = c.main,
                        pill = c.pill] { play_recording_thread(file, play, state, main, pill); });
}

std::vector<std::pair<const char*, Callback>> page_callbacks(const PageContext& c) {
    auto text = [](const QVariantList& a, int i) {
        return i < a.size() ? a[i].toString().toStdString() : std::string();
    };
    // Missing arguments turn into -1 or, for text, an empty string, so a short argument list never
    // reads past its end. Each callback holds its own copy of the context and does not depend on
    // the caller's.
    auto num = [](const QVariantList& a, int i) { return i < a.size() ? a[i].toInt() : -1; };
    return {
        {"add_pair", [c, text](const QVariantList& a) { on_add_pair(c, text(a, 0), text(a, 1)); }},
        {"add_pronunciation",
         [c, text](const QVariantList& a) { on_add_pronunciation(c, text(a, 0), text(a, 1)); }},
        {"add_word", [c, text](const QVariantList& a) { on_add_word(c, text(a, 0)); }},
        {"remove_pair", [c, num](const QVariantList& a) { on_remove_pair(c, num(a, 0)); }},
        {"remove_pronunciation",
         [c, num](const QVariantList& a) { on_remove_pronunciation(c, num(a, 0)); }},
        {"remove_word", [c, num](const QVariantList& a) { on_remove_word(c, num(a, 0)); }},
        {"correction_learned",
         [c, num, text](const QVariantList& a) {
             on_correction_learned(c, num(a, 0), text(a, 1));
         }},
        {"accept_suggestions", [c](const QVariantList&) { on_accept_suggestions(c); }},
        {"dismiss_suggestions", [c](const QVariantList&) { on_dismiss_suggestions(c); }},
        {"history_filter",
         [c, text, num](const QVariantList& a) { on_history_filter(c, text(a, 0), num(a, 1)); }},
        {"copy_entry", [c, num](const QVariantList& a) { on_copy_entry(c, num(a, 0)); }},
        {"play_recording", [c, num](const QVariantList& a) { on_play_recording(c, num(a, 0)); }},
    };
}

}  // namespace qorv_ui
