#include "dictation/paste.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

#include "ascii.h"
#include "log.h"
#include "platform/focused_window.h"
#include "platform/keyboard.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice::paste";

// Held from the start of a paste or a selection copy until the clipboard is back; a semaphore
// because the restore worker releases it.
std::binary_semaphore& clipboard_turn() {
    static auto* s = new std::binary_semaphore{1};  // restore workers may outlive main
    return *s;
}

Status press(const PasteEnv& env, const KeyChord& chord) {
    return env.press_chord ? env.press_chord(chord) : press_chord(chord);
}

WindowKind kind_of_focus(const PasteEnv& env) {
    return env.window_kind ? env.window_kind() : focused_window_kind();
}

std::uint64_t client_of_focus(const PasteEnv& env) {
    return env.focused_client ? env.focused_client() : platform::focused_client();
}

bool keyboard_free(const PasteEnv& env, std::chrono::milliseconds limit) {
    return env.keyboard_free ? env.keyboard_free(limit) : platform::wait_keyboard_free(limit);
}

void put_back(Clipboard& cb, const ClipboardSnapshot& saved) {
    if (auto st = cb.restore(saved); !st)
        qlog::warn(kTarget, "clipboard restore: {}", st.error().chain());
}

// What the selection holds, from an owner given `save_limit` to answer. A copy made while a slow
// owner was asked is the user's newest: that one is saved instead, so the restore never brings
// the older one back over it. Nothing when the owner did not answer: the user is told at once.
std::optional<ClipboardSnapshot> save_clipboard(const PasteEnv& env, Clipboard& cb, bool& told) {
    ClipboardRead r = cb.save(env.timing.save_limit);
    for (int again = 0; again < 2; ++again) {
        const std::uint64_t now = cb.owner();
        if (now == r.owner) break;
        qlog::info(kTarget, "clipboard: copied to while it was saved (owner {:#x}, now {:#x})",
                   r.owner, now);
        r = cb.save(env.timing.save_limit);
    }
    if (!r.snapshot) {
        qlog::error(kTarget, "clipboard: {}", r.error);
        if (env.notify) env.notify({"Schowek nie odpowiada", "", "", 3000});
        told = true;
    }
    return r.snapshot;
}

// A copy anyone made meanwhile wins over the saved selection; with nothing saved (its owner did
// not answer) our text stays, so the selection is never left empty.
void put_back_if_ours(Clipboard& cb, const std::optional<ClipboardSnapshot>& saved,
                      const std::string& text) {
    if (!saved) return;
    if (cb.put_back_if_ours(*saved, text))
        qlog::debug(kTarget, "clipboard: put back");
    else
        qlog::info(kTarget, "clipboard: not put back, it holds another copy now");
}

// What a paste or a selection copy changed and has still to put back: one at a time, as the
// clipboard turn allows. A quit runs it at once instead of leaving our text behind.
struct PendingRestore {
    std::uint64_t serial = 0;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Clipboard> primary;  // null when PRIMARY was not touched
    std::optional<ClipboardSnapshot> saved, saved_primary;
    std::string text;          // what we put there
    bool only_if_ours = true;  // a paste's; a copy puts back whatever the window copied
    bool spent = false;        // run already (a paste's is looked at again at a quit)
};

struct RestoreSlot {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<PendingRestore> job;
    std::uint64_t serials = 0;
    bool running = false;   // a worker is putting the clipboard back right now
    bool quitting = false;  // no paste or copy starts; due restores are the quit's
};

RestoreSlot& restore_slot() {
    static auto* s = new RestoreSlot;  // restore workers may outlive main
    return *s;
}

void run_restore(const PendingRestore& job) {
    if (!job.only_if_ours) {
        // A copy's: whatever the window copied goes. With nothing saved only the marker goes.
        if (job.saved)
            put_back(*job.clipboard, *job.saved);
        else
            job.clipboard->put_back_if_ours(ClipboardSnapshot{}, job.text);
        return;
    }
    put_back_if_ours(*job.clipboard, job.saved, job.text);
    if (job.primary) put_back_if_ours(*job.primary, job.saved_primary, job.text);
}

// Records the restore still to come; its serial, or nothing once the program is quitting (and
// `job` stays the caller's).
std::optional<std::uint64_t> hold_restore(PendingRestore& job) {
    RestoreSlot& s = restore_slot();
    std::lock_guard g(s.lock);
    if (s.quitting) return std::nullopt;
    job.serial = ++s.serials;
    s.job = std::move(job);
    return s.job->serial;
}

// The restore `serial` for its own caller to run, unless it ran or a quit took it.
std::optional<PendingRestore> claim_restore(std::uint64_t serial) {
    RestoreSlot& s = restore_slot();
    std::lock_guard g(s.lock);
    if (s.quitting || !s.job || s.job->serial != serial || s.job->spent) return std::nullopt;
    s.job->spent = true;
    s.running = true;
    return *s.job;
}

void restore_settled() {
    RestoreSlot& s = restore_slot();
    {
        std::lock_guard g(s.lock);
        s.running = false;
    }
    s.changed.notify_all();
}

// Drops the restore `serial`: the paste failed and the clipboard keeps the text.
void drop_restore(std::uint64_t serial) {
    RestoreSlot& s = restore_slot();
    std::lock_guard g(s.lock);
    if (s.job && s.job->serial == serial && !s.quitting) s.job.reset();
}

bool quitting() {
    RestoreSlot& s = restore_slot();
    std::lock_guard g(s.lock);
    return s.quitting;
}

constexpr const char* kQuitting = "the program is quitting";

PasteOutcome failed(Error error) { return PasteOutcome(std::move(error)); }
PasteOutcome failed(std::string why) { return PasteOutcome(Error(std::move(why))); }
PasteOutcome given_up_for_the_quit() {
    PasteOutcome out = failed(kQuitting);
    out.quit = true;
    return out;
}

bool is_blank(const std::string& s) { return ascii::trim(s).empty(); }

}  // namespace

std::string selection_marker() { return "\u200Bqorv-voice-" + std::to_string(getpid()); }

namespace {

// The clipboard turn of one paste: given back when the paste ends, unless its restore worker
// takes it over.
class Turn {
  public:
    explicit Turn(std::chrono::milliseconds wait) : held_(clipboard_turn().try_acquire_for(wait)) {}
    ~Turn() {
        if (held_) clipboard_turn().release();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return held_; }
    void hand_over() { held_ = false; }

  private:
    bool held_;
};

// Waits until `until`, or the quit; true for the quit.
bool quit_comes_before(std::chrono::steady_clock::time_point until) {
    RestoreSlot& s = restore_slot();
    std::unique_lock g(s.lock);
    return s.changed.wait_until(g, until, [&] { return s.quitting; });
}

// The fetches of what we put on a selection by the client the keys go to, so that only that
// window's own request, after the keys, counts as taking it: not a clipboard manager's, which
// fetches every new copy whenever it likes.
struct FetchMark {
    Clipboard* selection = nullptr;
    std::uint64_t client = 0;
    bool counted = false;  // false: the fetches cannot be told, and the text counts as taken
    std::uint64_t before = 0;
    static FetchMark of(Clipboard* selection, std::uint64_t client) {
        FetchMark m;
        m.selection = selection;
        m.client = client;
        if (auto n = selection ? selection->fetches(client) : std::nullopt) {
            m.counted = true;
            m.before = *n;
        }
        return m;
    }
    bool taken() const {
        if (!counted) return true;
        const auto now = selection->fetches(client);
        return !now || *now > before;
    }
};

enum class Wait { Done, TimedOut, Quit };

// Until `done`, `until` passes or the quit comes.
template <typename Done>
Wait wait_until(Done done, std::chrono::steady_clock::time_point until) {
    using namespace std::chrono_literals;
    for (;;) {
        if (done()) return Wait::Done;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return Wait::TimedOut;
        if (quit_comes_before(std::min(until, now + 5ms))) return Wait::Quit;
    }
}

// The user's hand: a hotkey of ours still held down (the press that ended the dictation in the
// toggle mode) takes every key until it comes up, so the keys wait for it, and the pill says so
// instead of a failure.
Wait wait_for_release(const PasteEnv& env) {
    using namespace std::chrono_literals;
    if (keyboard_free(env, 0ms)) return Wait::Done;
    qlog::info(kTarget, "a hotkey is still held down: the paste waits for its release");
    if (env.waiting) env.waiting(kWaitingForRelease);
    return wait_until([&] { return keyboard_free(env, 0ms); },
                      std::chrono::steady_clock::now() + env.timing.release_limit);
}

// The restore `serial`, run now by this paste: its text was not taken.
void restore_now(std::uint64_t serial) {
    if (auto job = claim_restore(serial)) {
        run_restore(*job);
        restore_settled();
    }
}

}  // namespace

PasteOutcome paste_text(const PasteEnv& env, const std::string& text) {
    if (!env.clipboard) return failed("no clipboard");
    Turn turn(env.timing.queue_timeout);
    if (!turn) return failed("the previous paste is still running");
    if (quitting()) return given_up_for_the_quit();
    const WindowKind kind = kind_of_focus(env);
    qlog::debug(kTarget, "paste with {}: {}", chord_label(kind.paste), kind.why);
    if (kind.paste_primary && !env.primary) return failed("no primary selection");
    PasteOutcome done;
    done.undoable = !kind.terminal;
    std::optional<ClipboardSnapshot> saved = save_clipboard(env, *env.clipboard, done.told);
    if (auto st = env.clipboard->set_text(text); !st) return failed(st.error());
    std::optional<ClipboardSnapshot> saved_primary;
    if (kind.paste_primary) {
        saved_primary = save_clipboard(env, *env.primary, done.told);
        if (auto st = env.primary->set_text(text); !st) {
            put_back_if_ours(*env.clipboard, saved, text);
            return failed(st.error());
        }
    }
    PendingRestore restore{.serial = 0,
                           .clipboard = env.clipboard,
                           .primary = kind.paste_primary ? env.primary : nullptr,
                           .saved = std::move(saved),
                           .saved_primary = std::move(saved_primary),
                           .text = text,
                           .only_if_ours = true,
                           .spent = false};
    const auto serial = hold_restore(restore);
    if (!serial) {
        run_restore(restore);  // the quit has run the restores already
        return given_up_for_the_quit();
    }
    std::this_thread::sleep_for(env.timing.before_keys);
    // From the quit on, the quit puts the user's selections back.
    if (quitting()) return given_up_for_the_quit();
    switch (wait_for_release(env)) {
        case Wait::Quit:
            return given_up_for_the_quit();
        case Wait::TimedOut:
            restore_now(*serial);
            return failed("a hotkey of this program is still held down");
        case Wait::Done:
            break;
    }
    const std::uint64_t client = client_of_focus(env);
    if (client == 0)
        qlog::info(kTarget, "the client of the focused window is unknown: any fetch counts");
    else
        qlog::debug(kTarget, "the keys go to client {:#x}", client);
    const FetchMark clipboard_mark = FetchMark::of(env.clipboard.get(), client);
    const FetchMark primary_mark =
        FetchMark::of(kind.paste_primary ? env.primary.get() : nullptr, client);
    if (auto st = press(env, kind.paste); !st) {
        drop_restore(*serial);
        return failed(st.error());
    }
    const auto keys_sent = std::chrono::steady_clock::now();
    // A window slow to ask (a busy machine, a slow application) still finds our text.
    const auto fetched = [&] {
        return clipboard_mark.taken() || (primary_mark.selection && primary_mark.taken());
    };
    switch (wait_until(fetched, keys_sent + env.timing.fetch_limit)) {
        case Wait::Quit:
            return given_up_for_the_quit();
        case Wait::TimedOut:
            restore_now(*serial);
            return failed("the window did not ask for the text");
        case Wait::Done:
            break;
    }
    // Our text stays a moment longer: a window may ask for more than one of its formats.
    constexpr std::chrono::milliseconds kAfterFetch{100};
    const auto until = std::max(keys_sent + env.timing.restore_after,
                                std::chrono::steady_clock::now() + kAfterFetch);
    turn.hand_over();
    std::thread([serial = *serial, until] {
        quit_comes_before(until);
        if (auto job = claim_restore(serial)) {
            run_restore(*job);
            restore_settled();
        }
        clipboard_turn().release();
    }).detach();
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
    std::optional<std::string> selected = env.primary->text(env.timing.save_limit);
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
    bool told = false;
    std::optional<ClipboardSnapshot> saved = save_clipboard(env, cb, told);
    const std::string marker = selection_marker();
    PendingRestore restore{.serial = 0,
                           .clipboard = env.clipboard,
                           .primary = nullptr,
                           .saved = std::move(saved),
                           .saved_primary = std::nullopt,
                           .text = marker,
                           .only_if_ours = false,
                           .spent = false};
    const auto serial = hold_restore(restore);
    if (!serial) {
        clipboard_turn().release();
        return {std::nullopt, kQuitting};
    }
    // Put back by whoever comes first: this copy at its end, or a quit meanwhile.
    auto put_back_once = [serial = *serial] {
        if (auto job = claim_restore(serial)) {
            run_restore(*job);
            restore_settled();
        }
    };
    cb.set_text(marker);
    std::this_thread::sleep_for(env.timing.before_keys);
    if (auto st = press(env, KeyChord{kVkC, true, false}); !st) {
        put_back_once();
        clipboard_turn().release();
        return {std::nullopt, st.error().message()};
    }
    std::string copied;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < env.timing.copy_timeout) {
        std::this_thread::sleep_for(env.timing.poll_every);
        if (quitting()) {
            // The quit has put the user's clipboard back: what stands there is no selection.
            clipboard_turn().release();
            return {std::nullopt, kQuitting};
        }
        auto t = cb.text(env.timing.copy_timeout);
        if (t && *t != marker) {
            copied = std::move(*t);
            break;
        }
    }
    put_back_once();
    clipboard_turn().release();
    if (is_blank(copied)) return {std::nullopt, "nothing selected"};
    return {std::move(copied), {}};
}

void stop_pastes() {
    RestoreSlot& s = restore_slot();
    {
        std::lock_guard g(s.lock);
        s.quitting = true;
    }
    s.changed.notify_all();
}

bool wait_for_running_restore(std::chrono::milliseconds limit) {
    RestoreSlot& s = restore_slot();
    std::unique_lock g(s.lock);
    return s.changed.wait_for(g, limit, [&] { return !s.running; });
}

void finish_restores() {
    std::optional<PendingRestore> job;
    {
        RestoreSlot& s = restore_slot();
        std::lock_guard g(s.lock);
        job = std::move(s.job);
        s.job.reset();
    }
    // A paste's restore that ran is looked at again: a worker that asked while the UI thread was
    // busy may have taken a clipboard that did not answer for one that is not ours.
    if (!job || (job->spent && !job->only_if_ours)) return;
    if (!job->spent) qlog::info(kTarget, "clipboard: put back at the quit, before its time");
    run_restore(*job);
}

}  // namespace qorv
