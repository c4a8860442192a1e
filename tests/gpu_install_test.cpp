// needs:
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <optional>
#include <set>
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
    // The same size and seed give the same bytes on every run. The state must not be zero, since
    // the shifts and XORs below would keep it zero for good; the added 1 makes seed 0 start from
    // 1.
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the lowest eight bits of the 32-bit state go into the text; the whole state carries
        // on to the next byte.
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

// The hash function takes a file, so the bytes go through a temporary one. The result is the
// digest the index hands out and the one a test can give for the engine.
std::string sha_of(const std::string& bytes) {
    TempDir t;
    testutil::write_file(t / "f", bytes);
    return *qorv::sha256_file(t / "f");
}

// The engine's release downloads and a package index, over HTTPS on 127.0.0.1.
struct PackSite : testutil::HttpsSite {
    // The handlers read these members when a request comes, not when the routes are set up, so a
    // test can change them after construction and before the install.
    std::string engine;
    std::map<std::string, std::string> wheels;  // package -> bytes
    // Package to the digest the index states in place of the true one; the wheel itself stays
    // intact.
    std::map<std::string, std::string> digest_override;
    // How the site fails, for the failure cases: the index's status and body in place of its
    // answer, a wheel cut off after its first bytes.
    int index_status = 200;
    // Set, it replaces the index's JSON even when the status is 200. Unset with another status,
    // the answer has an empty body.
    std::optional<std::string> index_body;
    std::set<std::string> cut_wheels;
    // Guards wheel_ranges, which the handlers append to on the server's threads.
    std::mutex m;
    // One entry for each wheel request, in order of arrival: the Range header, or an empty text
    // when the whole wheel was asked for. Its size is therefore also the number of wheel requests.
    std::vector<std::string> wheel_ranges;
    // Atomic because the server's threads count while the test's thread reads.
    std::atomic<int> engine_gets{0};
    std::atomic<int> index_gets{0};

    // With false the engine archive unpacks well but lacks the library the installer insists on.
    PackSite(bool engine_has_library = true) {
        std::vector<testutil::ArchiveEntry> e = {{"pkg/lib/libonnxruntime.so", "ort"}};
        if (engine_has_library) e.push_back({"pkg/lib/libsherpa-onnx-c-api.so", "sherpa"});
        testutil::write_archive(dir / "e.tar.bz2", e, false);
        engine = read_file(dir / "e.tar.bz2");
        for (auto p : qorv::kGpuRuntimePackages) {
            // The seed is the length of the name, so nvidia-cublas-cu12 and nvidia-curand-cu12,
            // both 18 letters long, get the same noise. The library's name inside still differs,
            // which tells the installed files apart.
            std::string pkg(p);
            // Large enough that a cancel can land in the middle.
            testutil::write_archive(dir / (pkg + ".whl"),
                                    {{"nvidia/x/lib/lib" + pkg + ".so.12",
                                      noise(3 * 1048576, static_cast<unsigned>(pkg.size()))}},
                                    true);
            wheels[pkg] = read_file(dir / (pkg + ".whl"));
        }
        server.Get(R"(/k2-fsa/sherpa-onnx/releases/download/v1.13.8/(.*))",
                   [this](const httplib::Request&, httplib::Response& res) {
                       ++engine_gets;
                       res.set_content(engine, "application/octet-stream");
                   });
        server.Get(R"(/pypi/([^/]+)/json)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       // Counted before the failure cases are looked at, so a refused question
                       // counts as well.
                       ++index_gets;
                       std::string pkg = req.matches[1];
                       // Either setting alone is enough: a status of 503 goes out with an empty
                       // body, and a body alone goes out with status 200.
                       if (index_status != 200 || index_body) {
                           res.status = index_status;
                           res.set_content(index_body.value_or(""), "text/html");
                           return;
                       }
                       // Computed from the wheel as it is now. A test that swaps a wheel for other
                       // bytes thus gets a matching digest, and the install fails at unpacking
                       // instead of at the checksum.
                       std::string sha =
                           digest_override.count(pkg) ? digest_override[pkg] : sha_of(wheels[pkg]);
                       // The Windows wheel comes first and its address has no route here, so an
                       // installer that took the first file would fail. Only the second entry
                       // leads to a wheel.
                       json files = json::array({
                           {{"filename", pkg + "-1.0-py3-none-win_amd64.whl"},
                            {"url", base() + "/files/no"},
                            {"size", 1}},
                           {{"filename", pkg + "-1.0-py3-none-manylinux2014_x86_64.whl"},
                            {"url", base() + "/files/" + pkg + ".whl"},
                            {"size", wheels[pkg].size()},
                            {"yanked", false},
                            {"digests", {{"sha256", sha}}}},
                       });
                       // The release candidate has no files, so an installer that settled on the
                       // highest version number would find nothing to download.
                       json answer = {{"releases", {{"1.0", files}, {"2.0rc1", json::array()}}}};
                       res.set_content(answer.dump(), "application/json");
                   });
        server.Get(
            R"(/files/([^/]+)\.whl)", [this](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(m);
                    wheel_ranges.push_back(req.get_header_value("Range"));
                }
                const std::string pkg = req.matches[1];
                if (!cut_wheels.count(pkg)) {
                    // httplib cuts such a body to the requested Range by itself, so a resumed
                    // download needs no code here.
                    res.set_content(wheels[pkg], "application/octet-stream");
                    return;
                }
                // The provider runs after this handler has returned, so it captures its own copy
                // of the bytes.
                const std::string bytes = wheels[pkg];
                res.set_content_provider(bytes.size(), "application/octet-stream",
                                         [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                             // The headers promise the full size. The first call,
                                             // at offset 0, sends 4096 bytes; the next one, at
                                             // offset 4096, returns false, and the client is left
                                             // with a body that ends early.
                                             if (offset > 0) return false;  // the connection drops
                                             sink.write(bytes.data(), 4096);
                                             return true;
                                         });
            });
        // Last, so that the archives and routes are complete before the first request can come.
        start();
    }
    // The handlers use this struct's members, which are destroyed before the base class is.
    // Stopping here ends the requests while the members still exist.
    ~PackSite() { stop(); }
};

// The whole path with nothing failing: the libraries end up flat in the CUDA folder, whatever
// folders they had in their archives, next to the marker.
TEST(GpuInstall, CompletePackWithMarker) {
    PackSite site;
    TempDir home;
    std::vector<std::pair<std::string, float>> seen;
    auto st = qorv::install_gpu_pack(
        home.path(), home / "models",
        [&](const std::string& t, float f) { seen.emplace_back(t, f); }, [] { return false; });
    ASSERT_TRUE(st) << st.error().chain();
    fs::path cuda = qorv::cuda_dir(home.path());
    EXPECT_EQ(read_file(cuda / ".complete"), "ok");
    EXPECT_EQ(read_file(cuda / "libsherpa-onnx-c-api.so"), "sherpa");
    for (auto p : qorv::kGpuRuntimePackages)
        EXPECT_TRUE(fs::exists(cuda / ("lib" + std::string(p) + ".so.12"))) << p;
    EXPECT_TRUE(qorv::cuda_runtime_ready(home.path()));
    // A wheel that has been unpacked does not stay behind in the staging folder.
    EXPECT_FALSE(fs::exists(qorv::download_staging_dir(home / "models") / "nvidia-cudnn-cu12.whl"));
    ASSERT_FALSE(seen.empty());
    // Being the first text, it also shows that the engine is dealt with before any wheel.
    EXPECT_EQ(seen[0].first, "Rozpakowuję silnik CUDA…");
    bool wheel_text = false;
    for (auto& [t, f] : seen) {
        // A search from the end limited to position 0 can match only at the start, so this asks
        // whether the text begins with the prefix.
        if (t.rfind("NVIDIA cublas (2/6): ", 0) == 0) wheel_text = true;
        EXPECT_LE(f, 1.0f);
    }
    EXPECT_TRUE(wheel_text);
    EXPECT_EQ(qorv::gpu_pack_outcome_text(st, false),
              "Pobrane i włączone. Uruchom aplikację ponownie.");
}

TEST(GpuInstall, PauseDuringWheelFourThenResume) {
    PackSite site;
    TempDir home;
    std::atomic<bool> stop{false};
    auto status = [&](const std::string& t, float) {
        // The pause is tied to a status text, not to a time, so it comes in wheel four however
        // fast the machine is. The installer learns of it through the cancel callback.
        if (t.rfind("NVIDIA curand (4/6)", 0) == 0) stop = true;
    };
    auto st =
        qorv::install_gpu_pack(home.path(), home / "models", status, [&] { return stop.load(); });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "anulowano");
    // The second argument is true here because the user asked for the stop; the same result is
    // then worded as a pause and not as a failure.
    EXPECT_EQ(qorv::gpu_pack_outcome_text(st, true),
              "Wstrzymane. „Pobierz” dokończy od tego miejsca.");
    fs::path cuda = qorv::cuda_dir(home.path());
    EXPECT_FALSE(fs::exists(cuda / ".complete"));
    fs::path part = qorv::download_staging_dir(home / "models") / "nvidia-curand-cu12.whl.part";
    ASSERT_TRUE(fs::exists(part));
    // Taken before the second run, which goes on writing to the partial file. If 1048576 bytes
    // were kept, the next request must say "bytes=1048576-".
    auto kept = fs::file_size(part);
    // Drops the requests of the first run, so that what is compared below belongs to the second
    // one alone.
    site.wheel_ranges.clear();
    ASSERT_TRUE(
        qorv::install_gpu_pack(home.path(), home / "models", nullptr, [] { return false; }));
    // The engine and wheels 1 to 3 are not fetched again; wheel 4 goes on from its last byte.
    EXPECT_EQ(site.engine_gets.load(), 1);
    EXPECT_EQ(site.wheel_ranges,
              (std::vector<std::string>{"bytes=" + std::to_string(kept) + "-", "", ""}));
    EXPECT_EQ(read_file(cuda / ".complete"), "ok");
    EXPECT_TRUE(qorv::prepare_cuda(true, home.path()).cuda_active);
}

// A run that stops after a step goes on from the next one: the page's "„Pobierz” dokończy od
// tego miejsca." Nothing of the finished steps is asked for again.
TEST(GpuInstall, AStoppedPackGoesOnFromTheStepAndByteItReached) {
    struct Row {
        const char* name;
        std::function<void(PackSite&)> set_up;
        const char* stop_at;        // status text at which the pause is asked for; null: none
        int second_run_index_gets;  // package index questions of the second run
        std::string resumed_range;  // the first wheel request of the second run
    };
    // A pause while the engine unpacks comes before any wheel, so all 6 packages are still to be
    // asked for and the first wheel starts from nothing. A cut in wheel 2 leaves wheel 1 done, so
    // 6 - 1 = 5 questions remain, and the 4096 bytes that arrived are kept.
    const std::vector<Row> rows = {
        {"paused while the engine unpacks", nullptr, "Rozpakowuję silnik CUDA…", 6, ""},
        {"cut in wheel 2", [](PackSite& s) { s.cut_wheels.insert("nvidia-cublas-cu12"); }, nullptr,
         5, "bytes=4096-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PackSite site;
        // A row without a set-up holds an empty function, and calling that would throw.
        if (row.set_up) row.set_up(site);
        TempDir home;
        std::atomic<bool> stop{false};
        auto status = [&](const std::string& t, float) {
            if (row.stop_at && t == row.stop_at) stop = true;
        };
        // Only the failure itself is checked, as one row ends by a pause and the other by a
        // dropped connection.
        ASSERT_FALSE(qorv::install_gpu_pack(home.path(), home / "models", status,
                                            [&] { return stop.load(); }));
        EXPECT_FALSE(qorv::cuda_runtime_ready(home.path()));
        ASSERT_EQ(site.engine_gets.load(), 1);
        // The site is whole again for the second run; otherwise wheel 2 would be cut once more.
        site.cut_wheels.clear();
        site.wheel_ranges.clear();
        // The counter runs on across both runs, so the second run's share is the difference.
        const int index_before = site.index_gets.load();
        ASSERT_TRUE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr));
        EXPECT_EQ(site.engine_gets.load(), 1);  // no request for the engine again
        EXPECT_EQ(site.index_gets.load() - index_before, row.second_run_index_gets);
        ASSERT_FALSE(site.wheel_ranges.empty());
        EXPECT_EQ(site.wheel_ranges.front(), row.resumed_range);
        EXPECT_TRUE(qorv::prepare_cuda(true, home.path()).cuda_active);
    }
}

// An engine archive whose digest is not the one expected is refused before anything of it is
// written, and the next start loads the processor build; with the right digest it installs.
TEST(GpuInstall, AnEngineArchiveOfAnotherDigestIsRefused) {
    PackSite site;
    TempDir home;
    // The address is the usual one and the digest has the right length, 64 hex digits, so nothing
    // but its value can cause the refusal.
    const qorv::GpuEngineSource wrong{qorv::net_roots().cuda_build_archive, std::string(64, 'e')};
    const auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr, wrong);
    ASSERT_FALSE(st);
    EXPECT_EQ(qorv::gpu_pack_outcome_text(st, false),
              "Nie udało się: silnik CUDA: suma kontrolna się nie zgadza");
    const fs::path cuda = qorv::cuda_dir(home.path());
    // The folder itself must exist, since is_empty throws for a missing path; it just holds
    // nothing.
    EXPECT_TRUE(fs::is_empty(cuda));
    EXPECT_FALSE(
        fs::exists(qorv::download_staging_dir(home / "models") / "sherpa-onnx-cuda.tar.bz2"));
    // The run ends at the engine, before the index is asked about a single package.
    EXPECT_EQ(site.index_gets.load(), 0);
    const qorv::NativeChoice next_start = qorv::prepare_cuda(true, home.path());
    EXPECT_FALSE(next_start.cuda_active);
    EXPECT_EQ(next_start.native_folder, qorv::native_dir(home.path()));

    // The same home is used again, which shows that the refusal left nothing behind that stands in
    // the way of a good install.
    const qorv::GpuEngineSource right{wrong.url, sha_of(site.engine)};
    ASSERT_TRUE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr, right));
    EXPECT_TRUE(qorv::prepare_cuda(true, home.path()).cuda_active);
}

// A library of an installed pack changed afterwards is not loaded at the next start: the pack
// loses its marker, the settings page says what happened, and "Pobierz" fetches again only the
// step whose file changed.
TEST(GpuInstall, APackChangedAfterItsInstallIsNotLoaded) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& cuda, const fs::path& home)> change;
        // Counts from the first install on, so 1 means the engine was not fetched again and 2 that
        // it was. The wheel count below starts from zero at the repair.
        int engine_gets;  // after the repair
        std::size_t wheel_gets;
    };
    const std::vector<Row> rows = {
        {"a library rewritten",
         [](const fs::path& cuda, const fs::path&) {
             // This library comes out of the engine archive, so the engine is fetched a second
             // time and no wheel is.
             testutil::write_file(cuda / "libonnxruntime.so", "a library with a constructor");
         },
         2, 0},
        {"a library added",
         [](const fs::path& cuda, const fs::path&) {
             // No step of the pack put this file there, so the repair has to remove it and has
             // nothing to fetch.
             testutil::write_file(cuda / "libonnxruntime_providers_cuda.so", "planted");
         },
         1, 0},
        {"a library swapped for a link outside",
         [](const fs::path& cuda, const fs::path& home) {
             // The file outside stands for something that is not the pack's own. The repair must
             // replace the link and leave its target alone.
             testutil::write_file(home / "elsewhere.so", "planted");
             fs::remove(cuda / "libnvidia-cufft-cu12.so.12");
             fs::create_symlink(home / "elsewhere.so", cuda / "libnvidia-cufft-cu12.so.12");
         },
         1, 1},
        {"a library gone",
         [](const fs::path& cuda, const fs::path&) {
             fs::remove(cuda / "libnvidia-cudnn-cu12.so.12");
         },
         1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PackSite site;
        TempDir home;
        ASSERT_TRUE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr));
        // The pack has to load before the change; otherwise the refusal below would prove nothing
        // about the change.
        ASSERT_TRUE(qorv::prepare_cuda(true, home.path()).cuda_active);
        const fs::path cuda = qorv::cuda_dir(home.path());
        row.change(cuda, home.path());

        const qorv::NativeChoice next_start = qorv::prepare_cuda(true, home.path());
        EXPECT_FALSE(next_start.cuda_active);
        EXPECT_EQ(next_start.native_folder, qorv::native_dir(home.path()));
        EXPECT_FALSE(qorv::cuda_runtime_ready(home.path()));
        EXPECT_TRUE(qorv::gpu_pack_changed(home.path()));
        // The first start has already taken the marker away, so this one must refuse without
        // finding the change anew.
        EXPECT_FALSE(qorv::prepare_cuda(true, home.path()).cuda_active);  // nor at the one after

        site.wheel_ranges.clear();
        ASSERT_TRUE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr));
        EXPECT_EQ(site.engine_gets.load(), row.engine_gets);
        EXPECT_EQ(site.wheel_ranges.size(), row.wheel_gets);
        EXPECT_FALSE(qorv::gpu_pack_changed(home.path()));
        EXPECT_TRUE(qorv::prepare_cuda(true, home.path()).cuda_active);
        // The checks from here on hold for all rows, whichever file was changed: original content
        // back, added file gone, link gone.
        EXPECT_EQ(read_file(cuda / "libonnxruntime.so"), "ort");
        EXPECT_FALSE(fs::exists(cuda / "libonnxruntime_providers_cuda.so"));
        EXPECT_FALSE(fs::is_symlink(cuda / "libnvidia-cufft-cu12.so.12"));
        // Only the row with the link creates this file. Had the repair written through the link,
        // the text would be the wheel's library.
        if (fs::exists(home / "elsewhere.so"))
            EXPECT_EQ(read_file(home / "elsewhere.so"), "planted");
    }
}

// Each way the pack can fail is said in Polish on the settings page, with what to do; the
// libraries' and the system's words stay below it, for the log.
TEST(GpuInstall, EveryFailureIsSaidInPolish) {
    struct Row {
        const char* name;
        std::function<void(PackSite&)> set_up;
        std::string shown;   // the start of the settings page's text
        std::string logged;  // in the chain that goes to the log
    };
    // Each row breaks one thing on the site. The wheel that is no zip passes its checksum, because
    // the index hashes whatever bytes the site holds, so it gets as far as unpacking.
    const std::vector<Row> rows = {
        {"index answers 503", [](PackSite& s) { s.index_status = 503; },
         "Nie udało się: indeks pakietów: serwer ma kłopot (HTTP 503), spróbuj później", "503"},
        {"index sends a web page", [](PackSite& s) { s.index_body = "<html>proxy</html>"; },
         "Nie udało się: indeks pakietów odpowiedział czymś innym niż listą wersji", "not JSON"},
        {"index knows no releases", [](PackSite& s) { s.index_body = "{}"; },
         "Nie udało się: indeks pakietów nie podał wersji nvidia-cuda-runtime-cu12", "no releases"},
        {"wheel is no zip", [](PackSite& s) { s.wheels["nvidia-cufft-cu12"] = "not a zip at all"; },
         "Nie udało się: pobrany pakiet nvidia-cufft-cu12 jest uszkodzony, kliknij „Pobierz”",
         "Unrecognized archive format"},
        {"engine archive is damaged",
         [](PackSite& s) { s.engine = s.engine.substr(0, s.engine.size() / 2) + "xxxx"; },
         "Nie udało się: pobrany silnik CUDA jest uszkodzony, kliknij „Pobierz”", ""},
        {"wheel cut off", [](PackSite& s) { s.cut_wheels.insert("nvidia-cublas-cu12"); },
         "Nie udało się: połączenie przerwane", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PackSite site;
        row.set_up(site);
        TempDir home;
        const auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr);
        ASSERT_FALSE(st);
        const std::string shown = qorv::gpu_pack_outcome_text(st, false);
        EXPECT_EQ(shown.rfind(row.shown, 0), 0u) << shown << "\n" << st.error().chain();
        // The prefix alone would let foreign words through in the rest of the text, so the whole
        // of it is searched.
        EXPECT_TRUE(testutil::foreign_words(shown).empty())
            << shown << ": " << ::testing::PrintToString(testutil::foreign_words(shown));
        EXPECT_NE(st.error().chain().find(row.logged), std::string::npos) << st.error().chain();
        EXPECT_FALSE(fs::exists(qorv::cuda_dir(home.path()) / ".complete"));
        // Nothing that did not unpack is kept for the next try.
        const fs::path staging = qorv::download_staging_dir(home / "models");
        // A damaged archive left here could be taken for a finished download, and every later try
        // would fail on it again.
        EXPECT_FALSE(fs::exists(staging / "sherpa-onnx-cuda.tar.bz2"));
        EXPECT_FALSE(fs::exists(staging / "nvidia-cufft-cu12.whl"));
    }
}

TEST(GpuInstall, RefusalsWriteNoMarker) {
    {
        PackSite site;
        // Right in length but not the wheel's digest, so the wheel is refused before its library
        // reaches the CUDA folder.
        site.digest_override["nvidia-cufft-cu12"] = std::string(64, 'a');
        TempDir home;
        auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "nvidia-cufft-cu12: suma kontrolna się nie zgadza");
        EXPECT_FALSE(fs::exists(qorv::cuda_dir(home.path()) / "libnvidia-cufft-cu12.so.12"));
        EXPECT_FALSE(fs::exists(qorv::cuda_dir(home.path()) / ".complete"));
        EXPECT_EQ(
            qorv::gpu_pack_outcome_text(st, false).rfind("Nie udało się: nvidia-cufft-cu12", 0),
            0u);
    }
    {
        // Each case has its own block, so the site before has stopped by the time this one starts.
        PackSite site(false);
        TempDir home;
        auto st = qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "w paczce CUDA nie ma libsherpa-onnx-c-api.so");
    }
    TempDir home;
    // The switch outlives this test, so it is turned back below. The check between is an EXPECT,
    // which goes on after a failure; an ASSERT would return and leave later tests offline.
    qorv::http::set_offline(true);
    EXPECT_FALSE(qorv::install_gpu_pack(home.path(), home / "models", nullptr, nullptr));
    qorv::http::set_offline(false);
}

}  // namespace
