// needs:
#include "net/unpack.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "test_mounts.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::ArchiveEntry;
using testutil::read_file;
using testutil::TempDir;

TEST(UnpackTar, PlainTreeLandsInDestination) {
    TempDir t;
    testutil::write_archive(t / "m.tar.bz2",
                            {{"model/", "", "", true},
                             {"model/tokens.txt", "a 0\n"},
                             {"model/test_wavs/0.wav", "RIFF"}},
                            false);
    ASSERT_TRUE(qorv::unpack_tar_bz2(t / "m.tar.bz2", t / "out"));
    EXPECT_EQ(read_file(t / "out/model/tokens.txt"), "a 0\n");
    EXPECT_TRUE(fs::exists(t / "out/model/test_wavs/0.wav"));
}

TEST(UnpackTar, UnsafeEntriesNeverLandOutside) {
    TempDir t;
    fs::create_directories(t / "box/out");
    testutil::write_archive(t / "bad.tar.bz2",
                            {{"../x", "escaped"},
                             {"a/../../y", "escaped"},
                             {"/abs/z", "rooted"},
                             {"ok.txt", "fine"},
                             {"link", "", "../../"},
                             {"link/evil", "through the link"}},
                            false);
    auto st = qorv::unpack_tar_bz2(t / "bad.tar.bz2", t / "box/out");
    EXPECT_FALSE(fs::exists(t / "box/x"));
    EXPECT_FALSE(fs::exists(t / "x"));
    EXPECT_FALSE(fs::exists(t / "y"));
    EXPECT_FALSE(fs::exists(t / "box/y"));
    EXPECT_FALSE(fs::exists("/abs/z"));
    EXPECT_FALSE(fs::exists(t / "evil"));
    EXPECT_FALSE(fs::exists(t / "box/evil"));
    // A leading root is dropped, the rest stays inside.
    EXPECT_EQ(read_file(t / "box/out/abs/z"), "rooted");
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_EQ(read_file(t / "box/out/ok.txt"), "fine");
    EXPECT_FALSE(fs::is_symlink(t / "box/out/link"));
}

TEST(UnpackTar, CorruptArchiveIsAnError) {
    TempDir t;
    testutil::write_file(t / "c.tar.bz2", "BZh91AY&SY this is not bzip2 data at all");
    auto st = qorv::unpack_tar_bz2(t / "c.tar.bz2", t / "out");
    EXPECT_FALSE(st);
    EXPECT_FALSE(st.error().message().empty());
    EXPECT_FALSE(qorv::unpack_tar_bz2(t / "missing.tar.bz2", t / "out"));
}

TEST(UnpackZip, FailsOnEntriesThatLeave) {
    struct Row {
        const char* name;
        std::vector<ArchiveEntry> entries;
    } rows[] = {
        {"parent step", {{"../x", "escaped"}}},
        {"absolute path", {{"/tmp/qorv-zip-abs-test", "rooted"}}},
        {"link outside", {{"l", "", "/etc"}}},
        {"link climbing", {{"d/l", "", "../../x"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir t;
        testutil::write_archive(t / "e.zip", r.entries, true);
        auto st = qorv::unpack_archive(t / "e.zip", t / "box/out");
        EXPECT_FALSE(st);
        EXPECT_FALSE(fs::exists(t / "box/x"));
        EXPECT_FALSE(fs::exists(t / "x"));
    }
    EXPECT_FALSE(fs::exists("/tmp/qorv-zip-abs-test"));
}

TEST(UnpackZip, GoodEngineArchive) {
    TempDir t;
    testutil::write_archive(t / "llama-b1.zip",
                            {{"build/bin/llama-server", "#!"},
                             {"build/bin/lib.so", "x"},
                             {"build/bin/link.so", "", "lib.so"}},
                            true);
    ASSERT_TRUE(qorv::unpack_archive(t / "llama-b1.zip", t / "runtime"));
    EXPECT_EQ(read_file(t / "runtime/build/bin/llama-server"), "#!");
    EXPECT_TRUE(fs::is_symlink(t / "runtime/build/bin/link.so"));
}

// A disk that fills up during the unpack: the write that fell short fails it, with the disk's
// reason in Polish and the system's words below, for both kinds of archive.
TEST(Unpack, ADiskThatFillsUpFailsTheUnpack) {
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "tar.bz2");
        TempDir t;
        const fs::path archive = t / (zip ? "m.zip" : "m.tar.bz2");
        testutil::write_file(archive, testutil::swelling_archive("model", 6'000'000, zip));
        ASSERT_LT(fs::file_size(archive), 1'000'000u);
        testutil::SmallDisk disk(t / "out", "2m");
        ASSERT_TRUE(disk.mounted) << "no small disk: " << disk.why;
        const qorv::Status st = qorv::unpack_archive(archive, t / "out");
        ASSERT_FALSE(st) << "the unpack said it was whole";
        EXPECT_EQ(st.error().message(), "brak miejsca na dysku, zwolnij miejsce");
        EXPECT_NE(st.error().chain().find("No space left on device"), std::string::npos)
            << st.error().chain();
    }
}

TEST(CopyDir, CopiesTree) {
    TempDir t;
    testutil::write_file(t / "a/x.txt", "1");
    testutil::write_file(t / "a/sub/y.txt", "2");
    testutil::write_file(t / "b/x.txt", "old");
    ASSERT_TRUE(qorv::copy_dir_recursive(t / "a", t / "b"));
    EXPECT_EQ(read_file(t / "b/x.txt"), "1");
    EXPECT_EQ(read_file(t / "b/sub/y.txt"), "2");
    EXPECT_FALSE(qorv::copy_dir_recursive(t / "missing", t / "c"));
}

}  // namespace
