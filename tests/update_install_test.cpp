// needs:
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "catalog/catalog.h"
#include "base/data_dir.h"
#include "net/http.h"
#include "test_util.h"
#include "https_site.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;

// A releases site over HTTPS on 127.0.0.1 with a certificate made for the test.
struct ReleaseSite : testutil::HttpsSite {
    std::string root;  // what releases_root becomes
    std::string latest_body;
    std::string program = std::string(300000, 'N');
    std::atomic<int> program_gets{0};
    std::string last_range;

    ReleaseSite() {
        server.Get("/qorv/qorv-voice/releases/latest.json",
                   [this](const httplib::Request&, httplib::Response& res) {
                       res.set_content(latest_body, "application/json");
                   });
        server.Get("/qorv/qorv-voice/releases/download/v0.5.0/QORV-Voice",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       ++program_gets;
                       last_range = req.get_header_value("Range");
                       res.set_content(program, "application/octet-stream");
                   });
        start();
        root = qorv::net_roots().releases_root;
    }
    ~ReleaseSite() { stop(); }
    std::string latest(const std::string& url, const std::string& sha, bool with_linux = true) {
        std::string asset = R"({"url":")" + url + R"(","sha256":")" + sha + R"(","size":300000})";
        return R"({"version":"v0.5.0","date":"2026-12-01","portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
               R"("notes":["Szybciej","Mniej błędów"])" +
               (with_linux ? ",\"linux\":" + asset : std::string()) + "}";
    }
};

std::string sha_of(const std::string& bytes) {
    TempDir t;
    testutil::write_file(t / "f", bytes);
    return *qorv::sha256_file(t / "f");
}

TEST(UpdateCheck, ReadsTheReleaseDescription) {
    ReleaseSite site;
    site.latest_body = site.latest(site.root + "download/v0.5.0/QORV-Voice", "ab");
    auto l = qorv::check_update();
    ASSERT_TRUE(l) << l.error().chain();
    EXPECT_EQ(l->version, "v0.5.0");
    EXPECT_TRUE(qorv::version_is_newer(l->version));
    ASSERT_TRUE(l->linux_asset);
    EXPECT_EQ(l->linux_asset->size, 300000u);
    EXPECT_EQ(qorv::update_notes_text(l->notes), "Co nowego:\n• Szybciej\n• Mniej błędów");
    EXPECT_EQ(qorv::update_notes_text({}), "");

    site.latest_body = R"({"version":"../../x","portable":{"url":"u","sha256":"s"}})";
    EXPECT_FALSE(qorv::check_update());
    site.latest_body = R"({"version":"1.0","portable":{"url":"u"}})";
    EXPECT_FALSE(qorv::check_update());
    site.latest_body = R"({"version":"1.0","portable":{"url":"u","sha256":"s"}})";
    EXPECT_TRUE(qorv::check_update());  // no date, no notes: accepted
}

TEST(UpdateInstall, VerifiedSwapAndRefusals) {
    ReleaseSite site;
    const std::string good_url = site.root + "download/v0.5.0/QORV-Voice";
    TempDir home;
    auto program = home / "qorv-voice";
    testutil::write_file(program, "running program");
    auto data = home / "data";

    struct Refusal {
        const char* name;
        std::string body;
        std::string message;
    } refusals[] = {
        {"no program for this system", site.latest(good_url, sha_of(site.program), false),
         "Brak wersji dla tego systemu"},
        {"outside the releases address",
         site.latest("https://127.0.0.1:1/evil/QORV-Voice", sha_of(site.program)),
         "nieznany adres pobierania"},
        {"plain http", site.latest("http" + good_url.substr(5), sha_of(site.program)),
         "nieznany adres pobierania"},
        {"digest mismatch", site.latest(good_url, std::string(64, '0')),
         "pobrany plik jest uszkodzony, spróbuj jeszcze raz"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        auto latest = qorv::parse_latest(r.body);
        ASSERT_TRUE(latest) << latest.error().chain();
        int gets = site.program_gets;
        auto st = qorv::install_update(*latest, data, program, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), r.message);
        EXPECT_EQ(read_file(program), "running program");
        if (r.message != "pobrany plik jest uszkodzony, spróbuj jeszcze raz")
            EXPECT_EQ(site.program_gets, gets);
    }
    EXPECT_FALSE(fs::exists(qorv::update_dir(data) / "QORV-Voice-v0.5.0"));

    // A partial download from an earlier try is resumed, then verified and swapped in.
    std::string upper = sha_of(site.program);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto latest = qorv::parse_latest(site.latest(good_url, upper));
    testutil::write_file(qorv::update_dir(data) / "QORV-Voice-v0.5.0.part",
                         site.program.substr(0, 1000));
    // A release that did not start here earlier is forgotten with the rest of the folder.
    ASSERT_TRUE(qorv::remember_failed_update(data, {"0.4.9", "zamknęła się"}));
    auto st = qorv::install_update(*latest, data, program, nullptr);
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_EQ(site.last_range, "bytes=1000-");
    EXPECT_EQ(read_file(program), site.program);
    EXPECT_EQ(read_file(home / "qorv-voice.old"), "running program");
    EXPECT_FALSE(fs::exists(qorv::update_dir(data)));

    // The offline switch blocks the install before any traffic.
    qorv::http::set_offline(true);
    int gets = site.program_gets;
    EXPECT_FALSE(qorv::install_update(*latest, data, program, nullptr));
    EXPECT_FALSE(qorv::check_update());
    EXPECT_EQ(site.program_gets, gets);
    qorv::http::set_offline(false);
}

// A restart whose new version does not come up puts the old one back under the program's name,
// remembers the version with the reason and starts the old one the same way, left to come up
// in its own time.
TEST(UpdateRestart, TakesTheOldVersionBackWhenTheNewOneDoesNotComeUp) {
    using End = platform::Handover::End;
    auto ended = [](std::int64_t code, bool signaled = false, std::string output = {}) {
        platform::Handover h;
        h.end = End::Ended;
        h.status = {signaled, code};
        h.output = std::move(output);
        return h;
    };
    auto with_end = [](End end, std::string error = {},
                       platform::Handover::Refusal refusal = platform::Handover::Refusal::Other) {
        platform::Handover h;
        h.end = end;
        h.error = std::move(error);
        h.refusal = refusal;
        return h;
    };
    const std::string prefix = "Wersja 0.5.0 nie uruchomiła się na tym komputerze: ";
    struct Row {
        const char* name;
        platform::Handover new_one;
        bool old_present = true;
        End old_one = End::Up;
        const char* reason = nullptr;  // null: the new version came up
        const char* in_log = "";       // a part of the error's chain
        const char* program_now = "old";
    };
    const Row rows[] = {
        {.name = "the new version comes up", .new_one = with_end(End::Up), .program_now = "new"},
        {.name = "the dynamic linker refuses it",
         .new_one = ended(127, false,
                          "/opt/qorv-voice: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' "
                          "not found (required by /opt/qorv-voice)\n"),
         .reason = "wymaga nowszej wersji bibliotek systemu, niż ma ten komputer",
         .in_log = "version `GLIBC_2.99' not found"},
        {.name = "a library is missing",
         .new_one =
             ended(127, false,
                   "/opt/qorv-voice: error while loading shared libraries: libQt6Quick.so.6: "
                   "cannot open shared object file: No such file or directory\n"),
         .reason = "system nie może załadować bibliotek, których wymaga",
         .in_log = "libQt6Quick.so.6"},
        {.name = "it exits before it is up",
         .new_one = ended(1, false, "Error: no display\n"),
         .reason = "zamknęła się przed pełnym startem (kod 1)",
         .in_log = "exit code: 1; it said: Error: no display"},
        {.name = "it crashes on Windows",
         .new_one = ended(0xc0000005),
         .reason = "uległa awarii przed pełnym startem (kod 0xc0000005)",
         .in_log = "exit code: 3221225477"},
        {.name = "it crashes",
         .new_one = ended(11, true),
         .reason = "uległa awarii przed pełnym startem (sygnał 11)",
         .in_log = "signal: 11"},
        {.name = "it hangs",
         .new_one = with_end(End::Silent),
         .reason = "nie zgłosiła gotowości w ciągu 30 s, więc została zatrzymana",
         .in_log = "no \"up\" in time"},
        // The system's words go to the log, never into the reason.
        {.name = "it is no program for this system",
         .new_one = with_end(End::NotStarted, "Exec format error",
                             platform::Handover::Refusal::NotAProgram),
         .reason = "system nie uruchamia tego pliku: to nie jest program dla tego systemu",
         .in_log = "the system did not start it: Exec format error"},
        {.name = "it is gone",
         .new_one = with_end(End::NotStarted, "No such file or directory",
                             platform::Handover::Refusal::Missing),
         .reason = "plik zniknął, zanim mogła się uruchomić",
         .in_log = "the system did not start it: No such file or directory"},
        {.name = "it may not be run",
         .new_one = with_end(End::NotStarted, "Permission denied",
                             platform::Handover::Refusal::NotAllowed),
         .reason = "system nie pozwala uruchomić tego pliku",
         .in_log = "the system did not start it: Permission denied"},
        {.name = "the system refuses it otherwise",
         .new_one = with_end(End::NotStarted, "Text file busy"),
         .reason = "system nie uruchamia tego pliku",
         .in_log = "the system did not start it: Text file busy"},
        {.name = "the old version does not come up either",
         .new_one = ended(1),
         .old_one = End::Ended,
         .reason = "zamknęła się przed pełnym startem (kod 1)",
         .in_log = "the old version did not come up either: ended before \"up\""},
        {.name = "no old version to go back to",
         .new_one = ended(1),
         .old_present = false,
         .reason = "zamknęła się przed pełnym startem (kod 1)",
         .program_now = "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        const fs::path program = home / "qorv-voice", old = home / "qorv-voice.old";
        const fs::path data = home / "data";
        testutil::write_file(program, "new");
        if (row.old_present) testutil::write_file(old, "old");
        // "<file> <args> <end if silent>" of every start, and what it found there.
        std::vector<std::string> started;
        auto hand_over = [&](const fs::path& file, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit, platform::WhenSilent silent) {
            std::string line = file.string();
            for (const auto& a : args) line += " " + a;
            line += silent == platform::WhenSilent::End ? " (ended if silent)" : " (left)";
            started.push_back(line);
            EXPECT_EQ(limit, qorv::kHandoverWait);
            if (read_file(file) == "new") return row.new_one;
            // The old version finds the reason waiting when it starts.
            EXPECT_TRUE(qorv::failed_update(data));
            return with_end(row.old_one);
        };
        const qorv::Status done = qorv::restart_into_update(program, data, "0.5.0", hand_over);
        const auto failed = qorv::failed_update(data);
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started[0], program.string() + " --updated (ended if silent)");
        if (!row.reason) {
            EXPECT_TRUE(done);
            EXPECT_EQ(started.size(), 1u);
            EXPECT_FALSE(failed);
            EXPECT_TRUE(fs::exists(old)) << "the new version removes it once this one has gone";
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message(), prefix + row.reason);
            EXPECT_NE(done.error().chain().find(row.in_log), std::string::npos)
                << done.error().chain();
            ASSERT_EQ(started.size(), 2u);
            EXPECT_EQ(started[1], program.string() + " --updated (left)");
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->version, "0.5.0");
            EXPECT_EQ(failed->reason, row.reason);
            EXPECT_EQ(qorv::failed_update_text(*failed), prefix + row.reason);
            EXPECT_FALSE(fs::exists(old));
        }
        EXPECT_EQ(read_file(program), row.program_now);
    }
}

// The remembered release counts only while it is newer than this program; anything else in its
// place is removed, with the update folder when nothing else waits there.
TEST(UpdateRestart, TheFailedVersionIsRememberedWhileItIsNewer) {
    struct Row {
        const char* name;
        std::string record;
        bool kept;
    };
    const Row rows[] = {
        {"newer", R"({"version": "v0.7.0", "reason": "zamknęła się"})", true},
        {"this version", R"({"version": "0.4.6", "reason": "zamknęła się"})", false},
        {"older", R"({"version": "0.4.1", "reason": "zamknęła się"})", false},
        {"no reason", R"({"version": "0.7.0"})", false},
        {"not JSON", "Wersja 0.7.0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir data;
        testutil::write_file(qorv::update_dir(data.path()) / "failed-start.json", row.record);
        const auto failed = qorv::failed_update(data.path());
        EXPECT_EQ(failed.has_value(), row.kept);
        EXPECT_EQ(fs::exists(qorv::update_dir(data.path())), row.kept);
        if (failed) {
            EXPECT_EQ(qorv::failed_update_text(*failed),
                      "Wersja 0.7.0 nie uruchomiła się na tym komputerze: zamknęła się");
        }
    }
    TempDir none;
    EXPECT_FALSE(qorv::failed_update(none.path()));
    ASSERT_TRUE(qorv::remember_failed_update(none.path(), {"0.5.0", "powód"}));
    EXPECT_EQ(qorv::failed_update(none.path())->reason, "powód");
    EXPECT_TRUE(qorv::same_version("v0.5.0", "0.5.0"));
    EXPECT_FALSE(qorv::same_version("0.5.0", "0.5.0.1"));
    EXPECT_FALSE(qorv::same_version("0.5.1", "0.5.0"));
}

}  // namespace
