// needs: engine ui exe
// The user's copy outlives the built program. Another program copied a text and an image at once
// and ended; a dictation pastes and puts that copy back, so our program owns it; then the program
// quits, by SIGTERM (as a logout ends it) or by the tray menu's "Wyłącz" clicked in a real
// notification area. Afterwards a new client still gets both formats, byte for byte: from the
// program's selection keeper, or from a clipboard manager that took it over. A quit while the
// dictated text still stands on the clipboard (the restore is due 400 ms after the paste) leaves
// the user's copy there, never the dictated text. Whatever the clipboard's owner does meanwhile
// (answers late while the user copies anew, hangs), the newest copy wins, the window stays
// responsive and the clipboard never ends up empty; only a window that asks for the text counts
// as pasted into, and a clipboard manager that never answers does not hold up the quit.
#include <sys/prctl.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "program_dictation.h"

namespace {

enum class Quit { Signal, Tray };

fs::path peer_exe() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "x11_clipboard_peer";
}

// A photo-like PNG of about a megabyte and a half: large enough for the toolkit to hand it over
// in INCR pieces.
std::string large_png() {
    QImage img(640, 480, QImage::Format_RGB32);
    std::mt19937 gen(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(gen() & 255, gen() & 255, gen() & 255));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// trayer for one test, ended by its own process id.
struct TrayHost {
    pid_t pid =
        testutil::spawn({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                         "request", "--height", "32", "--SetDockType", "true"});
    ~TrayHost() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            testutil::ended_within(pid, 5s);
        }
    }
};

struct Box {
    unsigned long window;
    int x, y, w, h;
};

// The visible windows of process `pid` with their place on the screen.
std::vector<Box> windows_of(pid_t pid) {
    testutil::TempDir dir;
    testutil::run_process(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, {},
        dir / "ids");
    std::vector<Box> out;
    std::istringstream ids(testutil::read_file(dir / "ids"));
    for (unsigned long id; ids >> id;) {
        QProcess p;
        p.start("/usr/bin/xdotool", {"getwindowgeometry", QString::number(id)});
        p.waitForFinished(5000);
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        auto pos = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(text);
        auto size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(text);
        if (!pos.hasMatch() || !size.hasMatch()) continue;
        out.push_back({id, pos.captured(1).toInt(), pos.captured(2).toInt(),
                       size.captured(1).toInt(), size.captured(2).toInt()});
    }
    return out;
}

bool click(int x, int y, int button) {
    return testutil::run_process({"/usr/bin/xdotool", "mousemove", std::to_string(x),
                                  std::to_string(y), "click", std::to_string(button)})
               .status == 0;
}

// As the user quits from the tray: a right click on the icon, then "Wyłącz", the menu's last item.
bool quit_from_tray(RunningProgram& run) {
    std::optional<Box> icon;
    poll_until(
        [&] {
            for (const Box& b : windows_of(run.pid()))
                if (b.w <= 64 && b.h <= 64 && b.x >= 0 && b.y >= 0) icon = b;
            return icon.has_value();
        },
        15s);
    if (!icon) return false;
    std::set<unsigned long> before;
    for (const Box& b : windows_of(run.pid())) before.insert(b.window);
    // trayer lays the icon out a moment after embedding it; a click before then may miss.
    std::optional<Box> menu;
    for (int i = 0; i < 10 && !menu; ++i) {
        if (!click(icon->x + icon->w / 2, icon->y + icon->h / 2, 3)) return false;
        poll_until(
            [&] {
                for (const Box& b : windows_of(run.pid()))
                    if (!before.count(b.window) && b.h > 60) menu = b;
                return menu.has_value();
            },
            1s);
    }
    if (!menu) return false;
    return click(menu->x + menu->w / 2, menu->y + menu->h - 12, 1);
}

// The user's copy as a program makes it: it owns the CLIPBOARD with these formats and ends once
// another client takes it. `options` go to the peer (--answer-after MS: a slow program).
struct UserCopy {
    testutil::TempDir dir;
    std::unique_ptr<testutil::X11TestClient> owner;
    UserCopy(const std::string& text, const std::string& png,
             std::vector<std::string> options = {}) {
        testutil::write_file(dir / "text", text);
        testutil::write_file(dir / "png", png);
        std::vector<std::string> args{"own"};
        args.insert(args.end(), options.begin(), options.end());
        for (std::string a :
             {std::string("CLIPBOARD"), std::string("UTF8_STRING"), (dir / "text").string(),
              std::string("image/png"), (dir / "png").string()})
            args.push_back(a);
        owner = std::make_unique<testutil::X11TestClient>(args, peer_exe().string());
    }
};

// The program's pill while it shows: its one visible window (the main window stays hidden).
unsigned long pill_window(pid_t program) {
    std::optional<Box> pill;
    poll_until(
        [&] {
            for (const Box& b : windows_of(program)) pill = b;
            return pill.has_value();
        },
        testutil::kPatience);
    return pill ? pill->window : 0;
}

// The longest a window manager's ping waited for its answer, the unanswered ones counted up to
// now: read until the pings sent so far are answered (or `limit`, when they are not).
std::chrono::milliseconds longest_ping(testutil::X11TestClient& pinger,
                                       std::chrono::milliseconds limit) {
    std::map<long, long> answered;  // ping -> ms
    long last_sent = 0;
    auto take = [&](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        long n = 0, ms = 0;
        in >> word >> n >> ms;
        if (word == "ping") last_sent = std::max(last_sent, n);
        if (word == "pong") answered[n] = ms;
    };
    for (const std::string& line : pinger.seen) take(line);
    while (auto line = pinger.next_line(20)) {  // what it has said by now
        pinger.seen.push_back(*line);
        take(*line);
    }
    const long want = last_sent;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        bool all = true;
        for (long n = 1; n <= want; ++n) all = all && answered.count(n);
        if (all) break;
        if (auto line = pinger.next_line(100)) {
            pinger.seen.push_back(*line);
            take(*line);
        }
    }
    long longest = 0;
    for (long n = 1; n <= want; ++n)
        longest = std::max(longest, answered.count(n) ? answered[n] : long(limit.count()));
    return std::chrono::milliseconds(longest);
}

// The keeper's process id from the program's log, 0 when it started none.
pid_t keeper_of(const RunningProgram& run) {
    const std::string err = run.err();
    const std::string mark = "clipboard: CLIPBOARD kept by process ";
    const auto at = err.find(mark);
    return at == std::string::npos ? 0 : pid_t(std::stol(err.substr(at + mark.size())));
}

class ProgramClipboard : public ProgramDictation {
  protected:
    void SetUp() override {
        ProgramDictation::SetUp();
        if (IsSkipped()) return;
        // The keeper, orphaned when the program ends, comes to this process to be reaped.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    }

    // The clipboard as a new client finds it holds `text` and `png`, both offered.
    void expect_user_copy(const std::string& text, const std::string& png) {
        EXPECT_EQ(selutil::xclip_out("UTF8_STRING"), text);
        const std::string image = selutil::xclip_out("image/png");
        EXPECT_TRUE(image == png) << "the image: " << image.size() << " bytes, not the "
                                  << png.size() << " copied";
        const std::string targets = selutil::xclip_out("TARGETS");
        for (const char* t : {"UTF8_STRING\n", "image/png\n"})
            EXPECT_NE(targets.find(t), std::string::npos) << t << "in " << targets;
    }

    // The program started, the user's program copies `text` and `png`, and a dictation pastes
    // into the focused window; `pasted` is what the window got.
    struct Dictated {
        std::unique_ptr<RunningProgram> run;
        std::unique_ptr<testutil::X11TestClient> window;
        std::unique_ptr<UserCopy> copy;
        std::optional<std::string> pasted;
    };
    Dictated dictate_over_a_copy() {
        Dictated d = speak_over_a_copy();
        if (auto line = d.window->wait_for("paste ", 20000)) d.pasted = unhex(line->substr(6));
        EXPECT_TRUE(d.pasted) << d.run->err();
        return d;
    }
    // The same up to the keys' release, into a window with the test client's `window` options.
    Dictated speak_over_a_copy(std::vector<std::string> window = {}) {
        Dictated d;
        d.run = start();
        d.window = std::make_unique<testutil::X11TestClient>(std::move(window));
        EXPECT_TRUE(d.window->wait_for("ready", testutil::kPatienceMs));
        d.copy = std::make_unique<UserCopy>(text, png);
        EXPECT_TRUE(d.copy->owner->wait_for("owned ", testutil::kPatienceMs));
        testutil::XTestTyper user;
        EXPECT_TRUE(speak_holding(*d.run, user, speech));
        user.up(kSpace);
        user.up(kCtrl);
        return d;
    }

    // A copy the user makes at the end: the keeper, if one runs, ends with its selection gone.
    void end_keeper(pid_t keeper) {
        selutil::xclip_in("koniec testu");
        if (keeper) {
            EXPECT_TRUE(testutil::ended_within(keeper, 10s));
        }
    }

    const std::string text = "Zażółć gęślą jaźń — kopia użytkownika";
    const std::string png = large_png();
};

// However the program quits, the user's copy lives on; a clipboard manager that never answers (it
// owns CLIPBOARD_MANAGER, and that is all) holds up the quit a second, not the toolkit's five,
// and the keeper takes the copy over.
TEST_F(ProgramClipboard, TheUsersCopyOutlivesTheProgram) {
    enum class Manager { None, Answers, Silent };
    struct Row {
        const char* name;
        Quit quit;
        Manager manager;
    };
    for (const Row& row :
         {Row{"SIGTERM, no clipboard manager", Quit::Signal, Manager::None},
          Row{"the tray's Wyłącz, no clipboard manager", Quit::Tray, Manager::None},
          Row{"SIGTERM, a clipboard manager", Quit::Signal, Manager::Answers},
          Row{"the tray's Wyłącz, a clipboard manager", Quit::Tray, Manager::Answers},
          Row{"SIGTERM, a clipboard manager that never answers", Quit::Signal, Manager::Silent}}) {
        SCOPED_TRACE(row.name);
        std::optional<TrayHost> tray;
        if (row.quit == Quit::Tray) tray.emplace();
        std::unique_ptr<testutil::X11TestClient> manager;
        if (row.manager != Manager::None) {
            std::vector<std::string> args{"manager"};
            if (row.manager == Manager::Silent) args.push_back("--silent");
            manager = std::make_unique<testutil::X11TestClient>(args, peer_exe().string());
            ASSERT_TRUE(manager->wait_for("manager ", testutil::kPatienceMs));
        }
        Dictated d = dictate_over_a_copy();
        ASSERT_EQ(d.pasted, std::optional<std::string>("hello world"));
        RunningProgram* run = d.run.get();
        // The paste took the clipboard from the user's program, which ended; the restore then
        // made our program the owner of the user's copy.
        ASSERT_TRUE(d.copy->owner->wait_for("cleared", 5000));
        ASSERT_TRUE(poll_until([&] { return selutil::xclip_out("UTF8_STRING") == text; }, 5s))
            << run->err();

        const auto asked = std::chrono::steady_clock::now();
        if (row.quit == Quit::Signal)
            run->send(SIGTERM);
        else
            ASSERT_TRUE(quit_from_tray(*run)) << "no tray icon or menu\n" << run->err();
        ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(run->logged("SIGTERM: quitting"), row.quit == Quit::Signal);

        expect_user_copy(text, png);
        const pid_t keeper = keeper_of(*run);
        if (row.manager == Manager::Answers) {
            EXPECT_TRUE(run->logged("clipboard: left to the clipboard manager")) << run->err();
            EXPECT_EQ(keeper, 0) << run->err();
            ASSERT_TRUE(manager->wait_for("took CLIPBOARD", 5000));
            bool saved_text = false, saved_png = false;
            for (const auto& line : manager->seen) {
                saved_text |= line == "saved UTF8_STRING " + std::to_string(text.size());
                saved_png |= line == "saved image/png " + std::to_string(png.size());
            }
            EXPECT_TRUE(saved_text && saved_png) << ::testing::PrintToString(manager->seen);
        } else {
            EXPECT_NE(keeper, 0) << run->err();
        }
        if (row.manager == Manager::Silent) {
            EXPECT_TRUE(manager->wait_for("asked SAVE_TARGETS", testutil::kPatienceMs))
                << run->err();
            EXPECT_TRUE(run->logged("the clipboard manager did not answer in time")) << run->err();
            // A second for the manager and the keeper's start: far from the toolkit's five.
            EXPECT_LT(took, 3s) << run->err();
        }
        end_keeper(keeper);
    }
}

TEST_F(ProgramClipboard, AQuitBeforeTheRestoreLeavesTheUsersCopyNotTheDictation) {
    Dictated d = dictate_over_a_copy();
    ASSERT_TRUE(d.pasted);
    RunningProgram* run = d.run.get();
    // The window has just pasted "hello world" from the clipboard; its restore is still due.
    run->send(SIGTERM);
    ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
    EXPECT_EQ(*d.pasted, "hello world");

    expect_user_copy(text, png);
    const pid_t keeper = keeper_of(*run);
    EXPECT_NE(keeper, 0) << run->err();
    end_keeper(keeper);
}

// The program asks the clipboard's owner for its content, which that owner, slow to render its
// image, gives 1.5 s late; the user copies something new meanwhile. The new copy is what the
// clipboard holds after the paste, and after a quit.
TEST_F(ProgramClipboard, ACopyMadeWhileASlowOwnerIsAskedWins) {
    auto run = start();
    testutil::X11TestClient window;
    ASSERT_TRUE(window.wait_for("ready", testutil::kPatienceMs));
    UserCopy slow(text, png, {"--answer-after", "1500"});
    ASSERT_TRUE(slow.owner->wait_for("owned ", testutil::kPatienceMs));
    testutil::XTestTyper user;
    ASSERT_TRUE(speak_holding(*run, user, speech));
    const std::size_t restores = run->count("put back");
    user.up(kSpace);
    user.up(kCtrl);
    // The save asks for a format of the copy: the user copies anew while it waits.
    std::optional<std::string> asked;
    while ((asked = slow.owner->wait_for("asked ", testutil::kPatienceMs)) &&
           (*asked == "asked TARGETS" || *asked == "asked TIMESTAMP")) {
    }
    ASSERT_TRUE(asked) << "the program never asked the owner for its copy\n" << run->err();
    const std::string fresh = "nowa kopia użytkownika";
    testutil::write_file(work / "fresh", fresh);
    testutil::X11TestClient again({"own", "CLIPBOARD", "UTF8_STRING", (work / "fresh").string()},
                                  peer_exe().string());
    ASSERT_TRUE(again.wait_for("owned ", testutil::kPatienceMs));
    auto line = window.wait_for("paste ", testutil::kPatienceMs);
    ASSERT_TRUE(line) << run->err();
    EXPECT_EQ(unhex(line->substr(6)), "hello world");
    ASSERT_TRUE(poll_until([&] { return run->count("put back") > restores; }, testutil::kPatience))
        << "no restore step\n"
        << run->err();
    EXPECT_EQ(selutil::xclip_out(), fresh) << run->err();

    run->send(SIGTERM);
    ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
    EXPECT_EQ(selutil::xclip_out(), fresh) << run->err();
    end_keeper(keeper_of(*run));
}

// The clipboard's owner is stopped (SIGSTOP) and answers nothing. The program gives it a second,
// pastes, says so in the pill, answers the window manager's pings all the while, and leaves the
// dictation on the clipboard rather than nothing.
TEST_F(ProgramClipboard, AHungOwnerCostsASecondAndNeitherTheWindowNorTheClipboard) {
    auto run = start();
    testutil::X11TestClient window;
    ASSERT_TRUE(window.wait_for("ready", testutil::kPatienceMs));
    UserCopy hung(text, png);
    ASSERT_TRUE(hung.owner->wait_for("owned ", testutil::kPatienceMs));
    ASSERT_EQ(kill(hung.owner->pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{hung.owner->pid()};
    testutil::XTestTyper user;
    ASSERT_TRUE(speak_holding(*run, user, speech));
    const unsigned long pill = pill_window(run->pid());
    ASSERT_NE(pill, 0u) << "no pill while recording";
    testutil::X11TestClient pinger({"ping", std::to_string(pill)}, peer_exe().string());
    ASSERT_TRUE(pinger.wait_for("pong ", testutil::kPatienceMs))
        << "the pill never answered a ping";
    user.up(kSpace);
    user.up(kCtrl);
    const auto released = std::chrono::steady_clock::now();
    auto line = window.wait_for("paste ", testutil::kPatienceMs);
    const auto took = std::chrono::steady_clock::now() - released;
    ASSERT_TRUE(line) << run->err();
    EXPECT_EQ(unhex(line->substr(6)), "hello world");
    // A second for the owner, and the recognition: far from the toolkit's five seconds.
    EXPECT_LT(took, 3s) << run->err();
    EXPECT_TRUE(run->wait_for_log("notice: Schowek nie odpowiada", testutil::kPatience))
        << run->err();
    EXPECT_TRUE(run->wait_for_log("the pill keeps the paste's notice", testutil::kPatience))
        << run->err();
    EXPECT_FALSE(run->logged("pill: Wklejone")) << "the notice was drawn over\n" << run->err();
    EXPECT_LT(longest_ping(pinger, 10s), 1s) << ::testing::PrintToString(pinger.seen);
    EXPECT_EQ(selutil::xclip_out(), "hello world");
}

// A clipboard manager that keeps a history and fetches every new copy itself: the test peer,
// `after` each new copy, or parcellite, the one Debian has, with a home of its own.
class HistoryManager {
  public:
    enum class Kind { None, Peer, Parcellite };
    HistoryManager(Kind kind, std::chrono::milliseconds after) : kind_(kind) {
        if (kind == Kind::Peer) {
            peer_ = std::make_unique<testutil::X11TestClient>(
                std::vector<std::string>{"fetcher", "--after", std::to_string(after.count()),
                                         "CLIPBOARD"},
                peer_exe().string());
            EXPECT_TRUE(peer_->wait_for("fetcher ", testutil::kPatienceMs));
        } else if (kind == Kind::Parcellite) {
            EXPECT_TRUE(fs::exists("/usr/bin/parcellite")) << "scripts/setup installs parcellite";
            pid_ = testutil::spawn(
                {"/usr/bin/env", "HOME=" + home_.path().string(),
                 "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                 "XDG_DATA_HOME=" + (home_ / "data").string(), "/usr/bin/parcellite", "-n"},
                home_ / "log");
            // It listens once it has made its history's folder.
            EXPECT_TRUE(poll_until([&] { return fs::exists(home_ / "data/parcellite"); },
                                   testutil::kPatience))
                << testutil::read_file(home_ / "log");
        }
    }
    ~HistoryManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            testutil::ended_within(pid_, 5s);
        }
    }
    HistoryManager(const HistoryManager&) = delete;
    HistoryManager& operator=(const HistoryManager&) = delete;

    // Whether it has fetched `text` off the clipboard by now (parcellite: into its history).
    bool fetched(const std::string& text) {
        if (kind_ == Kind::Peer) {
            const std::string want = "fetched " + testutil::to_hex(text);
            for (const auto& line : peer_->seen)
                if (line == want) return true;
            while (auto line = peer_->next_line(20)) {
                peer_->seen.push_back(*line);
                if (*line == want) return true;
            }
            return false;
        }
        if (kind_ == Kind::Parcellite)
            return testutil::read_file(home_ / "data/parcellite/history").find(text) !=
                   std::string::npos;
        return true;
    }

  private:
    Kind kind_;
    testutil::TempDir home_;
    std::unique_ptr<testutil::X11TestClient> peer_;
    pid_t pid_ = -1;
};

// A window slow to ask for the pasted text gets it, and the pill says "Wklejone" with "Cofnij";
// one that never asks gets the user's clipboard back and the pill says the text was not pasted,
// with no "Cofnij". A clipboard manager's fetch of the text, at once or a moment after the keys,
// is not the window's: it neither counts as the paste nor ends the wait for the window's own.
TEST_F(ProgramClipboard, OnlyAWindowThatAsksForTheTextIsPastedInto) {
    using Manager = HistoryManager::Kind;
    struct Row {
        const char* name;
        std::vector<std::string> window;
        bool asks;
        Manager manager = Manager::None;
        std::chrono::milliseconds manager_after{0};
    };
    for (const Row& row :
         {Row{"asks 3.5 s after the keys", {"--fetch-after", "3500"}, true},
          Row{"never asks", {"--never-fetch"}, false},
          Row{"never asks, a manager fetches each copy at once",
              {"--never-fetch"},
              false,
              Manager::Peer,
              0ms},
          Row{"never asks, a manager fetches each copy 300 ms later",
              {"--never-fetch"},
              false,
              Manager::Peer,
              300ms},
          Row{"asks 1 s after a manager did",
              {"--fetch-after", "1300"},
              true,
              Manager::Peer,
              300ms},
          Row{"never asks, parcellite runs", {"--never-fetch"}, false, Manager::Parcellite}}) {
        SCOPED_TRACE(row.name);
        HistoryManager manager(row.manager, row.manager_after);
        Dictated d = speak_over_a_copy(row.window);
        RunningProgram* run = d.run.get();
        testutil::X11TestClient& window = *d.window;
        if (row.asks) {
            auto line = window.wait_for("paste ", testutil::kPatienceMs);
            ASSERT_TRUE(line) << run->err();
            EXPECT_EQ(unhex(line->substr(6)), "hello world");
            EXPECT_TRUE(run->wait_for_log("pill: Wklejone · 2 słowa", testutil::kPatience))
                << run->err();
            EXPECT_TRUE(
                run->wait_for_log("\"Wklejone · 2 słowa\" action \"Cofnij\"", testutil::kPatience))
                << run->err();
        } else {
            EXPECT_TRUE(run->wait_for_log("notice: Nie udało się wkleić · tekst jest w Historii",
                                          testutil::kPatience))
                << run->err();
            EXPECT_FALSE(run->logged("pill: Wklejone")) << run->err();
            EXPECT_FALSE(run->logged("action \"Cofnij\"")) << run->err();
            EXPECT_FALSE(window.wait_for("paste ", 0));
        }
        EXPECT_TRUE(poll_until([&] { return manager.fetched("hello world"); }, testutil::kPatience))
            << "the clipboard manager never fetched the dictation\n"
            << run->err();
        EXPECT_TRUE(poll_until([&] { return selutil::xclip_out("UTF8_STRING") == text; },
                               testutil::kPatience))
            << run->err();
        expect_user_copy(text, png);
        const auto entries = history(1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "hello world");
        run->send(SIGTERM);
        ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
        end_keeper(keeper_of(*run));
        fs::remove(p.data / "history.json");
    }
}

// A quit (a logout's SIGTERM) while the paste waits for a window that never asks for the text
// ends the program at once, not when that wait would have run out: the dictation is in the
// history and the user's own copy is what the clipboard keeps.
TEST_F(ProgramClipboard, AQuitDuringAPasteEndsAtOnceAndKeepsTheDictation) {
    Dictated d = speak_over_a_copy({"--never-fetch"});
    RunningProgram* run = d.run.get();
    // The paste's keys reached the window, which asks for nothing: the paste waits for it.
    ASSERT_TRUE(d.window->wait_for("press v", testutil::kPatienceMs)) << run->err();
    const auto asked = std::chrono::steady_clock::now();
    run->send(SIGTERM);
    ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
    const auto took = std::chrono::steady_clock::now() - asked;
    // About a second for the quit and the keeper's start: far from the wait's six.
    EXPECT_LT(took, 1500ms) << run->err();
    EXPECT_TRUE(run->logged("quit: the dictation is stored, not pasted")) << run->err();
    EXPECT_FALSE(run->logged("did not finish in time")) << run->err();
    const auto entries = history(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "hello world");
    expect_user_copy(text, png);
    end_keeper(keeper_of(*run));
}

}  // namespace
