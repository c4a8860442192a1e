// needs: exe engine
// Starts the built program itself on empty temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "atspi_fixture.h"
#include "program_run.h"
#include "records/settings_json.h"
#include "small_disk.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::TempDir;

// A portable copy of the program: its data folder lies beside it.
struct PortableCopy {
    TempDir dir;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    PortableCopy() { fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe); }
    testutil::ProcessResult run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), exe.string());
        return testutil::run_process(args, {"XDG_CONFIG_HOME=" + (dir / "roaming").string(),
                                            "XDG_DATA_HOME=" + (dir / "local").string()});
    }
};

TEST(ProgramStart, WritesEngineLibrariesOnceAndRemovesOldFile) {
    PortableCopy p;
    testutil::write_file(p.dir / "qorv-voice.old", "previous program");
    auto first = p.run({"--bench"});  // the benchmark ends the start right after the libraries
    fs::path native = p.data / "native/linux-x64";
    ASSERT_TRUE(fs::exists(native / "libonnxruntime.so")) << first.err;
    ASSERT_TRUE(fs::exists(native / "libsherpa-onnx-c-api.so"));
    EXPECT_FALSE(fs::exists(native / "libonnxruntime.so.new"));
    EXPECT_FALSE(fs::exists(p.dir / "qorv-voice.old"));
    // The data folder the start made is the user's alone.
    EXPECT_EQ(fs::status(p.data).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::path pkg = testutil::env_or_empty("ENGINE_LIB_DIR");
    EXPECT_EQ(fs::file_size(native / "libonnxruntime.so"),
              fs::file_size(pkg / "libonnxruntime.so"));

    auto before = fs::last_write_time(native / "libonnxruntime.so");
    p.run({"--bench"});
    EXPECT_EQ(fs::last_write_time(native / "libonnxruntime.so"), before);
}

// A save killed halfway leaves its temporary file; the next start removes it and keeps the
// files themselves as they are.
TEST(ProgramStart, RemovesWhatUnfinishedSavesLeftAndKeepsTheFiles) {
    PortableCopy p;
    const std::string history = R"([{"at":1,"raw":"a","text":"a"}])";
    testutil::write_file(p.data / "history.json", history);
    const char* left[] = {"history.json.tmp", "settings.json.tmp", "history.json.broken.tmp"};
    for (const char* name : left) testutil::write_file(p.data / name, std::string(4096, 'x'));
    testutil::write_file(p.data / "notes.tmp", "not ours");
    auto r = p.run({"--bench"});  // the start ends right after the early steps
    for (const char* name : left) EXPECT_FALSE(fs::exists(p.data / name)) << name << "\n" << r.err;
    EXPECT_EQ(testutil::read_file(p.data / "history.json"), history);
    EXPECT_TRUE(fs::exists(p.data / "notes.tmp"));
}

TEST(ProgramStart, WrongSizedLibraryReplacedAndBlockedFolderSurvives) {
    PortableCopy p;
    fs::path native = p.data / "native/linux-x64";
    testutil::write_file(native / "libsherpa-onnx-c-api.so", "damaged");
    fs::create_directories(native / "libonnxruntime.so/inner");
    auto r = p.run({"--bench"});
    EXPECT_LT(r.status, 128) << "the start must not crash: " << r.err;
    EXPECT_NE(r.err.find("unpacking libraries to "), std::string::npos) << r.err;
    fs::remove_all(native / "libonnxruntime.so");
    p.run({"--bench"});
    fs::path pkg = testutil::env_or_empty("ENGINE_LIB_DIR");
    EXPECT_EQ(fs::file_size(native / "libsherpa-onnx-c-api.so"),
              fs::file_size(pkg / "libsherpa-onnx-c-api.so"));
}

// A data folder on a disk too small for the engine's libraries, with the speech model installed:
// the start page says, as a screen reader reads it, that the engine could not be written for want
// of space, does not call the installed model missing, and no part of a library is left.
TEST(ProgramStart, AFullDiskAtTheStartIsSaidAndLeavesNoPartOfALibrary) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root, as the tests have here";
    if (atspi::ran_in_private_desktop()) return;
    testutil::PortableProgram p;
    // Room for the model and the settings, not for the first library (27 MB).
    testutil::SmallDisk disk(p.data, "16m");
    ASSERT_TRUE(disk.mounted) << disk.why;
    fs::create_directories(p.data / "models/asr");
    fs::copy(testutil::env_or_empty("FIXTURE_DIR") + "/asr", p.data / "models/asr/parakeet-v3",
             fs::copy_options::recursive);
    qorv::Settings s = qorv::default_settings();
    s.offline = true;
    ASSERT_EQ(s.asr_model, "parakeet-v3");
    ASSERT_TRUE(qorv::save_settings(s, p.data));

    auto run = p.start({}, {"QORV_TEST_QUIT_AFTER_MS=300000"});
    ASSERT_TRUE(run->wait_for_log("unpacking libraries to ", 60s)) << run->err();
    EXPECT_TRUE(run->logged("No space left on device")) << run->err();
    atspi::Reader reader({}, run->pid());
    ASSERT_TRUE(reader.ready());
    const std::string said = "Silnik mowy: brak miejsca na dysku, zwolnij miejsce";
    const atspi::Tree tree = reader.wait_for({{"label", said}}, 60s);
    EXPECT_TRUE(atspi::find(tree, "label", said)) << run->err();
    for (const atspi::Node& n : tree)
        EXPECT_EQ(n.name.find("Brak modelu"), std::string::npos) << n.name;
    std::vector<std::string> native;
    for (const auto& e : fs::directory_iterator(p.data / "native/linux-x64"))
        native.push_back(e.path().filename().string());
    EXPECT_TRUE(native.empty()) << ::testing::PrintToString(native);
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(30s), 0) << run->err();
}

}  // namespace
