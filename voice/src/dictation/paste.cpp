#include "dictation/paste.h"

#include <unistd.h>

#include <semaphore>
#include <thread>

#include "log.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice::paste";

// Held from the start of a paste or a selection copy until the clipboard is back; a semaphore
// because the restore worker releases it.
std::binary_semaphore& clipboard_turn() {
    static auto* s = new std::binary_semaphore{1};  // restore workers may outlive main
    return *s;
}

std::optional<std::string> press(const PasteEnv& env, const KeyChord& chord) {
    return env.press_chord ? env.press_chord(chord) : press_chord(chord);
}

WindowKind kind_of_focus(const PasteEnv& env) {
    return env.window_kind ? env.window_kind() : focused_window_kind();
}

void put_back(Clipboard& cb, const std::optional<ClipboardSnapshot>& saved) {
    if (auto err = cb.restore(saved ? *saved : ClipboardSnapshot{})) {
        qlog::warn(kTarget, "clipboard restore: {}", *err);
    }
}

std::optional<ClipboardSnapshot> save_clipboard(const PasteEnv& env, Clipboard& cb) {
    ClipboardRead r = cb.save();
    if (!r.snapshot) {
        qlog::error(kTarget, "clipboard: {}", r.error);
        if (env.notify) env.notify({"Schowek nie odpowiada", "", "", 3000});
    }
    return r.snapshot;
}

// A copy the user made meanwhile wins over the saved selection.
void put_back_if_ours(Clipboard& cb, const std::optional<ClipboardSnapshot>& saved,
                      const std::string& text) {
    if (cb.holds_our_text(text)) put_back(cb, saved);
}

PasteOutcome failed(std::string error) { return PasteOutcome(std::move(error)); }

bool is_blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

std::string selection_marker() {
    return "\u200Bqorv-voice-" + std::to_string(getpid());
}

PasteOutcome paste_text(const PasteEnv& env, const std::string& text) {
    if (!env.clipboard) return failed("no clipboard");
    if (!clipboard_turn().try_acquire_for(env.timing.queue_timeout)) {
        return failed("the previous paste is still running");
    }
    const WindowKind kind = kind_of_focus(env);
    qlog::debug(kTarget, "paste with {}: {}", chord_label(kind.paste), kind.why);
    if (kind.paste_primary && !env.primary) {
        clipboard_turn().release();
        return failed("no primary selection");
    }
    std::optional<ClipboardSnapshot> saved = save_clipboard(env, *env.clipboard);
    if (auto err = env.clipboard->set_text(text)) {
        clipboard_turn().release();
        return err;
    }
    std::optional<ClipboardSnapshot> saved_primary;
    if (kind.paste_primary) {
        saved_primary = save_clipboard(env, *env.primary);
        if (auto err = env.primary->set_text(text)) {
            put_back_if_ours(*env.clipboard, saved, text);
            clipboard_turn().release();
            return err;
        }
    }
    std::this_thread::sleep_for(env.timing.before_keys);
    if (auto err = press(env, kind.paste)) {
        clipboard_turn().release();
        return err;
    }
    std::thread([cb = env.clipboard, primary = kind.paste_primary ? env.primary : nullptr,
                 saved = std::move(saved), saved_primary = std::move(saved_primary), text,
                 delay = env.timing.restore_after] {
        std::this_thread::sleep_for(delay);
        put_back_if_ours(*cb, saved, text);
        if (primary) put_back_if_ours(*primary, saved_primary, text);
        clipboard_turn().release();
    }).detach();
    PasteOutcome done;
    done.undoable = !kind.terminal;
    return done;
}

namespace {

// A terminal's selection is PRIMARY, which it answers from without a key; Ctrl+C there would
// interrupt the job running in it.
CopyResult copy_primary(const PasteEnv& env, const WindowKind& kind) {
    qlog::debug(kTarget, "copy from PRIMARY, no key: {}", kind.why);
    if (!env.primary) return {std::nullopt, "no primary selection"};
    // A paste's own text stands in PRIMARY until it is restored.
    if (!clipboard_turn().try_acquire_for(env.timing.queue_timeout)) {
        return {std::nullopt, "the previous paste is still running"};
    }
    std::optional<std::string> selected = env.primary->text();
    clipboard_turn().release();
    if (!selected || is_blank(*selected)) return {std::nullopt, "nothing selected"};
    return {std::move(selected), {}};
}

}  // namespace

CopyResult copy_selection(const PasteEnv& env) {
    const WindowKind kind = kind_of_focus(env);
    if (kind.terminal) return copy_primary(env, kind);
    if (!env.clipboard) return {std::nullopt, "no clipboard"};
    qlog::debug(kTarget, "copy with Ctrl+C: {}", kind.why);
    if (!clipboard_turn().try_acquire_for(env.timing.queue_timeout)) {
        return {std::nullopt, "the previous paste is still running"};
    }
    Clipboard& cb = *env.clipboard;
    std::optional<ClipboardSnapshot> saved = save_clipboard(env, cb);
    const std::string marker = selection_marker();
    cb.set_text(marker);
    std::this_thread::sleep_for(env.timing.before_keys);
    if (auto err = press(env, KeyChord{kVkC, true, false})) {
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
