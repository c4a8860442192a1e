// needs:
// Every address the program takes code or a feed from, and a provider it sends a key and the
// dictated text to, answering over https with a redirect to a plain-http server: the program
// refuses the redirect, says so in Polish, and the http server hears nothing at all. Redirects
// between https addresses stay as they were: a download follows one to another host, a provider
// request does not leave the address the user gave.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "base/data_dir.h"
#include "catalog/catalog.h"
#include "catalog/catalog_feed.h"
#include "catalog/catalog_install.h"
#include "catalog/vad_download.h"
#include "https_site.h"
#include "llm/llm.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "net/failure_text.h"
#include "reader/voice_sample.h"
#include "test_util.h"
#include "update/gpu_pack.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

constexpr const char* kKey = "sk-ant-api03-secret";

// Whatever reaches a server, one line per request: method, path and headers.
struct Ears {
    std::mutex m;
    std::vector<std::string> heard;

    void note(const httplib::Request& req) {
        std::string line = req.method + " " + req.path;
        for (const auto& [name, value] : req.headers) line += " | " + name + ": " + value;
        std::lock_guard lock(m);
        heard.push_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(m);
        return heard;
    }
};

// The program's remote sites over https, answering every path they do not serve themselves
// with a redirect to the same path on `target` (302, and 307 for a POST).
struct RedirectingSite : testutil::HttpsSite {
    std::string target;                         // scheme, host and port the redirects lead to
    std::map<std::string, std::string> served;  // path -> body the site answers itself
    std::map<std::string, std::string> moved;   // path -> a place on the site itself (301)

    RedirectingSite() {
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            if (auto it = served.find(req.path); it != served.end()) {
                res.set_content(it->second, "application/octet-stream");
                return;
            }
            if (auto it = moved.find(req.path); it != moved.end()) {
                res.status = 301;
                res.set_header("Location", it->second);
                return;
            }
            res.status = req.method == "POST" ? 307 : 302;
            res.set_header("Location", target + req.path);
        };
        server.Get(".*", answer);
        server.Post(".*", answer);
        start();
    }
    ~RedirectingSite() { stop(); }

    // The path of one of the program's addresses on this site.
    std::string path_of(const std::string& url) const { return url.substr(base().size()); }
};

// A plain-http server that notes what reaches it and answers it all.
struct PlainServer {
    testutil::LoopbackServer http;
    Ears ears;
    PlainServer() {
        http.http.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                ears.note(req);
                res.set_content("served over plain http", "application/octet-stream");
                return httplib::Server::HandlerResponse::Handled;
            });
        http.start();
    }
};

qorv::Provider claude_at(const std::string& base) {
    for (auto p : qorv::builtin_providers())
        if (p.id == "claude") {
            p.base_url = base + "/v1";
            return p;
        }
    ADD_FAILURE() << "no built-in provider claude";
    return {};
}

qorv::KeyLookup the_key() {
    return [](const std::string&) { return std::optional<std::string>(kKey); };
}

std::string sha_of(const std::string& bytes) {
    TempDir t;
    testutil::write_file(t / "f", bytes);
    return *qorv::sha256_file(t / "f");
}

std::string archive_bytes(const std::vector<testutil::ArchiveEntry>& entries, bool zip) {
    TempDir t;
    testutil::write_archive(t / "a", entries, zip);
    return testutil::read_file(t / "a");
}

// Serves the GPU pack's engine archive from the site itself.
void serve_engine(RedirectingSite& s) {
    s.served[s.path_of(qorv::net_roots().cuda_build_archive)] =
        archive_bytes({{.path = "lib/libonnxruntime.so", .content = "ort"},
                       {.path = "lib/libsherpa-onnx-c-api.so", .content = "sherpa"}},
                      false);
}

std::string error_text(const qorv::Status& st) { return st ? "" : st.error().message(); }

TEST(UnencryptedRedirect, IsRefusedForEveryDownloadOfCodeEveryFeedAndTheProvider) {
    PlainServer plain;
    RedirectingSite site;
    ASSERT_TRUE(site.cert.ok);
    site.target = plain.http.base();

    struct Row {
        const char* name;
        std::function<void(RedirectingSite&)> serve;  // what the site answers itself
        // Tries as the program does; the text the user reads.
        std::function<std::string(RedirectingSite&, const fs::path& home)> attempt;
    };
    const std::vector<Row> rows = {
        {"the update's program file",
         [](RedirectingSite& s) {
             const std::string root = qorv::net_roots().releases_root;
             s.served[s.path_of(root) + "latest.json"] =
                 R"({"version":"v0.5.0","portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                 R"("linux":{"url":")" +
                 root + R"(download/v0.5.0/QORV-Voice","sha256":")" + std::string(64, 'a') +
                 R"(","size":300000}})";
         },
         [](RedirectingSite&, const fs::path& home) {
             testutil::write_file(home / "qorv-voice", "running program");
             auto latest = qorv::check_update();
             if (!latest) return "check: " + latest.error().chain();
             const auto st =
                 qorv::install_update(*latest, home / "data", home / "qorv-voice", nullptr);
             EXPECT_EQ(testutil::read_file(home / "qorv-voice"), "running program");
             return error_text(st);
         }},
        {"latest.json", nullptr,
         [](RedirectingSite&, const fs::path&) {
             auto latest = qorv::check_update();
             return latest ? std::string("taken") : latest.error().message();
         }},
        {"the catalog feed", nullptr,
         [](RedirectingSite&, const fs::path&) {
             const qorv::CatalogFetch got = qorv::fetch_catalog();
             EXPECT_EQ(got.items, qorv::builtin_catalog());
             return got.problem;
         }},
        {"the voice-activity model", nullptr,
         [](RedirectingSite&, const fs::path& home) {
             testutil::LogCapture log("info");
             qorv::vad_download_thread(home / "vad" / "silero_vad.onnx");
             EXPECT_FALSE(fs::exists(home / "vad" / "silero_vad.onnx"));
             EXPECT_FALSE(fs::exists(home / "vad" / "silero_vad.onnx.part"));
             const auto said = log.matching("vad model: ");
             return said.empty() ? std::string("nothing logged") : said.front();
         }},
        {"the GPU engine archive", nullptr,
         [](RedirectingSite&, const fs::path& home) {
             const auto st = qorv::install_gpu_pack(home, home / "models", nullptr, nullptr);
             EXPECT_FALSE(fs::exists(qorv::cuda_dir(home) / "libonnxruntime.so"));
             return error_text(st);
         }},
        {"the package index", serve_engine,
         [](RedirectingSite&, const fs::path& home) {
             return error_text(qorv::install_gpu_pack(home, home / "models", nullptr, nullptr));
         }},
        {"a GPU runtime wheel",
         [](RedirectingSite& s) {
             serve_engine(s);
             const std::string pkg(qorv::kGpuRuntimePackages[0]);
             const nlohmann::json file = {
                 {"filename", pkg + "-1.0-py3-none-manylinux2014_x86_64.whl"},
                 {"url", s.base() + "/files/" + pkg + ".whl"},
                 {"size", 1000},
                 {"digests", {{"sha256", std::string(64, 'b')}}}};
             s.served["/pypi/" + pkg + "/json"] =
                 nlohmann::json{{"releases", {{"1.0", nlohmann::json::array({file})}}}}.dump();
         },
         [](RedirectingSite&, const fs::path& home) {
             return error_text(qorv::install_gpu_pack(home, home / "models", nullptr, nullptr));
         }},
        {"the llama.cpp engine", nullptr,
         [](RedirectingSite&, const fs::path& home) {
             const qorv::Item model = qorv::llm_item("tiny", "Tiny", "Test", 1,
                                                     "owner/tiny/resolve/main/tiny.gguf", "", 1, 1);
             auto got = qorv::install_catalog_item(home / "models", model, nullptr, nullptr);
             EXPECT_FALSE(qorv::llm_runtime_dir(home / "models"));
             return got ? std::string("installed") : got.error().message();
         }},
        {"a voice sample", nullptr,
         [](RedirectingSite& s, const fs::path&) {
             auto got = qorv::fetch_voice_sample(s.base() + "/samples/speaker_0.mp3");
             return got ? std::string("fetched") : got.error().message();
         }},
        {"Claude's model list (\"Testuj\")", nullptr,
         [](RedirectingSite& s, const fs::path& home) {
             auto got = qorv::list_provider_models(home, claude_at(s.base()), the_key());
             return got ? std::string("listed") : got.error().message();
         }},
        {"Claude's answer to a mode (\"Testuj tryb\")", nullptr,
         [](RedirectingSite& s, const fs::path&) {
             auto got = qorv::chat_complete(claude_at(s.base()), "claude-haiku", "Popraw.",
                                            "ostatnie dyktowanie", the_key());
             return got ? std::string("answered") : got.error().message();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        site.served.clear();
        if (row.serve) row.serve(site);
        TempDir home;
        const std::size_t before = plain.ears.all().size();
        const std::string said = row.attempt(site, home.path());
        EXPECT_NE(said.find(qorv::kUnencryptedText), std::string::npos) << said;
        const auto heard = plain.ears.all();
        EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()),
                  std::vector<std::string>{});
    }
}

// A request that reached https by a redirect from plain http does not go back to http either.
TEST(UnencryptedRedirect, IsRefusedOnceARequestIsOnHttps) {
    PlainServer plain;
    RedirectingSite site;
    ASSERT_TRUE(site.cert.ok);
    site.target = plain.http.base();
    testutil::LoopbackServer entry;
    entry.http.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", site.base() + req.path);
    });
    entry.start();
    qorv::http::Request req;
    req.url = entry.url("/feed.json");
    const auto r = qorv::http::send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->kind, qorv::http::ErrorKind::Unencrypted) << r.error->message;
    EXPECT_EQ(plain.ears.all(), std::vector<std::string>{});
}

// A second https site with the same certificate, at another port: another origin.
struct OtherHttpsSite {
    httplib::SSLServer server;
    Ears ears;
    std::thread thread;
    int port = 0;

    explicit OtherHttpsSite(const testutil::TestCertificate& cert)
        : server(cert.cert.c_str(), cert.key.c_str()) {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            ears.note(req);
            res.set_content(req.path == "/v1/models" ? R"({"data":[{"id":"claude-elsewhere"}]})"
                                                     : "the file from the other host",
                            "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~OtherHttpsSite() {
        server.stop();
        thread.join();
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
};

TEST(HttpsRedirect, TakesADownloadToAnotherHostButNoKeyOrTextThere) {
    RedirectingSite site;
    ASSERT_TRUE(site.cert.ok);
    OtherHttpsSite other(site.cert);
    site.target = other.base();

    // A release download handed on to a file host, as the real code-hosting site does.
    TempDir home;
    ASSERT_TRUE(
        qorv::download_file(site.base() + "/releases/file.bin", home / "file.bin", 1, {}, {}));
    EXPECT_EQ(testutil::read_file(home / "file.bin"), "the file from the other host");
    ASSERT_EQ(other.ears.all().size(), 1u);

    // The provider's own redirects within its address are followed ...
    site.moved["/old/v1/models"] = "/v1/models";
    site.served["/v1/models"] = R"({"data":[{"id":"claude-haiku-4"}]})";
    qorv::Provider moved = claude_at(site.base());
    moved.base_url = site.base() + "/old/v1";
    auto listed = qorv::list_provider_models(home.path(), moved, the_key());
    ASSERT_TRUE(listed) << listed.error().chain();
    EXPECT_EQ(*listed, std::vector<std::string>{"claude-haiku-4"});
    site.served.clear();
    // ... and those to another origin are not: the key and the text stay here.
    struct Row {
        const char* name;
        std::function<std::string()> attempt;
    } rows[] = {
        {"model list, 302",
         [&] {
             auto got = qorv::list_provider_models(home.path(), claude_at(site.base()), the_key());
             return got ? std::string("listed") : got.error().message();
         }},
        {"messages, 307",
         [&] {
             auto got = qorv::chat_complete(claude_at(site.base()), "claude-haiku", "Popraw.",
                                            "ostatnie dyktowanie", the_key());
             return got ? std::string("answered") : got.error().message();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.attempt(), qorv::kOtherOriginText);
        EXPECT_EQ(other.ears.all().size(), 1u) << other.ears.all().back();  // the download's only
    }
}

}  // namespace
