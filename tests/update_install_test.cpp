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
        {"no program for this system", site.latest(good_url, sha_of(site.program), false), "Brak wersji dla tego systemu"},
        {"outside the releases address", site.latest("https://127.0.0.1:1/evil/QORV-Voice", sha_of(site.program)), "nieznany adres pobierania"},
        {"plain http", site.latest("http" + good_url.substr(5), sha_of(site.program)), "nieznany adres pobierania"},
        {"digest mismatch", site.latest(good_url, std::string(64, '0')), "pobrany plik jest uszkodzony, spróbuj jeszcze raz"},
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
        if (r.message != "pobrany plik jest uszkodzony, spróbuj jeszcze raz") EXPECT_EQ(site.program_gets, gets);
    }
    EXPECT_FALSE(fs::exists(qorv::update_dir(data) / "QORV-Voice-v0.5.0"));

    // A partial download from an earlier try is resumed, then verified and swapped in.
    std::string upper = sha_of(site.program);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto latest = qorv::parse_latest(site.latest(good_url, upper));
    testutil::write_file(qorv::update_dir(data) / "QORV-Voice-v0.5.0.part", site.program.substr(0, 1000));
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

// A restart that cannot start the new version puts the old one back under the program's name,
// starts it instead and leaves the reason for it to show.
TEST(UpdateRestart, FallsBackToTheOldVersionWhenTheNewOneDoesNotStart) {
    struct Row {
        const char* name;
        bool new_starts;
        bool new_present;
        bool old_present;
        bool old_starts;
        const char* failure;      // null: the restart worked
        const char* program_now;  // what the program file holds afterwards
    };
    const Row rows[] = {
        {"the new version starts", true, true, true, true, nullptr, "new"},
        {"the new version does not start", false, true, true, true,
         "nie mogę uruchomić nowej wersji: Exec format error", "old"},
        {"the new file is gone", false, false, true, true,
         "nie mogę uruchomić nowej wersji: No such file or directory", "old"},
        {"the old version does not start either", false, true, true, false,
         "nie mogę uruchomić nowej wersji: Exec format error; the old version does not start "
         "either: Exec format error",
         "old"},
        {"no old version to go back to", false, true, false, false,
         "nie mogę uruchomić nowej wersji: Exec format error; the old version does not start "
         "either: Exec format error",
         "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        const fs::path program = home / "qorv-voice", old = home / "qorv-voice.old";
        const fs::path data = home / "data";
        if (row.new_present) testutil::write_file(program, "new");
        if (row.old_present) testutil::write_file(old, "old");
        std::vector<std::string> started;  // "<file> <args>" of every start asked for
        auto start = [&](const fs::path& file, const std::vector<std::string>& args,
                         std::string* why) {
            std::string line = file.string();
            for (const auto& a : args) line += " " + a;
            started.push_back(line);
            if (!fs::exists(file)) {
                *why = "No such file or directory";
                return false;
            }
            const bool ok = read_file(file) == "new" ? row.new_starts : row.old_starts;
            if (!ok) *why = "Exec format error";
            return ok;
        };
        const qorv::Status done = qorv::restart_into_update(program, data, start);
        const auto reason = qorv::take_restart_failure(data);
        if (!row.failure) {
            EXPECT_TRUE(done);
            EXPECT_EQ(started, std::vector<std::string>{program.string() + " --updated"});
            EXPECT_FALSE(reason);
            EXPECT_TRUE(fs::exists(old)) << "the next start removes it";
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message(), row.failure);
            ASSERT_EQ(started.size(), 2u);
            EXPECT_EQ(started[1], program.string() + " --updated");
            const std::string failure = row.failure;
            EXPECT_EQ(reason, failure.substr(0, failure.find("; ")));
            EXPECT_FALSE(fs::exists(old));
        }
        EXPECT_EQ(read_file(program), row.program_now);
        EXPECT_TRUE(fs::exists(program));
        EXPECT_FALSE(qorv::take_restart_failure(data)) << "taken once";
        EXPECT_FALSE(fs::exists(qorv::update_dir(data)));
    }
}

}  // namespace
