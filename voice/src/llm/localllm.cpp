/*
 * Keeps at most one llama-server child per LocalServer and hands out its address and key.
 * ensure_local_server holds the lock from the first check to the end of a start, so callers
 * arriving together wait for one start and share its result when they want the same model. A start
 * runs through start_server, which picks a port and a key, launches the program with
 * spawn_llama_server and lets wait_server_ready prove that this child answers on that port. Only
 * then are child, model, port and key stored, and they describe a server only while child is set.
 */
#include "llm/localllm.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/installed_code.h"
#include "net/http.h"
#include "log.h"
#include "platform/net.h"
#include "unicode.h"

namespace qorv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "qorv_voice::localllm";
constexpr const char* kPortError = "nie udało się otworzyć portu dla modelu na tym komputerze";

std::string base_address(std::uint16_t port) {
    // The loopback address matches the --host argument in llama_server_args; the two must change
    // together.
    return "http://127.0.0.1:" + std::to_string(port) + "/v1";
}

// 256 random bits in hexadecimal, a new key for each start.
std::string new_key() {
    std::random_device random;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    // Eight words of 32 bits, eight digits each, make a key of 64 characters.
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = random();
        // Goes from the top four bits down, so leading zeros are kept and the length of the key
        // never varies.
        for (int shift = 28; shift >= 0; shift -= 4) key += kDigits[(word >> shift) & 0xf];
    }
    return key;
}

// A server started and proven on its port.
struct Started {
    platform::Child child;
    std::uint16_t port = 0;
    std::string key;
};

// Kills and reaps; failures of either step are of no further use to anyone.
void end_child(std::optional<platform::Child>& child) {
    if (!child) return;
    child->kill();
    // On POSIX a killed child stays as a zombie until it is waited for, so the kill alone is not
    // enough.
    child->wait();
    child.reset();
}

std::string read_log_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // This text ends up in an error message; a log that is not valid UTF-8 is left out whole
    // rather than passed on broken.
    return unicode::is_valid_utf8(text) ? text : std::string();
}

}  // namespace

LocalServer::LocalServer(fs::path models_folder) : models(std::move(models_folder)) {}

LocalServer::~LocalServer() { stop_local_server(*this); }

std::optional<std::int64_t> LocalServer::running_pid() {
    // ensure_local_server keeps this lock through a whole start, so the call can wait as long as a
    // model takes to load.
    std::lock_guard<std::mutex> guard(lock);
    if (!child) return std::nullopt;
    return child->id();
}

std::vector<std::string> list_local_models(const fs::path& models) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing "llm" folder sets ec and gives an empty list, the normal state before the first
    // download.
    fs::directory_iterator it(models / "llm", ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // symlink_status does not follow links, so a link to a folder is not listed as a model.
        auto st = it->symlink_status(ec);
        if (ec || !fs::is_directory(st)) continue;
        std::string name = it->path().filename().string();
        if (name == "runtime") continue;
        // A folder counts as a model only when llm_model_path finds its file, the same lookup
        // ensure_local_server makes before a start.
        if (!llm_model_path(models, name)) continue;
        out.push_back(std::move(name));
    }
    // Directory order is unspecified, and callers fall back to the first entry, so sorting keeps
    // that choice the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

fs::path server_log_path(const fs::path& models) { return llm_server_log(models); }

fs::path server_key_path(const fs::path& models) { return models / "llm" / "server.key"; }

int local_server_threads(unsigned processors) {
    // A count of 0 gives 4 threads; otherwise the count is held between 2 and 8, so 1 becomes 2, 6
    // stays 6 and 32 becomes 8.
    if (processors == 0) return 4;
    return static_cast<int>(std::clamp(processors, 2u, 8u));
}

int local_server_threads() { return local_server_threads(platform::processor_count()); }

// The key is handed over as a file because other processes on the machine can often read a
// program's command line.
std::vector<std::string> llama_server_args(const fs::path& model_file, std::uint16_t port,
                                           int threads, bool full, const fs::path& key_file) {
    std::vector<std::string> args = {"-m",
                                     model_file.string(),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port),
                                     "-c",
                                     "4096",
                                     "-t",
                                     std::to_string(threads),
                                     "--api-key-file",
                                     key_file.string()};
    // Extra options that an engine build may reject; ensure_local_server tries again without them
    // when the first start fails.
    if (full) {
        args.insert(args.end(), {"--jinja", "--reasoning-budget", "0", "--no-webui"});
    }
    return args;
}

Result<platform::Child> spawn_llama_server(const fs::path& models, const fs::path& program,
                                           const fs::path& model_file, std::uint16_t port,
                                           int threads, bool full, const std::string& key) {
    const fs::path key_file = server_key_path(models);
    // The file must be complete before the program starts, because the server reads its key from
    // it. Removing it afterwards is left to start_server.
    if (auto written = write_file_atomic(key_file, key + "\n"); !written)
        return Error(written.error)
            .context(
                "nie udało się uruchomić silnika llama.cpp, pobierz model ponownie w Katalogu");
    platform::SpawnSpec spec;
    spec.program = program;
    spec.args = llama_server_args(model_file, port, threads, full, key_file);
    spec.working_dir = program.parent_path();
    // wait_server_ready reads this file back to explain a server that has exited.
    spec.output_file = server_log_path(models);
    auto started = platform::spawn_process(spec);
    // The system's words (in the C locale, English) stay below, for the log.
    if (!started.child)
        return Error(started.error)
            .context(
                "nie udało się uruchomić silnika llama.cpp, pobierz model ponownie w Katalogu");
    return std::move(*started.child);
}

// Joins the last lines with the newest first: for "a\nb\r\nc" and a count of 2 the result is "c |
// b". Empty lines inside the text use up the count as well.
std::string last_log_lines(const std::string& text, std::size_t count) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        // After a final newline rest is empty and the loop ends, so no empty last line is
        // recorded.
        rest.remove_prefix(nl + 1);
    }
    std::string out;
    std::size_t taken = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && taken < count; ++it, ++taken) {
        if (taken) out += " | ";
        out += *it;
    }
    return out;
}

// Returns with the child running only for Ready. In the other cases it has exited or been killed
// but may not be reaped yet; start_server does that through end_child.
ServerWaitResult wait_server_ready(const LocalServer& server, platform::Child& child,
                                   std::uint16_t port, const std::string& key) {
    http::Request probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    probe.header("Authorization", "Bearer " + key);
    probe.connect_timeout = std::chrono::seconds(30);
    // Keeps a single probe short, so one that gets no answer overruns the ready budget by little.
    probe.total_timeout = std::chrono::seconds(2);
    probe.body_cap = 64 * 1024;
    auto start = std::chrono::steady_clock::now();
    auto failed = [](Error e) { return ServerWaitResult{ServerWait::Failed, std::move(e)}; };
    for (;;) {
        // Looked up before the exit check on purpose: a server that cannot bind a taken port quits
        // by itself, and seeing that exit first would report Failed, which ends the search,
        // instead of PortTaken, which moves on to another port.
        const auto holder = platform::tcp_port_holder(child.id(), port);
        if (holder == platform::PortHolder::Another) {
            child.kill();
            return {ServerWait::PortTaken,
                    Error("another process listens on port " + std::to_string(port))};
        }
        if (auto exited = child.try_wait()) {
            std::string lines = last_log_lines(read_log_text(server_log_path(server.models)), 3);
            return failed(Error("silnik modelu zakończył pracę (" +
                                platform::exit_status_text(*exited) + "): " + lines));
        }
        // Nothing goes to the port before the server we started is the one listening there.
        if (holder == platform::PortHolder::Process) {
            auto r = http::send(probe);
            // Any other outcome means not ready yet; llama-server answers 503 while the model is
            // still loading.
            if (r && r.status() == 200) return {ServerWait::Ready, std::nullopt};
        }
        // Checked after the probe, so even a very small budget allows one full attempt. The steady
        // clock keeps changes of the system time out of the measurement.
        if (std::chrono::steady_clock::now() - start > server.ready_budget) {
            child.kill();
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(server.ready_budget);
            return failed(Error("model nie wczytał się w " + std::to_string(secs.count()) + " s"));
        }
        std::this_thread::sleep_for(server.probe_interval);
    }
}

namespace {

// One start with a new key, on a port another process does not hold: a port found taken is
// given up for the next one. `final` tells a failure that other options would not mend (no
// port, a program that does not start).
Result<Started> start_server(LocalServer& server, const fs::path& program,
                             const fs::path& model_file, int threads, bool full, bool& final) {
    // Set first, so that each early return below counts as final; only a server that started and
    // then failed clears it.
    final = true;
    std::optional<Error> taken;
    // At least one pass runs even if port_tries is 0 or negative. The loop can only end by itself
    // after a taken port, so taken holds an error at the return below.
    for (int attempt = 0; attempt < std::max(1, server.port_tries); ++attempt) {
        std::string port_error;
        auto port = server.choose_port(port_error);
        if (!port) return Error(port_error).context(kPortError);
        std::string key = new_key();
        auto spawned =
            spawn_llama_server(server.models, program, model_file, *port, threads, full, key);
        std::error_code ec;
        if (!spawned) {
            // The key file is removed whether the start worked or not, so it is left in the folder
            // no longer than one attempt.
            fs::remove(server_key_path(server.models), ec);
            return spawned.error();
        }
        std::optional<platform::Child> child(std::move(*spawned));
        ServerWaitResult ready = wait_server_ready(server, *child, *port, key);
        fs::remove(server_key_path(server.models), ec);  // read by now, or of no more use
        if (ready.end == ServerWait::Ready)
            return Started{std::move(*child), *port, std::move(key)};
        // Reaped before the next attempt, so two servers of this object never run side by side.
        end_child(child);
        if (ready.end == ServerWait::Failed) {
            // The program ran but did not become ready, which other options may mend, so the
            // caller may retry.
            final = false;
            return *ready.error;
        }
        qlog::warn(kTarget, "llama-server: {}; trying another port", ready.error->chain());
        taken = std::move(ready.error);
    }
    return taken->context(kPortError);
}

}  // namespace

Result<LocalEndpoint> ensure_local_server(LocalServer& server, const std::string& model,
                                          int threads) {
    std::lock_guard<std::mutex> guard(server.lock);
    if (server.child) {
        // Reuse needs the same model, a child that has not exited and a port still held by that
        // child; the last keeps the key and the text from going to another program on that port. A
        // different thread count alone does not cause a restart.
        if (server.model == model && !server.child->try_wait() &&
            platform::tcp_port_holder(server.child->id(), server.port) ==
                platform::PortHolder::Process)
            return LocalEndpoint{base_address(server.port), server.key};
        // The old server ends before the new model is looked up, so a request for a model that is
        // not downloaded also leaves none running.
        end_child(server.child);
        server.model.clear();
        server.port = 0;
        server.key.clear();
    }

    auto model_file = llm_model_path(server.models, model);
    if (!model_file)
        return Error("model " + model + " nie jest pobrany (Katalog → Modele tekstowe)");
    auto program = llm_runtime_dir(server.models);
    if (!program) return Error("brak silnika llama.cpp, pobierz model ponownie w Katalogu");
    // Runs before each new start and ahead of the launch, so changed engine files are refused
    // before they are executed. A reused server is not checked again.
    if (auto intact = check_installed_files(llm_runtime_folder(server.models)); !intact)
        return Error(intact.error().chain()).context(kChangedEngineText);

    bool final = false;
    auto started = start_server(server, *program, *model_file, threads, true, final);
    if (!started) {
        // No port or a program that cannot be launched would fail the same way with fewer options,
        // so the retry is skipped.
        if (final) return started.error();
        qlog::warn(kTarget, "llama-server: {}; retrying with basic options",
                   started.error().chain());
        // A server that timed out is retried as well, so a model that never loads can take twice
        // the ready budget before the error returns.
        started = start_server(server, *program, *model_file, threads, false, final);
        if (!started) return started.error();
    }
    server.child = std::move(started->child);
    server.model = model;
    server.port = started->port;
    server.key = std::move(started->key);
    qlog::info(kTarget, "llama-server ready on port {} with {}", server.port, model);
    return LocalEndpoint{base_address(server.port), server.key};
}

void stop_local_server(LocalServer& server) {
    std::lock_guard<std::mutex> guard(server.lock);
    // Waits for a start in progress, since ensure_local_server holds the same lock.
    std::optional<platform::Child> child = std::move(server.child);
    // A moved-from optional still counts as set, so without the reset later calls would treat the
    // empty handle as a running server.
    server.child.reset();
    if (child) {
        end_child(child);
        server.model.clear();
        server.key.clear();
    }
}

void prestart_local_server(LocalServer& server, const std::string& model) {
    auto local = list_local_models(server.models);
    if (local.empty()) return;
    // The same choice as in run_mode_llm, so the first dictation finds its model already loaded
    // instead of forcing a restart.
    std::string chosen =
        std::find(local.begin(), local.end(), model) != local.end() ? model : local.front();
    auto r = ensure_local_server(server, chosen, local_server_threads());
    // Only logged: the dictation itself calls ensure_local_server again and shows the user an
    // error if that fails too.
    if (!r) qlog::warn("qorv_voice", "local server pre-start: {}", r.error().chain());
}

}  // namespace qorv
