// The settings page's screens for window_gallery: the cards in their main states and the
// provider rows built by the real modes-page rebuild from the default providers.
#include <map>
#include <string>

#include "actions/modes_actions.h"
#include "actions/update_actions.h"
#include "app/app_state.h"
#include "page_shots.h"
#include "pages/modes_page.h"
#include "records/settings.h"

namespace {

using Statuses = std::map<std::string, qorv::ProviderStatus>;
using Keys = std::map<std::string, bool>;

// The provider rows of the default settings with these statuses, stored keys and default
// models.
void providers(QQuickWindow& main, const Statuses& statuses = {}, const Keys& keys = {},
               const std::map<std::string, std::string>& models = {}) {
    // Works on a fresh copy of the defaults each time, so the models one shot picks can't carry
    // over into the next.
    qorv::Settings settings = qorv::default_settings();
    // Ids absent from `models` keep their default model, and an id that matches no provider is
    // ignored. With {"openrouter": "google/gemini-2.0-flash-001"} just the provider whose id is
    // "openrouter" changes. The count() check comes first because at() throws on a missing key.
    for (auto& p : settings.providers)
        if (models.count(p.id)) p.model = models.at(p.id);
    qorv_ui::apply_modes_page(main, qorv::build_modes_page(settings, statuses, keys, 1.0f, {}));
}

// The common ground of the shots below: each runs this first, directly or through update(), and
// then sets what differs. The order matters, because this writes `gpu_status_text` and the
// provider rows, and would undo a shot's own values if it ran after them.
void base(QQuickWindow& main) {
    main.setProperty("app_version", "0.4.6");
    main.setProperty(
        "gpu_status_text",
        QString::fromUtf8("Wymaga pobrania ok. 2 GB (silnik CUDA i biblioteki NVIDIA)."));
    providers(main);
}

// Puts the update card into one state on top of base(). Version and progress are set whatever the
// state is, so a failed check also gets "0.5.0" and a progress of 0; the downloading shot alone
// passes its own, 0.42.
void update(QQuickWindow& main, qorv_ui::UpdateActions::State state, const char* message,
            double progress = 0) {
    base(main);
    qorv_ui::UpdateActions* u = qorv_ui::update_actions(&main);
    u->show(state, QString::fromUtf8(message));
    u->set_version("0.5.0");
    u->set_progress(progress);
}

// The providers card sits below the fold at the default size: the window is made taller.
void tall(QQuickWindow& main) { main.resize(1240, 1180); }

// Nothing refers to this constant by name: its constructor adds the group to page_shot_groups()
// during static initialisation, before main() walks the list. The 6 is the value `current_page`
// gets for each of these shots.
const gallery::PageShots shots(
    "settings", 6,
    {
        {"default", base},
        {"capture-notice",
         [](QQuickWindow& main) {
             base(main);
             main.setProperty("capture_slot", 100);
             main.setProperty(
                 "capture_notice",
                 QString::fromUtf8("Skrót Ctrl + Space jest już używany. Wybierz inny."));
         }},
        {"update-offered",
         [](QQuickWindow& main) {
             update(main, qorv_ui::UpdateActions::State::Newer,
                    "Co nowego:\n• Szybsze rozpoznawanie\n• Nowe głosy");
         }},
        {"update-downloading",
         [](QQuickWindow& main) {
             update(main, qorv_ui::UpdateActions::State::Installing, "Pobieram wersję 0.5.0…",
                    0.42);
         }},
        {"update-failed",
         [](QQuickWindow& main) {
             update(main, qorv_ui::UpdateActions::State::Failed,
                    "Nie udało się sprawdzić aktualizacji. Sprawdź internet i spróbuj później.");
         }},
        {"update-development",
         [](QQuickWindow& main) {
             update(main, qorv_ui::UpdateActions::State::Development,
                    "Wersja deweloperska: nowszą budujesz z kodu.");
         }},
        {"gpu-offered",
         [](QQuickWindow& main) {
             base(main);
             // The status text stays as base() left it, so the switch is on while the text still
             // says the download is needed.
             main.setProperty("gpu_asr", true);
         }},
        {"gpu-downloading",
         [](QQuickWindow& main) {
             base(main);
             main.setProperty("gpu_asr", true);
             main.setProperty("gpu_pack_busy", true);
             // Replaces the text base() wrote, so it has to come after that call.
             main.setProperty("gpu_status_text",
                              QString::fromUtf8("Silnik CUDA: 412 / 1210 MB (21%)"));
         }},
        {"providers-fresh",
         [](QQuickWindow& main) {
             base(main);
             tall(main);
         }},
        {"providers-key-saved",
         [](QQuickWindow& main) {
             base(main);
             // A second rebuild over the plain rows from base(). The status text and the stored
             // key come from separate maps, so a saved key needs an entry in both; the third map
             // is left out and the default model stays.
             providers(main,
                       {{"gemini",
                         {"Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.",
                          qorv::ProviderState::Unknown,
                          {}}}},
                       {{"gemini", true}});
             tall(main);
         }},
        {"providers-working",
         [](QQuickWindow& main) {
             base(main);
             // The count in the text is typed by hand, not worked out from the list: "3 modele"
             // matches the three ids below it, and both must change together. The model picked in
             // the last map is the first of those ids.
             providers(main,
                       {{"openrouter",
                         {"Działa · 3 modele · polecany na start: google/gemini-2.0-flash-001 "
                          "(tani i szybki)",
                          qorv::ProviderState::Working,
                          {"google/gemini-2.0-flash-001", "openai/gpt-4o-mini",
                           "meta-llama/llama-3.3-70b-instruct"}}}},
                       {{"openrouter", true}}, {{"openrouter", "google/gemini-2.0-flash-001"}});
             tall(main);
         }},
        {"providers-error",
         [](QQuickWindow& main) {
             base(main);
             // The key still counts as stored although the state is Failed: a refused key is shown
             // as saved, with the error beside it.
             providers(
                 main,
                 {{"claude", {"HTTP 401: invalid x-api-key", qorv::ProviderState::Failed, {}}}},
                 {{"claude", true}});
             tall(main);
         }},
        {"window-980",
         [](QQuickWindow& main) {
             base(main);
             // The wrapped mode chip selected, to show it whole inside its card.
             main.setProperty("dictate_mode", 2);
             // Just the width shrinks, from 1240 to 980; the height stays at the default 820.
             main.resize(980, 820);
         }},
    });

}  // namespace
