// needs: engine
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "speech/asr.h"
#include "dictation/dictation.h"
#include "records/history.h"
#include "loopback_server.h"
#include "records/settings.h"
#include "test_util.h"
#include "audio/wav.h"

namespace {

namespace fs = std::filesystem;
using namespace qorv;
using namespace std::chrono_literals;

// The fixed clock that `Rig` hands to the dictation. It makes timestamps and recording names
// predictable, such as `kNow` followed by ".wav", and puts every dictation of a test in the same
// second.
constexpr std::int64_t kNow = 1765800000;

// One call to `post_pill_state`, kept as plain values so that a whole sequence can be compared at
// once. The state is held as the enum's integer, so reordering `PillState` breaks the literal
// numbers in the expected lists.
struct PillCall {
    int state;
    std::string text, second, label;
    bool operator==(const PillCall&) const = default;
};

// GoogleTest finds this through the type's namespace and prints both sequences readably when a
// comparison of pill calls fails.
std::ostream& operator<<(std::ostream& os, const PillCall& c) {
    return os << "{" << c.state << ", \"" << c.text << "\", \"" << c.second << "\", \"" << c.label
              << "\"}";
}

// The pill as the dictation sees it. Shared: the delayed hides may fire after a test.
struct Pill final : PillPoster {
    // Guards `calls`, since a post may come from another thread than the one reading the list. The
    // hide counter is atomic instead and needs no lock.
    std::mutex m;
    std::vector<PillCall> calls;
    void post_pill_state(PillState state, const std::string& text, const std::string& second,
                         const std::string& label) override {
        std::lock_guard l(m);
        calls.push_back({int(state), text, second, label});
    }
    std::atomic<int> hides{0};
    void hide_pill_after_delay() override { ++hides; }
    // Returns the list by value, so a test compares a stable snapshot after the lock is released.
    std::vector<PillCall> copy() {
        std::lock_guard l(m);
        return calls;
    }
};

// Everything a dictation did outside the shared state.
struct Seen {
    // Taken by the ports that `Rig` installs when they change `pasted`, `dashboards` and
    // `modes_pages`. The pill is not covered by it and has its own mutex.
    std::mutex m;
    std::shared_ptr<Pill> pill_poster = std::make_shared<Pill>();
    std::vector<std::string> pasted;
    int dashboards = 0;
    int modes_pages = 0;
    std::vector<PillCall> pill() { return pill_poster->copy(); }
};

// Application state, fake ports and job builder for a test, all rooted in one temporary folder.
// The port callbacks capture `this`, so a `Rig` has to stay where it was constructed and must not
// be copied or moved. `dir` is declared first and is therefore destroyed last, after the state and
// ports that use paths inside it.
struct Rig {
    testutil::TempDir dir;
    std::shared_ptr<AppState> app;
    Seen seen;
    DictationPorts ports;
    // When set, the fake paste returns this as its error; when empty, pasting succeeds.
    std::optional<std::string> paste_error;
    std::vector<chan::Receiver<SampleView>> workers;  // kept alive as "running" workers

    // `history_pending`: the history file is still to be read, as right after start-up.
    explicit Rig(Settings settings, std::vector<Entry> history = {}, bool history_pending = false) {
        AppStateInputs in;
        in.base_dir = dir / "base";
        in.native_folder = dir / "native";
        in.settings = std::move(settings);
        in.history = std::move(history);
        in.history_pending = history_pending;
        app = make_app_state(std::move(in));
        ports.pill = seen.pill_poster;
        // The error is checked before the text is recorded, so `pasted` lists only the pastes that
        // succeeded. The default `PasteOutcome` returned on success counts as undoable: the
        // full-road test gets its "Cofnij" label from it.
        ports.paste = [this](const std::string& t) -> PasteOutcome {
            std::lock_guard l(seen.m);
            if (paste_error) return Error(*paste_error);
            seen.pasted.push_back(t);
            return {};
        };
        ports.refresh_dashboard = [this] {
            std::lock_guard l(seen.m);
            ++seen.dashboards;
        };
        ports.refresh_modes_page = [this] {
            std::lock_guard l(seen.m);
            ++seen.modes_pages;
        };
        // Kept apart from `base_dir`, so that what a dictation writes (settings, history,
        // recordings) can be checked by looking in this folder alone.
        ports.data_dir = dir / "data";
        // Replaces the real clock. Without it neither the `at` of an entry nor the name of its
        // recording could be compared with a constant.
        ports.unix_now = [] { return kNow; };
        // Short limits keep the hanging-provider case quick. That test's server sleeps 2500 ms,
        // which has to stay longer than this total of 1500 ms or the request would no longer time
        // out.
        ports.llm_limits.total = 1500ms;
        ports.llm_limits.connect = 500ms;
    }

    // A streaming worker whose final text is already on its way.
    StreamHandle stream_replying(const std::string& text) {
        // Two channels make up a stream: samples go to the worker through the first, and
        // recognised text comes back through the second. The dictation gets the sending end of one
        // and the receiving end of the other.
        auto [in_tx, in_rx] = chan::unbounded<SampleView>();
        auto [rep_tx, rep_rx] = chan::unbounded<std::string>();
        // Queued before the handle is returned, so the dictation finds the answer without any
        // worker thread running. Nothing more can follow, because the sender ends with this
        // function.
        rep_tx.send(text);
        // Keeping the receiver is what makes the worker look alive. Clearing `workers` simulates a
        // worker that has gone.
        workers.push_back(std::move(in_rx));
        return {std::move(in_tx), std::move(rep_rx)};
    }

    // A streaming worker that has not answered yet (still recognising).
    StreamHandle stream_silent() {
        auto [in_tx, in_rx] = chan::unbounded<SampleView>();
        auto [rep_tx, rep_rx] = chan::unbounded<std::string>();
        workers.push_back(std::move(in_rx));
        // The sender is kept although it never sends. Dropping it here would end the reply
        // channel, and a worker that is merely slow could not be told from one that has gone.
        silent_replies.push_back(std::move(rep_tx));
        return {std::move(in_tx), std::move(rep_rx)};
    }
    std::vector<chan::Sender<std::string>> silent_replies;

    // Builds a job for the mode at index `mode`, without checking the index, so a test can pass
    // one past the end. With no stream the job carries only its samples.
    DictationJob job(std::uint64_t mode, std::optional<StreamHandle> stream) {
        DictationJob j;
        j.mode_index = mode;
        std::vector<float> tone(24000);  // 1.5 s of a 440 Hz tone
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * float(std::sin(2.0 * 3.14159265 * 440.0 * double(i) / 16000.0));
        j.samples = SampleView(std::move(tone));
        // The job remembers the generation current at this moment. A test that wants a stale job
        // must therefore raise the counter after calling `job()`; raising it earlier would just
        // give the job the newer number.
        j.generation = app->dictation_generation.load();
        if (stream) {
            j.stream = std::move(stream);
            // Two seconds at 16 kHz with a constant value, separate from `samples`. It does not
            // count as recorded audio: the full-road test still expects 1.5 s and 24000 samples in
            // the history and the file.
            j.closing = SampleView(std::vector<float>(32000, 0.2f));
        }
        return j;
    }

    // Runs the whole dictation on the calling thread, so its outcome and direct effects can be
    // checked on return. The ports are read at this call, which lets a test replace one of them
    // beforehand.
    DictationOutcome run(DictationJob j) { return process_dictation(app, ports, std::move(j)); }
    // A copy of the history with the newest entry first.
    std::vector<Entry> history() { return app->history.snapshot(); }
};

// Defaults with the two things removed that would blur a test: the offline switch, which skips the
// language model, and the dictionary, which changes the text. Tests add back just the pairs or
// words they need.
Settings base_settings() {
    Settings s = default_settings();
    s.offline = false;
    s.dictionary = {};
    return s;
}

// A provider pointing at the test's own HTTP server. The long display name matters, because the
// pill and the history are expected to show its short form, "Lokalnie". An empty `model` leads to
// the models being listed and one being chosen.
Provider loopback_provider(const testutil::LoopbackServer& server, std::string model = "m1") {
    return Provider{"local",
                    "Lokalnie (Ollama / LM Studio)",
                    "openai",
                    server.base() + "/v1",
                    true,
                    false,
                    std::move(model)};
}

// Settings with one AI mode (index 1) whose provider is `p`.
Settings ai_settings(const Provider& p) {
    Settings s = base_settings();
    s.providers = {p};
    s.modes[1].provider = p.id;
    // With no model of its own, the mode uses the provider's: the request in `ModelAnswerIsPasted`
    // carries "m1" from `loopback_provider`.
    s.modes[1].model = "";
    return s;
}

// Follows one successful dictation without a language model through every effect it has: paste,
// pill, undo, history, usage counts and the files on disk.
TEST(Dictation, RawModeFullRoad) {
    Settings s = base_settings();
    // Each pair covers one case for "ala ma kota": "kota" is replaced, "ma" is replaced by itself,
    // "zupa" does not occur, and "ot" occurs only inside another word.
    s.dictionary.pairs = {{"kota", "psa", 0}, {"ma", "ma", 0}, {"zupa", "x", 0}, {"ot", "y", 0}};
    Rig rig(s);
    auto outcome = rig.run(rig.job(0, rig.stream_replying("  ala ma kota  ")));

    EXPECT_EQ(outcome, DictationOutcome::Pasted);
    // The spaces around the streamed text are gone and "kota" has become "psa". There is no "y" in
    // the result, so "ot" was not replaced inside "kota".
    EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"ala ma psa"});
    std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""},
                                  {3, "Wklejone · 3 słowa", "", "Cofnij"}};
    EXPECT_EQ(rig.seen.pill(), pill);
    // Matches the "Cofnij" label: the notice's button and the action behind it have to be set
    // together.
    EXPECT_EQ(rig.ports.notice_action->get(), "undo");
    EXPECT_EQ(rig.seen.dashboards, 1);
    // The pasted state asks for its hide two and a half seconds later.
    EXPECT_EQ(rig.seen.pill_poster->hides.load(), 0);
    // The hide comes from a delayed call, so the test polls every 50 ms up to a deadline. A fixed
    // sleep would either slow down each run or fail on a busy machine.
    const auto until = std::chrono::steady_clock::now() + testutil::kPatience;
    while (rig.seen.pill_poster->hides.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.seen.pill_poster->hides.load(), 1) << "the pasted state never asked for its hide";

    auto h = rig.history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].at, std::uint64_t(kNow));
    // Without a language model, `raw` is the text as recognised and `text` is the one after the
    // dictionary. A successful model answer fills `raw` differently, as `ModelAnswerIsPasted`
    // shows.
    EXPECT_EQ(h[0].raw, "ala ma kota");
    EXPECT_EQ(h[0].text, "ala ma psa");
    // Two fixes, although three pairs gain a use below. The "ot" inside "kota" raises the pair's
    // usage count but is no replacement.
    EXPECT_EQ(h[0].fixes, 2u);
    EXPECT_FLOAT_EQ(h[0].audio_secs, 1.5f);
    EXPECT_EQ(h[0].mode, "Surowy");
    EXPECT_EQ(h[0].ai, "");
    // Only the file name is stored; the folder "nagrania" under `data_dir` is added wherever the
    // recording is opened.
    EXPECT_EQ(h[0].wav, std::optional<std::string>(std::to_string(kNow) + ".wav"));

    // The pair usage counts substrings ("ot" inside "kota"); "zupa" was not heard.
    auto pairs = rig.app->settings.snapshot().dictionary.pairs;
    EXPECT_EQ(pairs[0].uses, 1u);
    EXPECT_EQ(pairs[1].uses, 1u);
    EXPECT_EQ(pairs[2].uses, 0u);
    EXPECT_EQ(pairs[3].uses, 1u);

    // Settings saved because of the fixes; history saved; the recording is 16-bit mono 16 kHz.
    auto data = rig.ports.data_dir;
    // Reads the file rather than the state in memory, to prove the new counts were saved. The
    // search depends on the JSON being written with a space after the colon.
    EXPECT_NE(testutil::read_file(data / "settings.json").find("\"uses\": 1"), std::string::npos);
    auto saved = deserialize_history(testutil::read_file(data / "history.json"));
    ASSERT_TRUE(saved.value);
    EXPECT_EQ(*saved.value, h);
    auto wav = load_wav(data / "nagrania" / *h[0].wav);
    ASSERT_TRUE(std::holds_alternative<WavData>(wav));
    EXPECT_EQ(std::get<WavData>(wav).sample_rate, 16000u);
    EXPECT_EQ(std::get<WavData>(wav).samples.size(), 24000u);
    // A 44-byte header plus 24000 samples of 2 bytes each, 48000 bytes, gives 48044 bytes.
    EXPECT_EQ(testutil::read_file(data / "nagrania" / *h[0].wav).size(), 44u + 48000u);
}

// No recognizer is loaded into the `Rig`, so whenever the stream yields no usable text the
// fallback over the samples has nothing to run on and the dictation fails.
TEST(Dictation, EndsWithoutText) {
    struct Row {
        const char* name;
        int stream;  // 0 none, 1 replying spaces, 2 worker gone
        PillCall notice;
        DictationOutcome outcome;
    };
    const std::vector<Row> rows = {
        {"no stream, no model",
         0,
         {4, "Model mowy się nie wczytał", "", ""},
         DictationOutcome::RecognitionFailed},
        {"blank stream falls back to the missing model",
         1,
         {4, "Model mowy się nie wczytał", "", ""},
         DictationOutcome::RecognitionFailed},
        {"worker gone falls back to the missing model",
         2,
         {4, "Model mowy się nie wczytał", "", ""},
         DictationOutcome::RecognitionFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An entry already present shows that a failed dictation neither adds to the history nor
        // disturbs it.
        Entry old;
        old.at = 5;
        old.text = "stary wpis";
        Rig rig(base_settings(), {old});
        std::optional<StreamHandle> stream;
        if (row.stream == 1) stream = rig.stream_replying("   \n");
        if (row.stream == 2) {
            stream = rig.stream_replying("tekst, którego nikt nie przeczyta");
            // Drops the worker's receiving end while its text is still queued. The expected
            // failure shows that text from a worker that has gone is not used, even though it
            // could be read.
            rig.workers.clear();
        }
        EXPECT_EQ(rig.run(rig.job(0, std::move(stream))), row.outcome);
        std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""}, row.notice};
        EXPECT_EQ(rig.seen.pill(), pill);
        EXPECT_TRUE(rig.seen.pasted.empty());
        EXPECT_EQ(rig.history(), std::vector<Entry>{old});
        // The folder is not even created, so a failed recognition leaves no recording behind.
        EXPECT_FALSE(fs::exists(rig.ports.data_dir / "nagrania"));
    }
}

// Loads the engine and a small model from folders named by environment variables. The function
// must return a recognizer by value and has none to give on failure, so it records the reason and
// then aborts the test program.
Recognizer fixture_recognizer() {
    fs::path fixtures = testutil::env_or_empty("FIXTURE_DIR");
    auto files = scan_asr_model_files(fixtures / "asr");
    if (!files) {
        ADD_FAILURE() << files.error().chain();
        std::abort();
    }
    auto r = load_offline_recognizer(testutil::env_or_empty("ENGINE_LIB_DIR"), files.value(), 1,
                                     kProviderCpu);
    if (!r) {
        ADD_FAILURE() << r.error().chain();
        std::abort();
    }
    return std::move(r.value());
}

TEST(Dictation, OfflinePassWithTheEngine) {
    Rig rig(base_settings());
    rig.app->recognizer.recognizer.emplace(fixture_recognizer());

    // A blank streamed text: the offline pass over the samples decides.
    EXPECT_EQ(rig.run(rig.job(0, rig.stream_replying(" "))), DictationOutcome::Pasted);
    // The samples are a plain 440 Hz tone, so this text is set by the fixture model. Replacing the
    // fixture means changing the expectation.
    EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"hello world"});

    // Half a second of silence with no stream. The engine runs but finds no words, which is a
    // different outcome and notice from having no model at all.
    auto silent = rig.job(0, std::nullopt);
    silent.samples = SampleView(std::vector<float>(8000, 0.0f));
    EXPECT_EQ(rig.run(std::move(silent)), DictationOutcome::NothingRecognised);
    // Only the last call is compared, because the pill still holds those of the first dictation.
    EXPECT_EQ(rig.seen.pill().back(), (PillCall{4, "Nic nie rozpoznałem", "", ""}));
    EXPECT_EQ(rig.history().size(), 1u);
}

TEST(Dictation, StaleAfterRecognitionDropsEverything) {
    Rig rig(base_settings());
    auto job = rig.job(0, rig.stream_replying("ala ma kota"));
    // Raised after the job was built, so the job carries the older number, as if the user had
    // started another recording in the meantime.
    rig.app->dictation_generation.fetch_add(1);
    EXPECT_EQ(rig.run(std::move(job)), DictationOutcome::Stale);
    // Only the opening notice was posted. A stale dictation leaves the pill alone afterwards, with
    // no closing message.
    EXPECT_EQ(rig.seen.pill(), (std::vector<PillCall>{{2, "Rozpoznaję…", "", ""}}));
    EXPECT_TRUE(rig.seen.pasted.empty());
    EXPECT_TRUE(rig.history().empty());
    EXPECT_EQ(rig.seen.dashboards, 0);
}

// Covers the reasons for leaving out the language model: offline switch, provider without an
// address, mode index out of range, and a mode that does not use AI. In each case the dictionary
// still applies and the text is pasted.
TEST(Dictation, ModelStepSkipped) {
    struct Row {
        const char* name;
        bool offline;
        std::uint64_t mode;
        std::string base_url;
        std::string expected_mode;
    };
    const std::vector<Row> rows = {
        {"offline switch", true, 1, "http://127.0.0.1:9/v1", "Lekki szlif"},
        {"custom provider without an address", false, 1, "", "Lekki szlif"},
        {"mode index past the modes", false, 17, "http://127.0.0.1:9/v1", ""},
        {"mode without AI", false, 0, "http://127.0.0.1:9/v1", "Surowy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Provider p{"custom", "Własny (zgodny z OpenAI)", "openai", row.base_url, false, false, "m"};
        Settings s = ai_settings(p);
        s.offline = row.offline;
        // Gives the mode without AI a provider as well, so the last row shows that a provider
        // alone does not turn the model step on.
        s.modes[0].provider = "custom";
        s.dictionary.words = {"GitHub"};
        Rig rig(s);
        EXPECT_EQ(rig.run(rig.job(row.mode, rig.stream_replying("mój github"))),
                  DictationOutcome::Pasted);
        EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"mój GitHub"});
        std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""},
                                      {3, "Wklejone · 2 słowa", "", "Cofnij"}};
        EXPECT_EQ(rig.seen.pill(), pill);
        auto h = rig.history();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].mode, row.expected_mode);
        EXPECT_EQ(h[0].raw, "mój github");
        EXPECT_EQ(h[0].ai, "");
        // An attempt would leave a status for the provider, as in the tests below, so an empty map
        // shows that none was made.
        EXPECT_TRUE(rig.app->provider_status.snapshot().empty());
    }
}

TEST(Dictation, ModelAnswerIsPasted) {
    testutil::LoopbackServer server;
    std::string seen_body;
    // The handler runs on a thread of the server while the test body waits in `run`.
    std::mutex body_m;
    server.http.Post(
        "/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard l(body_m);
                seen_body = req.body;
            }
            // The nested braces give an object whose "choices" is an array with one object in it,
            // which holds "message" and its "content". Removing one pair of braces changes which
            // levels nlohmann turns into arrays.
            nlohmann::json reply = {{"choices", {{{"message", {{"content", "Ala ma GitHuba."}}}}}}};
            res.set_content(reply.dump(), "application/json");
        });
    // Handlers are registered before the server starts, and its address is read only afterwards,
    // when the settings are built.
    server.start();
    Settings s = ai_settings(loopback_provider(server));
    s.dictionary.words = {"GitHub"};
    Rig rig(s);
    EXPECT_EQ(rig.run(rig.job(1, rig.stream_replying("ala ma githuba"))), DictationOutcome::Pasted);

    EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"Ala ma GitHuba."});
    std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""},
                                  {6, "Poprawiam…", "Lokalnie", ""},
                                  {3, "Wklejone · 3 słowa", "", "Cofnij"}};
    EXPECT_EQ(rig.seen.pill(), pill);
    auto h = rig.history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].raw, "ala ma GitHuba");  // corrected text when the model answered
    EXPECT_EQ(h[0].text, "Ala ma GitHuba.");
    EXPECT_EQ(h[0].ai, "Lokalnie");
    auto body = nlohmann::json::parse(seen_body);
    EXPECT_EQ(body["model"], "m1");
    // The dictionary runs before the model: it is sent "GitHuba", although "githuba" was heard and
    // the dictionary holds only the base form "GitHub".
    EXPECT_EQ(body["messages"][1]["content"], "ala ma GitHuba");
    auto status = rig.app->provider_status.snapshot();
    // Stops here if the entry is absent, because the `[]` below would otherwise create an empty
    // one and hide the real cause.
    ASSERT_EQ(status.count("local"), 1u);
    EXPECT_EQ(status["local"].message, "Działa");
    EXPECT_EQ(status["local"].state, ProviderState::Working);
}

// Neither the mode nor the provider names a model, so the dictation has to ask the provider for
// its list, choose one and remember the choice.
TEST(Dictation, BlankModelIsListedAndStored) {
    testutil::LoopbackServer server;
    server.http.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":[{"id":"llama3"},{"id":"SpeakLeash/bielik-7b"}]})",
                        "application/json");
    });
    std::string model;
    server.http.Post(
        "/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
            model = nlohmann::json::parse(req.body)["model"];
            res.set_content(R"({"choices":[{"message":{"content":"ok"}}]})", "application/json");
        });
    server.start();
    Rig rig(ai_settings(loopback_provider(server, "")));
    EXPECT_EQ(rig.run(rig.job(1, rig.stream_replying("tekst"))), DictationOutcome::Pasted);
    // The second model listed is chosen, so the choice is not simply the first one offered.
    EXPECT_EQ(model, "SpeakLeash/bielik-7b");
    EXPECT_EQ(rig.app->settings.snapshot().providers[0].model, "SpeakLeash/bielik-7b");
    // The choice also has to reach the disk, not only the settings in memory.
    EXPECT_NE(testutil::read_file(rig.ports.data_dir / "settings.json").find("bielik-7b"),
              std::string::npos);
}

// A failing model must not cost the user the text. The dictionary's version is pasted, the outcome
// is still `Pasted`, and the pill gives the reason in a few words.
TEST(Dictation, ModelFailurePastesTheCorrectedText) {
    struct Row {
        const char* name;
        int status;  // 0: the server hangs past the time limit
        std::string body;
        std::string word;
    };
    const std::vector<Row> rows = {
        {"key refused", 403, R"({"error":{"message":"zły klucz"}})", "klucz odrzucony"},
        {"unknown model", 404, R"({"error":{"message":"no such model"}})", "nie ma takiego modelu"},
        {"rate limit", 429, "slow down", "limit zapytań"},
        {"server error", 500, "boom", "błąd dostawcy"},
        {"hanging provider", 0, "", "brak połączenia"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::LoopbackServer server;
        server.http.Post("/v1/chat/completions",
                         [&](const httplib::Request&, httplib::Response& res) {
                             if (row.status == 0) {
                                 // Longer than the total limit of 1500 ms set in `Rig`, so the
                                 // dictation gives up first. This row sees no HTTP status at all.
                                 std::this_thread::sleep_for(2500ms);
                                 return;
                             }
                             res.status = row.status;
                             res.set_content(row.body, "application/json");
                         });
        server.start();
        Settings s = ai_settings(loopback_provider(server));
        s.dictionary.pairs = {{"kota", "psa", 0}};
        // The provider starts with a working status and two known models, so the test can tell
        // what a failure overwrites from what it must keep.
        Rig rig(s);
        (*rig.app->provider_status.lock())["local"] =
            ProviderStatus{"Działa", ProviderState::Working, {"m1", "m2"}};
        EXPECT_EQ(rig.run(rig.job(1, rig.stream_replying("ala ma kota"))),
                  DictationOutcome::Pasted);

        EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"ala ma psa"});
        std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""},
                                      {6, "Poprawiam…", "Lokalnie", ""},
                                      {4, "AI: " + row.word + " · wkleiłem surowy tekst", "", ""}};
        EXPECT_EQ(rig.seen.pill(), pill);
        EXPECT_EQ(rig.seen.modes_pages, 1);
        auto h = rig.history();
        ASSERT_EQ(h.size(), 1u);
        // After a failure `raw` holds the text as heard, without the dictionary's "psa". After a
        // model answer it holds the corrected text instead.
        EXPECT_EQ(h[0].raw, "ala ma kota");
        EXPECT_EQ(h[0].text, "ala ma psa");
        EXPECT_EQ(h[0].ai, "");
        auto status = rig.app->provider_status.snapshot()["local"];
        EXPECT_EQ(status.state, ProviderState::Failed);
        // `rfind` with position 0 looks only at the start of the string, so this checks the prefix
        // and allows details after it.
        EXPECT_EQ(status.message.rfind("Ostatnie dyktowanie: ", 0), 0u) << status.message;
        if (row.status) {
            EXPECT_NE(status.message.find("HTTP " + std::to_string(row.status)), std::string::npos);
        }
        // The failure replaces the state and message but keeps the list of models learned earlier.
        EXPECT_EQ(status.models, (std::vector<std::string>{"m1", "m2"}));
    }
}

TEST(Dictation, NewRecordingDuringTheModelStep) {
    testutil::LoopbackServer server;
    // Declared before the `Rig` exists, because the handler needs the state to raise the
    // generation. It is assigned before `run`, which sends the first request.
    std::shared_ptr<AppState> app;
    server.http.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        app->dictation_generation.fetch_add(1);  // the user starts the next dictation meanwhile
        res.set_content(R"({"choices":[{"message":{"content":"za późno"}}]})", "application/json");
    });
    server.start();
    Rig rig(ai_settings(loopback_provider(server)));
    app = rig.app;
    EXPECT_EQ(rig.run(rig.job(1, rig.stream_replying("tekst"))), DictationOutcome::Stale);
    EXPECT_TRUE(rig.seen.pasted.empty());
    EXPECT_TRUE(rig.history().empty());
    // The provider did answer, so its status is updated even though the late text is dropped.
    EXPECT_EQ(rig.app->provider_status.snapshot()["local"].state, ProviderState::Working);
}

// The text goes into the history even when the paste fails, so the notice can send the user there.
// The error's own wording does not appear in the pill.
TEST(Dictation, FailedPasteIsNotShownAsPasted) {
    Rig rig(base_settings());
    rig.paste_error = "clipboard busy";
    EXPECT_EQ(rig.run(rig.job(0, rig.stream_replying("ala ma kota"))),
              DictationOutcome::PasteFailed);
    std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""},
                                  {4, "Nie udało się wkleić · tekst jest w Historii", "", ""}};
    EXPECT_EQ(rig.seen.pill(), pill);
    // Nothing was pasted, so there must be no undo action behind the notice.
    EXPECT_EQ(rig.ports.notice_action->get(), "");
    auto h = rig.history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "ala ma kota");
}

TEST(Dictation, PasteIntoATerminalOffersNoUndo) {
    Rig rig(base_settings());
    rig.ports.notice_action->set("undo");  // left from an earlier paste
    // Replaces the rig's paste before `run` with one that succeeds but cannot be taken back.
    rig.ports.paste = [&rig](const std::string& t) {
        rig.seen.pasted.push_back(t);
        PasteOutcome out;
        out.undoable = false;
        return out;
    };
    EXPECT_EQ(rig.run(rig.job(0, rig.stream_replying("ala ma kota"))), DictationOutcome::Pasted);
    std::vector<PillCall> pill = {{2, "Rozpoznaję…", "", ""}, {3, "Wklejone · 3 słowa", "", ""}};
    EXPECT_EQ(rig.seen.pill(), pill);
    // The old "undo" has to be cleared. Left in place, it would still be set for a notice that has
    // no button.
    EXPECT_EQ(rig.ports.notice_action->get(), "");
    EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"ala ma kota"});
}

// Once the program quits, a dictation that ends is stored as any other but not pasted.
TEST(Dictation, AtQuitTheTextIsStoredNotPasted) {
    Rig rig(base_settings());
    rig.ports.in_flight = std::make_shared<DictationsInFlight>();
    // Called before the dictation runs, so the quit is already under way when the text is ready.
    rig.ports.in_flight->begin_quit();
    EXPECT_EQ(rig.run(rig.job(0, rig.stream_replying("ala ma kota"))),
              DictationOutcome::KeptAtQuit);
    EXPECT_TRUE(rig.seen.pasted.empty());
    auto h = rig.history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "ala ma kota");
    ASSERT_TRUE(h[0].wav);
    EXPECT_TRUE(fs::exists(rig.ports.data_dir / "nagrania" / *h[0].wav));
    for (const auto& call : rig.seen.pill()) EXPECT_NE(call.state, int(PillState::Pasted));
}

// A quit that waited in vain for the recognition keeps the recording in the history (with what
// was heard so far: nothing yet); the dictation, ending later, adds nothing and pastes nothing.
TEST(Dictation, AQuitThatCannotWaitKeepsTheRecording) {
    Rig rig(base_settings());
    rig.ports.in_flight = std::make_shared<DictationsInFlight>();
    // Must stay well above the 100 ms given to `finish` below, so that the quit gives up while the
    // dictation is still waiting for its stream.
    rig.ports.stream_wait = 2s;  // the streaming worker answers no sooner
    DictationJob job = rig.job(0, rig.stream_silent());
    // Read now, because the job is moved into the thread below and its samples go with it.
    const std::size_t samples = job.samples.size();
    std::atomic<int> outcome{-1};
    // The ticket is taken in the capture list, which is evaluated on this thread before the new
    // one starts. Calling `enter()` inside the thread could come after `begin_quit` and `finish`,
    // and the dictation would be missed. The lambda is mutable so that job and ticket can be moved
    // out of it.
    std::thread processing(
        [&, ticket = rig.ports.in_flight->enter(), job = std::move(job)]() mutable {
            outcome = int(process_dictation(rig.app, rig.ports, std::move(job), std::move(ticket)));
        });
    rig.ports.in_flight->begin_quit();
    // Returns how many dictations were still running when the time ran out. The checks below run
    // while the thread may still be waiting, so entry, recording and history file must come from
    // the quit itself.
    EXPECT_EQ(rig.ports.in_flight->finish(100ms), 1u);
    auto h = rig.history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "");
    EXPECT_NEAR(h[0].audio_secs, float(samples) / 16000.0f, 1e-3f);
    ASSERT_TRUE(h[0].wav);
    auto wav = load_wav(rig.ports.data_dir / "nagrania" / *h[0].wav);
    ASSERT_TRUE(std::holds_alternative<WavData>(wav));
    EXPECT_EQ(std::get<WavData>(wav).samples.size(), samples);
    ASSERT_TRUE(fs::exists(rig.ports.data_dir / "history.json"));

    processing.join();
    EXPECT_NE(outcome.load(), int(DictationOutcome::Pasted));
    // Still one entry: the dictation that ends late must not store the same recording again.
    EXPECT_EQ(rig.history().size(), 1u);
    EXPECT_TRUE(rig.seen.pasted.empty());
    // With nothing in flight any more, the next quit waits for nothing.
    EXPECT_EQ(rig.ports.in_flight->finish(0ms), 0u);
}

// The clock stands still, so both entries carry the same `at`. A name built from the time alone
// would let the second recording overwrite the first.
TEST(Dictation, SameSecondGetsDistinctRecordings) {
    Rig rig(base_settings());
    rig.run(rig.job(0, rig.stream_replying("pierwsze")));
    rig.run(rig.job(0, rig.stream_replying("drugie")));
    auto h = rig.history();
    ASSERT_EQ(h.size(), 2u);
    ASSERT_TRUE(h[0].wav && h[1].wav);
    EXPECT_NE(*h[0].wav, *h[1].wav);
    EXPECT_EQ(h[0].at, h[1].at);
    for (const auto& e : h) EXPECT_TRUE(fs::exists(rig.ports.data_dir / "nagrania" / *e.wav));
}

TEST(Dictation, RecordingNames) {
    testutil::TempDir dir;
    // The last sample lies outside the range from -1 to 1. The file is compared with `encode_wav`
    // of the same samples, so both must treat such a value alike.
    const std::vector<float> samples = {0.5f, -1.0f, 2.0f};
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto n = write_recording(dir / "nagrania", 42, samples);
        ASSERT_TRUE(n);
        names.push_back(*n);
    }
    // The plain name is used while it is free, then "-1", "-2" and so on are added. The time is 42
    // in all three calls.
    EXPECT_EQ(names, (std::vector<std::string>{"42.wav", "42-1.wav", "42-2.wav"}));
    auto bytes = testutil::read_file(dir / "nagrania" / "42-2.wav");
    auto encoded = encode_wav(samples);
    EXPECT_EQ(bytes, std::string(encoded.begin(), encoded.end()));
    // A folder that cannot be made gives no recording.
    testutil::write_file(dir / "plik", "x");
    EXPECT_FALSE(write_recording(dir / "plik", 42, samples));
}

// Two limits are checked: the history keeps 300 entries, and only the 30 newest keep their
// recording.
TEST(Dictation, HistoryTrims) {
    testutil::TempDir dir;
    auto recordings = dir / "nagrania";
    std::vector<Entry> history;
    // Builds entries 1000 to 1299 by inserting at the front, so 1299 is first and 1000 last. Those
    // from 1270 on have a recording, which makes exactly 30.
    for (int i = 0; i < 300; ++i) {
        Entry e;
        e.at = std::uint64_t(1000 + i);
        if (i >= 270) {  // the 30 newest keep their files
            e.wav = std::to_string(e.at) + ".wav";
            testutil::write_file(recordings / *e.wav, "RIFF");
        }
        history.insert(history.begin(), e);
    }
    history.back().wav = "../poza.wav";  // never a path outside the folder
    testutil::write_file(dir / "poza.wav", "x");

    Entry fresh;
    fresh.at = 5000;
    fresh.wav = "5000.wav";
    // This makes 301 entries, so 1000 is dropped. The new entry also takes one of the 30 places
    // for recordings, which pushes 1270 out: its entry stays, but its file is deleted and its name
    // cleared.
    add_history_entry(history, fresh, recordings);

    ASSERT_EQ(history.size(), 300u);
    EXPECT_EQ(history.front().at, 5000u);
    EXPECT_EQ(history.back().at, 1001u);  // the oldest dropped
    // Index 0 is 5000 and index 1 is 1299, so index 29 is 1271, the last to keep its recording,
    // and index 30 is 1270.
    EXPECT_EQ(history[29].wav, std::optional<std::string>("1271.wav"));
    EXPECT_EQ(history[30].wav, std::nullopt);
    EXPECT_FALSE(fs::exists(recordings / "1270.wav"));
    EXPECT_TRUE(fs::exists(recordings / "1271.wav"));
    // Dropped entry 1000 pointed at this file through "..", and the clean-up must not follow that
    // path out of the folder.
    EXPECT_TRUE(fs::exists(dir / "poza.wav"));
    for (std::size_t i = 30; i < history.size(); ++i) EXPECT_FALSE(history[i].wav);
}

// Start-up reads history.json only after the first frame. A dictation that ends before the read
// is in waits for it, and the saved history holds the old entries behind the new one.
TEST(Dictation, EndedBeforeTheHistoryIsReadKeepsTheOldEntries) {
    struct Row {
        const char* name;
        bool read_started_first;  // the file is being read when the dictation ends
    } rows[] = {{"while the file is being read", true}, {"before the read has started", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(base_settings(), {}, true);
        std::vector<Entry> old;
        // Newest first, like the history itself, and all older than the dictation at `kNow`, so
        // the merged list can be compared directly.
        for (int i = 0; i < 40; ++i)
            old.push_back({.at = std::uint64_t(kNow - 100 - i),
                           .raw = "stare " + std::to_string(i),
                           .text = "Stare " + std::to_string(i),
                           .mode = "Surowy"});
        ASSERT_TRUE(save_history(old, rig.ports.data_dir));
        const fs::path file = rig.ports.data_dir / "history.json";
        const std::string before = testutil::read_file(file);

        // A gate that holds the reader inside its read until the test opens it, so the order of
        // the two threads does not depend on timing.
        std::promise<void> let_go;
        std::shared_future<void> released = let_go.get_future().share();
        std::atomic<bool> reading{false};
        // Sets `reading` before it blocks, so the test can tell that the read has begun but not
        // finished.
        auto slow_read = [&](const fs::path& data) {
            reading = true;
            released.wait();
            return load_history(data);
        };
        std::thread reader;
        auto start_reader = [&] {
            reader =
                std::thread([&] { read_history_into(*rig.app, rig.ports.data_dir, slow_read); });
        };
        if (row.read_started_first) start_reader();
        // Polls for at most 2000 times 5 ms, about 10 seconds, then checks once more and returns
        // that result. A hang thus becomes a failed assertion.
        auto until = [](const std::function<bool()>& done) {
            for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
            return done();
        };
        // Applies only when the reader was started first; in the other row there is nothing to
        // wait for yet.
        ASSERT_TRUE(!row.read_started_first || until([&] { return reading.load(); }));

        DictationOutcome outcome{};
        std::thread dictation(
            [&] { outcome = rig.run(rig.job(0, rig.stream_replying("ala ma kota"))); });
        // Pasted, and now waiting for the read before it touches the history.
        ASSERT_TRUE(until([&] { return rig.app->history_read.waiting() == 1; }));
        EXPECT_EQ(rig.seen.pasted, std::vector<std::string>{"ala ma kota"});
        EXPECT_TRUE(rig.history().empty());
        // Writing now would replace the 40 old entries with the new one alone, so the file must
        // stay untouched until the read is in.
        EXPECT_EQ(testutil::read_file(file), before);
        // In the second row the read starts only now, with the dictation already waiting for it.
        if (!row.read_started_first) start_reader();
        let_go.set_value();
        reader.join();
        dictation.join();

        EXPECT_EQ(outcome, DictationOutcome::Pasted);
        auto h = rig.history();
        ASSERT_EQ(h.size(), 41u);
        EXPECT_EQ(h[0].text, "ala ma kota");
        // The old entries follow the new one unchanged and in their old order.
        EXPECT_EQ(std::vector<Entry>(h.begin() + 1, h.end()), old);
        auto saved = deserialize_history(testutil::read_file(file));
        ASSERT_TRUE(saved.value) << saved.error;
        EXPECT_EQ(*saved.value, h);
        // A second read (the shut-down's) adds nothing.
        read_history_into(*rig.app, rig.ports.data_dir);
        // Still 41: reading the file again must not put its entries in twice.
        EXPECT_EQ(rig.history().size(), 41u);
    }
}

TEST(Dictation, Texts) {
    struct Count {
        std::size_t n;
        std::string text;
    };
    // Polish has three forms here: "słowo" for 1, "słowa" when the last digit is 2 to 4, and
    // "słów" otherwise. Numbers ending in 12 to 14 take "słów" despite their last digit, hence 112
    // against 122.
    for (const auto& row : std::vector<Count>{{1, "Wklejone · 1 słowo"},
                                              {0, "Wklejone · 0 słów"},
                                              {3, "Wklejone · 3 słowa"},
                                              {5, "Wklejone · 5 słów"},
                                              {12, "Wklejone · 12 słów"},
                                              {22, "Wklejone · 22 słowa"},
                                              {24, "Wklejone · 24 słowa"},
                                              {112, "Wklejone · 112 słów"},
                                              {114, "Wklejone · 114 słów"},
                                              {122, "Wklejone · 122 słowa"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(pasted_text(row.n), row.text);
    }
    struct Words {
        std::string text;
        std::size_t n;
    };
    // Any run of white space separates words, including the no-break space and the em space given
    // as escapes. Punctuation does not, so "a,b;c" is one word.
    for (const auto& row : std::vector<Words>{{"", 0},
                                              {"  \t\n", 0},
                                              {"jedno", 1},
                                              {" ala  ma\tkota\n", 3},
                                              {"zażółć\u00a0gęślą\u2003jaźń", 3},
                                              {"a,b;c", 1}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(count_words(row.text), row.n);
    }
    struct Name {
        std::string in, out;
    };
    // A leading "Google" and trailing parts in brackets are removed repeatedly, not just once, as
    // the last row shows.
    for (const auto& row : std::vector<Name>{{"Google Gemini", "Gemini"},
                                             {"Lokalnie (Ollama / LM Studio)", "Lokalnie"},
                                             {"Wbudowany (w aplikacji)", "Wbudowany"},
                                             {"Claude", "Claude"},
                                             {"Google Google X (a) (b)", "X"}}) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(provider_short_name(row.in), row.out);
    }
    struct Word {
        std::string message, word;
    };
    // The order of the checks matters: a missing key wins over an HTTP code in the same message.
    // Codes are recognised only after upper-case "HTTP", and anything unknown counts as a lost
    // connection.
    for (const auto& row : std::vector<Word>{{"brak klucza API dla Claude", "brak klucza API"},
                                             {"nie wybrano modelu", "nie wybrano modelu"},
                                             {"HTTP 401: nope", "klucz odrzucony"},
                                             {"HTTP 403: nope", "klucz odrzucony"},
                                             {"HTTP 429: wait", "limit zapytań"},
                                             {"HTTP 404: gone", "nie ma takiego modelu"},
                                             {"HTTP 502: bad gateway", "błąd dostawcy"},
                                             {"brak klucza, HTTP 403", "brak klucza API"},
                                             {"Couldn't connect to server", "brak połączenia"},
                                             {"http 403 lower case", "brak połączenia"}}) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(ai_failure_word(row.message), row.word);
    }
}

// The microphone went away during the recording: what it heard goes to the history with its
// recording, and nothing of it is pasted, shown or handed to the mode's language model (the pill
// keeps the loss's notice). A newer recording begun meanwhile does not drop it; one that heard
// nothing it could read ends without a notice of its own.
TEST(Dictation, AMicrophoneLostKeepsWhatItHeardWithoutPastingOrShowingIt) {
    // In the last row the blank text leads to the fallback, which has no model loaded here, so the
    // dictation fails and stores nothing.
    struct Row {
        const char* name;
        std::uint64_t mode;
        std::string heard;
        bool newer_recording;
        DictationOutcome outcome;
    } rows[] = {
        {"heard some words", 0, "ala ma kota", false, DictationOutcome::KeptMicLost},
        {"a newer recording began meanwhile", 0, "ala ma kota", true,
         DictationOutcome::KeptMicLost},
        {"a mode with a language model", 1, "ala ma kota", false, DictationOutcome::KeptMicLost},
        {"heard nothing it could read", 0, " ", false, DictationOutcome::RecognitionFailed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The model's provider answers nowhere: a step that ran would show and say so.
        Rig rig(ai_settings(Provider{"local", "Lokalnie (Ollama / LM Studio)", "openai",
                                     "http://127.0.0.1:9/v1", true, false, "m1"}));
        auto job = rig.job(r.mode, rig.stream_replying(r.heard));
        job.mic_lost = true;
        // The same step makes an ordinary dictation stale. With `mic_lost` set the entry is stored
        // all the same.
        if (r.newer_recording) rig.app->dictation_generation.fetch_add(1);
        EXPECT_EQ(rig.run(std::move(job)), r.outcome);
        EXPECT_TRUE(rig.seen.pasted.empty());
        // Not even the opening "Rozpoznaję…" may appear, unlike in every other dictation here.
        EXPECT_EQ(rig.seen.pill(), std::vector<PillCall>{});
        auto h = rig.history();
        if (r.outcome != DictationOutcome::KeptMicLost) {
            EXPECT_TRUE(h.empty());
            continue;
        }
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].text, "ala ma kota");
        EXPECT_EQ(h[0].ai, "");
        ASSERT_TRUE(h[0].wav);
        EXPECT_TRUE(fs::exists(rig.ports.data_dir / "nagrania" / *h[0].wav));
        // The new entry still has to show up in the dashboard, so it is refreshed although the
        // pill stays silent.
        EXPECT_EQ(rig.seen.dashboards, 1);
    }
}

}  // namespace
