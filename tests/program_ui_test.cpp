// needs: exe
// Starts the built program with its windows (under the test X server) and lets the test hook
// end it once start-up is done.
#include <gtest/gtest.h>

#include <regex>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

struct Start {
    int status = -1;
    std::string err;
    int page = -100;
    int main_visible = -1;
    int pill_visible = -1;
};

// A portable copy of the program, so its data folder is a fresh folder beside it.
struct PortableCopy {
    TempDir dir;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    PortableCopy() { fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe); }

    Start run(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        args.insert(args.begin(), exe.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "roaming").string());
        env.push_back("XDG_DATA_HOME=" + (dir / "local").string());
        env.push_back("QORV_TEST_QUIT_AFTER_MS=300");
        auto r = testutil::run_process(args, env);
        Start s{r.status, r.err};
        std::smatch m;
        static const std::regex hook(
            R"(test hook: current_page=(-?\d+) main_visible=(\d) pill_visible=(\d))");
        if (std::regex_search(r.err, m, hook)) {
            s.page = std::stoi(m[1]);
            s.main_visible = std::stoi(m[2]);
            s.pill_visible = std::stoi(m[3]);
        }
        return s;
    }
};

TEST(ProgramUi, StartsShowsBothWindowsAndEndsCleanly) {
    PortableCopy p;
    Start s = p.run();
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.main_visible, 1) << s.err;
    EXPECT_EQ(s.pill_visible, 1) << s.err;
    EXPECT_EQ(s.page, 8) << "no speech model yet: the welcome screen";
    EXPECT_TRUE(fs::is_directory(p.data / "native/linux-x64"));
    EXPECT_NE(s.err.find("models: " + (p.data / "models").string()), std::string::npos) << s.err;
}

TEST(ProgramUi, HiddenOnlyAsTheWholeArgument) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int main_visible;
    };
    const Row rows[] = {
        {"hidden", {"--hidden"}, 0},
        {"hidden after others", {"one", "two", "--hidden"}, 0},
        {"other letter case", {"--Hidden"}, 1},
        {"with a value", {"--hidden=1"}, 1},
    };
    PortableCopy p;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start s = p.run(row.args);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.main_visible, row.main_visible) << s.err;
        EXPECT_EQ(s.pill_visible, 1) << s.err;
    }
}

TEST(ProgramUi, PageSwitchFromTheEnvironment) {
    struct Row {
        const char* name;
        std::optional<std::string> value;
        int page;
    };
    const Row rows[] = {
        {"absent: welcome", std::nullopt, 8}, {"modes", "3", 3},   {"plus sign", "+4", 4},
        {"negative kept", "-1", -1},          {"letters", "x", 0}, {"empty", "", 0},
    };
    PortableCopy p;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> env;
        if (row.value) env.push_back("QORV_PAGE=" + *row.value);
        Start s = p.run({"--hidden"}, env);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.page, row.page) << s.err;
    }
}

TEST(ProgramUi, NoDisplayEndsWithAnErrorLine) {
    PortableCopy p;
    Start s = p.run({}, {"DISPLAY="});
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_NE(s.err.find("\nError: "), std::string::npos) << s.err;
    EXPECT_EQ(s.err.find("test hook"), std::string::npos);
    // The early steps ran before the display was needed.
    EXPECT_TRUE(fs::is_directory(p.data / "native/linux-x64"));
}

}  // namespace
