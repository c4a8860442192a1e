// needs: exe
// An update never leaves the user without a working program. The built program installs, from
// a release feed over HTTPS on 127.0.0.1 that offers 0.5.0 to every check, new files that do
// not come up: one the dynamic linker refuses, one that dies after a second, one that hangs, one
// that is no program, one that is gone before the restart; and a good one. After each exactly
// one program runs, under the program's own name, with the old bytes or the good new ones; the
// settings page, read from outside over AT-SPI as a screen reader reads it, says why the version
// did not start once the automatic check has run, and that check offers it no more; settings,
// history and the autostart entry are as they were. The window comes back on the start page,
// which says it too.
#include <sys/prctl.h>

#include "atspi_fixture.h"
#include "program_update.h"

namespace {

using namespace updatetest;

// The built 0.5.0 with one symbol version raised, as a release built on a newer system looks
// to this one: the dynamic linker refuses it before any code of it runs.
std::string with_newer_glibc(std::string program) {
    const std::string from("GLIBC_2.34\0", 11), to("GLIBC_2.99\0", 11);
    std::size_t patched = 0;
    for (auto at = program.find(from); at != std::string::npos; at = program.find(from, at)) {
        program.replace(at, from.size(), to);
        ++patched;
    }
    return patched ? program : std::string();
}

// Waits until the private desktop's accessibility registry answers: on a busy machine it can take
// longer than the screen reader, which gives up after one try, waits. Empty when it did, else
// what the last try said.
std::string registry_silence(std::chrono::milliseconds limit) {
    const std::string bus = testutil::env_or_empty(atspi::kBusEnv);
    std::string said;
    const bool answered = wait_until(
        [&] {
            const auto r = testutil::run_process(
                {"/usr/bin/dbus-send", "--bus=" + bus, "--print-reply", "--reply-timeout=5000",
                 "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                 "org.freedesktop.DBus.Peer.Ping"});
            said = r.err;
            return r.status == 0;
        },
        limit);
    return answered ? std::string() : "the registry on " + bus + " is silent: " + said;
}

const std::string kPrefix = "Wersja 0.5.0 nie uruchomiła się na tym komputerze: ";

struct Row {
    const char* name;
    std::function<std::string()> offered;
    // The settings page's text after the automatic check, and what the log holds besides.
    std::string page;
    std::string in_log;
    bool good = false;
    bool removed_before_restart = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {.name = "LinkerRefusesIt",
     .offered =
         [] { return with_newer_glibc(read_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE"))); },
     .page = kPrefix + "wymaga nowszej wersji bibliotek systemu, niż ma ten komputer",
     .in_log = "version `GLIBC_2.99' not found"},
    {.name = "DiesAfterASecond",
     .offered =
         [] {
             return std::string(
                 "#!/bin/sh\nulimit -c 0\nsleep 1\necho 'fatal: no screen for me' >&2\n"
                 "kill -SEGV $$\n");
         },
     .page = kPrefix + "uległa awarii przed pełnym startem (sygnał 11)",
     .in_log = "fatal: no screen for me"},
    {.name = "HangsWithoutComingUp",
     .offered = [] { return std::string("#!/bin/sh\nexec sleep 600\n"); },
     .page = kPrefix + "nie zgłosiła gotowości w ciągu 30 s, więc została zatrzymana",
     .in_log = "no \"up\" in time"},
    {.name = "IsNoProgramForThisSystem",
     .offered = [] { return std::string(2 << 20, 'N'); },
     .page = kPrefix + "system nie uruchamia tego pliku: to nie jest program dla tego systemu",
     .in_log = "Exec format error"},
    {.name = "IsGoneBeforeTheRestart",
     .offered = [] { return std::string(2 << 20, 'N'); },
     .page = kPrefix + "plik zniknął, zanim mogła się uruchomić",
     .in_log = "No such file or directory",
     .removed_before_restart = true},
    {.name = "ComesUp",
     .offered = [] { return read_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE")); },
     .page = "Masz najnowszą wersję.",
     .in_log = "update: version 0.5.0 is up",
     .good = true},
};

class Handover : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        // The version the old one starts comes to this process when the old one ends.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(fs::is_regular_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE")));
    }
};

TEST_P(Handover, LeavesExactlyOneWorkingProgramAndSaysWhy) {
    // The hang alone waits 30 s for its "up"; each start takes some seconds on a busy machine.
    if (atspi::ran_in_private_desktop(420s)) return;
    const Row& row = GetParam();
    const std::string offered = row.offered();
    ASSERT_FALSE(offered.empty()) << "the built program names no GLIBC_2.34";
    ReleaseFeed feed(offered, digest_of(offered));
    ASSERT_TRUE(feed.cert.ok);
    Copy copy(feed);
    copy.write_history();
    // The user's earlier use: autostart switched on, the files written as the program writes them.
    {
        auto once = copy.start("autostart_toggled=true@0", {"QORV_TEST_QUIT_AFTER_MS=1500"});
        ASSERT_EQ(once->wait_exit(60s), 0) << once->err();
    }
    const std::string settings = read_file(qorv::settings_file(copy.data));
    const std::string history = read_file(qorv::history_file(copy.data));
    const std::string entry = read_file(copy.entry);
    ASSERT_FALSE(settings.empty());
    ASSERT_NE(entry.find("\nExec=\"" + copy.exe.string() + "\" --hidden\n"), std::string::npos)
        << entry;
    const std::string before = *qorv::sha256_file(copy.exe);

    std::optional<RemoveOnArrival> remover;
    if (row.removed_before_restart) remover.emplace(copy.exe);
    // The start page, as a user with a model installed has it (the restart keeps the setting).
    auto old = copy.start(kInstall, {"QORV_PAGE=0"});
    const std::string handed_over =
        row.good ? "update: version 0.5.0 is up" : "update: " + row.page;
    ASSERT_TRUE(old->wait_for_log(handed_over, 150s)) << old->err();
    EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
    EXPECT_TRUE(old->logged(row.in_log)) << old->err();
    if (remover) EXPECT_TRUE(remover->removed());

    // Exactly one program runs, under the program's own name, with the right bytes; the
    // version that did not come up was ended and no old file is left.
    Restarted now;
    ASSERT_TRUE(wait_until([&] { return copy.running().size() == 1; }, 30s))
        << copy.running().size() << " processes\n"
        << old->err();
    now.pid = copy.running().front();
    const auto lines = starts_in(old->err());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().pid, now.pid);
    EXPECT_EQ(lines.back().version, row.good ? "0.5.0" : "0.4.6");
    EXPECT_EQ(exe_of(now.pid), copy.exe.string());
    EXPECT_EQ(*qorv::sha256_file(copy.exe), row.good ? feed.digest : before);
    EXPECT_TRUE(wait_until(
        [&] { return copy.program_files() == std::set<std::string>{"qorv-voice"}; }, 30s))
        << old->err();

    // The automatic check runs 8 s after the start; it finds 0.5.0 and offers it no more.
    const std::string after_check =
        row.good ? update_line(2, "Masz najnowszą wersję.")
                 : "update check: 0.5.0 did not start on this computer; not offered";
    ASSERT_TRUE(wait_until([&] { return old->logged(after_check); }, 60s)) << old->err();
    const std::string log = old->err();
    const std::string since_start = log.substr(log.rfind("QORV Voice "));
    EXPECT_EQ(since_start.find("update_state=3"), std::string::npos) << since_start;

    // The start page says why the version did not start, as a screen reader reads it; after a
    // good one it says nothing of the kind.
    ASSERT_EQ(registry_silence(60s), "");
    atspi::Reader reader({}, now.pid);
    ASSERT_TRUE(reader.ready());
    std::vector<atspi::Row> start_page = {{"label", "Dzień dobry, Anna"}, {"label", "Ustawienia"}};
    if (!row.good) start_page.push_back({"label", row.page});
    const atspi::Tree start = reader.wait_for(start_page, 60s);
    EXPECT_THAT(atspi::missing(start, start_page), testing::IsEmpty()) << old->err();
    for (const atspi::Node& n : start)
        if (row.good) EXPECT_EQ(n.name.find("nie uruchomiła się"), std::string::npos) << n.name;

    // The settings page says it too, and offers no install.
    const atspi::Node* settings_item = atspi::find(start, "label", "Ustawienia");
    ASSERT_TRUE(settings_item);
    ASSERT_TRUE(reader.click(*settings_item));
    const atspi::Tree tree = reader.wait_for({{"label", row.page}, {"label", "Wygląd"}}, 60s);
    ASSERT_TRUE(atspi::find(tree, "label", "Wygląd"))
        << "the settings page did not open at a click on \"Ustawienia\"\n"
        << old->err();
    EXPECT_TRUE(atspi::find(tree, "label", row.page)) << old->err();
    EXPECT_FALSE(atspi::find(tree, "label", "Aktualizuj do 0.5.0"));
    EXPECT_FALSE(atspi::find(tree, "label", "Nowa wersja 0.5.0"));

    EXPECT_TRUE(now.quit()) << old->err();
    EXPECT_EQ(read_file(qorv::settings_file(copy.data)), settings);
    EXPECT_EQ(read_file(qorv::history_file(copy.data)), history);
    EXPECT_EQ(read_file(copy.entry), entry);
}

INSTANTIATE_TEST_SUITE_P(NewVersions, Handover, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
