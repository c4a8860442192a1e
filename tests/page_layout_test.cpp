// needs: qml ui
// Every page of the real main window at the smallest and the default size, with ordinary data
// and with long texts (ui/gallery/layout_scenes.h, the same data its screens show): whatever can
// be clicked or read lies where the page's scrolling reaches it, no text is drawn over another
// text, and none runs out of the framed box (card, button, field) around it. And a drop-down's
// open list when its window is resized or moved.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <set>
#include <sstream>

#include "gallery/layout_scenes.h"
#include "page_fixture.h"

namespace {

using pagetest::PageFixture;

// ---- What the user sees of an item ------------------------------------------------------------

bool is_a(QQuickItem* item, const char* class_name) { return item->inherits(class_name); }

// A text the user reads: a label, or the text of an input. Its ink may run past its box (a word
// longer than the line), so its rectangle is that of its laid-out text.
bool is_text(QQuickItem* item) {
    return (is_a(item, "QQuickText") || is_a(item, "QQuickTextInput") ||
            is_a(item, "QQuickTextEdit")) &&
           !item->property("text").toString().isEmpty();
}
bool is_input(QQuickItem* item) {
    return is_a(item, "QQuickTextInput") || is_a(item, "QQuickTextEdit");
}
QRectF own_rect(QQuickItem* item) {
    return is_text(item) ? item->boundingRect() : QRectF(0, 0, item->width(), item->height());
}

// Drawn at all: shown, not transparent, of some size.
bool drawn(QQuickItem* item, QQuickItem* page) {
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    for (QQuickItem* p = item; p && p != page->parentItem(); p = p->parentItem())
        if (p->opacity() <= 0) return false;
    return true;
}

// Something the user clicks or a screen reader names.
bool is_reachable_kind(QQuickItem* item) {
    if (is_a(item, "QQuickMouseArea")) return item->isEnabled();
    if (is_text(item)) return true;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface && !iface->text(QAccessible::Name).isEmpty();
}

// A short name for messages: the nearest named items and the start of the text.
std::string describe(QQuickItem* item) {
    std::string path;
    int names = 0;
    for (QQuickItem* p = item; p && names < 3; p = p->parentItem())
        if (!p->objectName().isEmpty()) {
            path = p->objectName().toStdString() + (path.empty() ? "" : "/" + path);
            ++names;
        }
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) path += " \"" + text.left(40).toStdString() + "\"";
    return path;
}

std::string str(const QRectF& r) {
    std::ostringstream s;
    s << "(" << r.x() << ", " << r.y() << " " << r.width() << "×" << r.height() << ")";
    return s.str();
}

constexpr double kSlack = 0.5;
bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - kSlack && inner.top() >= outer.top() - kSlack &&
           inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

// ---- The rules --------------------------------------------------------------------------------

// One look at the page at its current scroll offsets.
struct Look {
    std::set<std::string> failures;

    void fail(std::string what) { failures.insert(std::move(what)); }

    // Reachable: in every scroll view above it the item lies in the scrollable content (not
    // only in the visible part), in every clipping box in the box, and within the page. What a
    // scroll view holds can be scrolled into its view, so above the view the view itself must
    // be reachable. An input scrolls its own text: only its part inside its field counts.
    void reachable(QQuickItem* item, QQuickItem* page) {
        QQuickItem* subject = item;  // what must lie inside the next box up
        QRectF rect = own_rect(item);
        QQuickItem* child = item;
        for (QQuickItem* p = item->parentItem(); p; child = p, p = p->parentItem()) {
            const bool through_view = is_a(p, "QQuickFlickable") &&
                                      child == p->property("contentItem").value<QQuickItem*>();
            const QRectF mine = p->mapRectFromItem(subject, rect);
            QRectF region;
            if (through_view) {
                // The whole content, wherever the view is scrolled.
                const double ox = p->property("originX").toDouble();
                const double oy = p->property("originY").toDouble();
                const double w = std::max(p->property("contentWidth").toDouble(), p->width());
                const double h = std::max(p->property("contentHeight").toDouble(), p->height());
                region = p->mapRectFromItem(child, QRectF(ox, oy, w, h));
                // A list places its rows along its length from estimated heights, and scrolling
                // brings every row in; across it holds only its content's width.
                if (is_a(p, "QQuickListView") &&
                    p->property("orientation").toInt() == Qt::Vertical) {
                    region.setTop(std::min(region.top(), mine.top()));
                    region.setBottom(std::max(region.bottom(), mine.bottom()));
                }
            } else if (p->clip() || p == page) {
                region = QRectF(0, 0, p->width(), p->height());
            } else {
                continue;
            }
            if (is_input(item) && subject == item && through_view && item->parentItem() == child) {
                // A text box's input fills its own scroll view, margins included: the view
                // stands for it from here on.
                subject = p;
                rect = QRectF(0, 0, p->width(), p->height());
                continue;
            }
            if (is_input(item) && subject == item && p->clip() && !through_view) {
                rect = item->mapRectFromItem(p, mine.intersected(region));
                continue;
            }
            if (!inside(mine, region)) {
                fail(describe(item) + " " + str(mine) + " lies outside " + describe(p) + " " +
                     str(region));
                return;
            }
            if (through_view) {
                subject = p;
                rect = QRectF(0, 0, p->width(), p->height());
            }
            if (p == page) break;
        }
    }

    // A text stays inside every framed box (a rectangle with a border) that holds it.
    void framed(QQuickItem* item, QQuickItem* page) {
        const QRectF rect = own_rect(item);
        for (QQuickItem* p = item->parentItem(); p && p != page; p = p->parentItem()) {
            if (!is_a(p, "QQuickRectangle")) continue;
            QObject* border = p->property("border").value<QObject*>();
            if (!border || border->property("width").toDouble() <= 0) continue;
            if (border->property("color").value<QColor>().alpha() == 0) continue;
            if (is_input(item)) break;  // a field scrolls its text inside its frame
            const QRectF mine = p->mapRectFromItem(item, rect);
            if (!inside(mine, QRectF(0, 0, p->width(), p->height())))
                fail(describe(item) + " " + str(mine) + " runs out of its frame " + describe(p));
        }
    }
};

// The part of a text that shows on screen: its ink cut by every clipping box and view above it.
QRectF on_screen(QQuickItem* item, QQuickItem* page) {
    QRectF rect = item->mapRectToScene(own_rect(item));
    for (QQuickItem* p = item; p && p != page->parentItem(); p = p->parentItem())
        if (p->clip() || p == page)
            rect &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    return rect;
}

// Two texts overlap when their visible ink shares more than a pixel each way. Texts stacked on
// purpose never show at once (a field's hint exists only while the field is empty), so every
// pair of texts on screen counts.
void no_overlaps(Look& look, const std::vector<QQuickItem*>& texts, QQuickItem* page) {
    std::vector<std::pair<QQuickItem*, QRectF>> shown;
    for (QQuickItem* t : texts) {
        const QRectF r = on_screen(t, page);
        if (r.width() > 0 && r.height() > 0) shown.push_back({t, r});
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QRectF both = shown[i].second & shown[j].second;
            if (both.width() > 1 && both.height() > 1)
                look.fail(describe(shown[i].first) + " " + str(shown[i].second) + " overlaps " +
                          describe(shown[j].first) + " " + str(shown[j].second));
        }
}

void collect(QQuickItem* item, QQuickItem* page, std::vector<QQuickItem*>& reach,
             std::vector<QQuickItem*>& texts) {
    if (!drawn(item, page)) return;
    if (item != page && is_reachable_kind(item)) reach.push_back(item);
    if (is_text(item)) texts.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child, page, reach, texts);
}

void look_once(PageFixture& f, Look& look) {
    QQuickItem* page = f.page();
    if (!page) {
        look.fail("no page");
        return;
    }
    std::vector<QQuickItem*> reach, texts;
    collect(page, page, reach, texts);
    for (QQuickItem* item : reach) look.reachable(item, page);
    for (QQuickItem* item : texts) look.framed(item, page);
    no_overlaps(look, texts, page);
}

// The scroll views of the page that are not inside another one (the page's own, a list).
void outer_views(QQuickItem* item, std::vector<QQuickItem*>& views) {
    if (!item->isVisible()) return;
    if (is_a(item, "QQuickFlickable")) {
        views.push_back(item);
        return;
    }
    for (QQuickItem* child : item->childItems()) outer_views(child, views);
}

// Looks at the page at every scroll offset that shows a new part of it, from the top left: a
// list makes rows only for what is in view.
void look_everywhere(PageFixture& f, Look& look) {
    std::vector<QQuickItem*> views;
    outer_views(f.page(), views);
    look_once(f, look);
    for (QQuickItem* view : views) {
        for (const char* axis : {"Y", "X"}) {
            const bool vertical = axis[0] == 'Y';
            const QByteArray pos = QByteArray("content") + axis;
            const double size =
                view->property(vertical ? "contentHeight" : "contentWidth").toDouble();
            const double shown = vertical ? view->height() : view->width();
            const double origin = view->property(vertical ? "originY" : "originX").toDouble();
            const double step = std::max(40.0, shown - 40);
            for (double at = origin + step; at < origin + size - shown + step; at += step) {
                view->setProperty(pos, std::min(at, origin + size - shown));
                f.settle();
                look_once(f, look);
            }
            view->setProperty(pos, origin);
            f.settle();
        }
    }
}

// ---- The table ---------------------------------------------------------------------------------

struct Case {
    int page;
    layout::Size size;
    int scene;
    std::string name;
};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (int page = 0; page <= 8; ++page)
        for (const layout::Size& size : layout::kSizes)
            for (int s = 0; s < int(layout::scenes(page).size()); ++s)
                cases.push_back({page, size, s,
                                 std::string(layout::kPages[page]) + "_" + size.name + "_" +
                                     layout::scenes(page)[std::size_t(s)].data});
    return cases;
}

class PageLayout : public testing::TestWithParam<Case> {};

TEST_P(PageLayout, EverythingReachableAndNoTextOverAnother) {
    const Case& c = GetParam();
    const layout::Scene scene = layout::scenes(c.page)[std::size_t(c.scene)];
    PageFixture f(
        {.page = c.page, .width = c.size.width, .height = c.size.height, .inputs = scene.inputs});
    ASSERT_TRUE(f.ready());
    ASSERT_EQ(f.main->width(), c.size.width);
    if (scene.set) scene.set(*f.main, f.state);
    f.settle();
    for (const layout::View& view : scene.views) {
        SCOPED_TRACE(view.name);
        if (view.act) view.act(*f.main);
        f.settle();
        Look look;
        look_everywhere(f, look);
        for (const std::string& failure : look.failures) ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPages, PageLayout, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- A drop-down's list when its window changes -------------------------------------------------

QList<QQuickItem*> open_lists(PageFixture& f) {
    QList<QQuickItem*> shown;
    for (QQuickItem* list : f.items("dropdown_list"))
        if (list->isVisible()) shown << list;
    return shown;
}

// The reader's cores list, open at the foot of the page, closes when the window is resized or
// moved: it never stays at its old place over other controls.
TEST(DropdownInTheWindow, AnOpenListClosesWhenTheWindowIsResizedOrMoved) {
    struct Row {
        const char* name;
        std::function<void(QQuickWindow&)> change;
    };
    const Row rows[] = {
        {"narrower", [](QQuickWindow& w) { w.resize(980, w.height()); }},
        {"lower", [](QQuickWindow& w) { w.resize(w.width(), 620); }},
        {"moved", [](QQuickWindow& w) { w.setPosition(w.x() + 40, w.y() + 30); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageFixture f({.page = 4});
        ASSERT_TRUE(f.ready());
        QQuickItem* scroll = f.item("reader_scroll");
        scroll->setProperty("contentY",
                            scroll->property("contentHeight").toDouble() - scroll->height());
        f.settle();
        QQuickItem* cores = f.item("reader_threads_dropdown");
        ASSERT_NE(cores, nullptr);
        f.click(cores);
        ASSERT_EQ(open_lists(f).size(), 1);
        row.change(*f.main);
        f.settle();
        EXPECT_TRUE(open_lists(f).isEmpty());
        EXPECT_EQ(cores->property("open_popup").value<QObject*>(), nullptr);
        // It opens again at its bar: beside it, under it or above it, at most 8 px away.
        f.click(cores);
        QList<QQuickItem*> lists = open_lists(f);
        ASSERT_EQ(lists.size(), 1);
        const QRectF list = qmltest::scene_rect(lists[0]), bar = qmltest::scene_rect(cores);
        EXPECT_GT(std::min(list.right(), bar.right()) - std::max(list.left(), bar.left()), 0);
        EXPECT_LE(std::max(list.top() - bar.bottom(), bar.top() - list.bottom()), 8.5);
    }
}

}  // namespace
