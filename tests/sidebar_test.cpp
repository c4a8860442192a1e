// needs: qml ui
// The main window's sidebar: the item column's geometry, the mark of the current page, clicks,
// and the update banner's condition, texts and click.
#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>

#include "actions/update_actions.h"
#include "root_util.h"

namespace {

using qmltest::find_item;

// Walks the visual tree depth first and appends to `out`, which it doesn't clear. A match doesn't
// end the descent, so matches nested inside a match are found too. The order is that of the tree,
// not of the screen, which is why `items` sorts afterwards.
void collect(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out) {
    if (root->objectName() == name) out.push_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
}

// The window can be null after loading, so the tests assert `window` before they use the helpers,
// which dereference it unchecked.
struct Main : qmltest::RootWindow {
    Main() : RootWindow(qorv_ui::kMainWindowUrl) {
        if (window) show();  // a hidden window is never laid out
    }
    // `name` has to be a property the window declares: for an unknown name Qt just adds a dynamic
    // property, which no QML binding follows. Settling before the return lets the caller read the
    // outcome at once.
    void set(const char* name, const QVariant& v) {
        window->setProperty(name, v);
        settle();
    }
    // Looked up afresh on each call, because the sidebar is destroyed and built anew around page 8
    // and a kept pointer would dangle.
    QQuickItem* sidebar() { return find_item(window->contentItem(), "sidebar"); }
    qorv_ui::UpdateActions& update() { return *qorv_ui::update_actions(window.get()); }
    // The navigation items top to bottom.
    std::vector<QQuickItem*> items() {
        std::vector<QQuickItem*> out;
        // Without a sidebar the list stays empty, so a caller's check of the size fails instead of
        // a null being walked.
        if (QQuickItem* s = sidebar()) collect(s, "nav_item", out);
        // Sorting by scene position makes an index mean a place on screen: 6 is Katalog and 7 is
        // Ustawienia, although their page numbers are the other way round.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
            return qmltest::scene_rect(a).y() < qmltest::scene_rect(b).y();
        });
        return out;
    }
    std::string label(QQuickItem* item) { return qmltest::str(item->property("label")); }
};

TEST(Sidebar, ItemsTitleAndBorderGeometry) {
    Main m;
    ASSERT_TRUE(m.window);
    // Two heights tell the items laid out from the top from the one held at the bottom: Ustawienia
    // moves from 820 - 14 - 38 = 768 to 948, the others stay.
    for (int height : {820, 1000}) {
        SCOPED_TRACE(height);
        m.window->resize(1240, height);
        m.settle();
        QQuickItem* s = m.sidebar();
        ASSERT_TRUE(s);
        EXPECT_EQ(qmltest::scene_rect(s), QRectF(0, 0, 230, height));
        // The border is the column's last pixel, inside its width: 229 + 1 = 230.
        EXPECT_EQ(qmltest::scene_rect(find_item(s, "sidebar_border")), QRectF(229, 0, 1, height));
        EXPECT_EQ(qmltest::scene_rect(find_item(s, "sidebar_title_row")), QRectF(14, 22, 202, 52));
        EXPECT_EQ(qmltest::scene_rect(find_item(s, "sidebar_logo")), QRectF(24, 22, 30, 30));
        QQuickItem* title = find_item(s, "sidebar_title");
        EXPECT_EQ(qmltest::str(title->property("text")), "QORV Voice");
        EXPECT_EQ(title->property("font").value<QFont>().family().toStdString(), "Space Grotesk");
        EXPECT_EQ(qmltest::scene_rect(title).height(), 30);
        struct Want {
            const char* label;
            const char* icon;
            double y;
        };
        // Items are 38 px high with 4 px between them, a step of 42: 78, 120, and so on to 78 + 6
        // * 42 = 330 for Katalog.
        const Want want[] = {
            {"Pulpit", "dash", 78},      {"Historia", "history", 120},
            {"Słownik", "book", 162},    {"Tryby", "spark", 204},
            {"Varnel", "speaker", 246},  {"Modele", "chip", 288},
            {"Katalog", "catalog", 330}, {"Ustawienia", "gear", height - 14.0 - 38},
        };
        auto items = m.items();
        // An assertion that ends the test, since the loop below indexes up to 7.
        ASSERT_EQ(items.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(want[i].label);
            EXPECT_EQ(m.label(items[i]), want[i].label);
            EXPECT_EQ(qmltest::str(items[i]->property("icon_name")), want[i].icon);
            EXPECT_EQ(qmltest::scene_rect(items[i]), QRectF(14, want[i].y, 202, 38));
        }
    }
}

TEST(Sidebar, MarksTheCurrentPageOnly) {
    struct Row {
        const char* name;
        int page;
        const char* marked;  // "" = none
    };
    // Page 8 is left out because it shows no sidebar, so there would be no items to look at. Pages
    // 9 and -1 match no item.
    const Row rows[] = {
        {"dashboard", 0, "Pulpit"},    {"history", 1, "Historia"}, {"dictionary", 2, "Słownik"},
        {"modes", 3, "Tryby"},         {"reader", 4, "Varnel"},    {"models", 5, "Modele"},
        {"settings", 6, "Ustawienia"}, {"catalog", 7, "Katalog"},  {"beyond", 9, ""},
        {"negative", -1, ""},
    };
    Main m;
    ASSERT_TRUE(m.window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.set("current_page", row.page);
        auto items = m.items();
        ASSERT_EQ(items.size(), 8u);
        for (QQuickItem* item : items) {
            // An empty `marked` equals none of the labels, so all eight items are then expected to
            // be unmarked.
            bool want = m.label(item) == row.marked;
            EXPECT_EQ(item->property("selected").toBool(), want) << m.label(item);
            // Compared with alpha, because the plain name drops it and a transparent fill would
            // read the same as opaque black.
            EXPECT_EQ(item->property("color").value<QColor>().name(QColor::HexArgb).toStdString(),
                      want ? "#ff1a1e18" : "#00000000")
                << m.label(item);
        }
    }
}

TEST(Sidebar, WelcomeScreenHasNoSidebarAndLeavingItBuildsANewOne) {
    Main m;
    ASSERT_TRUE(m.window);
    // A QPointer turns null when its object is deleted, so the check below tells a destroyed
    // sidebar from a hidden one.
    QPointer<QQuickItem> first = m.sidebar();
    ASSERT_TRUE(first);
    m.set("current_page", 8);
    EXPECT_EQ(qmltest::count(m.window->contentItem(), "sidebar"), 0);
    EXPECT_EQ(qmltest::count(m.window->contentItem(), "nav_item"), 0);
    EXPECT_TRUE(first.isNull());
    m.set("current_page", 0);
    EXPECT_EQ(qmltest::count(m.window->contentItem(), "sidebar"), 1);
}

TEST(Sidebar, ClickingAnItemWritesItsPage) {
    Main m;
    ASSERT_TRUE(m.window);
    // Varnel comes twice to show that a second click writes 4 again after the page was changed
    // from outside.
    const std::pair<const char*, int> rows[] = {
        {"Katalog", 7}, {"Ustawienia", 6}, {"Varnel", 4}, {"Varnel", 4}, {"Pulpit", 0}};
    for (auto [label, page] : rows) {
        SCOPED_TRACE(label);
        // No row expects 9, so a click that does nothing, or a label that is not found, fails the
        // check below.
        m.set("current_page", 9);  // from a page with no item marked
        for (QQuickItem* item : m.items())
            if (m.label(item) == label) {
                QTest::mouseClick(m.window.get(), Qt::LeftButton, {}, qmltest::centre(item));
                m.settle();
                break;
            }
        EXPECT_EQ(m.window->property("current_page").toInt(), page);
    }
}

TEST(Sidebar, RecoloursWithTheTheme) {
    struct Row {
        const char* name;
        const char* item;
        const char* dark;
        const char* light;
    };
    const Row rows[] = {
        {"column", "sidebar", "#0e100e", "#eceee8"},
        {"right border", "sidebar_border", "#1d201d", "#e0e3dc"},
        {"title", "sidebar_title", "#f1f3ee", "#0b0c0b"},
    };
    Main m;
    ASSERT_TRUE(m.window);
    for (bool dark : {true, false}) {
        m.h.set_dark(dark);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            QQuickItem* item = find_item(m.window->contentItem(), row.item);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->property("color").value<QColor>().name().toStdString(),
                      dark ? row.dark : row.light);
        }
        // The marked item's fill and label.
        QQuickItem* marked = m.items().front();
        // No page is set here, so this relies on the window starting with its topmost item marked.
        EXPECT_EQ(marked->property("color").value<QColor>().name().toStdString(),
                  dark ? "#1a1e18" : "#ffffff");
    }
}

TEST(UpdateBanner, ShownOnlyWhileAnUpdateIsOfferedOrRunning) {
    Main m;
    ASSERT_TRUE(m.window);
    using S = qorv_ui::UpdateActions::State;
    m.update().set_version("0.5.0");
    for (int state = -1; state <= 8; ++state) {  // with two the page does not know
        SCOPED_TRACE(state);
        m.update().set_state(S(state));
        m.settle();
        bool shown = S(state) == S::Newer || S(state) == S::Installing;
        EXPECT_EQ(m.sidebar()->property("update_banner_shown").toBool(), shown);
        EXPECT_EQ(qmltest::count(m.sidebar(), "update_banner"), shown ? 1 : 0);
        // The spacer gives up 40 px for the banner; the items keep their places.
        auto items = m.items();
        ASSERT_EQ(items.size(), 8u);
        EXPECT_EQ(qmltest::scene_rect(items[6]).y(), 330);
        // This test never resizes the window, so the 820 is the height it opens with.
        EXPECT_EQ(qmltest::scene_rect(items[7]).y(), 820 - 14 - 38);
        // The banner's top is 820 - 14 - 38 - 4 - 36 = 728 and its bottom 764, which leaves 4 px
        // above Ustawienia at 768. Its 36 px and that gap are the 40 px the spacer gives up.
        if (shown)
            EXPECT_EQ(qmltest::scene_rect(find_item(m.sidebar(), "update_banner")),
                      QRectF(14, 820 - 14 - 38 - 4 - 36, 202, 36));
    }
}

TEST(UpdateBanner, TextByState) {
    struct Row {
        const char* name;
        qorv_ui::UpdateActions::State state;
        const char* version;
        double progress;
        const char* text;
    };
    using S = qorv_ui::UpdateActions::State;
    // The rows share one window, so their order counts: the last one keeps a progress of 1.0 and
    // shows that an offer's text ignores it. As a double, 0.425f is slightly above 0.425, so the
    // percentage is just over 42.5 and rounds to 43, while 0.421 gives 42.
    const Row rows[] = {
        {"offered", S::Newer, "0.5.0", 0, "Nowa wersja 0.5.0"},
        {"offered without a version", S::Newer, "", 0, "Nowa wersja "},
        {"installing at zero", S::Installing, "0.5.0", 0, "Aktualizuję… 0%"},
        {"installing, a float half rounds up", S::Installing, "0.5.0", static_cast<double>(0.425f),
         "Aktualizuję… 43%"},
        {"installing, a small step keeps the percentage", S::Installing, "0.5.0", 0.421,
         "Aktualizuję… 42%"},
        {"installed", S::Installing, "0.5.0", 1.0, "Aktualizuję… 100%"},
        {"back to offered", S::Newer, "0.5.1", 1.0, "Nowa wersja 0.5.1"},
    };
    Main m;
    ASSERT_TRUE(m.window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.update().set_version(row.version);
        m.settle();
        m.update().set_progress(row.progress);
        m.settle();
        // The state goes last, so the version and progress are already in place when the banner
        // changes its kind of text.
        m.update().set_state(row.state);
        m.settle();
        QQuickItem* text = find_item(m.window->contentItem(), "update_banner_text");
        ASSERT_TRUE(text);
        EXPECT_EQ(qmltest::str(text->property("text")), row.text);
        // The text has 12 px on both sides of the banner's 202: 202 - 2 * 12 = 178, however long
        // the text is.
        EXPECT_EQ(text->x(), 12);
        EXPECT_EQ(text->width(), 178);
    }
}

TEST(UpdateBanner, HoverBorderAndClickLeadsToSettings) {
    Main m;
    ASSERT_TRUE(m.window);
    // Starts away from page 6, so the click at the end has to change the page.
    m.set("current_page", 2);
    m.update().set_state(qorv_ui::UpdateActions::State::Newer);
    m.settle();
    QQuickItem* banner = find_item(m.window->contentItem(), "update_banner");
    ASSERT_TRUE(banner);
    // `border` is a grouped property, an object of its own, so its colour is read through that
    // object, anew on each call.
    auto border = [&] {
        QObject* b = banner->property("border").value<QObject*>();
        return b->property("color").value<QColor>().name().toStdString();
    };
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        m.h.set_dark(dark);
        // A point right of the 230 px column. The light pass needs it because the dark one leaves
        // the pointer on the banner.
        QTest::mouseMove(m.window.get(), QPoint(600, 400));
        m.settle();
        EXPECT_EQ(border(), dark ? "#3a4f17" : "#cfe59a");
        EXPECT_EQ(banner->property("color").value<QColor>().name().toStdString(),
                  dark ? "#1a2410" : "#eef7d6");
        QTest::mouseMove(m.window.get(), qmltest::centre(banner));
        m.settle();
        // The hovered border has the same colour in both themes, unlike the resting one.
        EXPECT_EQ(border(), "#b4e925");
    }
    QTest::mouseClick(m.window.get(), Qt::LeftButton, {}, qmltest::centre(banner));
    m.settle();
    // Page 6 is Ustawienia, the same page its own item leads to.
    EXPECT_EQ(m.window->property("current_page").toInt(), 6);
}

}  // namespace
