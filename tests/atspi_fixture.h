#pragma once
// What a screen reader gets of the program, read from outside: a private desktop (an X server,
// a session bus with at-spi-bus-launcher, so AT-SPI's registry) for one test, and a reader in
// another process (tests/atspi_reader.py, python3-pyatspi) that walks the program's AT-SPI tree,
// sets texts, selects ranges, clicks and types as a user with Orca would.
//
// A page test checks its page like this (the file's first line says "// needs: qml ui"):
//
//   TEST(DictionaryPage, ScreenReaderGetsTextsAndInputs) {
//       if (atspi::ran_in_private_desktop()) return;  // runs this test again inside one
//       pagetest::PageFixture f({.page = 2});
//       auto reader = f.screen_reader();               // the window answers while we wait
//       const std::vector<atspi::Row> rows = {{"label", "Słownik"}, {"text", "np. Dokploy"}};
//       const atspi::Tree tree = reader->wait_for(rows);
//       EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
//       EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());  // no buttons, no sliders
//   }
//
// `ran_in_private_desktop` starts the desktop, runs the same test in a child of this test
// program on it (Qt's xcb platform with its AT-SPI bridge on; the offscreen platform has none)
// and checks that it passed; inside that child it answers false and the test goes on. Every
// test has its own X server and buses, so tests side by side never read or click each other.
// Roles are AT-SPI's role names: "label" (a text), "text" (an input), "password text", "list",
// "image", "scroll bar", "push button", ...
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace atspi {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The marker of the child that runs a test on the private desktop.
inline constexpr const char* kInsideEnv = "QORV_ATSPI_DESKTOP";
// The accessibility bus's address there, handed to the reader so that it need not ask the
// launcher again (the program itself must ask: see PrivateDesktop::env).
inline constexpr const char* kBusEnv = "QORV_ATSPI_BUS_ADDRESS";

// A child process in a process group of its own, ended with its group.
class Daemon {
  public:
    Daemon() = default;
    // Runs `argv` with `env` added; what it writes to `fd_out` in the child goes to the pipe
    // read by `read_line`. Standard output and error go to `log`.
    Daemon(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const fs::path& log, int fd_out = -1) {
        int p[2] = {-1, -1};
        if (fd_out >= 0 && pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            if (fd_out >= 0) {
                close(p[0]);
                dup2(p[1], fd_out);
            }
            for (const auto& kv : env)
                if (kv.back() == '=') unsetenv(kv.substr(0, kv.size() - 1).c_str());
            std::vector<std::string> set;
            for (const auto& kv : env)
                if (kv.back() != '=') set.push_back(kv);
            testutil::exec_with_env(argv, set);
        }
        if (fd_out >= 0) {
            close(p[1]);
            out_ = p[0];
        }
    }
    ~Daemon() { stop(); }
    Daemon(Daemon&& o) noexcept { *this = std::move(o); }
    Daemon& operator=(Daemon&& o) noexcept {
        std::swap(pid_, o.pid_);
        std::swap(out_, o.out_);
        return *this;
    }

    bool started() const { return pid_ > 0; }
    // The exit status (128 + signal), or nothing when it still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                kill(-pid_, SIGKILL);  // what it started and left behind
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    // One line from the child's pipe, without its line feed; nothing when the time is up.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (out_ >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd pfd{out_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }
    void stop() {
        if (out_ >= 0) close(out_);
        out_ = -1;
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        if (!testutil::ended_within(pid_, 3s)) kill(-pid_, SIGKILL);
        kill(-pid_, SIGKILL);  // what the group started and left behind
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// An X server, a session bus and at-spi-bus-launcher of one test's own.
class PrivateDesktop {
  public:
    PrivateDesktop() {
        fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
        const fs::path log = runtime_ / "desktop.log";
        xvfb_ = Daemon({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                        "-nolisten", "tcp", "-noreset"},
                       {}, log, 3);
        auto display = xvfb_.read_line(60s);
        if (!display) {
            fail("Xvfb gave no display");
            return;
        }
        display_ = ":" + *display;
        // Its own runtime folder and display, for the bus and for whatever the bus starts on
        // demand: the accessibility bus's socket is named after both, and a launcher that got
        // the runner's would share one socket path with every other test's.
        const std::vector<std::string> env = {"DISPLAY=" + display_,
                                              "XDG_RUNTIME_DIR=" + runtime_.path().string(),
                                              "AT_SPI_BUS_ADDRESS=", "WAYLAND_DISPLAY="};
        session_ = Daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3"},
                          env, log, 3);
        auto session = session_.read_line(60s);
        if (!session) {
            fail("dbus-daemon gave no address");
            return;
        }
        session_address_ = *session;
        std::vector<std::string> launcher_env = env;
        launcher_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_address_);
        // A keyring of this desktop's own, unlocked before any program asks for a secret: one
        // the bus started on demand would find the runner's keyring locked and put up its unlock
        // prompt, which grabs the pointer and the keyboard, so the test's clicks reach nothing.
        std::vector<std::string> keyring_env = launcher_env;
        keyring_env.push_back("XDG_DATA_HOME=" + (runtime_ / "data").string());
        keyring_ = Daemon({"/bin/sh", "-c",
                           "printf desktop | exec /usr/bin/gnome-keyring-daemon --foreground "
                           "--unlock --components=secrets"},
                          keyring_env, log);
        launcher_ =
            Daemon({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, launcher_env, log);
        const auto ask = [&](const std::vector<std::string>& call) {
            const fs::path answer = runtime_ / "answer";
            std::vector<std::string> argv = {"/usr/bin/dbus-send", "--session",
                                             "--print-reply=literal"};
            argv.insert(argv.end(), call.begin(), call.end());
            const auto r = testutil::run_process(
                argv, {"DBUS_SESSION_BUS_ADDRESS=" + session_address_}, answer);
            std::string said = r.status == 0 ? testutil::read_file(answer) : std::string();
            said.erase(0, said.find_first_not_of(" \t\n"));
            said.erase(said.find_last_not_of(" \t\n") + 1);
            return said;
        };
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Asked only once the name is owned: a call to it before would start one on demand.
        const auto unlocked = [&] {
            return ask({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"})
                       .ends_with("true") &&
                   ask({"--dest=org.freedesktop.secrets",
                        "/org/freedesktop/secrets/collection/login",
                        "org.freedesktop.DBus.Properties.Get",
                        "string:org.freedesktop.Secret.Collection", "string:Locked"})
                       .ends_with("false");
        };
        while (!unlocked()) {
            if (std::chrono::steady_clock::now() >= until) {
                fail("the desktop's keyring did not come up unlocked");
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        // The launcher owns org.a11y.Bus once the accessibility bus runs. Ask it for the address
        // only then: a call to the name before that starts a second launcher on demand, which
        // takes the name over, and the first one ends with its bus.
        while (std::chrono::steady_clock::now() < until) {
            const bool owned = ask({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"})
                                   .ends_with("true");
            const std::string address =
                owned ? ask({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"})
                      : std::string();
            if (!address.empty()) {
                a11y_address_ = address;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        fail("at-spi-bus-launcher gave no accessibility bus");
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool ready() const { return !a11y_address_.empty(); }
    const std::string& error() const { return error_; }
    std::string log() const { return testutil::read_file(runtime_ / "desktop.log"); }

    // What a program on this desktop runs with: its display, the session bus that the launcher
    // serves (Qt 6.4 finds the accessibility bus only there: with AT_SPI_BUS_ADDRESS it never
    // registers) and the bridge on, as in a screen reader's session.
    std::vector<std::string> env() const {
        return {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + session_address_,
                "AT_SPI_BUS_ADDRESS=", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_QPA_PLATFORM=xcb"};
    }
    const std::string& a11y_address() const { return a11y_address_; }

  private:
    void fail(std::string why) { error_ = std::move(why); }

    testutil::TempDir runtime_;
    // Stopped in reverse order: the launcher before its session bus, the X server last.
    Daemon xvfb_, session_, keyring_, launcher_;
    std::string display_, session_address_, a11y_address_, error_;
};

// Runs the current test again in a child on a private desktop and checks it there; true in
// the caller (which then returns), false in that child (which goes on with the test).
inline bool ran_in_private_desktop(std::chrono::seconds limit = 300s) {
    if (!testutil::env_or_empty(kInsideEnv).empty()) return false;
    PrivateDesktop desktop;
    if (!desktop.ready()) {
        ADD_FAILURE() << "no private desktop: " << desktop.error() << "\n" << desktop.log();
        return true;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    testutil::TempDir out;
    std::vector<std::string> env = desktop.env();
    env.push_back(std::string(kInsideEnv) + "=1");
    env.push_back(std::string(kBusEnv) + "=" + desktop.a11y_address());
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return true;
    }
    Daemon child({self, "--gtest_filter=" + name, "--gtest_color=no"}, env, out / "output");
    const std::optional<int> status = child.wait(limit);
    child.stop();
    const std::string output = testutil::read_file(out / "output");
    EXPECT_TRUE(status == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos)
        << name << " on the private desktop:\n"
        << output << "\nThe desktop's own messages:\n"
        << desktop.log();
    return true;
}

// One accessible node as the reader saw it.
struct Node {
    std::vector<int> path;  // child indices from the application
    std::string role;       // AT-SPI's role name
    std::string name;
    std::optional<std::string> text;  // an input's whole text (a label's is its name)
    std::vector<std::string> states;  // AT-SPI's state names: "focused", "editable", …
    bool editable_text = false;       // offers EditableText (a set-value request)
    // An input's caret offset, its index in its parent as it reports it, and whether the parent
    // it reports is the node it was reached from (other nodes: none, none, false).
    std::optional<int> caret, index;
    bool parent_ok = false;

    bool has(const std::string& state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
};
using Tree = std::vector<Node>;

// A (role, name) pair a table of a page asks for.
struct Row {
    std::string role;
    std::string name;
    bool operator==(const Row&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.role << " \"" << r.name << "\"";
}
inline std::ostream& operator<<(std::ostream& os, const Node& n) {
    os << n.role << " \"" << n.name << "\"";
    if (n.text) os << " text \"" << *n.text << "\"";
    for (const auto& s : n.states) os << " " << s;
    return os;
}

// The roles of the program's reading view: its windows, texts, inputs, two lists, two images
// and the toolkit's own scroll bars. Nothing is a button, a check box or a slider.
inline const std::vector<std::string> kReadingRoles = {
    "application", "frame", "label", "text", "password text", "list", "image", "scroll bar"};

// The first node with that role and name. Qt reports a node scrolled out of the window as
// neither visible nor showing, like a hidden one, so presence does not ask for either.
inline const Node* find(const Tree& tree, const std::string& role, const std::string& name) {
    for (const Node& n : tree)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}
// Every node with that role.
inline std::vector<Node> all(const Tree& tree, const std::string& role) {
    std::vector<Node> out;
    for (const Node& n : tree)
        if (n.role == role) out.push_back(n);
    return out;
}
// The rows of `rows` that no node of the tree answers.
inline std::vector<Row> missing(const Tree& tree, const std::vector<Row>& rows) {
    std::vector<Row> out;
    for (const Row& r : rows)
        if (!find(tree, r.role, r.name)) out.push_back(r);
    return out;
}
// Every node whose role is not one of `roles` (by default: not of the reading view).
inline std::vector<Node> other_roles(const Tree& tree,
                                     const std::vector<std::string>& roles = kReadingRoles) {
    std::vector<Node> out;
    for (const Node& n : tree)
        if (std::find(roles.begin(), roles.end(), n.role) == roles.end()) out.push_back(n);
    return out;
}

// The paths ("/1/44") of labels that say nothing: a reader would stop on a blank.
inline std::vector<std::string> blank_labels(const Tree& tree) {
    std::vector<std::string> out;
    for (const Node& n : tree) {
        if (n.role != "label" || n.name.find_first_not_of(" \t\n") != std::string::npos) continue;
        std::string at;
        for (int i : n.path) at += "/" + std::to_string(i);
        out.push_back(at);
    }
    return out;
}

// The inputs that a screen reader would take for gone (Orca: "is zombie"): the parent they
// report is not the node that lists them, or their index there is not the one they report.
inline std::vector<Node> misplaced_inputs(const Tree& tree) {
    std::vector<Node> out;
    for (const Node& n : tree)
        if ((n.role == "text" || n.role == "password text") &&
            (!n.parent_ok || n.path.empty() || n.index != n.path.back()))
            out.push_back(n);
    return out;
}

// How many inputs the tree holds, by role ("text", "password text").
inline std::map<std::string, size_t> input_counts(const Tree& tree) {
    std::map<std::string, size_t> out;
    for (const Node& n : tree)
        if (n.role == "text" || n.role == "password text") ++out[n.role];
    return out;
}

// An event the program sent on the accessibility bus.
struct Event {
    std::string type;  // "object:state-changed:focused", "object:text-changed:insert", …
    int detail1 = 0;
    std::string role, name;
    std::string data;  // what a text event carries: the inserted or deleted text
    // For "object:children-changed:add": the node added, as a listening reader reads it; for
    // ":remove", the node removed as the reader last saw it.
    struct Child {
        bool in_parent = false;           // its parent lists it at the index it reports
        std::vector<Row> nodes;           // its subtree, itself first
        int index = -1;                   // its index in the parent (for a removed node: then)
        std::vector<std::string> states;  // an added node's states as it was added
    };
    std::optional<Child> child;
};
inline std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.type << " " << e.detail1 << " on " << e.role << " \"" << e.name << "\" \""
              << e.data << "\"";
}
// Whether one of `events` adds to the tree, in its parent, a subtree that holds `row`: what a
// screen reader that is already listening learns of an item made later.
inline bool added_to_tree(const std::vector<Event>& events, const Row& row) {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) {
        return e.type.rfind("object:children-changed:add", 0) == 0 && e.child &&
               e.child->in_parent &&
               std::find(e.child->nodes.begin(), e.child->nodes.end(), row) != e.child->nodes.end();
    });
}
// The events of `kind` ("object:children-changed:add", ":remove") whose node is `row`.
inline std::vector<Event> children_changed(const std::vector<Event>& events,
                                           const std::string& kind, const Row& row) {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.type.rfind(kind, 0) == 0 && e.child && !e.child->nodes.empty() &&
            e.child->nodes.front() == row)
            out.push_back(e);
    return out;
}
// The showing and visible states that a reader which keeps what it read (as Orca does) holds
// for the node `row`: those it read first (`read`, from a walk of the tree, or those of the event
// that added it), changed by each state event on it after that. Nothing when it never read it.
inline std::optional<std::vector<std::string>> held_states(
    const std::vector<Event>& events, const Row& row,
    const std::optional<std::vector<std::string>>& read = std::nullopt) {
    std::optional<std::vector<std::string>> held;
    if (read) {
        held.emplace();
        for (const std::string& s : *read)
            if (s == "showing" || s == "visible") held->push_back(s);
    }
    for (const Event& e : events) {
        if (e.type.rfind("object:children-changed:add", 0) == 0 && e.child &&
            !e.child->nodes.empty() && e.child->nodes.front() == row) {
            held.emplace();
            for (const std::string& s : e.child->states)
                if (s == "showing" || s == "visible") held->push_back(s);
        }
        for (const char* state : {"showing", "visible"}) {
            if (!held || e.role != row.role || e.name != row.name ||
                e.type != std::string("object:state-changed:") + state)
                continue;
            std::erase(*held, state);
            if (e.detail1) held->push_back(state);
        }
    }
    if (held) std::sort(held->begin(), held->end());
    return held;
}
// Whether one of `events` tells that the node (role, name) took the focus.
inline bool focus_moved_to(const std::vector<Event>& events, const std::string& role,
                           const std::string& name) {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) {
        return e.type == "object:state-changed:focused" && e.detail1 == 1 && e.role == role &&
               e.name == name;
    });
}
// The texts that `events` say were inserted into the node (role, name), in their order.
inline std::string inserted_into(const std::vector<Event>& events, const std::string& role,
                                 const std::string& name) {
    std::string out;
    for (const Event& e : events)
        if (e.type == "object:text-changed:insert" && e.role == role && e.name == name)
            out += e.data;
    return out;
}

// The screen reader: tests/atspi_reader.py on this process's accessibility bus, reading the
// program `pid` (by default this very process). While it waits for an answer it runs `pump`,
// so a window of this process keeps answering the reader.
class Reader {
  public:
    explicit Reader(std::function<void()> pump = {}, pid_t pid = getpid())
        : pump_(std::move(pump)) {
        const std::string script =
            testutil::env_or_empty("QORV_SOURCE_DIR") + "/tests/atspi_reader.py";
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<std::string> env;
            if (const std::string bus = testutil::env_or_empty(kBusEnv); !bus.empty())
                env.push_back("AT_SPI_BUS_ADDRESS=" + bus);
            testutil::exec_with_env({"/usr/bin/python3", script, std::to_string(pid)}, env);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ready_ = read_answer(60s).value("ready", false);
    }
    ~Reader() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0 && !testutil::ended_within(pid_, 3s)) kill(pid_, SIGKILL);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ready() const { return ready_; }

    // The program's whole tree, in depth-first order; empty while it is not on the bus.
    Tree tree() {
        Tree out;
        for (const auto& j : ask({{"cmd", "tree"}}).value("nodes", nlohmann::json::array())) {
            Node n;
            n.path = j["path"].get<std::vector<int>>();
            n.role = j["role"];
            n.name = j["name"];
            if (!j["text"].is_null()) n.text = j["text"].get<std::string>();
            n.states = j["states"].get<std::vector<std::string>>();
            n.editable_text = j["editable_text"];
            if (j.value("caret", nlohmann::json()).is_number()) n.caret = j["caret"].get<int>();
            if (j.value("index", nlohmann::json()).is_number()) n.index = j["index"].get<int>();
            n.parent_ok =
                j.value("parent_ok", nlohmann::json()).is_boolean() && j["parent_ok"].get<bool>();
            out.push_back(std::move(n));
        }
        return out;
    }
    // Reads the tree until every row is in it or the time is up; the last tree read.
    Tree wait_for(const std::vector<Row>& rows, std::chrono::milliseconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        Tree t = tree();
        while (!missing(t, rows).empty() && std::chrono::steady_clock::now() < until) {
            pump_for(50ms);
            t = tree();
        }
        return t;
    }
    // Reads the tree until `done` holds for it or the time is up; the last tree read.
    Tree wait_until(const std::function<bool(const Tree&)>& done,
                    std::chrono::milliseconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        Tree t = tree();
        while (!done(t) && std::chrono::steady_clock::now() < until) {
            pump_for(50ms);
            t = tree();
        }
        return t;
    }

    // EditableText's set-contents request: the whole text replaced.
    bool set_text(const Node& n, const std::string& text) {
        return ask(request("set_text", n, {{"text", text}})).value("done", false);
    }
    // EditableText's insert and delete requests at offsets.
    bool insert(const Node& n, int at, const std::string& text) {
        return ask(request("insert", n, {{"at", at}, {"text", text}})).value("done", false);
    }
    bool erase(const Node& n, int start, int end) {
        return ask(request("delete", n, {{"start", start}, {"end", end}})).value("done", false);
    }
    // Hears events of `kind` too from now on, e.g. "object:children-changed", as Orca does.
    bool listen(const std::string& kind) {
        return ask({{"cmd", "listen"}, {"kind", kind}}).value("ok", false);
    }
    // Text's caret request.
    bool set_caret(const Node& n, int at) {
        return ask(request("caret", n, {{"at", at}})).value("done", false);
    }
    // Text's selection request.
    bool select(const Node& n, int start, int end) {
        return ask(request("select", n, {{"start", start}, {"end", end}})).value("done", false);
    }
    // The text's attribute runs as a screen reader walks them from offset 0 to its end (each
    // [start, end)), the run it gets asking at the end's offset, and the text itself.
    struct Runs {
        std::vector<std::pair<int, int>> runs;
        std::pair<int, int> at_end{-1, -1};
        std::string text;
    };
    Runs runs(const Node& n) {
        const nlohmann::json j = ask(request("runs", n, {}));
        Runs out{{}, {-1, -1}, j.value("text", std::string())};
        for (const auto& r : j.value("runs", nlohmann::json::array()))
            out.runs.emplace_back(r[0], r[1]);
        if (const auto e = j.value("at_end", nlohmann::json()); e.is_array() && e.size() == 2)
            out.at_end = {e[0], e[1]};
        return out;
    }
    // Where the node is on the screen: x, y, width, height.
    std::vector<int> extents(const Node& n) {
        return ask(request("extents", n, {})).value("extents", std::vector<int>{});
    }
    // Where the character at the caret is on the screen: x, y, width, height.
    std::vector<int> caret_extents(const Node& n) {
        return ask(request("caret_extents", n, {})).value("extents", std::vector<int>{});
    }
    // A left click at the node's centre, through XTest as the user's pointer.
    bool click(const Node& n) { return ask(request("click", n, {})).value("ok", false); }
    // Wheel steps over the node's centre (or the point `at` of it), through XTest: down for
    // `steps` > 0, up below 0.
    bool wheel(const Node& n, int steps, std::optional<std::pair<int, int>> at = std::nullopt) {
        nlohmann::json more = {{"steps", steps}};
        if (at) more["at"] = {at->first, at->second};
        return ask(request("wheel", n, more)).value("ok", false);
    }
    // Keys typed through XTest into the window that has the keyboard.
    bool type(const std::string& text) {
        return ask({{"cmd", "type"}, {"text", text}}).value("ok", false);
    }
    // Keys pressed through XTest, by xdotool's names, e.g. "Left shift+Home BackSpace".
    bool press(const std::string& keys) {
        return ask({{"cmd", "key"}, {"keys", keys}}).value("ok", false);
    }
    // The focus and text events of the program since the last call.
    std::vector<Event> events() {
        std::vector<Event> out;
        for (const auto& j : ask({{"cmd", "events"}}).value("events", nlohmann::json::array())) {
            Event e{j["type"], j["detail1"], j["role"], j["name"], j["data"], std::nullopt};
            if (const auto c = j.value("child", nlohmann::json()); c.is_object()) {
                Event::Child child{c["in_parent"],
                                   {},
                                   c.value("index", -1),
                                   c.value("states", std::vector<std::string>{})};
                for (const auto& r : c["nodes"]) child.nodes.push_back({r[0], r[1]});
                e.child = std::move(child);
            }
            out.push_back(std::move(e));
        }
        return out;
    }

    // The events from the last call of `events` on, read until `done` holds for them all or
    // the time is up.
    std::vector<Event> events_until(const std::function<bool(const std::vector<Event>&)>& done,
                                    std::chrono::milliseconds limit = 60s) {
        std::vector<Event> seen;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (Event& e : events()) seen.push_back(std::move(e));
            if (done(seen) || std::chrono::steady_clock::now() >= until) return seen;
            pump_for(50ms);
        }
    }

    // Lets the program (when it is this process) run for a while.
    void pump_for(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        do {
            if (pump_)
                pump_();
            else
                std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < until);
    }

  private:
    // A request on a node: its path, and its role and name for when the path no longer holds it.
    static nlohmann::json request(const char* cmd, const Node& n, nlohmann::json more) {
        more["cmd"] = cmd;
        more["path"] = n.path;
        more["role"] = n.role;
        more["name"] = n.name;
        return more;
    }
    nlohmann::json ask(const nlohmann::json& request) {
        if (!ready_) return nlohmann::json::object();
        const std::string line = request.dump() + "\n";
        if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ADD_FAILURE() << "the reader has gone";
            ready_ = false;
            return nlohmann::json::object();
        }
        nlohmann::json answer = read_answer(60s);
        if (!answer.value("ok", false))
            ADD_FAILURE() << "the reader refused " << request.dump() << ": " << answer.dump();
        return answer;
    }
    nlohmann::json read_answer(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::string line;
        while (from_ >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd pfd{from_, POLLIN, 0};
            if (poll(&pfd, 1, 0) <= 0) {
                pump_for(2ms);
                continue;
            }
            char buf[4096];
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) break;
            pending_.append(buf, static_cast<size_t>(n));
            const auto eol = pending_.find('\n');
            if (eol == std::string::npos) continue;
            line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return nlohmann::json::parse(line, nullptr, false);
        }
        ADD_FAILURE() << "the reader gave no answer";
        return nlohmann::json::object();
    }

    std::function<void()> pump_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ready_ = false;
    std::string pending_;
};

// Clicks the input `input` (role, name) and types `typed` into it, as a user does, and checks
// what the screen reader hears: the focus moving there, the typed text inserted there, and the
// input reading it and keeping its name once it holds text; then the caret moved back one, the
// text before it selected and deleted: each told to the reader.
inline void expect_focus_and_typing_heard(Reader& reader, const Row& input,
                                          const std::string& typed) {
    SCOPED_TRACE(testing::PrintToString(input));
    Tree tree = reader.wait_for({input});
    const Node* node = find(tree, input.role, input.name);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->has("focused"));
    reader.events();
    ASSERT_TRUE(reader.click(*node));
    std::vector<Event> seen = reader.events_until([&](const std::vector<Event>& events) {
        return focus_moved_to(events, input.role, input.name);
    });
    EXPECT_TRUE(focus_moved_to(seen, input.role, input.name))
        << "no focus event: " << testing::PrintToString(seen);

    ASSERT_TRUE(reader.type(typed));
    seen = reader.events_until([&](const std::vector<Event>& events) {
        return inserted_into(events, input.role, input.name) == typed;
    });
    EXPECT_EQ(inserted_into(seen, input.role, input.name), typed) << testing::PrintToString(seen);
    tree = reader.tree();
    node = find(tree, input.role, input.name);
    ASSERT_NE(node, nullptr) << "gone once it holds text";
    EXPECT_EQ(node->text, typed);
    EXPECT_TRUE(node->has("focused")) << *node;
    // Where a screen reader finds it, and its caret after the last character typed.
    EXPECT_TRUE(node->parent_ok && node->index == node->path.back()) << "misplaced: " << *node;
    const auto chars =
        std::count_if(typed.begin(), typed.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_EQ(node->caret, static_cast<int>(chars));

    auto on_input = [&](const Event& e, const char* type) {
        return e.type == type && e.role == input.role && e.name == input.name;
    };
    auto caret_at = [&](int at) {
        return [&, at](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [&](const Event& e) {
                return on_input(e, "object:text-caret-moved") && e.detail1 == at;
            });
        };
    };
    reader.events();
    ASSERT_TRUE(reader.press("Left"));
    seen = reader.events_until(caret_at(static_cast<int>(chars) - 1));
    EXPECT_TRUE(caret_at(static_cast<int>(chars) - 1)(seen))
        << "no caret move heard: " << testing::PrintToString(seen);
    ASSERT_TRUE(reader.press("shift+Home"));
    auto selected = [&](const std::vector<Event>& events) {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return on_input(e, "object:text-selection-changed");
        });
    };
    seen = reader.events_until(selected);
    EXPECT_TRUE(selected(seen)) << "no selection heard: " << testing::PrintToString(seen);
    ASSERT_TRUE(reader.press("BackSpace"));
    const std::string gone = typed.substr(0, typed.size() - 1);  // all but the last (ASCII) one
    auto deleted = [&](const std::vector<Event>& events) {
        std::string out;
        for (const Event& e : events)
            if (on_input(e, "object:text-changed:delete")) out += e.data;
        return out;
    };
    seen = reader.events_until(
        [&](const std::vector<Event>& events) { return deleted(events) == gone; });
    EXPECT_EQ(deleted(seen), gone) << testing::PrintToString(seen);
    tree = reader.tree();
    node = find(tree, input.role, input.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, typed.substr(typed.size() - 1));
    EXPECT_EQ(node->caret, 0);
}

}  // namespace atspi
