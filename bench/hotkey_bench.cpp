// Latency of the hotkey path and of the paste, against the X server of DISPLAY (run by hand
// under Xvfb): from a key press that another X client sends through XTest (as the user's keys
// arrive from a VNC server) to the event on the controller channel, and from
// the paste call to the text arriving in the test window. 200 repetitions each; the counters
// are the median and the 95th percentile in milliseconds.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "x11_client.h"
#include "x11_typer.h"
#include "desktop/clipboard_qt.h"
#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "dictation/paste.h"
#include "platform/keyboard.h"

using namespace qorv;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kRepetitions = 200;

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

std::string client_path() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" /
            "x11_test_client")
        .string();
}

void BM_KeyPressToControllerChannel(benchmark::State& state) {
    if (!testutil::have_display()) {
        state.SkipWithError("no X display");
        return;
    }
    auto [htx, hrx] = chan::unbounded<HotkeyEvent>();
    auto [ctx, crx] = chan::unbounded<ControllerCommand>();
    set_hook_sender(htx);
    htx = {};
    std::thread relay(hotkey_relay_thread, std::move(hrx), std::move(ctx));
    install_hotkey_bindings({make_binding(0x78)}, make_binding(0, true, true));  // F9
    auto hook = platform::make_keyboard_hook();
    std::promise<void> ready;
    std::thread keys([&] { keyboard_hook_thread(*hook, {}, [&] { ready.set_value(); }); });
    ready.get_future().wait();
    testutil::XTestTyper user;
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < kRepetitions; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            user.down(0x78);
            auto down = crx.recv_for(std::chrono::seconds(2));
            const auto t1 = std::chrono::steady_clock::now();
            user.up(0x78);
            crx.recv_for(std::chrono::seconds(2));
            if (!down) {
                state.SkipWithError("no event");
                break;
            }
            ms.push_back(Ms(t1 - t0).count());
        }
    }
    hook->stop();
    keys.join();
    set_hook_sender({});
    relay.join();
    if (!ms.empty()) report(state, ms);
}

void BM_PasteToTextInWindow(benchmark::State& state) {
    if (!testutil::have_display()) {
        state.SkipWithError("no X display");
        return;
    }
    static int argc = 1;
    static char name[] = "hotkey_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    testutil::X11TestClient client({}, client_path());
    if (!client.wait_for("ready", 5000)) {
        state.SkipWithError("test window did not start");
        return;
    }
    // Lines of the window with their arrival time, read beside the UI thread.
    std::mutex m;
    std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> lines;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            if (auto l = client.next_line(50)) {
                std::lock_guard lock(m);
                lines.emplace_back(*l, std::chrono::steady_clock::now());
            }
        }
    });
    PasteEnv env;
    env.clipboard = qorv_ui::make_qt_clipboard();
    // The restore waits 400 ms in the program; here it follows at once so runs do not queue.
    env.timing.restore_after = std::chrono::milliseconds(1);
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < kRepetitions; ++i) {
            const std::string text = "dyktat " + std::to_string(i);
            const std::string want = "paste " + testutil::to_hex(text);
            const auto t0 = std::chrono::steady_clock::now();
            std::atomic<bool> done{false};
            std::thread worker([&] {
                paste_text(env, text);
                done = true;
            });
            std::optional<std::chrono::steady_clock::time_point> arrived;
            const auto until = t0 + std::chrono::seconds(3);
            while (!arrived && std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                std::lock_guard lock(m);
                while (!lines.empty()) {
                    auto [l, at] = lines.front();
                    lines.pop_front();
                    if (l == want) arrived = at;
                }
            }
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            worker.join();
            if (!arrived) {
                state.SkipWithError("the text did not arrive");
                break;
            }
            ms.push_back(Ms(*arrived - t0).count());
        }
    }
    stop = true;
    reader.join();
    if (!ms.empty()) report(state, ms);
}

}  // namespace

BENCHMARK(BM_KeyPressToControllerChannel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteToTextInWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
