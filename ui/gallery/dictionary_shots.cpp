// The dictionary page's screens for window_gallery: the three tabs with the built-in lists, empty
// lists, the file messages and the narrowest window.
#include "actions/page_actions.h"
#include "bridge/list_models.h"
#include "page_shots.h"
#include "records/settings.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The three lists as the refresh after start-up puts them into the window.
void fill_lists(QQuickWindow& main, const qorv::Settings& s) {
    // Pairs and pronunciations share these role names, and the keys of the maps below must match
    // them.
    const QStringList roles = {"heard", "fixed", "uses"};
    std::vector<QVariantMap> pairs, words, says;
    for (const auto& p : s.dictionary.pairs)
        pairs.push_back({{"heard", qs(p.heard)}, {"fixed", qs(p.fixed)}, {"uses", int(p.uses)}});
    for (const auto& w : s.dictionary.words) words.push_back({{"word", qs(w)}});
    // A pronunciation is put into the shape of a pair: the word goes under heard, the way to say
    // it under fixed, and uses is a constant 0.
    for (const auto& e : s.reader.dictionary)
        says.push_back({{"heard", qs(e.word)}, {"fixed", qs(e.say)}, {"uses", 0}});
    // Each list is replaced as a whole, so filling the same window again leaves no rows from an
    // earlier scene.
    qorv_ui::list_model(&main, "dictionary_pairs", roles)->replace(std::move(pairs));
    qorv_ui::list_model(&main, "dictionary_words", {"word"})->replace(std::move(words));
    qorv_ui::list_model(&main, "dictionary_pronunciations", roles)->replace(std::move(says));
}

// Returns a function to be run later on the window, so the index and width are captured by value.
// Without a width the page is shown at 1240.
std::function<void(QQuickWindow&)> tab(int index, int width = 1240) {
    return [index, width](QQuickWindow& main) {
        main.resize(width, 820);
        fill_lists(main, qorv::default_settings());
        main.setProperty("dictionary_tab", index);
    };
}

const gallery::PageShots shots(
    "dictionary", 2,
    {
        {"pairs", tab(0)},
        {"words", tab(1)},
        {"pronunciations", tab(2)},
        {"pronunciations-narrow", tab(2, 980)},
        {"pairs-used",
         [](QQuickWindow& main) {
             qorv::Settings s = qorv::default_settings();
             // The counts go to the first two built-in pairs before the insertion below moves them
             // to places 1 and 2. The list then starts with 12, 3 and 1 uses, and the default
             // settings must hold at least two pairs.
             s.dictionary.pairs[0].uses = 3;
             s.dictionary.pairs[1].uses = 1;
             s.dictionary.pairs.insert(
                 s.dictionary.pairs.begin(),
                 {"bardzo długi zwrot, który model pisze zamiast nazwy firmy",
                  "Bardzo Długa Nazwa Firmy, Która Ma Się Wkleić Zamiast Tego "
                  "Zwrotu W Całości I Bez Skrótów",
                  12});
             fill_lists(main, s);
         }},
        {"empty", [](QQuickWindow& main) { fill_lists(main, {}); }},
        {"exported",
         [](QQuickWindow& main) {
             fill_lists(main, qorv::default_settings());
             // The counts are plain text set for the picture; no export runs, and they do not
             // follow the lists filled above.
             main.setProperty("dictionary_message", "Zapisano: 13 poprawek, 168 słów, 61 wymów.");
         }},
        {"failure-wrapped",
         [](QQuickWindow& main) {
             // Uses the width of the narrow pronunciations scene, so the long message has less
             // room on a line.
             main.resize(980, 820);
             fill_lists(main, qorv::default_settings());
             main.setProperty(
                 "dictionary_message",
                 QString::fromUtf8(
                     "Nie udało się: /home/uzytkownik/Dokumenty/slownik-qorv-voice.json: "
                     "line 3, column 14: expected ',' or ']' after an array element, "
                     "got a string; the file is not a dictionary of QORV Voice"));
         }},
        {"add-hover", tab(0),
         [](QQuickWindow& main) { gallery::hover(main, "dictionary_add_button"); }},
    });

}  // namespace
