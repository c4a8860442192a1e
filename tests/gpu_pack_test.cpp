// needs:
#include "update/gpu_pack.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "test_mounts.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(GpuPack, VersionOrder) {
    // The parts compare as numbers, not as text: as text "12.8.90" would come before "12.10.0",
    // since '8' sorts above '1', while as numbers 10 is above 9 and 8.
    EXPECT_EQ(qorv::versions_newest_first({"12.8.90", "12.9.1", "12.10.0"}),
              (std::vector<std::string>{"12.10.0", "12.9.1", "12.8.90"}));
    // Two versions that differ by a trailing zero still get a fixed order: the longer one goes
    // first, though it comes second in the input.
    EXPECT_EQ(qorv::versions_newest_first({"9.1", "9.1.0"}),
              (std::vector<std::string>{"9.1.0", "9.1"}));
    // Digits that open a part count and the rest of that part is dropped: "0rc1" gives 0.
    EXPECT_EQ(qorv::split_version_numbers("9.1.0rc1"), (std::vector<std::uint64_t>{9, 1, 0}));
    // A leading plus is skipped, and an empty part or one without digits gives 0 instead of being
    // left out, so the parts after it keep their place.
    EXPECT_EQ(qorv::split_version_numbers("+3..x"), (std::vector<std::uint64_t>{3, 0, 0}));
    EXPECT_EQ(qorv::gpu_package_short_name("nvidia-cuda-runtime-cu12"), "cuda-runtime");
}

// One file entry of a release. The default size is 7 bytes over 5 MiB, so a result of 5 shows the
// size cut down to whole MiB. The digest carries the file name and so tells which wheel was
// picked.
json wheel(const std::string& name, bool yanked, std::uint64_t size = 5 * 1048576 + 7) {
    return {{"filename", name},
            {"yanked", yanked},
            {"url", "https://files.example/" + name},
            {"size", size},
            {"digests", {{"sha256", "ab" + name}}}};
}

TEST(GpuPack, PicksNewestUsableWheel) {
    const std::string linux_name = "nvidia_cublas_cu12-12.9.1-py3-none-manylinux_2_27_x86_64.whl";
    const std::string old_linux = "nvidia_cublas_cu12-12.8.90-py3-none-manylinux_2_27_x86_64.whl";
    // The two newest releases hold nothing usable: 12.10.0 has no files, 12.9.1 has a Windows
    // wheel and a yanked Linux one. The search has to go on to 12.8.90 and pass over its macOS
    // wheel.
    json answer = {
        {"releases",
         {{"12.9.1", json::array({wheel("x-win_amd64.whl", false), wheel(linux_name, true)})},
          {"12.8.90", json::array({wheel("x-macosx.whl", false), wheel(old_linux, false)})},
          {"12.10.0", json::array()}}}};
    auto c = qorv::pick_runtime_wheel(answer, "nvidia-cublas-cu12");
    ASSERT_TRUE(c) << c.error().chain();
    EXPECT_EQ(c->url, "https://files.example/" + old_linux);  // the yanked newer one is passed over
    EXPECT_EQ(c->size_mb, 5u);
    EXPECT_EQ(c->sha256, "ab" + old_linux);

    // Ten bytes make 0 whole MiB, yet the size given is 1.
    json tiny = {{"releases", {{"1.0", json::array({wheel(old_linux, false, 10)})}}}};
    EXPECT_EQ(qorv::pick_runtime_wheel(tiny, "p")->size_mb, 1u);

    // An empty "releases" object and a "releases" of the wrong type are told apart by their
    // messages. A match of rfind at 0 means "begins with", so the end of the first message is left
    // open.
    auto none = qorv::pick_runtime_wheel(json{{"releases", json::object()}}, "nvidia-cufft-cu12");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message().rfind("nvidia-cufft-cu12: brak wersji dla", 0), 0u);
    auto bad = qorv::pick_runtime_wheel(json{{"releases", json::array()}}, "nvidia-cufft-cu12");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "indeks pakietów nie podał wersji nvidia-cufft-cu12, spróbuj później");
    // The message is the Polish text for the user; the technical cause is kept in the chain.
    EXPECT_NE(bad.error().chain().find("PyPI nvidia-cufft-cu12: no releases"), std::string::npos);
}

TEST(GpuPack, EngineArchiveKeepsLibrariesFlat) {
    testutil::TempDir t;
    // The archive also holds libnvinfer.so in a folder below lib, so a library's file name alone
    // does not decide what is unpacked.
    testutil::write_archive(t / "e.tar.bz2",
                            {{"pkg/lib/libsherpa-onnx-c-api.so", "sherpa"},
                             {"pkg/lib/libonnxruntime.so.1.28.2", "ort"},
                             {"pkg/lib/tensorrt/libnvinfer.so", "skip"},
                             {"pkg/bin/sherpa-onnx", "tool"},
                             {"pkg/include/c-api.h", "header"}},
                            false);
    fs::create_directories(t / "cuda");
    ASSERT_TRUE(qorv::extract_engine_libraries(t / "e.tar.bz2", t / "cuda"));
    EXPECT_EQ(testutil::read_file(t / "cuda/libsherpa-onnx-c-api.so"), "sherpa");
    EXPECT_EQ(testutil::read_file(t / "cuda/libonnxruntime.so.1.28.2"), "ort");
    EXPECT_FALSE(fs::exists(t / "cuda/libnvinfer.so"));
    EXPECT_FALSE(fs::exists(t / "cuda/sherpa-onnx"));
    EXPECT_FALSE(fs::exists(t / "cuda/c-api.h"));
}

TEST(GpuPack, WheelLibrariesLandFlat) {
    testutil::TempDir t;
    testutil::write_archive(t / "w.whl",
                            {{"nvidia/cublas/lib/libcublas.so.12", "cublas"},
                             {"nvidia/cublas/include/cublas.h", "h"},
                             {"nvidia_cublas_cu12-12.9.1.dist-info/RECORD", "r"}},
                            true);
    fs::create_directories(t / "cuda");
    ASSERT_TRUE(qorv::extract_wheel_libraries(t / "w.whl", t / "cuda", "nvidia-cublas-cu12"));
    EXPECT_EQ(testutil::read_file(t / "cuda/libcublas.so.12"), "cublas");
    EXPECT_FALSE(fs::exists(t / "cuda/cublas.h"));
    testutil::write_file(t / "broken.whl", "not a zip");
    auto st = qorv::extract_wheel_libraries(t / "broken.whl", t / "cuda", "nvidia-cublas-cu12");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(),
              "pobrany pakiet nvidia-cublas-cu12 jest uszkodzony, kliknij „Pobierz”, by pobrać go "
              "ponownie");
}

// A library that does not fit on the disk fails the unpack in Polish and is not left behind half
// written, from the engine archive as from a wheel.
TEST(GpuPack, ALibraryThatDoesNotFitIsNotLeft) {
    struct Row {
        const char* name;
        const char* archive;
        bool zip;
    };
    for (const Row& row :
         {Row{"engine archive", "e.tar.bz2", false}, Row{"wheel", "w.whl", true}}) {
        SCOPED_TRACE(row.name);
        testutil::TempDir t;
        // 4,000,000 bytes cannot fit on the disk of "1m" mounted below, so the unpack runs out of
        // room partway through this one file.
        std::string library(4'000'000, '\0');
        for (std::size_t i = 0; i < library.size(); ++i) library[i] = char('a' + i % 19);
        testutil::write_archive(t / row.archive, {{"pkg/lib/libbig.so.1", library}}, row.zip);
        // The small disk takes the place of the target folder alone; the archive lies outside it
        // and is written whole. Declared after the temporary folder, it is destroyed before that
        // folder is.
        testutil::SmallDisk disk(t / "cuda", "1m");
        ASSERT_TRUE(disk.mounted) << "no small disk: " << disk.why;
        const qorv::Status st =
            row.zip ? qorv::extract_wheel_libraries(t / row.archive, t / "cuda", "nvidia-x-cu12")
                    : qorv::extract_engine_libraries(t / row.archive, t / "cuda");
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "brak miejsca na dysku, zwolnij miejsce");
        EXPECT_FALSE(fs::exists(t / "cuda/libbig.so.1")) << "a half-written library stays";
    }
}

}  // namespace
