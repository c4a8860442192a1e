// The paste's waits, on a clipboard in memory: only a fetch by the client of the window the keys
// went to takes the text (a clipboard manager's fetch, at any moment, is not that window's), and
// a hotkey still held down is waited for, told as a wait, before the keys go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dictation/paste.h"
#include "memory_clipboard.h"

namespace {

using namespace qorv;
using namespace std::chrono_literals;

constexpr std::uint64_t kWindow = 0x1200000, kManager = 0x1400000;

struct Rig {
    std::shared_ptr<testutil::MemoryClipboard> clipboard =
        std::make_shared<testutil::MemoryClipboard>();
    PasteEnv env;
    std::atomic<int> keys{0};
    std::vector<std::string> waits;
    Rig() {
        clipboard->tells_fetches = true;
        env.clipboard = clipboard;
        env.window_kind = [] { return window_kind(platform::WindowClass{"gedit", "Gedit", ""}); };
        env.focused_client = [] { return kWindow; };
        env.keyboard_free = [](std::chrono::milliseconds) { return true; };
        env.waiting = [this](const std::string& shown) { waits.push_back(shown); };
        env.timing.before_keys = 1ms;
        env.timing.restore_after = 1ms;
        env.timing.fetch_limit = 300ms;
        env.timing.release_limit = 300ms;
    }
    // The clipboard is the user's again once the restore worker has run.
    bool back_to_the_users() {
        for (int i = 0; i < 5000; ++i) {
            if (clipboard->now() == std::optional<std::string>("schowek")) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST(Paste, OnlyAFetchByTheFocusedWindowsClientTakesTheText) {
    struct Row {
        const char* name;
        std::vector<std::uint64_t> before_keys, after_keys;  // who fetches then
        bool taken;
    };
    const Row rows[] = {
        {"nobody fetches", {}, {}, false},
        {"a manager fetches as the text is set", {kManager}, {}, false},
        {"a manager fetches after the keys", {}, {kManager}, false},
        {"a manager fetches, then the window", {kManager}, {kManager, kWindow}, true},
        {"the window fetches", {}, {kWindow}, true},
        {"a fetch whose asker cannot be told", {}, {0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.clipboard->fetch_on_set = row.before_keys;
        rig.env.press_chord = [&](const KeyChord&) -> Status {
            ++rig.keys;
            for (std::uint64_t c : row.after_keys) rig.clipboard->fetch_by(c);
            return ok_status();
        };
        const PasteOutcome out = paste_text(rig.env, "dyktat");
        EXPECT_EQ(rig.keys.load(), 1);
        if (row.taken) {
            EXPECT_FALSE(out.error) << out.error->chain();
        } else {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->message(), "the window did not ask for the text");
        }
        EXPECT_TRUE(rig.back_to_the_users());
    }
}

// The keys wait while a hotkey of ours holds the keyboard, and the wait is told once; one held
// past the limit sends no key, and the user's clipboard is back at once.
TEST(Paste, TheKeysWaitForAHotkeyStillHeldDown) {
    struct Row {
        const char* name;
        int held_polls;  // how many looks find the keyboard held; -1: all of them
        bool pasted;
    };
    for (const Row& row : {Row{"free", 0, true}, Row{"held a moment", 20, true},
                           Row{"held past the limit", -1, false}}) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::atomic<int> looks{0};
        rig.env.keyboard_free = [&](std::chrono::milliseconds) {
            return row.held_polls >= 0 && looks++ >= row.held_polls;
        };
        rig.env.press_chord = [&](const KeyChord&) -> Status {
            ++rig.keys;
            EXPECT_TRUE(rig.env.keyboard_free(0ms)) << "keys sent while the hotkey was held";
            rig.clipboard->fetch_by(kWindow);
            return ok_status();
        };
        const PasteOutcome out = paste_text(rig.env, "dyktat");
        if (row.held_polls == 0) {
            EXPECT_TRUE(rig.waits.empty());
        } else {
            EXPECT_EQ(rig.waits, std::vector<std::string>{kWaitingForRelease});
        }
        EXPECT_EQ(rig.keys.load(), row.pasted ? 1 : 0);
        if (row.pasted) {
            EXPECT_FALSE(out.error) << out.error->chain();
        } else {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->message(), "a hotkey of this program is still held down");
            EXPECT_EQ(rig.clipboard->now(), std::optional<std::string>("schowek"));
        }
        EXPECT_TRUE(rig.back_to_the_users());
    }
}

}  // namespace
