// The catalog page's screens for window_gallery: the cards in each state and category, the
// notice, a long list scrolled down and the error texts. The rows are set directly.
#include <QQuickItem>
#include <functional>

#include "actions/catalog_actions.h"
#include "actions/page_actions.h"
#include "bridge/list_models.h"
#include "catalog/catalog.h"
#include "catalog/model_download.h"
#include "page_shots.h"

namespace {

// The card of one built-in item, nothing installed, nothing running.
qorv::ModelRow card_of(const std::string& id) {
    // An unknown id is no error: the row comes back with its default values and an empty id, so a
    // mistyped id shows up as a blank card.
    qorv::ModelRow r;
    for (const qorv::Item& item : qorv::builtin_catalog()) {
        if (item.id != id) continue;
        r.author = item.author;
        r.id = item.id;
        r.name = item.name;
        r.note = item.note;
        r.size = qorv::size_text(item.size_mb);
        // The catalog holds whole percentages and the card takes fractions: 85 becomes 0.85.
        r.quality = float(item.quality) / 100.0f;
        r.speed = float(item.speed) / 100.0f;
        r.has_sample = !item.sample.empty();
    }
    return r;
}

// Takes the row by value and returns it changed, so a card and its differences can be written as
// one expression inside a list.
qorv::ModelRow with(qorv::ModelRow r, const std::function<void(qorv::ModelRow&)>& change) {
    change(r);
    return r;
}

void set_cards(QQuickWindow& main, int category, const std::vector<qorv::ModelRow>& rows) {
    main.setProperty("catalog_category", category);
    std::vector<QVariantMap> maps;
    for (const auto& r : rows) maps.push_back(qorv_ui::model_row_map(r));
    // The whole list is replaced, so no rows of an earlier screen stay behind.
    qorv_ui::list_model(&main, "catalog_rows", qorv_ui::kModelRowRoles)->replace(std::move(maps));
}

std::vector<qorv::ModelRow> speech_cards() {
    // The order matters: the errors-narrow screen below changes the rows at index 2 and 3 of this
    // list.
    return {
        with(card_of("parakeet-v3"),
             [](auto& r) {
                 r.installed = true;
                 r.active = true;
             }),
        with(card_of("whisper-turbo"), [](auto& r) { r.installed = true; }),
        with(card_of("whisper-large-v3"), [](auto& r) { r.is_new = true; }),
        with(card_of("omnilingual-300m"),
             [](auto& r) {
                 r.downloading = true;
                 // Matches the text on the next line: 117 of 292 MB is about 0.4. The two are set
                 // separately, so change them together.
                 r.progress = 0.4f;
                 r.progress_text = "117 / 292 MB · 4,2 MB/s";
             }),
    };
}

const char* const kVoices[] = {"vits-piper-pl_PL-bass-high",
                               "vits-piper-pl_PL-darkman-medium",
                               "vits-piper-pl_PL-gosia-medium",
                               "vits-piper-pl_PL-jarvis_wg_glos-medium",
                               "vits-piper-pl_PL-justyna_wg_glos-medium",
                               "vits-piper-pl_PL-meski_wg_glos-medium",
                               "vits-piper-pl_PL-zenski_wg_glos-medium"};

std::vector<qorv::ModelRow> voice_cards(std::size_t n) {
    std::vector<qorv::ModelRow> rows;
    // Stops at the end of kVoices, so asking for more than seven gives seven. Callers that index
    // the rows must ask for enough of them.
    for (std::size_t i = 0; i < n && i < std::size(kVoices); ++i)
        rows.push_back(card_of(kVoices[i]));
    return rows;
}

// The last scroll position is the content's height less the visible height: 1500 of content in a
// view of 600 gives 900. The content height must already include the cards when this runs, so it
// is passed as a function of its own and not called where the rows are set.
void scroll_to_end(QQuickWindow& main) {
    if (QQuickItem* page = gallery::named(main.contentItem(), "catalog_page")) {
        auto* view = page->property("view").value<QQuickItem*>();
        // A page without a view is left unscrolled.
        if (view)
            view->setProperty("contentY",
                              view->property("contentHeight").toReal() - view->height());
    }
}

// Built during static initialisation, before main. Rows and properties are therefore touched only
// inside the functions, which receive a finished window.
const gallery::PageShots shots(
    "catalog", 7,
    {
        {"empty", [](QQuickWindow& main) { set_cards(main, 0, {}); }},
        {"speech",
         [](QQuickWindow& main) {
             set_cards(main, 0, speech_cards());
             // The count is set by hand and not worked out from the rows, of which only one is
             // marked as new.
             main.setProperty("catalog_new_count", 3);
             main.setProperty("catalog_status", QString::fromUtf8("sprawdzono 08:15"));
         }},
        {"speech-hover", [](QQuickWindow& main) { set_cards(main, 0, speech_cards()); },
         [](QQuickWindow& main) { gallery::hover(main, "catalog_use_button"); }},
        {"voices-playing",
         [](QQuickWindow& main) {
             auto rows = voice_cards(3);
             rows[0].installed = true;
             rows[0].active = true;
             rows[1].installed = true;
             // The id is read from the row itself, so the playing mark stays on the third card
             // even if kVoices is reordered.
             main.setProperty("sample_playing_id", QString::fromStdString(rows[2].id));
             main.setProperty("catalog_new_count", 1);
             set_cards(main, 1, rows);
         }},
        {"text",
         [](QQuickWindow& main) {
             set_cards(main, 2,
                       {with(card_of("bielik-1.5b-v3"), [](auto& r) { r.installed = true; }),
                        card_of("gemma-4-e2b"), with(card_of("bielik-4.5b-v3"), [](auto& r) {
                            // Downloading and installed together show an item fetched again while
                            // its earlier copy is still there. Progress stays full while it is
                            // unpacked.
                            r.downloading = true;
                            r.installed = true;
                            r.progress = 1.0f;
                            r.progress_text = "Rozpakowuję…";
                            r.unpacking = true;
                        })});
         }},
        {"seven-scrolled",
         [](QQuickWindow& main) {
             // Uses all of kVoices, to give the list enough cards to scroll.
             set_cards(main, 1, voice_cards(7));
             main.setProperty("catalog_new_count", 7);
         },
         scroll_to_end},
        {"errors",
         [](QQuickWindow& main) {
             main.setProperty("catalog_status",
                              QString::fromUtf8("zastrzeżona nazwa „asr” · lista wbudowana"));
             // Six rows for the indexes 0 to 5, each with its own message. Rows 0, 2 and 3 are
             // resumable; the offline sample, the damaged package and the HTTP 429 row are not, so
             // both kinds of card are seen together.
             auto rows = voice_cards(6);
             rows[0].status = qorv::kConnectionCutNote;
             rows[0].resumable = true;
             rows[1].status = "Tryb offline: próbka niedostępna.";
             rows[2].status = qorv::kPausedNote;
             rows[2].resumable = true;
             rows[3].status = "Nie udało się: brak miejsca na dysku, zwolnij miejsce";
             rows[3].resumable = true;
             rows[4].status = "Nie udało się: paczka uszkodzona (niepełny plik), pobierz ponownie";
             rows[5].status =
                 "Nie udało się: serwer ogranicza pobieranie (HTTP 429), spróbuj później";
             set_cards(main, 1, rows);
         }},
        {"errors-narrow",
         [](QQuickWindow& main) {
             main.resize(980, 820);
             main.setProperty("catalog_status",
                              QString::fromUtf8("katalog: HTTP 404 · lista wbudowana"));
             auto rows = speech_cards();
             rows[2].status = qorv::kStalledNote;
             rows[2].resumable = true;
             // The row is replaced as a whole. Setting only a status would keep the download flag
             // and progress that speech_cards gives this place.
             rows[3] = with(card_of("omnilingual-1b"), [](auto& r) {
                 r.status = "Nie udało się: za długa nazwa pliku, zgłoś to autorom katalogu";
             });
             set_cards(main, 0, rows);
         }},
        {"narrow",
         [](QQuickWindow& main) {
             main.resize(980, 820);
             main.setProperty("catalog_status",
                              QString::fromUtf8("tryb offline · lista wbudowana"));
             set_cards(main, 0, speech_cards());
         }},
        {"narrow-voices",
         [](QQuickWindow& main) {
             main.resize(980, 820);
             auto rows = voice_cards(3);
             rows[0].installed = true;
             rows[1].installed = true;
             // Here the second card is the active one, while in voices-playing it is the first, so
             // the mark is seen in both places.
             rows[1].active = true;
             set_cards(main, 1, rows);
         }},
    });

}  // namespace
