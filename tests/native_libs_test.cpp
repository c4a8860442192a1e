// needs: blobs
#include "app/native_libs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/data_dir.h"
#include "base/installed_code.h"
#include "engine/library.h"
#include "log.h"
#include "log_capture.h"
#include "small_disk.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Every record of the test at level info and above.
struct LogCapture : testutil::LogCapture {
    LogCapture() : testutil::LogCapture("info") {}
    // The tests count these records, so an unexpected extra one fails them as surely as a missing
    // one.
    std::vector<std::string> lines() { return matching(""); }
};

// The two differ in both size and fill byte, so a mix-up of the two files shows in the size checks
// and in the content checks.
const std::vector<unsigned char> kA(1000, 'a'), kB(300, 'b');

// The third value is the size the library is expected to have. Here it equals the size of the
// data; TruncatedEmbeddedLibraryIsNotWritten makes it 10 larger to get a refusal.
std::vector<qorv::EmbeddedLibrary> small_table() {
    return {{"liba.so", kA, kA.size()}, {"libb.so", kB, kB.size()}};
}

// Neither level of the folder exists before the first call, so the write has to create the path as
// well. The second call must find both files whole and report 0 files and 0 bytes.
TEST(LibraryWriteOut, FirstStartWritesAllThenNothing) {
    TempDir t;
    auto folder = t / "native/linux-x64";
    auto r = qorv::write_engine_libraries(folder, small_table());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.files_written, 2u);
    EXPECT_EQ(fs::file_size(folder / "liba.so"), 1000u);
    EXPECT_EQ(fs::file_size(folder / "libb.so"), 300u);
    // No name with the .new suffix may be left beside a finished library; the full-disk test asks
    // the same after a failed write.
    EXPECT_FALSE(fs::exists(folder / "liba.so.new"));
    auto again = qorv::write_engine_libraries(folder, small_table());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.files_written, 0u);
    EXPECT_EQ(again.bytes_written, 0u);
}

// A library is checked by its content: one missing, shorter, changed at the same size, or a link
// in its place (to a file with the right bytes, even) is written again; one whole is left alone.
TEST(LibraryWriteOut, OnlyMissingOrChangedFilesAreWritten) {
    // `change` runs between two writes of the same table, and `written` is the number of files the
    // second write must report. Both files must be whole again after it, whatever the change was.
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        std::size_t written;
    };
    const Row rows[] = {
        {"nothing changed", [](const fs::path&) {}, 0},
        {"deleted", [](const fs::path& f) { fs::remove(f / "libb.so"); }, 1},
        {"shorter", [](const fs::path& f) { testutil::write_file(f / "liba.so", "short"); }, 1},
        {"other bytes of the same size",
         [](const fs::path& f) {
             // One byte in the middle differs, so a check of the size, or of just the first and
             // last bytes, would take the file for whole.
             std::string bytes(1000, 'a');
             bytes[500] = 'z';
             testutil::write_file(f / "liba.so", bytes);
         },
         1},
        {"a link to the same bytes",
         [](const fs::path& f) {
             // The target holds the right 1000 bytes, so reading through the link finds nothing
             // wrong. The row passes only if the link itself is noticed and replaced.
             testutil::write_file(f / "elsewhere", std::string(1000, 'a'));
             fs::remove(f / "liba.so");
             fs::create_symlink(f / "elsewhere", f / "liba.so");
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, so the damage of one row, or the extra file of the link
        // row, does not reach the next.
        TempDir t;
        auto folder = t.path();
        ASSERT_TRUE(qorv::write_engine_libraries(folder, small_table()).ok);
        row.change(folder);
        auto r = qorv::write_engine_libraries(folder, small_table());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.files_written, row.written);
        // symlink_status does not follow links. Asking is_regular_file for the path itself would
        // follow one and accept it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "liba.so")));
        EXPECT_EQ(testutil::read_file(folder / "liba.so"), std::string(1000, 'a'));
        EXPECT_EQ(testutil::read_file(folder / "libb.so"), std::string(300, 'b'));
    }
}

// A disk that fills up: the library that does not fit is said in the user's words, and no part
// of it stays on the disk.
TEST(LibraryWriteOut, AFullDiskLeavesNoPartOfALibraryAndSaysSo) {
    TempDir t;
    testutil::SmallDisk disk(t / "native", "64k");
    // Where the small disk cannot be mounted, the test is skipped with the reason instead of
    // failing.
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    // 256 KiB is four times the 64k disk, while liba.so with its 1000 bytes fits. The table lists
    // liba.so first, so one library is already written when the disk fills up.
    const std::vector<unsigned char> big(256 * 1024, 'x');
    const std::vector<qorv::EmbeddedLibrary> table{{"liba.so", kA, kA.size()},
                                                   {"libbig.so", big, big.size()}};
    LogCapture log;
    auto r = qorv::write_engine_libraries(t / "native", table);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem, "brak miejsca na dysku, zwolnij miejsce");
    // A failure does not undo the libraries written before it: liba.so stays whole, and only the
    // one that did not fit is gone.
    EXPECT_EQ(testutil::read_file(t / "native/liba.so"), std::string(1000, 'a'));
    EXPECT_FALSE(fs::exists(t / "native/libbig.so"));
    EXPECT_FALSE(fs::exists(t / "native/libbig.so.new"));
    // The log carries the system's own wording, while `problem` above carries the Polish text for
    // the user. One failure makes one record.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("No space left on device"), std::string::npos) << log.lines()[0];
}

TEST(LibraryWriteOut, FolderInPlaceOfFirstFileStopsWithOneError) {
    TempDir t;
    // The inner folder makes liba.so a folder that is not empty, so it can neither be overwritten
    // by a file nor be taken away by a plain remove.
    fs::create_directories(t / "liba.so/inner");
    LogCapture log;
    auto r = qorv::write_engine_libraries(t.path(), small_table());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(t / "libb.so"));  // later entries are not looked at
    EXPECT_TRUE(fs::is_directory(t / "liba.so"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(
        log.lines()[0].find("ERROR qorv_voice] unpacking libraries to " + t.path().string() + ": "),
        std::string::npos);
}

TEST(LibraryWriteOut, UnwritableOrBlockedFolderIsLoggedNotFatal) {
    TempDir t;
    // A regular file as a parent makes creating the folder fail for root too, so this half of the
    // test holds for every user.
    testutil::write_file(t / "native", "a file where the folder should be");
    LogCapture log;
    auto r = qorv::write_engine_libraries(t / "native/linux-x64", small_table());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(log.lines().size(), 1u);

    if (geteuid() != 0) {  // root writes anywhere
        fs::create_directories(t / "ro");
        // Without the write permission the folder can still be entered and listed, but no file can
        // be created in it.
        fs::permissions(t / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        auto ro = qorv::write_engine_libraries(t / "ro", small_table());
        EXPECT_FALSE(ro.ok);
    }
}

TEST(LibraryWriteOut, TruncatedEmbeddedLibraryIsNotWritten) {
    TempDir t;
    // liba.so claims 1010 bytes but brings 1000. The mismatch has to be found before anything gets
    // the final name.
    std::vector<qorv::EmbeddedLibrary> table{{"liba.so", kA, kA.size() + 10},
                                             {"libb.so", kB, kB.size()}};
    LogCapture log;
    auto r = qorv::write_engine_libraries(t.path(), table);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(t / "liba.so"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("truncated"), std::string::npos);
}

// The order in the table is part of the check: the ONNX Runtime library first, the sherpa one
// second. The size is asserted before the two entries are indexed.
TEST(EmbeddedLibraries, TableMatchesThePackage) {
    auto libs = qorv::embedded_libraries();
    ASSERT_EQ(libs.size(), 2u);
    EXPECT_STREQ(libs[0].name, engine::kOnnxRuntimeFile);
    EXPECT_STREQ(libs[1].name, engine::kSherpaFile);
    fs::path pkg = testutil::env_or_empty("ENGINE_LIB_DIR");
    for (const auto& lib : libs) {
        EXPECT_EQ(lib.data.size(), lib.expected_size);
        EXPECT_EQ(lib.data.size(), fs::file_size(pkg / lib.name));
        // ELF files, whole.
        ASSERT_GE(lib.data.size(), 4u);
        // The literal is split because a hex escape takes every hex digit that follows: in one
        // piece, the E of ELF would be read as part of the escape.
        EXPECT_EQ(std::memcmp(lib.data.data(),
                              "\x7f"
                              "ELF",
                              4),
                  0);
    }
}

// The written-out engine loads by full path and runs a real voice-activity detector.
TEST(EmbeddedLibraries, WrittenOutEngineCreatesVad) {
    TempDir t;
    auto folder = qorv::native_dir(t.path());
    auto r = qorv::write_engine_libraries(folder, qorv::embedded_libraries());
    ASSERT_TRUE(r.ok);
    auto loaded = engine::load_engine(folder);
    // The message after << is evaluated only when the assertion fails, so the error is taken out
    // of the variant only when it does not hold the api.
    ASSERT_TRUE(std::holds_alternative<const engine::SherpaApi*>(loaded))
        << std::get<engine::LoadError>(loaded).message;
    const auto* api = std::get<const engine::SherpaApi*>(loaded);

    std::string model = testutil::env_or_empty("SILERO_VAD_MODEL");
    ASSERT_TRUE(fs::exists(model)) << model;
    SherpaOnnxVadModelConfig c;
    // Fields not set below must be zero or null, as the C library reads the whole struct.
    std::memset(&c, 0, sizeof c);
    // The config holds only a pointer, so `model` has to outlive the call that creates the
    // detector.
    c.silero_vad.model = model.c_str();
    c.silero_vad.threshold = 0.5f;
    c.silero_vad.min_silence_duration = 0.25f;
    c.silero_vad.min_speech_duration = 0.25f;
    c.silero_vad.window_size = 512;
    c.silero_vad.max_speech_duration = 20.0f;
    c.sample_rate = 16000;
    c.num_threads = 1;
    c.provider = "cpu";
    const auto* vad = api->CreateVoiceActivityDetector(&c, 30.0f);
    ASSERT_NE(vad, nullptr);
    // A pure tone is not speech: nothing is queued.
    std::vector<float> tone(512);
    // 31 blocks of 512 samples are 15872 samples, just under one second at 16000 Hz. The sample
    // index runs on across blocks (block * 512 + i), so the tone has no jumps at the block edges.
    for (int block = 0; block < 31; ++block) {
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * std::sin(2 * M_PI * 440.0 * (block * 512 + i) / 16000.0);
        api->VoiceActivityDetectorAcceptWaveform(vad, tone.data(), 512);
    }
    // Flushing ends a segment still being collected, so the check for an empty queue covers the
    // last samples too.
    api->VoiceActivityDetectorFlush(vad);
    EXPECT_EQ(api->VoiceActivityDetectorEmpty(vad), 1);
    EXPECT_EQ(api->VoiceActivityDetectorFront(vad), nullptr);
    api->DestroyVoiceActivityDetector(vad);
}

// The state is built up step by step, and the order matters: no pack at all, then one library
// alone, then the recorded files and the .complete mark. The switch alone or the pack alone is not
// enough, and a refusal falls back to the native folder.
TEST(CudaChoice, NeedsSwitchAndCompletePack) {
    TempDir t;
    auto base = t.path();
    EXPECT_FALSE(qorv::prepare_cuda(true, base).cuda_active);
    testutil::write_file(qorv::cuda_dir(base) / engine::kSherpaFile, "x");
    auto incomplete = qorv::prepare_cuda(true, base);
    EXPECT_FALSE(incomplete.cuda_active);
    EXPECT_EQ(incomplete.native_folder, qorv::native_dir(base));
    ASSERT_TRUE(qorv::record_installed_files(qorv::cuda_dir(base)));  // as its install leaves it
    testutil::write_file(qorv::cuda_dir(base) / ".complete", "");
    EXPECT_FALSE(qorv::prepare_cuda(false, base).cuda_active);
    auto on = qorv::prepare_cuda(true, base);
    EXPECT_TRUE(on.cuda_active);
    EXPECT_EQ(on.native_folder, qorv::cuda_dir(base));
}

// The rule works on the text alone. A null and an empty value both give the new folder and a
// semicolon. Quotes survive only around an entry that contains a semicolon: "C:\x;y" keeps them,
// while "C:\Program Files\z" loses them.
TEST(CudaChoice, WindowsPathRule) {
    struct Row {
        const char* name;
        const wchar_t* current;
        const wchar_t* expected;
    } rows[] = {
        {"unset", nullptr, L"C:\\cuda;"},
        {"empty", L"", L"C:\\cuda;"},
        {"empty entries kept", L"C:\\A;;C:\\B;", L"C:\\cuda;C:\\A;;C:\\B;"},
        {"quoted semicolon stays one entry", L"\"C:\\x;y\";C:\\B", L"C:\\cuda;\"C:\\x;y\";C:\\B"},
        {"quotes dropped when not needed", L"\"C:\\Program Files\\z\"",
         L"C:\\cuda;C:\\Program Files\\z"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qorv::path_with_folder_first(L"C:\\cuda", r.current), r.expected);
    }
}

}  // namespace
