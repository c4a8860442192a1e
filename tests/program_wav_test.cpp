// needs: exe
// The built program with sound files whose WAV header lies, as a user meets them: a voice's
// sample in the catalog ("Posłuchaj"), served by an HTTPS site on 127.0.0.1, and recordings in
// the history ("Odsłuchaj"), one saying 1 Hz over 3.9 M samples, one claiming more sound than the
// file holds. Each is refused with its reason in Polish, read as a screen reader reads it, and
// the program goes on.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>

#include "atspi_fixture.h"
#include "https_site.h"
#include "lying_wav.h"
#include "program_run.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "sound_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRateSaid = "błędna częstotliwość";
constexpr const char* kLengthSaid = "plik jest ucięty";

// The catalog feed with one voice whose sample lies: first about its rate, then its length.
struct SampleSite : testutil::HttpsSite {
    std::atomic<int> samples{0};
    SampleSite() {
        server.Get("/qorv/qorv-voice-catalog/main/catalog.json",
                   [this](const httplib::Request&, httplib::Response& res) {
                       res.set_content(R"([{"id":"vits-piper-pl_PL-lie-medium","kind":"voice",)"
                                       R"("name":"Kłamczuch","author":"Piper","size_mb":60,)"
                                       R"("url":")" +
                                           base() +
                                           R"(/lie.tar.bz2","note":"Głos do próby.",)"
                                           R"("quality":80,"speed":90,"sample":")" +
                                           base() + R"(/lie.wav"}])",
                                       "application/json");
                   });
        server.Get("/lie.wav", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(++samples == 1 ? testutil::lying_wav(1, 3'900'000)
                                           : testutil::lying_wav(22050, 1000, 4'000'000),
                            "audio/wav");
        });
        start();
    }
};

// The label of `tree` that starts with `start`, or none.
const atspi::Node* label_starting(const atspi::Tree& tree, const std::string& start) {
    for (const atspi::Node& n : tree)
        if (n.role == "label" && n.name.rfind(start, 0) == 0) return &n;
    return nullptr;
}

TEST(ProgramWav, SoundFilesWhoseHeaderLiesAreRefusedInPolish) {
    if (atspi::ran_in_private_desktop()) return;
    testutil::PrivateSoundServer sound;  // where the sound would go, had the files been played
    SampleSite site;
    ASSERT_TRUE(site.cert.ok);
    testutil::PortableProgram p;
    const fs::path recordings = p.data / "nagrania";
    fs::create_directories(recordings);
    testutil::write_file(recordings / "1000.wav", testutil::lying_wav(1, 3'900'000));
    testutil::write_file(recordings / "2000.wav", testutil::lying_wav(16000, 1000, 4'000'000));
    std::vector<qorv::Entry> entries(2);
    entries[0] = {
        .at = 2000, .raw = "dłuższe", .text = "dłuższe", .audio_secs = 1.0f, .wav = "2000.wav"};
    entries[1] = {
        .at = 1000, .raw = "szybsze", .text = "szybsze", .audio_secs = 1.0f, .wav = "1000.wav"};
    ASSERT_TRUE(qorv::save_history(entries, p.data));
    ASSERT_TRUE(qorv::save_settings(qorv::default_settings(), p.data));

    auto run = p.start(
        {}, {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_PAGE=7", "QORV_NET_ROOT=" + site.base(),
             "QORV_NET_ROOT_CA=" + site.cert.cert.string()});
    ASSERT_TRUE(run->wait_for_log("test hook: first frame", testutil::kPatience)) << run->err();
    atspi::Reader reader({}, run->pid());
    ASSERT_TRUE(reader.ready());

    // The catalog's voices: "Posłuchaj" twice, each time a sample that lies.
    atspi::Tree tree = reader.wait_for({{"label", "Głosy varnela"}});
    const atspi::Node* voices = atspi::find(tree, "label", "Głosy varnela");
    ASSERT_NE(voices, nullptr) << run->err();
    ASSERT_TRUE(reader.click(*voices));
    for (const char* said : {kRateSaid, kLengthSaid}) {
        SCOPED_TRACE(said);
        tree = reader.wait_for({{"label", "Kłamczuch"}, {"label", "Posłuchaj"}});
        const atspi::Node* listen = atspi::find(tree, "label", "Posłuchaj");
        ASSERT_NE(listen, nullptr) << run->err();
        ASSERT_TRUE(reader.click(*listen));
        const std::string card =
            std::string("Nie pobrałem próbki: próbka jest uszkodzona: ") + said;
        tree = reader.wait_for({{"label", card}});
        EXPECT_NE(atspi::find(tree, "label", card), nullptr) << run->err();
        ASSERT_TRUE(run->running()) << run->err();
    }

    // The history's recordings: "Odsłuchaj" on each.
    const atspi::Node* history = atspi::find(tree, "label", "Historia");
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(reader.click(*history));
    tree = reader.wait_until([](const atspi::Tree& t) {
        return std::count_if(t.begin(), t.end(), [](const atspi::Node& n) {
                   return n.role == "label" && n.name == "Odsłuchaj";
               }) == 2;
    });
    std::vector<atspi::Node> players;
    for (const atspi::Node& n : tree)
        if (n.role == "label" && n.name == "Odsłuchaj") players.push_back(n);
    ASSERT_EQ(players.size(), 2u) << run->err();
    // Newest first: the one that claims more sound, then the one of 1 Hz.
    for (const auto& [player, said] :
         {std::pair{players[0], kLengthSaid}, std::pair{players[1], kRateSaid}}) {
        SCOPED_TRACE(said);
        ASSERT_TRUE(reader.click(player));
        const std::string notice = std::string("Nie odtworzę nagrania · ") + said;
        tree = reader.wait_until(
            [&](const atspi::Tree& t) { return label_starting(t, notice) != nullptr; });
        EXPECT_NE(label_starting(tree, notice), nullptr) << run->err();
        ASSERT_TRUE(run->running()) << run->err();
    }

    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(testutil::kPatience), std::optional<int>(0)) << run->err();
}

}  // namespace
