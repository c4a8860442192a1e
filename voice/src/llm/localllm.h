#pragma once
// The built-in local language-model server: the llama.cpp server program from
// models/llm/runtime, started on a free loopback port for one downloaded GGUF model, kept for
// later requests and stopped when it is no longer wanted. At most one runs. It is this
// program's alone: it takes only requests that carry the random key it was started with, and
// the program talks to the port only once the server it started is the one listening there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "platform/net.h"
#include "platform/process.h"

namespace qorv {

// The single slot of the local server. Its lock is held for a whole start (up to about 240 s with
// the retry); a concurrent caller waits and then reuses the server when it asks for the same
// model. Releasing the slot stops the server.
struct LocalServer {
    explicit LocalServer(std::filesystem::path models_folder);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    const std::filesystem::path models;

    std::mutex lock;  // guards the four members below
    std::optional<platform::Child> child;
    std::string model;
    std::uint16_t port = 0;
    std::string key;  // sent with every request as "Authorization: Bearer <key>"

    // How long a start may take until /health answers 200, and the pause between probes.
    std::chrono::milliseconds ready_budget{120000};
    std::chrono::milliseconds probe_interval{250};
    // Where a port comes from (a test gives one that another listener holds); a port found
    // held by another is given up for the next one, at most `port_tries` times.
    std::function<std::optional<std::uint16_t>(std::string& error)> choose_port =
        platform::free_loopback_port;
    int port_tries = 3;

    // The process id of the running server, if one is stored (takes the lock).
    std::optional<std::int64_t> running_pid();
};

// Names of the downloaded local models: folders below models/llm (not links, not "runtime")
// that hold a GGUF file, in byte order. Empty when there are none or the folder is unreadable.
std::vector<std::string> list_local_models(const std::filesystem::path& models);

// models/llm/server.log, the server's output, emptied at each start.
std::filesystem::path server_log_path(const std::filesystem::path& models);

// models/llm/server.key: the key the server reads at its start, the user's alone and removed
// once the server has started (or failed to).
std::filesystem::path server_key_path(const std::filesystem::path& models);

// Worker threads for the server: 0 processors reported gives 4, otherwise 2 to 8.
int local_server_threads(unsigned processors);
int local_server_threads();

// The server's command line after the program; `full` adds the three options that older builds
// refuse. The key goes in a file, never on the command line, which every local user can read.
std::vector<std::string> llama_server_args(const std::filesystem::path& model_file,
                                           std::uint16_t port, int threads, bool full,
                                           const std::filesystem::path& key_file);

// The engine's files are no longer those installed: it is not started. A new "Pobierz" of a text
// model fetches the engine again.
inline constexpr const char* kChangedEngineText =
    "silnik llama.cpp zmienił się od instalacji, więc go nie uruchamiam; usuń model w Katalogu "
    "i pobierz go ponownie";

// Where the running server answers and the key it wants.
struct LocalEndpoint {
    std::string base_url;  // "http://127.0.0.1:<port>/v1"
    std::string key;
};

// Reuses the running server when it serves `model`, is alive and still holds its port,
// otherwise replaces it; the engine is started only while its files are those installed. After a
// failure the slot is empty and no child is left running.
Result<LocalEndpoint> ensure_local_server(LocalServer& server, const std::string& model,
                                          int threads);

// Stops and forgets the running server, if any. Never fails.
void stop_local_server(LocalServer& server);

// Starts the program from its own folder, stdin from the null device, output into server.log,
// with `key` written to server.key for it.
Result<platform::Child> spawn_llama_server(const std::filesystem::path& models,
                                           const std::filesystem::path& program,
                                           const std::filesystem::path& model_file,
                                           std::uint16_t port, int threads, bool full,
                                           const std::string& key);

// How a wait for the server ended.
enum class ServerWait {
    Ready,      // the child listens on the port and /health answered 200 to the key
    PortTaken,  // another process listens on the port: it is never sent a request
    Failed,
};
struct ServerWaitResult {
    ServerWait end = ServerWait::Failed;
    std::optional<Error> error;
};

// Every `probe_interval`: once the child itself listens on the port, probes /health with the key
// until it answers 200. Fails when the child exits (with its status and the last three lines of
// server.log) or the budget runs out (child killed).
ServerWaitResult wait_server_ready(const LocalServer& server, platform::Child& child,
                                   std::uint16_t port, const std::string& key);

// The last `count` lines of a log text, newest first, joined with " | ".
std::string last_log_lines(const std::string& text, std::size_t count);

// The start-up pre-start: the given model when it is downloaded, else the first local one; no
// local models, nothing. A failure is logged as a warning and dropped.
void prestart_local_server(LocalServer& server, const std::string& model);

}  // namespace qorv
