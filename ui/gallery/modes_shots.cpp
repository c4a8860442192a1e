// The modes page's screens for window_gallery: the lists as the logic builds them from the
// default settings, the editor's properties set as a loaded mode leaves them.
#include "actions/modes_actions.h"
#include "dictation/hotkey.h"
#include "page_shots.h"
#include "pages/modes_page.h"
#include "records/settings.h"

namespace {

// The default settings with mode 2 on Gemini, as a user who picked it would have them.
qorv::Settings shot_settings() {
    qorv::Settings s = qorv::default_settings();
    s.modes[2].provider = "gemini";
    s.modes[2].model = "gemini-2.5-flash";
    return s;
}

// The cards and options of those settings; no key saved, no fetched lists.
void fill_lists(QQuickWindow& main) {
    qorv_ui::apply_modes_page(main, qorv::build_modes_page(shot_settings(), {}, {}, 1.0f, {}));
}

// The editor as loading mode `index` leaves it.
void edit(QQuickWindow& main, int index, int provider, const char* model = "") {
    const qorv::Mode mode = shot_settings().modes[std::size_t(index)];
    main.setProperty("editor_mode_index", index);
    main.setProperty("editor_name", QString::fromStdString(mode.name));
    main.setProperty("editor_instruction", QString::fromStdString(mode.instruction));
    main.setProperty("editor_provider", provider);
    main.setProperty("editor_model", QString::fromUtf8(model));
    main.setProperty("editor_hotkey_label",
                     QString::fromStdString(qorv::format_hotkey_label(mode.binding)));
    main.setProperty("editor_no_ai", !mode.ai);
}

// Tall enough for the whole editor in one screen.
void tall(QQuickWindow& main) { main.resize(1240, 1180); }

const gallery::PageShots shots(
    "modes", 3,
    {
        {"first-mode",
         [](QQuickWindow& main) {
             fill_lists(main);
             edit(main, 0, -1);
         }},
        {"cloud-picker",
         [](QQuickWindow& main) {
             tall(main);
             fill_lists(main);
             edit(main, 2, 2, "gemini-2.5-flash");
             main.setProperty("provider_models", QStringList{"gemini-2.5-flash", "gemini-2.5-pro"});
             main.setProperty("provider_models_status", "2 modele na liście Google Gemini");
             main.setProperty("editor_saved_text", "Zapisano");
         }},
        {"test-result",
         [](QQuickWindow& main) {
             main.resize(1240, 1400);
             fill_lists(main);
             edit(main, 2, 2, "gemini-2.5-flash");
             main.setProperty("editor_test_result",
                              QString::fromUtf8("Powiedziałeś: no to napisz jej że yyy wrzuciłem "
                                                "poprawioną stronę z rezerwacjami\n\nWynik "
                                                "(gemini-2.5-flash, 1.8 s):\nDzień dobry,\n"
                                                "wrzuciłem poprawioną stronę z rezerwacjami."));
         },
         [](QQuickWindow& main) { gallery::hover(main, "mode_test_button"); }},
        {"capture-notice",
         [](QQuickWindow& main) {
             tall(main);
             fill_lists(main);
             edit(main, 1, -1);
             main.setProperty("capture_slot", 2);
             main.setProperty(
                 "capture_notice",
                 QString::fromUtf8("Skrót Ctrl + Alt + M jest już używany. Wybierz inny."));
         },
         [](QQuickWindow& main) { gallery::hover(main, "place_option_touch"); }},
        {"narrow-capture",
         [](QQuickWindow& main) {
             main.resize(1000, 1180);
             fill_lists(main);
             edit(main, 1, -1);
             main.setProperty("editor_saved_text", "Zapisano");
             main.setProperty("capture_slot", 2);
         }},
        {"narrow-list",
         [](QQuickWindow& main) {
             main.resize(1000, 1180);
             fill_lists(main);
             edit(main, 2, 2, "gemini-2.5-flash");
             main.setProperty("provider_models", QStringList{"gemini-2.5-flash"});
         }},
    });

}  // namespace
