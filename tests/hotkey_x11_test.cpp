// needs:
// The keyboard hook against the real X server: a bound chord typed by another X client through
// XTest (as a VNC server or an on-screen keyboard types) is taken from the focused window, an
// unbound one reaches it, the program's own synthesized keys never trigger a binding, a chord
// another client holds is taken once it lets go, a new keyboard layout moves the grab with the
// key, and a lost display ends the hook thread with an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "dictation/paste.h"
#include "platform/keyboard.h"
#include "log_capture.h"
#include "private_x_server.h"
#include "test_util.h"
#include "x11_client.h"
#include "x11_grab.h"
#include "x11_typer.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kCtrl = 0x11, kShift = 0x10, kSpace = 0x20, kF8 = 0x77, kV = 0x56,
                        kK = 0x4B;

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
    bool wait_ready() {
        return ready.get_future().wait_for(testutil::kPatience) == std::future_status::ready;
    }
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

// Waits for `done` with a generous limit; the answer is `done()`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return done();
}

// The first mode went down and up once for each chord typed, and nothing else happened.
void expect_first_mode_fired(const std::vector<std::string>& events) {
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events.size() % 2, 0u) << ::testing::PrintToString(events);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], i % 2 ? "ModeKeyUp(0)" : "ModeKeyDown(0)") << i;
}

// Types `keys`, then K as a marker: the window gets its keys in order, so once it reports the
// marker it has reported whatever of `keys` reached it. The lines it reported, marker included.
std::vector<std::string> typed_before_marker(testutil::XTestTyper& user,
                                             testutil::X11TestClient& client, Keys keys) {
    const std::size_t from = client.seen.size();
    for (auto [dir, vk] : keys) {
        if (!user.key(vk, dir == 'd')) return {};
    }
    if (!user.down(kK) || !user.up(kK) || !client.wait_for("press k", 5000)) return {};
    return {client.seen.begin() + std::ptrdiff_t(from), client.seen.end()};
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
        set_capture_slot(0);
    }
    // Call through ASSERT_NO_FATAL_FAILURE. `window` false: the hook alone, no focused window.
    void start(const std::vector<Binding>& modes, const Binding& read, bool window = true) {
        if (window) {
            client.emplace();
            ASSERT_TRUE(client->wait_for("ready", testutil::kPatienceMs));
        }
        install_hotkey_bindings(modes, read);
        run.emplace();
        ASSERT_TRUE(run->wait_ready());
        user.emplace();
        ASSERT_TRUE(*user);
    }
    // Types `keys` until the window no longer gets `line` for them (the hook took the chord),
    // within a generous limit; the events of the chords that still got through are dropped.
    ::testing::AssertionResult taken_from_window(Keys keys, const std::string& line) {
        std::vector<std::string> lines;
        if (wait_until([&] {
                run->events(300ms);  // what the chords before sent, until it goes quiet
                lines = typed_before_marker(*user, *client, keys);
                return saw(lines, "press k") && !saw(lines, line);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window still gets the chord: " << ::testing::PrintToString(lines);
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
    type(*user,
         {{'d', kCtrl}, {'d', kShift}, {'d', kSpace}, {'u', kSpace}, {'u', kShift}, {'u', kCtrl}});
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
    ASSERT_NO_FATAL_FAILURE(
        start({make_binding(kVkV, true), make_binding(kVkC, true), make_binding(kVkZ, true)},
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
            auto st = press_ctrl_key(row.vk);
            ASSERT_TRUE(st) << st.error().chain();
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
    ASSERT_TRUE(wait_until([] { return testutil::combination_grabbed({0x1B}); }))
        << "the hook never took Escape";
    type(*user, {{'d', kShift}, {'d', 0x1B}, {'u', 0x1B}, {'u', kShift}});
    EXPECT_FALSE(saw(client->drain(300), "press Escape"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{"Escape"});
    set_recording_active(false);
}

TEST_F(HotkeyX11, EscapeLeavesAWindowManagersAltEscapeAlone) {
    // A window manager binds Alt+Escape before the program starts, as openbox does.
    testutil::XKeyGrab wm({0x1B, false, false, true});
    ASSERT_TRUE(wm.held());
    testutil::LogCapture logs;
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        set_recording_active(true);
        ASSERT_TRUE(wait_until([] { return testutil::combination_grabbed({0x1B}); }))
            << "the hook never took Escape";
        // Every other modifier set is still the program's.
        EXPECT_TRUE(testutil::combination_grabbed({0x1B, true}));
        EXPECT_TRUE(testutil::combination_grabbed({0x1B, false, true}));
        EXPECT_TRUE(testutil::combination_grabbed({0x1B, false, false, false, true}));
        type(*user, {{'d', 0x1B}, {'u', 0x1B}});
        EXPECT_FALSE(saw(client->drain(300), "press Escape"));
        EXPECT_EQ(run->events(200ms), std::vector<std::string>{"Escape"});
        // Alt+Escape is the window manager's: it does not end the recording.
        type(*user, {{'d', 0x12}, {'d', 0x1B}, {'u', 0x1B}, {'u', 0x12}});
        EXPECT_EQ(run->events(300ms), std::vector<std::string>{});
        set_recording_active(false);
        ASSERT_TRUE(wait_until([] { return !testutil::combination_grabbed({0x1B}); }));
    }
    // The window manager keeps its binding, nobody is told, and the log says so once.
    EXPECT_TRUE(wm.held());
    {
        std::lock_guard lock(run->problems_mutex);
        EXPECT_EQ(run->problems, std::vector<std::string>{});
    }
    // Alt is Mod1 here. (A check of this test's own, grabbing plain Escape for a moment, can
    // collide with the hook's grab; that variant is then logged and taken on the next try.)
    EXPECT_EQ(logs.matching("left to the program that holds it").size() -
                  logs.matching("left to the program that holds it: keycode 9 with modifiers 0x00")
                      .size(),
              1u);
    EXPECT_EQ(logs.matching("with modifiers 0x08").size(), 1u);
    EXPECT_EQ(logs.matching("another program holds").size(), 0u);
}

TEST_F(HotkeyX11, CaptureTakesEveryKey) {
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
    set_capture_slot(3);
    ASSERT_TRUE(wait_until([] { return testutil::keyboard_grabbed(); }))
        << "the hook never took the keyboard";
    type(*user, {{'d', kCtrl}, {'d', 0x4B}, {'u', 0x4B}, {'u', kCtrl}});
    auto lines = client->drain(300);
    EXPECT_FALSE(saw(lines, "press Control_L"));
    EXPECT_FALSE(saw(lines, "press k"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{"Captured(3, Ctrl + K)"});
    EXPECT_EQ(capture_slot.load(), 0);
    // After the capture the keyboard is free again.
    type(*user, {{'d', 0x4B}, {'u', 0x4B}});
    EXPECT_TRUE(saw(client->drain(300), "press k"));
    // A capture the page calls off gives the keyboard back with no key typed.
    set_capture_slot(3);
    ASSERT_TRUE(wait_until([] { return testutil::keyboard_grabbed(); }));
    set_capture_slot(0);
    EXPECT_TRUE(wait_until([] { return !testutil::keyboard_grabbed(); }))
        << "the keyboard stayed grabbed after the capture was called off";
}

// The paste's keys wait while a grab of ours holds the keyboard: the dictation key that ended a
// recording still down (its grab takes every key until the release, the program's own included).
// Sent then, they would never reach the window; a key held past the wait makes the paste fail
// rather than count as pasted. The chord's Ctrl, let go a moment after the key, is waited for
// too: let go between the paste's Ctrl and its V, it would make the V a plain letter.
TEST_F(HotkeyX11, PasteKeysWaitForTheProgramsOwnGrabToEnd) {
    ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
    struct Row {
        const char* name;
        std::chrono::milliseconds held, ctrl_after;
        bool pasted;
    } rows[] = {{"released 400 ms after the press", 400ms, 15ms, true},
                {"its Ctrl let go 300 ms after the key", 400ms, 300ms, true},
                {"held past the wait", 3000ms, 15ms, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        type(*user, {{'d', kCtrl}, {'d', kSpace}});
        bool down = false;
        ASSERT_TRUE(
            wait_until([&] { return down = down || saw(run->events(50ms), "ModeKeyDown(0)"); }));
        std::optional<std::string> err;
        std::thread paster([&] {
            if (auto st = press_chord(kCtrlV); !st) err = st.error().message();
        });
        std::this_thread::sleep_for(row.held);
        type(*user, {{'u', kSpace}});
        std::this_thread::sleep_for(row.ctrl_after);
        type(*user, {{'u', kCtrl}});
        paster.join();
        const auto lines = client->drain(500);
        EXPECT_EQ(saw(lines, "press v"), row.pasted) << ::testing::PrintToString(lines);
        EXPECT_EQ(err.has_value(), !row.pasted) << err.value_or("");
        if (row.pasted) {
            // The paste came once the chord's Ctrl was up, and its V with its own Ctrl down: the
            // Ctrl events before the V are the user's press and release, then the paste's press.
            const auto v = std::find(lines.begin(), lines.end(), "press v");
            EXPECT_NE(std::find(lines.begin(), v, "release Control_L"), v)
                << "the paste did not wait for the chord's Ctrl: "
                << ::testing::PrintToString(lines);
            const auto ctrl = std::find_if(
                std::make_reverse_iterator(v), lines.rend(),
                [](const auto& l) { return l.find("Control_L") != std::string::npos; });
            ASSERT_NE(ctrl, lines.rend()) << ::testing::PrintToString(lines);
            EXPECT_EQ(*ctrl, "press Control_L") << ::testing::PrintToString(lines);
        }
        run->events(200ms);
    }
}

TEST_F(HotkeyX11, ChordHeldByAnotherClientIsTakenOnceItLetsGo) {
    struct Case {
        const char* name;
        bool exits;  // the other client ends instead of letting go of the grab
    };
    for (const Case c :
         {Case{"the other client ungrabs", false}, Case{"the other client exits", true}}) {
        SCOPED_TRACE(c.name);
        testutil::LogCapture logs;
        testutil::XKeyGrab other({kSpace, true});
        ASSERT_TRUE(other.held());
        ASSERT_NO_FATAL_FAILURE(start_ctrl_space());
        {
            std::lock_guard lock(run->problems_mutex);
            EXPECT_EQ(run->problems, std::vector<std::string>{
                                         "Skrót Ctrl + Space jest zajęty przez inny program"});
        }
        // Held elsewhere: the chord goes to the other client, not to the window.
        EXPECT_FALSE(
            saw(typed_before_marker(*user, *client,
                                    {{'d', kCtrl}, {'d', kSpace}, {'u', kSpace}, {'u', kCtrl}}),
                "press space"));
        if (c.exits) {
            other.disconnect();
        } else {
            other.release();
        }
        // From the retry that finds it free on, the hook takes the chord from the window.
        ASSERT_TRUE(taken_from_window({{'d', kCtrl}, {'d', kSpace}, {'u', kSpace}, {'u', kCtrl}},
                                      "press space"));
        expect_first_mode_fired(run->events(200ms));
        // Told once, however often it was tried; taking it is logged.
        {
            std::lock_guard lock(run->problems_mutex);
            EXPECT_EQ(run->problems.size(), 1u);
        }
        EXPECT_EQ(logs.matching("another program holds the combination").size(), 1u);
        EXPECT_EQ(logs.matching("took Ctrl + Space").size(), 1u);
        TearDown();
    }
}

TEST_F(HotkeyX11, BindingWithoutKeyIsReported) {
    // 0xE7 has no key in any layout.
    ASSERT_NO_FATAL_FAILURE(start({make_binding(0xE7, true)}, make_binding(0, true, true), false));
    std::lock_guard lock(run->problems_mutex);
    ASSERT_EQ(run->problems.size(), 1u);
    EXPECT_EQ(run->problems[0], "Skrót Ctrl + nieznany klawisz nie ma klawisza na tej klawiaturze");
}

// The keys of a paste as they go out; `sent` runs once all of them are out, before the chord asks
// what became of them.
struct TellingKeys final : platform::KeyInput {
    platform::KeyInput& keys;
    std::function<void()> sent;
    TellingKeys(platform::KeyInput& k, std::function<void()> s) : keys(k), sent(std::move(s)) {}
    std::optional<std::string> key_down(std::uint32_t vk) override { return keys.key_down(vk); }
    std::optional<std::string> key_up(std::uint32_t vk) override { return keys.key_up(vk); }
    std::optional<std::string> delivered() override {
        sent();
        return keys.delivered();
    }
};

// A hook that lags behind the X server, as on a busy machine: the user's hotkey is down and its
// grab holds the keyboard at the server, while the hook has not read that press yet. The paste's
// keys go to the grab then, not to the window; the chord says so instead of passing for a paste.
TEST(HotkeyLaggingX11, KeysTakenByAGrabTheHookHasNotSeenYetAreNoPaste) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    testutil::XTestTyper user;
    ASSERT_TRUE(user);
    std::mutex m;
    std::condition_variable cv;
    bool stalled = false, go_on = false;
    platform::HookCallbacks cb;
    cb.grabs = [] { return std::vector<platform::KeyCombo>{platform::KeyCombo{kF8}}; };
    cb.on_key = [&](const platform::KeyEvent& e) {
        if (e.vk == kK && e.up && !e.injected) {  // the hook falls behind here
            std::unique_lock l(m);
            stalled = true;
            cv.notify_all();
            cv.wait(l, [&] { return go_on; });
        }
        return e.vk == kF8 && !e.injected;
    };
    std::promise<void> ready;
    cb.on_ready = [&] { ready.set_value(); };
    auto hook = platform::make_keyboard_hook();
    std::thread t([&] { hook->run(cb); });
    auto resume = [&] {
        std::lock_guard l(m);
        go_on = true;
        cv.notify_all();
    };
    struct Join {
        platform::KeyboardHook& h;
        std::thread& t;
        std::function<void()> resume;
        ~Join() {
            resume();
            h.stop();
            t.join();
        }
    } join{*hook, t, resume};
    ASSERT_EQ(ready.get_future().wait_for(testutil::kPatience), std::future_status::ready);
    type(user, {{'d', kK}, {'u', kK}});
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, testutil::kPatience, [&] { return stalled; }))
            << "the hook never saw K";
    }
    // K is no hotkey: the window got it.
    ASSERT_TRUE(client.wait_for("release k", testutil::kPatienceMs));
    // Its passive grab takes the keyboard at the server; the hook does not know yet.
    ASSERT_TRUE(user.down(kF8));
    std::optional<std::string> err;
    {
        auto in = platform::make_key_input();
        ASSERT_TRUE(in.input) << in.error;
        TellingKeys keys(*in.input, resume);
        if (auto st = press_chord(keys, kCtrlV); !st) err = st.error().message();
    }
    ASSERT_TRUE(user.up(kF8));
    const auto lines = typed_before_marker(user, client, {});
    EXPECT_TRUE(saw(lines, "press k")) << "the window never got the marker";
    EXPECT_FALSE(saw(lines, "press v")) << ::testing::PrintToString(lines);
    ASSERT_TRUE(err) << "keys that went to a grab passed for a paste";
    EXPECT_EQ(*err, "a hotkey grab of this program took the keys");
    // None of those keys stays down: the next paste reaches the window whole.
    client.seen.clear();
    EXPECT_TRUE(press_chord(kCtrlV));
    const auto next = typed_before_marker(user, client, {});
    EXPECT_TRUE(saw(next, "press v")) << ::testing::PrintToString(next);
}

// A private X server that is the DISPLAY while the test runs.
struct PrivateXvfb {
    testutil::PrivateXServer server;
    const std::string& display = server.display();
    std::string old_display = testutil::env_or_empty("DISPLAY");
    PrivateXvfb() {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
    void kill_now() { server.kill_now(); }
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
    ASSERT_EQ(ready.get_future().wait_for(testutil::kPatience), std::future_status::ready);
    xvfb.kill_now();
    auto f = problem.get_future();
    ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(f.get(), "Skróty klawiszowe nie działają");
    // Synthesized keys on the dead display fail instead of hanging.
    auto input = platform::make_key_input();
    EXPECT_FALSE(input.input);
}

// The hook on an X server of the test's own, whose keyboard layout the test changes.
class HotkeyOwnLayout : public HotkeyX11 {
  protected:
    void SetUp() override {
        xvfb.emplace();
        if (xvfb->display.empty()) FAIL() << "Xvfb did not start";
    }
    void TearDown() override {
        HotkeyX11::TearDown();  // every client leaves before the server goes
        xvfb.reset();
    }
    std::optional<PrivateXvfb> xvfb;
};

TEST_F(HotkeyOwnLayout, NewLayoutMovesTheGrabWithTheKey) {
    // Ctrl+Z; the German layout swaps the keys of Z and Y.
    ASSERT_NO_FATAL_FAILURE(start({make_binding(kVkZ, true)}, make_binding(0, true, true)));
    const Keys ctrl_z{{'d', kCtrl}, {'d', kVkZ}, {'u', kVkZ}, {'u', kCtrl}};
    ASSERT_TRUE(taken_from_window(ctrl_z, "press z"));
    expect_first_mode_fired(run->events(200ms));

    const auto layout = testutil::run_process({"/usr/bin/setxkbmap", "de"});
    ASSERT_EQ(layout.status, 0) << layout.err;
    // The typist looks its keys up anew, as a client started now would.
    user.emplace();
    EXPECT_TRUE(taken_from_window(ctrl_z, "press z"));
    expect_first_mode_fired(run->events(200ms));
    // The key that carried Z carries Y now, and Ctrl+Y reaches the window.
    EXPECT_TRUE(saw(
        typed_before_marker(*user, *client, {{'d', kCtrl}, {'d', 'Y'}, {'u', 'Y'}, {'u', kCtrl}}),
        "press y"));
    EXPECT_EQ(run->events(200ms), std::vector<std::string>{});
}

}  // namespace
