// needs:
#include "base/data_dir.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::RunMode;
using testutil::TempDir;
using testutil::write_file;

// Each row hands a program path and an optional local folder to resolve_run_mode and checks both
// the mode and the base folder. The tree is really built on disk because the marker files decide
// the outcome. A regular installed.txt beside the program comes first, then a CMakeLists.txt above
// a target folder; with neither, the mode is Portable and the data sits beside the program.
TEST(RunModeResolution, Table) {
    TempDir t;
    const fs::path local = t / "local";
    // Trees: tree/CMakeLists.txt with the program in tree/target/release; a portable folder;
    // an installed copy (also below a target folder, where installed must win).
    write_file(t / "tree/CMakeLists.txt", "project(x)");
    // Two programs at different depths below target must both lead to t/tree, so the target folder
    // need not be the program's direct parent.
    write_file(t / "tree/target/release/qorv-voice", "");
    write_file(t / "tree/target/qorv-voice", "");
    // inst/target/qorv-voice itself is never written, so its rows also show that the mode is found
    // without the program file being there.
    write_file(t / "inst/target/installed.txt", "");
    write_file(t / "inst/CMakeLists.txt", "");
    // A folder bearing the marker's name would pass a bare existence check; the row expects
    // Portable, so the marker has to be a regular file. dirmanifest below does the same for
    // CMakeLists.txt.
    fs::create_directories(t / "dirflag/installed.txt");
    // The manifest is present here, so only the capital T keeps this from being Development: the
    // folder name is compared with its case.
    write_file(t / "Case/Target/qorv-voice", "");
    write_file(t / "Case/CMakeLists.txt", "");
    fs::create_directories(t / "nomanifest/target");
    fs::create_directories(t / "dirmanifest/CMakeLists.txt");
    fs::create_directories(t / "dirmanifest/target");

    struct Row {
        const char* name;
        fs::path program;
        std::optional<fs::path> local;
        RunMode mode;
        fs::path base;
    } rows[] = {
        {"development below target/release", t / "tree/target/release/qorv-voice", local,
         RunMode::Development, t / "tree"},
        {"development in target", t / "tree/target/qorv-voice", local, RunMode::Development,
         t / "tree"},
        {"installed wins over development", t / "inst/target/qorv-voice", local, RunMode::Installed,
         local / "QORV Voice"},
        {"installed without local folder", t / "inst/target/qorv-voice", std::nullopt,
         RunMode::Installed, t / "inst/target/QORV Voice"},
        {"installed.txt as a folder", t / "dirflag/qorv-voice", local, RunMode::Portable,
         t / "dirflag/QORV Voice data"},
        {"Target in other case", t / "Case/Target/qorv-voice", local, RunMode::Portable,
         t / "Case/Target/QORV Voice data"},
        {"no manifest above target", t / "nomanifest/target/qorv-voice", local, RunMode::Portable,
         t / "nomanifest/target/QORV Voice data"},
        {"manifest that is a folder", t / "dirmanifest/target/qorv-voice", local, RunMode::Portable,
         t / "dirmanifest/target/QORV Voice data"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto got = qorv::resolve_run_mode(r.program, r.local);
        EXPECT_EQ(got.mode, r.mode);
        EXPECT_EQ(got.base_dir, r.base);
    }
    // With no program path there is nothing to look beside, so the local folder is ignored and the
    // base is a relative path, taken from the working directory.
    auto none = qorv::resolve_run_mode(std::nullopt, local);
    EXPECT_EQ(none.mode, RunMode::Portable);
    EXPECT_EQ(none.base_dir, fs::path("QORV Voice data"));
}

// The paths here are made up and never created: the helpers are checked purely as path building.
// Development splits its folders, with user data under the roaming folder but models and native
// libraries under the source tree.
TEST(RunModeResolution, FoldersPerMode) {
    const fs::path roaming = "/home/u/.config";
    qorv::DataRoot dev{RunMode::Development, "/src/tree"};
    EXPECT_EQ(qorv::data_dir_for(dev, roaming), roaming / "pl.qorv.voice");
    // Path equality compares the spelling element by element, so the leading "." is part of the
    // expected value; a bare "pl.qorv.voice" would fail.
    EXPECT_EQ(qorv::data_dir_for(dev, std::nullopt), fs::path(".") / "pl.qorv.voice");
    EXPECT_EQ(qorv::models_folder(dev.base_dir), fs::path("/src/tree/models"));
    EXPECT_EQ(qorv::native_dir(dev.base_dir), fs::path("/src/tree/native/linux-x64"));
    EXPECT_EQ(qorv::cuda_dir(dev.base_dir), fs::path("/src/tree/native/linux-x64-cuda"));
    qorv::DataRoot portable{RunMode::Portable, "/tools/app/QORV Voice data"};
    // A portable copy keeps its data in its own base folder even when a roaming folder is known.
    EXPECT_EQ(qorv::data_dir_for(portable, roaming), portable.base_dir);
    EXPECT_EQ(qorv::settings_file(portable.base_dir),
              fs::path("/tools/app/QORV Voice data/settings.json"));
    EXPECT_EQ(qorv::recordings_dir("/d"), fs::path("/d/nagrania"));
    EXPECT_EQ(qorv::update_dir("/d"), fs::path("/d/aktualizacja"));
    EXPECT_EQ(qorv::vad_model_file("/m"), fs::path("/m/vad/silero_vad.onnx"));
    EXPECT_EQ(qorv::llm_server_log("/m"), fs::path("/m/llm/server.log"));
    EXPECT_EQ(qorv::download_staging_dir("/m"), fs::path("/m/.pobieranie"));
}

TEST(Migration, CopiesOnceIntoNewFolder) {
    TempDir t;
    const fs::path roaming = t / "roaming";
    const fs::path old = roaming / "pl.qorv.voice";
    write_file(old / "settings.json", "{\"s\":1}");
    write_file(old / "nagrania/1.wav", "a");
    write_file(old / "nagrania/2.wav", "b");
    // A subfolder among the recordings shows that only the files directly inside are copied, with
    // no descent.
    fs::create_directories(old / "nagrania/sub");
    // The new folder does not exist yet, so the migration has to create it along with its
    // recordings folder.
    qorv::DataRoot root{RunMode::Portable, t / "app/QORV Voice data"};
    qorv::migrate_old_files(root, root.base_dir, roaming);
    EXPECT_EQ(testutil::read_file(root.base_dir / "settings.json"), "{\"s\":1}");
    EXPECT_FALSE(fs::exists(root.base_dir / "history.json"));  // no old history: skipped
    EXPECT_EQ(testutil::read_file(root.base_dir / "nagrania/1.wav"), "a");
    EXPECT_EQ(testutil::read_file(root.base_dir / "nagrania/2.wav"), "b");
    EXPECT_FALSE(fs::exists(root.base_dir / "nagrania/sub"));
    EXPECT_TRUE(fs::exists(old / "settings.json"));  // the old folder stays as it was

    // Settings present: nothing more is copied, even a history that appeared since.
    write_file(old / "history.json", "[]");
    // The new folder still lacks history.json, so a check made file by file would copy it now. Its
    // absence afterwards shows that settings.json alone decides for the whole migration; otherwise
    // old files could turn up beside newer data.
    qorv::migrate_old_files(root, root.base_dir, roaming);
    EXPECT_FALSE(fs::exists(root.base_dir / "history.json"));
}

// Both calls read the same old folder, so the Installed half also relies on the Development call
// having left it alone.
TEST(Migration, OnlyInInstalledAndPortableModes) {
    TempDir t;
    write_file(t / "roaming/pl.qorv.voice/settings.json", "{}");
    write_file(t / "roaming/pl.qorv.voice/history.json", "[]");
    qorv::DataRoot dev{RunMode::Development, t / "tree"};
    qorv::migrate_old_files(dev, t / "data", t / "roaming");
    // The folder itself is checked, not just its files: creating the destination before looking at
    // the mode would fail here.
    EXPECT_FALSE(fs::exists(t / "data"));
    qorv::DataRoot inst{RunMode::Installed, t / "local/QORV Voice"};
    qorv::migrate_old_files(inst, inst.base_dir, t / "roaming");
    EXPECT_TRUE(fs::exists(inst.base_dir / "settings.json"));
    EXPECT_TRUE(fs::exists(inst.base_dir / "history.json"));
    EXPECT_FALSE(fs::exists(inst.base_dir / "nagrania"));  // no old recordings folder
}

// Only the exact kinds "asr" and "llm" get a subfolder of their own; another kind, or the same one
// in capitals, falls through to the models folder itself.
TEST(ModelPaths, KindDirAndGguf) {
    EXPECT_EQ(qorv::model_kind_dir("/m", "asr", "x"), fs::path("/m/asr/x"));
    EXPECT_EQ(qorv::model_kind_dir("/m", "llm", "x"), fs::path("/m/llm/x"));
    EXPECT_EQ(qorv::model_kind_dir("/m", "voice", "x"), fs::path("/m/x"));
    EXPECT_EQ(qorv::model_kind_dir("/m", "ASR", "x"), fs::path("/m/x"));

    TempDir t;
    write_file(t / "llm/a/a.GGUF", "");
    write_file(t / "llm/a/b.gguf", "");
    write_file(t / "llm/b/.gguf", "");
    // Just one of the two files has the lower-case extension, so the answer does not depend on the
    // order in which the folder is listed.
    EXPECT_EQ(qorv::llm_model_path(t.path(), "a"), t / "llm/a/b.gguf");
    // To std::filesystem a name such as ".gguf" is all stem and has no extension, so this folder
    // holds no model.
    EXPECT_FALSE(qorv::llm_model_path(t.path(), "b"));
    EXPECT_FALSE(qorv::llm_model_path(t.path(), "missing"));
}

// The search has a depth limit: the server is found three folders below runtime (a/b/c) and missed
// at four (a/b/c/d). The second tree has its own TempDir so that the first server cannot be found
// in its place.
TEST(ModelPaths, LlamaServerDepthLimit) {
    TempDir t;
    write_file(t / "llm/runtime/a/b/c/llama-server", "");
    // The result is the path of the server program, not of the folder holding it.
    EXPECT_EQ(qorv::llm_runtime_dir(t.path()), t / "llm/runtime/a/b/c/llama-server");
    TempDir deep;
    write_file(deep / "llm/runtime/a/b/c/d/llama-server", "");
    EXPECT_FALSE(qorv::llm_runtime_dir(deep.path()));
    EXPECT_FALSE(qorv::llm_runtime_dir(deep / "nothing"));
}

// One folder serves three listings. Of its names only a.wav counts as a recording: .wav and wav
// have no extension, b.WAV differs in case, and the extension of c.wav.txt is .txt.
TEST(Listings, Helpers) {
    TempDir t;
    write_file(t / "r/a.wav", "");
    write_file(t / "r/b.WAV", "");
    write_file(t / "r/.wav", "");
    write_file(t / "r/wav", "");
    write_file(t / "r/c.wav.txt", "");
    fs::create_directories(t / "r/sub");
    // The link leads to a folder, and the runtime listing below must count it as one.
    fs::create_directory_symlink(t / "r/sub", t / "r/link");
    auto wavs = qorv::wav_entries(t / "r");
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_EQ(wavs[0], t / "r/a.wav");

    auto dirs = qorv::list_runtime_entries(t / "r");
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"link", "sub"}));
    // Five files, sub and link make seven; sub is empty, so descending into it would add nothing.
    EXPECT_EQ(qorv::walk_dir_entries(t / "r").size(), 7u);
    EXPECT_TRUE(qorv::walk_dir_entries(t / "absent").empty());

    // Matching works on the names alone, as these files do not exist. "encoder" matches in either
    // case, decoder.onnx lacks the word, and encoder.onnx.bak fails on its ending.
    std::vector<fs::path> files{"/m/Encoder.INT8.onnx", "/m/encoder.onnx", "/m/decoder.onnx",
                                "/m/encoder.onnx.bak"};
    EXPECT_EQ(qorv::find_model_file(files, "encoder", ".onnx"),
              (std::vector<fs::path>{"/m/Encoder.INT8.onnx", "/m/encoder.onnx"}));
}

}  // namespace
