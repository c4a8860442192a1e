// needs: qml ui
// The dashboard page on the real main window: its geometry at two window widths, the hint and
// the badges, the year grid under the pointer, the history shown through the real refresh, the
// link, leaving and coming back, and the theme switch. Input is real mouse events.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "bridge/list_models.h"
#include "page_fixture.h"
#include "theme_colours.h"

namespace {

using pagetest::PageFixture;
using qmltest::scene_rect;

// A property that does not exist reads as 0 instead of failing, so a misspelt name shows up as a
// wrong number. The object itself must not be null.
double num(QObject* o, const char* property) { return o->property(property).toDouble(); }
// A null item reads as an empty string, so a missing item ends in a failed text comparison rather
// than a crash.
std::string text_of(QQuickItem* item) { return item ? qmltest::str(item->property("text")) : ""; }

// Items named `name`, left to right.
QList<QQuickItem*> by_x(PageFixture& f, const char* name) {
    QList<QQuickItem*> items = f.items(name);
    // Sorting by scene position, not by x(), keeps items with different parents comparable.
    std::sort(items.begin(), items.end(),
              [](QQuickItem* a, QQuickItem* b) { return scene_rect(a).x() < scene_rect(b).x(); });
    return items;
}

// The day cells in grid order: column after column, Monday first.
QList<QQuickItem*> day_cells(PageFixture& f) {
    QList<QQuickItem*> cells = f.items("activity_day_cell");
    // Sorting makes the list index equal column * 7 + row, which the tests rely on when they write
    // cells[index]. Column positions are fractional, so x is rounded to let the seven cells of a
    // column compare equal and fall back to y. Columns are at least 10 px apart, so rounding
    // cannot merge two of them.
    std::sort(cells.begin(), cells.end(), [](QQuickItem* a, QQuickItem* b) {
        return std::pair(std::lround(a->x()), a->y()) < std::pair(std::lround(b->x()), b->y());
    });
    return cells;
}

// Moves the pointer to a window point that may lie between pixels (QTest takes whole pixels).
void move_to(PageFixture& f, QPointF scene) {
    // The target is the window itself, so the local and the scene position are the same point. A
    // move reports no button as its cause and none held down.
    QMouseEvent move(QEvent::MouseMove, scene, scene, f.main->mapToGlobal(scene), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.main, &move);
    f.settle();
}

// Stamps in the local time zone, as the history holds them.
std::time_t local_time(int year, int month, int day, int hour) {
    // Takes the plain calendar year and month and converts them to the tm convention of years
    // since 1900 and months from 0. An isdst of -1 lets mktime work out whether summer time
    // applies on that date. mktime also normalises a day outside the month, which days_ago depends
    // on.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
}
// Returns a copy, because localtime hands out a shared buffer that the next localtime call, such
// as the one in today_cell, may overwrite.
std::tm today_tm() {
    const std::time_t now = std::time(nullptr);
    return *std::localtime(&now);
}
// `days` days before today at noon.
std::uint64_t days_ago(int days) {
    const std::tm t = today_tm();
    // Subtracts calendar days, not multiples of 86,400 seconds, so a 23 or 25 hour day in between
    // cannot shift the result. The day may drop to zero or below: four days before 2 March asks
    // for 2 - 4 = -2, which mktime turns into 26 February in a common year. Noon leaves room for
    // callers to take off a few seconds without changing the day.
    return std::uint64_t(local_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday - days, 12));
}
// Today, `seconds` before now but never before midnight.
std::uint64_t today_at(int seconds) {
    const std::tm t = today_tm();
    const std::time_t midnight = local_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0);
    // Just after midnight the clamp takes over: at 00:00:05 both today_at(10) and today_at(20)
    // return midnight. Stamps made this way can therefore be equal, but they still belong to
    // today.
    return std::uint64_t(std::max<std::time_t>(midnight, std::time(nullptr) - seconds));
}
// The year is read in local time, matching how the stamps are made, so an entry close to New Year
// lands in the same year as its local date.
int year_of(std::uint64_t at) {
    const std::time_t t = std::time_t(at);
    return std::localtime(&t)->tm_year + 1900;
}
// The grid index of today: days since the Monday on or before 1 January.
int today_cell() {
    const std::tm t = today_tm();
    std::time_t jan1 = local_time(t.tm_year + 1900, 1, 1, 12);
    // tm_wday counts from Sunday as 0, and adding 6 modulo 7 makes Monday 0. If 1 January is a
    // Thursday, the offset is (4 + 6) % 7 = 3, so 10 January with tm_yday 9 gets cell 12: column
    // 1, row 5, a Saturday.
    const int monday_offset = (std::localtime(&jan1)->tm_wday + 6) % 7;
    return t.tm_yday + monday_offset;
}

qorv::Entry entry(std::uint64_t at, std::string text, std::uint64_t fixes = 0) {
    // Designated initialisers run in the order written, so raw copies the text before the next
    // field moves it away. Swapping the two would leave raw with a moved-from string.
    return {.at = at, .raw = text, .text = std::move(text), .fixes = fixes};
}
std::string words(int n, const char* word) {
    std::string s;
    // The space goes before each word but the first, so there is none at either end, and n = 0
    // gives an empty string.
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(word);
    return s;
}

// ---- Geometry ---------------------------------------------------------------------------------

// 53 weeks of cells, seven bars and three recent rows, set straight into the window's lists.
void fill_lists(QQuickWindow* main) {
    std::vector<QVariantMap> cells;
    // Each text carries its own index, so a tooltip reveals which cell was picked: cell 21 says
    // "21 dyktowań" and "Dzień 21". The cells outside the year are 368 to 370, the end of the last
    // column.
    for (int i = 0; i < 7 * 53; ++i) {
        // The last three cells lie after the year: transparent, without texts.
        const bool outside = i >= 7 * 53 - 3;
        cells.push_back({{"count_text", outside ? "" : QString("%1 dyktowań").arg(i)},
                         {"date_text", outside ? "" : QString("Dzień %1").arg(i)},
                         {"color", outside ? QColor(0, 0, 0, 0) : QColor("#58761f")}});
    }
    // Matches the 371 cells built above, 53 columns of seven.
    main->setProperty("activity_weeks", 53);
    // The role names have to be the keys used in the maps above. The same goes for the two lists
    // below.
    qorv_ui::list_model(main, "activity_day_cells", {"count_text", "date_text", "color"})
        ->replace(std::move(cells));
    std::vector<QVariantMap> bars;
    // Dividing by 6.0 keeps the fraction, so the values climb evenly from 0 for the first bar to 1
    // for the last.
    for (int i = 0; i < 7; ++i)
        bars.push_back({{"label", "pn"}, {"count_text", QString::number(i)}, {"value", i / 6.0}});
    qorv_ui::list_model(main, "week_bars", {"label", "count_text", "value"})
        ->replace(std::move(bars));
    std::vector<QVariantMap> recent;
    for (int i = 0; i < 3; ++i)
        recent.push_back({{"time", "12:0" + QString::number(i)},
                          {"text", "Tekst"},
                          {"mode_label", "Surowy"},
                          {"fixes", i},
                          {"mode_tone", 0}});
    qorv_ui::list_model(main, "recent_dictations",
                        {"time", "text", "mode_label", "fixes", "mode_tone"})
        ->replace(std::move(recent));
}

struct WidthCase {
    int width;
    double chart;  // the chart column
};

TEST(DashboardPage, SectionsFollowTheWindowWidth) {
    // The chart column is two fifths of the section after the 14 px gap. At 1280 the section is
    // 1280 - 230 - 72 = 978 and (978 - 14) * 0.4 = 385.6; at 1600 it is 1298 and the result is
    // 513.6.
    for (const WidthCase& c : {WidthCase{1280, 385.6}, WidthCase{1600, 513.6}}) {
        SCOPED_TRACE(c.width);
        PageFixture f({.page = 0, .width = c.width});
        ASSERT_TRUE(f.ready());
        fill_lists(f.main);
        f.settle();
        QQuickItem* page = f.page();
        ASSERT_NE(page, nullptr);
        // The content starts with 230 px less than the window, and 72 is the 36 px margin on both
        // sides.
        const double section = c.width - 230 - 72;
        QQuickItem* content = f.item("dashboard_content");
        ASSERT_NE(content, nullptr);
        EXPECT_DOUBLE_EQ(content->width(), c.width - 230);

        // The column: 30 from the top, 36 from the sides, 18 between sections.
        const char* sections[] = {"dashboard_header", "dashboard_stat_row", "activity_card",
                                  "dashboard_bottom_row"};
        // Each section's real height is added as the loop goes, so the check pins the order and
        // the spacing of the sections without fixing how tall each one is.
        double y = 30;
        for (const char* name : sections) {
            SCOPED_TRACE(name);
            QQuickItem* s = f.item(name);
            ASSERT_NE(s, nullptr);
            EXPECT_DOUBLE_EQ(s->x(), 36);
            EXPECT_DOUBLE_EQ(s->y(), y);
            EXPECT_DOUBLE_EQ(s->width(), section);
            y += s->height() + 18;
        }
        // After the loop y already includes a gap below the last section. That 18 is taken off and
        // the 30 px bottom margin put in its place.
        EXPECT_DOUBLE_EQ(num(content, "min_height"), y - 18 + 30);

        // The bottom row: the chart column from the window width, the recent column the rest.
        QQuickItem* chart = f.item("chart_column");
        QQuickItem* recent = f.item("recent_column");
        ASSERT_TRUE(chart && recent);
        EXPECT_NEAR(chart->width(), c.chart, 1e-9);
        EXPECT_NEAR(recent->width(), section - 14 - c.chart, 1e-9);
        EXPECT_NEAR(recent->x(), c.chart + 14, 1e-9);
        // The two cards must stay level although their contents differ in height.
        EXPECT_DOUBLE_EQ(f.item("chart_card")->height(), f.item("recent_card")->height());

        // Seven bars across the bars area, 10 px apart.
        const double pitch = (c.chart - 40 + 10) / 7;
        QList<QQuickItem*> bars = by_x(f, "week_bar");
        ASSERT_EQ(bars.size(), 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(bars[i]->x(), i * pitch, 1e-9);
            EXPECT_NEAR(bars[i]->width(), pitch - 10, 1e-9);
        }
        // Written-out numbers for one width, so that a slip in the pitch formula cannot hide
        // behind itself.
        if (c.width == 1280) {
            EXPECT_NEAR(pitch, 50.8, 1e-9);
            EXPECT_NEAR(bars[0]->width(), 40.8, 1e-9);
        }

        // The grid: cells from the window width, week after week, Monday on top.
        const float cell = float((c.width - 372.0 - 4 * 52) / 53);
        // Compared in single precision, since the expected size is held as a float. The positions
        // derived from it below get a wider tolerance than the other geometry for the same reason.
        EXPECT_FLOAT_EQ(float(num(page, "activity_cell_size")), cell);
        QList<QQuickItem*> cells = day_cells(f);
        ASSERT_EQ(cells.size(), 7 * 53);
        struct Place {
            int index;
            double x, y;
        };
        // Index 6 is the Sunday that ends the first column and index 7 the Monday that starts the
        // second. Rows are 19 px apart, a 15 px cell and a 4 px gap, whatever the window width;
        // the cell's width alone changes.
        for (Place p : {Place{0, 30, 22}, Place{6, 30, 22 + 6 * 19}, Place{7, 30 + cell + 4, 22}}) {
            SCOPED_TRACE(p.index);
            QQuickItem* it = cells[p.index];
            EXPECT_NEAR(it->x(), p.x, 1e-4);
            EXPECT_DOUBLE_EQ(it->y(), p.y);
            EXPECT_NEAR(it->width(), cell, 1e-6);
            EXPECT_DOUBLE_EQ(it->height(), 15);
        }
        EXPECT_DOUBLE_EQ(f.item("activity_grid")->width(), section - 40);
        // The space above the first row, six row steps and the last cell: 22 + 6 * 19 + 15 = 151.
        EXPECT_DOUBLE_EQ(f.item("activity_grid")->height(), 151);

        // Four cards as tall as their row, filling it, each its natural width plus one share.
        QQuickItem* row = f.item("dashboard_stat_row");
        QList<QQuickItem*> cards = by_x(f, "stat_card");
        ASSERT_EQ(cards.size(), 4);
        // The spare width is measured on the first card and then demanded of the others, so the
        // test does not depend on how wide the font makes their texts.
        const double share = cards[0]->width() - num(cards[0], "min_width");
        // Without spare width the equal-share check below would hold trivially, with 0 on both
        // sides.
        EXPECT_GT(share, 0);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(cards[i]->height(), row->height());
            EXPECT_NEAR(cards[i]->width() - num(cards[i], "min_width"), share, 1e-9);
            if (i > 0) {
                EXPECT_NEAR(cards[i]->x(), cards[i - 1]->x() + cards[i - 1]->width() + 14, 1e-9);
            }
        }
        EXPECT_DOUBLE_EQ(cards[0]->x(), 0);
        // Together with the first card at 0 and the 14 px gaps, this shows that the cards use up
        // the whole row.
        EXPECT_NEAR(cards[3]->x() + cards[3]->width(), section, 1e-9);

        // Nothing overflows at this width: no bar in either direction.
        EXPECT_FALSE(f.item("dashboard_horizontal_bar")->isVisible());
        EXPECT_FALSE(f.item("dashboard_vertical_bar")->isVisible());

        // A summary too long for the header widens the content instead of squeezing it.
        f.main->setProperty("ai_modes_summary",
                            QString::fromStdString("AI: " + words(60, "OpenRouter,")));
        f.settle();
        QQuickItem* header = f.item("dashboard_header");
        const double needed = num(header, "min_width");
        // Confirms that the summary really is too long for this window. Otherwise the checks that
        // follow would prove nothing about overflow.
        EXPECT_GT(needed + 72, c.width - 230);
        EXPECT_DOUBLE_EQ(content->width(), needed + 72);
        EXPECT_TRUE(f.item("dashboard_horizontal_bar")->isVisible());
        // The sections are looked up again after the content has widened; none of them may be
        // pressed below its own minimum.
        for (const char* name : sections) {
            SCOPED_TRACE(name);
            QQuickItem* s = f.item(name);
            EXPECT_GE(s->width(), num(s, "min_width"));
        }
        QQuickItem* ai = f.item("ai_badge");
        // The badges stay at the right end of the widened header, and the hint keeps at least 24
        // px of distance from the first of them.
        EXPECT_NEAR(scene_rect(ai).right(), scene_rect(header).right(), 1e-9);
        EXPECT_GE(scene_rect(f.item("speech_model_badge")).left(),
                  scene_rect(f.item("dashboard_hint_rest")).right() + 24 - 1e-9);
    }
}

// ---- Header -----------------------------------------------------------------------------------

struct StyleCase {
    int mode;
    const char* verb;
    const char* rest;
};

TEST(DashboardPage, HintAndEmptyNoteFollowTheTriggerStyle) {
    PageFixture f;
    ASSERT_TRUE(f.ready());
    const char* hold = "i mów. Puść, a tekst wskoczy tam, gdzie masz kursor.";
    const char* toggle = "i mów. Kliknij znowu, a tekst wskoczy tam, gdzie masz kursor.";
    // Mode 2 is the one tried here that gets the click wording. The others, including -1, use the
    // hold wording, so an unset or unexpected value still gives a usable hint.
    for (const StyleCase& c :
         {StyleCase{-1, "Przytrzymaj", hold}, StyleCase{0, "Przytrzymaj", hold},
          StyleCase{1, "Przytrzymaj", hold}, StyleCase{2, "Kliknij", toggle},
          StyleCase{3, "Przytrzymaj", hold}}) {
        SCOPED_TRACE(c.mode);
        f.main->setProperty("dictate_mode", c.mode);
        f.settle();
        EXPECT_EQ(text_of(f.item("dashboard_hint_verb")), c.verb);
        EXPECT_EQ(text_of(f.item("dashboard_hint_rest")), c.rest);
        // The note repeats the verb of the hint, so both must change together when the mode does.
        EXPECT_EQ(text_of(f.item("recent_empty_note")),
                  std::string("Jeszcze nic. ") + c.verb +
                      " Ctrl + Space w dowolnym polu tekstowym i powiedz coś.");
    }

    // An empty hotkey label still leaves the chip between the two texts, 6 px from each.
    f.main->setProperty("dictate_hotkey_label", "");
    f.settle();
    QQuickItem* chip = f.item("dashboard_hotkey_chip");
    ASSERT_NE(chip, nullptr);
    // The 14 px is what remains of the chip's width when there is no label in it.
    EXPECT_DOUBLE_EQ(chip->width(), 14);
    EXPECT_DOUBLE_EQ(chip->height(), 22);
    EXPECT_DOUBLE_EQ(chip->y(), 1);
    QRectF verb = scene_rect(f.item("dashboard_hint_verb"));
    QRectF rest = scene_rect(f.item("dashboard_hint_rest"));
    EXPECT_DOUBLE_EQ(scene_rect(chip).left() - verb.right(), 6);
    EXPECT_DOUBLE_EQ(rest.left() - scene_rect(chip).right(), 6);
    // The two spaces after the verb are where the label would have stood; the sentence is not
    // closed up around an empty one.
    EXPECT_EQ(text_of(f.item("recent_empty_note")),
              "Jeszcze nic. Przytrzymaj  w dowolnym polu tekstowym i powiedz coś.");
    EXPECT_EQ(text_of(f.item("dashboard_greeting")), "Dzień dobry, Anna");
}

TEST(DashboardPage, BadgesTakeTheirTones) {
    PageFixture f;
    ASSERT_TRUE(f.ready());
    struct Case {
        bool ready, active;
        int speech, ai;
    };
    // All four combinations are tried to show that the tones are independent: ready moves the
    // speech badge between 0 and 1, active moves the AI badge between 0 and 2, and neither touches
    // the other.
    for (Case c : {Case{false, false, 0, 0}, Case{true, false, 1, 0}, Case{false, true, 0, 2},
                   Case{true, true, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.ready) + std::to_string(c.active));
        f.main->setProperty("asr_ready", c.ready);
        f.main->setProperty("asr_status_text", "Model gotowy");
        f.main->setProperty("ai_modes_active", c.active);
        f.main->setProperty("ai_modes_summary", "AI: Gemini");
        f.settle();
        QQuickItem* speech = f.item("speech_model_badge");
        QQuickItem* ai = f.item("ai_badge");
        ASSERT_TRUE(speech && ai);
        EXPECT_EQ(speech->property("tone").toInt(), c.speech);
        EXPECT_EQ(ai->property("tone").toInt(), c.ai);
        EXPECT_EQ(text_of(qmltest::find_item(speech, "badge_label")), "Model gotowy");
        EXPECT_EQ(text_of(qmltest::find_item(ai, "badge_label")), "AI: Gemini");
        // The mark belongs to the speech badge in each state, ready or not, and the AI badge has
        // none even when active. The search is limited to one badge at a time, so a mark in the
        // other cannot satisfy it.
        EXPECT_NE(qmltest::find_item(speech, "badge_mark"), nullptr);
        EXPECT_EQ(qmltest::find_item(ai, "badge_mark"), nullptr);
        // Centred against the whole header.
        QQuickItem* header = f.item("dashboard_header");
        EXPECT_DOUBLE_EQ(scene_rect(speech).top() - scene_rect(header).top(),
                         (header->height() - 22) / 2);
    }
}

// ---- The year grid under the pointer ----------------------------------------------------------

TEST(DashboardPage, PointerOverTheGridShowsTheDay) {
    PageFixture f({.page = 0, .width = 1280});
    ASSERT_TRUE(f.ready());
    fill_lists(f.main);
    f.settle();
    QQuickItem* page = f.page();
    QQuickItem* grid = f.item("activity_grid");
    ASSERT_TRUE(page && grid);
    const double cell = num(page, "activity_cell_size");
    const double pitch = cell + 4;
    // The 112 is the 72 px of page margins plus the card's 40 px. At 1280 the viewport width is
    // 1050, which leaves 938 for the grid.
    const double inner = num(page, "viewport_width") - 112;
    EXPECT_DOUBLE_EQ(inner, grid->width());
    QList<QQuickItem*> cells = day_cells(f);
    ASSERT_EQ(cells.size(), 7 * 53);

    // Tells where the tooltip ends up: Free is centred on its cell, Left and Right are held
    // against that edge of the grid because centring would push it out.
    enum Pin { Free, Left, Right };
    struct Case {
        const char* name;
        QPointF at;  // in the grid
        // The expected hover index, with -1 for no cell. It is separate from the tooltip flag
        // because a cell after the year still has an index but shows nothing.
        int index;
        bool tooltip;
        Pin pin;
    };
    const int last_monday = 7 * 52;
    // The points sit on the limits of the hit area. The left and top limits are tried 0.1 px
    // outside, at 29.9 and 21.9. The last row ends at 22 + 6 * 19 + 15 = 151, so 150 is still
    // inside. The gap below a cell counts as that cell: y = 39 lies 2 px under the Monday of
    // column 3 and still gives 3 * 7 = 21.
    const Case cases[] = {
        {"left of the first column", {29.9, 22}, -1, false, Free},
        {"first Monday", {30, 22}, 0, true, Left},
        {"first Sunday at the bottom edge", {30, 150}, 6, true, Left},
        {"gap under column 3's Monday", {30 + 3 * pitch + 1, 22 + 15 + 2}, 21, true, Free},
        {"above the first row", {60, 21.9}, -1, false, Free},
        {"after the year", {30 + 52 * pitch + 1, 22 + 6 * 19 + 1}, 7 * 53 - 1, false, Free},
        {"last Monday", {30 + 52 * pitch + 1, 23}, last_monday, true, Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The points are given in grid coordinates and mapped to the scene, so the table does not
        // depend on where the card lies on the page.
        move_to(f, grid->mapToScene(c.at));
        EXPECT_EQ(page->property("activity_hover_index").toInt(), c.index);
        QQuickItem* tip = f.item("activity_tooltip");
        ASSERT_EQ(tip != nullptr, c.tooltip);
        // Only a day of the year under the pointer gets a border.
        for (int i = 0; i < cells.size(); ++i)
            if (qmltest::border_width(cells[i]) != (i == c.index && c.tooltip ? 1 : 0))
                ADD_FAILURE() << "border of cell " << i;
        // The checks below read the tooltip and use the index on the cells, and both need a real
        // day.
        if (!tip) continue;
        EXPECT_EQ(text_of(f.item("activity_tooltip_date")), "Dzień " + std::to_string(c.index));
        EXPECT_EQ(text_of(f.item("activity_tooltip_count")), std::to_string(c.index) + " dyktowań");
        EXPECT_EQ(qmltest::border(cells[c.index]), "#eef0ea");
        // Its size from its two lines, 6 px above the hovered cell, kept in the card.
        QQuickItem* date = f.item("activity_tooltip_date");
        QQuickItem* count = f.item("activity_tooltip_count");
        const double lines =
            std::max(std::ceil(num(date, "implicitWidth")), std::ceil(num(count, "implicitWidth")));
        EXPECT_DOUBLE_EQ(tip->width(), lines + 40);
        // Each line's height is rounded up on its own before adding, which can give a pixel more
        // than rounding the sum: two lines of 14.2 count as 15 + 15 = 30, not 29.
        EXPECT_DOUBLE_EQ(tip->height(), std::ceil(num(date, "implicitHeight")) +
                                            std::ceil(num(count, "implicitHeight")) + 25);
        QRectF in_grid = grid->mapRectFromScene(scene_rect(tip));
        // The remainder by 7 is the row. For index 6 the tooltip ends at 22 + 114 - 6 = 130; for a
        // Monday it ends at 16.
        EXPECT_NEAR(in_grid.bottom(), 22 + (c.index % 7) * 19 - 6, 1e-9);
        // Integer division gives the column, and half a cell more gives its centre. For index 21
        // at this width that is 30 + 3 * 17.21 + 6.6, about 88.2.
        const double anchor = 30 + (c.index / 7) * pitch + cell / 2;
        switch (c.pin) {
            case Left:
                EXPECT_DOUBLE_EQ(in_grid.left(), 0);
                break;
            case Right:
                EXPECT_NEAR(in_grid.right(), inner, 1e-9);
                break;
            case Free:
                EXPECT_NEAR(in_grid.left(), anchor - tip->width() / 2, 1e-9);
                break;
        }
    }

    // Leaving the grid drops the day at once.
    move_to(f, grid->mapToScene(QPointF(100, -40)));
    EXPECT_EQ(page->property("activity_hover_index").toInt(), -1);
    EXPECT_EQ(f.item("activity_tooltip"), nullptr);
    for (QQuickItem* c : cells) EXPECT_EQ(qmltest::border_width(c), 0);
}

TEST(DashboardPage, TooltipCastsAShadow) {
    PageFixture f({.page = 0, .width = 1280});
    ASSERT_TRUE(f.ready());
    // A light background leaves room for a shadow to darken it, which is what the lightness
    // comparison below measures.
    f.main->setProperty("dark", false);
    fill_lists(f.main);
    f.settle();
    QQuickItem* grid = f.item("activity_grid");
    const double pitch = num(f.page(), "activity_cell_size") + 4;
    // Has to be taken before the pointer enters the grid, since it is the reference picture
    // without a tooltip.
    const QImage before = f.main->grabWindow();
    // Thursday of column 20: the tooltip stands over the cells of the rows above.
    move_to(f, grid->mapToScene(QPointF(30 + 20 * pitch + 2, 22 + 3 * 19 + 2)));
    QQuickItem* tip = f.item("activity_tooltip");
    ASSERT_NE(tip, nullptr);
    const QImage after = f.main->grabWindow();
    const QRectF r = scene_rect(tip);
    // The grabbed image is in device pixels while scene positions are in logical ones. Without
    // this factor a scaled display would sample the wrong spots.
    const qreal dpr = after.devicePixelRatio();
    auto pixel = [dpr](const QImage& img, QPointF p) {
        return QColor(img.pixel(int(p.x() * dpr), int(p.y() * dpr)));
    };
    // Three points, each 3 px outside the tooltip: left, right and above. The side below, towards
    // the hovered cell, is not sampled.
    for (QPointF p : {QPointF(r.left() - 3, r.center().y()), QPointF(r.right() + 3, r.center().y()),
                      QPointF(r.center().x(), r.top() - 3)}) {
        SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
        const QColor a = pixel(after, p);
        const QColor b = pixel(before, p);
        EXPECT_LT(a.lightness(), b.lightness()) << "no shadow beside the tooltip";
    }
    // Far from it nothing changed, and the fill is the light theme's inverted one.
    EXPECT_EQ(pixel(after, QPointF(r.left() - 40, r.center().y())),
              pixel(before, QPointF(r.left() - 40, r.center().y())));
    EXPECT_EQ(pixel(after, QPointF(r.left() + 4, r.bottom() - 3)).name().toStdString(), "#141613");
}

// ---- The history through the real refresh -----------------------------------------------------

struct Badge {
    std::string text;
    int tone;
};

struct RecentCase {
    const char* name;
    // The order matters: row i on the page is compared with history[i] and badges[i].
    std::vector<qorv::Entry> history;  // newest first
    std::vector<Badge> badges;
    // One width shared by all rows of a case: 42 while each entry is from today, 84 as soon as one
    // is older, presumably wide enough for more than a clock time.
    double time_width;
};

std::vector<RecentCase> recent_cases() {
    // Has a mode, an AI and a fixes count of 3 all at once. The expected badge names the mode and
    // the AI with tone 2, which shows that these win over the count.
    qorv::Entry ai = entry(today_at(10), "Szanowni Państwo, w załączniku raport.", 3);
    ai.mode = "Mail";
    ai.ai = "claude";
    const std::string long_text = words(400, "pięć");  // 2,399 characters
    return {
        {"no history", {}, {}, 42},
        {"one entry", {entry(today_at(10), "Ala ma kota", 1)}, {{"1 poprawka", 1}}, 42},
        {"AI, raw and one fix today",
         {ai, entry(today_at(20), "Surowy tekst"), entry(today_at(30), "Poprawiony", 1)},
         {{"Mail · claude", 2}, {"Surowy", 0}, {"1 poprawka", 1}},
         42},
        {"one from yesterday",
         {entry(today_at(10), "cztery", 4), entry(today_at(20), "pięć", 5),
          entry(days_ago(1), "dwadzieścia dwa", 22)},
         {{"4 poprawki", 1}, {"5 poprawek", 1}, {"22 poprawek", 1}},
         84},
        {"long text and markup",
         {entry(today_at(10), long_text), entry(today_at(20), "<b>x</b>"),
          entry(days_ago(3), "stare")},
         {{"Surowy", 0}, {"Surowy", 0}, {"Surowy", 0}},
         84},
    };
}

TEST(DashboardPage, RecentDictationsFollowTheHistory) {
    for (const RecentCase& c : recent_cases()) {
        SCOPED_TRACE(c.name);
        PageFixture f({.page = 0, .width = 1280, .inputs = [&c](qorv::AppStateInputs& in) {
                           // The history goes in through the fixture's inputs, so the rows are
                           // built by the application's own refresh and not set by the test. The
                           // lambda holds the case by reference, which is fine as the case
                           // outlives the fixture within the loop pass.
                           in.history = c.history;
                       }});
        ASSERT_TRUE(f.ready());
        QList<QQuickItem*> rows = f.items("recent_dictation_row");
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        // Fatal on purpose: the loop below uses the row number as an index into badges and
        // history.
        ASSERT_EQ(rows.size(), int(c.badges.size()));
        EXPECT_EQ(f.item("recent_empty_note") != nullptr, rows.empty());
        // Dividers stand between rows, so there is one fewer than rows. The size is cast to int
        // and held at 0 so that an empty list does not ask for -1.
        EXPECT_EQ(f.items("recent_dictation_divider").size(), std::max(0, int(rows.size()) - 1));
        QQuickItem* card = f.item("recent_card");
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            QQuickItem* row = rows[i];
            // Searching inside the row keeps each badge, time and text tied to its own entry.
            QQuickItem* badge = qmltest::find_item(row, "recent_dictation_badge");
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(text_of(qmltest::find_item(badge, "badge_label")), c.badges[i].text);
            EXPECT_EQ(badge->property("tone").toInt(), c.badges[i].tone);
            EXPECT_DOUBLE_EQ(qmltest::find_item(row, "recent_dictation_time")->width(),
                             c.time_width);
            EXPECT_DOUBLE_EQ(qmltest::find_item(row, "recent_dictation_line")->height(), 60);
            // A row is its 60 px line plus a 1 px divider, and the last row has no divider.
            EXPECT_DOUBLE_EQ(row->height(), i + 1 < rows.size() ? 61 : 60);
            EXPECT_DOUBLE_EQ(row->width(), card->width() - 40);
            QQuickItem* divider = qmltest::find_item(row, "recent_dictation_divider");
            EXPECT_EQ(divider != nullptr, i + 1 < rows.size());
            if (divider) {
                EXPECT_DOUBLE_EQ(divider->width(), row->width());
            }
            QQuickItem* text = qmltest::find_item(row, "recent_dictation_text");
            // The item keeps the full text even when it is drawn shortened, so the comparison
            // holds for the long entry too.
            EXPECT_EQ(text_of(text), c.history[i].text);
            // Dictated text must be shown literally. With automatic format detection "<b>x</b>"
            // could be drawn as a bold x.
            EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
            EXPECT_DOUBLE_EQ(text->height(), 38);
            // The 400-word entry is the one long enough to get here; the other texts fit, so no
            // shortening is demanded of them.
            if (c.history[i].text.size() > 2000) {
                EXPECT_TRUE(text->property("truncated").toBool()) << "no ellipsis";
                EXPECT_LE(num(text, "contentHeight"), 38);
            }
        }
        // The card needs 18 px under its last row.
        if (!rows.empty()) {
            EXPECT_NEAR(num(card, "implicitHeight"),
                        scene_rect(rows.back()).bottom() - scene_rect(card).top() + 18, 1e-9);
        }
    }
}

TEST(DashboardPage, FiguresBarsAndGridComeFromTheRefresh) {
    const std::tm now = today_tm();
    const std::vector<qorv::Entry> history = [&] {
        std::vector<qorv::Entry> h;
        qorv::Entry today = entry(today_at(10), words(400, "słowo"));
        // These figures feed the cards: 400 words at 40 a minute would take 10 minutes to type,
        // and 120 seconds of speech leaves 8 minutes saved. The 1250 ms response is expected as
        // "1,2 s", so the half is not rounded up.
        today.audio_secs = 120;
        today.asr_ms = 1250;
        h.push_back(today);
        // Taking off i seconds gives each entry its own stamp and keeps the history newest first,
        // still around noon of the same day.
        for (int i = 0; i < 4; ++i) h.push_back(entry(days_ago(2) - i, "dwa dni temu"));
        for (int i = 0; i < 2; ++i) h.push_back(entry(days_ago(4) - i, "cztery dni temu"));
        // An entry from last June must count neither in this year's total nor in the week's bars.
        h.push_back(entry(std::uint64_t(local_time(now.tm_year + 1900 - 1, 6, 15, 12)), "dawno"));
        return h;
    }();
    int this_year = 0;
    // Counted rather than fixed at 7, because early in January some of the recent entries belong
    // to last year. On 3 January the four from two days ago are on 1 January and count, the two
    // from four days ago are not, so the total is 1 + 4 = 5.
    for (const auto& e : history) this_year += year_of(e.at) == now.tm_year + 1900;

    PageFixture f({.page = 0, .width = 1280, .inputs = [&](qorv::AppStateInputs& in) {
                       in.history = history;
                   }});
    ASSERT_TRUE(f.ready());

    struct Card {
        const char* label;
        const char* value;
        const char* subtitle;
    };
    const Card expected[] = {
        {"Słowa dziś", "400", "1 dyktowanie"},
        {"Czas mówienia", "2:00", "średnio 120 s na dyktowanie"},
        {"Zaoszczędzony czas", "8 min", "vs pisanie 40 słów/min"},
        {"Odpowiedź modelu", "1,2 s", "od puszczenia skrótu"},
    };
    QList<QQuickItem*> cards = by_x(f, "stat_card");
    ASSERT_EQ(cards.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(text_of(qmltest::find_item(cards[i], "stat_card_label")), expected[i].label);
        EXPECT_EQ(text_of(qmltest::find_item(cards[i], "stat_card_value")), expected[i].value);
        EXPECT_EQ(text_of(qmltest::find_item(cards[i], "stat_card_subtitle")),
                  expected[i].subtitle);
        // The third card, the time saved, is the one whose value takes the accent colour.
        EXPECT_EQ(qmltest::rgb(qmltest::find_item(cards[i], "stat_card_value"), "color"),
                  i == 2 ? "#b4e925" : "#f1f3ee");
    }
    const std::string year = std::to_string(now.tm_year + 1900);
    // The singular is needed when today's entry is the only one this year, as happens on 1 and 2
    // January.
    EXPECT_EQ(text_of(f.item("activity_total_caption")),
              std::to_string(this_year) + (this_year == 1 ? " dyktowanie" : " dyktowań") + " w " +
                  year + " roku");
    EXPECT_EQ(text_of(f.item("activity_range_caption")), "styczeń – grudzień " + year);

    // The bars: 0, 0, 2, 0, 4, 0, 1 from six days ago to today, only today's in the accent.
    QList<QQuickItem*> bars = by_x(f, "week_bar");
    ASSERT_EQ(bars.size(), 7);
    const char* counts[] = {"0", "0", "2", "0", "4", "0", "1"};
    // Each count divided by the busiest day's 4: 2 gives 0.5, 1 gives 0.25.
    const double values[] = {0, 0, 0.5, 0, 1, 0, 0.25};
    const double area = f.item("chart_bars")->height();
    EXPECT_GE(area, 170);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* rect = qmltest::find_item(bars[i], "week_bar_rect");
        // A full bar is the area less 44 px: 20 below it for the label and 24 above for the count.
        // With an area of 170 the busiest day is 126 px tall, two entries make 63 and one makes
        // 31.5. A day without entries still shows a 4 px stub.
        const double h = std::max(4.0, values[i] * (area - 44));
        EXPECT_EQ(text_of(qmltest::find_item(bars[i], "week_bar_count")), counts[i]);
        EXPECT_NEAR(rect->height(), h, 1e-4);
        // Bars of different heights must share one baseline, 20 px above the bottom of the area.
        EXPECT_NEAR(rect->y() + rect->height(), area - 20, 1e-4);
        // The count rides 18 px above the top of its bar, so over the tallest one it sits 6 px
        // below the top of the area.
        EXPECT_NEAR(qmltest::find_item(bars[i], "week_bar_count")->y(), area - 20 - h - 18, 1e-4);
        EXPECT_DOUBLE_EQ(qmltest::find_item(bars[i], "week_bar_label")->y(), area - 15);
        EXPECT_EQ(qmltest::rgb(rect, "color"), i == 6 ? "#b4e925" : "#2a302a");
    }

    // A day under the pointer tells its count: today's, a quiet yesterday's, tomorrow's to come
    // (each only while it lies in this year).
    QList<QQuickItem*> cells = day_cells(f);
    // Read straight from the list behind the grid, so the tooltip's date can be compared with the
    // entry of the same index.
    const std::vector<std::string> dates = f.texts("activity_day_cells", "date_text");
    const int today = today_cell();
    ASSERT_LT(today, cells.size());
    // On 31 December tomorrow's cell is no longer part of this year and has nothing to show.
    const bool last_day = now.tm_mon == 11 && now.tm_mday == 31;
    struct Day {
        int cell;
        bool in_year;
        const char* count;
    };
    for (Day d : {Day{today, true, "1 dyktowanie"}, Day{today - 1, now.tm_yday > 0, "0 dyktowań"},
                  Day{today + 1, !last_day, "jeszcze przed nami"}}) {
        // Skipping also protects the index: when 1 January is a Monday today's cell is 0, and the
        // one before it would be -1.
        if (!d.in_year) continue;
        SCOPED_TRACE(d.count);
        f.hover(cells[d.cell]);
        ASSERT_NE(f.item("activity_tooltip"), nullptr);
        EXPECT_EQ(text_of(f.item("activity_tooltip_count")), d.count);
        EXPECT_EQ(text_of(f.item("activity_tooltip_date")), dates[d.cell]);
    }
    EXPECT_EQ(qmltest::rgb(cells[today], "color"), "#2c3c16") << "a quarter of the busiest day";
}

TEST(DashboardPage, NarrowWindowKeepsSixPixelCells) {
    PageFixture f({.page = 0, .width = 700});
    ASSERT_TRUE(f.ready());
    fill_lists(f.main);
    f.settle();
    QQuickItem* page = f.page();
    QQuickItem* grid = f.item("activity_grid");
    QQuickItem* scroll = f.item("dashboard_scroll");
    ASSERT_TRUE(page && grid && scroll);
    // The width formula would give (700 - 372 - 208) / 53, about 2.3 px, so the lower limit of 6
    // applies.
    EXPECT_FLOAT_EQ(float(num(page, "activity_cell_size")), 6.0f);
    QList<QQuickItem*> cells = day_cells(f);
    ASSERT_EQ(cells.size(), 7 * 53);
    // With 6 px cells and 4 px gaps a column step is 10, which puts the last of the 53 columns at
    // 550.
    EXPECT_DOUBLE_EQ(cells.back()->x(), 30 + 52 * 10);
    EXPECT_DOUBLE_EQ(cells.back()->width(), 6);
    // The page scrolls sideways; the grid and the tooltip's bound follow the content's width.
    EXPECT_TRUE(f.item("dashboard_horizontal_bar")->isVisible());
    // The content is wider than the area that shows it, since the cells have stopped shrinking
    // with the window.
    EXPECT_GT(num(page, "viewport_width"), scroll->width());
    EXPECT_DOUBLE_EQ(grid->width(), num(page, "viewport_width") - 112);
}

// ---- Link, leaving, theme, accessibility ------------------------------------------------------

TEST(DashboardPage, LinkOpensTheHistory) {
    PageFixture f;
    ASSERT_TRUE(f.ready());
    QQuickItem* link = f.item("open_history_link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(text_of(link), "Cała historia →");
    EXPECT_EQ(qmltest::rgb(link, "color"), "#b4e925");
    QQuickItem* area = f.item("open_history_link_area");
    // The clickable area covers the text exactly, so neither a dead edge nor an invisible margin
    // reacts to the pointer.
    EXPECT_EQ(scene_rect(area), scene_rect(link));
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    f.hover(link);
    EXPECT_EQ(qmltest::rgb(link, "color"), "#d2ff4d");
    // Moves the pointer to another item to show that the hover colour goes away again.
    QTest::mouseMove(f.main, qmltest::centre(f.item("dashboard_greeting")));
    f.settle();
    EXPECT_EQ(qmltest::rgb(link, "color"), "#b4e925");

    // The spy has to exist before the click to catch the change. A count of exactly 1 rules out a
    // second switch from the same click.
    auto changed = f.spy("current_pageChanged");
    f.click(link);
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(f.main->property("current_page").toInt(), 1);
    EXPECT_NE(f.item("history_page"), nullptr);
    // The page left behind is no longer found at all, rather than kept and hidden.
    EXPECT_EQ(f.item("dashboard_page"), nullptr);
}

QQuickItem* nav(PageFixture& f, const char* label) {
    for (QQuickItem* item : f.items("nav_item"))
        if (item->property("label").toString() == QString::fromUtf8(label)) return item;
    // A label that is not found is reported here by name, which says more than the failure that
    // would follow from the null result.
    ADD_FAILURE() << "no nav item " << label;
    return nullptr;
}

TEST(DashboardPage, ComingBackStartsAtTheTopWithoutADay) {
    // The low window height forces the page to scroll, and three entries make the lower card full.
    PageFixture f({.page = 0, .width = 1280, .height = 620, .inputs = [](qorv::AppStateInputs& in) {
                       in.history = {entry(today_at(10), "a"), entry(today_at(20), "b"),
                                     entry(today_at(30), "c")};
                   }});
    ASSERT_TRUE(f.ready());
    QQuickItem* scroll = f.item("dashboard_scroll");
    QQuickItem* content = f.item("dashboard_content");
    ASSERT_TRUE(scroll && content);
    // Taller than the window: the content is its minimum height and the vertical bar shows.
    EXPECT_GT(num(content, "min_height"), scroll->height());
    EXPECT_DOUBLE_EQ(num(scroll, "contentHeight"), num(content, "min_height"));
    EXPECT_TRUE(f.item("dashboard_vertical_bar")->isVisible());
    EXPECT_FALSE(f.item("dashboard_horizontal_bar")->isVisible());

    QList<QQuickItem*> cells = day_cells(f);
    // The tooltip must be open before leaving, or its absence after coming back would prove
    // nothing.
    f.hover(cells[today_cell()]);
    ASSERT_NE(f.item("activity_tooltip"), nullptr);
    // The wheel scrolls the page down to its end, and no further.
    const QPoint at = qmltest::centre(cells[today_cell()]);
    // The furthest the page can scroll: the height of the content less the height of the part in
    // view.
    const double bottom = num(content, "min_height") - scroll->height();
    // The limit of 40 turns makes a page that does not scroll fail the check below instead of
    // looping for ever.
    for (int i = 0; i < 40 && num(scroll, "contentY") < bottom - 0.5; ++i) {
        QWheelEvent wheel(at, f.main->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // An event built by hand has no time of its own. Rising stamps 200 ms apart make the turns
        // look like separate notches of a real wheel.
        wheel.setTimestamp(ulong(1000 + 200 * i));
        QCoreApplication::sendEvent(f.main, &wheel);
        f.settle(20);
    }
    // The longer wait lets the scrolling come to rest, so the position is compared after any
    // overshoot has gone back.
    f.settle(300);
    EXPECT_NEAR(num(scroll, "contentY"), bottom, 0.5);

    f.click(nav(f, "Historia"));
    EXPECT_EQ(f.main->property("current_page").toInt(), 1);
    f.click(nav(f, "Pulpit"));
    ASSERT_EQ(f.main->property("current_page").toInt(), 0);
    // Looked up again because the earlier pointer belongs to the page that was left. The cells and
    // the content fetched before are just as stale by now.
    scroll = f.item("dashboard_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_DOUBLE_EQ(num(scroll, "contentY"), 0);
    EXPECT_EQ(f.item("activity_tooltip"), nullptr);
    EXPECT_EQ(f.page()->property("activity_hover_index").toInt(), -1);
}

TEST(DashboardPage, ThemeSwitchRecolours) {
    PageFixture f({.page = 0, .width = 1280, .inputs = [](qorv::AppStateInputs& in) {
                       in.history = {entry(today_at(10), "dziś"), entry(days_ago(2), "wcześniej")};
                   }});
    ASSERT_TRUE(f.ready());
    // Each row ends with the colour in the dark theme and then the one in the light theme; check
    // picks between them with its flag.
    const pagetest::ThemeColour looks[] = {
        {nullptr, "activity_card", "color", "#131513", "#ffffff"},
        {nullptr, "activity_card", "border", "#232723", "#e3e6df"},
        {nullptr, "chart_card", "color", "#131513", "#ffffff"},
        {nullptr, "recent_card", "color", "#131513", "#ffffff"},
        {nullptr, "stat_card", "color", "#131513", "#ffffff"},
        {nullptr, "dashboard_greeting", "color", "#f1f3ee", "#0b0c0b"},
        {nullptr, "dashboard_hint_verb", "color", "#8f968d", "#5f665d"},
        {nullptr, "stat_card_value", "color", "#f1f3ee", "#0b0c0b"},
        {nullptr, "stat_card_subtitle", "color", "#7d847b", "#7a8178"},
        {nullptr, "recent_dictation_text", "color", "#dfe3dc", "#2a2e29"},
        {nullptr, "recent_dictation_time", "color", "#7d847b", "#7a8178"},
        {nullptr, "open_history_link", "color", "#b4e925", "#4c7a00"},
        {nullptr, "activity_month_label", "color", "#8f968d", "#5f665d"},
        {nullptr, "week_bar_count", "color", "#8f968d", "#5f665d"},
        {nullptr, "week_bar_label", "color", "#7d847b", "#7a8178"},
    };
    auto check = [&](bool dark) {
        pagetest::expect_colours(f.page(), looks, dark);
        QList<QQuickItem*> bars = by_x(f, "week_bar");
        // Inside the lambda a failed assertion ends this check and not the whole test, so the
        // steps after it still run.
        ASSERT_EQ(bars.size(), 7);
        // Today's bar has the same accent in both themes, while the other six change.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(qmltest::rgb(qmltest::find_item(bars[i], "week_bar_rect"), "color"),
                      i == 6 ? "#b4e925"
                      : dark ? "#2a302a"
                             : "#dde1d8")
                << i;
        // The cells take the other column after the refresh the switch runs.
        const int quiet = today_tm().tm_yday >= 1 ? today_cell() - 1 : today_cell() + 1;
        // The cells are collected again at each call, as the refresh may have replaced them.
        EXPECT_EQ(qmltest::rgb(day_cells(f)[quiet], "color"), dark ? "#171a17" : "#e6e9e2");
    };
    check(true);
    // Goes through the window's own switch instead of setting the dark property. The cell colours
    // are values in the list, so they change when the list is refreshed and not with the property
    // alone.
    QMetaObject::invokeMethod(f.main, "theme_toggled", Q_ARG(bool, false));
    f.settle();
    EXPECT_FALSE(f.main->property("dark").toBool());
    check(false);
}

// Over AT-SPI from another process: every text of the page is a label named by its text, the
// sidebar's logo an image; cells, cards, bars and the tooltip are nothing of their own.
TEST(DashboardPage, TextsAreStaticTextNamedByTheirText) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = 0, .width = 1280, .inputs = [](qorv::AppStateInputs& in) {
                       in.history = {entry(today_at(10), "Ala ma kota", 2)};
                   }});
    ASSERT_TRUE(f.ready());
    // Opens the tooltip before the texts are collected, so that its two lines are among those the
    // reader must find.
    f.hover(day_cells(f)[today_cell()]);
    auto reader = f.screen_reader();
    const auto texts = f.shown_texts();  // the texts with words
    // Guards against an empty or short list, with which the search for missing texts would pass
    // without testing much.
    EXPECT_GE(texts.size(), 60u);
    // The tree is read from another process and may lag behind the window, so the reader waits for
    // the expected texts before anything is judged.
    const atspi::Tree tree = reader->wait_for(texts);
    EXPECT_THAT(atspi::missing(tree, texts), testing::IsEmpty());
    EXPECT_THAT(atspi::missing(tree, {{"image", ""}}), testing::IsEmpty());
    // The check above shows that an unnamed image is there; this one shows that no other image is
    // exposed.
    EXPECT_EQ(atspi::all(tree, "image").size(), 1u) << "the sidebar's logo";
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_TRUE(atspi::all(tree, "text").empty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
}

}  // namespace
