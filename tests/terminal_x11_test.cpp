// needs: engine ui
// Dictation and the read key over real terminals under the test X server: the ones scripts/setup
// installs (xterm, lxterminal, pterm, zutty, termit) and a terminal no table names (the X test
// client holding its job's pty, with a class of its own). Each terminal runs tty_reader, which
// records every byte the terminal hands to its job and every signal the terminal's keys raise: a
// dictation must arrive as exactly its text with both selections restored, the read key must take
// the terminal's selection without a Ctrl+C, and no Ctrl+Z may reach the job; an xterm under a
// class of its own whose window names no process is known by the process the X server names. A
// window of a class no table names whose process holds no pty still takes Ctrl+V and the undo.
// The focused window's class and process are read from real windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictation_pipeline.h"
#include "reader/read_selection.h"
#include "selection_util.h"
#include "speech_util.h"
#include "unicode.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace dictrig;

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The test's own connection to the X server: window lookup, focus, pointer clicks and the
// window manager's active-window property.
struct Desk {
    Display* dpy = nullptr;
    Desk() {
        XSetErrorHandler(ignore_x_error);  // a window may go away while we look at it
        dpy = XOpenDisplay(nullptr);
    }
    ~Desk() {
        if (dpy) {
            clear_active();
            XCloseDisplay(dpy);
        }
    }
    Window root() const { return DefaultRootWindow(dpy); }

    // The top-level window titled `title`, or 0.
    Window find(const std::string& title) {
        Window r = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy, root(), &r, &parent, &kids, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(dpy, kids[i], &name) && name) {
                if (title == name) found = kids[i];
                XFree(name);
            }
        }
        if (kids) XFree(kids);
        return found;
    }
    // The first window inside `w` (a toolkit's inner window), or `w` itself.
    Window inner(Window w) {
        Window r = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        Window out = w;
        if (XQueryTree(dpy, w, &r, &parent, &kids, &n) && n > 0) out = kids[0];
        if (kids) XFree(kids);
        return out;
    }
    void focus(Window w) {
        XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    }
    // What a window manager announces; `w` 0 is "no active window".
    void set_active(Window w) {
        const Atom a = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        XChangeProperty(dpy, root(), a, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&w), 1);
        XSync(dpy, False);
    }
    void clear_active() {
        XDeleteProperty(dpy, root(), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False));
        XSync(dpy, False);
    }
    // The middle of `w` on the screen.
    std::pair<int, int> centre(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, w, &a);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, w, root(), 0, 0, &x, &y, &child);
        return {x + a.width / 2, y + a.height / 2};
    }
    void move_pointer(std::pair<int, int> at) {
        XTestFakeMotionEvent(dpy, -1, at.first, at.second, CurrentTime);
        XSync(dpy, False);
    }
    // Three clicks: a terminal selects the line under the pointer (and owns PRIMARY).
    void triple_click(std::pair<int, int> at) {
        move_pointer(at);
        for (int i = 0; i < 3; ++i) {
            XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
            XSync(dpy, False);
            std::this_thread::sleep_for(60ms);
        }
    }
};

using Job = std::vector<std::string>;  // a program and its arguments

const std::string kShown = "czytaj zażółć";

// A program built beside the running test.
std::string beside_test(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// A terminal's own arguments, then the job's.
std::vector<std::string> then_job(std::vector<std::string> args, const Job& job) {
    args.insert(args.end(), job.begin(), job.end());
    return args;
}

// The job as one command line, for a terminal that splits it itself.
std::string one_line(const Job& job) {
    std::string line;
    for (const auto& part : job) line += (line.empty() ? "'" : " '") + part + "'";
    return line;
}

// A terminal no table names: the test client holds the job's pty, selects kShown on a click and
// pastes `from` (primary or clipboard) with Shift+Insert.
std::vector<std::string> unlisted_terminal(const std::string& title, const Job& job,
                                           const char* from) {
    return then_job({beside_test("x11_test_client"), "--title", title, "--class", "qorvterm",
                     "Qorvterm", "--pid", "--selection", kShown, "--paste-from", from, "--pty"},
                    job);
}

struct TerminalKind {
    const char* name;
    // The command line for a window titled `title` running `job`.
    std::vector<std::string> (*argv)(const std::string& title, const Job& job);
    // The window that takes the focus: xterm's inner one, so the class is found by walking up.
    bool focus_inner;
    // Its window names no process: _NET_WM_PID is taken off it once it is up.
    bool names_no_process = false;
};

const TerminalKind kXterm{
    "xterm",
    [](const std::string& title, const Job& job) {
        return then_job({"/usr/bin/xterm", "-T", title, "-geometry", "80x24+700+0", "-e"}, job);
    },
    true};
const TerminalKind kLxterminal{"lxterminal",
                               [](const std::string& title, const Job& job) {
                                   return std::vector<std::string>{
                                       "/usr/bin/lxterminal", "--no-remote", "--title=" + title,
                                       "--geometry=80x24",    "-e",          one_line(job)};
                               },
                               false};
const TerminalKind kPterm{"pterm",
                          [](const std::string& title, const Job& job) {
                              return then_job({"/usr/bin/pterm", "-T", title, "-e"}, job);
                          },
                          false};
const TerminalKind kZutty{
    "zutty",
    [](const std::string& title, const Job& job) {
        // Its default font (9x18) is not installed; the program's own monospace font is.
        return then_job({"/usr/bin/zutty", "-title", title, "-font", "JetBrainsMono", "-e"}, job);
    },
    false};
const TerminalKind kTermit{
    "termit",
    [](const std::string& title, const Job& job) {
        return std::vector<std::string>{"/usr/bin/termit", "--title=" + title, "-e", one_line(job)};
    },
    false};
// An xterm under a class no table names, whose window does not say which process made it (as
// over ssh -X or in some sandboxes): only the X server knows its client's process.
const TerminalKind kXtermNamingNoProcess{
    "xterm_naming_no_process",
    [](const std::string& title, const Job& job) {
        return then_job({"/usr/bin/xterm", "-name", "qorvxterm", "-class", "Qorvxterm", "-T", title,
                         "-geometry", "80x24+700+0", "-e"},
                        job);
    },
    true, true};
const TerminalKind kUnlistedPastingPrimary{"unlisted_pasting_primary",
                                           [](const std::string& title, const Job& job) {
                                               return unlisted_terminal(title, job, "primary");
                                           },
                                           false};
const TerminalKind kUnlistedPastingClipboard{"unlisted_pasting_clipboard",
                                             [](const std::string& title, const Job& job) {
                                                 return unlisted_terminal(title, job, "clipboard");
                                             },
                                             false};

void PrintTo(const TerminalKind& kind, std::ostream* os) { *os << kind.name; }

// A terminal running tty_reader, which fills the screen with lines of `shown`.
class Terminal {
  public:
    Terminal(Desk& desk, const TerminalKind& kind, const std::string& shown)
        : desk_(desk), kind_(kind) {
        static int count = 0;
        title_ = std::string("qorv-") + kind.name + "-" + std::to_string(getpid()) + "-" +
                 std::to_string(++count);
        const auto argv =
            kind.argv(title_, {beside_test("tty_reader"), dir_.path().string(), shown});
        const std::string log = (dir_ / "terminal.log").string();
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            setenv("NO_AT_BRIDGE", "1", 1);  // GTK without the accessibility bus
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits for the window and for the job to have set up its terminal.
    bool start(std::chrono::milliseconds limit = 15s) {
        const bool up = serve_until(
            [&] {
                if (!window_) window_ = desk_.find(title_);
                return window_ != 0 && std::filesystem::exists(dir_ / "ready");
            },
            limit);
        return up && (!kind_.names_no_process || forget_process());
    }
    Window window() const { return window_; }
    pid_t pid() const { return pid_; }
    // The window the keyboard focus goes to.
    Window focus_window() const { return kind_.focus_inner ? desk_.inner(window_) : window_; }
    std::string bytes() const { return testutil::read_file(dir_ / "bytes"); }
    std::string signals_raised() const { return testutil::read_file(dir_ / "signals"); }
    std::string log() const { return testutil::read_file(dir_ / "terminal.log"); }

    // Serves the UI until the job has received `want` or the time is up; then a little longer,
    // so anything sent after it shows too. What the job received.
    std::string receive(const std::string& want, std::chrono::milliseconds limit = 20s) {
        serve_until([&] { return bytes().size() >= want.size(); }, limit);
        selutil::serve(300ms);
        return bytes();
    }

  private:
    // Takes _NET_WM_PID off the window, as another user of the display could; true once it is gone.
    bool forget_process() {
        const std::string id = std::to_string(window_);
        testutil::run_process({"/usr/bin/xprop", "-id", id, "-remove", "_NET_WM_PID"});
        testutil::run_process({"/usr/bin/xprop", "-id", id, "_NET_WM_PID"}, {}, dir_ / "pid");
        return testutil::read_file(dir_ / "pid").find("not found") != std::string::npos;
    }

    Desk& desk_;
    TerminalKind kind_;
    testutil::TempDir dir_;
    std::string title_;
    pid_t pid_ = -1;
    Window window_ = 0;
};

bool pill_reaches(Pipeline& p, PillState state) {
    return serve_until(
        [&] {
            auto states = p.pill->copy();
            return !states.empty() && states.back().first == int(state);
        },
        5s);
}

// The window id the test client reports with its "ready" line.
Window client_window(testutil::X11TestClient& client) {
    auto line = client.wait_for("ready", testutil::kPatienceMs);
    return line && line->size() > 6 ? Window(std::stoul(line->substr(6))) : 0;
}

template <typename Base>
class OnDesk : public Base {
  protected:
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
        app();
        ASSERT_TRUE(desk.dpy);
    }
    Desk desk;
    const fs::path engine = testutil::env_or_empty("ENGINE_LIB_DIR");
    const fs::path fixtures = testutil::env_or_empty("FIXTURE_DIR");
    const fs::path vad = testutil::env_or_empty("SILERO_VAD_MODEL");
};

using TerminalX11 = OnDesk<::testing::TestWithParam<TerminalKind>>;
using DeskX11 = OnDesk<::testing::Test>;

TEST_P(TerminalX11, DictationPastesExactlyTheTextAndRestoresBothSelections) {
    const auto speech = speechutil::speech_samples("Dzień dobry, to jest próba dyktowania.");
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";
    Pipeline p(test_settings(), with_quiet(speech), engine, fixtures, vad);
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.wait_ready());
    Terminal term(desk, GetParam(), kShown);
    ASSERT_TRUE(term.start()) << GetParam().name << " did not start: " << term.log();
    selutil::xclip_in("schowek użytkownika");
    selutil::xclip_in("zaznaczenie użytkownika", "", "primary");
    desk.focus(term.focus_window());

    ASSERT_TRUE(p.dictate({kCtrl, kSpace}));
    EXPECT_EQ(term.receive("Witaj Świecie"), "Witaj Świecie");
    EXPECT_EQ(term.signals_raised(), "");
    selutil::serve(500ms);
    EXPECT_EQ(selutil::xclip_out(), "schowek użytkownika");
    EXPECT_EQ(selutil::xclip_out("", "primary"), "zaznaczenie użytkownika");

    // Pasted, without the undo that would send Ctrl+Z.
    ASSERT_TRUE(pill_reaches(p, PillState::Pasted));
    EXPECT_EQ(p.pill->copy().back().second, "Wklejone · 2 słowa");
    EXPECT_EQ(p.pill->last_action_label(), "");
    EXPECT_EQ(p.notice_action->get(), "");
}

TEST_P(TerminalX11, ReadKeyTakesTheSelectionAndTheJobGetsNoSignal) {
    Pipeline p(test_settings(), {}, engine, fixtures, vad);
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.wait_ready());
    std::mutex m;
    std::vector<std::string> spoken;
    p.on_read_key = [&] {
        ReadSelectionDeps d;
        d.speaking = [] { return false; };
        d.copy_selection = [env = p.env] { return copy_selection(env); };
        d.speak = [&](const std::string& text) {
            std::lock_guard l(m);
            spoken.push_back(text);
        };
        read_selection_thread(d);
    };
    auto heard = [&] {
        std::lock_guard l(m);
        return spoken;
    };
    Terminal term(desk, GetParam(), kShown);
    ASSERT_TRUE(term.start()) << GetParam().name << " did not start: " << term.log();
    selutil::xclip_in("schowek użytkownika");
    desk.focus(term.focus_window());
    desk.triple_click(desk.centre(term.window()));
    ASSERT_EQ(unicode::trim(selutil::xclip_out("", "primary")), kShown);

    ASSERT_TRUE(Pipeline::tap({kCtrl, kShift}));  // the read key
    serve_until([&] { return !heard().empty(); }, 5s);
    EXPECT_EQ(term.receive(""), "");
    EXPECT_EQ(term.signals_raised(), "");
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(unicode::trim(heard()[0]), kShown);
    EXPECT_EQ(selutil::xclip_out(), "schowek użytkownika");

    // An undo left from an ordinary window, run with the terminal focused, sends nothing.
    p.notice_action->set("undo");
    p.commands.send(command::PillAction{});
    ASSERT_TRUE(pill_reaches(p, PillState::Hidden));
    EXPECT_EQ(term.receive(""), "");
    EXPECT_EQ(term.signals_raised(), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalX11,
                         ::testing::Values(kXterm, kLxterminal, kPterm, kZutty, kTermit,
                                           kXtermNamingNoProcess, kUnlistedPastingPrimary,
                                           kUnlistedPastingClipboard),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeskX11, AnUnlistedWindowWithoutAPtyTakesCtrlVAndTheUndo) {
    const auto speech = speechutil::speech_samples("Dzień dobry, to jest próba dyktowania.");
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";
    Pipeline p(test_settings(), with_quiet(speech), engine, fixtures, vad);
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.wait_ready());
    testutil::X11TestClient notes({"--class", "qorvnotes", "Qorvnotes", "--pid"});
    const Window w = client_window(notes);
    ASSERT_NE(w, 0u);
    desk.focus(w);

    ASSERT_TRUE(p.dictate({kCtrl, kSpace}));
    std::vector<std::string> lines;
    auto text = pasted(notes, 20s, &lines);
    ASSERT_TRUE(text) << "nothing was pasted; the window saw: " << ::testing::PrintToString(lines);
    EXPECT_EQ(*text, "Witaj Świecie");
    ASSERT_TRUE(pill_reaches(p, PillState::Pasted));
    EXPECT_EQ(p.pill->last_action_label(), "Cofnij");
    EXPECT_EQ(p.notice_action->get(), "undo");
    notes.seen.clear();
    p.commands.send(command::PillAction{});
    ASSERT_TRUE(notes.wait_for("press z", 5000)) << ::testing::PrintToString(notes.seen);
}

TEST_F(DeskX11, FocusedWindowClass) {
    Terminal xterm(desk, kXterm, kShown);
    Terminal lxterminal(desk, kLxterminal, kShown);
    ASSERT_TRUE(xterm.start()) << xterm.log();
    ASSERT_TRUE(lxterminal.start()) << lxterminal.log();
    testutil::X11TestClient client;  // a window without a class
    const Window plain = client_window(client);
    ASSERT_NE(plain, 0u);
    testutil::X11TestClient here({"--class", "qorvterm", "Qorvterm", "--pid"});
    testutil::X11TestClient far({"--class", "qorvterm", "Qorvterm", "--pid", "--machine", "far"});
    testutil::X11TestClient silent({"--class", "qorvterm", "Qorvterm"});
    const Window here_w = client_window(here), far_w = client_window(far),
                 silent_w = client_window(silent);
    ASSERT_NE(here_w, 0u);
    ASSERT_NE(far_w, 0u);
    ASSERT_NE(silent_w, 0u);

    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> instance;
        const char* found_by;
        int pid;               // of the window's process, 0 when not taken
        const char* no_pid;    // why the window's own word was not taken
        const char* pid_from;  // who named the process
    };
    constexpr const char* kOwnWord = "_NET_WM_PID";
    constexpr const char* kServersWord = "X-Resource";
    const Row rows[] = {
        {"input focus inside xterm, walked up", [&] { desk.focus(xterm.focus_window()); }, "xterm",
         " in window ", xterm.pid(), "", kOwnWord},
        {"input focus on lxterminal", [&] { desk.focus(lxterminal.window()); }, "lxterminal",
         "input focus ", lxterminal.pid(), "", kOwnWord},
        {"window without a class", [&] { desk.focus(plain); }, std::nullopt, "", 0, "", ""},
        {"focus following the pointer over xterm",
         [&] {
             desk.focus(PointerRoot);
             desk.move_pointer(desk.centre(xterm.window()));
         },
         "xterm", "input focus ", xterm.pid(), "", kOwnWord},
        {"active window before the input focus",
         [&] {
             desk.focus(plain);
             desk.set_active(xterm.window());
         },
         "xterm", "active window ", xterm.pid(), "", kOwnWord},
        {"no active window: the input focus",
         [&] {
             desk.set_active(0);
             desk.focus(lxterminal.window());
         },
         "lxterminal", "input focus ", lxterminal.pid(), "", kOwnWord},
        {"a process on this host", [&] { desk.focus(here_w); }, "qorvterm", "input focus ",
         int(here.pid()), "", kOwnWord},
        // The X server runs here and knows the client that made the window.
        {"a process that says it is on another host", [&] { desk.focus(far_w); }, "qorvterm",
         "input focus ", int(far.pid()), "made on host \"far\"", kServersWord},
        {"a window that names no process", [&] { desk.focus(silent_w); }, "qorvterm",
         "input focus ", int(silent.pid()), "no _NET_WM_PID", kServersWord},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        desk.clear_active();
        r.arrange();
        const auto cls = platform::focused_window_class();
        ASSERT_EQ(cls.has_value(), r.instance.has_value());
        if (!cls) continue;
        EXPECT_EQ(cls->instance, *r.instance);
        EXPECT_NE(cls->found_by.find(r.found_by), std::string::npos) << cls->found_by;
        EXPECT_EQ(cls->pid, r.pid);
        EXPECT_EQ(cls->no_pid, r.no_pid);
        EXPECT_EQ(cls->pid_from, r.pid_from);
    }
}

}  // namespace
