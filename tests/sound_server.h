#pragma once
// A private sound server for one test (PulseAudio, or PipeWire's pulse server): a null sink as
// the default output and a source that hears that sink, so that what is played can be recorded;
// the microphones can be unplugged and plugged in again, and the sources that clients record
// are listed. The sink never rewinds: a rewind (a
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
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace testutil {

// Starts `argv`; what it prints goes to `log` (appended), or nowhere.
inline pid_t spawn(const std::vector<std::string>& argv, const fs::path& log = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = log.empty() ? std::string("/dev/null") : log.string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Whether a command succeeds; what it prints is not the test's output.
inline bool run_ok(const std::vector<std::string>& argv) {
    return run_process(argv, {}, "/dev/null").status == 0;
}

// The sound server a private one is: PulseAudio, or PipeWire with its session manager and its
// pulse server (which needs the test's D-Bus session).
enum class SoundServerKind { PulseAudio, PipeWire };

// A private sound server for this test, stopped with it.
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio) : kind_(kind) {
        if (!fs::exists("/usr/bin/pactl")) return;
        if (kind == SoundServerKind::PulseAudio && !fs::exists("/usr/bin/pulseaudio")) return;
        if (kind == SoundServerKind::PipeWire &&
            (!fs::exists("/usr/bin/pipewire") || !fs::exists("/usr/bin/wireplumber") ||
             !fs::exists("/usr/bin/pipewire-pulse") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")))
            return;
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
    // Why the server did not come up, with what it said.
    const std::string& why() const { return why_; }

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

    // Which microphones go away: the one that hears the sink, or every one (the server then has
    // only the sink's monitor, which it makes its default source).
    enum class Unplug { HearingMicrophone, EveryMicrophone };
    bool unplug(Unplug which) {
        if (sink_.empty()) return false;
        // The quiet one first: the server's fallback for the hearing one is then the monitor.
        if (which == Unplug::EveryMicrophone && !unload(quiet_module_, "module-null-source"))
            return false;
        return unload(mic_module_, "module-remap-source");
    }
    // The microphone that hears the sink comes back; the server makes it its default again.
    bool plug_in() {
        if (sink_.empty()) return false;
        mic_module_ = load(
            {"module-remap-source", "source_name=qorv_test_mic", "master=qorv_test_sink.monitor"});
        return !mic_module_.empty() && make_default_source("qorv_test_mic");
    }

    // The sources that clients' recording streams record now, by name (the server's own
    // streams, such as the microphone's on the sink's monitor, are left out).
    std::vector<std::string> recorded_by_clients() {
        std::vector<std::string> out;
        for (const auto& [output, source] : client_recordings()) out.push_back(source);
        return out;
    }

    // Moves every client's recording stream to `source`, as a user does in a mixer.
    bool move_client_recordings(const std::string& source) {
        const auto recordings = client_recordings();
        for (const auto& [output, was] : recordings)
            if (!run_ok({"/usr/bin/pactl", "move-source-output", output, source})) return false;
        return !recordings.empty();
    }

    // Stops the server and starts it again, as an update or a user restarts theirs.
    bool restart() {
        if (sink_.empty()) return false;
        stop();
        return start();
    }

  private:
    // The clients' recording streams: each one's index and its source's name.
    std::vector<std::pair<std::string, std::string>> client_recordings() {
        const fs::path outputs = dir_.path() / "outputs", sources = dir_.path() / "sources";
        if (run_process({"/usr/bin/pactl", "list", "short", "source-outputs"}, {}, outputs)
                    .status != 0 ||
            run_process({"/usr/bin/pactl", "list", "short", "sources"}, {}, sources).status != 0)
            return {{"", "(pactl failed)"}};
        auto rows = [](const fs::path& file) {
            std::vector<std::vector<std::string>> out;
            std::istringstream lines(read_file(file));
            for (std::string line; std::getline(lines, line);) {
                std::vector<std::string> f;
                std::size_t at = 0;
                for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos;
                     at = tab + 1)
                    f.push_back(line.substr(at, tab - at));
                f.push_back(line.substr(at));
                out.push_back(std::move(f));
            }
            return out;
        };
        const auto listed = rows(sources);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& f : rows(outputs)) {  // index, source, client, driver, spec
            if (f.size() < 3 || f[2] == "-") continue;
            std::string name = "#" + f[1];
            for (const auto& src : listed)
                if (src.size() > 1 && src[0] == f[1]) name = src[1];
            out.emplace_back(f[0], name);
        }
        return out;
    }

    bool start() {
        if (kind_ == SoundServerKind::PipeWire) return start_pipewire();
        pids_.push_back(
            spawn({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L",
                   "module-null-sink sink_name=qorv_test_sink norewinds=1", "-L",
                   "module-remap-source source_name=qorv_test_mic master=qorv_test_sink.monitor",
                   "-L", "module-null-source source_name=qorv_quiet_mic"}));
        if (pids_.back() <= 0 || !within_patience([] {
                return run_ok({"/usr/bin/pactl", "info"});
            }))
            return false;
        run_ok({"/usr/bin/pactl", "set-default-source", "qorv_test_mic"});
        run_ok({"/usr/bin/pactl", "set-default-sink", "qorv_test_sink"});
        return true;
    }

    // PipeWire, its session manager once its socket is there, and its pulse server; then the
    // same sink and microphones as PulseAudio's, made through the pulse server (a virtual
    // source stands for the quiet one).
    bool start_pipewire() {
        const fs::path socket = dir_.path() / "run" / "pipewire-0";
        const fs::path log = dir_.path() / "pipewire.log";
        pids_.push_back(spawn({"/usr/bin/pipewire"}, log));
        if (!within_patience([&] { return fs::exists(socket); }))
            return failed("pipewire made no socket", log);
        pids_.push_back(spawn({"/usr/bin/wireplumber"}, log));
        // The pulse server's folder made first: pactl, asking meanwhile, makes it too, and the
        // pulse server that finds it made between its look and its mkdir gives up ("File exists").
        std::error_code ec;
        fs::create_directories(dir_.path() / "run" / "pulse", ec);
        fs::permissions(dir_.path() / "run" / "pulse", fs::perms::owner_all, ec);
        pids_.push_back(spawn({"/usr/bin/pipewire-pulse"}, log));
        if (!within_patience([] { return run_ok({"/usr/bin/pactl", "info"}); }))
            return failed("the pulse server never answered", log);
        if (load({"module-null-sink", "sink_name=qorv_test_sink"}).empty())
            return failed("no null sink", log);
        mic_module_ = load(
            {"module-remap-source", "source_name=qorv_test_mic", "master=qorv_test_sink.monitor"});
        quiet_module_ = load(
            {"module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=qorv_quiet_mic"});
        if (mic_module_.empty() || quiet_module_.empty()) return failed("no microphones", log);
        if (!run_ok({"/usr/bin/pactl", "set-default-sink", "qorv_test_sink"}))
            return failed("the sink was not made the default", log);
        if (!make_default_source("qorv_test_mic"))
            return failed("the microphone was not made the default", log);
        return true;
    }
    // Notes which step failed, with what the servers said.
    bool failed(const std::string& step, const fs::path& log) {
        why_ = step + "; the servers said:\n" + read_file(log);
        return false;
    }

    // Whether `done` comes true within the suite's patience (a busy machine starts a server in
    // seconds), looked at every 50 ms.
    template <typename Done>
    static bool within_patience(Done done) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    // Loads a module through the server's pulse interface; its index, empty on failure.
    std::string load(std::vector<std::string> module) {
        module.insert(module.begin(), {"/usr/bin/pactl", "load-module"});
        const fs::path out = dir_.path() / "module";
        if (run_process(module, {}, out).status != 0) return {};
        std::string index = read_file(out);
        while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
        return index;
    }
    // A module of ours by its index, or PulseAudio's own by its name.
    static bool unload(const std::string& index, const char* name) {
        return run_ok(
            {"/usr/bin/pactl", "unload-module", index.empty() ? std::string(name) : index});
    }
    // Sets the default source and waits until the server says so (PipeWire's session manager
    // takes it up a moment later).
    bool make_default_source(const std::string& name) {
        if (!run_ok({"/usr/bin/pactl", "set-default-source", name})) return false;
        const fs::path out = dir_.path() / "default";
        return within_patience([&] {
            return run_process({"/usr/bin/pactl", "get-default-source"}, {}, out).status == 0 &&
                   read_file(out).rfind(name, 0) == 0;
        });
    }

    void stop() {
        // The pulse server first, the session manager, then PipeWire itself.
        for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            int st = 0;
            waitpid(*pid, &st, 0);
        }
        pids_.clear();
    }

    SoundServerKind kind_;
    TempDir dir_;
    std::vector<pid_t> pids_;
    std::string sink_, why_;
    // PipeWire's microphones by their modules' indices (PulseAudio's go by their names).
    std::string mic_module_, quiet_module_;
};

}  // namespace testutil
