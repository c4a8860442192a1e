// needs:
// The keyboard hook against the real X server: a bound chord typed by another X client through
// XTest (as a VNC server or an on-screen keyboard types) is taken from the focused window, an
// unbound one reaches it, the program's own synthesized keys never trigger a binding, and a lost
// display ends the hook thread with an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "dictation/paste.h"
#include "platform/keyboard.h"
#include "test_util.h"
#include "x11_client.h"
#include "x11_typer.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kCtrl = 0x11, kShift = 0x10, kSpace = 0x20, kF8 = 0x77, kV = 0x56;

struct HookRun {
    std::unique_ptr<platform::KeyboardHook> hook = platform::make_keyboard_hook();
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

using Keys = std::initializer_list<std::pair<char, std::uint32_t>>;

// Keys of another X client, as the user's keys arrive from a VNC server.
void type(testutil::XTestTyper& user, Keys keys) {
    for (auto [dir, vk] : keys) {
        ASSERT_TRUE(user.key(vk, dir == 'd')) << "no keycode for " << vk;
        std::this_thread::sleep_for(15ms);
    }
}


bool saw(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// Each test's scene on the shared display: a focused window that reports the keys it gets, the
// hook running with the test's bindings, and the keyboard of another client. The recording and
// capture state go back to rest after every test, whatever it left.
class HotkeyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        user.reset();
        run.reset();
        client.reset();
        set_recording_active(false);
        capture_slot.store(0);
    }
    // Call through ASSERT_NO_FATAL_FAILURE. `window` false: the hook alone, no focused window.
    void start(const std::vector<Binding>& modes, const Binding& read, bool window = true) {
        if (window) {
            client.emplace();
            ASSERT_TRUE(client->wait_for("ready", 5000));
        }
        install_hotkey_bindings(modes, read);
        run.emplace();
        ASSERT_TRUE(run->wait_ready());
        user.emplace();
        ASSERT_TRUE(*user);
    }
    // The usual scene: Ctrl+Space for the first mode, Ctrl+Shift for reading.
    void start_ctrl_space() { start({make_binding(kSpace, true)}, make_binding(0, true, true)); }

    std::optional<testutil::X11TestClient> client;
    std::optional<HookRun> run;
    std::optional<testutil::XTestTyper> user;
};

TEST_F(HotkeyX11, BoundChordIsSwallowedUnboundReachesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());

    type(*user, {{'d', kCtrl}, {'d', kSpace}, {'u', kSpace}, {'u', kCtrl}});
    auto lines = client->drain(300);
    EXPECT_TRUE(saw(lines, "press Control_L"));
    EXPECT_FALSE(saw(lines, "press space"));
    EXPECT_FALSE(saw(lines, "release space"));
    EXPECT_EQ(run->events(200ms), (std::vector<std::string>{"ModeKeyDown(0)", "ModeKeyUp(0)"}));

    // Ctrl+Shift+Space is not Ctrl+Space: every key reaches the window, no event.
    type(*user, {{'d', kCtrl}, {'d', kShift}, {'d', kSpace}, {'u', kSpace}, {'u', kShift},
                {'u', kCtrl}});
    lines = client->drain(300);
    EXPECT_TRUE(saw(lines, "press space"));
    EXPECT_TRUE(saw(lines, "release space"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{});

    // Space alone passes too.
    type(*user, {{'d', kSpace}, {'u', kSpace}});
    lines = client->drain(300);
    EXPECT_TRUE(saw(lines, "press space"));
}

TEST_F(HotkeyX11, ProgramsOwnCtrlKeysNeverTriggerACtrlBinding) {
    // The chords of the program's paste, selection copy and undo, each bound to a mode.
    ASSERT_NO_FATAL_FAILURE(start(
        {make_binding(kVkV, true), make_binding(kVkC, true), make_binding(kVkZ, true)},
        make_binding(0, true, true)));
    struct Row {
        const char* name;
        std::uint32_t vk;
        const char* keysym;
        bool own;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"own paste", kVkV, "v", true, {}},
        {"own copy", kVkC, "c", true, {}},
        {"own undo", kVkZ, "z", true, {}},
        {"the user's Ctrl+V", kVkV, "v", false, {"ModeKeyDown(0)", "ModeKeyUp(0)"}},
        {"the user's Ctrl+Z", kVkZ, "z", false, {"ModeKeyDown(2)", "ModeKeyUp(2)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.own) {
            auto err = press_ctrl_key(row.vk);
            ASSERT_FALSE(err) << *err;
        } else {
            type(*user, {{'d', kCtrl}, {'d', row.vk}, {'u', row.vk}, {'u', kCtrl}});
        }
        const auto lines = client->drain(300);
        // The program's own keys reach the focused window; the user's bound chord is taken.
        EXPECT_EQ(saw(lines, std::string("press ") + row.keysym), row.own)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(run->events(200ms), row.events);
    }
}

TEST_F(HotkeyX11, BurstOfOwnKeysAmongAnotherClientsIsToldApart) {
    // Ctrl+V as the read key: taken for the user's, it would fire even while F8 is held.
    ASSERT_NO_FATAL_FAILURE(start({make_binding(kF8)}, make_binding(kVkV, true)));
    auto own = platform::make_key_input();
    ASSERT_TRUE(own.input) << own.error;
    // The program's Ctrl+V and the user's F8 arrive through the same XTest device, in both
    // orders: F8 inside the paste chord, and the paste chord inside F8 (while the F8 grab holds
    // the keyboard, every key comes as a core event without its device).
    auto o = [&](bool down, std::uint32_t vk) {
        return !(down ? own.input->key_down(vk) : own.input->key_up(vk));
    };
    auto u = [&](bool down, std::uint32_t vk) { return user->key(vk, down); };
    constexpr int kRounds = 5;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(o(true, kCtrl) && u(true, kF8) && o(true, kVkV) && u(false, kF8) &&
                    o(false, kVkV) && o(false, kCtrl));
        ASSERT_TRUE(u(true, kF8) && o(true, kCtrl) && o(true, kVkV) && o(false, kVkV) &&
                    o(false, kCtrl) && u(false, kF8));
    }
    std::vector<std::string> want;
    for (int i = 0; i < 2 * kRounds; ++i) {
        want.push_back("ModeKeyDown(0)");
        want.push_back("ModeKeyUp(0)");
    }
    EXPECT_EQ(run->events(300ms), want);
}

TEST_F(HotkeyX11, EscapeIsTakenOnlyWhileRecording) {
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
    type(*user, {{'d', 0x1B}, {'u', 0x1B}});
    EXPECT_TRUE(saw(client->drain(300), "press Escape"));
    EXPECT_EQ(run->events(100ms), std::vector<std::string>{});
    set_recording_active(true);
    std::this_thread::sleep_for(100ms);
    type(*user, {{'d', kShift}, {'d', 0x1B}, {'u', 0x1B}, {'u', kShift}});
    EXPECT_FALSE(saw(client->drain(300), "press Escape"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{"Escape"});
    set_recording_active(false);
}

TEST_F(HotkeyX11, CaptureTakesEveryKey) {
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
    capture_slot.store(3);
    std::this_thread::sleep_for(150ms);  // the hook looks at the slot every 50 ms
    type(*user, {{'d', kCtrl}, {'d', 0x4B}, {'u', 0x4B}, {'u', kCtrl}});
    auto lines = client->drain(300);
    EXPECT_FALSE(saw(lines, "press Control_L"));
    EXPECT_FALSE(saw(lines, "press k"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{"Captured(3, Ctrl + K)"});
    EXPECT_EQ(capture_slot.load(), 0);
    // After the capture the keyboard is free again.
    type(*user, {{'d', 0x4B}, {'u', 0x4B}});
    EXPECT_TRUE(saw(client->drain(300), "press k"));
}

TEST_F(HotkeyX11, BindingWithoutKeyIsReported) {
    // 0xE7 has no key in any layout.
    ASSERT_NO_FATAL_FAILURE(start({make_binding(0xE7, true)}, make_binding(0, true, true), false));
    std::lock_guard lock(run->problems_mutex);
    ASSERT_EQ(run->problems.size(), 1u);
    EXPECT_EQ(run->problems[0], "Skrót Ctrl + Klawisz 0xe7 nie ma klawisza na tej klawiaturze");
}

// A private X server that the test can kill; its output never holds the test's pipes. It picks
// a free display itself and names it once it takes clients: a killed server leaves its lock
// behind, so a fixed display number would be refused by a later run.
struct PrivateXvfb {
    pid_t pid = -1;
    std::string display;
    std::string old_display = testutil::env_or_empty("DISPLAY");
    PrivateXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
    void kill_now() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (!display.empty()) {  // what the killed server could not take away itself
            std::error_code ec;
            std::filesystem::remove("/tmp/.X" + display.substr(1) + "-lock", ec);
            std::filesystem::remove("/tmp/.X11-unix/X" + display.substr(1), ec);
        }
    }
    ~PrivateXvfb() {
        kill_now();
        setenv("DISPLAY", old_display.c_str(), 1);
    }
};

TEST(HotkeyPrivateX11, LostDisplayEndsTheHookWithoutHanging) {
    PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(platform::make_key_input().input) << "no keyboard on " << xvfb.display;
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
