// needs:
// PortAudio's start-up probes every host API. On a machine without a sound card, a sound server
// or a JACK server, ALSA and JACK would fill standard error with their complaints before the
// program's first line; they go into the log at debug level instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/portaudio_system.h"
#include "log_capture.h"
#include "test_util.h"

namespace {

// Standard error of this process into a file while the object lives.
class StderrToFile {
  public:
    explicit StderrToFile(const std::filesystem::path& file) : saved_(dup(2)) {
        std::fflush(stderr);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

  private:
    int saved_;
};

TEST(AudioLog, BackendMessagesGoToTheDebugLogNotToStandardError) {
    testutil::TempDir dir;
    // No sound server for this process, and no JACK server either.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str(), 1);
    const auto err_file = dir / "stderr.txt";
    testutil::LogCapture logs("debug");
    {
        StderrToFile redirect(err_file);
        auto acquired = audio::PortAudioSystem::acquire();
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<audio::PortAudioSystem>>(acquired));
    }
    const std::string err = testutil::read_file(err_file);
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find("jack"), std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find("Jack"), std::string::npos) << err.substr(0, 2000);
    // JACK always complains when no JACK server runs; its words are in the log, one per record.
    const auto jack = logs.matching("DEBUG varnel_core::audio] JACK: ");
    EXPECT_FALSE(jack.empty());
    EXPECT_TRUE(logs.any_contains("JACK: jack server is not running or cannot be started"));
}

}  // namespace
