// needs: exe
// Starts the built program with its windows (under the test X server) and lets the test hook
// end it once start-up is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "app/app_state.h"
#include "catalog/catalog.h"
#include "program_run.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "private_x_server.h"
#include "test_util.h"
#include "window_shot.h"
// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;
using namespace std::chrono_literals;

struct Start {
    int status = -1;
    std::string err;
    int page = -100;
    int main_visible = -1;
    int pill_visible = -1;
    int dark = -1;
    int software = -1;
    std::string unbound;               // the callbacks left without a handler
    std::vector<std::string> batches;  // "<batch> <count>" in binding order
};

// A portable copy of the program, so its data folder is a fresh folder beside it.
struct PortableCopy {
    TempDir dir;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    PortableCopy() { fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe); }

    Start run(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        return run_program(exe, dir.path(), std::move(args), std::move(env));
    }

    static Start run_program(const fs::path& exe, const fs::path& dir,
                             std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), exe.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "roaming").string());
        env.push_back("XDG_DATA_HOME=" + (dir / "local").string());
        env.push_back("QORV_TEST_QUIT_AFTER_MS=300");
        env.push_back("QORV_LOG=info,qorv_voice::wiring=debug");
        auto r = testutil::run_process(args, env);
        Start s{r.status, r.err};
        std::smatch m;
        static const std::regex hook(
            R"(test hook: current_page=(-?\d+) main_visible=(\d) pill_visible=(\d) )"
            R"(dark=(\d) software=(\d))");
        if (std::regex_search(r.err, m, hook)) {
            s.page = std::stoi(m[1]);
            s.main_visible = std::stoi(m[2]);
            s.pill_visible = std::stoi(m[3]);
            s.dark = std::stoi(m[4]);
            s.software = std::stoi(m[5]);
        }
        static const std::regex unbound(R"(test hook: callbacks without a handler: (\S+))");
        if (std::regex_search(r.err, m, unbound)) s.unbound = m[1];
        static const std::regex batch(R"(callbacks: (\w+) batch, (\d+) bound)");
        for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), batch);
             it != std::sregex_iterator(); ++it)
            s.batches.push_back((*it)[1].str() + " " + (*it)[2].str());
        return s;
    }
};

// A copy of the program in a build folder beside a build manifest: the development run mode.
struct DevelopmentCopy {
    TempDir dir;
    fs::path exe = dir / "target" / "qorv-voice";
    DevelopmentCopy() {
        testutil::write_file(dir / "CMakeLists.txt", "project(x)\n");
        fs::create_directories(exe.parent_path());
        fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe);
    }
    Start run() { return PortableCopy::run_program(exe, dir.path(), {"--hidden"}, {}); }
};

TEST(ProgramUi, StartsShowsBothWindowsAndEndsCleanly) {
    PortableCopy p;
    Start s = p.run();
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.main_visible, 1) << s.err;
    EXPECT_EQ(s.pill_visible, 1) << s.err;
    EXPECT_EQ(s.page, 8) << "no speech model yet: the welcome screen";
    EXPECT_TRUE(fs::is_directory(p.data / "native/linux-x64"));
    EXPECT_NE(s.err.find("models: " + (p.data / "models").string()), std::string::npos) << s.err;
}

// The process is stopped (by its own test hook) at a frame, or has ended.
bool stopped_or_gone(pid_t pid) {
    const std::string stat = testutil::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "T";
}

// The start fades its page in over the window's background, as a window opened from the tray
// does, and the page is whole in every frame of the fade. The program stops itself at each
// frame until its content is wholly shown, and each frame is read back from the X server: the
// first shows the background alone, the next ones all of the window's content together at a
// contrast that rises to the full one over about the fade's 120 ms. The hook steps the
// animations one frame's time per frame, so the time the test takes to read a frame takes none
// of the fade. On an X server of its own: another test's window over it would
// hide its ink.
TEST(ProgramUi, TheStartFadesTheWholePageIn) {
    struct Row {
        const char* name;
        bool model;  // a speech model's files are there: the dashboard, else the welcome screen
    };
    for (const Row& row : {Row{"dashboard", true}, Row{"welcome screen", false}}) {
        SCOPED_TRACE(row.name);
        testutil::PrivateXServer server;
        ASSERT_FALSE(server.display().empty()) << "no private X server";
        testutil::PortableProgram p;
        if (row.model) {
            const fs::path model = p.data / "models/asr/parakeet-v3";
            fs::create_directories(model);
            for (const char* f : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"})
                testutil::write_file(model / f, "x");
        }
        auto run = p.start(
            {}, {"QORV_TEST_STOP_AT_FRAMES=1", "QORV_LOG=info", "DISPLAY=" + server.display()});
        xshots::WindowShots shots(server.display().c_str());
        ASSERT_TRUE(shots) << "no X display";
        // Each frame's ink: the whole window's, and that of its left and right halves (it opens
        // 1240 wide).
        struct Frame {
            double all = 0, left = 0, right = 0;
        };
        std::vector<Frame> frames;
        unsigned long window = 0;
        for (bool shown = false; !shown;) {
            const std::string at =
                "test hook: stopped at frame " + std::to_string(frames.size() + 1) + ":";
            ASSERT_TRUE(run->wait_for_log(at, testutil::kPatience)) << run->err();
            ASSERT_TRUE(testutil::wait_until([&] { return stopped_or_gone(run->pid()); },
                                             testutil::kPatience))
                << "the process never stopped";
            shown = run->logged(at + " content shown");
            if (!window) window = shots.window_of(run->pid());
            ASSERT_NE(window, 0u) << "no window of the program is mapped";
            const auto all = shots.ink(window), left = shots.ink(window, 0, 620),
                       right = shots.ink(window, 620, -1);
            ASSERT_TRUE(all && left && right);
            frames.push_back({*all, *left, *right});
            ASSERT_LT(frames.size(), 100u) << "the content was never wholly shown";
            run->send(SIGCONT);
        }
        // Settled: the same ink in reads half a second apart (the page's own changes, the
        // speech model's status line, come and go within that).
        std::optional<double> settled, last;
        const auto settle_until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < settle_until) {
            std::this_thread::sleep_for(500ms);
            settled = shots.ink(window);
            if (settled && last && *settled == *last) break;
            last = settled;
        }
        ASSERT_TRUE(settled && last && *settled == *last) << "the window never settled";
        ASSERT_GT(*settled, 0);

        std::string seen;
        for (const Frame& f : frames) seen += " " + std::to_string(int(100 * f.all / *settled));
        SCOPED_TRACE("each frame's share of the settled ink, in %:" + seen);
        EXPECT_EQ(frames.front().all, 0) << "the first frame shows more than the background";
        EXPECT_GE(frames.back().all, 0.9 * *settled);
        // Rising, and whole in each frame on its way: both halves at one contrast.
        int between = 0;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Frame& f = frames[i];
            EXPECT_GE(f.all, 0.98 * frames[i - 1].all) << "the fade went back";
            if (f.all <= 0.05 * *settled || f.all >= 0.95 * *settled) continue;
            ++between;
            const Frame& end = frames.back();
            ASSERT_GT(end.left, 0);
            ASSERT_GT(end.right, 0);
            EXPECT_NEAR(f.left / end.left, f.right / end.right, 0.1)
                << "one part of the window came in before the other";
        }
        // 120 ms at the hook's 16 ms a frame is seven frames on the way.
        EXPECT_GE(between, 4);
        EXPECT_LE(frames.size(), 13u);
        run->send(SIGTERM);
        EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
    }
}

// The history is read after the first frame, off the UI thread: a long one's newest rows reach
// the page first, then all of it, and the file stays as it was.
TEST(ProgramUi, ALongHistoryIsAllThereAfterTheStart) {
    testutil::PortableProgram p;
    std::vector<qorv::Entry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back({.at = std::uint64_t(1800000000 - i * 60),
                           .raw = "ala ma kota " + std::to_string(i),
                           .text = "Ala ma psa " + std::to_string(i),
                           .fixes = std::uint64_t(i % 2),
                           .audio_secs = 2.5f,
                           .asr_ms = 300,
                           .mode = "Surowy"});
    ASSERT_TRUE(qorv::save_history(entries, p.data));
    const std::string file = testutil::read_file(p.data / "history.json");
    auto run =
        p.start({}, {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_LOG=info,qorv_voice::history=debug"});
    ASSERT_TRUE(run->wait_for_log("test hook: first frame", 30s)) << run->err();
    EXPECT_TRUE(run->wait_for_log("history: 3000 entries", 30s)) << run->err();
    EXPECT_TRUE(run->wait_for_log("history page: 3000 rows of 3000", 30s)) << run->err();
    // Read after the first frame was drawn; its newest rows were handed to the page before the
    // rest of the file was read. (When the page draws them depends on the UI thread: a quick
    // read of the rest can come first.)
    const std::string err = run->err();
    EXPECT_LT(err.find("test hook: first frame"), err.find("history: 3000 entries"));
    const auto first_rows = err.find("history: the newest " +
                                     std::to_string(qorv::kHistoryFirstPage) + " entries go first");
    ASSERT_NE(first_rows, std::string::npos) << err;
    EXPECT_LT(first_rows, err.find("history: 3000 entries"));
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
    EXPECT_EQ(testutil::read_file(p.data / "history.json"), file);
}

std::optional<qorv::Settings> read_settings(const fs::path& data) {
    auto parsed = qorv::deserialize_settings(testutil::read_file(data / "settings.json"));
    if (!parsed) ADD_FAILURE() << parsed.error;
    return parsed.value;
}

TEST(ProgramUi, FirstStartWritesCompleteSettings) {
    PortableCopy p;
    Start s = p.run();
    ASSERT_EQ(s.status, 0) << s.err;
    auto saved = read_settings(p.data);
    ASSERT_TRUE(saved);
    // At the end the window's geometry and the known models were stored; the rest is the
    // defaults, member for member.
    qorv::Settings want = qorv::default_settings();
    for (const auto& item : qorv::builtin_catalog()) want.known_models.push_back(item.id);
    ASSERT_TRUE(saved->window.has_value());
    EXPECT_EQ((*saved->window)[2], 1240);
    EXPECT_EQ((*saved->window)[3], 820);
    want.window = saved->window;
    EXPECT_EQ(*saved, want);
    EXPECT_EQ(testutil::read_file(p.data / "settings.json"), qorv::serialize_settings(want));
}

TEST(ProgramUi, StoredGeometryRestoredOnlyWithinBounds) {
    struct Row {
        const char* name;
        qorv::WindowGeometry stored;
        std::int32_t width, height;  // what the window opens at, as stored at its close
        bool placed;                 // at the stored place
    };
    const Row rows[] = {
        {"ordinary", {100, 120, 1000, 700}, 1000, 700, true},
        {"smallest corner", {-199, -49, 1000, 700}, 1000, 700, true},
        // Not restored: the toolkit's size.
        {"too narrow", {100, 100, 699, 800}, 1240, 820, false},
        {"too far right", {8000, 0, 900, 600}, 1240, 820, false},
        // Below the window's minimum, which wins.
        {"both below the minimum", {100, 120, 700, 450}, 980, 620, true},
        {"narrower than the minimum", {100, 120, 979, 800}, 980, 800, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PortableCopy p;
        qorv::Settings s = qorv::default_settings();
        s.window = row.stored;
        ASSERT_TRUE(qorv::save_settings(s, p.data));
        Start st = p.run();
        ASSERT_EQ(st.status, 0) << st.err;
        auto saved = read_settings(p.data);
        ASSERT_TRUE(saved && saved->window);
        EXPECT_EQ((*saved->window)[2], row.width);
        EXPECT_EQ((*saved->window)[3], row.height);
        if (row.placed) {
            EXPECT_EQ((*saved->window)[0], row.stored[0]);
            EXPECT_EQ((*saved->window)[1], row.stored[1]);
        }
    }
}

// A private X server with one small screen, named once it takes clients; with a window manager
// on it when the machine has openbox. Ended with the test.
struct SmallScreen {
    testutil::PrivateXServer server;
    const std::string& display = server.display();
    pid_t wm = -1;
    SmallScreen(const char* size, bool with_wm) : server(size) {
        if (display.empty()) return;
        if (with_wm) {
            wm = fork();
            if (wm == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                setenv("DISPLAY", display.c_str(), 1);
                execlp("openbox", "openbox", "--sm-disable", nullptr);
                _exit(127);
            }
        }
    }
    // The window manager has announced itself on the root window.
    bool managed() const {
        const auto r = testutil::run_process(
            {"/bin/sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK 1>&2"}, {"DISPLAY=" + display});
        return r.err.find("window id") != std::string::npos;
    }
    ~SmallScreen() {
        if (wm > 0) {
            kill(wm, SIGKILL);
            waitpid(wm, nullptr, 0);
        }
    }
};

TEST(ProgramUi, AStoredPlaceOffTheScreensOpensOnTheScreen) {
    const bool have_openbox = fs::exists("/usr/bin/openbox");
    struct Row {
        const char* name;
        const char* screen;
        int width, height;
        std::optional<qorv::WindowGeometry> stored;
        bool wm;
    };
    const Row rows[] = {
        {"on a second monitor that is gone", "1920x1080x24", 1920, 1080,
         qorv::WindowGeometry{1812, 100, 1240, 820}, false},
        {"past the right edge of a small screen", "1024x600x24", 1024, 600,
         qorv::WindowGeometry{1240, 40, 1240, 820}, false},
        {"the default size on a small screen", "1024x600x24", 1024, 600, std::nullopt, false},
        {"under a window manager, on a small screen", "1024x600x24", 1024, 600,
         qorv::WindowGeometry{1812, 300, 1240, 820}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.wm && !have_openbox) {
            ADD_FAILURE() << "openbox is not installed (scripts/setup installs it)";
            continue;
        }
        SmallScreen screen(row.screen, row.wm);
        ASSERT_FALSE(screen.display.empty()) << "no private Xvfb";
        if (row.wm) {
            const auto until = std::chrono::steady_clock::now() + 15s;
            while (!screen.managed() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50ms);
            ASSERT_TRUE(screen.managed()) << "openbox never took the screen";
        }
        PortableCopy p;
        qorv::Settings s = qorv::default_settings();
        s.window = row.stored;
        ASSERT_TRUE(qorv::save_settings(s, p.data));
        // Long enough for the window manager to frame the window before the geometry is stored.
        auto r = testutil::run_process(
            {p.exe.string()},
            {"DISPLAY=" + screen.display, "XDG_CONFIG_HOME=" + (p.dir / "roaming").string(),
             "XDG_DATA_HOME=" + (p.dir / "local").string(), "QORV_TEST_QUIT_AFTER_MS=2500",
             "QORV_LOG=info"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto saved = read_settings(p.data);
        ASSERT_TRUE(saved && saved->window);
        const auto [x, y, w, h] = *saved->window;
        SCOPED_TRACE(::testing::Message() << "opened at " << x << "," << y << " " << w << "x" << h);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, row.width);
        EXPECT_LE(y + h, row.height);
        // As large as it was, where the screen holds it.
        if (row.width >= 1240) EXPECT_EQ(w, 1240);
        EXPECT_GE(w, std::min(row.width - 20, 980));
        EXPECT_GE(h, std::min(row.height - 60, 820));
    }
}

struct ScreenPos {
    int x = 0, y = 0;
};
// The first viewable 420 x 74 window below `w` (the pill, or the frame a window manager put
// round it), with its place on the screen.
std::optional<ScreenPos> find_pill(Display* dpy, Window w);

// A viewable window that process `pid` made, with its place on the screen.
struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
};
// The viewable windows below `w` that `pid` made (their _NET_WM_PID), at their place.
std::vector<Placed> windows_of(Display* dpy, Window w, pid_t pid);
std::optional<Placed> main_window_of(Display* dpy, pid_t pid) {
    for (const Placed& p : windows_of(dpy, DefaultRootWindow(dpy), pid))
        if (p.w >= 900 && p.h >= 600) return p;
    return std::nullopt;
}
std::optional<Placed> tray_icon_of(Display* dpy, pid_t pid) {
    for (const Placed& p : windows_of(dpy, DefaultRootWindow(dpy), pid))
        if (p.w <= 64 && p.h <= 64 && p.x >= 0 && p.y >= 0) return p;
    return std::nullopt;
}

// Pointer and keys through XTest on `display`, as the user's.
bool xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return testutil::run_process(args, {"DISPLAY=" + display}).status == 0;
}
using testutil::wait_until;

// Waits until the main window of `pid` stays at one place for 300 ms, as it does once the window
// manager has framed and placed it; `at` follows the window meanwhile.
bool place_settles(Display* dpy, pid_t pid, Placed& at, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            std::this_thread::sleep_for(300ms);
            const auto again = main_window_of(dpy, pid);
            const bool still = again && again->x == at.x && again->y == at.y;
            if (again) at = *again;
            return still;
        },
        limit);
}

// A first run under openbox, no place stored yet: the window dragged by its title bar, closed
// by the window manager (its Alt+F4) and opened again by a click on the tray icon in a real
// notification area opens where it was dragged to, not where the window manager would put a new
// window.
TEST(ProgramUi, UnderAWindowManagerTheWindowReopensWhereItWasDragged) {
    if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/trayer")) {
        ADD_FAILURE() << "openbox or trayer is not installed (scripts/setup installs them)";
        return;
    }
    SmallScreen screen("1600x1000x24", true);
    ASSERT_FALSE(screen.display.empty()) << "no private Xvfb";
    ASSERT_TRUE(wait_until([&] { return screen.managed(); }, 15s))
        << "openbox never took the screen";
    const pid_t tray = fork();
    if (tray == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", screen.display.c_str(), 1);
        execl("/usr/bin/trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype",
              "request", "--height", "32", "--SetDockType", "true", nullptr);
        _exit(127);
    }
    Display* dpy = XOpenDisplay(screen.display.c_str());
    ASSERT_TRUE(dpy);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    PortableCopy p;
    testutil::RunningProgram run(
        {p.exe.string()},
        {"DISPLAY=" + screen.display, "XDG_CONFIG_HOME=" + (p.dir / "roaming").string(),
         "XDG_DATA_HOME=" + (p.dir / "local").string(), "QORV_TEST_QUIT_AFTER_MS=300000",
         "QORV_LOG=info"},
        p.dir / "stderr");
    std::optional<Placed> shown;
    ASSERT_TRUE(
        wait_until([&] { return (shown = main_window_of(dpy, run.pid())).has_value(); }, 30s))
        << "the window never showed\n"
        << run.err();
    // Framed by now: its place stays put.
    ASSERT_TRUE(place_settles(dpy, run.pid(), *shown, 30s));

    // By the title bar, 8 px above the window, 150 px right and 100 px down, in steps.
    const int grab_x = shown->x + shown->w / 2, grab_y = shown->y - 8;
    ASSERT_TRUE(xdotool(screen.display, {"mousemove", std::to_string(grab_x),
                                         std::to_string(grab_y), "mousedown", "1"}));
    for (int step = 1; step <= 10; ++step)
        ASSERT_TRUE(xdotool(screen.display, {"mousemove", std::to_string(grab_x + 15 * step),
                                             std::to_string(grab_y + 10 * step)}));
    ASSERT_TRUE(xdotool(screen.display, {"mouseup", "1"}));
    std::optional<Placed> dragged;
    ASSERT_TRUE(wait_until(
        [&] {
            dragged = main_window_of(dpy, run.pid());
            return dragged && dragged->x == shown->x + 150 && dragged->y == shown->y + 100;
        },
        15s))
        << "the drag did not move the window from " << shown->x << "," << shown->y;

    // Alt+F4 closes the window that has the focus: the press on the title bar gives it, once
    // the window manager has taken the drag's end.
    const fs::path active = p.dir / "active";
    ASSERT_TRUE(wait_until(
        [&] {
            return testutil::run_process({"/usr/bin/xdotool", "getactivewindow", "getwindowpid"},
                                         {"DISPLAY=" + screen.display}, active)
                           .status == 0 &&
                   testutil::read_file(active) == std::to_string(run.pid()) + "\n";
        },
        30s))
        << "the dragged window never had the focus";
    ASSERT_TRUE(xdotool(screen.display, {"key", "alt+F4"}));
    ASSERT_TRUE(wait_until([&] { return !main_window_of(dpy, run.pid()); }, 30s))
        << "the close hid nothing";
    std::optional<Placed> icon;
    ASSERT_TRUE(wait_until([&] { return (icon = tray_icon_of(dpy, run.pid())).has_value(); }, 15s))
        << "no tray icon";
    // trayer lays the icon out a moment after embedding it: a click before then may miss.
    std::optional<Placed> reopened;
    for (int i = 0; i < 10 && !reopened; ++i) {
        ASSERT_TRUE(xdotool(screen.display, {"mousemove", std::to_string(icon->x + icon->w / 2),
                                             std::to_string(icon->y + icon->h / 2), "click", "1"}));
        wait_until([&] { return (reopened = main_window_of(dpy, run.pid())).has_value(); }, 2s);
    }
    ASSERT_TRUE(reopened) << "the tray icon never showed the window\n" << run.err();
    // Where the window manager put it once it was shown.
    place_settles(dpy, run.pid(), *reopened, 10s);
    EXPECT_EQ(reopened->x, dragged->x);
    EXPECT_EQ(reopened->y, dragged->y);
    run.send(SIGTERM);
    EXPECT_EQ(run.wait_exit(15s), std::optional<int>(0)) << run.err();
    XCloseDisplay(dpy);
    kill(tray, SIGTERM);
    waitpid(tray, nullptr, 0);
}

// The frame a window manager put round the largest window of `pid` (the top-level window that
// holds it, or that window itself where nothing framed it), at its place on the screen.
std::optional<Placed> frame_of(Display* dpy, pid_t pid) {
    std::optional<Placed> best;
    Window root = 0, parent = 0, *tops = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &tops, &n)) return best;
    std::vector<Placed> own = windows_of(dpy, root, pid);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, tops[i], &a) || a.map_state != IsViewable) continue;
        std::vector<Placed> inside = windows_of(dpy, tops[i], pid);
        const Placed frame{a.x, a.y, a.width, a.height};
        // The top-level window itself is the process's, unframed.
        const bool unframed = std::any_of(own.begin(), own.end(), [&](const Placed& p) {
            return p.x == a.x && p.y == a.y && p.w == a.width && p.h == a.height;
        });
        if (inside.empty() && !unframed) continue;
        if (!best || long(frame.w) * frame.h > long(best->w) * best->h) best = frame;
    }
    if (tops) XFree(tops);
    return best;
}

// On a netbook's screen under openbox the main window opens with its whole frame on the
// screen, title bar and close button included: with accessibility on, five starts; with the
// window manager's answer late (openbox held until the program, its window still unframed, has
// stopped waiting for its first frame, two seconds on); and with accessibility off.
TEST(ProgramUi, OnASmallScreenTheWholeFrameOpensOnTheScreen) {
    if (!fs::exists("/usr/bin/openbox")) {
        ADD_FAILURE() << "openbox is not installed (scripts/setup installs it)";
        return;
    }
    SmallScreen screen("1024x600x24", true);
    ASSERT_FALSE(screen.display.empty()) << "no private Xvfb";
    ASSERT_TRUE(wait_until([&] { return screen.managed(); }, testutil::kPatience))
        << "openbox never took the screen";
    Display* dpy = XOpenDisplay(screen.display.c_str());
    ASSERT_TRUE(dpy);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Row {
        const char* name;
        bool accessibility;
        bool late;  // the window manager answers only once the program has stopped waiting
        int starts;
    };
    const Row rows[] = {{"accessibility on", true, false, 5},
                        {"the window manager's answer late", true, true, 2},
                        {"accessibility off", false, false, 1}};
    for (const Row& row : rows) {
        for (int start = 1; start <= row.starts; ++start) {
            SCOPED_TRACE(::testing::Message() << row.name << ", start " << start);
            PortableCopy p;
            std::vector<std::string> env = {
                "DISPLAY=" + screen.display, "XDG_CONFIG_HOME=" + (p.dir / "roaming").string(),
                "XDG_DATA_HOME=" + (p.dir / "local").string(), "QORV_TEST_QUIT_AFTER_MS=300000",
                "QORV_LOG=info,qorv_voice::window=debug"};
            if (row.accessibility) env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
            if (row.late) kill(screen.wm, SIGSTOP);
            testutil::RunningProgram run({p.exe.string()}, env, p.dir / "stderr");
            if (row.late) {
                // Without a window manager to map the window, no frame is drawn: the history is
                // read once the program stops waiting for one.
                const bool waited = run.wait_for_log("history: 0 entries", testutil::kPatience);
                kill(screen.wm, SIGCONT);
                ASSERT_TRUE(waited) << run.err();
            }
            // Framed and wholly on the screen, as large as the screen holds it.
            std::optional<Placed> frame;
            const bool on_screen = wait_until(
                [&] {
                    frame = frame_of(dpy, run.pid());
                    return frame && frame->x >= 0 && frame->y >= 0 && frame->x + frame->w <= 1024 &&
                           frame->y + frame->h <= 600 && frame->w >= 1000 && frame->h >= 560;
                },
                testutil::kPatience);
            EXPECT_TRUE(on_screen)
                << "the frame is at "
                << (frame ? std::to_string(frame->x) + "," + std::to_string(frame->y) + " " +
                                std::to_string(frame->w) + "x" + std::to_string(frame->h)
                          : std::string("nowhere"))
                << "\n"
                << run.err();
            // And it stays there once the program has settled its place.
            ASSERT_TRUE(run.wait_for_log("window: placed at", testutil::kPatience)) << run.err();
            const auto settled = frame_of(dpy, run.pid());
            ASSERT_TRUE(settled);
            EXPECT_GE(settled->y, 0) << "the title bar is above the screen";
            EXPECT_GE(settled->x, 0);
            EXPECT_LE(settled->x + settled->w, 1024);
            EXPECT_LE(settled->y + settled->h, 600);
            run.send(SIGTERM);
            EXPECT_EQ(run.wait_exit(15s), std::optional<int>(0)) << run.err();
        }
    }
    XCloseDisplay(dpy);
}

TEST(ProgramUi, ThePillLooksLikeThePillWithAndWithoutACompositor) {
    struct Row {
        const char* name;
        bool wm;
        bool compositor;
    };
    const Row rows[] = {
        {"no window manager", false, false},
        {"openbox", true, false},
        {"openbox with a compositing manager", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if ((row.wm && !fs::exists("/usr/bin/openbox")) ||
            (row.compositor && !fs::exists("/usr/bin/xcompmgr"))) {
            ADD_FAILURE() << "openbox or xcompmgr is not installed (scripts/setup installs them)";
            continue;
        }
        SmallScreen screen("1024x600x24", row.wm);
        ASSERT_FALSE(screen.display.empty()) << "no private Xvfb";
        // A window that goes away while it is looked at is no failure of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Display* dpy = XOpenDisplay(screen.display.c_str());
        ASSERT_TRUE(dpy);
        const Window root = DefaultRootWindow(dpy);
        // A blue desktop, so that what is not the pill shows as not black.
        XSetWindowBackground(dpy, root, 0x3070c0);
        XClearWindow(dpy, root);
        XSync(dpy, False);
        pid_t cm = -1;
        if (row.compositor) {
            cm = fork();
            if (cm == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                setenv("DISPLAY", screen.display.c_str(), 1);
                execl("/usr/bin/xcompmgr", "xcompmgr", nullptr);
                _exit(127);
            }
            const Atom sel = XInternAtom(dpy, "_NET_WM_CM_S0", False);
            const auto until = std::chrono::steady_clock::now() + 15s;
            while (XGetSelectionOwner(dpy, sel) == None && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50ms);
            ASSERT_NE(XGetSelectionOwner(dpy, sel), Window(None))
                << "xcompmgr never took the screen";
        }
        PortableCopy p;
        testutil::RunningProgram run(
            {p.exe.string(), "--hidden"},
            {"DISPLAY=" + screen.display, "XDG_CONFIG_HOME=" + (p.dir / "roaming").string(),
             "XDG_DATA_HOME=" + (p.dir / "local").string(), "QORV_TEST_QUIT_AFTER_MS=20000",
             "QORV_PILL_DEMO=1", "QORV_LOG=info"},
            p.dir / "stderr");
        // The recording pill as the screen shows it: no black pixel in its window's rectangle,
        // the blue desktop (or the compositor's own backdrop) round the body.
        std::string why = "no pill window";
        const auto until = std::chrono::steady_clock::now() + 20s;
        bool looks_right = false;
        while (!looks_right && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
            const auto pill = find_pill(dpy, root);
            // Parked off the screen until the demonstration brings it to the corner.
            if (!pill || pill->x < 0 || pill->y < 0 || pill->x + 420 > 1024 || pill->y + 74 > 600)
                continue;
            XImage* img = XGetImage(dpy, root, pill->x, pill->y, 420, 74, AllPlanes, ZPixmap);
            if (!img) continue;
            int black = 0, body = 0;
            for (int y = 0; y < 74; ++y)
                for (int x = 0; x < 420; ++x) {
                    const unsigned long px = XGetPixel(img, x, y) & 0xffffff;
                    black += px == 0;
                    body += px == 0x0f110f;
                }
            const unsigned long corner = XGetPixel(img, 2, 70) & 0xffffff;
            XDestroyImage(img);
            // Outside the rounded body the desktop shows, as it does just beside the window.
            const int beside = pill->x >= 3 ? pill->x - 3 : pill->x + 423;
            XImage* side = XGetImage(dpy, root, beside, pill->y + 70, 1, 1, AllPlanes, ZPixmap);
            if (!side) continue;
            const unsigned long desktop = XGetPixel(side, 0, 0) & 0xffffff;
            XDestroyImage(side);
            why = std::to_string(black) + " black pixels, " + std::to_string(body) +
                  " of the body, the corner " + std::to_string(corner) + ", the desktop " +
                  std::to_string(desktop);
            looks_right = black == 0 && body > 1000 && corner == desktop && desktop != 0x0f110f;
        }
        EXPECT_TRUE(looks_right) << why << "\n" << run.err();
        run.send(SIGTERM);
        EXPECT_EQ(run.wait_exit(15s), std::optional<int>(0)) << run.err();
        if (cm > 0) {
            kill(cm, SIGKILL);
            waitpid(cm, nullptr, 0);
        }
        XCloseDisplay(dpy);
    }
}

std::optional<ScreenPos> find_pill(Display* dpy, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::optional<ScreenPos> found;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return found;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable) continue;
        if (a.width == 420 && a.height == 74) {
            Window child = 0;
            int x = 0, y = 0;
            if (XTranslateCoordinates(dpy, kids[i], root, 0, 0, &x, &y, &child))
                found = ScreenPos{x, y};
        } else {
            found = find_pill(dpy, kids[i]);
        }
    }
    if (kids) XFree(kids);
    return found;
}

std::vector<Placed> windows_of(Display* dpy, Window w, pid_t pid) {
    std::vector<Placed> out;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return out;
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &left, &data) == Success &&
            data && count == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
            Window child = 0;
            int x = 0, y = 0;
            if (XTranslateCoordinates(dpy, kids[i], root, 0, 0, &x, &y, &child))
                out.push_back({x, y, a.width, a.height});
        }
        if (data) XFree(data);
        for (const Placed& p : windows_of(dpy, kids[i], pid)) out.push_back(p);
    }
    if (kids) XFree(kids);
    return out;
}

TEST(ProgramUi, ThemeAndRendererFromTheSettings) {
    struct Row {
        const char* name;
        bool dark;
        bool gpu_render;
        int want_dark;
        int software;  // the software renderer was chosen
    };
    const Row rows[] = {
        {"dark, software drawing (the default)", true, false, 1, 1},
        {"light", false, false, 0, 1},
        {"GPU drawing on: the toolkit's own renderer", true, true, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PortableCopy p;
        qorv::Settings s = qorv::default_settings();
        s.dark = row.dark;
        s.gpu_render = row.gpu_render;
        ASSERT_TRUE(qorv::save_settings(s, p.data));
        Start st = p.run({"--hidden"});
        ASSERT_EQ(st.status, 0) << st.err;
        EXPECT_EQ(st.dark, row.want_dark) << st.err;
        EXPECT_EQ(st.software, row.software) << st.err;
    }
}

TEST(ProgramUi, CallbacksBindInThreeBatchesAndTheUpdatesOnlyOutsideDevelopment) {
    struct Row {
        const char* name;
        bool development;
        std::vector<std::string> batches;  // the ui batch's count left out
        const char* unbound;
    };
    const Row rows[] = {
        {"portable copy", false, {"welcome 2", "ui", "updates 2"}, "none"},
        {"development build", true, {"welcome 2", "ui"}, "check_updates,start_update"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start st = row.development ? DevelopmentCopy().run() : PortableCopy().run({"--hidden"});
        ASSERT_EQ(st.status, 0) << st.err;
        ASSERT_EQ(st.batches.size(), row.batches.size()) << st.err;
        for (std::size_t i = 0; i < st.batches.size(); ++i) {
            const std::string& want = row.batches[i];
            if (want == "ui")
                EXPECT_EQ(st.batches[i].rfind("ui ", 0), 0u) << st.batches[i];
            else
                EXPECT_EQ(st.batches[i], want);
        }
        EXPECT_EQ(st.unbound, row.unbound) << st.err;
    }
}

TEST(ProgramUi, HiddenStartLeavesTheStoredGeometryAlone) {
    PortableCopy p;
    qorv::Settings s = qorv::default_settings();
    s.window = qorv::WindowGeometry{10, 20, 1000, 700};
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    Start st = p.run({"--hidden"});
    ASSERT_EQ(st.status, 0) << st.err;
    auto saved = read_settings(p.data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->window, s.window);
}

TEST(ProgramUi, HiddenOnlyAsTheWholeArgument) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int main_visible;
    };
    const Row rows[] = {
        {"hidden", {"--hidden"}, 0},
        {"hidden after others", {"one", "two", "--hidden"}, 0},
        {"other letter case", {"--Hidden"}, 1},
        {"with a value", {"--hidden=1"}, 1},
    };
    PortableCopy p;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start s = p.run(row.args);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.main_visible, row.main_visible) << s.err;
        EXPECT_EQ(s.pill_visible, 1) << s.err;
    }
}

TEST(ProgramUi, PageSwitchFromTheEnvironment) {
    struct Row {
        const char* name;
        std::optional<std::string> value;
        int page;
    };
    const Row rows[] = {
        {"absent: welcome", std::nullopt, 8}, {"modes", "3", 3},   {"plus sign", "+4", 4},
        {"negative kept", "-1", -1},          {"letters", "x", 0}, {"empty", "", 0},
    };
    PortableCopy p;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> env;
        if (row.value) env.push_back("QORV_PAGE=" + *row.value);
        Start s = p.run({"--hidden"}, env);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.page, row.page) << s.err;
    }
}

TEST(ProgramUi, NoDisplayEndsWithAnErrorLine) {
    PortableCopy p;
    Start s = p.run({}, {"DISPLAY="});
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_NE(s.err.find("\nError: "), std::string::npos) << s.err;
    EXPECT_EQ(s.err.find("test hook"), std::string::npos);
    // The early steps ran before the display was needed.
    EXPECT_TRUE(fs::is_directory(p.data / "native/linux-x64"));
}

}  // namespace
