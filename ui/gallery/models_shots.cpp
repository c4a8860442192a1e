// The models page's screens for window_gallery: its lists set from hand-made rows through the
// same apply steps the logic posts, the speech model's status line set directly.
#include <QVariant>
#include <string>
#include <vector>

#include "actions/catalog_actions.h"
#include "actions/modes_actions.h"
#include "page_shots.h"

namespace {

// A row for an installed model. Quality and speed are given as fractions, such as 0.92 and 0.75.
qorv::ModelRow model(std::string id, std::string name, std::string author, std::string size,
                     float quality, float speed) {
    qorv::ModelRow r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.author = std::move(author);
    r.size = std::move(size);
    r.quality = quality;
    r.speed = speed;
    r.installed = true;
    return r;
}

// The speech model in use.
qorv::ModelRow parakeet() {
    // Starts as an ordinary installed row; only the flag below marks it as the one in use.
    qorv::ModelRow r =
        model("parakeet-v3", "Parakeet TDT 0.6B v3", "NVIDIA", "640 MB", 0.92f, 0.75f);
    r.active = true;
    return r;
}

// Fills only the list of installed speech models and leaves the other lists of `CatalogLists` at
// their defaults. The status line isn't derived from the rows, so the caller must pass a text that
// fits them.
void show_models(QQuickWindow& main, std::vector<qorv::ModelRow> rows, const char* status) {
    qorv::CatalogLists lists;
    lists.installed_speech = std::move(rows);
    qorv_ui::apply_catalog_lists(main, lists);
    main.setProperty("asr_status_text", status);
}

qorv::ProviderRow provider(std::string name, bool local, std::string base_url, bool key_saved,
                           std::string model, int status) {
    qorv::ProviderRow r;
    r.name = std::move(name);
    r.local = local;
    r.base_url = std::move(base_url);
    r.key_saved = key_saved;
    r.model = std::move(model);
    // The cast checks nothing, so the number has to be a value of the enum. The rows here use 0, 1
    // and 2.
    r.status = qorv::ProviderState(status);
    return r;
}

// The built-in modes, "Mail do klienta" sent to Gemini; with `offline` the switch is on.
void show_modes(QQuickWindow& main, bool offline) {
    qorv::ModesPageData page;
    // The flag beside each text is true only for the mode whose text leaves the computer, and with
    // `offline` it is false there too.
    page.privacy_lines = {
        {"Głos zawsze rozpoznawany na tym komputerze. Nagrania nie wychodzą nigdzie.", false},
        {"Surowy: nic nie wychodzi z komputera.", false},
        {"Lekki szlif: model lokalny (Wbudowany (w aplikacji)), nic nie wychodzi.", false},
        {"Mail do klienta: sam tekst idzie do Google Gemini, bo tak ustawiłeś.", !offline},
    };
    // Adds a fifth line after the four above, which stay in the list.
    if (offline)
        page.privacy_lines.push_back(
            {"Tryb offline: nic nie wychodzi. Tryby AI wklejają surowy "
             "tekst, katalog się nie odświeża.",
             false});
    page.provider_rows = {
        provider("Wbudowany (w aplikacji)", true, "", false, "", 0),
        provider("Lokalnie (Ollama / LM Studio)", true, "http://localhost:11434/v1", false, "", 1),
        provider("Google Gemini", false, "", true, "gemini-2.5-flash", offline ? 2 : 1),
        provider("Claude", false, "", true, "", 0),
        provider("OpenRouter", false, "", false, "", 0),
    };
    qorv_ui::apply_modes_page(main, page);
    // Set on both paths, to false as well as true, so a screen doesn't inherit the switch from the
    // one shown before it.
    main.setProperty("offline", offline);
}

// Constructing this object hands over the screens, so it happens during static initialization,
// without a call from elsewhere. Each screen fills the lists itself and doesn't depend on the
// order they are shown in.
const gallery::PageShots shots(
    "models", 5,
    {
        {"empty",
         [](QQuickWindow& main) {
             // No rows at all, with a status line that says the model is missing.
             show_models(main, {}, "Brak modelu parakeet-v3 · pobierz w Katalogu");
             show_modes(main, false);
         }},
        {"models",
         [](QQuickWindow& main) {
             qorv::ModelRow active = parakeet();
             // A model can be in use and busy at the same time: `parakeet` has set `active`
             // already. The progress of 0.5 agrees with the text, 3 of 6.
             active.downloading = true;
             active.progress = 0.5f;
             active.progress_text = "Testuję 3/6…";
             qorv::ModelRow other =
                 model("whisper-turbo", "Whisper Large v3 Turbo", "OpenAI", "1,6 GB", 0.88f, 0.4f);
             other.status = "Twoje nagrania (6): 7% różnic · śr. 1,4 s";
             show_models(main, {active, other}, "Parakeet TDT 0.6B v3 · lokalnie");
             show_modes(main, false);
         }},
        {"offline",
         [](QQuickWindow& main) {
             show_models(main, {parakeet()}, "Parakeet TDT 0.6B v3 · lokalnie");
             show_modes(main, true);
         }},
        {"providers",
         [](QQuickWindow& main) {
             // Sets the models and the offline switch first; the provider rows and privacy lines
             // from `show_modes` are then replaced by the page applied below.
             show_models(main, {parakeet()}, "Parakeet TDT 0.6B v3 · lokalnie");
             show_modes(main, false);
             qorv::ModesPageData page;
             // The long address has no spaces to break at, and its row shows how the layout copes
             // with it.
             page.provider_rows = {
                 provider("Wbudowany (w aplikacji)", true, "", false, "", 0),
                 provider("Lokalny serwer w biurze", true,
                          "http://serwer-modeli-w-biurze.firma.example.internal:11434/v1/"
                          "bardzo/dluga/sciezka/do/zgodnego/api",
                          false, "", 2),
                 provider("Google Gemini", false, "", true, "gemini-2.5-flash", 1),
                 provider("Claude", false, "", true, "claude-haiku-4-5", 0),
                 provider("Własny (zgodny z OpenAI)", false, "", false, "", 0),
             };
             page.privacy_lines = {
                 {"Głos zawsze rozpoznawany na tym komputerze. Nagrania nie "
                  "wychodzą nigdzie.",
                  false}};
             qorv_ui::apply_modes_page(main, page);
         }},
    });

}  // namespace
