// needs: qml ui
// The modes page's logic through its window callbacks: the cards, provider rows and privacy
// lines it builds, the editor it fills, and the saves, deletes, captures and tests it runs.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <functional>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "dictation/hotkey.h"
#include "llm/llm.h"
#include "net/http.h"
#include "bridge/list_models.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "actions/modes_actions.h"
#include "root_util.h"
#include "records/settings_json.h"
#include "test_util.h"
#include "window_rows.h"
#include "actions/wiring.h"

namespace {

using qorv::Binding;
using qorv::Entry;
using qorv::Mode;
using qorv::Settings;
using testutil::TempDir;

// Default settings with both dictionaries emptied. The modes and providers stay at their defaults,
// and the expected names, hotkey labels and row places in the tests below depend on them.
Settings base_settings(bool offline = false) {
    Settings s = qorv::default_settings();
    s.dictionary = {};
    s.reader.dictionary = {};
    s.offline = offline;
    return s;
}

// Makes one entry per recognition time and keeps the order given. The first number stands for the
// newest entry, which matters when a test has more entries than the average takes in.
std::vector<Entry> history_of(std::vector<std::uint64_t> asr_ms) {
    std::vector<Entry> h;
    for (auto ms : asr_ms) h.push_back({.at = 1000, .raw = "r", .text = "t", .asr_ms = ms});
    return h;
}

// Finds a provider's place by its id, so tests need not fix the order of the list. An unknown id
// marks the test as failed but still returns 0, because ADD_FAILURE does not leave the function.
std::size_t provider_index(const Settings& s, const std::string& id) {
    for (std::size_t i = 0; i < s.providers.size(); ++i)
        if (s.providers[i].id == id) return i;
    ADD_FAILURE() << "no provider " << id;
    return 0;
}

// A real window wired to a state that lives in its own temporary directory. Handlers act on ctx
// and tests read the result from window properties or from the saved settings file. The hotkey
// step captures this, so the object has to stay at its address while the handlers are connected.
struct ModesPage {
    TempDir dir;
    qmltest::RootWindow root{qorv_ui::kMainWindowUrl};
    qorv_ui::ModesContext ctx;
    // Counts rewrites of the hotkey table, so a test can tell that a change caused exactly one and
    // a refused action none.
    int installs = 0;

    // The prepare function gets the base directory before the state is made and before the first
    // refresh, so files it writes there are already visible when the page is first built.
    explicit ModesPage(Settings settings = base_settings(), std::vector<Entry> history = {},
                       std::function<void(const std::filesystem::path& base)> prepare = {}) {
        qorv_ui::open_ui_context();
        // The offline switch of the HTTP layer and the capture slot belong to the whole process,
        // not to this page. An earlier test may have left them set, so both start from a known
        // value.
        qorv::http::set_offline(false);
        qorv::capture_slot.store(0);
        if (prepare) prepare(dir.path());
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = std::move(settings);
        in.history = std::move(history);
        ctx.state = qorv::make_app_state(std::move(in));
        // The context holds the window weakly, so it can outlive it. The last test destroys the
        // window and goes on calling steps with this same context.
        ctx.main = qorv_ui::WeakWindow(root.window.get());
        ctx.data_dir = dir.path();
        ctx.save = qmltest::saver_into(dir.path());
        // Counts the call and then does the real work. Without the forwarded call the tests that
        // read hotkey_table() would see an old table.
        ctx.install_hotkey_bindings = [this](const Settings& s) {
            ++installs;
            qorv::install_hotkey_bindings(s);
        };
        // Answers with the same key for whichever provider is asked, so no test needs a stored
        // key.
        ctx.keys = [](const std::string&) { return std::optional<std::string>("k-test"); };
        // Connects the handlers by signal name. A name that cannot be connected is reported here,
        // rather than later as a step that silently did nothing.
        for (auto& [name, handler] : qorv_ui::mode_callbacks(ctx))
            EXPECT_TRUE(qorv_ui::connect_callback(root.window.get(), name, handler)) << name;
        refresh();
    }
    // A test may end with a capture still running. Clearing the slot keeps it from reaching
    // whatever runs next in the process.
    ~ModesPage() { qorv::capture_slot.store(0); }

    QQuickWindow* w() { return root.window.get(); }
    // Rebuilds the page data and then loads mode 0 into the editor. A test that wants another mode
    // has to select it after this call, since any earlier selection is replaced.
    void refresh() {
        qorv_ui::refresh_modes_page(ctx.main, ctx.state);
        qorv_ui::load_mode_into_editor(ctx.main, ctx.state, 0);
        root.settle();
    }
    QString text(const char* property) { return w()->property(property).toString(); }
    // Reads the settings back from the directory, so an expectation on it proves that the change
    // was written and not just held in memory.
    qorv::Settings saved() { return qmltest::saved_settings(dir.path()); }
    // Building the page writes no settings file, so its absence later shows that the steps run so
    // far saved nothing.
    bool has_settings_file() { return std::filesystem::exists(dir.path() / "settings.json"); }
    std::vector<QVariant> column(const char* property, const char* role) {
        return qmltest::list_column(w(), property, role);
    }
    std::vector<std::string> texts(const char* property, const char* role) {
        return qmltest::list_texts(w(), property, role);
    }
    // Invokes the signal by name and then lets the event loop run, so queued updates have landed
    // before the caller looks. The ASSERT leaves this helper alone: the calling test carries on
    // after a failure.
    void emit_signal(const char* name, QGenericArgument a = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(w(), name, a)) << name;
        root.settle();
    }
    // Waits for posted worker results until `done` holds or 15 s pass.
    bool wait_for(const std::function<bool()>& done) {
        // 1500 rounds of 10 ms make up the limit. Events are handled before the condition is
        // checked, so a condition that an old text already meets ends the wait after one round.
        // Callers must make sure the old text is gone first.
        for (int i = 0; i < 1500; ++i) {
            root.settle(10);
            if (done()) return true;
        }
        return false;
    }
};

TEST(ModesActions, ModeCardsSummaryAndLatencyTable) {
    // In the rows below kind 0 is a plain mode, 1 the built-in provider, 2 a cloud provider, and 3
    // an AI mode with no usable provider. An empty latency means that the card promises no time.
    struct Card {
        int kind;
        std::string place;
        std::string latency;
    };
    struct Row {
        const char* name;
        std::function<void(Settings&)> change;
        std::vector<std::uint64_t> asr_ms;
        std::vector<Card> cards;
        std::string summary;
        bool active;
    };
    const Card ai_unset{3, "wybierz model AI", ""};
    const Card ai_offline{3, "offline: wklei surowy", ""};
    // Returns a settings change that can be stored in a row and run later. It captures by copy
    // because the arguments are gone by then. Leaving out the model sets the mode's model to an
    // empty string.
    auto use = [](std::size_t mode, const char* provider, const char* model = "") {
        return [=](Settings& s) {
            s.modes[mode].provider = provider;
            s.modes[mode].model = model;
        };
    };
    // The plain card shows the average recognition time in seconds with one decimal, never below
    // 0.3, and 1.0 for an empty history. So 100 and 200 ms average 0.15 s and show as 0,3, while
    // 2500 ms shows as 2,5. Cards with a provider show a fixed range whatever the history holds.
    const std::vector<Row> rows = {
        {"empty history, offline",
         [](Settings& s) { s.offline = true; },
         {},
         {{0, "lokalnie", "ok. 1,0 s"}, ai_offline, ai_offline, ai_offline},
         "Tryb offline",
         false},
        {"empty history, online",
         {},
         {},
         {{0, "lokalnie", "ok. 1,0 s"}, ai_unset, ai_unset, ai_unset},
         "Tryby AI: nieustawione",
         false},
        {"fast average floors at 0.3",
         {},
         {100, 200},
         {{0, "lokalnie", "ok. 0,3 s"}, ai_unset, ai_unset, ai_unset},
         "Tryby AI: nieustawione",
         false},
        {"0.46 s, only the newest 20 count",
         {},
         [] {
             // Twenty entries of 460 ms come first, then one of 90000 ms as the oldest. The newest
             // twenty average 0.46 s, shown as 0,5. With the last one counted, the average would
             // be 99200 / 21, about 4724 ms, and the card would show 4,7.
             std::vector<std::uint64_t> v(20, 460);
             v.push_back(90000);
             return v;
         }(),
         {{0, "lokalnie", "ok. 0,5 s"}, ai_unset, ai_unset, ai_unset},
         "Tryby AI: nieustawione",
         false},
        {"cloud without any model",
         use(1, "claude"),
         {2500},
         {{0, "lokalnie", "ok. 2,5 s"},
          {2, "Claude przez API · wybierz model", "2–5 s"},
          ai_unset,
          ai_unset},
         "AI: Claude",
         true},
        {"cloud with the provider's model",
         [&](Settings& s) {
             // This leaves the mode's own model empty, so the provider's model has to fill in.
             // That is why the card drops the request to choose a model that the row before it
             // shows.
             use(1, "claude")(s);
             s.providers[provider_index(s, "claude")].model = "claude-haiku";
         },
         {},
         {{0, "lokalnie", "ok. 1,0 s"}, {2, "Claude przez API", "2–5 s"}, ai_unset, ai_unset},
         "AI: Claude",
         true},
        {"built-in provider",
         use(2, "builtin"),
         {},
         {{0, "lokalnie", "ok. 1,0 s"}, ai_unset, {1, "Wbudowany lokalnie", "2–6 s"}, ai_unset},
         "AI: Wbudowany",
         true},
        {"built-in provider offline",
         [&](Settings& s) {
             // Offline, a mode with the built-in provider keeps its kind 1 and its time range and
             // changes just the place text. Modes without a provider stay at kind 3 with no time.
             use(2, "builtin")(s);
             s.offline = true;
         },
         {},
         {{0, "lokalnie", "ok. 1,0 s"},
          ai_offline,
          {1, "offline: wklei surowy", "2–6 s"},
          ai_offline},
         "Tryb offline",
         false},
        {"two Gemini modes and the built-in one",
         [&](Settings& s) {
             // Modes 1 and 3 share a provider, with the built-in one between them. The summary
             // names a provider once, at its first use, which gives Gemini and then Wbudowany. It
             // uses the short name, while the card has the full one.
             use(1, "gemini", "gemini-2.5-flash")(s);
             use(2, "builtin")(s);
             use(3, "gemini", "gemini-2.5-flash")(s);
         },
         {},
         {{0, "lokalnie", "ok. 1,0 s"},
          {2, "Google Gemini przez API", "2–5 s"},
          {1, "Wbudowany lokalnie", "2–6 s"},
          {2, "Google Gemini przez API", "2–5 s"}},
         "AI: Gemini, Wbudowany",
         true},
        {"provider removed from the list",
         [&](Settings& s) {
             // The mode still holds the id "claude", but nothing in the list matches it. Such a
             // mode counts as one without a provider.
             use(1, "claude")(s);
             s.providers.clear();
         },
         {},
         {{0, "lokalnie", "ok. 1,0 s"}, ai_unset, ai_unset, ai_unset},
         "Tryby AI: nieustawione",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings s = base_settings();
        // An empty pair of braces in a row makes an empty std::function, and calling that would
        // throw.
        if (row.change) row.change(s);
        ModesPage p(s, history_of(row.asr_ms));
        auto kinds = p.column("mode_rows", "kind");
        auto places = p.texts("mode_rows", "place");
        auto latencies = p.texts("mode_rows", "latency");
        // The loop indexes three columns by the card's number, so a wrong count has to end the
        // test here instead of reading past the end.
        ASSERT_EQ(kinds.size(), row.cards.size());
        for (std::size_t i = 0; i < row.cards.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kinds[i].toInt(), row.cards[i].kind);
            EXPECT_EQ(places[i], row.cards[i].place);
            EXPECT_EQ(latencies[i], row.cards[i].latency);
        }
        // Names and hotkey labels are the same for every row, because neither the provider nor the
        // offline switch may change them.
        EXPECT_EQ(p.texts("mode_rows", "name"),
                  (std::vector<std::string>{"Surowy", "Lekki szlif", "Mail do klienta",
                                            "Prompt dla AI"}));
        EXPECT_EQ(p.texts("mode_rows", "hotkey_label"),
                  (std::vector<std::string>{"Ctrl + Space", "Ctrl + Shift + Space",
                                            "Ctrl + Alt + M", "Ctrl + Alt + P"}));
        EXPECT_EQ(p.text("ai_modes_summary").toStdString(), row.summary);
        EXPECT_EQ(p.w()->property("ai_modes_active").toBool(), row.active);
        EXPECT_EQ(p.text("dictate_hotkey_label").toStdString(), "Ctrl + Space");
        EXPECT_EQ(p.text("read_hotkey_label").toStdString(), "Ctrl + Shift");
    }
}

TEST(ModesActions, PrivacyLines) {
    // Each expected line is a text with its outbound flag, which is true when text would leave the
    // computer.
    struct Row {
        const char* name;
        std::function<void(Settings&)> change;
        std::vector<std::pair<std::string, bool>> lines;
    };
    const std::string voice =
        "Głos zawsze rozpoznawany na tym komputerze. Nagrania nie wychodzą nigdzie.";
    const std::string offline_line =
        "Tryb offline: nic nie wychodzi. Tryby AI wklejają surowy tekst, katalog się nie "
        "odświeża.";
    // Sets up modes 1 and 3 and leaves mode 2 as an AI mode without a provider. Mode 2 then has no
    // line of its own, so the expected lists skip it.
    auto cloud_and_local = [](Settings& s) {
        s.modes[1].provider = "claude";
        s.modes[3].provider = "local";
    };
    // The lines keep a fixed order: voice, the plain modes joined in one line, one line per AI
    // mode with a provider in mode order, and the offline notice last. With no plain mode, the
    // joined line is left out altogether instead of appearing without names.
    const std::vector<Row> rows = {
        {"online, providers unset",
         {},
         {{voice, false}, {"Surowy: nic nie wychodzi z komputera.", false}}},
        {"cloud and local online",
         cloud_and_local,
         {{voice, false},
          {"Surowy: nic nie wychodzi z komputera.", false},
          {"Lekki szlif: sam tekst idzie do Claude, bo tak ustawiłeś.", true},
          {"Prompt dla AI: model lokalny (Lokalnie (Ollama / LM Studio)), nic nie wychodzi.",
           false}}},
        {"cloud and local offline",
         [&](Settings& s) {
             // Going offline leaves the wording of the cloud line alone but turns its flag to
             // false, since nothing is sent. The offline notice is added at the end.
             cloud_and_local(s);
             s.offline = true;
         },
         {{voice, false},
          {"Surowy: nic nie wychodzi z komputera.", false},
          {"Lekki szlif: sam tekst idzie do Claude, bo tak ustawiłeś.", false},
          {"Prompt dla AI: model lokalny (Lokalnie (Ollama / LM Studio)), nic nie wychodzi.",
           false},
          {offline_line, false}}},
        {"two plain modes, every AI mode",
         [](Settings& s) {
             // Without its AI step, mode 1 moves into the shared plain line, after Surowy and
             // separated by a comma.
             s.modes[1].ai = false;
             s.modes[2].provider = "gemini";
         },
         {{voice, false},
          {"Surowy, Lekki szlif: nic nie wychodzi z komputera.", false},
          {"Mail do klienta: sam tekst idzie do Google Gemini, bo tak ustawiłeś.", true}}},
        {"no plain mode", [](Settings& s) { s.modes.erase(s.modes.begin()); }, {{voice, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings s = base_settings();
        if (row.change) row.change(s);
        ModesPage p(s);
        auto texts = p.texts("privacy_lines", "text");
        auto flags = p.column("privacy_lines", "outbound");
        std::vector<std::pair<std::string, bool>> got;
        for (std::size_t i = 0; i < texts.size(); ++i)
            got.emplace_back(texts[i], flags[i].toBool());
        EXPECT_EQ(got, row.lines);
    }
}

// With no modes the page still has to build, even though it loads mode 0 into the editor. The
// dictation label is then empty, not "brak", which is the label of a mode that exists but has no
// hotkey.
TEST(ModesActions, NoModesAtAll) {
    Settings s = base_settings();
    s.modes.clear();
    ModesPage p(s);
    EXPECT_TRUE(p.column("mode_rows", "name").empty());
    EXPECT_EQ(p.text("dictate_hotkey_label"), "");
    // The voice line does not depend on the modes, so it is the one that stays.
    EXPECT_EQ(p.texts("privacy_lines", "text").size(), 1u);
    EXPECT_EQ(p.text("ai_modes_summary"), "Tryby AI: nieustawione");
}

TEST(ModesActions, ProviderRows) {
    Settings s = base_settings();
    // The list of built-in models takes its names from the folders under models/llm, not from the
    // files. The file bielik-1.5b/model.gguf therefore appears as bielik-1.5b.
    ModesPage p(s, {}, [](const std::filesystem::path& base) {
        testutil::write_file(base / "models" / "llm" / "bielik-1.5b" / "model.gguf", "GGUF");
        testutil::write_file(base / "models" / "llm" / "qwen-0.5b" / "q.gguf", "GGUF");
    });
    EXPECT_EQ(p.texts("provider_rows", "badge_text"),
              (std::vector<std::string>{"W", "L", "G", "A", "OR", "API"}));
    // QVariant values are turned into plain bools first, so the whole column can be compared in
    // one expectation and a failure prints all of it.
    std::vector<bool> editable;
    for (const auto& v : p.column("provider_rows", "url_editable")) editable.push_back(v.toBool());
    EXPECT_EQ(editable, (std::vector<bool>{false, true, false, false, false, true}));
    auto notes = p.texts("provider_rows", "note");
    // Before any check has been stored, the built-in row explains itself and the local row has no
    // note.
    EXPECT_EQ(notes[0], "Działa w aplikacji, bez internetu i bez klucza.");
    EXPECT_EQ(notes[1], "");
    auto models = p.column("provider_rows", "models");
    EXPECT_EQ(models[0].toStringList(), (QStringList{"bielik-1.5b", "qwen-0.5b"}));
    EXPECT_TRUE(models[2].toStringList().isEmpty());

    // Stored outcomes and keys show up at the next refresh.
    p.ctx.state->provider_status.lock()->insert_or_assign(
        "builtin",
        qorv::ProviderStatus{
            .message = "Sprawdzone", .state = qorv::ProviderState::Working, .models = {"x"}});
    // The temporary returned by lock() ends with its statement, so nothing is held when refresh
    // reads the same map.
    p.ctx.state->provider_status.lock()->insert_or_assign(
        "gemini",
        qorv::ProviderStatus{
            .message = "HTTP 401", .state = qorv::ProviderState::Failed, .models = {"g1", "g2"}});
    p.ctx.state->key_status.lock()->insert_or_assign("gemini", true);
    p.ctx.state->key_status.lock()->insert_or_assign("claude", false);
    p.refresh();
    notes = p.texts("provider_rows", "note");
    EXPECT_EQ(notes[0], "Sprawdzone");
    EXPECT_EQ(notes[2], "HTTP 401");
    auto status = p.column("provider_rows", "status");
    // As the column gives them, 1 is a working provider, 2 a failed one and 0 one with no stored
    // outcome.
    EXPECT_EQ(status[0].toInt(), 1);
    EXPECT_EQ(status[2].toInt(), 2);
    EXPECT_EQ(status[3].toInt(), 0);
    models = p.column("provider_rows", "models");
    // The built-in row goes on listing the folders on disk although its stored outcome names a
    // model "x". For Gemini the list does come from the stored outcome, even a failed one.
    EXPECT_EQ(models[0].toStringList(), (QStringList{"bielik-1.5b", "qwen-0.5b"}));
    EXPECT_EQ(models[2].toStringList(), (QStringList{"g1", "g2"}));
    std::vector<bool> keys;
    for (const auto& v : p.column("provider_rows", "key_saved")) keys.push_back(v.toBool());
    // The mark follows the key_status map, where a missing entry counts the same as false. The
    // fixture's key lookup would give a key for each of these providers, so the row cannot be
    // taking its answer from there.
    EXPECT_EQ(keys, (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(p.texts("provider_rows", "name")[3], "Claude");
    EXPECT_EQ(p.texts("provider_rows", "base_url")[3], "https://api.anthropic.com/v1");

    // A page whose directory has no models: the built-in row now tells the user to download one.
    ModesPage empty;
    EXPECT_EQ(empty.texts("provider_rows", "note")[0],
              "Pobierz model w Katalogu, zakładka „Modele tekstowe”.");
}

TEST(ModesActions, LoadingModesIntoTheEditor) {
    Settings s = base_settings();
    s.modes[1].provider = "gemini";
    s.modes[1].model = "gemini-2.5-flash";
    // An id that no provider in the list has, so the editor has no place to show for it.
    s.modes[2].provider = "gone";
    ModesPage p(s);
    p.ctx.state->provider_status.lock()->insert_or_assign(
        "gemini",
        qorv::ProviderStatus{
            .message = "", .state = qorv::ProviderState::Working, .models = {"g1", "g2"}});
    // Leftovers from earlier work in the editor. Loading a mode has to clear both, or they would
    // seem to belong to the new mode.
    p.w()->setProperty("editor_saved_text", "Zapisano");
    p.w()->setProperty("editor_test_result", "stare");

    p.emit_signal("mode_selected", Q_ARG(int, 1));
    EXPECT_EQ(p.w()->property("editor_mode_index").toInt(), 1);
    EXPECT_EQ(p.text("editor_name"), "Lekki szlif");
    // The editor holds the provider as a place in the settings' list, not as an id.
    EXPECT_EQ(p.w()->property("editor_provider").toInt(), int(provider_index(s, "gemini")));
    EXPECT_EQ(p.text("editor_model"), "gemini-2.5-flash");
    EXPECT_EQ(p.text("editor_hotkey_label"), "Ctrl + Shift + Space");
    EXPECT_FALSE(p.w()->property("editor_no_ai").toBool());
    EXPECT_EQ(p.text("editor_saved_text"), "");
    EXPECT_EQ(p.text("editor_test_result"), "");
    EXPECT_EQ(p.w()->property("provider_models").toStringList(), (QStringList{"g1", "g2"}));

    p.emit_signal("mode_selected", Q_ARG(int, 2));
    // A place of -1 has two readings: the provider may be unknown or the mode may have no AI.
    // editor_no_ai tells them apart, and here it stays false because the mode still has its AI
    // step.
    EXPECT_EQ(p.w()->property("editor_provider").toInt(), -1);
    EXPECT_FALSE(p.w()->property("editor_no_ai").toBool());
    EXPECT_TRUE(p.w()->property("provider_models").toStringList().isEmpty());

    // 4 is the first index past the four modes. A selection outside the list leaves the editor on
    // mode 2 instead of emptying it or moving it to a nearby mode.
    for (int index : {4, -1, 1000}) {
        SCOPED_TRACE(index);
        p.emit_signal("mode_selected", Q_ARG(int, index));
        EXPECT_EQ(p.w()->property("editor_mode_index").toInt(), 2);
        EXPECT_EQ(p.text("editor_name"), "Mail do klienta");
    }
    // Selecting modes is viewing, so it must not write the settings.
    EXPECT_FALSE(p.has_settings_file());
}

TEST(ModesActions, SavingTheEditor) {
    Settings s = base_settings();
    // The empty verb lets the second row show the default being filled in. The provider set on
    // mode 2 lets the third row show it being dropped.
    s.modes[1].verb = "";
    s.modes[2].provider = "claude";
    const int claude = int(provider_index(s, "claude"));
    struct Row {
        const char* name;
        int index;
        QString editor_name, instruction, model;
        int place;
        // Expected mode afterwards.
        std::string name_after, instruction_after, model_after, provider_after, verb_after;
        bool ai_after;
        bool editor_no_ai;  // follows the editor's place, not the stored mode
    };
    const std::vector<Row> rows = {
        {"blank name kept, model trimmed, instruction as typed", 0, "  \t", "  wcięte ", "  m1 ",
         -1, "Surowy", "  wcięte ", "m1", "", "Piszę…", false, true},
        {"AI with an empty verb gets Piszę…", 1, " Szlif ", "i", "", claude, "Szlif", "i", "",
         "claude", "Piszę…", true, false},
        {"place -1 drops the AI step, keeps the model", 2, "Mail", "x", " gpt ", -1, "Mail", "x",
         "gpt", "", "Piszę maila…", false, true},
        {"place beyond the providers is no AI", 3, "Prompt", "y", "", 99, "Prompt", "y", "", "",
         "Układam prompt…", false, false},
    };
    ModesPage p(s);
    // The rows share one page and each changes a different mode, so the saves add up in one file
    // without undoing one another. The fields are set after the selection because loading a mode
    // overwrites them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.emit_signal("mode_selected", Q_ARG(int, row.index));
        p.w()->setProperty("editor_name", row.editor_name);
        p.w()->setProperty("editor_instruction", row.instruction);
        p.w()->setProperty("editor_model", row.model);
        p.w()->setProperty("editor_provider", row.place);
        p.emit_signal("save_mode");
        const Mode m = p.saved().modes.at(std::size_t(row.index));
        EXPECT_EQ(m.name, row.name_after);
        EXPECT_EQ(m.instruction, row.instruction_after);
        EXPECT_EQ(m.model, row.model_after);
        EXPECT_EQ(m.provider, row.provider_after);
        EXPECT_EQ(m.verb, row.verb_after);
        EXPECT_EQ(m.ai, row.ai_after);
        EXPECT_EQ(p.text("editor_saved_text"), "Zapisano");
        EXPECT_EQ(p.w()->property("editor_no_ai").toBool(), row.editor_no_ai);
        // A new name has to reach the mode cards and the history filter at once, without a
        // separate refresh from the test.
        EXPECT_EQ(p.texts("mode_rows", "name").at(std::size_t(row.index)), row.name_after);
        EXPECT_TRUE(p.w()
                        ->property("history_mode_options")
                        .toStringList()
                        .contains(QString::fromStdString(row.name_after)));
    }
    // The hotkeys and descriptions stay as they were.
    auto saved = p.saved();
    // The editor has no part in these two fields, so a save that rebuilt the mode from the editor
    // alone would lose them. No mode was added or removed, so the indexes still match the built-in
    // list.
    for (std::size_t i = 0; i < saved.modes.size(); ++i) {
        EXPECT_EQ(saved.modes[i].binding, qorv::builtin_modes()[i].binding);
        EXPECT_EQ(saved.modes[i].description, qorv::builtin_modes()[i].description);
    }

    // An editor index outside the modes saves nothing.
    const auto before = testutil::read_file(p.dir.path() / "settings.json");
    // The last save left "Zapisano" here. Clearing it makes any new message visible.
    p.w()->setProperty("editor_saved_text", "");
    for (int index : {4, -1}) {
        p.w()->setProperty("editor_mode_index", index);
        p.w()->setProperty("editor_name", "Inny");
        p.emit_signal("save_mode");
        EXPECT_EQ(p.text("editor_saved_text"), "");
    }
    // Comparing the whole file also catches a save that wrote the name "Inny" to some other mode.
    EXPECT_EQ(testutil::read_file(p.dir.path() / "settings.json"), before);
}

TEST(ModesActions, NewAndDeletedModes) {
    ModesPage p;
    // Taken before the signal, so it is a lower bound for the time that goes into the new mode's
    // id.
    const auto before = std::chrono::system_clock::now();
    p.emit_signal("new_mode");
    p.root.settle();
    auto s = p.saved();
    ASSERT_EQ(s.modes.size(), 5u);
    const Mode& m = s.modes[4];
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    // The id is "mode-" followed by the creation time in whole seconds, and substr(5) skips those
    // five characters. Searching backwards from position 0 can match at the start only, so a
    // result of 0 means the prefix is there. The bound of five seconds allows for a slow run.
    ASSERT_EQ(m.id.rfind("mode-", 0), 0u) << m.id;
    EXPECT_GE(std::stoll(m.id.substr(5)), secs);
    EXPECT_LE(std::stoll(m.id.substr(5)), secs + 5);
    EXPECT_EQ(m.name, "Nowy tryb");
    EXPECT_EQ(m.description, "Własny tryb. Ustaw skrót, model i instrukcję poniżej.");
    EXPECT_EQ(m.verb, "Piszę…");
    EXPECT_EQ(m.binding, Binding{});
    // A new mode starts without AI or a provider, so it is a plain mode until the user sets it up.
    EXPECT_FALSE(m.ai);
    EXPECT_TRUE(m.provider.empty() && m.model.empty() && m.instruction.empty());
    EXPECT_EQ(p.w()->property("editor_mode_index").toInt(), 4);
    EXPECT_EQ(p.text("editor_name"), "Nowy tryb");
    EXPECT_EQ(p.text("editor_hotkey_label"), "brak");
    EXPECT_EQ(p.texts("mode_rows", "hotkey_label").back(), "brak");
    // The table in use has to grow with the modes, and one new mode should cost one rewrite.
    EXPECT_EQ(qorv::hotkey_table().copy().modes.size(), 5u);
    EXPECT_EQ(p.installs, 1);

    const auto after_new = testutil::read_file(p.dir.path() / "settings.json");
    // With five modes, 5 is the first index past the end. Index 0 does exist, but the first mode
    // cannot be deleted. A refused deletion leaves the file, the editor and the hotkey table
    // alone.
    for (int index : {0, -1, 5, 99}) {
        SCOPED_TRACE(index);
        p.emit_signal("delete_mode", Q_ARG(int, index));
        EXPECT_EQ(testutil::read_file(p.dir.path() / "settings.json"), after_new);
        EXPECT_EQ(p.w()->property("editor_mode_index").toInt(), 4);
    }
    EXPECT_EQ(p.installs, 1);

    // The editor was showing the mode that goes away, so it falls back to mode 0. The hotkey table
    // shrinks as well, so the deleted mode is no longer in it.
    p.emit_signal("delete_mode", Q_ARG(int, 4));
    EXPECT_EQ(p.saved().modes.size(), 4u);
    EXPECT_EQ(p.w()->property("editor_mode_index").toInt(), 0);
    EXPECT_EQ(p.text("editor_name"), "Surowy");
    EXPECT_EQ(p.column("mode_rows", "name").size(), 4u);
    EXPECT_EQ(qorv::hotkey_table().copy().modes.size(), 4u);

    // Apart from the first one, a built-in mode can be deleted like the user's own.
    p.emit_signal("delete_mode", Q_ARG(int, 1));
    EXPECT_EQ(p.texts("mode_rows", "name"),
              (std::vector<std::string>{"Surowy", "Mail do klienta", "Prompt dla AI"}));
}

TEST(ModesActions, RestoringDefaultHotkeys) {
    Settings s = base_settings();
    s.modes[0].binding = qorv::make_binding(0x70);        // F1
    s.modes[1].binding = qorv::make_binding(0x71, true);  // Ctrl + F2
    s.modes[1].name = "Mój szlif";
    s.modes.erase(s.modes.begin() + 3);  // "prompt" deleted
    // A mode that matches no built-in one. Its hotkey has no default to return to, so it must come
    // through unchanged.
    Mode own = qorv::make_new_mode(1);
    own.binding = qorv::make_binding(0x72, false, false, true);
    s.modes.push_back(own);
    s.dictate_key = qorv::make_binding(0x70);
    s.read_key = qorv::make_binding(0x52, true, false, true);
    ModesPage p(s);
    p.emit_signal("mode_selected", Q_ARG(int, 1));
    // Simulates a capture in progress for slot 2, in both places that record it: the window's
    // marker and the value shared with the keyboard hook.
    p.w()->setProperty("capture_slot", 2);
    qorv::capture_slot.store(2);

    p.emit_signal("restore_modes");
    p.root.settle();
    auto saved = p.saved();
    const auto builtin = qorv::builtin_modes();
    // Restoring gives back hotkeys, not modes: the deleted built-in mode stays deleted and a
    // changed name is kept. The mode that was removed was the last built-in one, so indexes 0 to 2
    // still match the built-in list.
    ASSERT_EQ(saved.modes.size(), 4u);
    EXPECT_EQ(saved.modes[0].binding, builtin[0].binding);
    EXPECT_EQ(saved.modes[1].binding, builtin[1].binding);
    EXPECT_EQ(saved.modes[1].name, "Mój szlif");
    EXPECT_EQ(saved.modes[2].binding, builtin[2].binding);
    EXPECT_EQ(saved.modes[3], own);
    // Key 32 is the space bar, here with Ctrl. The read hotkey has key 0, which makes it a
    // combination of modifiers alone, Ctrl + Shift.
    EXPECT_EQ(saved.dictate_key, qorv::make_binding(32, true));
    EXPECT_EQ(saved.read_key, qorv::make_binding(0, true, true));
    // A capture still running could overwrite a hotkey that was just restored, so restoring ends
    // it in both places.
    EXPECT_EQ(qorv::capture_slot.load(), 0);
    EXPECT_EQ(p.w()->property("capture_slot").toInt(), 0);
    EXPECT_EQ(p.text("editor_hotkey_label"), "Ctrl + Shift + Space");
    EXPECT_EQ(p.text("dictate_hotkey_label"), "Ctrl + Space");
    EXPECT_EQ(p.text("read_hotkey_label"), "Ctrl + Shift");
    EXPECT_EQ(qorv::hotkey_table().copy().read, qorv::make_binding(0, true, true));
    // All the hotkeys change together with a single rewrite of the table.
    EXPECT_EQ(p.installs, 1);
}

TEST(ModesActions, CaptureSlotBounds) {
    ModesPage p;  // four modes
    struct Row {
        const char* name;
        // Slots count modes from 1, so slot 4 is the mode at index 3. 100 stands for the read key
        // and 0 ends a capture. The hook field is the expected value of the shared
        // qorv::capture_slot.
        int slot;
        int hook;
        int marker;  // capture_slot afterwards
    };
    // The bounds must be checked on the full int, before it is narrowed to one byte. 257 - 256 = 1
    // would capture for the first mode, and 356 - 256 = 100 for the read key.
    for (const Row& row :
         {Row{"first mode", 1, 1, 1}, Row{"last mode", 4, 4, 4}, Row{"read key", 100, 100, 100},
          Row{"end", 0, 0, 0}, Row{"no fifth mode", 5, 0, 0}, Row{"no hundredth mode", 101, 0, 0},
          Row{"one byte too far", 256, 0, 0}, Row{"would wrap onto mode 0", 257, 0, 0},
          Row{"would wrap onto the read key", 356, 0, 0}, Row{"negative", -1, 0, 0}}) {
        SCOPED_TRACE(row.name);
        // No row expects 7, so a step that left the shared value untouched would fail.
        qorv::capture_slot.store(7);
        // The marker already shows the requested slot when the signal is sent, so a refused slot
        // has to be set back to 0 and not merely ignored.
        p.w()->setProperty("capture_slot", row.slot);
        p.w()->setProperty("capture_notice", "Skrót zajęty");
        p.emit_signal("hotkey_capture", Q_ARG(int, row.slot));
        EXPECT_EQ(int(qorv::capture_slot.load()), row.hook);
        EXPECT_EQ(p.w()->property("capture_slot").toInt(), row.marker);
        EXPECT_EQ(p.text("capture_notice"), "");
    }

    // The end of a capture lowers the marker and renews the label; a gone mode keeps the label.
    p.emit_signal("mode_selected", Q_ARG(int, 3));
    // Changes the state directly, without a save or a signal, so the new label can come from the
    // refresh alone.
    p.ctx.state->settings.lock()->modes[3].binding = qorv::make_binding(0x73, true);
    p.w()->setProperty("capture_slot", 4);
    qorv_ui::refresh_modes_and_hotkeys(p.ctx.main, p.ctx.state);
    p.root.settle();
    EXPECT_EQ(p.w()->property("capture_slot").toInt(), 0);
    EXPECT_EQ(p.text("editor_hotkey_label"), "Ctrl + F4");
    EXPECT_EQ(p.texts("mode_rows", "hotkey_label")[3], "Ctrl + F4");
    // Index 9 is outside the four modes, and 10 is the slot that belongs to it. The marker still
    // drops to 0, while the label keeps its last text because there is no mode to read a new one
    // from.
    p.w()->setProperty("editor_mode_index", 9);
    p.w()->setProperty("capture_slot", 10);
    qorv_ui::refresh_modes_and_hotkeys(p.ctx.main, p.ctx.state);
    p.root.settle();
    EXPECT_EQ(p.w()->property("capture_slot").toInt(), 0);
    EXPECT_EQ(p.text("editor_hotkey_label"), "Ctrl + F4");
}

TEST(ModesActions, ModeTestAgainstALoopbackServer) {
    testutil::RawServer server;
    server.start();
    Settings s = base_settings();
    const int local = int(provider_index(s, "local"));
    const int custom = int(provider_index(s, "custom"));
    // Both providers point to the same server, so its request count shows a request from either of
    // them.
    s.providers[std::size_t(local)].base_url = server.base() + "/v1";
    s.providers[std::size_t(custom)].base_url = server.base() + "/v1";
    s.modes[1].provider = "local";
    // The newest entry comes first. The test has to send its raw text, not the finished text and
    // not the older entry, and the texts differ so that a mix-up shows.
    ModesPage p(s, {{.at = 2000, .raw = "to jest surowy tekst", .text = "To jest tekst."},
                    {.at = 1000, .raw = "starszy", .text = "starszy"}});
    p.emit_signal("mode_selected", Q_ARG(int, 1));
    // The interim "Wysyłam do" text has neither of these beginnings, so waiting on this really
    // waits for an answer or an error.
    auto finished = [&] {
        QString t = p.text("editor_test_result");
        return t.startsWith("Powiedziałeś: ") || t.startsWith("Nie zadziałało: ");
    };

    server.reply(200, R"({"choices":[{"message":{"content":" Gotowy tekst. "}}]})");
    // These values are typed but not saved, so the test has to use the editor's content. The model
    // is trimmed before it is sent, while the instruction keeps its leading spaces.
    p.w()->setProperty("editor_model", "  mini-1 ");
    p.w()->setProperty("editor_instruction", "  Popraw.");
    // Called directly because emit_signal would run the event loop, and the answer could then
    // replace the interim text before it is checked.
    ASSERT_TRUE(QMetaObject::invokeMethod(p.w(), "test_mode"));
    EXPECT_EQ(p.text("editor_test_result"), "Wysyłam do Lokalnie (Ollama / LM Studio)…");
    ASSERT_TRUE(p.wait_for(finished));
    const QString result = p.text("editor_test_result");
    // The elapsed time varies between runs, so it is matched by shape. The answer's outer spaces
    // are gone from the expected text.
    QRegularExpression shape(
        QString::fromUtf8("^Powiedziałeś: to jest surowy tekst\n\nWynik \\(mini-1, \\d+\\.\\d "
                          "s\\):\nGotowy tekst\\.$"));
    EXPECT_TRUE(shape.match(result).hasMatch()) << result.toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests()[0].body;
    EXPECT_NE(body.find("\"model\":\"mini-1\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"content\":\"  Popraw.\""), std::string::npos) << body;
    EXPECT_NE(body.find("to jest surowy tekst"), std::string::npos) << body;
    EXPECT_FALSE(p.has_settings_file());  // the test saves nothing

    // A server error reaches the editor with its text.
    server.reply(500, R"({"error":{"message":"model przeciążony"}})");
    // The previous result already meets the finished condition. The wait works because the step
    // first replaces it with the interim text.
    p.emit_signal("test_mode");
    ASSERT_TRUE(p.wait_for(finished));
    EXPECT_TRUE(p.text("editor_test_result").startsWith("Nie zadziałało: "));
    EXPECT_TRUE(p.text("editor_test_result").contains("model przeciążony"))
        << p.text("editor_test_result").toStdString();

    // Offline: a cloud provider is not asked, a local one still is.
    const auto asked = server.requests().size();
    // Only the setting changes here. The HTTP layer's own switch stays off, so the refusal comes
    // from the step itself.
    p.ctx.state->settings.lock()->offline = true;
    // The custom provider is refused although its address is on this machine: the provider decides
    // what counts as local, not the address.
    p.w()->setProperty("editor_provider", custom);
    p.emit_signal("test_mode");
    EXPECT_EQ(p.text("editor_test_result"),
              "Tryb offline jest włączony (Modele), więc nic nie wysyłam.");
    // The message alone does not prove that nothing was sent. The pause gives a stray request time
    // to arrive before the count is compared.
    p.root.settle(200);
    EXPECT_EQ(server.requests().size(), asked);
    server.reply(200, R"({"choices":[{"message":{"content":"Lokalnie."}}]})");
    p.w()->setProperty("editor_provider", local);
    p.emit_signal("test_mode");
    ASSERT_TRUE(p.wait_for(finished));
    EXPECT_TRUE(p.text("editor_test_result").endsWith("):\nLokalnie."))
        << p.text("editor_test_result").toStdString();

    // A mode without AI, or a place outside the providers, starts nothing.
    for (int place : {-1, 99}) {
        // -1 is the editor's choice of no AI, and 99 is past the end of the provider list.
        SCOPED_TRACE(place);
        const auto before = server.requests().size();
        // Cleared so that any text written by the step shows up, even one equal to the previous
        // result.
        p.w()->setProperty("editor_test_result", "");
        p.w()->setProperty("editor_provider", place);
        p.emit_signal("test_mode");
        p.root.settle(200);
        EXPECT_EQ(p.text("editor_test_result"), "");
        EXPECT_EQ(server.requests().size(), before);
    }
}

// What the mode test shows of a failed answer is Polish: a library's words (the parser's on an
// HTML page, the client's on an answer past the size bound) go to the log.
TEST(ModesActions, AFailedModeTestShowsNoLibrarysWords) {
    testutil::RawServer server;
    server.start();
    Settings s = base_settings();
    const int local = int(provider_index(s, "local"));
    s.providers[std::size_t(local)].base_url = server.base() + "/v1";
    s.modes[1].provider = "local";
    ModesPage p(s, {{.at = 2000, .raw = "surowy tekst", .text = "Tekst."}});
    p.emit_signal("mode_selected", Q_ARG(int, 1));
    p.w()->setProperty("editor_model", "mini-1");
    // shown is the complete text expected in the editor, while logged is a part of the technical
    // message that should turn up in the log instead.
    struct Row {
        const char* name;
        std::string body;
        const char* content_type;
        std::string shown;
        const char* logged;
    };
    // 17 << 20 is 17825792 bytes, 1 MiB more than the bound of 16777216, so the client gives up on
    // the size. The body is all spaces, and the row expects the size message, not the one about a
    // page that is not JSON.
    for (const Row& row :
         {Row{"an HTML page", "<!doctype html><title>Błąd</title>", "text/html",
              std::string("Nie zadziałało: ") + qorv::kNotJsonText, "parse_error"},
          Row{"an answer past the size bound", std::string(17u << 20, ' '), "application/json",
              "Nie zadziałało: serwer przysłał więcej danych, niż się spodziewałem",
              "response body exceeds 16777216 bytes"}}) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so a message logged for the first answer cannot satisfy the
        // checks on the second.
        testutil::LogCapture logs("info");
        server.reply(200, row.body, row.content_type);
        // The first row's failure also begins with "Nie", so it has to be removed before the
        // second wait.
        p.w()->setProperty("editor_test_result", "");
        p.emit_signal("test_mode");
        ASSERT_TRUE(p.wait_for([&] { return p.text("editor_test_result").startsWith("Nie"); }));
        const std::string shown = p.text("editor_test_result").toStdString();
        EXPECT_EQ(shown, row.shown);
        EXPECT_TRUE(testutil::foreign_words(shown).empty()) << shown;
        EXPECT_TRUE(logs.any_contains("mode test: ")) << "not logged";
        EXPECT_TRUE(logs.any_contains(row.logged)) << row.logged;
    }
}

TEST(ModesActions, ModeTestWithoutHistoryOrModel) {
    testutil::RawServer server;
    server.start();
    Settings s = base_settings();
    const int local = int(provider_index(s, "local"));
    s.providers[std::size_t(local)].base_url = server.base() + "/v1";
    s.providers[std::size_t(local)].model = "";
    // No history is given, so there is no spoken text to send and the built-in example sentence
    // takes its place.
    ModesPage p(s);
    auto finished = [&] {
        QString t = p.text("editor_test_result");
        return t.startsWith("Powiedziałeś: ") || t.startsWith("Nie zadziałało: ");
    };
    // The provider's default model stands in for an empty editor model.
    server.reply(200, R"({"choices":[{"message":{"content":"OK"}}]})");
    p.ctx.state->settings.lock()->providers[std::size_t(local)].model = "domyslny";
    p.w()->setProperty("editor_provider", local);
    // A single space counts as empty once trimmed, so the provider's own model is used and named
    // in the result.
    p.w()->setProperty("editor_model", " ");
    p.emit_signal("test_mode");
    ASSERT_TRUE(p.wait_for(finished));
    EXPECT_TRUE(p.text("editor_test_result")
                    .startsWith(QString::fromUtf8("Powiedziałeś: ") +
                                QString::fromUtf8(qorv::kModeTestExample) +
                                "\n\nWynik (domyslny, "))
        << p.text("editor_test_result").toStdString();

    // No model anywhere: the list gives none either, and the step says so.
    p.ctx.state->settings.lock()->providers[std::size_t(local)].model = "";
    // An empty model list, in answer to the step's search for a model to use. The test must then
    // end with a failure text and not send a request without a model.
    server.reply(200, R"({"data":[]})");
    p.emit_signal("test_mode");
    ASSERT_TRUE(p.wait_for(finished));
    EXPECT_TRUE(p.text("editor_test_result").startsWith("Nie zadziałało: "))
        << p.text("editor_test_result").toStdString();
}

TEST(ModesActions, TheCompositionTableBindsTheModeHandlers) {
    ModesPage p;
    // The table is filled by hand, starting from unconnected steps. The two steps assigned below
    // are the ones the mode handlers need here: rewriting the hotkey table and refreshing the
    // page.
    qorv_ui::Wiring wiring{.main = p.ctx.main,
                           .pill = {},
                           .state = p.ctx.state,
                           .port = {},
                           .save = p.ctx.save,
                           .data_dir = p.dir.path(),
                           .steps = qorv_ui::unconnected_steps()};
    // Separate from the fixture's counter, so it shows that the handlers use the step from this
    // wiring.
    int installs = 0;
    wiring.steps.install_hotkey_bindings = [&installs](const Settings&) { ++installs; };
    wiring.steps.refresh_modes_page = qorv_ui::refresh_modes_page;
    qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Ui);
    for (const char* name : {"mode_selected", "save_mode", "new_mode", "delete_mode",
                             "hotkey_capture", "restore_modes", "test_mode"})
        EXPECT_TRUE(qorv_ui::has_handler(p.w(), name)) << name;

    p.emit_signal("new_mode");
    // The fixture had already connected its own handlers to this window. Five modes and not six
    // show that the new handlers replaced them, since both sets together would have added a mode
    // twice.
    EXPECT_EQ(p.saved().modes.size(), 5u);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(p.text("editor_name"), "Nowy tryb");

    // The offline switch rebuilds the modes data.
    EXPECT_EQ(p.text("ai_modes_summary"), "Tryby AI: nieustawione");
    p.emit_signal("offline_toggled", Q_ARG(bool, true));
    EXPECT_TRUE(p.saved().offline);
    EXPECT_EQ(p.text("ai_modes_summary"), "Tryb offline");
    // Mode 1 has no provider, so its card changes along with the summary when the switch is
    // turned.
    EXPECT_EQ(p.texts("mode_rows", "place")[1], "offline: wklei surowy");
    p.emit_signal("offline_toggled", Q_ARG(bool, false));
    EXPECT_EQ(p.text("ai_modes_summary"), "Tryby AI: nieustawione");
}

TEST(ModesActions, AGoneWindowLeavesOnlyTheSettingsChanges) {
    ModesPage p;
    qorv_ui::refresh_modes_page(p.ctx.main, p.ctx.state);  // posted before the window goes
    p.root.window.reset();
    // Handles what was posted while the window still existed. It uses the static call, and the
    // rest of the test must not touch the window either.
    qmltest::Harness::settle();
    const int installs_before = p.installs;
    struct Row {
        const char* name;
        std::function<void(const qorv_ui::ModesContext&)> step;
        std::vector<std::string> saved_modes;  // empty: nothing saved yet
        // A running total since the window was destroyed, not the count for a single row.
        int installs;                          // hotkey table rewrites so far
        std::uint8_t capture_slot;
    };
    const std::vector<std::string> four = {"Surowy", "Lekki szlif", "Mail do klienta",
                                           "Prompt dla AI"};
    std::vector<std::string> five = four;
    five.push_back("Nowy tryb");
    // The steps that read the editor do nothing; the ones that change the settings still do.
    const Row rows[] = {
        {"save reads the editor", qorv_ui::on_save_mode, {}, 0, 0},
        {"test reads the editor", qorv_ui::on_test_mode, {}, 0, 0},
        {"select", [](const auto& c) { qorv_ui::on_mode_selected(c, 1); }, {}, 0, 0},
        {"new", qorv_ui::on_new_mode, five, 1, 0},
        {"delete", [](const auto& c) { qorv_ui::on_delete_mode(c, 4); }, four, 2, 0},
        {"capture", [](const auto& c) { qorv_ui::on_hotkey_capture(c, 2); }, four, 2, 2},
        {"restore", qorv_ui::on_restore_modes, four, 3, 0},
    };
    // The order of the rows matters because they share one state. "new" writes the file for the
    // first time with five modes, and "delete" removes the one at index 4. "capture" leaves slot 2
    // set without saving, and "restore" clears it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The step is called directly with the context, as there is no window left to send a
        // signal from.
        row.step(p.ctx);
        qmltest::Harness::settle();
        if (row.saved_modes.empty()) {
            EXPECT_FALSE(p.has_settings_file());
        } else {
            std::vector<std::string> names;
            for (const auto& m : p.saved().modes) names.push_back(m.name);
            EXPECT_EQ(names, row.saved_modes);
        }
        EXPECT_EQ(p.installs - installs_before, row.installs);
        EXPECT_EQ(qorv::capture_slot.load(), row.capture_slot);
    }
}

}  // namespace
