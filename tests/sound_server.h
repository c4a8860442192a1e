#pragma once
// A private PulseAudio server for one test: a null sink as the default output and a source that
// hears that sink, so that what is played can be recorded. The sink never rewinds: a rewind (a
// new stream played at once) reaches its monitor and drops what the recording has not yet read,
// more the longer its buffers, which no microphone does. Not started when a server already
// runs (then the machine's own devices are used as they are) or PulseAudio is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace testutil {

inline pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline bool run_ok(const std::vector<std::string>& argv) { return run_process(argv).status == 0; }

// A private PulseAudio server for this test, stopped with it.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        if (!fs::exists("/usr/bin/pulseaudio") || !fs::exists("/usr/bin/pactl")) return;
        if (run_ok({"/usr/bin/pactl", "info"})) return;  // a server already runs: use it as it is
        const fs::path runtime = dir_.path() / "run";
        fs::create_directories(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", dir_.path().c_str(), 1);
        if (start()) sink_ = "qorv_test_sink";
    }
    ~PrivateSoundServer() { stop(); }
    // The sink whose sound the default source hears; empty when this test did not set one up.
    const std::string& sink() const { return sink_; }

    // The default source: the one that hears the sink, or a silent one clocked as a microphone
    // is, which hands over one block per fragment asked for (the sink's monitor hands over
    // 50 ms blocks whatever the fragment, so a client's wake-ups there say nothing of a
    // microphone's).
    enum class Microphone { HearsTheSink, Quiet };
    bool use(Microphone m) {
        if (sink_.empty()) return false;
        return run_ok({"/usr/bin/pactl", "set-default-source",
                       m == Microphone::Quiet ? "qorv_quiet_mic" : "qorv_test_mic"});
    }

    // Stops the server and starts it again, as an update or a user restarts theirs.
    bool restart() {
        if (sink_.empty()) return false;
        stop();
        return start();
    }

private:
    bool start() {
        pid_ = spawn({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "-L", "module-native-protocol-unix",
                      "-L", "module-null-sink sink_name=qorv_test_sink norewinds=1",
                      "-L", "module-remap-source source_name=qorv_test_mic master=qorv_test_sink.monitor",
                      "-L", "module-null-source source_name=qorv_quiet_mic"});
        bool up = false;
        for (int i = 0; i < 100 && pid_ > 0 && !up; ++i) {
            up = run_ok({"/usr/bin/pactl", "info"});
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!up) return false;
        run_ok({"/usr/bin/pactl", "set-default-source", "qorv_test_mic"});
        run_ok({"/usr/bin/pactl", "set-default-sink", "qorv_test_sink"});
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::string sink_;
};

}  // namespace testutil
