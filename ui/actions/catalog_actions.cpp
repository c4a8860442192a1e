/*
 * Turns the model catalog and the settings into list rows and picker values on the main window,
 * and carries out what the model cards and the welcome screen ask for. A rebuild reads the shared
 * state on the calling thread and posts finished lists to the UI thread, which writes them as
 * window properties. Handlers change settings, status, notes or files first and rescan afterwards,
 * so the new rows show the result. Slow work such as a delete, a voice trial or a sample runs on a
 * worker that holds its own copies of the window and state handles.
 */
#include "actions/catalog_actions.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>

#include "speech/asr_state.h"
#include "catalog/catalog_install.h"
#include "dictation/corrections.h"
#include "bridge/list_models.h"
#include "llm/localllm.h"
#include "log.h"
#include "actions/page_actions.h"
#include "base/threads.h"
#include "reader/voice_check.h"
#include "reader/voice_sample.h"

namespace qorv_ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const QStringList kVoiceRowRoles = {"description", "name"};

QVariantMap voice_row_map(const qorv::VoiceRow& r) {
    return {{"description", qs(r.description)}, {"name", qs(r.name)}};
}

// Keeps the input order, which set_rows relies on when it compares rows by position.
template <typename Row, typename ToMap>
std::vector<QVariantMap> maps(const std::vector<Row>& rows, ToMap to_map) {
    std::vector<QVariantMap> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(to_map(r));
    return out;
}

// Same items in the same order: the rows change in place; otherwise the list is replaced.
void set_rows(QQuickWindow& main, const char* property, const QStringList& roles,
              std::vector<QVariantMap> rows) {
    RowListModel* model = list_model(&main, property, roles);
    // With equal counts the ids are compared position by position up to the first mismatch: a, b
    // against b, a is a different list and gets replaced. Voice rows carry no id, so both lookups
    // give an empty variant and the count alone decides.
    bool same_items = model->count() == int(rows.size());
    for (int i = 0; same_items && i < model->count(); ++i)
        same_items = model->get(i).value("id") == rows[std::size_t(i)].value("id");
    if (!same_items) {
        model->replace(std::move(rows));
        return;
    }
    for (int i = 0; i < model->count(); ++i)
        if (model->get(i) != rows[std::size_t(i)])
            model->update_row(i, std::move(rows[std::size_t(i)]));
}

void set_rows(QQuickWindow& main, const char* property, const std::vector<qorv::ModelRow>& rows) {
    set_rows(main, property, kModelRowRoles, maps(rows, model_row_map));
}

// Plain values are written only when they change, so the pickers are not reset for nothing.
void set_value(QQuickWindow& main, const char* property, const QVariant& value) {
    if (main.property(property) != value) main.setProperty(property, value);
}

QStringList string_list(const std::vector<std::string>& texts) {
    QStringList out;
    for (const auto& t : texts) out.push_back(qs(t));
    return out;
}

// Returns a copy, so the catalog lock ends with the call and the caller can use the item while a
// refresh swaps the list. An id that is not in the catalog gives nullopt.
std::optional<qorv::Item> find_item(qorv::AppState& state, const std::string& id) {
    auto catalog = state.catalog.lock();
    for (const auto& item : *catalog)
        if (item.id == id) return item;
    return std::nullopt;
}

void set_note(qorv::AppState& state, const std::string& id, std::string note) {
    (*state.catalog_notes.lock())[id] = std::move(note);
}

// Stops the built-in server when it serves the text model with this id.
void stop_server_serving(qorv::AppState& state, const std::string& id) {
    // The snapshot's shared pointer keeps this server object alive until the function ends, even
    // if the state gets another one meanwhile.
    std::shared_ptr<qorv::LocalServer> server = state.local_llm.server.snapshot();
    if (!server) return;
    bool serves = false;
    {
        // The child and the model name are read under one lock so that they belong together. The
        // guard ends before the stop, which waits for this same lock.
        std::lock_guard guard(server->lock);
        serves = server->child.has_value() && server->model == id;
    }
    if (serves) qorv::stop_local_server(*server);
}

}  // namespace

// Every role here has a key of the same name in model_row_map, so a new field has to go into both.
const QStringList kModelRowRoles = {
    "author", "id", "name", "note", "progress_text", "size", "status", "progress", "quality",
    "speed", "active", "downloading", "has_sample", "installed", "is_new", "resumable", "unpacking",
    // The same fields under the names some pages use.
    "size_text", "message", "downloaded"};

// Three values go out twice: size also as size_text, status as message and installed as
// downloaded. Each pair has to keep the same source, or two pages would show different things for
// one model.
QVariantMap model_row_map(const qorv::ModelRow& r) {
    return {{"author", qs(r.author)},
            {"id", qs(r.id)},
            {"name", qs(r.name)},
            {"note", qs(r.note)},
            {"progress_text", qs(r.progress_text)},
            {"size", qs(r.size)},
            {"status", qs(r.status)},
            {"progress", double(r.progress)},
            {"quality", double(r.quality)},
            {"speed", double(r.speed)},
            {"active", r.active},
            {"downloading", r.downloading},
            {"has_sample", r.has_sample},
            {"installed", r.installed},
            {"is_new", r.is_new},
            {"resumable", r.resumable},
            {"unpacking", r.unpacking},
            {"size_text", qs(r.size)},
            {"message", qs(r.status)},
            {"downloaded", r.installed}};
}

void apply_catalog_lists(QQuickWindow& main, const qorv::CatalogLists& l) {
    int category = main.property("catalog_category").toInt();
    // The tab is read when the lists are applied, not when they are built. The scan carries all
    // three lists, so a tab changed in between still gets its own rows: 0 takes speech, 2 text and
    // any other number voices.
    set_rows(main, "catalog_rows", category == 0 ? l.speech : category == 2 ? l.text : l.voices);
    set_rows(main, "speech_model_rows", l.installed_speech);
    set_rows(main, "text_model_rows", l.installed_text);
    set_value(main, "catalog_new_count", l.new_count);
    set_rows(main, "welcome_rows", l.in_use);
    // The options go in before the indexes below, which point into them; the other way round a new
    // index would meet the old options for a moment.
    set_value(main, "welcome_model_options", string_list(l.speech_choices));
    set_value(main, "welcome_voice_options", string_list(l.voice_choices));
    set_value(main, "welcome_model_index", l.speech_choice_index);
    set_value(main, "welcome_voice_index", l.voice_choice_index);
}

void apply_voice_choices(QQuickWindow& main, const qorv::VoiceChoices& v) {
    set_rows(main, "reader_voices", kVoiceRowRoles, maps(v.rows, voice_row_map));
    set_value(main, "reader_voice_index", v.index);
}

CatalogScan build_catalog_scan(qorv::AppState& state) {
    static std::atomic<std::uint64_t> scans{0};
    CatalogScan scan;
    // The counter is shared by all threads. If the number were drawn after the read, a slow scan
    // with old data could get the higher number and overwrite newer rows.
    scan.number = ++scans;
    scan.lists = qorv::build_catalog_lists(state);
    return scan;
}

bool apply_catalog_scan(QQuickWindow& main, const CatalogScan& scan) {
    // The last number applied rides on the window, so every window keeps its own order.
    constexpr const char* kApplied = "qorv_catalog_scan_applied";
    // A window without the property reads as 0 and the first scan has number 1, so it goes in.
    // With 5 applied, a late 4 stops here because 5 >= 4.
    if (main.property(kApplied).toULongLong() >= scan.number) return false;
    main.setProperty(kApplied, QVariant::fromValue<qulonglong>(scan.number));
    apply_catalog_lists(main, scan.lists);
    return true;
}

void scan_installed_models(const WeakWindow& main, const State& state) {
    if (!state) return;
    // The capture builds the lists before anything is posted, so the UI step has just the writing
    // left. If the window is gone by then, upgrade gives null and the scan is dropped.
    post_to_ui([main, scan = build_catalog_scan(*state)] {
        if (QQuickWindow* w = main.upgrade()) apply_catalog_scan(*w, scan);
    });
}

void refresh_model_choices(const WeakWindow& main, const State& state) {
    if (!state) return;
    post_to_ui([main, voices = qorv::build_voice_choices(*state)] {
        if (QQuickWindow* w = main.upgrade()) apply_voice_choices(*w, voices);
    });
}

// The entry in catalog_status is what marks the card as busy: it is put in here, rewritten with
// each progress step and erased by finish. A path that left it behind would block later tests of
// this id.
void spawn_model_self_test(const WeakWindow& main, const State& state, const std::string& id) {
    {
        // One task per card: a test never takes over the line of a running download.
        auto status = state->catalog_status.lock();
        // The look and the insert share one lock, so two quick requests for the same id cannot
        // both start a test.
        if (status->count(id)) return;
        (*status)[id] = qorv::CatalogStatus{0.0f, "Wczytuję model…"};
    }
    scan_installed_models(main, state);
    qorv::SelfTestDisplay display;
    display.set_status = [main, state, id](float progress, const std::string& text) {
        (*state->catalog_status.lock())[id] = qorv::CatalogStatus{progress, text};
        scan_installed_models(main, state);
    };
    display.finish = [main, state, id](const std::string& note) {
        // The entry goes and the note comes in before the rescan, so the rebuilt card shows the
        // end of the test and its outcome together.
        state->catalog_status.lock()->erase(id);
        set_note(*state, id, note);
        scan_installed_models(main, state);
    };
    qorv::spawn_asr_self_test(
        state, id,
        [](const qorv::Dictionary& d, const std::string& text) {
            return qorv::apply_corrections(d, text).text;
        },
        std::move(display));
}

void spawn_speech_model_load(const WeakWindow& main, const State& state,
                             const std::filesystem::path& check_program) {
    // An empty `ready` changes the text and leaves asr_ready as it was, which tuning uses; loading
    // sets it to false and the result sets it to the outcome.
    auto show = [main](std::optional<bool> ready, const std::string& text) {
        post_to_ui([main, ready, text = qs(text)] {
            if (!main.upgrade()) return;
            if (ready) main.set_property("asr_ready", *ready);
            main.set_property("asr_status_text", text);
        });
    };
    qorv::AsrDisplay d;
    d.show_loading = [show](const std::string& t) { show(false, t); };
    d.show_tuning = [show](const std::string& t) { show(std::nullopt, t); };
    // A model that did not load is no longer the one in use on its card, nor on the list.
    d.show_result = [show, main, state](const std::string& t, bool ok) {
        show(ok, t);
        scan_installed_models(main, state);
    };
    qorv::spawn_asr_load(state, std::move(d), check_program);
}

void try_chosen_voice(const WeakWindow& main, const State& state, const std::string& id,
                      const std::string& previous, const SettingsSaver& save) {
    if (state->reader_state.voice_check_program.empty()) return;
    qorv::spawn_worker([main, state, id, previous, save] {
        // A voice that does not fail its trial ends the work here, with settings and lists
        // untouched.
        if (!qorv::failed_trial(qorv::prove_voice(state->reader_state, id))) return;
        {
            auto settings = state->settings.lock();
            // The trial takes time and the user may have picked again. With A before and B on
            // trial, a failed B goes back to A, but if the setting says C by now, C stays. When
            // the same voice was chosen again there is nothing to go back to.
            if (settings->reader.voice_id == id && previous != id) {
                settings->reader.voice_id = previous;
                if (save) (void)save(*settings);
            }
        }
        scan_installed_models(main, state);
        refresh_model_choices(main, state);
    });
}

void on_use_model(const CatalogContext& c, const std::string& id) {
    std::optional<qorv::Item> item = find_item(*c.state, id);
    // A card can still show the last tab's rows for a moment after a tab click: a text model
    // must never become the reader voice.
    if (item && item->kind != "asr" && item->kind != "voice") {
        qlog::warn("qorv_voice", "use of {} refused: kind {} is neither a speech model nor a voice",
                   id, item->kind);
        return;
    }
    const bool asr = item && item->kind == "asr";
    std::string previous;
    {
        auto settings = c.state->settings.lock();
        if (asr) {
            settings->asr_model = id;
        } else {
            // Read under the same lock as the write below, so this is exactly the voice that the
            // pick replaces and that a failed trial gives back.
            previous = settings->reader.voice_id;
            settings->reader.voice_id = id;
        }
        if (c.save) (void)c.save(*settings);  // a failed save is written with the next change
    }
    if (asr) {
        if (c.steps.spawn_asr_load) c.steps.spawn_asr_load(c.main, c.state);
    } else {
        refresh_model_choices(c.main, c.state);
        try_chosen_voice(c.main, c.state, id, previous, c.save);
    }
    scan_installed_models(c.main, c.state);
}

void on_test_asr_model(const CatalogContext& c, const std::string& id) {
    // The same guard against a card from the last tab as in on_use_model, here stricter: a voice
    // is turned away too.
    if (std::optional<qorv::Item> item = find_item(*c.state, id); item && item->kind != "asr") {
        qlog::warn("qorv_voice", "test of {} refused: kind {} is no speech model", id, item->kind);
        return;
    }
    spawn_model_self_test(c.main, c.state, id);
}

void on_delete_model(const CatalogContext& c, const std::string& id) {
    std::optional<qorv::Item> item = find_item(*c.state, id);
    // The card outlived its catalog item, so there is nothing to delete and the lists are rebuilt
    // to drop it.
    if (!item) {
        scan_installed_models(c.main, c.state);
        refresh_model_choices(c.main, c.state);
        return;
    }
    // Stopping the server waits for its lock, which a start holds for seconds; a big folder
    // takes its time too: both run on a worker, and the lists follow from there.
    qorv::spawn_worker([c, item = *item] {
        // The server stops before the files go, so it is not left serving a model whose folder is
        // being removed.
        if (item.kind == "llm") stop_server_serving(*c.state, item.id);
        qorv::Status removed = qorv::remove_catalog_item(c.state->models_folder, item);
        if (!removed) {
            qlog::error("qorv_voice", "delete {}: {}", item.id, removed.error().chain());
            set_note(*c.state, item.id, "Nie usunąłem: " + removed.error().message());
        } else {
            // A successful delete also clears the note that an earlier failed try may have left.
            c.state->catalog_notes.lock()->erase(item.id);
        }
        // The modes page lists the text models that are on disk.
        if (item.kind == "llm" && c.steps.refresh_modes_page)
            c.steps.refresh_modes_page(c.main, c.state);
        scan_installed_models(c.main, c.state);
        refresh_model_choices(c.main, c.state);
    });
}

void on_play_sample(const CatalogContext& c, const std::string& id) {
    QQuickWindow* main = c.main.upgrade();
    if (!main) return;
    const std::string marked = main->property(kSamplePlaying).toString().toStdString();
    std::optional<qorv::Item> item = find_item(*c.state, id);
    // An id without a catalog item has no sample to play. The reading stops, but the mark is
    // cleared just when it belongs to this id, so another voice's mark stays.
    if (!item) {
        qorv::stop_reading(c.state->reader_state);
        if (marked == id) main->setProperty(kSamplePlaying, QString());
        return;
    }
    switch (qorv::listen_sample_step(*c.state, marked, id)) {
        case qorv::ListenStep::Stopped:
            main->setProperty(kSamplePlaying, QString());
            return;
        case qorv::ListenStep::OfflineRefused:
            scan_installed_models(c.main, c.state);
            return;
        case qorv::ListenStep::Start:
            break;
    }
    // The mark is set before the worker starts, because the worker checks it through still_marked
    // and would otherwise find its own voice unmarked.
    main->setProperty(kSamplePlaying, qs(id));
    qorv::VoiceSampleUi ui;
    ui.still_marked = [w = c.main](const std::string& voice) {
        return ui_query_blocking(w, [voice](QQuickWindow* m) {
            return m->property(kSamplePlaying).toString().toStdString() == voice;
        });
    };
    ui.clear_sample_mark = [w = c.main](const std::string& voice) {
        post_to_ui([w, voice] {
            QQuickWindow* m = w.upgrade();
            // The mark may have moved on by the time this runs: when sample A ends after B was
            // started, the property holds B and must stay.
            if (m && m->property(kSamplePlaying).toString().toStdString() == voice)
                m->setProperty(kSamplePlaying, QString());
        });
    };
    ui.refresh_catalog = [w = c.main, state = c.state] { scan_installed_models(w, state); };
    qorv::spawn_worker([state = c.state, ui = std::move(ui), id, url = item->sample] {
        qorv::voice_sample_thread(*state, ui, id, url);
    });
}

void on_welcome_pick(const CatalogContext& c, int row, int index) {
    const std::string kind = row != 0 ? "voice" : "asr";
    std::optional<std::string> id;
    {
        auto catalog = c.state->catalog.lock();
        // Counts just the items of the wanted kind. With kinds asr, voice, asr in the catalog, row
        // 0 and index 1 pass the first asr at 0 and take the third item. A negative index counts
        // as 0.
        int at = 0, wanted = std::max(index, 0);
        for (const auto& item : *catalog) {
            if (item.kind != kind) continue;
            if (at++ == wanted) {
                id = item.id;
                break;
            }
        }
    }
    // An index past the last item of its kind leaves the id empty, and the pick does nothing.
    if (!id) return;
    // Through the window's own callback, so the pick is exactly a "Użyj".
    if (QQuickWindow* main = c.main.upgrade())
        QMetaObject::invokeMethod(main, "use_model", Q_ARG(QString, qs(*id)));
}

void on_welcome_download(const CatalogContext& c) {
    std::string asr_model, voice_id;
    {
        // The ids are copied out so that the settings lock is free again before the catalog is
        // searched and downloads start.
        auto settings = c.state->settings.lock();
        asr_model = settings->asr_model;
        voice_id = settings->reader.voice_id;
    }
    for (const std::string* id : {&asr_model, &voice_id}) {
        std::optional<qorv::Item> item = find_item(*c.state, *id);
        // Models already on disk and ids the catalog does not know are passed over, so a second
        // click fetches just what is still absent.
        if (!item || qorv::is_model_installed(c.state->models_folder, *item)) continue;
        start_model_download(c.main, c.state, *id, c.downloads);
    }
}

void catalog_watch_tick(const CatalogContext& c, CatalogWatch& seen) {
    QQuickWindow* main = c.main.upgrade();
    if (!main) return;
    int category = main->property("catalog_category").toInt();
    // The stored category starts at -1, so the first look with a real tab number counts as a
    // change and fills the rows.
    if (category != seen.category) {
        seen.category = category;
        scan_installed_models(c.main, c.state);
    }
    int page = main->property("current_page").toInt();
    // True for one look, when the page goes from the catalog to another. The starting value -1 is
    // not the catalog page, so opening the program elsewhere marks nothing as known.
    if (page != kCatalogPage && seen.page == kCatalogPage) {
        std::vector<std::string> ids;
        // The ids are gathered from a snapshot before the settings lock is taken, so the two locks
        // are not held together here.
        for (const auto& item : c.state->catalog.snapshot()) ids.push_back(item.id);
        bool changed = false;
        {
            auto settings = c.state->settings.lock();
            auto& known = settings->known_models;
            bool all_known = !known.empty();
            for (const auto& id : ids)
                all_known = all_known && std::find(known.begin(), known.end(), id) != known.end();
            // An empty catalog must not wipe the known list. Otherwise one unknown id replaces the
            // whole list: known a, b with catalog b, c becomes b, c. When all ids are known,
            // nothing is saved or rescanned.
            if (!ids.empty() && !all_known) {
                known = ids;
                if (c.save) (void)c.save(*settings);
                changed = true;
            }
        }
        if (changed) scan_installed_models(c.main, c.state);
    }
    // Stored last, since the check above needs the page of the previous look.
    seen.page = page;
}

}  // namespace qorv_ui
