// needs:
#include "catalog/model_download.h"

#include <gtest/gtest.h>

#include <thread>

#include "archive_fixture.h"
#include "app/data_dir.h"
#include "loopback_server.h"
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
        if (r.path == "/voice.tar.bz2") return testutil::ScriptedReply{200, "OK", {}, voice_archive};
        return testutil::ScriptedReply{500, "Internal", {}, ""};
    }};
    std::shared_ptr<qorv::AppState> state;
    std::atomic<int> rescans{0}, voices{0};

    Fixture() {
        testutil::write_archive(dir / "v.tar.bz2", {{"v/", "", "", true}, {"v/tokens.txt", "t"}}, false);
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
    EXPECT_EQ(qorv::spawn_model_download(f.state, "voice-a", f.hooks()), qorv::DownloadStart::Started);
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
    EXPECT_EQ(qorv::spawn_model_download(f.state, "nope", f.hooks()), qorv::DownloadStart::UnknownId);
}

TEST(ModelDownload, FailureStopAndOffline) {
    Fixture f;
    (*f.state->catalog_status.lock())["broken"] = {};
    qorv::model_download_thread(f.state, f.state->catalog.snapshot()[1], f.hooks());
    std::string n = f.note("broken");
    EXPECT_EQ(n.rfind("Nie udało się: pobieranie: ", 0), 0u) << n;

    f.state->cancelled_downloads.lock()->insert("voice-a");
    (*f.state->catalog_status.lock())["voice-a"] = {};
    qorv::model_download_thread(f.state, f.state->catalog.snapshot()[0], f.hooks());
    EXPECT_EQ(f.note("voice-a"), qorv::kPausedNote);
    EXPECT_TRUE(f.state->cancelled_downloads.snapshot().empty());

    f.state->settings.lock()->offline = true;
    EXPECT_EQ(qorv::spawn_model_download(f.state, "voice-a", f.hooks()), qorv::DownloadStart::Offline);
    EXPECT_EQ(f.note("voice-a"), qorv::kOfflineDownloadNote);
}

TEST(ModelDownload, ProgressText) {
    struct Row {
        float done, total;
        double seconds;
        const char* text;
    };
    for (const Row& row : {Row{12.7f, 487.0f, 4.0, "13 / 487 MB · 3,2 MB/s"},
                           Row{12.4f, 340.6f, 4.0, "12 / 341 MB · 3,1 MB/s"},
                           Row{1.0f, 10.0f, 0.0, "1 / 10 MB · 10,0 MB/s"},
                           Row{486.6f, 487.0f, 4.0, "Rozpakowuję…"},
                           Row{10.0f, 10.0f, 4.0, "Rozpakowuję…"},
                           Row{3.0f, 0.0f, 4.0, "Rozpakowuję…"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qorv::catalog_progress_text(row.done, row.total, row.seconds), row.text);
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
        res.set_chunked_content_provider(
            "application/x-bzip2", [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                sink.write(body.data() + offset, std::min<std::size_t>(65536, body.size() - offset));
                return true;
            });
    });
    server.start();

    struct Row {
        const char* name;
        const char* path;
        std::uint32_t size_mb;
        const char* first_line_start;
        bool full_bar;
    };
    for (const Row& row : {Row{"length given", "/sized.tar.bz2", 0, "2 / 5 MB · ", false},
                           Row{"no length and no size", "/unsized.tar.bz2", 0, "Rozpakowuję…", true}}) {
        SCOPED_TRACE(row.name);
        Fixture f;
        qorv::Item item = f.state->catalog.snapshot()[0];
        item.url = server.url(row.path);
        item.size_mb = row.size_mb;
        std::vector<qorv::CatalogStatus> seen;
        qorv::ModelDownloadHooks hooks;
        hooks.rescan = [&] {
            auto status = f.state->catalog_status.snapshot();
            if (auto it = status.find(item.id); it != status.end() && it->second.text != "Łączę…")
                seen.push_back(it->second);
        };
        qorv::model_download_thread(f.state, item, hooks);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].text.rfind(row.first_line_start, 0), 0u) << seen[0].text;
        for (const auto& s : seen) {
            if (row.full_bar)
                EXPECT_FLOAT_EQ(s.progress, 1.0f);
            else
                EXPECT_TRUE(s.progress > 0.3f && s.progress < 0.9f) << s.progress;
        }
        EXPECT_EQ(f.note(item.id), "Nie udało się: rozpakowywanie");
    }
}

}  // namespace
