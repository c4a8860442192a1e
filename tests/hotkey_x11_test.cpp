// needs:
// The keyboard hook against the real X server: a bound chord is taken from the focused window,
// an unbound one reaches it, and a lost display ends the hook thread with an error.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <future>
#include <thread>

#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "platform/keyboard.h"
#include "test_util.h"
#include "x11_client.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kCtrl = 0x11, kShift = 0x10, kSpace = 0x20;

struct HookRun {
    std::unique_ptr<platform::KeyboardHook> hook =
        platform::make_keyboard_hook({.treat_injected_as_physical = true});
    chan::Receiver<ControllerCommand> commands;
    std::thread keys, relay;
    std::promise<void> ready;
    std::vector<std::string> problems;
    std::mutex problems_mutex;

    HookRun() {
        auto [htx, hrx] = chan::unbounded<HotkeyEvent>();
        auto [ctx, crx] = chan::unbounded<ControllerCommand>();
        commands = std::move(crx);
        set_hook_sender(htx);
        relay = std::thread(hotkey_relay_thread, std::move(hrx), std::move(ctx));
        keys = std::thread([this] {
            keyboard_hook_thread(
                *hook,
                [this](const StatusNotice& n) {
                    std::lock_guard lock(problems_mutex);
                    problems.push_back(n.text);
                },
                [this] { ready.set_value(); });
        });
    }
    bool wait_ready() { return ready.get_future().wait_for(3s) == std::future_status::ready; }
    ~HookRun() {
        hook->stop();
        keys.join();
        set_hook_sender({});  // the relay ends when the hook channel has no sender left
        relay.join();
    }
    std::vector<std::string> events(std::chrono::milliseconds wait) {
        std::vector<std::string> out;
        while (auto c = commands.recv_for(wait)) out.push_back(describe(*c));
        return out;
    }
};

void type(platform::KeyInput& in, std::initializer_list<std::pair<char, std::uint32_t>> keys) {
    for (auto [dir, vk] : keys) {
        auto err = dir == 'd' ? in.key_down(vk) : in.key_up(vk);
        ASSERT_FALSE(err) << *err;
        std::this_thread::sleep_for(15ms);
    }
}

bool saw(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

TEST(HotkeyX11, BoundChordIsSwallowedUnboundReachesTheWindow) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));
    install_hotkey_bindings({make_binding(kSpace, true)}, make_binding(0, true, true));
    HookRun run;
    ASSERT_TRUE(run.wait_ready());
    auto input = platform::make_key_input();
    ASSERT_TRUE(input.input) << input.error;

    type(*input.input, {{'d', kCtrl}, {'d', kSpace}, {'u', kSpace}, {'u', kCtrl}});
    auto lines = client.drain(300);
    EXPECT_TRUE(saw(lines, "press Control_L"));
    EXPECT_FALSE(saw(lines, "press space"));
    EXPECT_FALSE(saw(lines, "release space"));
    EXPECT_EQ(run.events(200ms), (std::vector<std::string>{"ModeKeyDown(0)", "ModeKeyUp(0)"}));

    // Ctrl+Shift+Space is not Ctrl+Space: every key reaches the window, no event.
    type(*input.input, {{'d', kCtrl}, {'d', kShift}, {'d', kSpace}, {'u', kSpace}, {'u', kShift},
                        {'u', kCtrl}});
    lines = client.drain(300);
    EXPECT_TRUE(saw(lines, "press space"));
    EXPECT_TRUE(saw(lines, "release space"));
    EXPECT_EQ(run.events(200ms), std::vector<std::string>{});

    // Space alone passes too.
    type(*input.input, {{'d', kSpace}, {'u', kSpace}});
    lines = client.drain(300);
    EXPECT_TRUE(saw(lines, "press space"));
}

TEST(HotkeyX11, EscapeIsTakenOnlyWhileRecording) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));
    install_hotkey_bindings({make_binding(kSpace, true)}, make_binding(0, true, true));
    HookRun run;
    ASSERT_TRUE(run.wait_ready());
    auto input = platform::make_key_input();
    ASSERT_TRUE(input.input) << input.error;
    type(*input.input, {{'d', 0x1B}, {'u', 0x1B}});
    EXPECT_TRUE(saw(client.drain(300), "press Escape"));
    EXPECT_EQ(run.events(100ms), std::vector<std::string>{});
    set_recording_active(true);
    std::this_thread::sleep_for(100ms);
    type(*input.input, {{'d', kShift}, {'d', 0x1B}, {'u', 0x1B}, {'u', kShift}});
    EXPECT_FALSE(saw(client.drain(300), "press Escape"));
    EXPECT_EQ(run.events(200ms), std::vector<std::string>{"Escape"});
    set_recording_active(false);
}

TEST(HotkeyX11, CaptureTakesEveryKey) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));
    install_hotkey_bindings({make_binding(kSpace, true)}, make_binding(0, true, true));
    HookRun run;
    ASSERT_TRUE(run.wait_ready());
    capture_slot.store(3);
    std::this_thread::sleep_for(150ms);  // the hook looks at the slot every 50 ms
    auto input = platform::make_key_input();
    ASSERT_TRUE(input.input) << input.error;
    type(*input.input, {{'d', kCtrl}, {'d', 0x4B}, {'u', 0x4B}, {'u', kCtrl}});
    auto lines = client.drain(300);
    EXPECT_FALSE(saw(lines, "press Control_L"));
    EXPECT_FALSE(saw(lines, "press k"));
    EXPECT_EQ(run.events(200ms), std::vector<std::string>{"Captured(3, Ctrl + K)"});
    EXPECT_EQ(capture_slot.load(), 0);
    // After the capture the keyboard is free again.
    type(*input.input, {{'d', 0x4B}, {'u', 0x4B}});
    EXPECT_TRUE(saw(client.drain(300), "press k"));
}

TEST(HotkeyX11, BindingWithoutKeyIsReported) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    // 0xE7 has no key in any layout.
    install_hotkey_bindings({make_binding(0xE7, true)}, make_binding(0, true, true));
    HookRun run;
    ASSERT_TRUE(run.wait_ready());
    std::lock_guard lock(run.problems_mutex);
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0], "Skrót Ctrl + Klawisz 0xe7 nie ma klawisza na tej klawiaturze");
}

// A private X server that the test can kill; its output never holds the test's pipes.
struct PrivateXvfb {
    pid_t pid = -1;
    std::string display = ":" + std::to_string(700 + getpid() % 200);
    std::string old_display = testutil::env_or_empty("DISPLAY");
    PrivateXvfb() {
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        setenv("DISPLAY", display.c_str(), 1);
    }
    void kill_now() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~PrivateXvfb() {
        kill_now();
        setenv("DISPLAY", old_display.c_str(), 1);
    }
};

TEST(HotkeyX11, LostDisplayEndsTheHookWithoutHanging) {
    PrivateXvfb xvfb;
    bool started = false;
    for (int i = 0; i < 50 && !started; ++i) {
        std::this_thread::sleep_for(100ms);
        started = platform::make_key_input().input != nullptr;
    }
    ASSERT_TRUE(started) << "Xvfb did not start";
    install_hotkey_bindings({make_binding(kSpace, true)}, make_binding(0, true, true));
    auto hook = platform::make_keyboard_hook();
    std::promise<std::string> problem;
    std::promise<void> ready;
    std::thread t([&] {
        keyboard_hook_thread(
            *hook,
            [&](const StatusNotice& n) {
                try {
                    problem.set_value(n.text);
                } catch (...) {
                }
            },
            [&] { ready.set_value(); });
    });
    struct Join {
        platform::KeyboardHook& h;
        std::thread& t;
        ~Join() {
            h.stop();
            t.join();
        }
    } join{*hook, t};
    ASSERT_EQ(ready.get_future().wait_for(3s), std::future_status::ready);
    xvfb.kill_now();
    auto f = problem.get_future();
    ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(f.get(), "Skróty klawiszowe nie działają");
    // Synthesized keys on the dead display fail instead of hanging.
    auto input = platform::make_key_input();
    EXPECT_FALSE(input.input);
}

}  // namespace
