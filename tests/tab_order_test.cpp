// needs: qml ui
// The keyboard way through every page of the real main window: Tab from the page's start and
// Shift+Tab back reach each text field and box of the page once, in reading order (a box gives
// Tab on and never takes a tab character), and the page scrolls to show the field that gets the
// focus. Key events go to the window as a keyboard's do, and once through the X server with a
// screen reader listening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "page_fixture.h"

namespace {

using pagetest::PageFixture;

bool is_input(QQuickItem* item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// The input that has the keyboard focus, if any.
QQuickItem* focused_input(PageFixture& f) {
    QQuickItem* item = f.main->activeFocusItem();
    return is_input(item) ? item : nullptr;
}

// What a screen reader calls the input.
std::string name_of(QQuickItem* input) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
    return iface ? iface->text(QAccessible::Name).toStdString() : "<no interface>";
}

// The box round an input (the widget whose `input` it is).
QQuickItem* box_of(QQuickItem* input) {
    for (QQuickItem* p = input->parentItem(); p; p = p->parentItem())
        if (p->property("input").value<QObject*>() == input) return p;
    return input;
}

// Whether the whole box lies within the window and within every scrolling view round it.
bool in_view(PageFixture& f, QQuickItem* input) {
    QQuickItem* box = box_of(input);
    const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    auto holds = [&](const QRectF& outer) {
        return shown.left() >= outer.left() - 0.5 && shown.top() >= outer.top() - 0.5 &&
               shown.right() <= outer.right() + 0.5 && shown.bottom() <= outer.bottom() + 0.5;
    };
    if (!holds(QRectF(0, 0, f.main->width(), f.main->height()))) return false;
    for (QQuickItem* p = box->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickFlickable") &&
            !holds(p->mapRectToScene(QRectF(0, 0, p->width(), p->height()))))
            return false;
    return true;
}

// The number of inputs shown on the page.
size_t shown_inputs(PageFixture& f) {
    size_t n = 0;
    for (const auto& [role, count] : f.shown_inputs()) n += count;
    return n;
}

std::uint64_t now_secs() { return static_cast<std::uint64_t>(std::time(nullptr)); }

struct PageCase {
    const char* what;
    int page;
    std::vector<std::string> order;  // the inputs' names in reading order
    std::function<void(qorv::AppStateInputs&)> inputs = {};
    std::function<void(PageFixture&)> then = {};
};

const std::string kInstruction = "Instrukcja dla modelu";
const std::string kKey = "wklej klucz API";
const std::string kAddress = "adres, np. https://llm.example.com/v1";

std::vector<PageCase> page_cases() {
    return {
        {"dashboard", 0, {}},
        {"history",
         1,
         {"Szukaj w dyktowaniach"},
         [](qorv::AppStateInputs& in) {
             in.history = {{.at = now_secs(), .raw = "a b", .text = "a c"}};
         }},
        {"history with the correction open",
         1,
         {"Szukaj w dyktowaniach", "Popraw"},
         [](qorv::AppStateInputs& in) {
             in.history = {{.at = now_secs(), .raw = "a b", .text = "a c"}};
         },
         [](PageFixture& f) { f.click(f.item("history_editor_part5")); }},
        {"dictionary, corrections",
         2,
         {"model pisze, np. kworw agency", "ma być, np. QORV Agency"}},
        {"dictionary, words",
         2,
         {"np. Dokploy"},
         {},
         [](PageFixture& f) { f.main->setProperty("dictionary_tab", 1); }},
        {"dictionary, pronunciations",
         2,
         {"słowo, np. Dokploy", "np. Dokploj"},
         {},
         [](PageFixture& f) { f.main->setProperty("dictionary_tab", 2); }},
        {"modes",
         3,
         {"Nazwa", kInstruction, "np. gemini-2.5-flash", "TEST NA OSTATNIM DYKTOWANIU"},
         {},
         [](PageFixture& f) {
             f.main->setProperty("editor_mode_index", 2);
             f.main->setProperty("editor_provider", 2);
             f.main->setProperty("editor_no_ai", false);
             f.main->setProperty("editor_test_result", "Wynik");
         }},
        {"reader", 4, {"Przeczytaj tekst"}},
        {"models", 5, {}},
        {"settings", 6, {kAddress, kKey, kKey, kKey, kKey, kAddress}},
        {"catalog", 7, {}},
        {"welcome", 8, {}},
    };
}

// Presses Tab (or Shift+Tab, as the platform gives it: Backtab with Shift) and answers the input
// that then has the focus, checking it is in view.
QQuickItem* press_tab(PageFixture& f, bool forward) {
    if (forward)
        f.key(Qt::Key_Tab);
    else
        f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    f.settle(20);
    QQuickItem* input = focused_input(f);
    if (input) EXPECT_TRUE(in_view(f, input)) << name_of(input) << " has the focus out of view";
    return input;
}

TEST(TabOrder, TabAndShiftTabReachEveryInputOfEachPageInReadingOrderAndShowIt) {
    for (const PageCase& c : page_cases()) {
        SCOPED_TRACE(c.what);
        // The smallest window, so that fields lie below the fold.
        PageFixture f({.page = c.page, .width = 980, .height = 620, .inputs = c.inputs});
        ASSERT_TRUE(f.ready());
        if (c.then) c.then(f);
        f.settle();
        ASSERT_EQ(focused_input(f), nullptr) << "the page starts with no field focused";
        const size_t n = shown_inputs(f);
        EXPECT_EQ(n, c.order.size()) << "the table lists every input the page shows";

        std::vector<std::string> forward, backward;
        std::vector<QQuickItem*> reached;
        for (size_t i = 0; i < n; ++i) {
            QQuickItem* input = press_tab(f, true);
            forward.push_back(input ? name_of(input) : "<none>");
            reached.push_back(input);
        }
        EXPECT_EQ(forward, c.order);
        // Each once: the next Tab goes round to the first.
        for (size_t i = 0; i < reached.size(); ++i)
            for (size_t j = i + 1; j < reached.size(); ++j)
                EXPECT_NE(reached[i], reached[j]) << i << " and " << j;
        QQuickItem* again = press_tab(f, true);
        EXPECT_EQ(again, n ? reached.front() : nullptr) << "Tab after the last field";
        // Back from the first, round to the last and up again.
        for (size_t i = 0; i < n; ++i) {
            QQuickItem* input = press_tab(f, false);
            backward.push_back(input ? name_of(input) : "<none>");
        }
        std::vector<std::string> reversed(forward.rbegin(), forward.rend());
        EXPECT_EQ(backward, reversed);
    }
}

// Reading order on the page that is longest: the settings, whose provider fields lie below the
// fold of the smallest window. Each field Tab reaches lies below the one before (or on its line,
// to its right), and the page has scrolled to show it.
TEST(TabOrder, SettingsFieldsFollowTheRowsDownThePage) {
    PageFixture f({.page = 6, .width = 980, .height = 620});
    ASSERT_TRUE(f.ready());
    QQuickItem* page_view = nullptr;
    for (QQuickItem* c : f.page()->childItems())
        if (c->inherits("QQuickFlickable")) page_view = c;
    ASSERT_NE(page_view, nullptr);
    const double top = page_view->property("contentY").toDouble();
    const size_t n = shown_inputs(f);
    ASSERT_GE(n, 5u);
    QPointF last(-1, -1);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        QQuickItem* input = press_tab(f, true);
        ASSERT_NE(input, nullptr) << "Tab " << i + 1 << " reached no field";
        names.push_back(name_of(input));
        const QPointF at = box_of(input)->mapToItem(
            page_view->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        EXPECT_TRUE(at.y() > last.y() + 0.5 ||
                    (std::abs(at.y() - last.y()) <= 0.5 && at.x() > last.x()))
            << names.back() << " at " << at.x() << "," << at.y() << " after " << last.x() << ","
            << last.y();
        last = at;
    }
    EXPECT_GT(page_view->property("contentY").toDouble(), top) << "the page never scrolled";
    EXPECT_EQ(std::count(names.begin(), names.end(), kKey), 4) << testing::PrintToString(names);
}

// The same through the X server, as a keyboard and a screen reader meet the program: Tab and
// Shift+Tab typed through XTest move the focus field by field (the box too, which gives Tab
// on), and the reader hears each field arrive, by its name and role, in view.
TEST(TabOrder, AScreenReaderHearsEachFieldThatTabReaches) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = 3, .width = 980, .height = 620});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", 2);
    f.main->setProperty("editor_no_ai", false);
    f.main->setProperty("editor_test_result", "Wynik");
    f.settle();
    auto reader = f.screen_reader();
    const std::vector<std::string> order = {"Nazwa", kInstruction, "np. gemini-2.5-flash",
                                            "TEST NA OSTATNIM DYKTOWANIU"};
    std::vector<atspi::Row> rows;
    for (const std::string& name : order) rows.push_back({"text", name});
    const atspi::Tree tree = reader->wait_for(rows);
    ASSERT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    const atspi::Node* heading = atspi::find(tree, "label", "Tryby");
    ASSERT_NE(heading, nullptr);
    // The pointer over the window gives it the keyboard (no window manager here).
    ASSERT_TRUE(reader->click(*heading));
    ASSERT_TRUE(f.wait_until([&] { return f.main->isActive(); }));
    ASSERT_EQ(focused_input(f), nullptr);
    auto arrives = [&](const char* keys, const std::string& name) {
        SCOPED_TRACE(std::string(keys) + " to " + name);
        reader->events();
        ASSERT_TRUE(reader->press(keys));
        const std::vector<atspi::Event> seen =
            reader->events_until([&](const std::vector<atspi::Event>& e) {
                return atspi::focus_moved_to(e, "text", name);
            });
        EXPECT_TRUE(atspi::focus_moved_to(seen, "text", name)) << testing::PrintToString(seen);
        ASSERT_TRUE(
            f.wait_until([&] { return focused_input(f) && name_of(focused_input(f)) == name; }));
        EXPECT_TRUE(in_view(f, focused_input(f))) << name;
    };
    // Each step starts from where the one before left the focus: the first that fails ends it.
    std::vector<std::pair<const char*, std::string>> steps;
    for (const std::string& name : order) steps.push_back({"Tab", name});
    steps.push_back({"Tab", order.front()});
    for (const std::string& name : {order.back(), order[2], order[1], order[0]})
        steps.push_back({"shift+Tab", name});
    for (const auto& [keys, name] : steps) {
        arrives(keys, name);
        if (HasFailure()) return;
    }
    EXPECT_EQ(f.text("editor_instruction").find('\t'), std::string::npos) << "the box took a tab";
}

// A box gives Tab on: no tab character goes into it, whether it holds text or not.
TEST(TabOrder, ABoxNeverTakesATab) {
    PageFixture f({.page = 3, .width = 1240, .height = 1100});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("editor_no_ai", false);
    f.settle();
    QQuickItem* box = nullptr;
    for (QQuickItem* input : f.items("text_editor_input"))
        if (name_of(input) == kInstruction) box = input;
    ASSERT_NE(box, nullptr);
    f.click(box);
    ASSERT_EQ(focused_input(f), box);
    f.type("abc");
    f.key(Qt::Key_Tab);
    EXPECT_FALSE(box->property("text").toString().contains('\t'));
    EXPECT_NE(focused_input(f), box) << "Tab left the box";
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused_input(f), box) << "Shift+Tab came back";
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused_input(f), box);
    EXPECT_FALSE(box->property("text").toString().contains('\t'));
    EXPECT_EQ(f.text("editor_instruction").find('\t'), std::string::npos);
}

}  // namespace
