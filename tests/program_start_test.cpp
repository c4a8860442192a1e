// needs: exe
// Starts the built program itself on empty temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// A portable copy of the program: its data folder lies beside it.
struct PortableCopy {
    TempDir dir;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    PortableCopy() {
        fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe);
    }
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

}  // namespace
