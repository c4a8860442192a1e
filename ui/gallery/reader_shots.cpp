// The reader page's screens for window_gallery: no voice, five voices with the second chosen, the
// same scrolled to its end, a slider value outside its range, and the page in the narrowest window.
#include "actions/catalog_actions.h"
#include "page_shots.h"

namespace {

// The pointer away from the page, where an earlier shot may have left it.
void pointer_away(QQuickWindow& main) {
    QTest::mouseMove(&main, QPoint(main.width() - 1, main.height() - 1));
    QTest::qWait(30);
}

qorv::VoiceChoices five_voices() {
    return {.rows = {{"kobiecy, spokojny", "Gosia"},
                     {"męski, niski", "Darkman"},
                     {"męski, ciepły, dość długi opis głosu z katalogu", "Jarvis"},
                     {"", "mc_speech"},
                     {"kobiecy", "Zofia z bardzo długą nazwą, która się nie mieści"}},
            .index = 1};
}

const gallery::PageShots shots(
    "reader", 4,
    {
        {"no-voice", [](QQuickWindow& main) { qorv_ui::apply_voice_choices(main, {}); },
         pointer_away},
        {"five-voices",
         [](QQuickWindow& main) { qorv_ui::apply_voice_choices(main, five_voices()); },
         [](QQuickWindow& main) { gallery::hover(main, "reader_voice_row"); }},
        {"scrolled-to-end",
         // The pointer leaves first: a tile that appears under it would stay hovered.
         [](QQuickWindow& main) {
             pointer_away(main);
             qorv_ui::apply_voice_choices(main, five_voices());
         },
         [](QQuickWindow& main) {
             if (QQuickItem* scroll = gallery::named(main.contentItem(), "reader_scroll"))
                 scroll->setProperty(
                     "contentY", scroll->property("contentHeight").toDouble() - scroll->height());
             QTest::qWait(30);
         }},
        {"slider-out-of-range",
         [](QQuickWindow& main) {
             qorv_ui::apply_voice_choices(main, five_voices());
             main.setProperty("reader_speed", 2.2);
             main.setProperty("reader_volume", -0.2);
             main.setProperty("reader_threads", 8.0);
         },
         pointer_away},
        {"narrow",
         [](QQuickWindow& main) {
             qorv_ui::apply_voice_choices(main, five_voices());
             main.resize(980, 620);
         },
         pointer_away},
    });

}  // namespace
