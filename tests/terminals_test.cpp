// needs:
// Terminals as the paste sees them: the class table, a terminal missing from it known by the pty
// master its process holds (real processes), the chords on a recording keyboard, and the paste
// and the selection copy over fake selections, per kind of focused window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "dictation/paste.h"
#include "dictation/terminals.h"
#include "log_capture.h"
#include "memory_clipboard.h"
#include "unicode.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

// Each row is looked up by its two class names alone, with no process id given, so the table has
// to decide. The termit row shows why chord and primary are separate columns: it takes
// Shift+Insert like xterm, yet primary is false.
TEST(Terminals, ClassTable) {
    struct Row {
        const char* instance;
        const char* name;
        bool terminal;
        KeyChord chord;
        bool primary;
    };
    const Row rows[] = {
        {"xterm", "XTerm", true, kShiftInsert, true},
        {"uxterm", "UXTerm", true, kShiftInsert, true},
        {"urxvt", "URxvt", true, kShiftInsert, true},
        {"st-256color", "St", true, kShiftInsert, true},
        {"Eterm", "Eterm", true, kShiftInsert, true},
        {"lxterminal", "Lxterminal", true, kCtrlShiftV, false},
        {"gnome-terminal-server", "Gnome-terminal", true, kCtrlShiftV, false},
        {"xfce4-terminal", "Xfce4-terminal", true, kCtrlShiftV, false},
        {"mate-terminal", "Mate-terminal", true, kCtrlShiftV, false},
        {"tilix", "Tilix", true, kCtrlShiftV, false},
        {"terminator", "Terminator", true, kCtrlShiftV, false},
        {"guake", "Guake", true, kCtrlShiftV, false},
        {"sakura", "Sakura", true, kCtrlShiftV, false},
        {"konsole", "konsole", true, kCtrlShiftV, false},
        {"qterminal", "qterminal", true, kCtrlShiftV, false},
        {"kitty", "kitty", true, kCtrlShiftV, false},
        {"Alacritty", "Alacritty", true, kCtrlShiftV, false},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", true, kCtrlShiftV, false},
        {"com.mitchellh.ghostty", "com.mitchellh.ghostty", true, kCtrlShiftV, false},
        {"terminology", "terminology", true, kCtrlShiftV, false},
        {"pterm", "Pterm", true, kShiftInsert, true},
        {"Zutty", "Zutty", true, kCtrlShiftV, false},
        {"termit", "Termit", true, kShiftInsert, false},
        // Either name decides.
        {"", "XTerm", true, kShiftInsert, true},
        {"kitty", "", true, kCtrlShiftV, false},
        // Not terminals, though the names come close.
        {"Navigator", "firefox", false, kCtrlV, false},
        {"gedit", "Gedit", false, kCtrlV, false},
        {"xterminal", "Xterminal", false, kCtrlV, false},
        {"stterm", "Stterm", false, kCtrlV, false},
        {"konsole-profile", "", false, kCtrlV, false},
    };
    for (const Row& r : rows) {
        // The first operand has to be a std::string, since two plain C strings cannot be joined
        // with +.
        SCOPED_TRACE(std::string(r.instance) + " / " + r.name);
        const WindowKind k =
            window_kind(platform::WindowClass{r.instance, r.name, "input focus 0x1"});
        EXPECT_EQ(k.terminal, r.terminal);
        EXPECT_EQ(k.paste, r.chord);
        EXPECT_EQ(k.paste_primary, r.primary);
        // The third field of the window class says how the window was found. It has to come back
        // inside the reason, whether or not the class turned out to be a terminal.
        EXPECT_NE(k.why.find("input focus 0x1"), std::string::npos) << k.why;
    }
    // With no focused window there is still a usable answer: the plain Ctrl+V and a reason that is
    // not empty, which the paste test further down finds in the debug log.
    const WindowKind none = window_kind(std::nullopt);
    EXPECT_FALSE(none.terminal);
    EXPECT_EQ(none.paste, kCtrlV);
    EXPECT_FALSE(none.why.empty());
}

// A process that only waits, holding a pty master or not, as the user `uid` (-1: ours).
class Sitter {
  public:
    // The pipe is a handshake. The child writes its one byte only after the change of user and the
    // opening of the pty have worked, so once the constructor has read that byte the process is in
    // the state the test asked for. If a step fails, the child exits, the pipe closes, read gives
    // 0 and pid() stays 0.
    explicit Sitter(bool pty, int uid = -1) {
        int fds[2];
        // On this early return pid_ is still -1 and ready_ false, so pid() gives 0 and the
        // destructor has nothing to end.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The user changes before the pty is opened, so the master is opened by that user and
            // not by root. The child leaves through _exit, which skips the exit handlers and
            // stream buffers it inherited from the test process.
            if (uid >= 0 && setuid(uid_t(uid)) != 0) _exit(1);
            // The descriptor is not kept in a variable because nobody uses it: it stays open for
            // as long as the process lives, and that is all the test needs. O_NOCTTY keeps the pty
            // from becoming the child's controlling terminal.
            if (pty && posix_openpt(O_RDWR | O_NOCTTY) < 0) _exit(1);
            if (write(fds[1], "!", 1) != 1) _exit(1);
            for (;;) pause();
        }
        // This has to come before the read. While the parent holds its own copy of the write end,
        // a child that died early would not bring end of file, and the read would block for good.
        close(fds[1]);
        char c = 0;
        ready_ = pid_ > 0 && read(fds[0], &c, 1) == 1;
        close(fds[0]);
    }
    ~Sitter() {
        // The check matters beyond tidiness: after a failed fork pid_ is -1, and kill with -1
        // signals every process this user may signal. It tests pid_ and not ready_, so a child
        // that started but failed its setup is reaped too.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and reap the same id a second time, when the system may already have given
    // it to another process.
    Sitter(const Sitter&) = delete;
    Sitter& operator=(const Sitter&) = delete;
    // 0 means the child never got ready, so each test asserts on it before using the id.
    int pid() const { return ready_ ? int(pid_) : 0; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The id of a process that has ended and been reaped.
int gone_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    // Reaping is what makes the id gone: until then the ended child would remain as a zombie,
    // still listed under /proc.
    waitpid(pid, nullptr, 0);
    return int(pid);
}

TEST(Terminals, AClassMissingFromTheTableIsATerminalWhenItsProcessHoldsAPty) {
    // The two processes differ only in the pty. The master is opened in the child after the fork,
    // so the test process never holds it and the editor, forked second, cannot inherit it.
    Sitter terminal(true), editor(false);
    ASSERT_NE(terminal.pid(), 0);
    ASSERT_NE(editor.pid(), 0);
    const std::string t = std::to_string(terminal.pid()), e = std::to_string(editor.pid());
    struct Row {
        const char* name;
        platform::WindowClass cls;
        bool terminal;
        KeyChord chord;
        bool primary;
        std::string why;
    };
    // The last field of the window class says why no process id is known, and that text must reach
    // the reason. The lxterminal row gives a class from the table a process with a pty: the table
    // wins, so the chord is Ctrl+Shift+V and not the Shift+Insert an unknown terminal gets. It is
    // a vector because one more row may follow.
    std::vector<Row> rows = {
        {"unknown class, process with a pty",
         {"qorvterm", "Qorvterm", "input focus 0x1", terminal.pid(), ""},
         true,
         kShiftInsert,
         true,
         "terminal by its pty: window class \"qorvterm\", \"Qorvterm\", its process " + t +
             " holds /dev/ptmx (input focus 0x1)"},
        {"unknown class, process without one",
         {"gedit", "Gedit", "input focus 0x1", editor.pid(), ""},
         false,
         kCtrlV,
         false,
         "window class \"gedit\", \"Gedit\" is no terminal: its process " + e +
             " holds no pty (input focus 0x1)"},
        {"the table's chord for a class it names",
         {"lxterminal", "Lxterminal", "", terminal.pid(), ""},
         true,
         kCtrlShiftV,
         false,
         "terminal by class \"lxterminal\", \"Lxterminal\""},
        {"a process that is gone",
         {"qorvterm", "Qorvterm", "", gone_pid(), ""},
         false,
         kCtrlV,
         false,
         "cannot be looked into"},
        {"a window made on another host",
         {"qorvterm", "Qorvterm", "", 0, "made on host \"far\""},
         false,
         kCtrlV,
         false,
         "window class \"qorvterm\", \"Qorvterm\" is no terminal: made on host \"far\""},
        {"a window that names no process",
         {"qorvterm", "Qorvterm", "", 0, "no _NET_WM_PID"},
         false,
         kCtrlV,
         false,
         "is no terminal: no _NET_WM_PID"},
    };
    // Another user's terminal is not looked into, even where it could be.
    std::optional<Sitter> stranger;
    // Only root can start a process as another user, so the row is added only then. The optional
    // is declared outside this block to keep that process alive until the loop below has looked at
    // it.
    if (geteuid() == 0) {
        stranger.emplace(true, 65534);
        ASSERT_NE(stranger->pid(), 0);
        rows.push_back(
            {"another user's process with a pty",
             {"qorvterm", "Qorvterm", "", stranger->pid(), ""},
             false,
             kCtrlV,
             false,
             "its process " + std::to_string(stranger->pid()) + " cannot be looked into"});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const WindowKind k = window_kind(r.cls);
        EXPECT_EQ(k.terminal, r.terminal);
        EXPECT_EQ(k.paste, r.chord);
        EXPECT_EQ(k.paste_primary, r.primary);
        // A substring is enough, so a row can name just the part that matters, such as "cannot be
        // looked into".
        EXPECT_NE(k.why.find(r.why), std::string::npos) << k.why;
    }
}

TEST(Terminals, TableNamesAreLowerCaseAndUnique) {
    std::set<std::string_view> seen;
    for (const TerminalClass& t : terminal_classes()) {
        SCOPED_TRACE(std::string(t.name));
        // ClassTable finds "XTerm" with an empty instance name although the table holds only lower
        // case, so the lookup disregards the case of the window's names. An entry with a capital
        // would break that arrangement.
        EXPECT_EQ(unicode::to_lower(t.name), std::string(t.name));
        EXPECT_TRUE(seen.insert(t.name).second);
    }
}

TEST(Terminals, ChordLabels) {
    EXPECT_EQ(chord_label(kCtrlV), "Ctrl+V");
    EXPECT_EQ(chord_label(kCtrlShiftV), "Ctrl+Shift+V");
    EXPECT_EQ(chord_label(kShiftInsert), "Shift+Insert");
}

// Stands in for the keyboard: it writes down each press and release in order and returns no error,
// so a chord runs through to its end.
struct RecordingKeys final : platform::KeyInput {
    std::vector<std::string> log;
    std::optional<std::string> key_down(std::uint32_t vk) override { return add("down", vk); }
    std::optional<std::string> key_up(std::uint32_t vk) override { return add("up", vk); }
    std::optional<std::string> add(const char* what, std::uint32_t vk) {
        static const std::map<std::uint32_t, std::string> names = {
            {0x10, "Shift"}, {0x11, "Ctrl"}, {0x12, "Alt"},
            {0x5B, "Win"},   {0x56, "V"},    {0x2D, "Insert"}};
        // The lookup throws for a key that is not in the map, so a chord that touches an
        // unexpected key fails the test.
        log.push_back(std::string(what) + " " + names.at(vk));
        return std::nullopt;
    }
};

// The releases come although nothing was pressed on this keyboard. Only modifiers outside the
// chord are let go first: Ctrl+V releases Shift, Alt and Win but not Ctrl. The chord's own keys
// then go up in the reverse order of going down.
TEST(Terminals, ChordsReleaseTheOtherHeldModifiersFirst) {
    struct Row {
        KeyChord chord;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {kCtrlV, {"up Shift", "up Alt", "up Win", "down Ctrl", "down V", "up V", "up Ctrl"}},
        {kCtrlShiftV,
         {"up Alt", "up Win", "down Ctrl", "down Shift", "down V", "up V", "up Shift", "up Ctrl"}},
        {kShiftInsert,
         {"up Ctrl", "up Alt", "up Win", "down Shift", "down Insert", "up Insert", "up Shift"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(chord_label(r.chord));
        RecordingKeys keys;
        EXPECT_TRUE(press_chord(keys, r.chord));
        EXPECT_EQ(keys.log, r.keys);
    }
}

using FakeSelection = testutil::MemoryClipboard;

// A paste environment over two fake selections. Their starting texts differ from each other and
// from the pasted "dyktat", so a check can tell which text is where. The chord callback holds a
// pointer to the rig, so a rig must stay where it was built.
struct PasteRig {
    std::shared_ptr<FakeSelection> clipboard = std::make_shared<FakeSelection>("schowek");
    std::shared_ptr<FakeSelection> primary = std::make_shared<FakeSelection>("zaznaczenie");
    std::vector<std::string> keys;  // each chord, with what the two selections held then
    PasteEnv env;

    explicit PasteRig(std::optional<platform::WindowClass> focused) {
        env.clipboard = clipboard;
        env.primary = primary;
        // The window is captured by value because the callback outlives the constructor's
        // parameter. It runs the real window_kind, so these tests cover the table and the pty
        // check as well.
        env.window_kind = [focused] { return window_kind(focused); };
        env.press_chord = [this](const KeyChord& c) -> Status {
            // The selections are noted at the moment of the chord, since the old texts are put
            // back afterwards. For xterm the entry reads "Shift+Insert with dyktat / dyktat"; "-"
            // would mean an empty selection.
            keys.push_back(chord_label(c) + " with " + clipboard->now().value_or("-") + " / " +
                           primary->now().value_or("-"));
            return ok_status();
        };
        env.timing.before_keys = 1ms;
        env.timing.restore_after = 1ms;
        env.timing.poll_every = 1ms;
        env.timing.copy_timeout = 20ms;
    }
    // The restore worker is done once the next paste or copy may start.
    void wait_restored() {
        // Waits about a second at least, 500 rounds of 2 ms, and gives up silently; the caller's
        // checks on the two selections then report what was not restored.
        for (int i = 0; i < 500; ++i) {
            if (clipboard->now() != "dyktat" && primary->now() != "dyktat") return;
            std::this_thread::sleep_for(2ms);
        }
    }
};

const platform::WindowClass kXterm{"xterm", "XTerm", ""};
const platform::WindowClass kLxterminal{"lxterminal", "Lxterminal", ""};
const platform::WindowClass kTermit{"termit", "Termit", ""};
const platform::WindowClass kEditor{"gedit", "Gedit", ""};

// A class no table names, made by a process holding a pty master.
platform::WindowClass unknown_terminal(const Sitter& process) {
    // Only the id is stored, so the process must outlive every use of the returned window class.
    return {"qorvterm", "Qorvterm", "", process.pid(), ""};
}

TEST(Terminals, PasteTakesTheChordAndSelectionsOfTheFocusedWindow) {
    Sitter pty_holder(true);
    ASSERT_NE(pty_holder.pid(), 0);
    struct Row {
        const char* name;
        std::optional<platform::WindowClass> focused;
        std::string keys;
        bool undoable;
        int primary_sets;
        std::string log;  // the debug line: the chord and why
    };
    const Row rows[] = {
        {"no class", std::nullopt, "Ctrl+V with dyktat / zaznaczenie", true, 0,
         "paste with Ctrl+V: no focused window with a class"},
        {"an editor", kEditor, "Ctrl+V with dyktat / zaznaczenie", true, 0,
         "paste with Ctrl+V: window class \"gedit\", \"Gedit\" is no terminal"},
        {"lxterminal", kLxterminal, "Ctrl+Shift+V with dyktat / zaznaczenie", false, 0,
         "paste with Ctrl+Shift+V: terminal by class \"lxterminal\", \"Lxterminal\""},
        {"xterm", kXterm, "Shift+Insert with dyktat / dyktat", false, 1,
         "paste with Shift+Insert: terminal by class \"xterm\", \"XTerm\""},
        {"termit", kTermit, "Shift+Insert with dyktat / zaznaczenie", false, 0,
         "paste with Shift+Insert: terminal by class \"termit\", \"Termit\""},
        {"a terminal missing from the table", unknown_terminal(pty_holder),
         "Shift+Insert with dyktat / dyktat", false, 1,
         "paste with Shift+Insert: terminal by its pty: window class \"qorvterm\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PasteRig rig(r.focused);
        // The capture has to be in place before the paste, which writes the line being looked for.
        testutil::LogCapture log("debug");
        const PasteOutcome out = paste_text(rig.env, "dyktat");
        EXPECT_TRUE(log.any_contains(r.log));
        EXPECT_FALSE(out.error) << out.error->chain();
        EXPECT_EQ(out.undoable, r.undoable);
        // Comparing the whole list also proves that exactly one chord was sent.
        EXPECT_EQ(rig.keys, std::vector<std::string>{r.keys});
        rig.wait_restored();
        EXPECT_EQ(rig.clipboard->now(), "schowek");
        EXPECT_EQ(rig.primary->now(), "zaznaczenie");
        // The counters show more than the text can: for lxterminal PRIMARY was never set at all,
        // while for xterm it was set once and restored once.
        EXPECT_EQ(rig.primary->sets, r.primary_sets);
        EXPECT_EQ(rig.primary->restores, r.primary_sets);
    }
}

TEST(Terminals, XtermFamilyWithoutPrimaryGetsNoKeys) {
    PasteRig rig(kXterm);
    // Xterm's paste needs PRIMARY, so without one it must fail before a key is sent. The clipboard
    // is checked without waiting, so it has to hold its old text by the time the call returns.
    rig.env.primary = nullptr;
    const PasteOutcome out = paste_text(rig.env, "dyktat");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message(), "no primary selection");
    EXPECT_TRUE(rig.keys.empty());
    EXPECT_EQ(rig.clipboard->now(), "schowek");
}

TEST(Terminals, CopyInATerminalReadsPrimaryWithoutAKey) {
    Sitter pty_holder(true);
    ASSERT_NE(pty_holder.pid(), 0);
    struct Row {
        const char* name;
        platform::WindowClass focused;
        std::optional<std::string> primary;
        std::optional<std::string> text;
        std::string error;
    };
    const Row rows[] = {
        {"xterm with a selection", kXterm, "make -j8 ", "make -j8 ", ""},
        {"lxterminal with a selection", kLxterminal, "ls -la\n", "ls -la\n", ""},
        {"empty PRIMARY", kLxterminal, std::nullopt, std::nullopt, "nothing selected"},
        {"blank PRIMARY", kXterm, " \n", std::nullopt, "nothing selected"},
        {"a terminal missing from the table", unknown_terminal(pty_holder), "top\n", "top\n", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PasteRig rig(r.focused);
        // Writing the held text directly leaves the counters at 0, so the checks below count only
        // what the copy itself does. Blank text counts as no selection, yet the trailing space of
        // "make -j8 " is kept.
        rig.primary->held = r.primary;
        const CopyResult got = copy_selection(rig.env);
        EXPECT_EQ(got.text, r.text);
        EXPECT_EQ(got.error, r.error);
        EXPECT_TRUE(rig.keys.empty());
        EXPECT_EQ(rig.clipboard->sets + rig.clipboard->restores, 0);
        EXPECT_EQ(rig.primary->sets + rig.primary->restores, 0);
    }
}

TEST(Terminals, CopyElsewhereStillSendsCtrlC) {
    PasteRig rig(kEditor);
    const CopyResult got = copy_selection(rig.env);
    EXPECT_EQ(got.error, "nothing selected");  // the fake window copies nothing
    ASSERT_EQ(rig.keys.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // entry begins with Ctrl+C, whatever the selections held.
    EXPECT_EQ(rig.keys[0].rfind("Ctrl+C with ", 0), 0u) << rig.keys[0];
    EXPECT_EQ(rig.clipboard->now(), "schowek");
}

}  // namespace
