// needs: qml ui
// The catalog's cards, the installed-model scan and the model actions, through the real
// main_window signals with a temporary data folder; downloads and samples from a loopback server.
#include "actions/catalog_actions.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "archive_fixture.h"
#include "audio/test_output.h"
#include "base/data_dir.h"
#include "net/http.h"
#include "bridge/list_models.h"
#include "llm/localllm.h"
#include "loopback_server.h"
#include "root_util.h"
#include "records/settings_json.h"
#include "test_util.h"
#include "window_rows.h"
#include "actions/wiring.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorv::Item;
using qorv::ModelRow;
using testutil::TempDir;

// Makes a catalog entry with neutral values; a test overrides only what it checks. The author and
// the note are built from i.name because the name argument has been moved from by then. The url,
// the sample and the is_new mark keep their defaults.
Item item(std::string id, std::string kind, std::string name, std::uint32_t size) {
    Item i;
    i.id = std::move(id);
    i.kind = std::move(kind);
    i.name = std::move(name);
    i.author = "Autor " + i.name;
    i.size_mb = size;
    i.note = "Opis " + i.name + ".";
    i.quality = 70;
    i.speed = 40;
    return i;
}

// Creates the parent folders first, so a test can name a nested model path directly. The one-byte
// default is enough because these tests decide what is installed by which files exist.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    testutil::write_file(file, text);
}

// Makes a real mono 16-bit WAV in memory by writing it through libsndfile to a temporary folder.
// At 16000 samples a second, 16000 frames give one second of sound. The file has to be closed
// before it is read back, since closing completes its header and data.
std::string wav_bytes(std::size_t frames) {
    TempDir tmp;
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((tmp / "s.wav").c_str(), SFM_WRITE, &info);
    std::vector<short> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = short(6000 * std::sin(double(i) * 0.05));
    sf_write_short(f, v.data(), sf_count_t(v.size()));
    sf_close(f);
    return testutil::read_file(tmp / "s.wav");
}

// The fixture behind the action tests: a real main window, an app state with a six-item catalog in
// a temporary folder, a fake audio output and a loopback server. Tests emit the window's signals,
// the installed handlers change the state and scan again, and the results are read back from the
// window's properties. Files on disk, the saved settings and the request counters show side
// effects the window doesn't.
struct Catalog {
    TempDir dir;
    qmltest::RootWindow root{qorv_ui::kMainWindowUrl};
    std::shared_ptr<audio::TestOutputHost> host = std::make_shared<audio::TestOutputHost>();
    testutil::LoopbackServer server;
    // Atomic, like the counters below, because server threads read it while the test thread writes
    // it. While true, an archive request gets no answer.
    std::atomic<bool> hold{false};
    std::atomic<int> archive_requests{0}, sample_requests{0};
    std::string archive = testutil::voice_archive("pl-b", 5'000'000);
    std::string sample = wav_bytes(16000);
    qorv_ui::State state;
    qorv_ui::Wiring wiring;
    std::atomic<int> asr_loads{0}, modes_refreshes{0};

    // By default each of the six ids is known, so only the catalog's own is_new mark can make an
    // item new. Passing an empty list makes all six new.
    explicit Catalog(std::vector<std::string> known = {"fast", "big", "pl-a", "pl-b", "bielik",
                                                       "tool"}) {
        server.http.Get("/pl-b.tar.bz2", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the hold, so a request that is still waiting for its answer already
            // shows in the counter.
            ++archive_requests;
            // Held, the answer has not begun: the row still says it is connecting.
            while (hold) std::this_thread::sleep_for(5ms);
            // The provider is called repeatedly with the offset reached so far and the length
            // still to send, until the whole archive has gone out.
            res.set_content_provider(
                archive.size(), "application/x-bzip2",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    while (hold) std::this_thread::sleep_for(5ms);
                    // Slows the transfer so that progress can be seen: at 256 KiB a step, each MiB
                    // takes four steps and at least 80 ms.
                    std::this_thread::sleep_for(20ms);
                    sink.write(archive.data() + offset, std::min<std::size_t>(length, 256 * 1024));
                    return true;
                });
        });
        // One route and one counter serve both voices' samples, so sample_requests is the total
        // over the cards.
        server.http.Get(R"(/(a|b)\.wav)", [this](const httplib::Request&, httplib::Response& res) {
            ++sample_requests;
            res.set_content(sample, "audio/wav");
        });
        // The routes are in place before the server starts, and the items below then take their
        // addresses from it.
        server.start();

        qorv_ui::open_ui_context();
        Item fast = item("fast", "asr", "Szybki", 487);
        Item big = item("big", "asr", "Duży", 1536);
        // The only item the catalog itself marks as new; with the default known list it is the
        // single one counted in catalog_new_count.
        big.is_new = true;
        Item a = item("pl-a", "voice", "Anna", 63);
        a.note = "Męski, niski.";
        // Only this voice and the next have samples, and only the next has an archive to download.
        // That is why the download tests use pl-b.
        a.sample = server.url("/a.wav");
        Item b = item("pl-b", "voice", "Bartek", 5);
        b.url = server.url("/pl-b.tar.bz2");
        b.sample = server.url("/b.wav");
        Item llm = item("bielik", "llm", "Bielik", 1740);
        Item tool = item("tool", "extra", "Narzędzie", 1);

        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = qorv::default_settings();
        // These two ids match the model files created below, so the fixture starts with one speech
        // model and one voice that are both installed and in use.
        in.settings.asr_model = "fast";
        in.settings.reader.voice_id = "pl-a";
        in.settings.known_models = std::move(known);
        in.catalog = {fast, big, a, b, llm, tool};
        in.output_host = host;
        // The state has to exist before the files are created, because models() reads the folder
        // from it.
        state = qorv::make_app_state(std::move(in));
        // Installed: the speech model in use and the first voice.
        touch(models() / "asr/fast/tokens.txt");
        touch(models() / "asr/fast/model.int8.onnx");
        touch(models() / "pl-a/tokens.txt");
        touch(models() / "pl-a/pl-a.onnx");

        wiring.main = qorv_ui::WeakWindow(w());
        wiring.state = state;
        wiring.data_dir = dir.path();
        wiring.save = qmltest::saver_into(dir.path());
        // Starts from unconnected steps and connects only those the tests need: the scan and the
        // choices are the real ones, while the speech model load and the modes page are replaced
        // by counters.
        wiring.steps = qorv_ui::unconnected_steps();
        wiring.steps.scan_installed_models = qorv_ui::scan_installed_models;
        wiring.steps.refresh_model_choices = qorv_ui::refresh_model_choices;
        // Counts requests to load a speech model, so a test can tell a reload from a plain
        // settings change without a real engine.
        wiring.steps.spawn_asr_load = [this](const qorv_ui::WeakWindow&, const qorv_ui::State&) {
            ++asr_loads;
        };
        wiring.steps.refresh_modes_page = [this](const qorv_ui::WeakWindow&,
                                                 const qorv_ui::State&) { ++modes_refreshes; };
        // The wiring is complete by now, so the handlers installed here find their steps. The
        // first scan comes last and fills the lists before a test reads them.
        qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Welcome);
        qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Ui);
        rescan();
    }
    // Runs even when a failed ASSERT leaves a test early. A request still held would loop for as
    // long as hold is true, and the offline switch lives outside the fixture, so it would carry
    // over into the next test.
    ~Catalog() {
        hold = false;
        qorv::http::set_offline(false);
    }

    QQuickWindow* w() { return root.window.get(); }
    fs::path models() { return state->models_folder; }
    // Does by hand what the actions do after a change. Scan results reach the window through its
    // event loop, so settle has to run before the lists are read.
    void rescan() {
        qorv_ui::scan_installed_models(wiring.main, state);
        qorv_ui::refresh_model_choices(wiring.main, state);
        root.settle();
    }
    // Invoking a signal by name emits it, just as the page would. The ASSERT returns only from
    // this helper, so the test goes on after a misspelled name, with the failure recorded. Work
    // the handler gave to another thread may still be running on return; use wait_for for that.
    void emit_signal(const char* name, QGenericArgument a = {}, QGenericArgument b = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(w(), name, a, b)) << name;
        root.settle();
    }
    void emit_id(const char* name, const char* id) { emit_signal(name, Q_ARG(QString, id)); }
    QAbstractListModel* model(const char* property) { return qmltest::list_of(w(), property); }
    std::vector<QVariant> column(const char* property, const char* role) {
        return qmltest::list_column(w(), property, role);
    }
    std::vector<std::string> texts(const char* property, const char* role) {
        return qmltest::list_texts(w(), property, role);
    }
    // The row of `id` in a list property, as a map of its roles.
    QVariantMap row(const char* property, const std::string& id) {
        // The list is searched by id because row numbers change with the category. An id that
        // isn't listed gives an empty map, whose values read as "" or false once converted.
        auto* m = model(property);
        if (!m) return {};
        auto* rows = qobject_cast<qorv_ui::RowListModel*>(m);
        for (int i = 0; rows && i < rows->count(); ++i)
            if (rows->get(i).value("id").toString().toStdString() == id) return rows->get(i);
        return {};
    }
    // Reads the card's note, which the row carries as "status"; download progress is in
    // "progress_text". Only the rows of the current category are searched, so tests on voices call
    // set_category(1) first.
    std::string message(const std::string& id) {
        return row("catalog_rows", id).value("status").toString().toStdString();
    }
    std::vector<std::string> options(const char* property) {
        std::vector<std::string> out;
        for (const auto& s : w()->property(property).toStringList()) out.push_back(s.toStdString());
        return out;
    }
    // Reads the settings written to disk, not those in the state, so it also proves that the save
    // took place.
    qorv::Settings saved() { return qmltest::saved_settings(dir.path()); }
    // Polls while running the window's event loop. A plain sleep would block the posted results it
    // is waiting for. The condition is checked once more after the deadline, in case it came true
    // during the last step.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            root.settle(10);
            if (done()) return true;
        }
        return done();
    }
    // Setting the property alone changes no rows here: the watch that reacts to the tab isn't
    // started by the fixture, so the scan is asked for explicitly.
    void set_category(int c) {
        w()->setProperty("catalog_category", c);
        rescan();
    }
};

TEST(CatalogRows, SizeTexts) {
    struct Row {
        std::uint32_t mb;
        const char* text;
    };
    // The unit changes at 1000 and not at 1024: 999 stays "999 MB", while 1000 already reads "1,0
    // GB". Gigabytes have one decimal after a comma, so 1740 gives "1,7 GB".
    for (const Row& row : {Row{0, "0 MB"}, Row{487, "487 MB"}, Row{999, "999 MB"},
                           Row{1000, "1,0 GB"}, Row{1536, "1,5 GB"}, Row{1740, "1,7 GB"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qorv::size_text(row.mb), row.text);
    }
}

TEST(CatalogRows, OneCardFromItsItemStatusNoteAndSettings) {
    TempDir dir;
    qorv::CatalogRowContext c;
    c.models = dir.path();
    c.asr_model = "a";
    c.voice_id = "v";
    // "x" is listed as known so that the "marked new by the catalog" row shows the catalog's mark
    // winning over the known list.
    c.known_models = {"a", "v", "x"};
    // The names cross over here: an entry in c.status makes the row downloading and fills its
    // progress, while the row's own status text comes from c.notes.
    c.status["a"] = {0.25f, "12 / 487 MB · 3,2 MB/s"};
    c.notes["v"] = "Gotowy do użycia.";
    touch(dir / "v/tokens.txt");
    touch(dir / "v/v.onnx");

    Item a = item("a", "asr", "A", 487);
    // Percentages from the catalog become fractions for the bars: 78 turns into 0.78 and 95 into
    // 0.95.
    a.quality = 78;
    a.speed = 95;
    ModelRow r = qorv::build_catalog_rows(c, a);
    EXPECT_EQ(r.author, "Autor A");
    EXPECT_EQ(r.note, "Opis A.");
    EXPECT_EQ(r.size, "487 MB");
    // Being active takes both the settings and the files. The voice below has both, so it is
    // active.
    EXPECT_FALSE(r.active) << "the speech model in the settings, but not on disk";
    EXPECT_TRUE(r.downloading);
    EXPECT_FLOAT_EQ(r.progress, 0.25f);
    EXPECT_EQ(r.progress_text, "12 / 487 MB · 3,2 MB/s");
    EXPECT_FLOAT_EQ(r.quality, 0.78f);
    EXPECT_FLOAT_EQ(r.speed, 0.95f);
    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.is_new);
    EXPECT_FALSE(r.has_sample);
    EXPECT_EQ(r.status, "");

    struct Row {
        const char* name;
        Item item;
        bool active, is_new, installed;
        std::string status;
    };
    Item v = item("v", "voice", "V", 60);
    Item v_asr = item("v", "asr", "V", 60);  // the voice's id under another kind
    Item fresh = item("x", "llm", "X", 1);
    fresh.is_new = true;
    Item unknown = item("y", "voice", "Y", 1);
    for (const Row& row :
         {Row{"the reader voice", v, true, false, true, "Gotowy do użycia."},
          Row{"voice id on a speech model", v_asr, false, false, false, "Gotowy do użycia."},
          Row{"marked new by the catalog", fresh, false, true, false, ""},
          Row{"not yet known", unknown, false, true, false, ""}}) {
        SCOPED_TRACE(row.name);
        // The kind decides which setting is compared and which folder is looked in, so v_asr is
        // neither active nor installed although its id matches the voice. Notes are keyed by id
        // alone, so it still shows the voice's note.
        ModelRow got = qorv::build_catalog_rows(c, row.item);
        EXPECT_EQ(got.active, row.active);
        EXPECT_EQ(got.is_new, row.is_new);
        EXPECT_EQ(got.installed, row.installed);
        EXPECT_EQ(got.status, row.status);
        EXPECT_FALSE(got.downloading);
        EXPECT_EQ(got.progress_text, "");
    }
    // Nothing known yet: every card is new.
    c.known_models.clear();
    EXPECT_TRUE(qorv::build_catalog_rows(c, a).is_new);
}

// Each kind has its own rule. A voice needs a tokens file and an .onnx model directly in its
// folder, a speech model needs both below asr/, and a text model needs a finished .gguf file below
// llm/. Anything partial has to read as not installed, or a card would offer a model that can't be
// used.
TEST(CatalogRows, WhatCountsAsInstalled) {
    struct Row {
        const char* name;
        Item item;
        std::vector<std::string> files;  // below the models folder
        bool installed;
    };
    Item voice = item("pl-x", "voice", "X", 1);
    Item asr = item("m", "asr", "M", 1);
    Item llm = item("t", "llm", "T", 1);
    for (const Row& row : {
             Row{"voice with tokens.txt", voice, {"pl-x/tokens.txt", "pl-x/pl-x.onnx"}, true},
             Row{"tokens file with a longer name",
                 voice,
                 {"pl-x/pl_PL-tokens.txt", "pl-x/pl-x.onnx"},
                 true},
             // What a delete that failed half way leaves: the reader lists no such voice.
             Row{"voice without its model", voice, {"pl-x/tokens.txt"}, false},
             Row{"tokens.txt only in a sub-folder", voice, {"pl-x/inner/tokens.txt"}, false},
             Row{"still unpacking in the staging folder",
                 voice,
                 {".pobieranie/pl-x-unpack/pl-x/tokens.txt", ".pobieranie/pl-x.tar.bz2"},
                 false},
             Row{"no folder", voice, {}, false},
             Row{"speech model complete", asr, {"asr/m/tokens.txt", "asr/m/model.onnx"}, true},
             Row{"speech model without its model file", asr, {"asr/m/tokens.txt"}, false},
             Row{"text model file", llm, {"llm/t/t.Q8_0.gguf"}, true},
             Row{"text model only partly there", llm, {"llm/t/t.gguf.part"}, false},
         }) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so files from an earlier case can't make a later one look
        // installed.
        TempDir dir;
        for (const auto& f : row.files) touch(dir / f);
        qorv::CatalogRowContext c;
        c.models = dir.path();
        EXPECT_EQ(qorv::build_catalog_rows(c, row.item).installed, row.installed);
    }
}

TEST(CatalogActions, ScanFillsThePagesLists) {
    Catalog f;
    ASSERT_TRUE(f.w());
    // The window starts in category 0, the speech models, listed in the catalog's order.
    EXPECT_EQ(f.texts("catalog_rows", "id"), (std::vector<std::string>{"fast", "big"}));
    EXPECT_EQ(f.texts("catalog_rows", "size"), (std::vector<std::string>{"487 MB", "1,5 GB"}));
    EXPECT_EQ(f.texts("catalog_rows", "size_text"), f.texts("catalog_rows", "size"));
    EXPECT_EQ(f.row("catalog_rows", "fast").value("installed"), true);
    EXPECT_EQ(f.row("catalog_rows", "fast").value("active"), true);
    EXPECT_EQ(f.row("catalog_rows", "big").value("installed"), false);
    // Unlike the catalog page, these lists hold installed models only: "big" is left out, and
    // there is no text model yet.
    EXPECT_EQ(f.texts("speech_model_rows", "id"), (std::vector<std::string>{"fast"}));
    EXPECT_TRUE(f.texts("text_model_rows", "id").empty());
    // "big" is marked new by the catalog and not installed; every other id is known.
    EXPECT_EQ(f.w()->property("catalog_new_count").toInt(), 1);
    // The welcome list pairs the speech model and the voice chosen in the settings. The option
    // lists below cover the whole catalog of their kind and replace the size with "pobrany" once a
    // model is on disk.
    EXPECT_EQ(f.texts("welcome_rows", "id"), (std::vector<std::string>{"fast", "pl-a"}));
    EXPECT_EQ(f.options("welcome_model_options"),
              (std::vector<std::string>{"Szybki · pobrany", "Duży · 1,5 GB"}));
    EXPECT_EQ(f.options("welcome_voice_options"),
              (std::vector<std::string>{"Anna · pobrany", "Bartek · 5 MB"}));
    EXPECT_EQ(f.w()->property("welcome_model_index").toInt(), 0);
    EXPECT_EQ(f.w()->property("welcome_voice_index").toInt(), 0);

    struct Row {
        int category;
        std::vector<std::string> ids;
    };
    // Category 1 is voices and 2 is text models; the other values tried, 5 and -1, fall back to
    // voices. Category 0 comes last on purpose, since the checks after the loop read the row of
    // "fast".
    for (const Row& row : {Row{1, {"pl-a", "pl-b"}}, Row{2, {"bielik"}}, Row{5, {"pl-a", "pl-b"}},
                           Row{-1, {"pl-a", "pl-b"}}, Row{0, {"fast", "big"}}}) {
        SCOPED_TRACE(row.category);
        f.set_category(row.category);
        EXPECT_EQ(f.texts("catalog_rows", "id"), row.ids);
    }

    // The speech model in the settings is not in the catalog.
    f.state->settings.lock()->asr_model = "gone";
    f.rescan();
    // -1 leaves the picker with no selection. The welcome list drops the entry it can't find and
    // keeps the voice.
    EXPECT_EQ(f.w()->property("welcome_model_index").toInt(), -1);
    EXPECT_EQ(f.texts("welcome_rows", "id"), (std::vector<std::string>{"pl-a"}));
    EXPECT_EQ(f.row("catalog_rows", "fast").value("active"), false);

    // A text model on disk shows on the models page.
    touch(f.models() / "llm/bielik/bielik.gguf");
    f.rescan();
    EXPECT_EQ(f.texts("text_model_rows", "id"), (std::vector<std::string>{"bielik"}));
}

// Of the six new items, "fast" and "pl-a" are installed, which leaves big, pl-b, bielik and tool:
// 4. The count covers the whole catalog, not just the category shown, while a row's is_new ignores
// whether it is installed.
TEST(CatalogActions, NewCountWithNothingKnown) {
    Catalog f(std::vector<std::string>{});
    // All six are new; the two installed ones do not count.
    EXPECT_EQ(f.w()->property("catalog_new_count").toInt(), 4);
    EXPECT_EQ(f.row("catalog_rows", "fast").value("is_new"), true);
}

TEST(CatalogActions, ReaderVoicesFromDisk) {
    Catalog f;
    // A voice the catalog does not list, found under its folder's name.
    touch(f.models() / "de_DE-thorsten-medium/tokens.txt");
    // The model file doesn't have to carry the folder's name; another .onnx file next to the
    // tokens is enough.
    touch(f.models() / "de_DE-thorsten-medium/de.onnx");
    f.rescan();
    // In the order of the names taken from the folders ("De_DE" before "Pl"); the catalog's
    // voice shows the catalog's name and its note without the final period.
    EXPECT_EQ(f.texts("reader_voices", "name"), (std::vector<std::string>{"De_DE", "Anna"}));
    EXPECT_EQ(f.texts("reader_voices", "description"),
              (std::vector<std::string>{"", "Męski, niski"}));
    // The index refers to the sorted list above, where "De_DE" is 0 and "Anna" is 1.
    EXPECT_EQ(f.w()->property("reader_voice_index").toInt(), 1);

    // The reader voice is not installed: the reader page selects its first row, while the
    // welcome picker points at the catalog entry.
    f.state->settings.lock()->reader.voice_id = "pl-b";
    f.rescan();
    EXPECT_EQ(f.w()->property("reader_voice_index").toInt(), 0);
    // Here the index counts the catalog's voices, installed or not: Anna is 0 and Bartek is 1. An
    // id the catalog lacks gives -1 below, while the reader page still selects row 0.
    EXPECT_EQ(f.w()->property("welcome_voice_index").toInt(), 1);
    f.state->settings.lock()->reader.voice_id = "nowhere";
    f.rescan();
    EXPECT_EQ(f.w()->property("reader_voice_index").toInt(), 0);
    EXPECT_EQ(f.w()->property("welcome_voice_index").toInt(), -1);
}

TEST(CatalogActions, UseMovesTheActiveMark) {
    Catalog f;
    // The fixture doesn't install "big", and without its files the row couldn't become active.
    touch(f.models() / "asr/big/tokens.txt");
    touch(f.models() / "asr/big/model.int8.onnx");
    f.emit_id("use_model", "big");
    EXPECT_EQ(f.saved().asr_model, "big");
    EXPECT_EQ(f.asr_loads.load(), 1);
    f.root.settle();
    EXPECT_EQ(f.row("catalog_rows", "big").value("active"), true);
    EXPECT_EQ(f.row("catalog_rows", "fast").value("active"), false);
    EXPECT_EQ(f.w()->property("welcome_model_index").toInt(), 1);

    struct Row {
        const char* name;
        const char* id;
        std::string voice_id;
    };
    for (const Row& row : {Row{"a voice", "pl-b", "pl-b"},
                           Row{"an id the catalog lacks is taken as a voice", "zzz", "zzz"}}) {
        SCOPED_TRACE(row.name);
        f.emit_id("use_model", row.id);
        auto s = f.saved();
        EXPECT_EQ(s.reader.voice_id, row.voice_id);
        EXPECT_EQ(s.asr_model, "big");
        EXPECT_EQ(f.asr_loads.load(), 1);  // no speech model reload for a voice
    }
    // The rows have shown speech models so far, so the voices' category is needed before their
    // active marks can be read.
    f.set_category(1);
    f.emit_id("use_model", "pl-a");
    EXPECT_EQ(f.row("catalog_rows", "pl-a").value("active"), true);
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("active"), false);
}

TEST(CatalogActions, UseAndTestOnlyTakeTheirKinds) {
    struct Row {
        const char* signal;
        const char* id;
    };
    for (const Row& row : {Row{"use_model", "bielik"}, Row{"use_model", "tool"},
                           Row{"test_model", "pl-a"}, Row{"test_model", "bielik"}}) {
        SCOPED_TRACE(std::string(row.signal) + " " + row.id);
        // A new fixture for each row, so the missing settings.json proves that this very signal
        // saved nothing. The longer settle gives work started by mistake time to show up.
        Catalog f;
        f.emit_id(row.signal, row.id);
        f.root.settle(50);
        EXPECT_FALSE(fs::exists(f.dir / "settings.json"));
        EXPECT_EQ(f.state->settings.lock()->reader.voice_id, "pl-a");
        EXPECT_EQ(f.asr_loads.load(), 0);
        EXPECT_TRUE(f.state->catalog_status.snapshot().empty());
        EXPECT_EQ(f.message(row.id), "");
    }
}

TEST(CatalogActions, DeleteRemovesOnlyThePlainFolder) {
    Catalog f;
    touch(f.models() / "llm/bielik/bielik.gguf");
    touch(f.dir / "outside/tokens.txt");
    // A catalog whose id would leave the models folder.
    f.state->catalog.lock()->push_back(item("../outside", "voice", "Zły", 1));
    (*f.state->catalog_notes.lock())["pl-a"] = "Pobrany. Wybierz go w Varnelu albo kliknij „Użyj”.";
    // Brings the added entry and the old note into the rows. The note matters below: deleting the
    // voice has to clear it, or the card would still say the voice was downloaded.
    f.rescan();

    f.set_category(1);
    f.emit_id("delete_model", "pl-a");
    auto installed = [&](const char* id) { return f.row("catalog_rows", id).value("installed"); };
    // The files are removed on a worker thread, so the result has to be waited for.
    ASSERT_TRUE(f.wait_for([&] { return installed("pl-a") == false; }));
    EXPECT_FALSE(fs::exists(f.models() / "pl-a"));
    EXPECT_EQ(f.message("pl-a"), "");
    // "pl-a" was the only voice on disk, so the reader's list ends up empty. It is waited for
    // separately because the catalog rows may be updated first.
    EXPECT_TRUE(f.wait_for([&] { return f.texts("reader_voices", "name").empty(); }));

    f.emit_id("delete_model", "../outside");
    const std::string refused = "Nie usunąłem: ten model ma w katalogu niedozwoloną nazwę";
    EXPECT_TRUE(f.wait_for([&] { return f.message("../outside") == refused; }));
    // The refusal on the card is not enough; the file outside the models folder has to be still
    // there.
    EXPECT_TRUE(fs::exists(f.dir / "outside/tokens.txt"));

    // Neither deleting a voice nor the refused delete touches the modes page; only the text model
    // below does.
    EXPECT_EQ(f.modes_refreshes.load(), 0);
    f.emit_id("delete_model", "bielik");
    // The modes page lists text models on disk.
    EXPECT_TRUE(f.wait_for([&] { return f.modes_refreshes.load() == 1; }));
    EXPECT_FALSE(fs::exists(f.models() / "llm/bielik"));

    f.emit_id("delete_model", "not-listed");  // only the lists are rebuilt
    EXPECT_TRUE(fs::exists(f.models() / "asr/fast/tokens.txt"));
}

TEST(CatalogActions, DeleteWaitsForTheServerOffTheUiThread) {
    Catalog f;
    touch(f.models() / "llm/bielik/bielik.gguf");
    f.set_category(2);
    ASSERT_EQ(f.row("catalog_rows", "bielik").value("installed"), true);
    // A start of the built-in server holds its lock for as long as the model takes to load.
    std::shared_ptr<qorv::LocalServer> server = qorv::local_server(*f.state);
    // The test's own thread is also the UI thread, and it has to return from emit_id to reach the
    // unlock below. The wait for this lock therefore has to happen on another thread.
    std::unique_lock starting(server->lock);
    f.emit_id("delete_model", "bielik");  // returns while the worker waits for the lock
    // Gives the worker time to reach the lock. The files and the row must be unchanged for as long
    // as the lock is held.
    f.root.settle(100);
    EXPECT_TRUE(fs::exists(f.models() / "llm/bielik/bielik.gguf"));
    EXPECT_EQ(f.row("catalog_rows", "bielik").value("installed"), true);
    // Has to come before the wait: the worker can't delete anything until the lock is free.
    starting.unlock();
    EXPECT_TRUE(
        f.wait_for([&] { return f.row("catalog_rows", "bielik").value("installed") == false; }));
    EXPECT_FALSE(fs::exists(f.models() / "llm/bielik"));
}

TEST(CatalogActions, OfflineRefusals) {
    Catalog f;
    f.state->settings.lock()->offline = true;
    // There are two switches: the setting the app reads and the one in the network layer. Both are
    // set here, as they would be in offline mode, and the fixture's destructor resets the second.
    qorv::http::set_offline(true);
    f.set_category(1);
    f.emit_id("download_model", "pl-b");
    f.root.settle();
    EXPECT_EQ(f.message("pl-b"), "Tryb offline: pobieranie wyłączone.");
    // The row carries the same note under two roles, "status" and "message".
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("message"), f.message("pl-b").c_str());

    f.emit_id("listen_sample", "pl-a");
    f.root.settle();
    EXPECT_EQ(f.message("pl-a"), "Tryb offline: próbka niedostępna.");
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "");

    // The welcome screen's download: the installed speech model is skipped, the voice refused.
    f.state->settings.lock()->reader.voice_id = "pl-b";
    // Clears the note left by the first refusal, so the one checked next can only come from the
    // welcome screen's download.
    f.state->catalog_notes.lock()->clear();
    f.emit_signal("welcome_download");
    f.root.settle();
    EXPECT_EQ(f.message("pl-b"), "Tryb offline: pobieranie wyłączone.");
    // Checked in the state because the rows show voices at this point, so a note on "fast" would
    // not appear in them.
    EXPECT_EQ(f.state->catalog_notes.snapshot().count("fast"), 0u);
    EXPECT_EQ(f.archive_requests.load(), 0);
    EXPECT_EQ(f.sample_requests.load(), 0);
}

TEST(CatalogActions, WelcomePickActsLikeUse) {
    struct Row {
        const char* name;
        int kind, index;
        std::string asr, voice;
        int loads;
    };
    // Kind 0 means speech models and anything else means voices; the index counts the catalog's
    // entries of that kind. With two speech models, -1 becomes 0 and 2 is past the end. Picking
    // "fast" asks for a load even though it is already the model in use. An empty asr marks the
    // row where nothing may be saved.
    for (const Row& row : {Row{"speech model at -1 takes the first", 0, -1, "fast", "pl-a", 1},
                           Row{"second speech model", 0, 1, "big", "pl-a", 1},
                           Row{"second voice", 1, 1, "fast", "pl-b", 0},
                           Row{"any other row means a voice", 7, 0, "fast", "pl-a", 0},
                           Row{"past the end does nothing", 0, 2, "", "", 0}}) {
        SCOPED_TRACE(row.name);
        Catalog f;
        f.emit_signal("welcome_pick", Q_ARG(int, row.kind), Q_ARG(int, row.index));
        if (row.asr.empty()) {
            EXPECT_FALSE(fs::exists(f.dir / "settings.json"));
        } else {
            auto s = f.saved();
            EXPECT_EQ(s.asr_model, row.asr);
            EXPECT_EQ(s.reader.voice_id, row.voice);
        }
        EXPECT_EQ(f.asr_loads.load(), row.loads);
    }
}

TEST(CatalogActions, DownloadChangesItsRowInPlace) {
    Catalog f;
    // The welcome download fetches what the settings name, so pl-b has to be the reader's voice
    // before the signal is sent.
    f.state->settings.lock()->reader.voice_id = "pl-b";
    f.set_category(1);
    auto* rows = qobject_cast<qorv_ui::RowListModel*>(f.model("catalog_rows"));
    ASSERT_TRUE(rows);
    // The spies are attached after the category change, so filling the list with voices is not
    // counted as a change made by the download.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);

    // Every line the row shows, from the first one on: the server holds its answer until the
    // row has shown that it is connecting.
    std::vector<std::string> lines;
    // Reads the row and notes its progress line when it differs from the last one. Each poll goes
    // through here, so lines ends up with the texts in the order they were shown.
    auto row_now = [&] {
        auto r = f.row("catalog_rows", "pl-b");
        std::string line = r.value("progress_text").toString().toStdString();
        if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(line);
        return r;
    };
    // Has to be set before the download starts; otherwise the "Łączę…" line could be gone before
    // the first poll saw it.
    f.hold = true;
    f.emit_signal("welcome_download");  // the speech model is installed: only the voice starts
    ASSERT_TRUE(f.wait_for([&] {
        return row_now().value("downloading").toBool() && !lines.empty();
    })) << "the row never showed its download";
    // The download is still held at this point, so both repeats arrive while it runs. They must be
    // ignored, which the single archive request below confirms.
    f.emit_id("download_model", "pl-b");  // the double click
    f.emit_id("download_model", "pl-b");
    f.hold = false;
    ASSERT_TRUE(f.wait_for([&] { return row_now().value("installed").toBool(); }));
    EXPECT_EQ(f.archive_requests.load(), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Łączę…");
    bool progress_line = false;
    // Looks for the part a line such as "12 / 487 MB · 3,2 MB/s" has in common at any size and
    // speed, since the exact numbers depend on timing.
    for (const auto& l : lines) progress_line |= l.find(" MB · ") != std::string::npos;
    EXPECT_TRUE(progress_line) << ::testing::PrintToString(lines);

    auto done = f.row("catalog_rows", "pl-b");
    EXPECT_EQ(done.value("downloading"), false);
    // The voice is the reader's already: its card has no "Użyj", so no note names one.
    EXPECT_EQ(done.value("status").toString().toStdString(), "");
    EXPECT_EQ(done.value("active"), true);
    // Same model object, never reset: the views kept their delegates the whole time.
    EXPECT_EQ(f.model("catalog_rows"), rows);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changes.count(), 3);
    // The first argument of dataChanged is the top left index. Row 0 is pl-a, which must not be
    // redrawn by another card's download.
    for (const auto& args : changes) EXPECT_EQ(args.at(0).toModelIndex().row(), 1);  // pl-b only
    f.root.settle();
    EXPECT_EQ(f.options("welcome_voice_options"),
              (std::vector<std::string>{"Anna · pobrany", "Bartek · pobrany"}));
    EXPECT_EQ(f.texts("reader_voices", "name").size(), 2u);
}

TEST(CatalogActions, ScansPostedOutOfOrderLeaveTheNewerRows) {
    Catalog f;
    f.set_category(1);
    // A download's last progress step, then its end, each scanned; the posts arrive reversed.
    (*f.state->catalog_status.lock())["pl-b"] = qorv::CatalogStatus{0.99f, "Pobieram…"};
    // Building a scan copies the state as it is now and gives it a number; nothing reaches the
    // window until it is applied. This one holds the download at 0.99, the next one its end.
    qorv_ui::CatalogScan progress = qorv_ui::build_catalog_scan(*f.state);
    f.state->catalog_status.lock()->erase("pl-b");
    touch(f.models() / "pl-b/tokens.txt");
    touch(f.models() / "pl-b/pl-b.onnx");
    qorv_ui::CatalogScan end = qorv_ui::build_catalog_scan(*f.state);
    ASSERT_LT(progress.number, end.number);
    ASSERT_TRUE(progress.lists.voices.at(1).downloading) << "the older scan shows the download";

    std::vector<bool> applied;
    // The newer scan is posted first. The lambdas point to local variables, so settle below has to
    // run them before this function returns.
    for (const qorv_ui::CatalogScan* scan : {&end, &progress})
        qorv_ui::post_to_ui([&f, &applied, scan] {
            applied.push_back(qorv_ui::apply_catalog_scan(*f.w(), *scan));
        });
    f.root.settle();
    // apply_catalog_scan returns false for a scan older than the one last applied and leaves the
    // rows alone. Without that, the finished download would go back to showing progress.
    EXPECT_EQ(applied, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("downloading"), false);
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("installed"), true);
    // The next scan, from any thread, applies again.
    std::thread([&f] { qorv_ui::scan_installed_models(f.wiring.main, f.state); }).join();
    f.root.settle();
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("installed"), true);
    // The window keeps the number of the last applied scan in this property, and that is what an
    // arriving scan is compared with.
    EXPECT_GT(f.w()->property("qorv_catalog_scan_applied").toULongLong(), end.number);
}

TEST(CatalogActions, AStopWhileNoDownloadRunsLeavesTheNextOneAlone) {
    Catalog f;
    f.set_category(1);
    // "Anuluj" reaches the handler after the card's last task ended.
    f.emit_id("cancel_download", "pl-b");
    // Lets the stop be handled completely before the download starts, so the two can't overlap.
    f.root.settle(100);
    f.emit_id("download_model", "pl-b");
    ASSERT_TRUE(f.wait_for([&] { return !f.message("pl-b").empty(); }));
    // pl-b isn't the reader's voice here, so the note points to "Użyj". A voice already in use
    // gets no note, as the in-place download test shows.
    EXPECT_EQ(f.message("pl-b"), "Pobrany. Wybierz go w Varnelu albo kliknij „Użyj”.");
    EXPECT_EQ(f.row("catalog_rows", "pl-b").value("installed"), true);
    // A stop left in this set would be taken as meant for the next download of the same id.
    EXPECT_TRUE(f.state->cancelled_downloads.snapshot().empty());
}

TEST(CatalogActions, SampleToggleAndSwitch) {
    Catalog f;
    f.set_category(1);
    f.emit_id("listen_sample", "pl-a");
    // The card is marked as playing at once, before the sample has been fetched.
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "pl-a");
    // The test device never drains, so the sample stays playing until it is stopped.
    ASSERT_TRUE(f.wait_for([&] { return f.host->appends() == 1; }));

    f.emit_id("listen_sample", "pl-b");  // another card: the first stops, the second starts
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "pl-b");
    ASSERT_TRUE(f.wait_for([&] { return f.host->appends() == 2; }));
    // Leaves time for the end of the first sample to arrive late; it must not clear the mark that
    // now belongs to the second card.
    f.root.settle(300);
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "pl-b");

    f.emit_id("listen_sample", "pl-b");  // the same card again stops it
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "");
    EXPECT_EQ(f.sample_requests.load(), 2);

    f.emit_id("listen_sample", "nie-ma");  // not in the catalog: nothing starts
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "");

    // A played sample plays again offline, from memory.
    f.state->settings.lock()->offline = true;
    qorv::http::set_offline(true);
    f.emit_id("listen_sample", "pl-a");
    EXPECT_EQ(f.w()->property("sample_playing_id").toString(), "pl-a");
    ASSERT_TRUE(f.wait_for([&] { return f.host->appends() == 3; }));
    // A third sample reached the output while the request count stayed at 2, so the sound came
    // from memory. The offline refusal applies only to samples not fetched yet.
    EXPECT_EQ(f.sample_requests.load(), 2);
    EXPECT_EQ(f.message("pl-a"), "");
    f.emit_id("listen_sample", "pl-a");
}

TEST(CatalogActions, SpeechModelTestShowsOnItsCard) {
    Catalog f;
    f.emit_id("test_model", "fast");
    // No recordings to test on: the test ends at once with its note.
    ASSERT_TRUE(f.wait_for([&] { return !f.message("fast").empty(); }));
    EXPECT_EQ(f.message("fast"), "Brak nagrań do testu. Podyktuj najpierw kilka zdań.");
    EXPECT_EQ(f.row("catalog_rows", "fast").value("downloading"), false);
    // The test's progress entry has to be removed when it ends, or the card would go on showing it
    // as running.
    EXPECT_FALSE(f.state->catalog_status.snapshot().count("fast"));

    // While the card shows a running download, a test does not take its line over.
    (*f.state->catalog_status.lock())["big"] = {0.5f, "Rozpakowuję…"};
    f.emit_id("test_model", "big");
    f.root.settle(200);
    // Read from the state, where the download's line is kept. The test must neither replace it nor
    // leave a note of its own.
    EXPECT_EQ(f.state->catalog_status.snapshot()["big"].text, "Rozpakowuję…");
    EXPECT_EQ(f.message("big"), "");
}

}  // namespace

namespace {

TEST(CatalogActions, TabWatchRescansAndLeavingTheCatalogMakesItemsKnown) {
    Catalog f(std::vector<std::string>{});
    // The fixture leaves this watch off, so this is the only test in which a changed tab or page
    // acts without an explicit rescan.
    qorv_ui::start_catalog_category_watch(f.wiring);
    // The tab alone changes, nothing else asks for a scan.
    f.w()->setProperty("catalog_category", 2);
    ASSERT_TRUE(f.wait_for(
        [&] { return f.texts("catalog_rows", "id") == std::vector<std::string>{"bielik"}; }, 2s));
    // Changing the tab only rebuilds the rows; it doesn't make items known or save anything.
    EXPECT_FALSE(fs::exists(f.dir / "settings.json"));

    f.w()->setProperty("current_page", qorv_ui::kCatalogPage);
    f.root.settle(200);
    // Opening the page changes nothing yet: the four items that aren't installed stay new while
    // the user looks at them.
    EXPECT_EQ(f.w()->property("catalog_new_count").toInt(), 4);
    f.w()->setProperty("current_page", 0);
    // Leaving the page makes all six ids known, so the count falls from 4 to 1. "big" remains
    // because the catalog marks it new and it isn't installed.
    ASSERT_TRUE(f.wait_for([&] { return f.w()->property("catalog_new_count").toInt() == 1; }, 2s));
    EXPECT_EQ(f.saved().known_models,
              (std::vector<std::string>{"fast", "big", "pl-a", "pl-b", "bielik", "tool"}));
    EXPECT_EQ(f.row("catalog_rows", "bielik").value("is_new"), false);

    // Every id known already: leaving again writes nothing.
    fs::remove(f.dir / "settings.json");
    f.w()->setProperty("current_page", qorv_ui::kCatalogPage);
    // Gives the watch time to see the page opened before it is left again; leaving is what would
    // trigger a save.
    f.root.settle(200);
    f.w()->setProperty("current_page", 3);
    f.root.settle(300);
    EXPECT_FALSE(fs::exists(f.dir / "settings.json"));
}

TEST(CatalogActions, CheckNowShowsItIsChecking) {
    Catalog f;
    f.state->settings.lock()->offline = true;  // the built-in list, no network
    f.w()->setProperty("catalog_status", "");
    // Invoked directly rather than through emit_signal, which settles afterwards: the check could
    // then be over and "Sprawdzam…" already replaced.
    ASSERT_TRUE(QMetaObject::invokeMethod(f.w(), "check_catalog"));
    EXPECT_EQ(f.w()->property("catalog_status").toString(), "Sprawdzam…");
    ASSERT_TRUE(f.wait_for([&] {
        return f.w()->property("catalog_status").toString() == "tryb offline · lista wbudowana";
    }));
    // The built-in list replaced the test's catalog, and the rows follow it.
    std::vector<std::string> speech;
    // The expected ids come from the built-in list itself, in its order, so the test holds when
    // that list changes. The window is still in category 0, which shows speech models only.
    for (const auto& i : qorv::builtin_catalog())
        if (i.kind == "asr") speech.push_back(i.id);
    ASSERT_TRUE(f.wait_for([&] { return f.texts("catalog_rows", "id") == speech; }, 2s));
}

}  // namespace
