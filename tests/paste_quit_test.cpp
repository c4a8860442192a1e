// A quit in the middle of a paste or a selection copy: the user's clipboard is put back at once
// (not our text, not the copy's marker), a copy the user made meanwhile is left alone, and no
// paste or copy starts afterwards. The quit is for good in a process, so each case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "dictation/paste.h"
#include "memory_clipboard.h"

namespace {

using namespace qorv;
using namespace std::chrono_literals;

using testutil::MemoryClipboard;

void quit() {
    stop_pastes();
    wait_for_running_restore(5s);
    finish_restores();
}

struct Case {
    const char* name;
    std::chrono::milliseconds restore_after;
    // What happens between the paste (or, with `copy`, during Ctrl+C) and the end.
    std::function<void(MemoryClipboard&)> meanwhile;
    bool copy = false;
    std::string after;   // what the clipboard holds once the quit is over
    int restores = 0;    // how often it was put back in all
    int unanswered = 0;  // ownership checks that find the clipboard not answering
};

// The case's own run; what went wrong on standard error, and the exit status 1 then.
[[noreturn]] void run_case(const Case& c) {
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", c.name, what.c_str());
            ++failures;
        }
    };
    auto clipboard = std::make_shared<MemoryClipboard>();
    clipboard->unanswered = c.unanswered;
    PasteEnv env;
    env.clipboard = clipboard;
    env.window_kind = [] { return window_kind(platform::WindowClass{"gedit", "Gedit", ""}); };
    env.timing.before_keys = 1ms;
    env.timing.restore_after = c.restore_after;
    env.timing.poll_every = 1ms;
    env.timing.copy_timeout = 20ms;
    if (c.copy) {
        env.press_chord = [&](const KeyChord&) -> Status {
            check(clipboard->now() == selection_marker(), "no marker before Ctrl+C");
            c.meanwhile(*clipboard);
            return ok_status();
        };
        const CopyResult r = copy_selection(env);
        check(!r.text && r.error == "the program is quitting",
              "the copy gave " + r.text.value_or(r.error));
    } else {
        env.press_chord = [](const KeyChord&) { return ok_status(); };
        const PasteOutcome out = paste_text(env, "dyktat");
        check(!out.error, "the paste failed: " + (out.error ? out.error->chain() : ""));
        c.meanwhile(*clipboard);
        quit();
    }
    check(clipboard->now() == c.after,
          "the clipboard holds \"" + clipboard->now().value_or("") + "\"");
    // Nothing starts after the quit, and nothing is put back again.
    const PasteOutcome late = paste_text(env, "później");
    check(late.error && late.error->message() == "the program is quitting",
          "a paste after the quit: " + (late.error ? late.error->chain() : "pasted"));
    check(copy_selection(env).error == "the program is quitting", "a copy after the quit ran");
    check(clipboard->now() == c.after,
          "after the quit it holds \"" + clipboard->now().value_or("") + "\"");
    check(clipboard->restored() == c.restores,
          "put back " + std::to_string(clipboard->restored()) + " times");
    std::exit(failures ? 1 : 0);
}

TEST(PasteQuit, PutsTheUsersClipboardBackAndStartsNothingAfterIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"a paste whose restore is still due", 1h, [](MemoryClipboard&) {}, false, "schowek", 1, 0},
        {"a copy the user made after the paste", 1h,
         [](MemoryClipboard& cb) { cb.user_copies("kopia"); }, false, "kopia", 0, 0},
        {"a restore that found the clipboard not answering", 0ms,
         [](MemoryClipboard& cb) {
             // The worker asked and, with no answer, left our text there.
             for (int i = 0; i < 5000 && cb.checked() == 0; ++i) std::this_thread::sleep_for(1ms);
         },
         false, "schowek", 1, 1},
        {"a selection copy under way", 0ms, [](MemoryClipboard&) { quit(); }, true, "schowek", 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_case(c), ::testing::ExitedWithCode(0), "");
    }
}

// A paste waiting, for a hotkey held down or for a window that never asks, with no end of its
// own: the quit ends the wait at once, and the user's clipboard is back.
[[noreturn]] void run_waiting_paste(bool key_held) {
    auto clipboard = std::make_shared<MemoryClipboard>();
    clipboard->tells_fetches = true;  // and no window fetches
    PasteEnv env;
    env.clipboard = clipboard;
    env.window_kind = [] { return window_kind(platform::WindowClass{"gedit", "Gedit", ""}); };
    env.focused_client = [] { return std::uint64_t(0x1200000); };
    env.keyboard_free = [key_held](std::chrono::milliseconds) { return !key_held; };
    env.timing.before_keys = 1ms;
    env.timing.release_limit = 1h;
    env.timing.fetch_limit = 1h;
    std::thread quitter;
    auto quit_soon = [&] { quitter = std::thread(quit); };
    env.waiting = [&](const std::string&) { quit_soon(); };
    int keys = 0;
    env.press_chord = [&](const KeyChord&) {
        ++keys;
        quit_soon();
        return ok_status();
    };
    const PasteOutcome out = paste_text(env, "dyktat");
    if (quitter.joinable()) quitter.join();
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            ++failures;
        }
    };
    check(out.quit && out.error && out.error->message() == "the program is quitting",
          "the paste did not give up for the quit");
    check(keys == (key_held ? 0 : 1), "keys sent while the hotkey was held");
    check(clipboard->now() == std::optional<std::string>("schowek"),
          "the user's clipboard is not back");
    std::exit(failures ? 1 : 0);
}

TEST(PasteQuit, EndsAPastesWaitAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool key_held : {true, false}) {
        SCOPED_TRACE(key_held ? "for a hotkey held down" : "for a window that never asks");
        EXPECT_EXIT(run_waiting_paste(key_held), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
