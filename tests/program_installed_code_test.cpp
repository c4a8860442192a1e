// needs: exe engine llama planted
// The built program and code it installed that was changed afterwards: the GPU pack's libraries
// and the local model server. A pack as installed is loaded; one with a library planted in it
// is not (the planted library's constructor never runs) and the processor build is loaded
// instead. A server engine changed since its install is not started.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/native_libs.h"
#include "base/data_dir.h"
#include "base/installed_code.h"
#include "engine/library.h"
#include "program_local_server.h"
#include "program_run.h"
#include "records/settings_json.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The files the running program has mapped, as the system lists them.
std::string mapped_files(pid_t pid) {
    return testutil::read_file("/proc/" + std::to_string(pid) + "/maps");
}

// A portable copy with the fixture speech model and settings that ask for recognition on the
// graphics card, and a GPU pack as its install leaves it: the engine's libraries, the list of
// their digests, the marker.
struct GpuPackProgram {
    testutil::PortableProgram p;
    fs::path cuda = qorv::cuda_dir(p.data);
    fs::path mark = p.dir / "planted-code-ran";

    GpuPackProgram() {
        const fs::path models = p.data / "models";
        fs::create_directories(models / "asr");
        fs::copy(testutil::env_or_empty("FIXTURE_DIR") + "/asr", models / "asr/parakeet-v3",
                 fs::copy_options::recursive);
        fs::create_directories(cuda);
        for (const char* lib : {engine::kOnnxRuntimeFile, engine::kSherpaFile})
            fs::copy_file(fs::path(testutil::env_or_empty("ENGINE_LIB_DIR")) / lib, cuda / lib);
        EXPECT_TRUE(qorv::record_installed_files(cuda));
        testutil::write_file(cuda / qorv::kGpuPackMarker, "ok");
        qorv::Settings s = qorv::default_settings();
        s.offline = true;
        s.gpu_asr = true;
        EXPECT_TRUE(qorv::save_settings(s, p.data));
    }

    std::unique_ptr<testutil::RunningProgram> start() {
        return p.start({"--hidden"},
                       {"QORV_TEST_QUIT_AFTER_MS=120000", "QORV_PLANTED_MARK=" + mark.string()});
    }
};

TEST(ProgramInstalledCode, AGpuPackIsLoadedOnlyAsItWasInstalled) {
    struct Row {
        const char* name;
        bool plant;
        bool loaded_from_pack;
    } rows[] = {{"as installed", false, true},
                {"a library planted after the install", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GpuPackProgram g;
        if (row.plant)
            fs::copy_file(testutil::env_or_empty("PLANTED_LIBRARY"),
                          g.cuda / engine::kOnnxRuntimeFile, fs::copy_options::overwrite_existing);
        auto run = g.start();
        // The speech model's load ends either way: loaded, or failed on what it loaded.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!run->logged(" loaded in ") && !run->logged("asr load: ") && run->running() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(fs::exists(g.mark)) << testutil::read_file(g.mark);
        ASSERT_TRUE(run->logged(" loaded in ")) << "the speech model did not load\n" << run->err();
        const std::string maps = mapped_files(run->pid());
        const std::string from_pack = (g.cuda / engine::kOnnxRuntimeFile).string();
        const std::string from_build =
            (qorv::native_dir(g.p.data) / engine::kOnnxRuntimeFile).string();
        EXPECT_EQ(maps.find(from_pack) != std::string::npos, row.loaded_from_pack) << maps;
        EXPECT_EQ(maps.find(from_build) != std::string::npos, !row.loaded_from_pack) << maps;
        EXPECT_EQ(run->logged("GPU pack not loaded"), row.plant) << run->err();
        EXPECT_EQ(qorv::cuda_runtime_ready(g.p.data), !row.plant);
    }
}

TEST(ProgramInstalledCode, ALocalServerChangedSinceItsInstallIsNotStarted) {
    testutil::PortableProgram p;
    const fs::path engine = testutil::install_local_server_mode(p, "serve");
    const fs::path models = p.data / "models";
    // Changed afterwards: the planted library beside it.
    fs::copy_file(testutil::env_or_empty("PLANTED_LIBRARY"), engine.parent_path() / "libggml.so");

    const fs::path mark = p.dir / "planted-code-ran";
    auto run = p.start({"--hidden"},
                       {"QORV_TEST_QUIT_AFTER_MS=60000", "QORV_PLANTED_MARK=" + mark.string()});
    ASSERT_TRUE(run->wait_for_log("local server pre-start: ", 30s)) << run->err();
    EXPECT_TRUE(run->logged("libggml.so: not among the installed files")) << run->err();
    // Its start would have opened the server's log for its output.
    EXPECT_FALSE(fs::exists(qorv::llm_server_log(models)));
    EXPECT_FALSE(run->logged("llama-server ready on port")) << run->err();
    EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
