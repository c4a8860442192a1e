// needs: qml ui
// What the history page leaves on the screen, read back from the X server on a private desktop
// with the software renderer the program draws with by default: nothing of the list's cards is
// painted outside the list that clips them.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSignalSpy>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "base/data_dir.h"
#include "page_fixture.h"
#include "window_shot.h"

namespace {

using qmltest::find_item;

// The visible row of the list with `index`, if it exists now.
QQuickItem* row(pagetest::PageFixture& f, int index) {
    for (QQuickItem* r : f.items("history_row"))
        if (r->isVisible() && r->property("index").toInt() == index) return r;
    return nullptr;
}

// Runs the UI loop until the window has drawn twice since now: what the last events changed is
// on the X server.
bool drawn(pagetest::PageFixture& f) {
    for (int i = 0; i < 2; ++i) {
        QSignalSpy swapped(f.main, &QQuickWindow::frameSwapped);
        f.main->update();
        if (!f.wait_until([&] { return swapped.count() > 0; })) return false;
    }
    return true;
}

// 300 entries with recordings at the smallest window; the list scrolled so that a card's
// "Odsłuchaj" row lies just above the list's top, out of view; a word corrected in the card
// below and saved, which brings the suggestion banner and moves the list down. The strip above
// the list (the header, the banner and the subtitle) then shows what it shows with the list
// hidden: the player's icon, scrolled out, is not painted over it. Both themes.
TEST(HistoryPaint, NothingOfAScrolledOutCardShowsAboveTheList) {
    if (atspi::ran_in_private_desktop()) return;  // the test runs again there, on X
    // As the program draws without the GPU; before the first window is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto now = std::uint64_t(std::time(nullptr));
        pagetest::PageFixture f(
            {.page = 1, .width = 980, .height = 620, .inputs = [&](qorv::AppStateInputs& in) {
                 in.settings.dark = dark;
                 std::filesystem::create_directories(qorv::recordings_dir(in.base_dir));
                 for (int i = 0; i < 300; ++i) {
                     const std::string name = "r" + std::to_string(i) + ".wav";
                     std::ofstream(qorv::recordings_dir(in.base_dir) / name) << "x";
                     const std::string t = "ala ma kota numer " + std::to_string(i);
                     in.history.push_back({.at = now - 60 * std::uint64_t(i),
                                           .raw = t,
                                           .text = t,
                                           .audio_secs = 2.0f,
                                           .wav = name});
                 }
             }});
        ASSERT_TRUE(f.ready());
        QQuickItem* list = f.item("history_list");
        ASSERT_NE(list, nullptr);

        // Row 5's player 2 px above the list's top.
        const int scrolled = 5;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, scrolled),
                                  Q_ARG(int, 1 /* ListView.Beginning */));
        f.settle();
        QQuickItem* player =
            row(f, scrolled) ? find_item(row(f, scrolled), "history_editor_part3") : nullptr;
        ASSERT_NE(player, nullptr);
        const double list_top = list->mapToScene(QPointF(0, 0)).y();
        const double player_bottom = player->mapToScene(QPointF(0, player->height())).y();
        list->setProperty("contentY",
                          list->property("contentY").toDouble() + player_bottom - list_top + 2);
        f.settle();
        ASSERT_TRUE(drawn(f));

        // A word of the card below corrected and saved, by the pointer and the keys.
        QQuickItem* below = row(f, scrolled + 1);
        ASSERT_NE(below, nullptr);
        f.click(find_item(below, "history_editor_part5"));
        QQuickItem* editor = find_item(row(f, scrolled + 1), "history_editor_part9");
        ASSERT_NE(editor, nullptr);
        f.click(find_item(editor, "text_editor_input"));
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.type("ola ma kota numer " + QString::number(scrolled + 1));
        f.click(find_item(row(f, scrolled + 1), "history_editor_save"));
        ASSERT_TRUE(f.wait_until([&] { return f.item("history_suggestion_banner") != nullptr; }))
            << "the correction brought no banner";
        ASSERT_TRUE(drawn(f));
        ASSERT_LT(player->mapToScene(QPointF(0, player->height())).y(),
                  list->mapToScene(QPointF(0, 0)).y())
            << "the player is no longer above the list";

        // The strip between the window's top and the list, as the X server holds it now, and as
        // it is drawn whole with the list hidden.
        xshots::WindowShots shots;
        ASSERT_TRUE(shots);
        const unsigned long window = shots.window_of(getpid());
        ASSERT_NE(window, 0u);
        const QRect strip(0, 0, f.main->width(), int(list->mapToScene(QPointF(0, 0)).y()));
        const auto shown =
            shots.pixels(window, strip.x(), strip.y(), strip.width(), strip.height());
        ASSERT_TRUE(shown);
        list->setOpacity(0);
        f.settle();
        const QImage clean = f.main->grabWindow();  // drawn whole, the list left out
        ASSERT_GE(clean.width(), strip.width());
        ASSERT_GE(clean.height(), strip.height());
        ASSERT_EQ(shown->size(), std::size_t(strip.width()) * strip.height());
        int foreign = 0;
        QRect where;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x) {
                const std::size_t i = std::size_t(y) * strip.width() + x;
                if (((*shown)[i] ^ clean.pixel(x, y)) & 0xffffff) {
                    ++foreign;
                    where |= QRect(x, y, 1, 1);
                }
            }
        EXPECT_EQ(foreign, 0) << "foreign pixels above the list, within " << where.x() << ","
                              << where.y() << " " << where.width() << "x" << where.height();
        list->setOpacity(1);
    }
}

}  // namespace
