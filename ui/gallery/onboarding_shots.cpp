// The welcome screen's screens for window_gallery: the lists a scan of an empty data folder gives
// with the default settings and the built-in catalog, then the rows changed as a download, a
// refusal, a cut or a finished install would leave them.
#include <QDir>
#include <functional>
#include <string>

#include "actions/catalog_actions.h"
#include "app/app_state.h"
#include "catalog/catalog_rows.h"
#include "catalog/model_download.h"
#include "page_shots.h"
#include "records/settings.h"

namespace {

using Change = std::function<void(qorv::CatalogLists&)>;

qorv::CatalogLists scanned_lists() {
    qorv::AppStateInputs in;
    const std::string folder = QDir::tempPath().toStdString() + "/qorv-onboarding-shots";
    in.base_dir = folder;
    in.native_folder = folder + "/native";
    in.settings = qorv::default_settings();
    in.catalog = qorv::builtin_catalog();
    return qorv::build_catalog_lists(*qorv::make_app_state(std::move(in)));
}

// Changes the rows of one item wherever the lists hold them, and the pickers' labels with them.
void change_item(qorv::CatalogLists& l, const std::string& id,
                 const std::function<void(qorv::ModelRow&)>& f) {
    for (auto* rows : {&l.speech, &l.voices, &l.in_use})
        for (auto& r : *rows)
            if (r.id == id) f(r);
    l.speech_choices.clear();
    for (const auto& r : l.speech) l.speech_choices.push_back(qorv::choice_text(r));
    l.voice_choices.clear();
    for (const auto& r : l.voices) l.voice_choices.push_back(qorv::choice_text(r));
}
void change_both(qorv::CatalogLists& l, const std::function<void(qorv::ModelRow&)>& f) {
    const qorv::Settings s = qorv::default_settings();
    change_item(l, s.asr_model, f);
    change_item(l, s.reader.voice_id, f);
}

std::function<void(QQuickWindow&)> lists(Change change = {}) {
    return [change](QQuickWindow& main) {
        qorv::CatalogLists l = scanned_lists();
        if (change) change(l);
        qorv_ui::apply_catalog_lists(main, l);
    };
}

const gallery::PageShots shots(
    "onboarding", 8,
    {
        {"two-to-download", lists()},
        {"model-downloading", lists([](qorv::CatalogLists& l) {
             change_item(l, qorv::default_settings().asr_model, [](qorv::ModelRow& r) {
                 r.downloading = true;
                 r.progress = 0.4f;
                 r.progress_text = "195 / 487 MB · 12,4 MB/s";
             });
         })},
        {"ready", lists([](qorv::CatalogLists& l) {
             change_both(l, [](qorv::ModelRow& r) { r.installed = true; });
         }),
         [](QQuickWindow& main) { gallery::hover(main, "onboarding_close_button"); }},
        {"offline", lists([](qorv::CatalogLists& l) {
             change_both(
                 l, [](qorv::ModelRow& r) { r.status = "Tryb offline: pobieranie wyłączone."; });
         })},
        {"model-cut", lists([](qorv::CatalogLists& l) {
             change_item(l, qorv::default_settings().asr_model, [](qorv::ModelRow& r) {
                 r.status = qorv::kConnectionCutNote;
                 r.resumable = true;
             });
         })},
        {"no-rows", lists([](qorv::CatalogLists& l) { l.in_use.clear(); })},
        {"one-row", lists([](qorv::CatalogLists& l) { l.in_use.erase(l.in_use.begin()); })},
        {"picker-open", lists(), [](QQuickWindow& main) { gallery::click(main, "dropdown"); }},
    });

}  // namespace
