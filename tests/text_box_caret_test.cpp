// needs: qml ui
// The multi-line boxes of the pages in the real main window keep the caret in view: after a long
// paste, after lines typed with Enter, and after each key that moves the caret, the caret's
// rectangle lies inside the part of the box that shows; and the page round the box follows the
// caret wherever the user scrolled it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>

#include "page_fixture.h"

namespace {

using qmltest::find_item;

std::uint64_t now_secs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

// Where the caret is, in the box's own view: its rectangle against the visible height.
struct Caret {
    double top = 0, bottom = 0, visible = 0;
    int position = 0;
    bool inside() const { return top >= -0.5 && bottom <= visible + 0.5; }
};
Caret caret_of(QQuickItem* box) {
    QQuickItem* edit = find_item(box, "text_editor_input");
    QQuickItem* view = find_item(box, "text_editor_view");
    if (!edit || !view) return {0, 1e9, 0, -1};
    const QRectF r = edit->property("cursorRectangle").toRectF();
    const double y = edit->y() + r.y() - view->property("contentY").toDouble();
    return {y, y + r.height(), view->height(), edit->property("cursorPosition").toInt()};
}
std::string where(const Caret& c) {
    return "caret " + std::to_string(c.top) + ".." + std::to_string(c.bottom) + " at " +
           std::to_string(c.position) + ", box shows 0.." + std::to_string(c.visible);
}

struct Box {
    const char* name;  // the text_editor's objectName
    pagetest::PageSetup setup;
    // Brings the box onto the page (an editor to open, a result to show).
    std::function<void(pagetest::PageFixture&)> open;
    bool editable = true;
};

std::vector<Box> boxes() {
    const auto now = now_secs();
    return {
        {"mode_instruction_editor", {.page = 3, .width = 980, .height = 620}, {}},
        {"reader_text_box", {.page = 4, .width = 980, .height = 620}, {}},
        {"history_editor_part9",
         {.page = 1,
          .width = 980,
          .height = 620,
          .inputs =
              [now](qorv::AppStateInputs& in) {
                  // Older entries below, enough that the list scrolls.
                  in.history = {{.at = now, .raw = "ala", .text = "ala"}};
                  for (std::uint64_t i = 1; i <= 20; ++i)
                      in.history.push_back({.at = now - 60 * i, .raw = "ola", .text = "ola"});
              }},
         [](pagetest::PageFixture& f) { f.click(f.item("history_editor_part5")); }},
        {"mode_test_result",
         {.page = 3, .width = 980, .height = 620},
         [](pagetest::PageFixture& f) {
             QStringList lines;
             for (int i = 1; i <= 60; ++i) lines << QString("Wynik testu, linia %1").arg(i);
             f.main->setProperty("editor_test_result", lines.join('\n'));
             f.settle();
         },
         false},
    };
}

// Shows the box inside the page's scroll view, so a click lands on it.
void bring_into_view(pagetest::PageFixture& f, QQuickItem* box) {
    for (QQuickItem* p = box->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable") || p->objectName() == "text_editor_view") continue;
        const double top = box->mapToItem(p, QPointF(0, 0)).y();
        if (top >= 0 && top + box->height() <= p->height()) continue;
        p->setProperty("contentY", p->property("contentY").toDouble() + top - 20);
    }
    f.settle();
}

TEST(TextBoxes, TheCaretStaysInViewWhileTypingPastingAndMoving) {
    for (const Box& b : boxes()) {
        SCOPED_TRACE(b.name);
        pagetest::PageFixture f(b.setup);
        ASSERT_TRUE(f.ready());
        if (b.open) b.open(f);
        QQuickItem* box = f.item(b.name);
        ASSERT_NE(box, nullptr);
        bring_into_view(f, box);
        QQuickItem* edit = find_item(box, "text_editor_input");
        // Near its top: a long text's input reaches far below the box.
        f.click_at(edit, QPointF(20, 10));
        ASSERT_TRUE(edit->hasActiveFocus());
        auto expect_in_view = [&](const char* step) {
            const Caret c = caret_of(box);
            EXPECT_TRUE(c.inside()) << step << ": " << where(c);
        };

        if (b.editable) {
            // A paste of 5,000 characters leaves the caret at its end, in view.
            f.key(Qt::Key_A, Qt::ControlModifier);
            QGuiApplication::clipboard()->setText(QString("słowo ").repeated(833) + "ab");
            f.key(Qt::Key_V, Qt::ControlModifier);
            ASSERT_EQ(edit->property("length").toInt(), 5000);
            EXPECT_EQ(caret_of(box).position, 5000);
            expect_in_view("the paste");
            EXPECT_GT(find_item(box, "text_editor_view")->property("contentY").toDouble(), 0);
            f.type("x");
            expect_in_view("typed after the paste");

            // 25 lines typed with Enter: the caret on line 26, in view.
            f.key(Qt::Key_A, Qt::ControlModifier);
            for (int i = 1; i <= 25; ++i) {
                f.type(QString("linia %1").arg(i));
                f.key(Qt::Key_Return);
            }
            EXPECT_EQ(edit->property("lineCount").toInt(), 26);
            expect_in_view("line 26");
        }

        // The keys that move the caret.
        struct Move {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int times;
        };
        for (const Move& m :
             {Move{"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 1},
              Move{"Page Down", Qt::Key_PageDown, {}, 1},
              Move{"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 1},
              Move{"Page Up", Qt::Key_PageUp, {}, 1}, Move{"Up", Qt::Key_Up, {}, 12},
              Move{"Ctrl+End again", Qt::Key_End, Qt::ControlModifier, 1},
              Move{"Left", Qt::Key_Left, {}, 160}, Move{"Right", Qt::Key_Right, {}, 40},
              Move{"Ctrl+Home again", Qt::Key_Home, Qt::ControlModifier, 1},
              Move{"Down", Qt::Key_Down, {}, 14}}) {
            const int before = caret_of(box).position;
            for (int i = 0; i < m.times; ++i) f.key(m.key, m.mods);
            EXPECT_NE(caret_of(box).position, before) << m.name << " moved nothing";
            expect_in_view(m.name);
        }
        // Home and End of the whole text show its first and its last line.
        f.key(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(find_item(box, "text_editor_view")->property("contentY").toDouble(), 0);
        f.key(Qt::Key_End, Qt::ControlModifier);
        QQuickItem* view = find_item(box, "text_editor_view");
        EXPECT_NEAR(view->property("contentY").toDouble(),
                    view->property("contentHeight").toDouble() - view->height(), 12);
    }
}

// Text the program puts into a box the user is not in, and the caret it moves there, leave the
// box at its top: only the user's caret scrolls it.
TEST(TextBoxes, TheProgramsCaretDoesNotScrollAnUnfocusedBox) {
    pagetest::PageFixture f({.page = 3, .width = 980, .height = 620});
    ASSERT_TRUE(f.ready());
    QStringList lines;
    for (int i = 1; i <= 60; ++i) lines << QString("linia %1").arg(i);
    f.main->setProperty("editor_instruction", lines.join('\n'));
    f.settle();
    QQuickItem* box = f.item("mode_instruction_editor");
    ASSERT_NE(box, nullptr);
    QQuickItem* edit = find_item(box, "text_editor_input");
    ASSERT_FALSE(edit->hasActiveFocus());
    edit->setProperty("cursorPosition", edit->property("length"));
    f.settle();
    EXPECT_EQ(find_item(box, "text_editor_view")->property("contentY").toDouble(), 0);
    EXPECT_FALSE(caret_of(box).inside()) << "the caret at the end lies below the box";
}

// The caret of each multi-line box as a screen reader's user meets it, through XTest and AT-SPI
// from another process: the box filled, the caret sent to its end, the page wheeled up until the
// caret lies outside the window, then typing there: the page follows the caret back in, also after
// the window shrank from its default size.
TEST(TextBoxes, ThePageFollowsTheCaretWhereverTheUserScrolledIt) {
    if (atspi::ran_in_private_desktop()) return;
    const std::map<std::string, std::string> names = {
        {"mode_instruction_editor", "Instrukcja (tryb bez AI jej nie używa)"},
        {"history_editor_part9", "Popraw"}};
    struct Case {
        Box box;
        bool shrunk;  // opened at 1240 x 820, then made the smallest window
    };
    // The reader's box sits high on a page that scrolls less than its distance from the top:
    // no scroll of that page takes its caret out of the window.
    std::vector<Case> cases;
    for (const Box& b : boxes())
        if (b.editable && std::string(b.name) != "reader_text_box") cases.push_back({b, false});
    cases.push_back({boxes().front(), true});
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.box.name) + (c.shrunk ? ", after the window shrank" : ""));
        if (c.shrunk) {
            c.box.setup.width = 1240;
            c.box.setup.height = 820;
        }
        pagetest::PageFixture f(c.box.setup);
        ASSERT_TRUE(f.ready());
        if (c.shrunk) {
            f.main->resize(980, 620);
            f.settle(100);
        }
        if (c.box.open) c.box.open(f);
        QQuickItem* box = f.item(c.box.name);
        ASSERT_NE(box, nullptr);
        bring_into_view(f, box);
        auto reader = f.screen_reader();
        const atspi::Row row{"text", names.at(c.box.name)}, window{"frame", "QORV Voice"};
        auto node = [&](const atspi::Row& r) {
            const atspi::Tree t = reader->wait_for({r});
            const atspi::Node* n = atspi::find(t, r.role, r.name);
            EXPECT_NE(n, nullptr) << r << " is not in the tree";
            return n ? *n : atspi::Node{};
        };
        // The caret's extents, and whether they lie inside the window's: the box and the window
        // as last found in the tree, where they stay while the page scrolls.
        atspi::Node at_box, at_window;
        auto find_both = [&] {
            at_box = node(row);
            at_window = node(window);
        };
        std::vector<int> caret;
        auto caret_inside = [&] {
            caret = reader->caret_extents(at_box);
            const std::vector<int> w = reader->extents(at_window);
            return caret.size() == 4 && w.size() == 4 && caret[1] >= w[1] &&
                   caret[1] + caret[3] <= w[1] + w[3] && caret[0] >= w[0] &&
                   caret[0] <= w[0] + w[2];
        };
        auto wait_for = [&](const std::function<bool()>& done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < until)
                reader->pump_for(std::chrono::milliseconds(50));
            return done();
        };
        QStringList lines;
        for (int i = 1; i <= 40; ++i) lines << QString("linia %1").arg(i);
        // Clicked while it is short, so its middle lies in the box.
        ASSERT_TRUE(reader->click(node(row)));
        ASSERT_TRUE(wait_for([&] { return node(row).has("focused"); }))
            << "the click never reached the box";
        ASSERT_TRUE(reader->set_text(node(row), lines.join('\n').toStdString()));
        ASSERT_TRUE(reader->press("ctrl+Home ctrl+End"));
        const int end = static_cast<int>(lines.join('\n').size());
        ASSERT_TRUE(wait_for([&] { return node(row).caret == end; }))
            << "the caret never reached the end: " << node(row);
        // The page wheeled up, or down where it cannot go up, until the caret is out of sight;
        // just left of the box, so the page scrolls and not the box.
        find_both();
        const std::vector<int> w = reader->extents(at_window), b = reader->extents(at_box);
        ASSERT_TRUE(w.size() == 4 && b.size() == 4);
        const std::pair<int, int> margin{b[0] - w[0] - 20, w[3] / 2};
        // A notch at a time, each waited out until the box stands still, so that a busy machine
        // does not wheel on past the point: a list far enough away lets go of the row it shows.
        const QPointer<QQuickItem> kept(box);
        auto stands_still = [&] {
            QPointF last = kept->mapToScene({0, 0});
            for (int still = 0, i = 0; still < 3 && i < 50 && kept; ++i) {
                reader->pump_for(std::chrono::milliseconds(100));
                if (!kept) break;
                const QPointF now = kept->mapToScene({0, 0});
                still = now == last ? still + 1 : 0;
                last = now;
            }
            return !kept.isNull();
        };
        for (int steps : {-1, 1})
            for (int i = 0; i < 45 && caret_inside(); ++i) {
                ASSERT_TRUE(reader->wheel(at_window, steps, margin));
                ASSERT_TRUE(stands_still()) << "the box left the page while it was wheeled";
            }
        ASSERT_TRUE(wait_for([&] { return !caret_inside(); }))
            << "the wheel never took the caret out of sight";
        ASSERT_TRUE(reader->type("abc"));
        ASSERT_TRUE(reader->press("Return"));
        ASSERT_TRUE(reader->type("nowa linia"));
        ASSERT_TRUE(wait_for([&] {
            return node(row).text.value_or("").ends_with("abc\nnowa linia");
        })) << "the typing never arrived: "
            << node(row);
        find_both();
        EXPECT_TRUE(wait_for(caret_inside))
            << "the caret at " << testing::PrintToString(caret) << " lies outside the window at "
            << testing::PrintToString(reader->extents(node(window)));
    }
}

}  // namespace
