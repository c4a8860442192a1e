// needs:
#include "catalog/model_download.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>

#include "archive_fixture.h"
#include "base/data_dir.h"
#include "catalog/catalog_install.h"
#include "catalog/catalog_rows.h"
#include "loopback_server.h"
#include "net/failure_text.h"
#include "scripted_server.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

struct Fixture {
    TempDir dir;
    std::string voice_archive;
    std::atomic<bool> hold{false};  // the server waits while set
    testutil::ScriptedServer srv{[this](const testutil::ScriptedRequest& r) {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (r.path == "/voice.tar.bz2")
            return testutil::ScriptedReply{200, "OK", {}, voice_archive};
        return testutil::ScriptedReply{500, "Internal", {}, ""};
    }};
    std::shared_ptr<qorv::AppState> state;
    std::atomic<int> rescans{0}, voices{0};

    Fixture() {
        testutil::write_archive(dir / "v.tar.bz2", {{"v/", "", "", true}, {"v/tokens.txt", "t"}},
                                false);
        voice_archive = testutil::read_file(dir / "v.tar.bz2");
        qorv::AppStateInputs in;
        in.base_dir = dir / "base";
        in.native_folder = qorv::native_dir(in.base_dir);
        in.settings = qorv::default_settings();
        qorv::Item v;
        v.id = "voice-a";
        v.kind = "voice";
        v.url = srv.url("/voice.tar.bz2");
        v.size_mb = 1;
        qorv::Item broken = v;
        broken.id = "broken";
        broken.url = srv.url("/" + std::string(200, 'x'));
        in.catalog = {v, broken};
        state = qorv::make_app_state(std::move(in));
    }
    qorv::ModelDownloadHooks hooks() {
        return {[this] { ++rescans; }, nullptr, nullptr, nullptr, [this] { ++voices; }};
    }
    std::string note(const std::string& id) { return state->catalog_notes.snapshot()[id]; }
    void wait_done(const std::string& id) {
        for (int i = 0; i < 1000 && state->catalog_status.snapshot().count(id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST(ModelDownload, OneDownloadPerIdThenTheNote) {
    Fixture f;
    f.hold = true;
    EXPECT_EQ(qorv::spawn_model_download(f.state, "voice-a", f.hooks()),
              qorv::DownloadStart::Started);
    // The double click: refused while the first one runs.
    EXPECT_EQ(qorv::spawn_model_download(f.state, "voice-a", f.hooks()),
              qorv::DownloadStart::AlreadyRunning);
    EXPECT_EQ(f.state->catalog_status.snapshot()["voice-a"].text, "Łączę…");
    f.hold = false;
    f.wait_done("voice-a");
    EXPECT_FALSE(f.state->catalog_status.snapshot().count("voice-a"));
    EXPECT_EQ(f.note("voice-a"), "Pobrany. Wybierz go w Varnelu albo kliknij „Użyj”.");
    EXPECT_TRUE(fs::exists(f.state->models_folder / "voice-a/tokens.txt"));
    EXPECT_EQ(f.voices.load(), 1);
    EXPECT_GE(f.rescans.load(), 2);
    EXPECT_EQ(qorv::spawn_model_download(f.state, "nope", f.hooks()),
              qorv::DownloadStart::UnknownId);
}

TEST(ModelDownload, FailureStopAndOffline) {
    Fixture f;
    (*f.state->catalog_status.lock())["broken"] = {};
    qorv::model_download_thread(f.state, f.state->catalog.snapshot()[1], f.hooks());
    EXPECT_EQ(f.note("broken"), "Nie udało się: serwer ma kłopot (HTTP 500), spróbuj później");

    f.state->cancelled_downloads.lock()->insert("voice-a");
    (*f.state->catalog_status.lock())["voice-a"] = {};
    qorv::model_download_thread(f.state, f.state->catalog.snapshot()[0], f.hooks());
    EXPECT_EQ(f.note("voice-a"), qorv::kPausedNote);
    EXPECT_TRUE(f.state->cancelled_downloads.snapshot().empty());

    f.state->settings.lock()->offline = true;
    EXPECT_EQ(qorv::spawn_model_download(f.state, "voice-a", f.hooks()),
              qorv::DownloadStart::Offline);
    EXPECT_EQ(f.note("voice-a"), qorv::kOfflineDownloadNote);
}

TEST(ModelDownload, ProgressText) {
    struct Row {
        float done, total;
        std::optional<double> speed;
        const char* text;
    };
    const Row rows[] = {{12.7f, 487.0f, 3.175, "13 / 487 MB · 3,2 MB/s"},
                        {12.4f, 340.6f, 3.1, "12 / 341 MB · 3,1 MB/s"},
                        {30.0f, 487.0f, std::nullopt, "30 / 487 MB"},
                        // Bytes still arriving never read as the unpack, however near the end.
                        {486.6f, 487.0f, 4.0, "487 / 487 MB · 4,0 MB/s"},
                        {10.0f, 10.0f, std::nullopt, "10 / 10 MB"},
                        // Past the catalog's size, or with none: what has arrived.
                        {24.2f, 5.0f, 1.5, "24 MB · 1,5 MB/s"},
                        {3.0f, 0.0f, 4.0, "3 MB · 4,0 MB/s"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qorv::catalog_progress_text(row.done, row.total, row.speed), row.text);
    }
    // This run's bytes over this run's time, at least a tenth of a second.
    EXPECT_DOUBLE_EQ(qorv::run_speed(3.0f, 2.0), 1.5);
    EXPECT_DOUBLE_EQ(qorv::run_speed(1.0f, 0.0), 10.0);
}

TEST(ModelDownload, FailureNotes) {
    struct Row {
        qorv::Error error;
        std::string note;
    };
    const std::string long_text(120, 'x');
    for (const Row& row :
         {Row{qorv::Error("transfer closed with 12640398 bytes remaining to read")
                  .context(qorv::kConnectionCutText),
              "Połączenie przerwane, kliknij „Pobierz dalej”, żeby wznowić"},
          Row{qorv::Error("no data for 30000 ms").context(qorv::kStalledText),
              "Brak danych od 30 s, kliknij „Pobierz dalej”, żeby wznowić"},
          Row{qorv::Error("File name too long")
                  .context("za długa nazwa pliku, zgłoś to autorom katalogu"),
              "Nie udało się: za długa nazwa pliku, zgłoś to autorom katalogu"},
          Row{qorv::Error(long_text), "Nie udało się: " + long_text.substr(0, 90)}}) {
        SCOPED_TRACE(row.note);
        EXPECT_EQ(qorv::download_failure_note(row.error), row.note);
    }
}

// A card's note names the download button as it reads in the card's state: "Pobierz dalej" while
// a partial file is kept, no button where none is (the label then depends on the tab and the
// page); the advice to click "Użyj" goes once the voice is in use.
TEST(ModelDownload, TheNoteShownFitsTheCardsState) {
    TempDir t;
    qorv::Item voice;
    voice.id = "pl-v";
    voice.kind = "voice";
    voice.url = "http://127.0.0.1:1/pl-v.tar.bz2";
    struct Row {
        const char* name;
        std::string note;
        bool partial;  // a partial download is on disk
        bool installed_in_use;
        std::string shown;
    } rows[] = {
        {"paused with bytes kept", qorv::kPausedNote, true, false,
         "Wstrzymane. „Pobierz dalej” dokończy od tego miejsca."},
        {"paused before any byte", qorv::kPausedNote, false, false, qorv::kPausedAfreshNote},
        {"cut with bytes kept", qorv::kConnectionCutNote, true, false, qorv::kConnectionCutNote},
        {"cut before any byte", qorv::kConnectionCutNote, false, false,
         qorv::kConnectionCutAfreshNote},
        {"stalled with bytes kept", qorv::kStalledNote, true, false, qorv::kStalledNote},
        {"stalled before any byte", qorv::kStalledNote, false, false, qorv::kStalledAfreshNote},
        {"installed, not in use", qorv::kVoiceInstalledNote, false, false,
         qorv::kVoiceInstalledNote},
        {"installed and in use", qorv::kVoiceInstalledNote, false, true, ""},
        {"a failure stays", "Nie udało się: serwer ma kłopot (HTTP 500), spróbuj później", false,
         false, "Nie udało się: serwer ma kłopot (HTTP 500), spróbuj później"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir models;
        if (row.partial) {
            const fs::path part = qorv::resumable_download(models.path(), voice);
            fs::create_directories(part.parent_path());
            testutil::write_file(part, "x");
        }
        if (row.installed_in_use) {
            fs::create_directories(models / "pl-v");
            testutil::write_file(models / "pl-v/tokens.txt", "t");
            testutil::write_file(models / "pl-v/pl-v.onnx", "m");
        }
        qorv::CatalogRowContext c;
        c.models = models.path();
        c.voice_id = "pl-v";
        c.notes[voice.id] = row.note;
        const qorv::ModelRow r = qorv::build_catalog_rows(c, voice);
        ASSERT_EQ(r.resumable, row.partial);
        ASSERT_EQ(r.active, row.installed_in_use);
        EXPECT_EQ(r.status, row.shown);
        const bool names_a_button = r.status.find("„") != std::string::npos;
        EXPECT_EQ(names_a_button,
                  row.partial || (!r.active && row.note == qorv::kVoiceInstalledNote))
            << r.status;
    }
}

// The card's line and bar as a real download reports them: 5,000,000 bytes give two reports.
TEST(ModelDownload, ProgressOnTheCard) {
    const std::string body(5'000'000, 'z');  // not an archive: the unpack fails afterwards
    testutil::LoopbackServer server;
    server.http.Get("/sized.tar.bz2", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/x-bzip2");
    });
    // Chunked: the answer gives no length.
    server.http.Get("/unsized.tar.bz2", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-bzip2", [&](std::size_t offset,
                                                                    httplib::DataSink& sink) {
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            sink.write(body.data() + offset, std::min<std::size_t>(65536, body.size() - offset));
            return true;
        });
    });
    server.start();

    // "Łączę…" only until the first bytes; then the sizes, the two progress steps with the
    // speed, and the unpacking once the whole file is in (and only then).
    struct Row {
        const char* name;
        const char* path;
        std::uint32_t size_mb;
        std::vector<std::string> line_starts;
        bool full_bar;
    };
    for (const Row& row : {Row{"length given",
                               "/sized.tar.bz2",
                               0,
                               {"Łączę…", "0 / 5 MB", "2 / 5 MB · ", "4 / 5 MB · ", "Rozpakowuję…"},
                               false},
                           Row{"no length and no size",
                               "/unsized.tar.bz2",
                               0,
                               {"Łączę…", "0 MB", "2 MB · ", "4 MB · ", "Rozpakowuję…"},
                               true}}) {
        SCOPED_TRACE(row.name);
        Fixture f;
        qorv::Item item = f.state->catalog.snapshot()[0];
        item.url = server.url(row.path);
        item.size_mb = row.size_mb;
        std::vector<qorv::CatalogStatus> seen;
        qorv::ModelDownloadHooks hooks;
        hooks.rescan = [&] {
            auto status = f.state->catalog_status.snapshot();
            if (auto it = status.find(item.id); it != status.end()) seen.push_back(it->second);
        };
        qorv::model_download_thread(f.state, item, hooks);
        ASSERT_EQ(seen.size(), row.line_starts.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(seen[i].text);
            EXPECT_EQ(seen[i].text.rfind(row.line_starts[i], 0), 0u);
            EXPECT_EQ(seen[i].unpacking, i + 1 == seen.size()) << "only once the download ended";
            if (row.line_starts[i] == "0 / 5 MB") {
                EXPECT_EQ(seen[i].text, "0 / 5 MB") << "no speed yet";
            }
            if (i == 0 || i + 1 == seen.size()) continue;
            if (row.full_bar) {
                EXPECT_FLOAT_EQ(seen[i].progress, 1.0f);
            } else if (i > 1) {
                EXPECT_TRUE(seen[i].progress > 0.3f && seen[i].progress < 0.9f) << seen[i].progress;
            }
        }
        EXPECT_EQ(f.note(item.id),
                  "Nie udało się: paczka uszkodzona (nieznany format), pobierz ponownie");
    }
}

// A resumed download shows the speed of its own run: a server pacing its bytes at a known rate
// sends the rest of a file of which 20 MB are already on disk.
TEST(ModelDownload, SpeedAfterAResumeIsThisRunsOwn) {
    const std::size_t kept = 20 * 1048576, rest = 4'500'000, rate = 2'000'000;
    const std::string content(kept + rest, 'r');
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest& req) {
        testutil::ScriptedReply r = testutil::partial_reply(content, kept);
        r.bytes_per_second = rate;
        EXPECT_EQ(req.header("range"), "bytes=" + std::to_string(kept) + "-");
        return r;
    });
    Fixture f;
    qorv::Item item = f.state->catalog.snapshot()[0];
    item.url = srv.url("/voice.tar.bz2");
    testutil::write_file(
        qorv::download_staging_dir(f.state->models_folder) / "voice-a.tar.bz2.part",
        content.substr(0, kept));
    std::vector<std::string> lines;
    qorv::ModelDownloadHooks hooks;
    hooks.rescan = [&] {
        auto status = f.state->catalog_status.snapshot();
        if (auto it = status.find(item.id); it != status.end()) lines.push_back(it->second.text);
    };
    qorv::model_download_thread(f.state, item, hooks);

    // The last line with a speed, and the rate the server saw itself keep.
    std::smatch m;
    std::optional<double> shown;
    const std::regex speed(R"(· (\d+),(\d) MB/s$)");
    for (const auto& l : lines)
        if (std::regex_search(l, m, speed)) shown = std::stod(m[1].str() + "." + m[2].str());
    ASSERT_TRUE(shown) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.at(1), "20 / 24 MB") << "the bytes kept, no speed yet";
    const std::optional<testutil::SentBody> whole = srv.wait_sent();
    ASSERT_TRUE(whole) << "the server's count of the body it sent did not end";
    const testutil::SentBody sent = *whole;
    ASSERT_EQ(sent.bytes, rest);
    // The speed shown never outruns the pace the server keeps (it sends nothing before its
    // time), nor falls far below what the server managed on the whole: the 20 MB kept would make
    // it some five times the pace. A busy machine can stall either side for a moment near the
    // end, which moves the server's average and the last line shown apart.
    const double served = double(sent.bytes) / sent.seconds / 1048576.0;
    const double pace = double(rate) / 1048576.0;
    EXPECT_LE(*shown, pace * 1.2) << "served at " << served << "\n"
                                  << ::testing::PrintToString(lines);
    EXPECT_GE(*shown, served / 2) << "served at " << served << "\n"
                                  << ::testing::PrintToString(lines);
}

}  // namespace
