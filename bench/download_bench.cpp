// Download throughput from a loopback server and unpacking speed, each beside the standard tool
// on the same file (curl -o, tar xjf). Run: target/bench/download_bench [MB] (default 200).
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/download.h"
#include "net/unpack.h"

namespace fs = std::filesystem;

namespace {

// Wall time on the steady clock, so a clock adjustment can't distort it. For a command started
// through run() it includes the fork, exec and wait.
double seconds_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns the command's exit code, or -1 if a signal ended it. A command that can't be executed
// shows up as 127, the shell's convention.
int run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        // _exit leaves the child without running the exit handlers or flushing the stdio buffers
        // it copied from the parent.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? std::stoul(argv[1]) : 200;
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "qorv-dl-bench-XXXXXX").string();
    fs::path dir = mkdtemp(tmpl.data());

    std::string body(mb * 1048576, '\0');
    // The fixed seed gives the same bytes in each run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    unsigned x = 12345;
    for (auto& c : body) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    httplib::Server srv;
    srv.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    // Binding before the thread starts makes the port known for the URL.
    int port = srv.bind_to_any_port("127.0.0.1");
    std::thread th([&] { srv.listen_after_bind(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file";

    // The best run counts; the huge start value loses to the first real time.
    double ours = 1e9, curl = 1e9;
    for (int i = 0; i < 3; ++i) {
        fs::remove(dir / "a");
        ours = std::min(
            ours, seconds_of([&] { qorv::download_file(url, dir / "a", 1, nullptr, nullptr); }));
        fs::remove(dir / "b");
        curl = std::min(curl, seconds_of([&] {
                            run({"curl", "-s", "-o", (dir / "b").string(), url});
                        }));
    }
    // The ratio is curl's time over ours: 0.3 s against 0.2 s prints 1.50, so above 1 means ours
    // is faster.
    std::printf(
        "download %zu MB: ours %.3f s (%.0f MB/s), curl -o %.3f s (%.0f MB/s), ratio %.2f\n", mb,
        ours, mb / ours, curl, mb / curl, curl / ours);
    // stop() makes the listening call return; without it join() would wait forever.
    srv.stop();
    th.join();

    // A tar.bz2 of the same size, made by the standard tool.
    fs::create_directories(dir / "src/model");
    // The temporary stream closes at the end of this statement, so the file is complete before tar
    // reads it.
    std::ofstream(dir / "src/model/blob.bin", std::ios::binary)
        .write(body.data(), static_cast<std::streamsize>(body.size()));
    run({"tar", "cjf", (dir / "m.tar.bz2").string(), "-C", (dir / "src").string(), "model"});
    double unpack_ours = 1e9, unpack_tar = 1e9;
    for (int i = 0; i < 2; ++i) {
        fs::remove_all(dir / "u1");
        fs::create_directories(dir / "u1");
        unpack_ours = std::min(
            unpack_ours, seconds_of([&] { qorv::unpack_tar_bz2(dir / "m.tar.bz2", dir / "u1"); }));
        // Emptying the target stays outside the timed part.
        fs::remove_all(dir / "u2");
        fs::create_directories(dir / "u2");
        unpack_tar = std::min(
            unpack_tar, seconds_of([&] {
                run({"tar", "xjf", (dir / "m.tar.bz2").string(), "-C", (dir / "u2").string()});
            }));
    }
    std::printf("unpack %zu MB tar.bz2: ours %.3f s, tar xjf %.3f s, ratio %.2f\n", mb, unpack_ours,
                unpack_tar, unpack_tar / unpack_ours);
    fs::remove_all(dir);
    return 0;
}
