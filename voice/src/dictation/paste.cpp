#include "dictation/paste.h"

#include <unistd.h>

#include <semaphore>
#include <thread>

#include "log.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice::paste";
constexpr std::uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkLWin = 0x5B;

// Held from the start of a paste or a selection copy until the clipboard is back; a semaphore
// because the restore worker releases it.
std::binary_semaphore& clipboard_turn() {
    static auto* s = new std::binary_semaphore{1};  // restore workers may outlive main
    return *s;
}

std::function<std::optional<std::string>(std::uint32_t)> key_presser(const PasteEnv& env) {
    if (env.press_ctrl_key) return env.press_ctrl_key;
    return [](std::uint32_t vk) { return press_ctrl_key(vk); };
}

void put_back(Clipboard& cb, const std::optional<ClipboardSnapshot>& saved) {
    if (auto err = cb.restore(saved ? *saved : ClipboardSnapshot{})) {
        qlog::warn(kTarget, "clipboard restore: {}", *err);
    }
}

std::optional<ClipboardSnapshot> save_clipboard(const PasteEnv& env) {
    ClipboardRead r = env.clipboard->save();
    if (!r.snapshot) {
        qlog::error(kTarget, "clipboard: {}", r.error);
        if (env.notify) env.notify({"Schowek nie odpowiada", "", "", 3000});
    }
    return r.snapshot;
}

bool is_blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

std::optional<std::string> press_ctrl_key(platform::KeyInput& input, std::uint32_t vk) {
    input.key_up(kVkShift);
    input.key_up(kVkMenu);
    input.key_up(kVkLWin);
    if (auto err = input.key_down(kVkControl)) return err;
    if (auto err = input.key_down(vk)) return err;
    if (auto err = input.key_up(vk)) return err;
    return input.key_up(kVkControl);
}

std::optional<std::string> press_ctrl_key(std::uint32_t vk) {
    platform::KeyInputResult in = platform::make_key_input();
    if (!in.input) return in.error;
    return press_ctrl_key(*in.input, vk);
}

std::string selection_marker() {
    return "\u200Bqorv-voice-" + std::to_string(getpid());
}

std::optional<std::string> paste_text(const PasteEnv& env, const std::string& text) {
    if (!env.clipboard) return std::string("no clipboard");
    if (!clipboard_turn().try_acquire_for(env.timing.queue_timeout)) {
        return std::string("the previous paste is still running");
    }
    std::optional<ClipboardSnapshot> saved = save_clipboard(env);
    if (auto err = env.clipboard->set_text(text)) {
        clipboard_turn().release();
        return err;
    }
    std::this_thread::sleep_for(env.timing.before_keys);
    if (auto err = key_presser(env)(kVkV)) {
        clipboard_turn().release();
        return err;
    }
    std::thread([cb = env.clipboard, saved = std::move(saved), text,
                 delay = env.timing.restore_after] {
        std::this_thread::sleep_for(delay);
        // A copy the user made meanwhile wins over the saved clipboard.
        if (cb->holds_our_text(text)) put_back(*cb, saved);
        clipboard_turn().release();
    }).detach();
    return std::nullopt;
}

CopyResult copy_selection(const PasteEnv& env) {
    if (!env.clipboard) return {std::nullopt, "no clipboard"};
    if (!clipboard_turn().try_acquire_for(env.timing.queue_timeout)) {
        return {std::nullopt, "the previous paste is still running"};
    }
    Clipboard& cb = *env.clipboard;
    std::optional<ClipboardSnapshot> saved = save_clipboard(env);
    const std::string marker = selection_marker();
    cb.set_text(marker);
    std::this_thread::sleep_for(env.timing.before_keys);
    if (auto err = key_presser(env)(kVkC)) {
        put_back(cb, saved);
        clipboard_turn().release();
        return {std::nullopt, *err};
    }
    std::string copied;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < env.timing.copy_timeout) {
        std::this_thread::sleep_for(env.timing.poll_every);
        auto t = cb.text();
        if (t && *t != marker) {
            copied = std::move(*t);
            break;
        }
    }
    put_back(cb, saved);
    clipboard_turn().release();
    if (is_blank(copied)) return {std::nullopt, "nothing selected"};
    return {std::move(copied), {}};
}

}  // namespace qorv
