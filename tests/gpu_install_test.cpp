// needs:
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "archive_fixture.h"
#include "catalog/catalog.h"
#include "base/data_dir.h"
#include "update/gpu_pack.h"
#include "net/http.h"
#include "app/native_libs.h"
#include "test_util.h"
#include "https_site.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testutil::read_file;
using testutil::TempDir;

// Bytes that do not compress, so a wheel stays as large as its content.
std::string noise(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

std::string sha_of(const std::string& bytes) {
    TempDir t;
    testutil::write_file(t / "f", bytes);
    return *qorv::sha256_file(t / "f");
}

// The engine's release downloads and a package index, over HTTPS on 127.0.0.1.
struct PackSite : testutil::HttpsSite {
    std::string engine;
    std::map<std::string, std::string> wheels;  // package -> bytes
    std::map<std::string, std::string> digest_override;
    std::mutex m;
    std::vector<std::string> wheel_ranges;

    PackSite(bool engine_has_library = true) {
        std::vector<testutil::ArchiveEntry> e = {{"pkg/lib/libonnxruntime.so", "ort"}};
        if (engine_has_library) e.push_back({"pkg/lib/libsherpa-onnx-c-api.so", "sherpa"});
        testutil::write_archive(dir / "e.tar.bz2", e, false);
        engine = read_file(dir / "e.tar.bz2");
        for (auto p : qorv::kGpuRuntimePackages) {
            std::string pkg(p);
            // Large enough that a cancel can land in the middle.
            testutil::write_archive(dir / (pkg + ".whl"),
                                    {{"nvidia/x/lib/lib" + pkg + ".so.12", noise(3 * 1048576, static_cast<unsigned>(pkg.size()))}},
                                    true);
            wheels[pkg] = read_file(dir / (pkg + ".whl"));
        }
        server.Get(R"(/k2-fsa/sherpa-onnx/releases/download/v1.13.8/(.*))",
                 [this](const httplib::Request&, httplib::Response& res) {
                     res.set_content(engine, "application/octet-stream");
                 });
        server.Get(R"(/pypi/([^/]+)/json)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string pkg = req.matches[1];
            std::string sha = digest_override.count(pkg) ? digest_override[pkg] : sha_of(wheels[pkg]);
            json files = json::array({
                {{"filename", pkg + "-1.0-py3-none-win_amd64.whl"}, {"url", base() + "/files/no"}, {"size", 1}},
                {{"filename", pkg + "-1.0-py3-none-manylinux2014_x86_64.whl"},
                 {"url", base() + "/files/" + pkg + ".whl"},
                 {"size", wheels[pkg].size()},
                 {"yanked", false},
                 {"digests", {{"sha256", sha}}}},
            });
            json answer = {{"releases", {{"1.0", files}, {"2.0rc1", json::array()}}}};
            res.set_content(answer.dump(), "application/json");
        });
        server.Get(R"(/files/([^/]+)\.whl)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m);
                wheel_ranges.push_back(req.get_header_value("Range"));
            }
            res.set_content(wheels[req.matches[1]], "application/octet-stream");
        });
        start();
    }
    ~PackSite() { stop(); }
};

TEST(GpuInstall, CompletePackWithMarker) {
    PackSite site;
    TempDir home;
    std::vector<std::pair<std::string, float>> seen;
    auto st = qorv::install_gpu_pack(home.path(), home / "models",
                                     [&](const std::string& t, float f) { seen.emplace_back(t, f); },
                                     [] { return false; });
    ASSERT_TRUE(st) << st.error().chain();
    fs::path cuda = qorv::cuda_dir(home.path());
    EXPECT_EQ(read_file(cuda / ".complete"), "ok");
    EXPECT_EQ(read_file(cuda / "libsherpa-onnx-c-api.so"), "sherpa");
    for (auto p : qorv::kGpuRuntimePackages) EXPECT_TRUE(fs::exists(cuda / ("lib" + std::string(p) + ".so.12"))) << p;
    EXPECT_TRUE(qorv::cuda_runtime_ready(home.path()));
    EXPECT_FALSE(fs::exists(qorv::download_staging_dir(home / "models") / "nvidia-cudnn-cu12.whl"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].first, "Rozpakowuję silnik CUDA…");
    bool wheel_text = false;
    for (auto& [t, f] : seen) {
        if (t.rfind("NVIDIA cublas (2/6): ", 0) == 0) wheel_text = true;
        EXPECT_LE(f, 1.0f);
    }
    EXPECT_TRUE(wheel_text);
    EXPECT_EQ(qorv::gpu_pack_outcome_text(st, false), "Pobrane i włączone. Uruchom aplikację ponownie.");
}

TEST(GpuInstall, PauseDuringWheelFourThenResume) {
    PackSite site;
    TempDir home;
    std::atomic<bool> stop{false};
    auto status = [&](const std::string& t, float) {
        if (t.rfind("NVIDIA curand (4/6)", 0) == 0) stop = true;
    };
    auto st = qorv::install_gpu_pack(home.path(), home / "models", status, [&] { return stop.load(); });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "anulowano");
    EXPECT_EQ(qorv::gpu_pack_outcome_text(st, true), "Wstrzymane. „Pobierz” dokończy od tego miejsca.");
    fs::path cuda = qorv::cuda_dir(home.path());
    EXPECT_FALSE(fs::exists(cuda / ".complete"));
    fs::path part = qorv::download_staging_dir(home / "models") / "nvidia-curand-cu12.whl.part";
    ASSERT_TRUE(fs::exists(part));
    auto kept = fs::file_size(part);
    site.wheel_ranges.clear();
    ASSERT_TRUE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, [] { return false; }));
    ASSERT_EQ(site.wheel_ranges.size(), 6u);
    EXPECT_EQ(site.wheel_ranges[0], "");  // wheels 1 to 3 come again
    EXPECT_EQ(site.wheel_ranges[3], "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(read_file(cuda / ".complete"), "ok");
}

TEST(GpuInstall, RefusalsWriteNoMarker) {
    {
        PackSite site;
        site.digest_override["nvidia-cufft-cu12"] = std::string(64, 'a');
        TempDir home;
        auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "nvidia-cufft-cu12: suma kontrolna się nie zgadza");
        EXPECT_FALSE(fs::exists(qorv::cuda_dir(home.path()) / "libnvidia-cufft-cu12.so.12"));
        EXPECT_FALSE(fs::exists(qorv::cuda_dir(home.path()) / ".complete"));
        EXPECT_EQ(qorv::gpu_pack_outcome_text(st, false).rfind("Nie udało się: nvidia-cufft-cu12", 0), 0u);
    }
    {
        PackSite site(false);
        TempDir home;
        auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "w paczce CUDA nie ma libsherpa-onnx-c-api.so");
    }
    TempDir home;
    qorv::http::set_offline(true);
    EXPECT_FALSE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr));
    qorv::http::set_offline(false);
}

}  // namespace
