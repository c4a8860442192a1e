#include "llm/localllm.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/data_dir.h"
#include "base/installed_code.h"
#include "net/http.h"
#include "log.h"
#include "platform/net.h"
#include "unicode.h"

namespace qorv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "qorv_voice::localllm";

std::string base_address(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/v1";
}

// Kills and reaps; failures of either step are of no further use to anyone.
void end_child(std::optional<platform::Child>& child) {
    if (!child) return;
    child->kill();
    child->wait();
    child.reset();
}

std::string read_log_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    return unicode::is_valid_utf8(text) ? text : std::string();
}

}  // namespace

LocalServer::LocalServer(fs::path models_folder) : models(std::move(models_folder)) {}

LocalServer::~LocalServer() { stop_local_server(*this); }

std::optional<std::int64_t> LocalServer::running_pid() {
    std::lock_guard<std::mutex> guard(lock);
    if (!child) return std::nullopt;
    return child->id();
}

std::vector<std::string> list_local_models(const fs::path& models) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(models / "llm", ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        auto st = it->symlink_status(ec);
        if (ec || !fs::is_directory(st)) continue;
        std::string name = it->path().filename().string();
        if (name == "runtime") continue;
        if (!llm_model_path(models, name)) continue;
        out.push_back(std::move(name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

fs::path server_log_path(const fs::path& models) { return llm_server_log(models); }

int local_server_threads(unsigned processors) {
    if (processors == 0) return 4;
    return static_cast<int>(std::clamp(processors, 2u, 8u));
}

int local_server_threads() { return local_server_threads(platform::processor_count()); }

std::vector<std::string> llama_server_args(const fs::path& model_file, std::uint16_t port,
                                           int threads, bool full) {
    std::vector<std::string> args = {"-m",   model_file.string(),   "--host",
                                     "127.0.0.1", "--port", std::to_string(port),
                                     "-c",   "4096",                "-t",
                                     std::to_string(threads)};
    if (full) {
        args.insert(args.end(), {"--jinja", "--reasoning-budget", "0", "--no-webui"});
    }
    return args;
}

Result<platform::Child> spawn_llama_server(const fs::path& models, const fs::path& program,
                                           const fs::path& model_file, std::uint16_t port,
                                           int threads, bool full) {
    platform::SpawnSpec spec;
    spec.program = program;
    spec.args = llama_server_args(model_file, port, threads, full);
    spec.working_dir = program.parent_path();
    spec.output_file = server_log_path(models);
    auto started = platform::spawn_process(spec);
    // The system's words (in the C locale, English) stay below, for the log.
    if (!started.child)
        return Error(started.error)
            .context("nie udało się uruchomić silnika llama.cpp, pobierz model ponownie w Katalogu");
    return std::move(*started.child);
}

std::string last_log_lines(const std::string& text, std::size_t count) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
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

Status wait_server_ready(const LocalServer& server, platform::Child& child, std::uint16_t port) {
    http::Request probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    probe.connect_timeout = std::chrono::seconds(30);
    probe.total_timeout = std::chrono::seconds(2);
    probe.body_cap = 64 * 1024;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (auto exited = child.try_wait()) {
            std::string lines = last_log_lines(read_log_text(server_log_path(server.models)), 3);
            return Error("silnik modelu zakończył pracę (" + platform::exit_status_text(*exited) +
                         "): " + lines);
        }
        auto r = http::send(probe);
        if (r && r.status() == 200) return ok_status();
        if (std::chrono::steady_clock::now() - start > server.ready_budget) {
            child.kill();
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(server.ready_budget);
            return Error("model nie wczytał się w " + std::to_string(secs.count()) + " s");
        }
        std::this_thread::sleep_for(server.probe_interval);
    }
}

Result<std::string> ensure_local_server(LocalServer& server, const std::string& model,
                                        int threads) {
    std::lock_guard<std::mutex> guard(server.lock);
    if (server.child) {
        if (server.model == model && !server.child->try_wait()) return base_address(server.port);
        end_child(server.child);
        server.model.clear();
        server.port = 0;
    }

    auto model_file = llm_model_path(server.models, model);
    if (!model_file)
        return Error("model " + model + " nie jest pobrany (Katalog → Modele tekstowe)");
    auto program = llm_runtime_dir(server.models);
    if (!program) return Error("brak silnika llama.cpp, pobierz model ponownie w Katalogu");
    if (auto intact = check_installed_files(llm_runtime_folder(server.models)); !intact)
        return Error(intact.error().chain()).context(kChangedEngineText);

    std::string port_error;
    auto port = platform::free_loopback_port(port_error);
    if (!port)
        return Error(port_error).context("nie udało się otworzyć portu dla modelu na tym komputerze");

    auto first = spawn_llama_server(server.models, *program, *model_file, *port, threads, true);
    if (!first) return first.error();
    std::optional<platform::Child> child(std::move(*first));
    auto ready = wait_server_ready(server, *child, *port);
    if (!ready) {
        qlog::warn(kTarget, "llama-server: {}; retrying with basic options", ready.error().chain());
        end_child(child);
        auto second =
            spawn_llama_server(server.models, *program, *model_file, *port, threads, false);
        if (!second) return second.error();
        child.emplace(std::move(*second));
        ready = wait_server_ready(server, *child, *port);
        if (!ready) {
            end_child(child);
            return ready.error();
        }
    }
    server.child = std::move(child);
    server.model = model;
    server.port = *port;
    qlog::info(kTarget, "llama-server ready on port {} with {}", *port, model);
    return base_address(*port);
}

void stop_local_server(LocalServer& server) {
    std::lock_guard<std::mutex> guard(server.lock);
    std::optional<platform::Child> child = std::move(server.child);
    server.child.reset();
    if (child) {
        end_child(child);
        server.model.clear();
    }
}

void prestart_local_server(LocalServer& server, const std::string& model) {
    auto local = list_local_models(server.models);
    if (local.empty()) return;
    std::string chosen =
        std::find(local.begin(), local.end(), model) != local.end() ? model : local.front();
    auto r = ensure_local_server(server, chosen, local_server_threads());
    if (!r) qlog::warn("qorv_voice", "local server pre-start: {}", r.error().chain());
}

}  // namespace qorv
