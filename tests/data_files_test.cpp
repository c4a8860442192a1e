// needs:
// The user's files in the data folder: every save replaces its file whole without writing
// through a link planted under the name of its temporary (another local user's trap, or a
// leftover), and the settings, the history and the recordings are readable by the user alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "base/data_dir.h"
#include "dictation/dictation.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What a planted name points at; the test checks it is left as it was.
constexpr const char* kVictim = "someone else's file\n";

struct Save {
    const char* name;
    fs::path (*file)(const fs::path& dir);
    std::function<bool(const fs::path& dir)> save;
    std::string (*written)();  // what the saved file must hold
};

std::string settings_bytes() { return qorv::serialize_settings(qorv::default_settings()); }
std::vector<qorv::Entry> one_entry() {
    return {{.at = 1765000000, .raw = "ala", .text = "Ala.", .audio_secs = 1.0f, .mode = "Zwykły"}};
}
std::string history_bytes() { return qorv::serialize_history(one_entry()); }

const Save kSaves[] = {
    {"settings", qorv::settings_file,
     [](const fs::path& dir) { return bool(qorv::save_settings(qorv::default_settings(), dir)); },
     settings_bytes},
    {"history", qorv::history_file,
     [](const fs::path& dir) { return bool(qorv::save_history(one_entry(), dir)); }, history_bytes},
};

// Under the temporary's name: a link to a file, a link to where no file is yet (the save would
// make it), and a second name of the file itself.
enum class Plant { LinkToAFile, LinkToNothing, HardLink };

TEST(DataFiles, ASaveNeverWritesThroughWhatLiesUnderItsTemporaryName) {
    struct Row {
        const char* name;
        Plant plant;
    } plants[] = {{"a link to a file", Plant::LinkToAFile},
                  {"a link to nothing yet", Plant::LinkToNothing},
                  {"a hard link", Plant::HardLink}};
    for (const Save& save : kSaves) {
        for (const Row& row : plants) {
            SCOPED_TRACE(std::string(save.name) + ", " + row.name);
            TempDir t;
            const fs::path dir = t / "data", victim = t / "victim";
            fs::create_directories(dir);
            const fs::path file = save.file(dir);
            fs::path temporary = file;
            temporary += ".tmp";
            if (row.plant != Plant::LinkToNothing) testutil::write_file(victim, kVictim);
            if (row.plant == Plant::HardLink)
                fs::create_hard_link(victim, temporary);
            else
                fs::create_symlink(victim, temporary);

            ASSERT_TRUE(save.save(dir));
            if (row.plant == Plant::LinkToNothing) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
            } else {
                EXPECT_EQ(testutil::read_file(victim), kVictim);
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(testutil::read_file(file), save.written());
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        }
    }
}

// The user's records can be read by the user alone: the files, and the folders the program makes
// for them (a folder there before is left as the user set it).
TEST(DataFiles, TheUsersRecordsAreReadableByTheUserAlone) {
    const mode_t before = ::umask(022);  // the usual one, which leaves files readable to all
    TempDir t;
    const fs::path dir = t / "made/by/the/program";
    for (const Save& save : kSaves) {
        SCOPED_TRACE(save.name);
        ASSERT_TRUE(save.save(dir));
        EXPECT_EQ(mode_of(save.file(dir)), 0600u);
    }
    for (const fs::path& made : {t / "made", t / "made/by", t / "made/by/the", dir})
        EXPECT_EQ(mode_of(made), 0700u) << made;

    // A recording, and the folder made for it; a link planted under the next free name is
    // passed over, never written through.
    const std::vector<float> samples(1600, 0.25f);
    const fs::path recordings = qorv::recordings_dir(dir);
    auto wav = qorv::write_recording(recordings, 1765000000, samples);
    ASSERT_TRUE(wav);
    EXPECT_EQ(mode_of(recordings / *wav), 0600u);
    EXPECT_EQ(mode_of(recordings), 0700u);
    testutil::write_file(t / "victim", kVictim);
    fs::create_symlink(t / "victim", recordings / "1765000001.wav");
    auto next = qorv::write_recording(recordings, 1765000001, samples);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "1765000001-1.wav");
    EXPECT_EQ(testutil::read_file(t / "victim"), kVictim);

    // A folder the user had already keeps its rights.
    const fs::path own = t / "own";
    fs::create_directories(own);
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(qorv::save_settings(qorv::default_settings(), own));
    EXPECT_EQ(mode_of(own), 0755u);
    EXPECT_EQ(mode_of(qorv::settings_file(own)), 0600u);
    ::umask(before);
}

}  // namespace
