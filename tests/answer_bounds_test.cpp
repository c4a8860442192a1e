// needs:
// Answers from outside that no real server sends, past the bounds the program sets (size,
// entries, nesting): each is refused in Polish without being taken in whole.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "catalog/catalog.h"
#include "https_site.h"
#include "llm/llm.h"
#include "records/json_nesting.h"
#include "records/settings.h"
#include "test_util.h"
#include "update/gpu_pack.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonNesting, CountsBracketsOutsideStrings) {
    struct Row {
        const char* name;
        std::string text;
        bool within;  // of 3 levels
    } rows[] = {
        {"flat", R"({"a":1,"b":[1,2]})", true},
        {"three levels", R"({"a":[{"b":1}]})", true},
        {"four levels", R"({"a":[{"b":[]}]})", false},
        {"brackets in a string", R"({"a":"[[[[{{{{"})", true},
        {"an escaped quote in a string", R"({"a":"\"[[[[","b":1})", true},
        {"an escaped backslash ends the string", R"({"a":"\\",  "b":[[[1]]]})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::json_nesting_within(row.text, 3), row.within);
    }
    EXPECT_TRUE(qorv::json_nesting_within(nested(qorv::kAnswerNesting)));
    EXPECT_FALSE(qorv::json_nesting_within(nested(qorv::kAnswerNesting + 1)));
}

// The releases site, the package index and a provider, all on one https site that answers what
// the row puts there.
struct HostileSite : testutil::HttpsSite {
    std::string body;
    int status = 200;
    std::map<std::string, std::string> served;  // paths with an answer of their own
    HostileSite() {
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            auto it = served.find(req.path);
            res.status = status;
            res.set_content(it != served.end() ? it->second : body, "application/json");
        };
        server.Get(".*", answer);
        server.Post(".*", answer);
        start();
    }
    ~HostileSite() { stop(); }
};

std::string latest_with(const std::string& extra) {
    return R"({"version":"v0.5.0","portable":{"url":"https://x/QORV.exe","sha256":"00"})" + extra +
           "}";
}

TEST(AnswerBounds, AreSaidInPolishAndNothingPastThemIsTaken) {
    HostileSite site;
    ASSERT_TRUE(site.cert.ok);
    auto update_check = [] {
        auto got = qorv::check_update();
        return got ? std::string("taken") : got.error().message();
    };
    {
        // The GPU pack's engine comes whole; the package index answers what the row puts there.
        TempDir t;
        testutil::write_archive(t / "e.tar.bz2",
                                {{.path = "lib/libonnxruntime.so", .content = "ort"},
                                 {.path = "lib/libsherpa-onnx-c-api.so", .content = "sherpa"}},
                                false);
        site.served[qorv::net_roots().cuda_build_archive.substr(site.base().size())] =
            testutil::read_file(t / "e.tar.bz2");
    }
    auto gpu_pack = [] {
        TempDir home;
        return qorv::gpu_pack_outcome_text(
            qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr), false);
    };
    std::string notes = R"(,"notes":[)";
    for (std::size_t i = 0; i <= qorv::kMaxReleaseNotes; ++i) notes += (i ? ",\"x\"" : "\"x\"");
    notes += "]";
    qorv::Provider claude;
    for (auto p : qorv::builtin_providers())
        if (p.id == "claude") claude = p;
    claude.base_url = site.base() + "/v1";
    auto key = [](const std::string&) { return std::optional<std::string>("k"); };

    struct Row {
        const char* name;
        std::string body;
        std::function<std::string()> attempt;  // the text the user reads
        std::string said;
    };
    const std::vector<Row> rows = {
        {"latest.json of a megabyte",
         latest_with(R"(,"date":")" + std::string(1 << 20, 'x') + "\""), update_check,
         "serwer przysłał więcej danych, niż się spodziewałem"},
        {"latest.json with more notes than the bound", latest_with(notes), update_check,
         "opis wydania jest za długi"},
        {"a package index answer nested a hundred thousand levels", nested(100000), gpu_pack,
         "Nie udało się: indeks pakietów odpowiedział czymś innym niż listą wersji, spróbuj "
         "później"},
        {"a provider's answer nested a million levels", nested(1000000),
         [&] {
             auto got = qorv::chat_complete(claude, "claude-haiku", "i", "t", key);
             return got ? std::string("answered") : got.error().message();
         },
         qorv::kNotJsonText},
        {"a provider's model list nested a million levels", nested(1000000),
         [&] {
             auto got = qorv::list_provider_models("/nonexistent", claude, key);
             return got ? std::string("listed") : got.error().message();
         },
         qorv::kNotJsonText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        site.body = row.body;
        EXPECT_EQ(row.attempt(), row.said);
    }
}

// The most memory this process has held at once since the last reset, in kB (VmHWM).
long peak_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
// Starts the peak over from what the process holds now.
bool reset_peak() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

// A provider's error body of 8 Mi "[" and as many "]" (16 MiB, within the answer cap): its first
// 200 characters are the message, as for any body that is no usable JSON, and no tree of it is
// built: the process's peak grows by little more than the copies of the body the transfer
// itself holds, where a parse of it takes some 600 MB more.
TEST(AnswerBounds, AProvidersErrorBodyOfBracketsIsNeverParsedAsAWhole) {
    HostileSite site;
    ASSERT_TRUE(site.cert.ok);
    site.status = 400;
    site.body = nested(std::size_t(8) << 20);
    qorv::Provider claude;
    for (auto p : qorv::builtin_providers())
        if (p.id == "claude") claude = p;
    claude.base_url = site.base() + "/v1";
    auto key = [](const std::string&) { return std::optional<std::string>("k"); };
    ASSERT_TRUE(reset_peak());
    const long before = peak_kb();
    ASSERT_GT(before, 0);
    auto got = qorv::chat_complete(claude, "claude-haiku", "i", "t", key);
    const long grown_mb = (peak_kb() - before) / 1024;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "HTTP 400: " + std::string(200, '['));
    EXPECT_LT(grown_mb, 200) << "the error body was built as a tree";
}

}  // namespace
