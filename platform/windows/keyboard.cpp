// The keyboard hook on Windows: a low-level keyboard hook on the calling thread, kept alive by
// its message loop; synthesized keys through SendInput.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>

#include "platform/keyboard.h"

namespace platform {
namespace {

// The system calls the hook procedure on the thread that installed it; one hook per process.
HookCallbacks* g_callbacks = nullptr;

std::string last_error_text(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (error %lu)", what, GetLastError());
    return buf;
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code < 0 || !g_callbacks || !g_callbacks->on_key) {
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    // Key-up is told by the flag, so the system-key messages count like the others.
    const bool up = (k->flags & LLKHF_UP) != 0;
    const bool injected = (k->flags & LLKHF_INJECTED) != 0;
    // The event's own time (the tick count when the key moved), not when the hook runs.
    if (g_callbacks->on_key(KeyEvent{static_cast<std::uint32_t>(k->vkCode), up, injected,
                                     static_cast<std::uint32_t>(k->time)}))
        return 1;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class WinHook final : public KeyboardHook {
  public:
    std::optional<std::string> run(HookCallbacks callbacks) override {
        // The thread's message queue exists before its id is published, so a stop posted from
        // then on is never lost; a stop asked before that is seen through the flag.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id_.store(GetCurrentThreadId());
        if (stopped_.load()) return finish(std::nullopt);
        callbacks_ = std::move(callbacks);
        g_callbacks = &callbacks_;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, nullptr, 0);
        if (!hook) return finish(last_error_text("SetWindowsHookExW"));
        if (callbacks_.on_ready) callbacks_.on_ready();
        // The loop only keeps the thread alive for the system to call the hook on it.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        }
        UnhookWindowsHookEx(hook);
        return finish(std::nullopt);
    }

    // The hook sees every key and decides per event; nothing to prepare.
    void refresh() override {}

    void stop() override {
        stopped_.store(true);
        const DWORD id = thread_id_.load();
        if (id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
    }

  private:
    std::optional<std::string> finish(std::optional<std::string> result) {
        g_callbacks = nullptr;
        // The id may go to another thread once this one ends.
        thread_id_.store(0);
        return result;
    }

    HookCallbacks callbacks_;
    std::atomic<bool> stopped_{false};
    std::atomic<DWORD> thread_id_{0};
};

class SendInputKeys final : public KeyInput {
  public:
    ~SendInputKeys() override {
        for (std::uint32_t vk : std::set<std::uint32_t>(down_)) send(vk, false);
    }
    std::optional<std::string> key_down(std::uint32_t vk) override { return send(vk, true); }
    std::optional<std::string> key_up(std::uint32_t vk) override { return send(vk, false); }

  private:
    std::optional<std::string> send(std::uint32_t vk, bool down) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = static_cast<WORD>(vk);
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        if (SendInput(1, &in, sizeof(INPUT)) != 1) return last_error_text("SendInput");
        if (down) {
            down_.insert(vk);
        } else {
            down_.erase(vk);
        }
        return std::nullopt;
    }
    std::set<std::uint32_t> down_;
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() { return std::make_unique<WinHook>(); }

KeyInputResult make_key_input() { return {std::make_unique<SendInputKeys>(), {}}; }

// The hook swallows a hotkey's events without holding the keyboard: synthesized keys go through.
bool wait_keyboard_free(std::chrono::milliseconds) { return true; }

std::optional<std::chrono::milliseconds> key_time_age(std::uint32_t time_ms) {
    return key_age_at(static_cast<std::uint32_t>(GetTickCount()), time_ms);
}

}  // namespace platform
