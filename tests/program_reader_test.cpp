// needs: exe engine
// The built program with a damaged voice chosen: its espeak-ng data cut short or of another
// version, which ends any process that loads it, or missing, which leaves it nothing to speak
// with. "Czytaj" on the reader page: the program goes on, the pill says the voice cannot read,
// the voice's tile and its catalog card say it is damaged and what to do.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>

#include "app/app_state.h"
#include "atspi_fixture.h"
#include "program_run.h"
#include "reader/voice_check.h"
#include "records/settings_json.h"
#include "voice_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDamagedId = "vits-piper-pl_PL-gosia-medium";

// Every file of `data` whose path sorts from "ph" on left empty, as a copy cut short leaves it.
void cut_short(const fs::path& data) {
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().lexically_relative(data).generic_string() >= "ph")
            fs::resize_file(e.path(), 0);
}

// The data's version number (the first bytes of "phondata") is not the engine's.
void other_version(const fs::path& data) {
    std::string bytes = testutil::read_file(data / "phondata");
    ASSERT_GE(bytes.size(), 4u);
    bytes.replace(0, 4, std::string("\x01\x00\x00\x00", 4));
    testutil::write_file(data / "phondata", bytes);
}

// The voice has no espeak-ng data of its own, and none lies beside the voices.
void removed(const fs::path& data) { fs::remove_all(data); }

struct Row {
    const char* name;
    std::function<void(const fs::path&)> damage;
};

class ProgramReader : public testing::TestWithParam<Row> {};

TEST_P(ProgramReader, ADamagedVoiceNeverEndsTheProgram) {
    if (atspi::ran_in_private_desktop()) return;
    testutil::PortableProgram p;
    const fs::path voice = testutil::add_fixture_voice(p.data / "models", kDamagedId, true);
    GetParam().damage(voice / "espeak-ng-data");
    qorv::Settings settings = qorv::default_settings();
    settings.reader.voice_id = kDamagedId;
    ASSERT_TRUE(qorv::save_settings(settings, p.data));

    auto run = p.start({}, {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_PAGE=4"});
    ASSERT_TRUE(run->wait_for_log("test hook: first frame", 60s)) << run->err();
    atspi::Reader reader({}, run->pid());
    ASSERT_TRUE(reader.ready());
    atspi::Tree tree = reader.wait_for({{"text", "Przeczytaj tekst"}, {"label", "Czytaj"}});
    const atspi::Node* box = atspi::find(tree, "text", "Przeczytaj tekst");
    ASSERT_NE(box, nullptr) << run->err();
    ASSERT_TRUE(reader.set_text(*box, "Ala ma kota."));
    const atspi::Node* read = atspi::find(tree, "label", "Czytaj");
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(reader.click(*read));

    const std::string failed = std::string("reader: voice ") + kDamagedId + ": ";
    ASSERT_TRUE(run->wait_for_log(failed, 60s)) << run->err();
    EXPECT_TRUE(run->logged(qorv::kVoiceCheckFailed)) << run->err();
    tree = reader.wait_for({{"label", qorv::kVoiceCannotReadNotice}}, testutil::kPatience);
    EXPECT_NE(atspi::find(tree, "label", qorv::kVoiceCannotReadNotice), nullptr) << run->err();
    tree = reader.wait_for({{"label", qorv::kVoiceDamagedTile}}, 30s);
    EXPECT_NE(atspi::find(tree, "label", qorv::kVoiceDamagedTile), nullptr) << run->err();
    ASSERT_TRUE(run->running()) << run->err();

    // Its card in the catalog says the same, and what to do.
    const atspi::Node* more = atspi::find(tree, "label", "Więcej głosów w katalogu →");
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(reader.click(*more));
    tree = reader.wait_for({{"label", qorv::kVoiceDamagedNote}}, 30s);
    EXPECT_NE(atspi::find(tree, "label", qorv::kVoiceDamagedNote), nullptr);

    EXPECT_TRUE(run->running()) << run->err();
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(30s), std::optional<int>(0)) << run->err();
}

INSTANTIATE_TEST_SUITE_P(Damage, ProgramReader,
                         testing::Values(Row{"cut_short", cut_short},
                                         Row{"other_version", other_version},
                                         Row{"no_espeak_data", removed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
