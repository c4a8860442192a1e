// needs: qml ui
// The provider handlers through the real main_window signals: settings.json in a temporary data
// folder, the stored status entries and key flags, keys in a credential store (the real Secret
// Service of the test session, or one in memory), and the providers' model lists served on
// loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QMetaProperty>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "records/api_keys.h"
#include "app/app_state.h"
#include "bridge/bridge.h"
#include "net/http.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "platform/memory_credential_store.h"
#include "actions/provider_actions.h"
#include "llm/provider_models.h"
#include "root_util.h"
#include "records/settings_json.h"
#include "test_util.h"
#include "window_rows.h"

namespace {

using testutil::TempDir;
using Strings = std::vector<std::string>;

// Provider places in the default settings.
constexpr int kBuiltin = 0, kLocal = 1, kGemini = 2, kClaude = 3, kOpenRouter = 4, kCustom = 5;

// The note on an entry once the store has accepted a key. A save with a blank key leaves
// "Zapisano." instead, so the two texts tell the tests which path ran.
const char* const kKeySaved = "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.";

// Builds the list reply in the shape the handlers parse. The prefix goes on each id, so a test can
// name bare models while the server sends "models/gemini-2.5-flash".
std::string model_list_json(const Strings& ids, const std::string& prefix = "") {
    // Made an array from the start, so that no ids give an empty list and not a JSON null.
    nlohmann::json data = nlohmann::json::array();
    for (const auto& id : ids) data.push_back({{"id", prefix + id}, {"object", "model"}});
    return nlohmann::json{{"object", "list"}, {"data", data}}.dump();
}

// A provider's model list on loopback: answers GET <path>/models with the ids set last, can be
// held until released, and keeps the Authorization headers it saw.
struct ModelServer : testutil::HeldReplies {
    testutil::LoopbackServer server;
    Strings ids;
    std::string id_prefix;
    // Anything but 200 makes the handler answer with an error body, whose message the handlers
    // append to the note, as in "HTTP 503: usługa niedostępna".
    int status = 200;
    int requests = 0;
    // One value per request in order of arrival. It is read without the lock, so a test looks at
    // it only after the answers it waits for have come in.
    Strings auth;

    explicit ModelServer(const std::string& path = "/v1") {
        server.http.Get(
            path + "/models", [this](const httplib::Request& req, httplib::Response& res) {
                std::unique_lock lock(m);
                // Counted before the wait, so a test can see that a request has arrived while its
                // answer is still held back.
                ++requests;
                auth.push_back(req.get_header_value("Authorization"));
                wait_released(lock);
                // Status and ids are read after the wait, so the reply carries what is set at that
                // moment and not what was set when the request came in.
                res.status = status;
                if (status == 200)
                    res.set_content(model_list_json(ids, id_prefix), "application/json");
                else
                    res.set_content(R"({"error":{"message":"usługa niedostępna"}})",
                                    "application/json");
            });
        server.start();
    }
    ~ModelServer() {
        // Stopping waits for running handlers, and a held one would not return, so the hold is
        // lifted first.
        release();
        server.stop();  // every handler has returned before the members go
    }
    // The handler reads the list on a server thread, so the swap needs the same mutex.
    void serve(Strings list) {
        std::lock_guard lock(m);
        ids = std::move(list);
    }
    int count() {
        std::lock_guard lock(m);
        return requests;
    }
    // Takes the total since the server started, not the number of new requests: a test that has
    // already seen two waits for 3. Gives false after five seconds.
    bool wait_for_request(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return requests >= n; });
    }
};

// One window with the provider handlers connected, over its own folder, settings and key store.
// Members are destroyed in reverse order, so the context goes before the window, and the temporary
// folder outlives both.
struct Providers {
    TempDir dir;
    testutil::LogCapture log;
    qmltest::RootWindow root{qorv_ui::kMainWindowUrl};
    // Kept beside the context so that tests can seed keys and read them back. When a test passes
    // its own store, this one stays unused.
    std::shared_ptr<platform::MemoryCredentialStore> memory =
        std::make_shared<platform::MemoryCredentialStore>();
    qorv_ui::ProviderContext ctx;
    // The callback holds its own copy of this pointer, so the counter stays valid for as long as
    // any copy of the callback is kept.
    std::shared_ptr<std::atomic<int>> refreshes = std::make_shared<std::atomic<int>>(0);

    // `store`: none keeps the keys in memory.
    explicit Providers(const std::function<void(qorv::Settings&)>& adjust = {},
                       std::shared_ptr<platform::CredentialStore> store = {}) {
        qorv_ui::open_ui_context();
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = qorv::default_settings();
        // Runs before the state is built, so the handlers see the changed settings from the start.
        // Nothing is written to disk here, and settings.json appears only with the first save.
        if (adjust) adjust(in.settings);
        ctx.state = qorv::make_app_state(std::move(in));
        ctx.main = qorv_ui::WeakWindow(root.window.get());
        ctx.save = qmltest::saver_into(dir.path());
        // Stands in for the real page refresh and just counts, which lets the tests check how many
        // refreshes an action causes.
        ctx.refresh_modes_page = [n = refreshes](const qorv_ui::WeakWindow&,
                                                 const qorv_ui::State&) { ++*n; };
        ctx.store = store ? store : memory;
        // Handlers are attached by signal name, and a name the window lacks is reported here
        // instead of showing up later as an action that does nothing.
        for (auto& [name, handler] : qorv_ui::provider_callbacks(ctx))
            EXPECT_TRUE(qorv_ui::connect_callback(root.window.get(), name, handler)) << name;
        root.settle();
    }
    // The offline switch belongs to the whole process, not to this object, so without the reset
    // one offline test would block the connections of those after it.
    ~Providers() { qorv::http::set_offline(false); }

    QQuickWindow* w() { return root.window.get(); }
    int refreshed() const { return refreshes->load(); }
    // The fatal check leaves only this helper, so a test goes on after a failed call and reports
    // its own failures as well.
    void emit_signal(const char* name, QGenericArgument a = {}, QGenericArgument b = {},
                     QGenericArgument c = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(w(), name, a, b, c)) << name;
    }
    // Saves, then waits for the store's answer on its worker, which ends in one refresh.
    void save_key(const std::string& key, int index, const std::string& url) {
        // Read before the signal goes out, so a refresh that comes while the handler runs is not
        // missed.
        const int before = refreshed();
        emit_signal("save_api_key", Q_ARG(QString, QString::fromStdString(key)), Q_ARG(int, index),
                    Q_ARG(QString, QString::fromStdString(url)));
        // An index outside the list brings no refresh, and waiting for one would use up all the
        // rounds and then fail.
        const bool in_range =
            index >= 0 && std::size_t(index) < ctx.state->settings.lock()->providers.size();
        if (in_range) wait_until([&] { return refreshed() > before; });
    }
    // Returns once the handler has started the check. The result arrives later from a worker and
    // is picked up with wait_for_test.
    void test(int index) { emit_signal("test_provider", Q_ARG(int, index)); }
    void fetch(int index) { emit_signal("fetch_provider_models", Q_ARG(int, index)); }

    // An unknown property name gives an invalid variant and so an empty string, just like a
    // property that is empty.
    std::string text(const char* property) {
        return w()->property(property).toString().toStdString();
    }
    Strings list(const char* property) {
        Strings out;
        for (const auto& v : w()->property(property).toList())
            out.push_back(v.toString().toStdString());
        return out;
    }
    // Returns a copy made under the lock, so the caller can look at it while a worker replaces the
    // entry. No value means that nothing was ever stored for this provider.
    std::optional<qorv::ProviderStatus> entry(const std::string& id) {
        auto status = ctx.state->provider_status.lock();
        auto it = status->find(id);
        if (it == status->end()) return std::nullopt;
        return it->second;
    }
    // A provider without a flag counts the same as one whose flag is false.
    bool key_flag(const std::string& id) {
        auto keys = ctx.state->key_status.lock();
        auto it = keys->find(id);
        return it != keys->end() && it->second;
    }
    qorv::Provider provider(int index) {
        return ctx.state->settings.lock()->providers.at(std::size_t(index));
    }
    // An empty text means that no save has happened yet, which several tests use as proof that
    // nothing was written.
    std::string settings_text() {
        auto path = dir.path() / "settings.json";
        return std::filesystem::exists(path) ? testutil::read_file(path) : std::string();
    }
    // Reads what is on disk, where provider() reads the state in memory. Tests compare both to see
    // that a change was also saved.
    qorv::Provider saved_provider(int index) {
        auto parsed = qorv::deserialize_settings(settings_text());
        EXPECT_TRUE(parsed.value);
        return parsed.value ? parsed.value->providers.at(std::size_t(index)) : qorv::Provider{};
    }
    // Changes only the state in memory. The address reaches settings.json with the next save of
    // any kind, since a save writes the settings as a whole.
    void set_url(int index, const std::string& url) {
        ctx.state->settings.lock()->providers.at(std::size_t(index)).base_url = url;
    }
    // Runs the UI loop until the provider's entry is no longer the running check.
    qorv::ProviderStatus wait_for_test(const std::string& id) {
        for (int i = 0; i < 1000; ++i) {
            auto e = entry(id);
            // A missing entry also keeps the loop going. Blocked and failed checks count as ended,
            // so the caller has to look at the state.
            if (e && e->message != "Sprawdzam…") return *e;
            root.settle(5);
        }
        ADD_FAILURE() << "the test of " << id << " never ended";
        return {};
    }
    // Runs the UI loop until `done` holds, then a little more for what the worker posted.
    void wait_until(const std::function<bool()>& done) {
        // The condition is asked again after the loop, so it must be cheap and give the same
        // answer when repeated.
        for (int i = 0; i < 1000 && !done(); ++i) root.settle(5);
        EXPECT_TRUE(done());
        root.settle(100);
    }
    // No window property holds `secret`.
    void expect_no_property_holds(const std::string& secret) {
        const QMetaObject* meta = w()->metaObject();
        // The count includes inherited properties, so those of the base window classes are
        // searched too.
        for (int i = 0; i < meta->propertyCount(); ++i) {
            QVariant v = meta->property(i).read(w());
            EXPECT_FALSE(v.toString().contains(QString::fromStdString(secret)))
                << meta->property(i).name();
        }
    }
};

TEST(ProviderActions, SaveTrimsTheAddressAndKeepsTheKeyWhenTheFieldIsEmpty) {
    Providers p;
    p.memory->write("QORV Voice", "custom", "sk-old");
    struct Row {
        const char* name;
        const char* field;
        const char* stored;
    };
    // The rows build on each other and must stay in this order. Blanks are trimmed first: "   "
    // leaves nothing and keeps the address of the row before, while "///" is not blank, loses its
    // slashes and is stored as empty. The next row then keeps that empty address.
    const Row rows[] = {
        {"slash and a space at the end", "http://127.0.0.1:1/v1/ ", "http://127.0.0.1:1/v1"},
        {"blanks around, several slashes", "\t http://a.example/api// ", "http://a.example/api"},
        {"only spaces keep the address", "   ", "http://a.example/api"},
        {"only slashes empty it", "///", ""},
        {"empty keeps it", "", ""},
        {"inner slashes stay", "http://b.example//x/", "http://b.example//x"},
    };
    int refreshes = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.save_key("", kCustom, row.field);
        EXPECT_EQ(p.saved_provider(kCustom).base_url, row.stored);
        EXPECT_EQ(p.provider(kCustom).base_url, row.stored);
        auto e = p.entry("custom");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message, "Zapisano.");
        EXPECT_EQ(e->state, qorv::ProviderState::Unknown);
        EXPECT_TRUE(e->models.empty());
        // Each save brings exactly one refresh, even when no key was given.
        EXPECT_EQ(p.refreshed(), ++refreshes);
    }
    EXPECT_EQ(qorv::load_api_key(p.memory, "custom"), "sk-old");
    // The key was put straight into the store. The flag follows keys saved through the handler,
    // and a save with an empty field does not raise it.
    EXPECT_FALSE(p.key_flag("custom"));
    EXPECT_EQ(p.saved_provider(kOpenRouter), qorv::default_settings().providers[kOpenRouter]);
}

TEST(ProviderActions, OutOfRangeIndexesChangeNothing) {
    Providers p;
    // The defaults hold six providers at 0 to 5, so 6 is the first place past the end.
    for (int index : {-1, 6, 99}) {
        SCOPED_TRACE(index);
        p.save_key("sk-x", index, "http://x");
        p.test(index);
        p.fetch(index);
    }
    // Gives work that a handler might have started by mistake time to show up before the checks
    // that nothing changed.
    p.root.settle(50);
    EXPECT_TRUE(p.ctx.state->provider_status.lock()->empty());
    EXPECT_EQ(p.memory->size(), 0u);
    EXPECT_EQ(p.refreshed(), 0);
    EXPECT_EQ(p.settings_text(), "");
    EXPECT_EQ(p.text("provider_models_status"), "");
    // The model change writes the unchanged settings even so.
    p.emit_signal("provider_model_changed", Q_ARG(int, 6), Q_ARG(QString, "m"));
    EXPECT_EQ(qorv::deserialize_settings(p.settings_text()).value->providers,
              qorv::default_settings().providers);
    EXPECT_EQ(p.refreshed(), 1);
}

// The real Secret Service of the test session: the key is stored trimmed, the provider marked,
// the test sends it in its header, and it is found nowhere else.
TEST(ProviderActions, KeyGoesTrimmedToTheSecretServiceOnly) {
    ASSERT_FALSE(testutil::env_or_empty("DBUS_SESSION_BUS_ADDRESS").empty())
        << "run through scripts/test, which starts the session bus and the keyring";
    ModelServer models;
    // Out of order and with a repeat on purpose: the entry must come out sorted and without
    // duplicates, hence two models and not three.
    models.serve({"m-b", "m-a", "m-a"});
    // The process id keeps runs that share one keyring apart, and it makes the key a text that
    // cannot turn up in the log or the settings by chance.
    const std::string id = "qorv-provider-test-" + std::to_string(getpid());
    const std::string key = "sk-or-" + std::to_string(getpid()) + "-QX7";
    std::shared_ptr<platform::CredentialStore> store = platform::system_credential_store();
    Providers p(
        [&](qorv::Settings& s) {
            // Appended after the six defaults, which puts it at place 6, and without an address,
            // so the one checked later must come from the save.
            s.providers.push_back({id, "Test", "openai", "", false, true, ""});
        },
        store);
    const int index = 6;

    p.save_key("  " + key + " \n", index, " " + models.server.url("/v1") + "/ ");
    auto e = p.entry(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, kKeySaved);
    EXPECT_EQ(e->state, qorv::ProviderState::Unknown);
    EXPECT_TRUE(p.key_flag(id));
    EXPECT_EQ(qorv::load_api_key(store, id), key);
    EXPECT_EQ(p.saved_provider(index).base_url, models.server.url("/v1"));

    p.test(index);
    auto done = p.wait_for_test(id);
    EXPECT_EQ(done.message, "Działa · 2 modele");
    EXPECT_EQ(done.state, qorv::ProviderState::Working);
    EXPECT_EQ(done.models, (Strings{"m-a", "m-b"}));
    ASSERT_EQ(models.count(), 1);
    EXPECT_EQ(models.auth, (Strings{"Bearer " + key}));

    // Another save with a blank key keeps it.
    p.save_key(" ", index, "");
    EXPECT_EQ(qorv::load_api_key(store, id), key);
    EXPECT_EQ(p.entry(id)->message, "Zapisano.");

    EXPECT_EQ(p.settings_text().find(key), std::string::npos);
    // Shows that the file was written and holds this provider, without which the missing key above
    // would prove nothing.
    EXPECT_NE(p.settings_text().find(id), std::string::npos);
    EXPECT_FALSE(p.log.any_contains(key));
    p.expect_no_property_holds(key);
    // The session's store outlives the fixture, so the key is overwritten with an empty secret at
    // the end.
    ASSERT_TRUE(store->write(std::string(qorv::kCredentialService), id, "").ok);
}

// Address and key are saved separately. The address goes to settings.json whatever the store
// answers, and the refusal shows only in the entry, with the store's own reason after the colon.
TEST(ProviderActions, RefusedKeyKeepsTheAddressAndTheFlag) {
    Providers p;
    p.memory->fail_with("keyring locked");
    p.save_key(" sk-refused ", kOpenRouter, "http://127.0.0.1:9/api/v1/");
    auto e = p.entry("openrouter");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "Nie zapisałem klucza: keyring locked");
    EXPECT_EQ(e->state, qorv::ProviderState::Failed);
    EXPECT_FALSE(p.key_flag("openrouter"));
    EXPECT_EQ(p.saved_provider(kOpenRouter).base_url, "http://127.0.0.1:9/api/v1");
    EXPECT_EQ(p.refreshed(), 1);
    EXPECT_FALSE(p.log.any_contains("sk-refused"));
    EXPECT_EQ(p.settings_text().find("sk-refused"), std::string::npos);
}

TEST(ProviderActions, OfflineBlocksOnlyProvidersThatAreNotLocal) {
    ModelServer remote, local;
    remote.serve({"openai/gpt-4o-mini"});
    local.serve({"llama3", "Bielik-11B"});
    Providers p([](qorv::Settings& s) { s.offline = true; });
    // Offline is set twice, in the settings and in the HTTP layer, so the local provider has to
    // get past both.
    qorv::http::set_offline(true);
    p.memory->write("QORV Voice", "openrouter", "sk-or");
    p.set_url(kOpenRouter, remote.server.url("/v1"));
    p.set_url(kLocal, local.server.url("/v1"));

    p.test(kOpenRouter);
    // Read without waiting, because the handler itself refuses and no worker is started.
    auto blocked = p.entry("openrouter");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->message, "Tryb offline blokuje połączenia (Modele).");
    EXPECT_EQ(blocked->state, qorv::ProviderState::Failed);
    EXPECT_EQ(p.refreshed(), 1);

    p.emit_signal("fetch_provider_models", Q_ARG(int, kOpenRouter));
    EXPECT_EQ(p.text("provider_models_status"), "Tryb offline: lista modeli niedostępna.");

    // Without the hold the answer could replace the running note before the test has looked at it.
    local.hold();
    p.test(kLocal);
    EXPECT_EQ(p.entry("local")->message, "Sprawdzam…");
    // The first refresh came from the blocked check and this one from the start of the local
    // check. Its end brings the third.
    EXPECT_EQ(p.refreshed(), 2);
    ASSERT_TRUE(local.wait_for_request(1));  // the worker went out, offline as it is
    local.release();
    auto tested = p.wait_for_test("local");
    EXPECT_EQ(tested.state, qorv::ProviderState::Working);
    EXPECT_EQ(tested.message, "Działa · 2 modele · polecany na start: Bielik-11B (tani i szybki)");
    // Bielik is picked although it is second in the served list, and since the default was empty
    // the pick is both set and saved.
    EXPECT_EQ(p.provider(kLocal).model, "Bielik-11B");
    EXPECT_EQ(p.saved_provider(kLocal).model, "Bielik-11B");
    EXPECT_EQ(p.refreshed(), 3);

    // The answer to a fetch is shown only while the editor is on the same provider, so the place
    // is set first.
    p.w()->setProperty("editor_provider", kLocal);
    p.fetch(kLocal);
    p.wait_until([&] { return local.count() == 2; });
    p.wait_until([&] { return p.text("provider_models_status") != "Pobieram listę modeli…"; });
    EXPECT_EQ(p.text("provider_models_status"), "2 modele na liście Lokalnie (Ollama / LM Studio)");
    EXPECT_EQ(remote.count(), 0);
}

TEST(ProviderActions, GeminiTestPicksAndStoresItsDefault) {
    ModelServer gemini("/v1beta/openai");
    gemini.id_prefix = "models/";
    // Three of the four are offered, and the pick is neither the first nor the highest version.
    // The "models/" prefix is gone from the names by the time they are stored.
    gemini.serve({"gemini-3-pro-preview", "gemini-flash-latest", "gemini-2.5-flash",
                  "gemini-embedding-001"});
    Providers p;
    p.memory->write("QORV Voice", "gemini", "AIza-test");
    p.set_url(kGemini, gemini.server.url("/v1beta/openai"));
    // The pick fills only an empty default, so the rest of the test means nothing unless it starts
    // empty.
    ASSERT_EQ(p.provider(kGemini).model, "");

    p.test(kGemini);
    auto e = p.wait_for_test("gemini");
    EXPECT_EQ(e.state, qorv::ProviderState::Working);
    EXPECT_EQ(e.message, "Działa · 3 modele · polecany na start: gemini-2.5-flash (tani i szybki)");
    EXPECT_EQ(e.models.size(), 3u);  // the embedding model is not offered
    EXPECT_EQ(p.provider(kGemini).model, "gemini-2.5-flash");
    EXPECT_EQ(p.saved_provider(kGemini).model, "gemini-2.5-flash");
    // The save writes all providers, and this shows that the pick went to the tested one alone.
    EXPECT_EQ(p.saved_provider(kClaude).model, "");
    EXPECT_EQ(gemini.auth, (Strings{"Bearer AIza-test"}));

    // A default that is already set stays; the note still recommends.
    p.ctx.state->settings.lock()->providers[kGemini].model = "gemini-2.5-pro";
    p.test(kGemini);
    auto again = p.wait_for_test("gemini");
    EXPECT_EQ(p.provider(kGemini).model, "gemini-2.5-pro");
    EXPECT_EQ(again.message,
              "Działa · 3 modele · polecany na start: gemini-2.5-flash (tani i szybki)");
}

TEST(ProviderActions, CountsInTheNotes) {
    ModelServer server;
    Providers p;
    p.memory->write("QORV Voice", "openrouter", "sk-or");
    p.set_url(kOpenRouter, server.server.url("/v1"));
    p.w()->setProperty("editor_provider", kOpenRouter);
    struct Row {
        std::size_t count;
        const char* phrase;
    };
    int requests = 0;
    // The form follows the Polish plural: 1 takes "model", numbers ending in 2 to 4 take "modele"
    // unless they end in 12 to 14, and the rest take "modeli". So 22 and 104 differ from 12 and
    // 113.
    for (const Row& row :
         {Row{1, "1 model"}, Row{3, "3 modele"}, Row{12, "12 modeli"}, Row{22, "22 modele"},
          Row{0, "0 modeli"}, Row{5, "5 modeli"}, Row{113, "113 modeli"}, Row{104, "104 modele"}}) {
        SCOPED_TRACE(row.phrase);
        Strings ids;
        // The numbers keep the ids distinct. Repeated ids would be merged and lower the count.
        for (std::size_t i = 0; i < row.count; ++i) ids.push_back("vendor/m" + std::to_string(i));
        server.serve(ids);
        p.test(kOpenRouter);
        auto e = p.wait_for_test("openrouter");
        EXPECT_EQ(e.message, std::string("Działa · ") + row.phrase);
        EXPECT_EQ(e.models.size(), row.count);

        // Cleared so that the text checked below can only come from this round's fetch.
        p.w()->setProperty("provider_models_status", "");
        p.fetch(kOpenRouter);
        // The server counts over all rows, and each row sends two requests, one for the test and
        // one for the fetch.
        requests += 2;
        p.wait_until([&] { return server.count() == requests; });
        p.wait_until([&] { return p.text("provider_models_status") != "Pobieram listę modeli…"; });
        EXPECT_EQ(p.text("provider_models_status"),
                  std::string(row.phrase) + " na liście OpenRouter");
        EXPECT_EQ(p.list("provider_models").size(), row.count);
        EXPECT_EQ(p.entry("openrouter")->message, std::string("Działa · ") + row.phrase);
    }
    EXPECT_EQ(p.provider(kOpenRouter).model, "");  // no rule picks one for OpenRouter
}

// A server that answers with no models still counts as working. With nothing to choose from, the
// note has no recommendation either.
TEST(ProviderActions, EmptyListLeavesAnEmptyDefault) {
    ModelServer local;
    local.serve({});
    Providers p;
    p.set_url(kLocal, local.server.url("/v1"));
    p.test(kLocal);
    auto e = p.wait_for_test("local");
    EXPECT_EQ(e.message, "Działa · 0 modeli");
    EXPECT_EQ(e.state, qorv::ProviderState::Working);
    EXPECT_TRUE(e.models.empty());
    EXPECT_EQ(p.provider(kLocal).model, "");
    EXPECT_EQ(p.settings_text(), "");  // nothing picked, nothing written
}

TEST(ProviderActions, FailedTestsByKind) {
    ModelServer failing;
    failing.status = 503;
    Providers p;
    // Of the three rows only this provider gets a key, so OpenRouter ends with the missing key
    // message.
    p.memory->write("QORV Voice", "claude", "sk-ant");
    p.set_url(kClaude, failing.server.url("/v1"));
    p.set_url(kLocal, "http://127.0.0.1:9/v1");  // nothing listens there
    struct Row {
        const char* name;
        int index;
        const char* id;
        qorv::ProviderState state;
        const char* message;
    };
    // A local server that does not run is a normal state and gives Unknown, not Failed. An error
    // from a cloud provider shows the HTTP status together with the message from the reply's body.
    for (const Row& row :
         {Row{"local server not running", kLocal, "local", qorv::ProviderState::Unknown,
              "Ollama ani LM Studio nie działa teraz na tym komputerze. To normalne, jeśli ich "
              "nie używasz."},
          Row{"cloud answers an error", kClaude, "claude", qorv::ProviderState::Failed,
              "HTTP 503: usługa niedostępna"},
          Row{"cloud without a key", kOpenRouter, "openrouter", qorv::ProviderState::Failed,
              "brak klucza"}}) {
        SCOPED_TRACE(row.name);
        p.test(row.index);
        auto e = p.wait_for_test(row.id);
        EXPECT_EQ(e.state, row.state);
        EXPECT_EQ(e.message, row.message);
        EXPECT_TRUE(e.models.empty());
    }
}

TEST(ProviderActions, ModelListShownOnlyForThePlaceStillEdited) {
    ModelServer gemini("/v1beta/openai");
    gemini.serve({"gemini-2.5-flash", "gemini-2.5-pro"});
    Providers p([](qorv::Settings& s) { s.providers[kGemini].model = "gemini-2.5-flash"; });
    p.memory->write("QORV Voice", "gemini", "AIza");
    p.set_url(kGemini, gemini.server.url("/v1beta/openai"));

    // The editor's empty model takes the default before the request goes out.
    gemini.hold();
    p.w()->setProperty("editor_provider", kGemini);
    p.w()->setProperty("editor_model", "");
    p.fetch(kGemini);
    // Checked right after the signal, with the request not yet answered, so the value comes from
    // the stored default and not from the list.
    EXPECT_EQ(p.text("editor_model"), "gemini-2.5-flash");
    EXPECT_EQ(p.text("provider_models_status"), "Pobieram listę modeli…");
    ASSERT_TRUE(gemini.wait_for_request(1));
    gemini.release();
    p.wait_until([&] { return p.text("provider_models_status") != "Pobieram listę modeli…"; });
    EXPECT_EQ(p.text("provider_models_status"), "2 modele na liście Google Gemini");
    EXPECT_EQ(p.list("provider_models"), (Strings{"gemini-2.5-flash", "gemini-2.5-pro"}));
    auto e = p.entry("gemini");
    ASSERT_TRUE(e);
    // A fetch notes just the count. A test of the same provider would add the recommended model.
    EXPECT_EQ(e->message, "Działa · 2 modele");
    EXPECT_EQ(e->state, qorv::ProviderState::Working);
    EXPECT_EQ(p.refreshed(), 0);  // a fetch leaves the provider rows alone

    // A model typed in the editor stays.
    p.w()->setProperty("editor_model", "moj-model");
    p.fetch(kGemini);
    EXPECT_EQ(p.text("editor_model"), "moj-model");
    // The second request must have been counted before the list is changed and the server held, or
    // it could be mixed up with the third.
    p.wait_until([&] { return gemini.count() == 2; });

    // The answer for place 2 comes after the user chose place 1.
    gemini.serve({"gemini-3-pro"});
    gemini.hold();
    p.w()->setProperty("editor_provider", kGemini);
    p.fetch(kGemini);
    ASSERT_TRUE(gemini.wait_for_request(3));
    // Acts out a user who moves to another provider while the answer is under way. The list and
    // the status set here are what the late answer must not overwrite.
    p.w()->setProperty("editor_provider", kLocal);
    p.w()->setProperty("provider_models", QVariantList{"llama3"});
    p.w()->setProperty("provider_models_status", "1 model na liście Lokalnie");
    gemini.release();
    // The provider's own entry still takes the late result, because it is stored by id and does
    // not depend on what the editor shows.
    p.wait_until([&] { return p.entry("gemini")->models == Strings{"gemini-3-pro"}; });
    EXPECT_EQ(p.list("provider_models"), (Strings{"llama3"}));
    EXPECT_EQ(p.text("provider_models_status"), "1 model na liście Lokalnie");
}

TEST(ProviderActions, FailedFetchesKeepTheEntry) {
    ModelServer failing;
    failing.status = 500;
    Providers p;
    p.memory->write("QORV Voice", "custom", "sk-c");
    p.set_url(kCustom, failing.server.url("/v1"));
    p.set_url(kLocal, "http://127.0.0.1:9/v1");
    p.save_key("", kCustom, "");  // an entry to keep
    struct Row {
        const char* name;
        int index;
        const char* status;
    };
    for (const Row& row :
         {Row{"cloud", kCustom,
              "Nie pobrałem listy: HTTP 500: usługa niedostępna. Możesz wpisać nazwę modelu "
              "ręcznie."},
          Row{"local", kLocal,
              "Ollama ani LM Studio nie działa teraz na tym komputerze. Uruchom jedno z nich albo "
              "wybierz innego dostawcę."}}) {
        SCOPED_TRACE(row.name);
        p.w()->setProperty("editor_provider", row.index);
        // A list from before, so that the empty one below proves the failed fetch cleared it.
        p.w()->setProperty("provider_models", QVariantList{"old"});
        p.fetch(row.index);
        p.wait_until([&] { return p.text("provider_models_status") != "Pobieram listę modeli…"; });
        EXPECT_EQ(p.text("provider_models_status"), row.status);
        EXPECT_TRUE(p.list("provider_models").empty());
    }
    // A failed fetch reports only in the editor's status line. It neither changes an existing
    // entry nor creates one for a provider that had none.
    EXPECT_EQ(p.entry("custom")->message, "Zapisano.");
    EXPECT_FALSE(p.entry("local"));
}

TEST(ProviderActions, KeySaveReplacesATestResult) {
    ModelServer server;
    server.serve({"a/one", "b/two"});
    Providers p;
    p.memory->write("QORV Voice", "openrouter", "sk-first");
    p.set_url(kOpenRouter, server.server.url("/v1"));
    p.test(kOpenRouter);
    auto tested = p.wait_for_test("openrouter");
    ASSERT_EQ(tested.state, qorv::ProviderState::Working);
    // The models must be there before the save, or finding none afterwards would not show that the
    // save removed them.
    ASSERT_EQ(tested.models.size(), 2u);

    // The empty address keeps the one set in memory, and this save is what first writes it to
    // disk.
    p.save_key(" sk-second ", kOpenRouter, "");
    auto e = p.entry("openrouter");
    EXPECT_EQ(e->message, kKeySaved);
    // The earlier result was reached with the old key, so the state falls back to Unknown until
    // the next test.
    EXPECT_EQ(e->state, qorv::ProviderState::Unknown);
    EXPECT_TRUE(e->models.empty());
    EXPECT_TRUE(p.key_flag("openrouter"));
    EXPECT_EQ(qorv::load_api_key(p.memory, "openrouter"), "sk-second");
    EXPECT_EQ(p.saved_provider(kOpenRouter).base_url, server.server.url("/v1"));

    // The next test uses the new key.
    p.test(kOpenRouter);
    p.wait_for_test("openrouter");
    EXPECT_EQ(server.auth, (Strings{"Bearer sk-first", "Bearer sk-second"}));
    EXPECT_EQ(p.settings_text().find("sk-second"), std::string::npos);
    EXPECT_FALSE(p.log.any_contains("sk-second"));
    EXPECT_FALSE(p.log.any_contains("sk-first"));
    p.expect_no_property_holds("sk-second");
}

// A store that answers only when the test lets it, as a locked keyring does while it asks.
struct GatedStore final : platform::CredentialStore {
    platform::MemoryCredentialStore inner;
    std::mutex m;
    std::condition_variable cv;
    // Once set it stays set, so writes that come after let_through pass without stopping.
    bool open = false;
    // Counts the writes that have entered so far and is never lowered, so wait_for_writes takes a
    // running total.
    int waiting = 0;
    std::thread::id caller;
    // Reads are not gated, so a test can look up a key at any time.
    platform::SecretRead read(std::string_view service, std::string_view account) override {
        return inner.read(service, account);
    }
    platform::SecretWrite write(std::string_view service, std::string_view account,
                                std::string_view secret) override {
        std::unique_lock lock(m);
        caller = std::this_thread::get_id();
        ++waiting;
        cv.notify_all();
        // The wait gives up the mutex, which lets the test's calls in meanwhile. The condition
        // also covers a gate opened before the write arrives.
        cv.wait(lock, [this] { return open; });
        return inner.write(service, account, secret);
    }
    bool wait_for_writes(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiting >= n; });
    }
    void let_through() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(ProviderActions, KeyStoreRunsOffTheUiThreadAndItsAnswerGoesToItsProvider) {
    auto store = std::make_shared<GatedStore>();
    Providers p({}, store);
    // A finished result on another provider, there to show that the answers for OpenRouter do not
    // land on it.
    p.ctx.state->provider_status.lock()->emplace(
        "gemini", qorv::ProviderStatus{"Działa", qorv::ProviderState::Working, {"g"}});
    // Sent directly and not through save_key, which waits for a refresh that cannot come while the
    // gate is shut.
    p.emit_signal("save_api_key", Q_ARG(QString, " sk-first "), Q_ARG(int, kOpenRouter),
                  Q_ARG(QString, "http://127.0.0.1:9/v1/"));
    p.emit_signal("save_api_key", Q_ARG(QString, "sk-second"), Q_ARG(int, kOpenRouter),
                  Q_ARG(QString, ""));
    // The handler is back while the store still asks: the address is saved, the UI loop runs.
    ASSERT_TRUE(store->wait_for_writes(1));
    EXPECT_NE(store->caller, std::this_thread::get_id());
    EXPECT_EQ(p.saved_provider(kOpenRouter).base_url, "http://127.0.0.1:9/v1");
    p.w()->setProperty("editor_provider", kGemini);  // the user moves on to another provider
    p.root.settle(50);
    EXPECT_FALSE(p.entry("openrouter"));
    EXPECT_FALSE(p.key_flag("openrouter"));
    EXPECT_EQ(p.refreshed(), 0);

    store->let_through();
    // One refresh for each of the two saves. Waiting for just the first could read the store
    // before the second key is in.
    p.wait_until([&] { return p.refreshed() == 2; });
    // Both saves landed in the order they were made, on the provider they were for.
    EXPECT_EQ(qorv::load_api_key(store, "openrouter"), "sk-second");
    EXPECT_EQ(p.entry("openrouter")->message, kKeySaved);
    EXPECT_TRUE(p.key_flag("openrouter"));
    EXPECT_EQ(p.entry("gemini")->message, "Działa");
    EXPECT_EQ(p.entry("gemini")->models, (Strings{"g"}));
    EXPECT_FALSE(p.key_flag("gemini"));
    EXPECT_EQ(p.w()->property("editor_provider").toInt(), kGemini);
}

// Unlike the address and the key, the model name is not trimmed, and an empty name is stored as
// well, which clears the default.
TEST(ProviderActions, ModelChangeStoresTheNameAsGiven) {
    Providers p;
    p.ctx.state->provider_status.lock()->emplace(
        "gemini", qorv::ProviderStatus{"Działa", qorv::ProviderState::Working, {"x"}});
    p.emit_signal("provider_model_changed", Q_ARG(int, kGemini),
                  Q_ARG(QString, "  gemini-2.5-flash \t"));
    EXPECT_EQ(p.provider(kGemini).model, "  gemini-2.5-flash \t");
    EXPECT_EQ(p.saved_provider(kGemini).model, "  gemini-2.5-flash \t");
    EXPECT_EQ(p.refreshed(), 1);
    EXPECT_EQ(p.entry("gemini")->message, "Działa");  // the entry is not touched
    p.emit_signal("provider_model_changed", Q_ARG(int, kGemini), Q_ARG(QString, ""));
    EXPECT_EQ(p.saved_provider(kGemini).model, "");
}

TEST(ProviderActions, ClosedWindowStillGetsTheStoredEntries) {
    ModelServer server;
    server.serve({"x/a"});
    Providers p;
    p.memory->write("QORV Voice", "openrouter", "sk-or");
    p.set_url(kOpenRouter, server.server.url("/v1"));
    p.w()->setProperty("editor_provider", kOpenRouter);
    server.hold();
    p.fetch(kOpenRouter);
    p.test(kOpenRouter);
    // Both requests must be out before the window goes, so that both answers come back to a closed
    // window.
    ASSERT_TRUE(server.wait_for_request(2));
    p.root.window.reset();
    server.release();
    for (int i = 0; i < 1000; ++i) {
        auto e = p.entry("openrouter");
        // The state alone is not enough: the fetch also sets Working but never refreshes. The
        // second refresh marks the end of the test, the first having come from its start.
        if (e && e->state == qorv::ProviderState::Working && p.refreshed() == 2) break;
        qmltest::Harness::settle(5);
    }
    auto e = p.entry("openrouter");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, qorv::ProviderState::Working);
    EXPECT_EQ(e->models, (Strings{"x/a"}));
    EXPECT_EQ(p.refreshed(), 2);
    qmltest::Harness::settle(100);  // the model list posted for the editor finds no window
    // Without a window the list is still fetched and stored.
    server.serve({"x/a", "x/b"});
    // Called as a function, since there is no window left to send the signal.
    qorv_ui::on_fetch_provider_models(p.ctx, kOpenRouter);
    // Waits for the number of models, because the entry is already Working with one model from
    // before.
    for (int i = 0; i < 1000 && p.entry("openrouter")->models.size() != 2; ++i)
        qmltest::Harness::settle(5);
    EXPECT_EQ(p.entry("openrouter")->message, "Działa · 2 modele");
    qmltest::Harness::settle(50);
}

// For the local provider a bielik model is preferred to the first in the list. A provider without
// a rule and an empty list both give no value, which leaves the stored default alone.
TEST(ProviderModels, DefaultForAProvider) {
    EXPECT_EQ(qorv::default_model_for_provider("local", {"llama3", "bielik-7b"}), "bielik-7b");
    EXPECT_EQ(qorv::default_model_for_provider("openrouter", {"a"}), std::nullopt);
    EXPECT_EQ(qorv::default_model_for_provider("gemini", {}), std::nullopt);
}

}  // namespace
