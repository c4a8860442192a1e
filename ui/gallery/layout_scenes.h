/*
 * Gives each page of the main window two scenes, one with ordinary data and one with long texts,
 * and each scene runs in three stages. Its `inputs` changes the inputs before the state is made,
 * `set` then changes the shown window, and the acts of its views follow one after another.
 * `base_dir`, the default settings and the catalog must be filled in before `inputs` runs, because
 * the scenes write files under that folder and change modes, providers and items that are already
 * there. The functions run after `scenes` has returned, so they capture their data by value.
 */
#pragma once
// The data that the layout table (tests/page_layout_test.cpp) and its screens (layout_shots.cpp)
// share: for each page of the main window, ordinary data and long texts (a pasted address, a
// 400-letter word, long provider, model and mode names), each as the inputs a state is made
// from, the window values set once the page shows, and the views to look at (a tab, a click
// that widens a card).
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "actions/modes_actions.h"
#include "app/app_state.h"
#include "base/data_dir.h"
#include "bridge/startup_steps.h"
#include "catalog/catalog.h"
#include "page_shots.h"
#include "records/settings.h"
#include "speech/asr.h"

namespace layout {

namespace fs = std::filesystem;

// One thing to look at once the page shows; `act` is empty for the page as it opens.
struct View {
    // Becomes the last part of the shot's name. An empty string adds no part, but the pointer must
    // not be null, since its first character is read.
    const char* name;
    // Works on the window as the earlier views left it, so it may rely on their clicks and
    // property values.
    std::function<void(QQuickWindow& main)> act;
};

struct Scene {
    // Also the middle part of a shot's name, as in "layout-980-long-end".
    const char* data;  // "typical" or "long"
    // May be empty, which leaves the default settings and the built-in catalog as they are. It
    // runs before the state exists, so files that a scan should find have to be written here.
    std::function<void(qorv::AppStateInputs& in)> inputs;
    // Runs once the page shows and its models are built; empty: nothing to add.
    std::function<void(QQuickWindow& main, const qorv_ui::State& state)> set;
    // The order matters: to show view 2, the acts of views 0, 1 and 2 run in turn on a fresh
    // scene.
    std::vector<View> views;
};

// The two window sizes: the smallest the window gets, and the default.
struct Size {
    // Used in the shot names in place of the two numbers, so it has to differ between sizes.
    const char* name;
    int width;
    int height;
};
inline const Size kSizes[] = {{"980", 980, 620}, {"1240", 1240, 820}};

// The page names of current_page 0 to 8, as file names use them.
inline constexpr const char* kPages[] = {"dashboard", "history",  "dictionary", "modes",  "reader",
                                         "models",    "settings", "catalog",    "welcome"};

// ---- Long texts --------------------------------------------------------------------------------

inline const std::string kAddress =
    "https://intranet.example.com/projekty/2025/wdrozenie-rozpoznawania-mowy/dokumentacja/"
    "specyfikacja-techniczna-wersja-trzecia.pdf?wersja=ostateczna&pobierz=tak";
// 416 letters without a break.
inline std::string long_word() {
    // The piece has 32 letters. Twelve of them make 384, still below 400, so a thirteenth is added
    // and the result is 416.
    std::string word;
    while (word.size() < 400) word += "Konstantynopolitanczykowianeczka";
    return word;
}
inline const std::string kProviderName =
    "Serwer modeli językowych działu badań i rozwoju w oddziale w Gdańsku (zapasowy)";
// Stands both as a provider's default model and as an entry in model lists, so the long scenes
// show the same name in each place.
inline const std::string kModelName =
    "meta-llama/Llama-3.3-70B-Instruct-Turbo-z-bardzo-dlugim-identyfikatorem-modelu:free";
inline const std::string kModeName = "Mail do klienta z podsumowaniem spotkania i zadaniami";

// ---- Helpers ------------------------------------------------------------------------------------

inline std::uint64_t now_secs() {
    // Whole seconds since the epoch; the histories subtract from it to date their entries.
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

inline void write_file(const fs::path& file, const std::string& body = "x") {
    // The parent folders are made first because opening a file for writing doesn't create them. A
    // failure here throws, while an existing folder is fine.
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends. An
    // existing file is replaced.
    std::ofstream(file, std::ios::binary) << body;
}

// A speech model the scan counts as installed: the four files by name, none of them loadable.
inline void install_speech_model(const fs::path& base, const std::string& id) {
    // Despite its name, the call is used here for the folder path it returns, the one where the
    // model with this id belongs.
    const fs::path dir = qorv::asr_model_installed(qorv::models_folder(base), id);
    for (const char* name : {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"})
        write_file(dir / name);
}

// A voice the reader lists: a model file and tokens.
inline void install_voice(const fs::path& base, const std::string& id) {
    // The id names the voice's folder, so it must be the id of a catalog item if the two are to be
    // matched.
    const fs::path dir = qorv::model_kind_dir(qorv::models_folder(base), "voice", id);
    write_file(dir / "model.onnx");
    write_file(dir / "tokens.txt");
}

// A recording the history lists: it looks only for the file of that name.
inline void write_recording(const fs::path& base, const std::string& name) {
    // Four bytes of text and no audio, enough for a file that is looked up by name but not for one
    // that is played.
    write_file(qorv::recordings_dir(base) / name, "RIFF");
}

// A catalog item with the given texts; the size, quality and speed are fixed figures that suit any
// item of the scenes.
inline qorv::Item item(std::string id, std::string kind, std::string name, std::string author,
                       std::string note, std::uint32_t size_mb = 640) {
    qorv::Item i;
    i.id = std::move(id);
    i.kind = std::move(kind);
    i.name = std::move(name);
    i.author = std::move(author);
    i.note = std::move(note);
    i.size_mb = size_mb;
    // Reads `i.id` and not `id`, which was moved from above and no longer holds a text to rely on.
    i.url = "https://example.com/" + i.id + ".tar.bz2";
    i.quality = 80;
    i.speed = 60;
    return i;
}

// Emits a window signal by its name, so the handlers bound to it run as they would after a real
// selection. The name and the single int argument must match the signal's declaration, since they
// are looked up at run time and the compiler can't check them.
inline void invoke(QQuickWindow& main, const char* signal, int value) {
    QMetaObject::invokeMethod(&main, signal, Q_ARG(int, value));
}

// The empty name keeps the shot's name short, and the empty act is skipped, so the page is shown
// untouched.
inline const View kAsOpened{"", {}};

// Every scroll view of the page scrolled down to its end; for the screens of what lies below
// the fold.
inline void scroll_to_end(QQuickItem* item) {
    // A hidden item ends the search on its branch, so pages or tabs that aren't on show keep their
    // position.
    if (!item->isVisible()) return;
    if (item->inherits("QQuickFlickable")) {
        // The furthest position that still fills the view: content 1000 high in an item 620 high
        // gives 380. Content that fits gives zero or less and is left where it is.
        const double end = item->property("contentHeight").toDouble() - item->height();
        if (end > 0) item->setProperty("contentY", end);
        // The search stops at the outermost scroll view of a branch; lists nested inside it are
        // not moved.
        return;
    }
    // Goes on through the siblings, so a page with two scroll views side by side has both moved.
    for (QQuickItem* child : item->childItems()) scroll_to_end(child);
}
inline const View kAtTheEnd{
    "end", [](QQuickWindow& main) {
        // The search starts at the page's slot, so scroll views elsewhere in the window stay put.
        // If no item has this name, nothing is scrolled.
        if (QQuickItem* slot = gallery::named(main.contentItem(), "content_row"))
            scroll_to_end(slot);
        // Gives the event loop a turn, so work queued by the scrolling runs before the view is
        // looked at.
        QTest::qWait(0);
    }};

// Sets a window property to each value in turn, one view each, then the last scrolled to its end.
inline std::vector<View> tabs(const char* property, std::vector<const char*> names) {
    std::vector<View> views;
    for (int i = 0; i < int(names.size()); ++i)
        views.push_back({names[std::size_t(i)],
                         [property, i](QQuickWindow& main) { main.setProperty(property, i); }});
    // Has to be last: the views run in turn, so what gets scrolled is the tab with the highest
    // index.
    views.push_back(kAtTheEnd);
    return views;
}

// ---- The history ------------------------------------------------------------------------------

// The AI entry with dictionary fixes and a recording first: its header has every part.
inline std::vector<qorv::Entry> typical_history(const fs::path& base) {
    // Read once, so the entries keep exact distances from each other. They are listed newest
    // first, from one minute to three days back.
    const auto now = now_secs();
    // The two names must match the `.wav` fields below, which is what ties an entry to its file.
    write_recording(base, "mail.wav");
    write_recording(base, "notatka.wav");
    return {
        {.at = now - 60,
         .raw = "napisz do pana kowalskiego że spotkanie przesuwamy na czwartek godzina dziesiąta",
         .text = "Dzień dobry Panie Janie, uprzejmie informuję, że nasze spotkanie przesuwamy na "
                 "czwartek, godz. 10:00. Pozdrawiam serdecznie.",
         .fixes = 2,
         .audio_secs = 5.8f,
         .asr_ms = 620,
         .wav = "mail.wav",
         .mode = "Mail do klienta",
         .ai = "Gemini"},
        {.at = now - 120,
         .raw = "no to wysyłam jutro rano ofertę do klienta",
         .text = "no to wysyłam jutro rano ofertę do klienta",
         .audio_secs = 3.2f,
         .asr_ms = 410,
         .mode = "Surowy"},
        {.at = now - 86400,
         .raw = "wrzucam to na dok ploja i odpalam kubernetesa",
         .text = "wrzucam to na Dokploy i odpalam Kubernetes",
         .fixes = 2,
         .audio_secs = 4.1f,
         .asr_ms = 380,
         .wav = "notatka.wav",
         .mode = "Surowy"},
        {.at = now - 3 * 86400,
         .raw = "kupić mleko chleb i kawę",
         .text = "kupić mleko chleb i kawę",
         .audio_secs = 1.9f,
         .asr_ms = 240},
    };
}

// The long counterpart of the typical history. The first entry fills every field that the typical
// one does, with long texts and large figures, and the last is nothing but the unbroken word.
inline std::vector<qorv::Entry> long_history(const fs::path& base) {
    const auto now = now_secs();
    const std::string word = long_word();
    // Only the first two entries name a recording, so the others show the header without one.
    write_recording(base, "mail.wav");
    write_recording(base, "link.wav");
    return {
        {.at = now - 60,
         .raw = "wyślij link " + kAddress + " i hasło " + word,
         .text = "Dzień dobry, przesyłam dokumentację: " + kAddress + " oraz hasło " + word + ".",
         .fixes = 12,
         .audio_secs = 125.8f,
         .asr_ms = 12620,
         .wav = "mail.wav",
         .mode = kModeName,
         .ai = kModelName},
        {.at = now - 120,
         .raw = "link " + kAddress,
         .text = "Link: " + kAddress,
         .audio_secs = 3.2f,
         .asr_ms = 410,
         .wav = "link.wav",
         .mode = "Surowy"},
        {.at = now - 180,
         .raw = "wrzucam na dok ploja " + word,
         .text = "wrzucam na Dokploy " + word + " " + kAddress,
         .fixes = 1,
         .audio_secs = 4.1f,
         .asr_ms = 380,
         .mode = "Surowy"},
        {.at = now - 86400, .raw = word, .text = word, .audio_secs = 1.9f, .asr_ms = 240},
    };
}

// A mode of the long scenes: every text of its card long.
inline qorv::Mode long_mode(const qorv::Mode& base, int n) {
    // Starts from a copy, so the id, the provider and whatever else isn't replaced below stay
    // those of the built-in mode.
    qorv::Mode m = base;
    // The number keeps the names apart, as all the modes get the same long text: mode 2 ends in
    // "zadaniami 2".
    m.name = kModeName + " " + std::to_string(n);
    m.description = "Opis: " + kAddress + " " + long_word();
    m.instruction = "Instrukcja " + long_word() + " " + kAddress;
    return m;
}

// The custom provider renamed long, with a long address and default model.
inline void long_providers(qorv::Settings& s) {
    for (qorv::Provider& p : s.providers) {
        // Matched by id, so the order of the providers doesn't matter, and an id that isn't in the
        // list changes nothing.
        if (p.id == "custom") {
            p.name = kProviderName;
            p.base_url = kAddress;
            p.model = kModelName;
        }
        // This one keeps its own name and address; only its model is long.
        if (p.id == "openrouter") p.model = kModelName;
    }
}

// The last test of a provider answered with `models`.
inline void tested(const qorv_ui::State& state, const std::string& id, std::string message,
                   qorv::ProviderState status, std::vector<std::string> models) {
    // The temporary from `lock()` lives until the statement ends, so the lock covers the whole
    // insertion. A second result for the same id replaces the first. The page isn't redrawn from
    // here: the caller refreshes it after its last result.
    state->provider_status.lock()->insert_or_assign(
        id, qorv::ProviderStatus{std::move(message), status, std::move(models)});
}

// ---- The scenes of each page -------------------------------------------------------------------

inline std::vector<Scene> scenes(int page) {
    // Made once and captured by copy, since the lambdas are called when this variable is gone.
    const std::string word = long_word();
    switch (page) {
        case 0:  // the start page: the newest dictations and the hint
            return {{"typical",
                     [](qorv::AppStateInputs& in) { in.history = typical_history(in.base_dir); },
                     {},
                     {kAsOpened, kAtTheEnd}},
                    {"long",
                     [](qorv::AppStateInputs& in) {
                         // Also writes the recordings, so it relies on `base_dir` being set
                         // already.
                         in.history = long_history(in.base_dir);
                         long_providers(in.settings);
                     },
                     {},
                     {kAsOpened, kAtTheEnd}}};
        case 1: {  // the history: as it opens, with the widest header, with an editor open
            // Both scenes share these views. "editor" runs after "widest", so it opens its part
            // with the copy button already clicked and `playing_recording` still 0.
            const std::vector<View> views = {
                kAsOpened,
                {"widest",
                 [](QQuickWindow& main) {
                     gallery::click(main, "history_copy_button");
                     main.setProperty("playing_recording", 0);
                     gallery::click(main, "history_editor_part6");
                 }},
                {"editor",
                 [](QQuickWindow& main) { gallery::click(main, "history_editor_part5"); }},
                kAtTheEnd,
            };
            return {{"typical",
                     [](qorv::AppStateInputs& in) { in.history = typical_history(in.base_dir); },
                     {},
                     views},
                    {"long",
                     [](qorv::AppStateInputs& in) {
                         in.history = long_history(in.base_dir);
                         // Gives the mode the same name that the first entry of `long_history`
                         // carries, without the number that `long_mode` would add.
                         for (qorv::Mode& m : in.settings.modes)
                             if (m.id == "mail") m.name = kModeName;
                     },
                     {},
                     views}};
        }
        case 2: {  // the dictionary, each tab
            // The typical scene adds nothing of its own, so its tabs show the default dictionary.
            const auto views = tabs("dictionary_tab", {"pairs", "words", "pronunciations"});
            return {{"typical", {}, {}, views},
                    {"long",
                     [word](qorv::AppStateInputs& in) {
                         auto& d = in.settings.dictionary;
                         // Each insertion goes to the front, so the later one ends up first: the
                         // address pair, then the word pair, then the defaults. The long texts are
                         // thus at the top of the list, in view without scrolling.
                         d.pairs.insert(d.pairs.begin(), {word, kAddress, 12});
                         d.pairs.insert(d.pairs.begin(), {kAddress, word, 3});
                         d.words.insert(d.words.begin(), word);
                         d.words.insert(d.words.begin(), kAddress);
                         // The reader has a dictionary of its own, apart from the one above, so it
                         // needs its own long entries.
                         auto& say = in.settings.reader.dictionary;
                         say.insert(say.begin(), {word, kAddress});
                         say.insert(say.begin(), {kAddress, word});
                     },
                     {},
                     views}};
        }
        case 3: {  // the modes: "Mail do klienta" in the editor, its provider's models listed
            // Returns the scene's `set` function, with the choice between ordinary and long texts
            // fixed inside it.
            auto editor = [](bool long_texts) {
                return [long_texts](QQuickWindow& main, const qorv_ui::State&) {
                    // Selecting comes first and its queued work gets a turn, so the values set
                    // below are written after it and stay on the page.
                    invoke(main, "mode_selected", 2);
                    QTest::qWait(0);
                    QStringList names = {"gemini-2.5-flash", "gemini-2.5-pro",
                                         "gemini-2.0-flash-lite"};
                    // Placed in front, so the long name is the first one in the list.
                    if (long_texts) names.prepend(QString::fromStdString(kModelName));
                    main.setProperty("provider_models", names);
                    // The ordinary text counts the three names above; the long one is an error
                    // message that ends in the address.
                    main.setProperty("provider_models_status",
                                     long_texts
                                         ? QString::fromStdString("Nie udało się: " + kAddress)
                                         : QString("3 modele"));
                    if (long_texts)
                        main.setProperty("capture_notice",
                                         QString::fromStdString("Skrót zajęty: " + kModeName));
                };
            };
            const std::vector<View> views = {
                kAsOpened,
                {"capture",
                 [](QQuickWindow& main) {
                     // One more than the index of the mode in the editor: with `editor_mode_index`
                     // at 2 the slot becomes 3.
                     main.setProperty("capture_slot",
                                      main.property("editor_mode_index").toInt() + 1);
                 }},
                kAtTheEnd,
            };
            return {{"typical",
                     [](qorv::AppStateInputs& in) {
                         // Index 2 has to be the mode that `editor` selects, and the default
                         // settings must hold at least three modes.
                         in.settings.modes[2].provider = "gemini";
                         in.settings.modes[2].model = "gemini-2.5-flash";
                     },
                     editor(false), views},
                    {"long",
                     [](qorv::AppStateInputs& in) {
                         long_providers(in.settings);
                         for (int i = 0; i < int(in.settings.modes.size()); ++i)
                             in.settings.modes[std::size_t(i)] =
                                 long_mode(in.settings.modes[std::size_t(i)], i);
                         // "Mail do klienta" is sent to the long-named provider.
                         in.settings.modes[2].provider = "custom";
                         // The same name that `long_providers` gives the custom provider and that
                         // `editor` puts first in the model list.
                         in.settings.modes[2].model = kModelName;
                     },
                     editor(true), views}};
        }
        case 4: {  // the reader: five voices; long names, a long text and speeds beyond range
            const char* ids[] = {"vits-piper-pl_PL-gosia-medium", "vits-piper-pl_PL-darkman-medium",
                                 "vits-piper-pl_PL-jarvis_wg_glos-medium",
                                 "vits-piper-pl_PL-mc_speech-medium",
                                 "vits-piper-pl_PL-zenski_wg_glos-medium"};
            // The array is captured by value, which copies its pointers; the ids themselves are
            // literals and outlive the lambda.
            auto voices = [ids](qorv::AppStateInputs& in) {
                for (const char* id : ids) install_voice(in.base_dir, id);
            };
            return {
                {"typical", voices, {}, {kAsOpened, kAtTheEnd}},
                {"long",
                 [voices, word](qorv::AppStateInputs& in) {
                     // The long scene installs the same five voices, so the two differ only in
                     // texts and settings.
                     voices(in);
                     for (qorv::Item& i : in.catalog)
                         if (i.kind == "voice") {
                             // Added to the item's own name, so the voices can still be told
                             // apart.
                             i.name = i.name + " " + word;
                             i.note = "Głos " + kAddress;
                         }
                     in.settings.reader.speed = 3.0f;
                     in.settings.reader.volume = 2.0f;
                     in.settings.reader.paragraph_pause = 9.0f;
                     in.settings.reader.params.noise_scale = 0.0f;
                 },
                 [word](QQuickWindow& main, const qorv_ui::State&) {
                     // The text belongs to the item and not to the state, so it can only be set
                     // once the page shows. Without an item of this name the step does nothing.
                     if (QQuickItem* box = gallery::named(main.contentItem(), "reader_text_box"))
                         box->setProperty("text", QString::fromStdString(kAddress + " " + word));
                 },
                 {kAsOpened, kAtTheEnd}}};
        }
        case 5: {  // the models page: two installed speech models
            auto models = [](bool long_texts) {
                return [long_texts](qorv::AppStateInputs& in) {
                    const std::string suffix = long_texts ? " " + kModelName : "";
                    // The id ties three things together: this catalog item, the folder of files
                    // written below, and the model chosen in the settings.
                    in.catalog.push_back(item("model-a", "asr", "Parakeet TDT 0.6B v3" + suffix,
                                              long_texts ? kProviderName : "NVIDIA", ""));
                    in.catalog.push_back(
                        item("model-b", "asr", "Whisper Small" + suffix, "OpenAI", ""));
                    install_speech_model(in.base_dir, "model-a");
                    install_speech_model(in.base_dir, "model-b");
                    in.settings.asr_model = "model-a";
                    if (long_texts) {
                        long_providers(in.settings);
                        // Sends a mode to the provider that was just given the long name, address
                        // and model.
                        in.settings.modes[2].provider = "custom";
                    }
                };
            };
            return {{"typical", models(false), {}, {kAsOpened, kAtTheEnd}},
                    {"long",
                     models(true),
                     [](QQuickWindow& main, const qorv_ui::State&) {
                         main.setProperty("asr_status_text",
                                          QString::fromStdString("Błąd modelu: " + kAddress));
                     },
                     {kAsOpened, kAtTheEnd}}};
        }
        case 6: {  // the settings: a tested provider with its models, a failed one
            auto statuses = [](bool long_texts) {
                return [long_texts](QQuickWindow& main, const qorv_ui::State& state) {
                    // Three models are listed to agree with the "3 modele" in the message.
                    tested(state, "gemini", "Działa · 3 modele", qorv::ProviderState::Working,
                           {"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash-lite"});
                    if (long_texts) {
                        tested(state, "openrouter", "Działa · 2 modele",
                               qorv::ProviderState::Working, {kModelName, "openai/gpt-4o-mini"});
                        // A failed test leaves no models, so the list is empty and the long
                        // message stands alone.
                        tested(state, "custom",
                               "Nie udało się połączyć: " + kAddress + " " + long_word(),
                               qorv::ProviderState::Failed, {});
                    }
                    // The results were written only to the state, so the page has to be rebuilt
                    // from it; this comes after the last of them.
                    qorv_ui::refresh_modes_page(qorv_ui::WeakWindow(&main), state);
                };
            };
            return {{"typical",
                     [](qorv::AppStateInputs& in) { in.key_status["gemini"] = true; },
                     statuses(false),
                     {kAsOpened, kAtTheEnd}},
                    {"long",
                     [](qorv::AppStateInputs& in) {
                         in.key_status["gemini"] = true;
                         long_providers(in.settings);
                         // Picked by position, unlike in `long_providers`, so the settings need at
                         // least two providers. It puts a long address on a second one if this
                         // isn't the custom one.
                         in.settings.providers[1].base_url = kAddress;
                     },
                     statuses(true),
                     {kAsOpened, kAtTheEnd}}};
        }
        case 7: {  // the catalog, each tab
            const auto views = tabs("catalog_category", {"speech", "voices", "text"});
            return {{"typical", {}, {}, views},
                    {"long",
                     [word](qorv::AppStateInputs& in) {
                         for (qorv::Item& i : in.catalog) {
                             // The name is extended but the author and note are replaced. The id
                             // and kind stay, so each item keeps its tab.
                             i.name = i.name + " " + kModelName;
                             i.author = kProviderName;
                             i.note = "Opis " + word + " " + kAddress;
                         }
                     },
                     {},
                     views}};
        }
        // Taken for 8 and also for any number that has no case above.
        default:  // the welcome screen
            return {{"typical", {}, {}, {kAsOpened, kAtTheEnd}},
                    {"long",
                     [word](qorv::AppStateInputs& in) {
                         for (qorv::Item& i : in.catalog) {
                             i.name = i.name + " " + kModelName;
                             i.author = kProviderName;
                             i.note = "Opis " + word + " " + kAddress;
                         }
                     },
                     {},
                     {kAsOpened, kAtTheEnd}}};
    }
}

}  // namespace layout
