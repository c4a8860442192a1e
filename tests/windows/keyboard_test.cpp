// The keyboard hook and synthesized keys on the real Win32 calls: the low-level hook, run on its
// own thread, sees SendInput keys from another thread as injected and keys from the desktop's
// keyboard as physical, swallows what it is told to, and the paste chord types Ctrl+V.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "dictation/key_chord.h"
#include "platform/focused_window.h"
#include "platform/keyboard.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;
using namespace std::chrono_literals;

constexpr std::uint32_t kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kLWin = 0x5B;

struct Key {
    std::uint32_t vk;
    bool up;
    bool injected;
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << "0x" << std::hex << k.vk << std::dec << (k.up ? " up" : " down")
              << (k.injected ? " injected" : " physical");
}

// Windows reports the left-hand code for a generic modifier sent by SendInput, Wine the generic
// one; the program treats both alike, and so do these tests.
std::uint32_t generic(std::uint32_t vk) {
    switch (vk) {
        case 0xA0:
        case 0xA1:
            return kShift;
        case 0xA2:
        case 0xA3:
            return kCtrl;
        case 0xA4:
        case 0xA5:
            return kAlt;
        default:
            return vk;
    }
}

// The hook on a thread of its own, as the program runs it on "voice-keys".
class HookThread {
  public:
    explicit HookThread(std::function<bool(std::uint32_t vk)> swallow = {})
        : hook_(platform::make_keyboard_hook()), swallow_(std::move(swallow)) {
        thread_ = std::thread([this] {
            platform::HookCallbacks cb;
            cb.on_key = [this](const platform::KeyEvent& e) {
                std::lock_guard lock(m_);
                keys_.push_back({generic(e.vk), e.up, e.injected});
                times_.push_back(e.time_ms);
                changed_.notify_all();
                return swallow_ && swallow_(e.vk);
            };
            cb.on_ready = [this] {
                std::lock_guard lock(m_);
                ++ready_;
                changed_.notify_all();
            };
            auto result = hook_->run(std::move(cb));
            std::lock_guard lock(m_);
            result_ = result.value_or("");
            changed_.notify_all();
        });
    }
    ~HookThread() {
        hook_->stop();
        thread_.join();
    }
    bool wait_ready() {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, kPatience, [&] { return ready_ > 0 || result_; }) &&
               ready_ == 1;
    }
    // The keys seen so far, once there are `count` of them or the wait is over.
    std::vector<Key> keys(std::size_t count) {
        std::unique_lock lock(m_);
        changed_.wait_for(lock, kPatience, [&] { return keys_.size() >= count; });
        return keys_;
    }
    // The system's own time of each key seen so far.
    std::vector<std::optional<std::uint32_t>> times() {
        std::lock_guard lock(m_);
        return times_;
    }
    // What `run` gave back after stop: "" for a clean end.
    std::optional<std::string> stop_and_result() {
        hook_->stop();
        std::unique_lock lock(m_);
        changed_.wait_for(lock, kPatience, [&] { return result_.has_value(); });
        return result_;
    }

  private:
    std::unique_ptr<platform::KeyboardHook> hook_;
    std::function<bool(std::uint32_t)> swallow_;
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<Key> keys_;
    std::vector<std::optional<std::uint32_t>> times_;
    int ready_ = 0;
    std::optional<std::string> result_;
    std::thread thread_;
};

// A foreground window with the pointer on it, so that it is where keys go (with no window
// manager the X server gives keys to the window under the pointer); it records the keys it
// receives and whether Ctrl was held for each. One for the whole run: Wine waits two seconds for
// a window manager whenever an activated window goes.
class KeyWindow {
  public:
    struct Seen {
        std::uint32_t vk;
        bool up;
        bool ctrl_held;
        bool operator==(const Seen&) const = default;
    };

    // The window, emptied of what earlier tests typed into it.
    static KeyWindow& fresh() {
        static KeyWindow* window = new KeyWindow;  // lives until the process ends
        window->pump_until([] { return false; }, 100ms);
        window->seen.clear();
        return *window;
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                return done();
            },
            limit);
    }
    bool saw(std::uint32_t vk, bool up) const {
        for (const Seen& s : seen) {
            if (s.vk == vk && s.up == up) return true;
        }
        return false;
    }
    // Under Wine: the X server has mapped it.
    bool shown_on_x() const { return shown_on_x_; }

    std::vector<Seen> seen;

  private:
    bool shown_on_x_ = false;

    KeyWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"qorv_key_window";
        const ATOM cls = RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(cls), L"keys",
                                    WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        SetCursorPos(250, 200);
        pump_until([] { return false; }, 300ms);
        // Keys typed through the X server go to the window under the pointer once the server
        // shows it, which Wine asks for in its own time.
        if (under_wine()) {
            auto shown = std::async(std::launch::async, [] {
                return run_linux_program({"sh", "-c",
                                          "timeout 120 xdotool search --sync --onlyvisible "
                                          "--name '^keys$' >/dev/null"});
            });
            auto done = [&] { return shown.wait_for(0s) == std::future_status::ready; };
            shown_on_x_ = pump_until(done, kPatience) && shown.get();
        }
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<KeyWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        if (self && (down || msg == WM_KEYUP || msg == WM_SYSKEYUP)) {
            self->seen.push_back(
                {generic(static_cast<std::uint32_t>(wparam)), !down, GetKeyState(VK_CONTROL) < 0});
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
};

void type(platform::KeyInput& input, std::initializer_list<std::pair<std::uint32_t, bool>> keys) {
    for (auto [vk, up] : keys) {
        const auto err = up ? input.key_up(vk) : input.key_down(vk);
        ASSERT_FALSE(err) << *err;
    }
}

TEST(KeyboardHook, SeesSendInputKeysFromAnotherThreadAsInjected) {
    HookThread hook;
    ASSERT_TRUE(hook.wait_ready());
    KeyWindow& window = KeyWindow::fresh();
    auto in = platform::make_key_input();
    ASSERT_TRUE(in.input) << in.error;
    type(*in.input, {{'A', false}, {'A', true}});
    EXPECT_EQ(hook.keys(2), (std::vector<Key>{{'A', false, true}, {'A', true, true}}));
    // Seen by the hook, then passed on to the focused window.
    EXPECT_TRUE(window.pump_until([&] { return window.saw('A', true); }, kPatience));
    EXPECT_TRUE(window.saw('A', false));
    EXPECT_EQ(hook.stop_and_result(), "");
}

// Each key carries the system's own time of the event, which the program judges a tap by
// instead of the moment it gets to the key.
TEST(KeyboardHook, KeysCarryTheSystemsOwnTime) {
    HookThread hook;
    ASSERT_TRUE(hook.wait_ready());
    KeyWindow::fresh();
    auto in = platform::make_key_input();
    ASSERT_TRUE(in.input) << in.error;
    type(*in.input, {{'T', false}});
    std::this_thread::sleep_for(200ms);
    type(*in.input, {{'T', true}});
    ASSERT_EQ(hook.keys(2).size(), 2u);
    const auto times = hook.times();
    ASSERT_TRUE(times[0] && times[1]);
    // At least the pause between the two, by the system's clock, however late the hook ran.
    EXPECT_GE(std::uint32_t(*times[1] - *times[0]), 150u);
}

TEST(KeyboardHook, SeesTheDesktopKeyboardsKeysAsPhysical) {
    // Wine takes keys from the X server as the keyboard's own: XTest stands in for the hardware.
    if (!under_wine()) GTEST_SKIP() << "needs Wine's X server to type as the keyboard";
    HookThread hook;
    ASSERT_TRUE(hook.wait_ready());
    KeyWindow& window = KeyWindow::fresh();
    ASSERT_TRUE(window.shown_on_x()) << "the X server never showed the window the keys go to";
    ASSERT_TRUE(run_linux_program({"xdotool", "key", "b"}));
    // Wine reads the X server's keys on the thread of the window they went to.
    EXPECT_TRUE(window.pump_until([&] { return window.saw('B', true); }, kPatience))
        << "the window never got the key typed through the X server";
    EXPECT_EQ(hook.keys(2), (std::vector<Key>{{'B', false, false}, {'B', true, false}}));
}

TEST(KeyboardHook, SwallowedKeyNeverReachesTheWindow) {
    HookThread hook([](std::uint32_t vk) { return vk == 'Q'; });
    ASSERT_TRUE(hook.wait_ready());
    KeyWindow& window = KeyWindow::fresh();
    auto in = platform::make_key_input();
    ASSERT_TRUE(in.input) << in.error;
    type(*in.input, {{'Q', false}, {'Q', true}, {'W', false}, {'W', true}});
    EXPECT_TRUE(window.pump_until([&] { return window.saw('W', true); }, kPatience));
    EXPECT_EQ(hook.keys(4).size(), 4u);
    EXPECT_EQ(window.seen, (std::vector<KeyWindow::Seen>{{'W', false, false}, {'W', true, false}}));
}

TEST(KeyboardHook, PasteChordTypesCtrlVAfterReleasingHotkeyModifiers) {
    HookThread hook;
    ASSERT_TRUE(hook.wait_ready());
    KeyWindow& window = KeyWindow::fresh();
    auto in = platform::make_key_input();
    ASSERT_TRUE(in.input) << in.error;
    // The Windows layer names no focused window's class, so every paste there takes Ctrl+V:
    // consoles included, no window needs another chord.
    EXPECT_FALSE(platform::focused_window_class());
    const auto st = qorv::press_chord(*in.input, qorv::kCtrlV);
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_EQ(hook.keys(7), (std::vector<Key>{{kShift, true, true},
                                              {kAlt, true, true},
                                              {kLWin, true, true},
                                              {kCtrl, false, true},
                                              {'V', false, true},
                                              {'V', true, true},
                                              {kCtrl, true, true}}));
    ASSERT_TRUE(window.pump_until([&] { return window.saw(kCtrl, true); }, kPatience));
    // The focused window gets V while Ctrl is down: a paste.
    bool pasted = false;
    for (const auto& s : window.seen) pasted |= s.vk == 'V' && !s.up && s.ctrl_held;
    EXPECT_TRUE(pasted);
    EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000) << "Ctrl stays down";
}

TEST(KeyboardHook, DroppedInputReleasesTheKeysItHolds) {
    HookThread hook;
    ASSERT_TRUE(hook.wait_ready());
    {
        auto in = platform::make_key_input();
        ASSERT_TRUE(in.input) << in.error;
        type(*in.input, {{kShift, false}, {'K', false}});
    }
    const auto keys = hook.keys(4);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.begin() + 2),
              (std::vector<Key>{{kShift, false, true}, {'K', false, true}}));
    // Released in any order, both of them.
    EXPECT_NE(std::find(keys.begin() + 2, keys.end(), Key{kShift, true, true}), keys.end());
    EXPECT_NE(std::find(keys.begin() + 2, keys.end(), Key{'K', true, true}), keys.end());
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
}

TEST(KeyboardHook, StopBeforeRunEndsRunAtOnce) {
    // Shut-down may ask the hook to stop before its thread got as far as running it.
    auto hook = platform::make_keyboard_hook();
    hook->stop();
    std::promise<std::optional<std::string>> ended;
    std::thread t([&] { ended.set_value(hook->run({})); });
    auto result = ended.get_future();
    const bool returned = result.wait_for(kPatience) == std::future_status::ready;
    EXPECT_TRUE(returned) << "run ignored the stop asked before it";
    if (!returned) hook->stop();
    t.join();
    EXPECT_EQ(result.get(), std::nullopt);
}

}  // namespace
