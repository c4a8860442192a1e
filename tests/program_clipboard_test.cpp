// needs: engine ui exe
// The user's copy outlives the built program. Another program copied a text and an image at once
// and ended; a dictation pastes and puts that copy back, so our program owns it; then the program
// quits, by SIGTERM (as a logout ends it) or by the tray menu's "Wyłącz" clicked in a real
// notification area. Afterwards a new client still gets both formats, byte for byte: from the
// program's selection keeper, or from a clipboard manager that took it over. A quit while the
// dictated text still stands on the clipboard (the restore is due 400 ms after the paste) leaves
// the user's copy there, never the dictated text.
#include <sys/prctl.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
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
// another client takes it.
struct UserCopy {
    testutil::TempDir dir;
    std::unique_ptr<testutil::X11TestClient> owner;
    UserCopy(const std::string& text, const std::string& png) {
        testutil::write_file(dir / "text", text);
        testutil::write_file(dir / "png", png);
        owner = std::make_unique<testutil::X11TestClient>(
            std::vector<std::string>{"own", "CLIPBOARD", "UTF8_STRING", (dir / "text").string(),
                                     "image/png", (dir / "png").string()},
            peer_exe().string());
    }
};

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
        Dictated d;
        d.run = start();
        d.window = std::make_unique<testutil::X11TestClient>();
        EXPECT_TRUE(d.window->wait_for("ready", testutil::kPatienceMs));
        d.copy = std::make_unique<UserCopy>(text, png);
        EXPECT_TRUE(d.copy->owner->wait_for("owned ", testutil::kPatienceMs));
        d.pasted = dictate(*d.run, *d.window);
        EXPECT_TRUE(d.pasted) << d.run->err();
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

TEST_F(ProgramClipboard, TheUsersCopyOutlivesTheProgram) {
    struct Row {
        const char* name;
        Quit quit;
        bool manager;
    };
    for (const Row& row : {Row{"SIGTERM, no clipboard manager", Quit::Signal, false},
                           Row{"the tray's Wyłącz, no clipboard manager", Quit::Tray, false},
                           Row{"SIGTERM, a clipboard manager", Quit::Signal, true},
                           Row{"the tray's Wyłącz, a clipboard manager", Quit::Tray, true}}) {
        SCOPED_TRACE(row.name);
        std::optional<TrayHost> tray;
        if (row.quit == Quit::Tray) tray.emplace();
        std::unique_ptr<testutil::X11TestClient> manager;
        if (row.manager) {
            manager = std::make_unique<testutil::X11TestClient>(std::vector<std::string>{"manager"},
                                                                peer_exe().string());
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

        if (row.quit == Quit::Signal)
            run->send(SIGTERM);
        else
            ASSERT_TRUE(quit_from_tray(*run)) << "no tray icon or menu\n" << run->err();
        ASSERT_EQ(run->wait_exit(20s), std::optional<int>(0)) << run->err();
        EXPECT_EQ(run->logged("SIGTERM: quitting"), row.quit == Quit::Signal);

        expect_user_copy(text, png);
        const pid_t keeper = keeper_of(*run);
        if (row.manager) {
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

}  // namespace
