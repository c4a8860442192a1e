// A stand-in for the llama.cpp server in tests. It takes the same command line, prints what it was
// given, and behaves as the first line of the model file says:
//   serve [load_ms]   answer /health with 503 for load_ms, then 200; serve chat completions
//   late [load_ms]    load first, listening only after load_ms, then serve
//   crash             print four lines and exit with code 3 at once
//   refuse-full       exit with code 1 when given --reasoning-budget, else serve
//   hang              accept connections and never answer
//   silent            never listen at all
//   stay              serve, and do not end when the parent goes away
// Given --api-key KEY or --api-key-file FILE (a key a line, read at the start), it answers every
// request but /health with 401 unless it carries "Authorization: Bearer <a key>", as the real
// server does. It ends by itself when its parent goes away (unless told to stay) or after five
// minutes.
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void watch_parent(pid_t parent, bool follow_parent) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if ((follow_parent && getppid() != parent) ||
            std::chrono::steady_clock::now() - start > std::chrono::minutes(5))
            std::_Exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t parent = getppid();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string model, host, port_text, threads;
    std::vector<std::string> keys;
    bool full = false;
    for (size_t i = 0; i < args.size(); ++i) {
        auto next = [&] { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (args[i] == "-m")
            model = next();
        else if (args[i] == "--host")
            host = next();
        else if (args[i] == "--port")
            port_text = next();
        else if (args[i] == "-t")
            threads = next();
        else if (args[i] == "--reasoning-budget")
            full = true;
        else if (args[i] == "--api-key")
            keys.push_back(next());
        else if (args[i] == "--api-key-file") {
            std::ifstream key_file(next());
            if (!key_file) {
                std::fprintf(stderr, "error: cannot read the API key file\n");
                return 1;
            }
            for (std::string line; std::getline(key_file, line);)
                if (!line.empty()) keys.push_back(line);
        }
    }

    std::printf("args:");
    for (const auto& a : args) std::printf(" [%s]", a.c_str());
    std::printf("\n");
    char cwd[4096] = {0};
    if (getcwd(cwd, sizeof cwd)) std::printf("cwd: %s\n", cwd);
    char in[4096] = {0};
    if (readlink("/proc/self/fd/0", in, sizeof in - 1) > 0) std::printf("stdin: %s\n", in);
    std::fprintf(stderr, "pid: %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);

    std::ifstream f(model);
    std::string behaviour;
    long load_ms = 0;
    f >> behaviour >> load_ms;
    if (behaviour.empty()) behaviour = "serve";
    std::thread(watch_parent, parent, behaviour != "stay").detach();

    if (behaviour == "crash") {
        std::printf("loading %s\nerror one\r\nerror two\nfatal: bad magic\n", model.c_str());
        std::fflush(stdout);
        return 3;
    }
    if (behaviour == "refuse-full" && full) {
        std::fprintf(stderr, "error: invalid argument: --reasoning-budget\n");
        return 1;
    }
    if (behaviour == "silent") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    httplib::Server svr;
    if (!keys.empty()) {
        svr.set_pre_routing_handler([&keys](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/health") return httplib::Server::HandlerResponse::Unhandled;
            const std::string auth = req.get_header_value("Authorization");
            for (const auto& k : keys)
                if (auth == "Bearer " + k) return httplib::Server::HandlerResponse::Unhandled;
            res.status = 401;
            res.set_content(
                R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
    }
    auto ready_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(load_ms);
    bool hang = behaviour == "hang";
    svr.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        if (hang) std::this_thread::sleep_for(std::chrono::minutes(10));
        if (std::chrono::steady_clock::now() < ready_at) {
            res.status = 503;
            res.set_content(R"({"error":{"message":"Loading model"}})", "application/json");
            return;
        }
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    svr.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        std::string user;
        if (body.is_object() && body["messages"].is_array() && body["messages"].size() == 2)
            user = body["messages"][1].value("content", "");
        nlohmann::json answer = {
            {"choices",
             {{{"message",
                {{"role", "assistant"},
                 {"content", "  " + user + " [" + body.value("model", "") + " t" + threads +
                                 (full ? " full" : " basic") + "]\n"}}}}}}};
        res.set_content(answer.dump(), "application/json");
    });
    int port = std::atoi(port_text.c_str());
    if (behaviour == "late") std::this_thread::sleep_for(std::chrono::milliseconds(load_ms));
    if (!svr.listen(host.c_str(), port)) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
        return 2;
    }
    return 0;
}
