// needs: exe
// The self-update of the built program as its user meets it: a portable copy finds 0.5.0 on a
// release feed over HTTPS on 127.0.0.1, installs it through the update button's callbacks and
// restarts into it; every way the install can fail leaves a program that runs, with the reason
// on the settings page. (What becomes of new versions that do not come up: program_handover_test.)
#include <sys/prctl.h>

#include "program_update.h"

namespace {

using namespace updatetest;

class SelfUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program the old version restarts comes to this process when its parent ends.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(fs::is_regular_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE")));
    }
};

TEST_F(SelfUpdate, RestartsIntoTheNewVersionWhichRemovesTheOldFileAndFindsNothingNewer) {
    const std::string next = read_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE"));
    ReleaseFeed feed(next, digest_of(next));
    ASSERT_TRUE(feed.cert.ok);
    Copy copy(feed);
    copy.write_history();
    copy.run_once();
    const std::string settings = read_file(qorv::settings_file(copy.data));
    const std::string history = read_file(qorv::history_file(copy.data));
    ASSERT_FALSE(settings.empty());

    // Checked, installed, restarted; the new version checks again and switches autostart on.
    auto old = copy.start(std::string(kInstall) + ",autostart_toggled=true@2");
    Restarted next_run;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& s : starts_in(old->err()))
                if (s.version == "0.5.0") next_run.pid = s.pid;
            return next_run.pid > 0;
        },
        120s))
        << old->err();
    EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
    const auto lines = starts_in(old->err());
    ASSERT_EQ(lines.size(), 2u) << old->err();
    EXPECT_EQ(lines[0].version, "0.4.6");
    EXPECT_EQ(lines[1].program, copy.exe.string());

    // The restarted process runs the installed file under the program's own name.
    EXPECT_EQ(exe_of(next_run.pid), copy.exe.string());
    EXPECT_EQ(*qorv::sha256_file(copy.exe), feed.digest);
    ASSERT_TRUE(
        wait_until([&] { return old->logged(update_line(2, "Masz najnowszą wersję.")); }, 60s))
        << old->err();
    // The old file goes once the old version has gone, after the new one said "up".
    EXPECT_TRUE(wait_until(
        [&] { return copy.program_files() == std::set<std::string>{"qorv-voice"}; }, 30s))
        << old->err();
    EXPECT_FALSE(fs::exists(qorv::update_dir(copy.data)));

    // Autostart switched on by the new version names the program's real file.
    ASSERT_TRUE(wait_until([&] { return fs::exists(copy.entry); }, 30s)) << old->err();
    EXPECT_NE(read_file(copy.entry).find("\nExec=\"" + copy.exe.string() + "\" --hidden\n"),
              std::string::npos)
        << read_file(copy.entry);

    EXPECT_EQ(read_file(qorv::settings_file(copy.data)), settings);
    EXPECT_EQ(read_file(qorv::history_file(copy.data)), history);
    EXPECT_TRUE(next_run.quit()) << old->err();
    EXPECT_EQ(old->count("test hook: calling start_update"), 1u) << old->err();
}

TEST_F(SelfUpdate, EveryFailedInstallLeavesTheProgramRunningAndSaysWhatFailed) {
    const std::string not_a_program(2 << 20, 'N');
    const bool root = geteuid() == 0;
    struct Row {
        const char* name;
        std::string offered;
        bool right_digest = true;
        std::optional<std::size_t> cut_at;
        bool read_only = false;
        std::string message;
    };
    const Row rows[] = {
        {.name = "wrong digest",
         .offered = not_a_program,
         .right_digest = false,
         .message = "Aktualizacja nie wyszła: pobrany plik jest uszkodzony, spróbuj jeszcze raz"},
        {.name = "feed cut mid-download",
         .offered = not_a_program,
         .cut_at = 1 << 20,
         .message = "Aktualizacja nie wyszła: połączenie przerwane"},
        {.name = "program folder read-only",
         .offered = not_a_program,
         .read_only = true,
         .message = "Aktualizacja nie wyszła: nie mogę podmienić programu: brak prawa zapisu w "
                    "folderze programu, pobierz nową wersję ręcznie"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseFeed feed(row.offered,
                         row.right_digest ? digest_of(row.offered) : std::string(64, '0'),
                         row.cut_at);
        ASSERT_TRUE(feed.cert.ok);
        Copy copy(feed);
        const std::string before = *qorv::sha256_file(copy.exe);
        // Read-only as the folder's permissions say: as root, without the powers that pass over
        // them.
        std::vector<std::string> launcher;
        if (row.read_only) {
            fs::permissions(
                copy.dir.path(),
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            if (root)
                launcher = {"/usr/bin/setpriv", "--bounding-set",
                            "-dac_override,-dac_read_search,-fowner", "--"};
        }
        auto old = copy.start(kInstall, {}, launcher);
        // The install button comes back with the reason beneath it; the program runs on.
        ASSERT_TRUE(wait_until(
            [&] { return old->logged(update_line(3, row.message)) || !old->running(); }, 120s))
            << old->err();
        EXPECT_TRUE(old->running()) << old->err();
        EXPECT_EQ(exe_of(old->pid()), copy.exe.string());
        EXPECT_EQ(old->count("test hook: calling start_update"), 1u) << old->err();
        EXPECT_EQ(*qorv::sha256_file(copy.exe), before);
        EXPECT_TRUE((fs::status(copy.exe).permissions() & fs::perms::owner_exec) !=
                    fs::perms::none);
        EXPECT_EQ(copy.program_files(), std::set<std::string>{"qorv-voice"});
        old->send(SIGTERM);
        EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
        fs::permissions(copy.dir.path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST_F(SelfUpdate, AStartWritesAnAutostartEntryLeftOnAMissingFileAgain) {
    ReleaseFeed feed("", "");
    Copy copy(feed);
    // As an update of an older version left it: on the old copy, which the next start removed.
    testutil::write_file(copy.entry, "[Desktop Entry]\nType=Application\nName=QORV Voice\nExec=\"" +
                                         copy.exe.string() + ".old\" --hidden\nTerminal=false\n");
    copy.run_once();
    EXPECT_NE(read_file(copy.entry).find("\nExec=\"" + copy.exe.string() + "\" --hidden\n"),
              std::string::npos)
        << read_file(copy.entry);
}

}  // namespace
