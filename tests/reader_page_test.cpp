// needs: qml ui engine
// The reader page on the real main window: its geometry at three window widths, the sliders,
// switches, cores and voice tiles driven by real mouse events, the links, "Czytaj", a return
// visit, "Przywróć domyślne", what a screen reader is told, and voice names shown as plain text.
// The voices are the fixture voice copied under several ids into the voices folder, listed by
// the real voice-list rebuild.
#include <gtest/gtest.h>

#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/data_dir.h"
#include "fetch_probe.h"
#include "page_fixture.h"
#include "theme_colours.h"
#include "voice_fixture.h"

namespace {

using pagetest::PageFixture;
using pagetest::PageSetup;
using qmltest::find_item;

constexpr int kReaderPage = 4;

// Display names sort as the ids do: "Alfa", "Bravo", …
const char* const kVoiceNames[] = {"alfa", "bravo", "charlie", "delta", "echo"};
// The middle of the id comes from `kVoiceNames`, so `i` must be 0 to 4. Index 2 gives
// "vits-piper-pl_PL-charlie-medium", whose tile shows "Charlie".
std::string voice_id(int i) {
    return std::string("vits-piper-pl_PL-") + kVoiceNames[i] + "-medium";
}

// The fixture voice under the first `n` ids, then whatever else the test sets.
std::function<void(qorv::AppStateInputs&)> with_voices(
    int n, std::function<void(qorv::AppStateInputs&)> more = {}) {
    // Both values are captured by copy, because the returned function is called after this one has
    // ended. The voices are added before `more` runs, so `more` can build on them or change the
    // settings and the catalog.
    return [n, more](qorv::AppStateInputs& in) {
        for (int i = 0; i < n; ++i)
            testutil::add_fixture_voice(qorv::models_folder(in.base_dir), voice_id(i));
        // An empty std::function throws when it is called, so the default `more` has to be
        // skipped.
        if (more) more(in);
    };
}

// The default height of 820 is the one the geometry test counts with. With no voices the page fits
// into it without a vertical bar, so tests that use `reader(0)` can press the lower controls
// without scrolling first.
PageSetup reader(int voices, int width = 1240, int height = 820,
                 std::function<void(qorv::AppStateInputs&)> more = {}) {
    return {.page = kReaderPage,
            .width = width,
            .height = height,
            .inputs = with_voices(voices, std::move(more)),
            .steps = {}};
}

// A missing item is reported by name, but null is still returned and the test goes on. Most
// callers use the result straight away, so the name has to exist on the page; use `f.item` where
// null is an expected answer.
QQuickItem* in(QQuickItem* root, const char* name) {
    QQuickItem* found = find_item(root, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
// The text is read as a property by name, so labels, boxes and chips can all be asked. An item
// without a `text` property gives an empty string and no failure.
std::string text_of(QQuickItem* item) { return qmltest::str(item->property("text")); }
// The y of `item` inside `ancestor`.
double y_in(QQuickItem* item, QQuickItem* ancestor) {
    // The mapping adds up the offsets of the parents in between, so items nested at different
    // depths can be compared in one coordinate system.
    return item->mapToItem(ancestor, QPointF(0, 0)).y();
}

// Rows of a repeater in their index order.
QList<QQuickItem*> rows(PageFixture& f, const char* name) {
    QList<QQuickItem*> found = f.items(name);
    // The order in which items are found need not be their index order, while the tests match
    // `rows(...)[i]` against `kSliders[i]` or voice `i`. An item without an `index` property would
    // count as 0, so the name has to belong to a repeater's rows.
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return found;
}

// The flickable's scroll bar along `orientation`.
QObject* scroll_bar(PageFixture& f, Qt::Orientation orientation) {
    QQuickItem* scroll = f.item("reader_scroll");
    // The search goes through everything below the flickable and may meet bars of other scrolling
    // items inside it. The parent check keeps the page's own bar, and the orientation then picks
    // one of its two.
    for (QQuickItem* bar : qmltest::find_all(scroll, "scroll_bar"))
        if (bar->parentItem() == scroll && bar->property("orientation").toInt() == orientation)
            return bar;
    ADD_FAILURE() << "no scroll bar";
    return nullptr;
}
// Judged by the bar's policy, not by whether it is drawn at the moment. If no bar is found,
// `scroll_bar` has already recorded the failure and the answer is false.
bool bar_shown(PageFixture& f, Qt::Orientation orientation) {
    QObject* bar = scroll_bar(f, orientation);
    return bar && bar->property("policy").toInt() == 2;  // ScrollBar.AlwaysOn
}

// Mouse events take whole pixels, so a fractional position is rounded to the nearest one. A test
// that works out the value under the pointer has to round in the same way, as the slider test does
// with `std::round(w / 4)`.
QPoint scene(QQuickItem* item, double x, double y) {
    return item->mapToScene(QPointF(x, y)).toPoint();
}
void press(PageFixture& f, QPoint p) {
    QTest::mousePress(f.main, Qt::LeftButton, {}, p);
    f.settle();
}
// Between `press` and `release` the button is still down, so this is a step of a drag; otherwise
// it is plain hovering. Like the other two it settles, so handlers and bindings have run before
// the test reads a property.
void move_to(PageFixture& f, QPoint p) {
    QTest::mouseMove(f.main, p);
    f.settle();
}
void release(PageFixture& f, QPoint p) {
    QTest::mouseRelease(f.main, Qt::LeftButton, {}, p);
    f.settle();
}
// A mouse wheel turn over the page, then the scrolling runs out.
void wheel(PageFixture& f, QPoint at, QPoint delta) {
    // The empty point is the pixel delta; `delta` is the angle delta, in which one usual notch is
    // 120. A turn of (0, -1200) is therefore ten notches down, and (-600, 0) is five notches to
    // the right.
    QWheelEvent event(QPointF(at), QPointF(f.main->mapToGlobal(at)), QPoint(), delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The flickable takes no two turns at one instant.
    static ulong clock = 1000;
    // The clock is static, so it keeps growing across the tests of one process: the first turn is
    // stamped 2000, the next 3000.
    clock += 1000;
    event.setTimestamp(clock);
    QCoreApplication::sendEvent(f.main, &event);
    QQuickItem* scroll = f.item("reader_scroll");
    // The flickable goes on moving after the event is delivered. Waiting for it to stop means that
    // a position read afterwards is the final one.
    f.wait_until([&] { return !scroll->property("moving").toBool(); });
    f.settle(50);
}

// A spy that also runs `on_signal` each time the signal fires, while the window is still
// emitting it: what a handler connected to the signal would see.
class Witness : public QSignalSpy {
  public:
    // `on_signal` usually captures the test's local variables by reference, so these must be
    // declared before the witness, to be destroyed after it.
    Witness(QObject* sender, const char* signal, std::function<void()> on_signal)
        : QSignalSpy(sender, signal), on_signal_(std::move(on_signal)) {}
    // QSignalSpy gets its signal through this virtual call on a direct connection, so the override
    // runs inside the emit. The base class records the arguments first; a grown count therefore
    // marks the watched signal, and `on_signal_` already finds it in the list. Other meta calls
    // leave the count alone and run nothing.
    int qt_metacall(QMetaObject::Call call, int id, void** args) override {
        const qsizetype before = count();
        id = QSignalSpy::qt_metacall(call, id, args);
        if (count() != before) on_signal_();
        return id;
    }

  private:
    std::function<void()> on_signal_;
};

// ---------------------------------------------------------------------------------- geometry

struct GeometryCase {
    const char* name;
    int width;
    int voices;
    // With a window of 1240 the viewport is 1240 − 230 = 1010, and (1010 − 148) / 4 = 215.5. The
    // 148 is made of 72 beside the cards, 40 inside the voice card and three gaps of 12 between
    // four tiles.
    double tile;           // (viewport − 148) / 4
    double left;           // (window − 328) / 2
    // For 1240 this is 1010 − 72 − 14 − 456 = 468: the viewport without its side margins, the gap
    // between the cards and the left card.
    double right;          // the rest of the row
    // With voices this is a gap of 14, the list and 20 of padding. Five voices need two rows, 64 +
    // 12 + 64 = 140; one voice needs a single row of 64. Without voices the list is hidden and 22
    // is left.
    double below_heading;  // voice card bottom − heading row bottom
    bool vertical_bar;     // five voices make the page taller than 820
};

TEST(ReaderPage, GeometryFollowsTheWindowAndTheVoices) {
    const GeometryCase cases[] = {
        {"1240, five voices", 1240, 5, 215.5, 456, 468, 14 + 140 + 20, true},
        {"1600, five voices", 1600, 5, 305.5, 636, 648, 14 + 140 + 20, true},
        {"1240, one voice", 1240, 1, 215.5, 456, 468, 14 + 64 + 20, false},
        {"1240, no voice", 1240, 0, 215.5, 456, 468, 22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f(reader(c.voices, c.width));
        ASSERT_TRUE(f.ready());
        QQuickItem* scroll = in(f.page(), "reader_scroll");
        // The content is exactly as wide as the flickable, so nothing can scroll sideways and the
        // horizontal bar stays away.
        EXPECT_EQ(scroll->width(), c.width - 230);
        EXPECT_EQ(scroll->property("contentWidth").toDouble(), c.width - 230);
        EXPECT_FALSE(bar_shown(f, Qt::Horizontal));
        EXPECT_EQ(bar_shown(f, Qt::Vertical), c.vertical_bar);

        QList<QQuickItem*> tiles = rows(f, "reader_voice_row");
        ASSERT_EQ(tiles.size(), c.voices);
        for (int i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->width(), c.tile);
            EXPECT_EQ(tiles[i]->height(), 64);
            // Four tiles fill a row, and a step is one tile and the gap of 12. At 1240 the tile
            // with index 3 starts at 3 × 227.5 = 682.5, and index 4 wraps round to x 0 on the
            // second row, y 76.
            EXPECT_EQ(tiles[i]->x(), (i % 4) * (c.tile + 12)) << i;
            EXPECT_EQ(tiles[i]->y(), (i / 4) * 76) << i;
        }
        if (c.voices == 5) {
            EXPECT_EQ(tiles[4]->position(), QPointF(0, 76));
        }
        QQuickItem* list = in(f.page(), "reader_voice_list");
        EXPECT_EQ(list->isVisible(), c.voices > 0);
        if (c.voices > 0) {
            // The 34 is the gap of 14 above the list and the 20 below it, which leaves 140 for two
            // rows and 64 for one.
            EXPECT_EQ(list->height(), c.below_heading - 34);
        }
        QQuickItem* voice_card = in(f.page(), "reader_voice_card");
        QQuickItem* heading_row = in(voice_card, "reader_voice_heading_row");
        EXPECT_EQ(voice_card->height() - (heading_row->y() + heading_row->height()),
                  c.below_heading);

        QQuickItem* row = in(f.page(), "reader_bottom_row");
        QQuickItem* sound = in(row, "reader_sound_card");
        QQuickItem* behaviour = in(row, "reader_behaviour_card");
        EXPECT_EQ(sound->width(), c.left);
        EXPECT_EQ(behaviour->width(), c.right);
        EXPECT_EQ(behaviour->x(), c.left + 14);
        EXPECT_EQ(row->width(), c.left + 14 + c.right);
        // The viewport is the page or the content's own height, 30 below the bottom row.
        QQuickItem* content = in(scroll, "reader_content");
        EXPECT_EQ(scroll->property("contentHeight").toDouble(),
                  std::max(820.0, y_in(row, content) + row->height() + 30));
        // Ties the flag in the table to the measured content, so the bar is expected for the
        // stated reason: the page really is taller than 820.
        EXPECT_EQ(c.vertical_bar, y_in(row, content) + row->height() + 30 > 820);
        // The row is as high as the taller card; the behaviour card fills it, the sound card
        // keeps its own height at the top.
        EXPECT_EQ(sound->y(), 0);
        EXPECT_EQ(behaviour->height(), row->height());
        EXPECT_LE(sound->height(), row->height());
        QQuickItem* divider = in(behaviour, "reader_behaviour_divider");
        QQuickItem* note = in(behaviour, "reader_pronunciation_note");
        // The divider is 1 high with 14 below it. Together with the next check this pins the note
        // to the card's bottom, 20 above the edge, however high the row makes the card.
        EXPECT_EQ(y_in(divider, behaviour) + 1 + 14, y_in(note, behaviour));
        EXPECT_EQ(y_in(note, behaviour) + note->height() + 20, behaviour->height());

        // The test button stands on the title column's bottom line.
        QQuickItem* header = in(f.page(), "reader_header");
        QQuickItem* button = in(header, "reader_test_button");
        QQuickItem* title_column = in(header, "reader_title_column");
        EXPECT_EQ(header->height(), title_column->height());
        EXPECT_EQ(button->y() + button->height(), header->height());
        EXPECT_EQ(button->x() + button->width(), header->width());
        QQuickItem* key = in(header, "reader_hint_key");
        EXPECT_EQ(key->y(), 1);
        EXPECT_EQ(key->height(), 22);
        EXPECT_EQ(text_of(key), "Ctrl + Shift");
    }
}

// At the narrowest window the header's sentence and the pronunciation note, which never wrap,
// are wider than the page: the content keeps its minimum and the horizontal bar shows.
TEST(ReaderPage, NarrowestWindowScrollsSideways) {
    PageFixture f(reader(5, 980, 820));
    ASSERT_TRUE(f.ready());
    QQuickItem* page = f.page();
    QQuickItem* scroll = in(page, "reader_scroll");
    const double viewport = scroll->property("contentWidth").toDouble();
    EXPECT_EQ(scroll->width(), 750);
    EXPECT_GT(viewport, 750);
    EXPECT_TRUE(bar_shown(f, Qt::Horizontal));
    EXPECT_EQ(in(page, "reader_content")->width(), viewport);

    // Text widths depend on the font, so the needed widths are added up from the measured items
    // and not written as fixed numbers.
    auto w = [&](const char* name) { return in(page, name)->width(); };
    // What the header needs in one line: the sentence with its chip and the gaps of 6, then 24
    // before the button. The last check of this test asks for the same 24.
    const double header_need = w("reader_hint_first") + 6 + w("reader_hint_key") + 6 +
                               w("reader_hint_last") + 12 + 12 + w("reader_test_button");
    const double left = (980 - 328) / 2.0;
    // What the bottom row needs: the left card, here (980 − 328) / 2 = 326, the gap of 14, and the
    // note with its link between paddings of 20.
    const double note_need = left + 14 + 20 + w("reader_pronunciation_first") + 4 +
                             w("reader_dictionary_link") + 4 + w("reader_pronunciation_last") + 20;
    // The wider of the two lines decides, and 72 is the margin on both sides together.
    EXPECT_EQ(viewport, std::max(header_need, note_need) + 72);
    for (QQuickItem* tile : rows(f, "reader_voice_row"))
        EXPECT_EQ(tile->width(), (viewport - 148) / 4);
    // The left card still follows the window's width, while the tiles above and the right card
    // follow the wider content.
    EXPECT_EQ(w("reader_sound_card"), left);
    EXPECT_EQ(w("reader_behaviour_card"), viewport - 72 - 14 - left);

    // Nothing of either line is cut: each ends inside its box.
    QQuickItem* last = in(page, "reader_hint_last");
    EXPECT_LE(last->x() + last->width(), w("reader_title_column"));
    QQuickItem* note_last = in(page, "reader_pronunciation_last");
    EXPECT_LE(note_last->x() + note_last->width(), w("reader_pronunciation_note"));
    QQuickItem* button = in(page, "reader_test_button");
    EXPECT_GE(button->x(), w("reader_title_column") + 24);
}

// ----------------------------------------------------------------------------------- sliders

struct SliderCase {
    const char* property;
    double min, max;
    const char* shown;  // the label at the default
    // This is (default − min) / (max − min). Speed 1 in 0.5 to 2 gives 0.5 / 1.5 = 1/3; the
    // paragraph pause 0.45 in 0 to 3 gives 0.15.
    double fraction;    // of the track at the default
};
// In the order of the page's rows: the tests use one index for this table and for the sorted
// slider rows, so a new slider has to be added at the same place in both.
const SliderCase kSliders[] = {
    {"reader_speed", 0.5, 2.0, "1×", 1.0 / 3},
    {"reader_volume", 0, 1.5, "100%", 2.0 / 3},
    {"reader_sentence_pause", 0, 1.0, "0.35 s", 0.35},
    {"reader_paragraph_pause", 0, 3.0, "0.45 s", 0.15},
    {"reader_noise_scale", 0.3, 1.0, "0.67", (0.667 - 0.3) / 0.7},
};

double fill_fraction(QQuickItem* row) {
    return in(row, "value_slider_fill")->width() / in(row, "value_slider_track")->width();
}

TEST(ReaderPage, SlidersShowTheDefaults) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    const char* captions[] = {"Tempo", "Głośność", "Pauza między zdaniami",
                              "Pauza między akapitami", "Wyrazistość"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kSliders[i].property);
        QQuickItem* row = sliders[i];
        EXPECT_EQ(text_of(in(row, "reader_slider_caption")), captions[i]);
        EXPECT_EQ(text_of(in(row, "reader_slider_value")), kSliders[i].shown);
        EXPECT_NEAR(fill_fraction(row), kSliders[i].fraction, 1e-6);
        QQuickItem* slider = in(row, "value_slider");
        QQuickItem* knob = in(row, "value_slider_knob");
        // The knob's x is its left edge and its middle marks the value, hence the 8. The slider is
        // 416 − 236 = 180 wide, so speed 1 puts the knob at 180 / 3 − 8 = 52. At the minimum it
        // stands at −8, over the track's end.
        EXPECT_NEAR(knob->x(), kSliders[i].fraction * slider->width() - 8, 1e-4);
        // Caption 160, 12, the slider, 12, the value 52.
        EXPECT_EQ(slider->x(), 172);
        EXPECT_EQ(slider->width(), row->width() - 236);
        EXPECT_EQ(row->width(), 456 - 40);
        EXPECT_EQ(row->height(), 24);
    }
    // The expected fraction of this slider is a formula in the table; here it is held against a
    // number worked out by hand, 0.367 / 0.7.
    EXPECT_NEAR(fill_fraction(sliders[4]), 0.524, 0.001);
}

TEST(ReaderPage, ValueLabelsKeepTheDecimalPoint) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    struct Case {
        // Index into both `kSliders` and the slider rows. The cases cover rounding to two decimals
        // with a half going up (0.125 gives "0.13 s"), dropped zeros at the end (2.999 gives "3
        // s") and a percentage that rounds to 0.
        int row;
        double value;
        const char* shown;
    } cases[] = {
        {0, 1.2, "1.2×"},     {0, 1.25, "1.25×"}, {1, 0.004, "0%"}, {1, 1.5, "150%"},
        {2, 0.125, "0.13 s"}, {3, 2.999, "3 s"},  {4, 0.3, "0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        f.main->setProperty(kSliders[c.row].property, c.value);
        f.settle();
        EXPECT_EQ(text_of(in(sliders[c.row], "reader_slider_value")), c.shown);
    }
}

// A press at either end gives the row's bounds, a drag past an end stays there, and each press
// and each move reports once, after the property holds the value.
TEST(ReaderPage, SlidersFollowThePointerAndReportEachStep) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const SliderCase& c = kSliders[i];
        SCOPED_TRACE(c.property);
        QQuickItem* slider = in(sliders[i], "value_slider");
        const double w = slider->width();
        std::vector<double> reported;
        // The property is read inside the emit. Were the signal sent before the property was
        // written, the list would hold the previous values and the checks of `reported` below
        // would fail.
        Witness report(f.main, SIGNAL(reader_settings_changed()),
                       [&] { reported.push_back(f.main->property(c.property).toDouble()); });
        auto value = [&] { return f.main->property(c.property).toDouble(); };

        // The pointer's pixels: the first column is the left end, the last lies just short of
        // the right one, which a drag reaches.
        press(f, scene(slider, 0, 12));
        EXPECT_EQ(value(), c.min);
        release(f, scene(slider, 0, 12));
        press(f, scene(slider, w - 1, 12));
        // One pixel before the end is one step short of the maximum. With a width of 180 the speed
        // is 0.5 + 1.5 × 179 / 180, about 1.992.
        EXPECT_NEAR(value(), c.max - (c.max - c.min) / w, 1e-9);
        move_to(f, scene(slider, w, 12));
        EXPECT_EQ(value(), c.max);
        release(f, scene(slider, w, 12));
        ASSERT_EQ(reported.size(), 3u) << "one report a press and a move, none on release";
        EXPECT_EQ(reported[0], c.min);
        EXPECT_EQ(reported[2], c.max);

        reported.clear();
        press(f, scene(slider, w / 2, 12));
        // Past the right end, and at another height than the press. The value has to stop at the
        // maximum, and the vertical movement must not end the drag or change the value.
        move_to(f, scene(slider, w + 60, 30));
        EXPECT_EQ(value(), c.max);
        move_to(f, scene(slider, -80, 0));
        EXPECT_EQ(value(), c.min);
        move_to(f, scene(slider, w / 4, 12));
        // The pointer stands on a whole pixel, so the expected value starts from the rounded
        // position. At a width of 180 that is pixel 45, which for the speed gives 0.5 + 1.5 × 45 /
        // 180 = 0.875.
        const double quarter = c.min + (c.max - c.min) * std::round(w / 4) / w;
        EXPECT_NEAR(value(), quarter, 1e-9);
        release(f, scene(slider, w / 4, 12));
        ASSERT_EQ(reported.size(), 4u) << "the press and three moves";
        EXPECT_EQ(reported[1], c.max);
        EXPECT_EQ(reported[2], c.min);
        EXPECT_NEAR(in(sliders[i], "value_slider_knob")->x(), std::round(w / 4) - 8, 1e-6);
    }
}

TEST(ReaderPage, ASliderPressIsSaved) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    auto changed = f.spy("reader_settings_changed");
    QQuickItem* speed = in(sliders[0], "value_slider");
    // Pixel 61 of 180 gives values that do not fall on hundredths: a speed of about 1.0083 and,
    // below, a pause of about 0.3389. A rounder position could not tell a rounded save from an
    // exact one.
    const QPoint at = scene(speed, 61, 12);
    press(f, at);
    release(f, at);
    EXPECT_EQ(changed->count(), 1);
    QQuickItem* pause = in(sliders[2], "value_slider");
    press(f, scene(pause, 61, 12));
    release(f, scene(pause, 61, 12));
    EXPECT_EQ(changed->count(), 2);

    // The property is a double and the stored speed a float. Narrowing it first lets the saved
    // value be compared exactly.
    const float speed_set = float(f.main->property("reader_speed").toDouble());
    const double pause_set = f.main->property("reader_sentence_pause").toDouble();
    EXPECT_NEAR(speed_set, 0.5 + 1.5 * 61 / speed->width(), 1e-6);
    EXPECT_NE(std::round(pause_set * 100) / 100, pause_set) << "a value between hundredths";
    const qorv::Settings saved = f.saved_settings();
    EXPECT_EQ(saved.reader.speed, speed_set) << "the speed as set";
    // Unlike the speed, the pause is saved rounded to hundredths: the property keeps 0.3389, the
    // settings get 0.34, and the label shows "0.34 s".
    EXPECT_FLOAT_EQ(saved.reader.params.sentence_pause, float(std::round(pause_set * 100) / 100));
    EXPECT_EQ(text_of(in(sliders[2], "reader_slider_value")),
              QString::number(std::round(pause_set * 100) / 100).toStdString() + " s");
}

// On a page scrolled down a drag that starts on a slider moves its knob; the page stays put.
TEST(ReaderPage, ADragOnAScrolledPageMovesTheKnob) {
    // A window only 620 high with five voices is needed so that the page can scroll at all.
    PageFixture f(reader(5, 1240, 620));
    ASSERT_TRUE(f.ready());
    QQuickItem* scroll = f.item("reader_scroll");
    ASSERT_TRUE(bar_shown(f, Qt::Vertical));
    wheel(f, scene(scroll, 400, 300), QPoint(0, -1200));
    const double top = scroll->property("contentY").toDouble();
    ASSERT_GT(top, 0);
    QQuickItem* volume = in(rows(f, "reader_slider_row")[1], "value_slider");
    const double w = volume->width();
    // A flickable may take over a press once the pointer has moved far enough. The drag below goes
    // 90 pixels down in six steps, so an unchanged `contentY` at the end shows that the slider
    // kept it. The last step is x 130, so the volume must be 1.5 × 130 / w.
    press(f, scene(volume, 10, 12));
    // Downwards: the page, scrolled to its end, would follow back up if it took the drag.
    for (int step = 1; step <= 6; ++step) move_to(f, scene(volume, 10 + step * 20, 12 + step * 15));
    release(f, scene(volume, 130, 102));
    EXPECT_EQ(scroll->property("contentY").toDouble(), top);
    EXPECT_NEAR(f.main->property("reader_volume").toDouble(), 1.5 * 130 / w, 1e-9);
    EXPECT_NEAR(in(rows(f, "reader_slider_row")[1], "value_slider_knob")->x(), 130 - 8, 1e-6);
}

// A stored value outside the range is drawn at the track's end, never past it beside the card;
// the label says the value as it is stored.
TEST(ReaderPage, AValueOutsideTheRangeStaysOnTheTrack) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    struct Case {
        const char* name;
        int row;
        const char* property;
        double value;
        double fraction;  // where the fill ends and the knob's middle stands
        const char* label;
    } cases[] = {
        {"speed 3.0", 0, "reader_speed", 3.0, 1, "3×"},
        {"speed 2.6", 0, "reader_speed", 2.6, 1, "2.6×"},
        {"volume -0.3", 1, "reader_volume", -0.3, 0, "-30%"},
        {"paragraph pause 9", 3, "reader_paragraph_pause", 9.0, 1, "9 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight to the window's property, past the limits that a drag would meet. This
        // is how a value from outside the range reaches the slider.
        f.main->setProperty(c.property, c.value);
        f.settle();
        QQuickItem* row = sliders[c.row];
        const double w = in(row, "value_slider_track")->width();
        EXPECT_NEAR(in(row, "value_slider_fill")->width(), w * c.fraction, 1e-6);
        EXPECT_NEAR(in(row, "value_slider_knob")->x(), w * c.fraction - 8, 1e-6);
        EXPECT_EQ(text_of(in(row, "reader_slider_value")), c.label);
        // The knob ends where it would at the range's end: clear of the value label.
        EXPECT_LT(qmltest::scene_rect(in(row, "value_slider_knob")).right(),
                  qmltest::scene_rect(in(row, "reader_slider_value")).left());
    }
}

// ---------------------------------------------------------------------- switches and cores

TEST(ReaderPage, SwitchesWriteTheirPropertyBeforeTheReport) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    struct Case {
        const char* item;
        const char* property;
        // A pointer to the stored field, so that one loop can check each switch's own setting
        // through `reader.*c.stored`.
        bool qorv::ReaderSettings::*stored;
    } cases[] = {
        {"reader_clean_markdown_switch", "reader_clean_markdown",
         &qorv::ReaderSettings::clean_markdown},
        {"reader_interrupt_switch", "reader_interrupt", &qorv::ReaderSettings::interrupt},
        {"reader_keep_loaded_switch", "reader_keep_loaded", &qorv::ReaderSettings::keep_loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QQuickItem* toggle = in(f.page(), c.item);
        QQuickItem* track = in(toggle, "toggle_switch_track");
        std::vector<bool> at_report;
        auto report = std::make_unique<Witness>(f.main, SIGNAL(reader_settings_changed()), [&] {
            at_report.push_back(f.main->property(c.property).toBool());
        });
        ASSERT_TRUE(toggle->property("on").toBool());
        f.click(track);
        // The list holds what the property was during each report. A single `false` shows both
        // that the click reported once and that the property had been written by then.
        EXPECT_EQ(at_report, std::vector<bool>{false});
        EXPECT_FALSE(f.saved_settings().reader.*c.stored);
        f.click(track);
        EXPECT_EQ(at_report, (std::vector<bool>{false, true}));
        EXPECT_TRUE(f.saved_settings().reader.*c.stored);
        report.reset();

        // A write from elsewhere moves the switch; the knob slides to its place.
        QQuickItem* knob = in(toggle, "toggle_switch_knob");
        f.main->setProperty(c.property, false);
        f.settle();
        EXPECT_FALSE(toggle->property("on").toBool());
        // The knob slides, so its end position has to be waited for; 3 is the place for off and 21
        // the one for on.
        EXPECT_TRUE(f.wait_until([&] { return knob->x() == 3; })) << knob->x();
        f.main->setProperty(c.property, true);
        f.settle();
        EXPECT_TRUE(toggle->property("on").toBool());
        EXPECT_TRUE(f.wait_until([&] { return knob->x() == 21; })) << knob->x();
    }
}

// Opens the list with a click and chooses the row with this exact text. It returns right after the
// click, because the rows still in the loop may be gone once the list has closed.
void pick(PageFixture& f, const char* option) {
    f.click(f.item("reader_threads_dropdown"));
    for (QQuickItem* row : f.items("dropdown_option_row"))
        if (text_of(row) == option) {
            f.click(row);
            return;
        }
    ADD_FAILURE() << "no option " << option;
}

TEST(ReaderPage, CoresShowTheNearestWholeNumberAndKeepFollowingIt) {
    PageFixture f(reader(0, 1240, 820,
                         [](qorv::AppStateInputs& in) { in.settings.reader.params.threads = 8; }));
    ASSERT_TRUE(f.ready());
    QQuickItem* dropdown = in(f.page(), "reader_threads_dropdown");
    QQuickItem* label = in(dropdown, "dropdown_label");
    EXPECT_EQ(text_of(label), "8") << "a count the list does not offer";
    EXPECT_EQ(dropdown->width(), 90);
    EXPECT_EQ(dropdown->height(), 34);
    // The property can hold a fraction while the label shows a whole number: 2.5 goes up to "3"
    // and 3.49 down to "3".
    for (auto [value, shown] : {std::pair{2.5, "3"}, {3.49, "3"}, {6.0, "6"}}) {
        f.main->setProperty("reader_threads", value);
        f.settle();
        EXPECT_EQ(text_of(label), shown) << value;
    }

    auto changed = f.spy("reader_settings_changed");
    pick(f, "4");
    EXPECT_EQ(f.main->property("reader_threads").toDouble(), 4);
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(f.saved_settings().reader.params.threads, 4);
    EXPECT_EQ(text_of(label), "4");
    pick(f, "6");
    EXPECT_EQ(text_of(label), "6");
    EXPECT_EQ(f.saved_settings().reader.params.threads, 6);
    // In QML, assigning to a bound property from a handler drops its binding. After two picks the
    // label must still follow a change that did not come from the dropdown, so restoring the
    // defaults has to bring it to "2".
    f.click(f.item("reader_restore_button"));
    EXPECT_EQ(f.main->property("reader_threads").toDouble(), 2);
    EXPECT_EQ(text_of(label), "2") << "the binding survives a pick";
}

// ------------------------------------------------------------------------------- voice tiles

TEST(ReaderPage, ATileChoosesItsVoice) {
    PageFixture f(reader(5));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> tiles = rows(f, "reader_voice_row");
    ASSERT_EQ(tiles.size(), 5);
    EXPECT_EQ(text_of(in(tiles[2], "reader_voice_name")), "Charlie");
    // The default voice id is none of the five made here, so the index falls back to the first
    // tile.
    EXPECT_EQ(f.main->property("reader_voice_index").toInt(), 0) << "the stored voice is absent";

    std::vector<int> index_at_call;
    // The index is read during the signal, so the check below proves that the tile writes
    // `reader_voice_index` before it calls `choose_reader_voice`.
    Witness chosen(f.main, SIGNAL(choose_reader_voice(int)), [&] {
        index_at_call.push_back(f.main->property("reader_voice_index").toInt());
    });
    f.click(tiles[2]);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    EXPECT_EQ(index_at_call, std::vector<int>{2});
    EXPECT_EQ(f.saved_settings().reader.voice_id, voice_id(2));

    struct Look {
        int tile;
        const char* background;
        const char* border;
    };
    // Compares only the tiles it is given, so each call names those that the last step should have
    // changed or left alone.
    auto check = [&](std::initializer_list<Look> looks) {
        for (const Look& l : looks) {
            EXPECT_EQ(qmltest::rgb(tiles[l.tile], "color"), l.background) << l.tile;
            EXPECT_EQ(qmltest::border(tiles[l.tile]), l.border) << l.tile;
        }
    };
    // The pointer still rests on the chosen tile: hovering never changes it.
    check({{2, "#141a0e", "#b4e925"}, {0, "#0e100e", "#232723"}});
    f.hover(tiles[3]);
    check({{3, "#222622", "#232723"}, {2, "#141a0e", "#b4e925"}});
    // The pointer still rests on tile 3, so that tile must go from the dark hover colour to the
    // light one without a mouse move. The chosen tile keeps its border colour in both themes.
    f.main->setProperty("dark", false);
    f.settle();
    check({{3, "#e3e6de", "#e3e6df"}, {2, "#f5fbe6", "#b4e925"}, {1, "#fafbf8", "#e3e6df"}});
    f.hover(f.item("reader_title"));
    check({{3, "#fafbf8", "#e3e6df"}});

    // An index past the last tile must leave every tile unmarked, not mark the nearest one.
    f.main->setProperty("reader_voice_index", 9);
    f.settle();
    for (QQuickItem* tile : tiles) EXPECT_NE(qmltest::border(tile), "#b4e925");
}

// ------------------------------------------------------------------------------------- links

TEST(ReaderPage, LinksWriteTheTabBeforeThePage) {
    struct Case {
        const char* link;
        const char* tab_notifier;
        const char* tab;
        int tab_value;
        int page;
    } cases[] = {
        {"reader_catalog_link", SIGNAL(catalog_categoryChanged()), "catalog_category", 1, 7},
        {"reader_dictionary_link", SIGNAL(dictionary_tabChanged()), "dictionary_tab", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A fresh window for each link, because the click leaves the reader page.
        PageFixture f(reader(0));
        ASSERT_TRUE(f.ready());
        // Both pages were last left on another tab.
        f.main->setProperty("catalog_category", 2);
        // Both start values differ from the ones the links write, 1 for the catalog and 2 for the
        // dictionary. Writing an equal value sends no change signal, and "tab" would then be
        // missing from the order.
        f.main->setProperty("dictionary_tab", 1);
        f.settle();
        std::vector<std::string> order;
        // Both witnesses write to one list, so it holds the order of the two changes. A handler of
        // the page change can then rely on the tab being set.
        Witness tab(f.main, c.tab_notifier, [&] { order.push_back("tab"); });
        Witness page(f.main, SIGNAL(current_pageChanged()), [&] { order.push_back("page"); });
        QQuickItem* link = in(f.page(), c.link);
        EXPECT_EQ(link->property("color").value<QColor>().name().toStdString(), "#b4e925");
        f.hover(link);
        EXPECT_EQ(link->property("color").value<QColor>().name().toStdString(), "#d2ff4d");
        f.click(link);
        EXPECT_EQ(order, (std::vector<std::string>{"tab", "page"}));
        EXPECT_EQ(f.main->property(c.tab).toInt(), c.tab_value);
        EXPECT_EQ(f.main->property("current_page").toInt(), c.page);
    }
}

// ------------------------------------------------------------------------ text box and visits

TEST(ReaderPage, ReadSendsTheBoxAsItStands) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    auto read = f.spy("read_text");
    // The first click comes while the box is empty, and the signal must still be sent, with an
    // empty text. The second one shows that leading spaces and the final line break are passed on
    // untrimmed.
    f.click(f.item("reader_read_button"));
    f.click(in(f.item("reader_text_box"), "text_editor_input"));
    f.type("  a");
    f.key(Qt::Key_Return);
    f.click(f.item("reader_read_button"));
    ASSERT_EQ(read->count(), 2);
    EXPECT_EQ(read->at(0).at(0).toString().toStdString(), "");
    EXPECT_EQ(read->at(1).at(0).toString().toStdString(), "  a\n");

    auto tested = f.spy("test_voice");
    f.click(f.item("reader_test_button"));
    EXPECT_EQ(tested->count(), 1);
}

TEST(ReaderPage, AReturnVisitIsAFreshPage) {
    // Narrow enough for the horizontal bar and low enough for the vertical one, so that both
    // positions can be moved away from 0.
    PageFixture f(reader(5, 980, 620));
    ASSERT_TRUE(f.ready());
    f.click(in(f.item("reader_text_box"), "text_editor_input"));
    f.type("Ala ma kota");
    QQuickItem* scroll = f.item("reader_scroll");
    wheel(f, scene(scroll, 300, 300), QPoint(0, -1200));
    wheel(f, scene(scroll, 300, 300), QPoint(-600, 0));
    ASSERT_GT(scroll->property("contentY").toDouble(), 0);
    ASSERT_GT(scroll->property("contentX").toDouble(), 0);

    // Leaving the page destroys its items, so `scroll` must not be used after this line until it
    // has been looked up again.
    f.set_page(0);
    EXPECT_EQ(f.item("reader_page"), nullptr);
    f.set_page(kReaderPage);
    scroll = f.item("reader_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->property("contentY").toDouble(), 0);
    EXPECT_EQ(scroll->property("contentX").toDouble(), 0);
    EXPECT_EQ(text_of(f.item("reader_text_box")), "");
}

TEST(ReaderPage, RestoreBringsBackEveryDefault) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> sliders = rows(f, "reader_slider_row");
    ASSERT_EQ(sliders.size(), 5);
    for (QQuickItem* row : sliders) {
        QQuickItem* slider = in(row, "value_slider");
        press(f, scene(slider, 5, 12));
        // Each drag ends 3 pixels before the right end, far from the defaults, of which the
        // highest stands at two thirds of the track. A slider that was not restored is therefore
        // noticed.
        move_to(f, scene(slider, slider->width() - 3, 12));
        release(f, scene(slider, slider->width() - 3, 12));
    }
    f.click(in(in(f.page(), "reader_clean_markdown_switch"), "toggle_switch_track"));
    // Shows that the drag took effect before the defaults are restored: 0.5 + 1.5 × 177 / 180 =
    // 1.975, which the label rounds up to 1.98.
    EXPECT_EQ(text_of(in(sliders[0], "reader_slider_value")), "1.98×");

    f.click(f.item("reader_restore_button"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kSliders[i].property);
        EXPECT_EQ(text_of(in(sliders[i], "reader_slider_value")), kSliders[i].shown);
        EXPECT_NEAR(fill_fraction(sliders[i]), kSliders[i].fraction, 1e-6);
        QQuickItem* slider = in(sliders[i], "value_slider");
        EXPECT_NEAR(in(sliders[i], "value_slider_knob")->x(),
                    kSliders[i].fraction * slider->width() - 8, 1e-4);
    }
    EXPECT_TRUE(in(f.page(), "reader_clean_markdown_switch")->property("on").toBool());
}

// ------------------------------------------------------------------------------ colours

// Every colour pair of the page in both themes, and the hover colours of the buttons and links.
TEST(ReaderPage, ColoursFollowTheTheme) {
    // One voice is enough, but it is needed: without a tile there would be no voice name or
    // description to compare.
    PageFixture f(reader(1));
    ASSERT_TRUE(f.ready());
    // Each row ends with the dark colour and then the light one. The first name, where given, is
    // the button that holds the item, since the same label name occurs in several buttons with
    // different colours.
    const pagetest::ThemeColour colours[] = {
        {nullptr, "reader_title", "color", "#f1f3ee", "#0b0c0b"},
        {nullptr, "reader_hint_first", "color", "#8f968d", "#5f665d"},
        {nullptr, "reader_hint_last", "color", "#8f968d", "#5f665d"},
        {nullptr, "reader_text_card", "color", "#131513", "#ffffff"},
        {nullptr, "reader_text_card", "border", "#232723", "#e3e6df"},
        {nullptr, "reader_voice_card", "color", "#131513", "#ffffff"},
        {nullptr, "reader_sound_card", "border", "#232723", "#e3e6df"},
        {nullptr, "reader_behaviour_card", "color", "#131513", "#ffffff"},
        {nullptr, "reader_catalog_link", "color", "#b4e925", "#4c7a00"},
        {nullptr, "reader_dictionary_link", "color", "#b4e925", "#4c7a00"},
        {nullptr, "reader_threads_label", "color", "#eef0ea", "#141613"},
        {nullptr, "reader_pronunciation_first", "color", "#8f968d", "#5f665d"},
        {nullptr, "reader_slider_caption", "color", "#eef0ea", "#141613"},
        {nullptr, "reader_slider_value", "color", "#8f968d", "#5f665d"},
        {nullptr, "value_slider_track", "color", "#1f231f", "#eef0eb"},
        {nullptr, "value_slider_fill", "color", "#b4e925", "#b4e925"},
        {nullptr, "value_slider_knob", "color", "#b4e925", "#b4e925"},
        {nullptr, "reader_voice_name", "color", "#eef0ea", "#141613"},
        {nullptr, "reader_voice_description", "color", "#8f968d", "#5f665d"},
        {nullptr, "reader_test_button", "color", "#b4e925", "#b4e925"},
        {nullptr, "reader_test_button", "border", "#b4e925", "#b4e925"},
        {"reader_test_button", "action_button_label", "color", "#0b0c0b", "#0b0c0b"},
        {nullptr, "reader_read_button", "color", "#181b18", "#f0f1ed"},
        {nullptr, "reader_read_button", "border", "#2a2f2a", "#dfe2db"},
        {"reader_read_button", "action_button_label", "color", "#dfe3dc", "#2a2e29"},
        {nullptr, "reader_restore_button", "color", "#181b18", "#f0f1ed"},
        {nullptr, "reader_restore_button", "border", "#2a2f2a", "#dfe2db"},
        {"reader_restore_button", "text_button_label", "color", "#dfe3dc", "#2a2e29"},
    };
    // Under the pointer.
    const pagetest::HoverColour hovers[] = {
        {"reader_test_button", "#c6f63e", "#a3d61b"},
        {"reader_read_button", "#222622", "#e3e6de"},
        {"reader_restore_button", "#222622", "#e3e6de"},
        {"reader_catalog_link", "#d2ff4d", "#2c4a00"},
        {"reader_dictionary_link", "#d2ff4d", "#2c4a00"},
    };
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        f.main->setProperty("dark", dark);
        // Moves the pointer off the controls first. In the second round it would otherwise still
        // be where the first round's hover checks left it, and that item would show its hover
        // colour.
        f.hover(f.item("reader_title"));
        pagetest::expect_colours(f.page(), colours, dark);
        pagetest::expect_hover_colours(f, f.page(), hovers, dark);
    }
    for (const char* card :
         {"reader_text_card", "reader_voice_card", "reader_sound_card", "reader_behaviour_card"})
        EXPECT_EQ(in(f.page(), card)->property("radius").toDouble(), 16) << card;
}

// The chip names the read key as the window has it and grows with it; the sentence follows.
TEST(ReaderPage, TheHintNamesTheReadKey) {
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    QQuickItem* key = in(f.page(), "reader_hint_key");
    QQuickItem* label = in(key, "choice_chip_label");
    QQuickItem* last = in(f.page(), "reader_hint_last");
    EXPECT_EQ(key->property("selected").toBool(), false);
    const double narrow = key->width();
    f.main->setProperty("read_hotkey_label", QString("Ctrl + Alt + Shift + R"));
    f.settle();
    EXPECT_EQ(text_of(label), "Ctrl + Alt + Shift + R");
    // The label's width is rounded up to a whole pixel, and 14 is the room beside it. The two
    // checks of `x` further down then show that the chip pushes the rest of the sentence along,
    // with a gap of 6 on each side.
    EXPECT_EQ(key->width(), std::ceil(label->implicitWidth()) + 14);
    EXPECT_GT(key->width(), narrow);
    EXPECT_EQ(last->x(), key->x() + key->width() + 6);
    EXPECT_EQ(key->x(), in(f.page(), "reader_hint_first")->width() + 6);
    // The box the typed text goes into: 96 high, as wide as the card's inside.
    QQuickItem* box = in(f.page(), "reader_text_box");
    EXPECT_EQ(box->height(), 96);
    EXPECT_EQ(box->width(), in(f.page(), "reader_text_card")->width() - 40);
}

// ------------------------------------------------------------------ screen reader, plain text

// What a screen reader reads of the page, over AT-SPI from another process: every text, the
// text box named by its heading, and no button, tile, card or slider of its own.
TEST(ReaderPage, AScreenReaderHearsTheTexts) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(reader(2));
    ASSERT_TRUE(f.ready());
    // From here on `reader` is the screen reader and hides the function of the same name, so the
    // fixture has to be made above this line. The local `rows` below hides its function in the
    // same way.
    auto reader = f.screen_reader();
    const std::vector<atspi::Row> rows = {{"label", "Przeczytaj tekst"},
                                          {"label", "Czytaj"},
                                          {"label", "Przetestuj głos"},
                                          {"text", "Przeczytaj tekst"}};
    // The tree comes from another process and may be incomplete at first, so the test waits for a
    // few known entries before it compares everything.
    const atspi::Tree tree = reader->wait_for(rows);
    EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    const auto texts = f.shown_texts();
    // Guards the next check: with an empty list of shown texts nothing could be missing, and the
    // check would pass without having compared anything.
    EXPECT_GT(texts.size(), 30u);
    EXPECT_THAT(atspi::missing(tree, texts), testing::IsEmpty());
    EXPECT_EQ(atspi::input_counts(tree), f.shown_inputs());
    EXPECT_EQ(atspi::all(tree, "text").size(), 1u);
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
    const atspi::Node* box = atspi::find(tree, "text", "Przeczytaj tekst");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->editable_text && box->has("multi-line") && box->has("editable"));
}

// A click into the box moves the focus there and the screen reader is told so; what is then
// typed reaches it as inserted text.
TEST(ReaderPage, AScreenReaderFollowsTheFocusAndTheTypingIntoTheBox) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    atspi::expect_focus_and_typing_heard(*reader, {"text", "Przeczytaj tekst"}, "Ala ma kota.");
}

// The box filled from outside, then "Czytaj" clicked: the reading gets the text as it was set.
TEST(ReaderPage, AScreenReaderFillsTheBoxAndReadsIt) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(reader(0));
    ASSERT_TRUE(f.ready());
    auto read = f.spy("read_text");
    auto reader = f.screen_reader();
    atspi::Tree tree = reader->wait_for({{"text", "Przeczytaj tekst"}, {"label", "Czytaj"}});
    const atspi::Node* box = atspi::find(tree, "text", "Przeczytaj tekst");
    ASSERT_NE(box, nullptr);
    const std::string text = "Dzień dobry.\nDrugi akapit.";
    ASSERT_TRUE(reader->set_text(*box, text));
    // The text is set across processes, so the tree is read until the box reports the new text.
    // The box may be absent from a tree on the way, hence the null check.
    tree = reader->wait_until([&](const atspi::Tree& t) {
        const atspi::Node* b = atspi::find(t, "text", "Przeczytaj tekst");
        return b && b->text == text;
    });
    // The tree has been replaced, so the earlier `box` must not be used any more and is looked up
    // again.
    box = atspi::find(tree, "text", "Przeczytaj tekst");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, text);
    // The offsets count characters, not bytes: "Dzień" has five letters but takes six bytes in
    // UTF-8.
    EXPECT_TRUE(reader->select(*box, 0, 5));
    EXPECT_TRUE(f.wait_until([&] {
        QQuickItem* input = in(f.item("reader_text_box"), "text_editor_input");
        return input->property("selectedText").toString() == "Dzień";
    })) << "set-selection did not select";
    const atspi::Node* read_label = atspi::find(tree, "label", "Czytaj");
    ASSERT_NE(read_label, nullptr);
    ASSERT_TRUE(reader->click(*read_label));
    // The click also arrives from outside, so the signal is waited for and not expected at once.
    ASSERT_TRUE(f.wait_until([&] { return read->count() == 1; }));
    EXPECT_EQ(read->at(0).at(0).toString().toStdString(), text);
}

// A voice whose catalog name is markup shows the markup as letters and fetches nothing.
TEST(ReaderPage, VoiceNamesArePlainText) {
    // Declared before the fixture, so the probe outlives the window and can notice a fetch for as
    // long as the page exists.
    pagetest::FetchProbe probe;
    const std::string name = probe.markup("/name.png");
    const std::string note = probe.markup("/note.png");
    PageFixture f(reader(2, 1240, 820, [&](qorv::AppStateInputs& in) {
        qorv::Item item;
        // The entry has the id of the first fixture voice, which is how its name and note reach
        // that voice's tile.
        item.id = voice_id(0);
        item.kind = "voice";
        item.name = name;
        item.note = note;
        in.catalog.push_back(item);
    }));
    ASSERT_TRUE(f.ready());
    QList<QQuickItem*> tiles = rows(f, "reader_voice_row");
    ASSERT_EQ(tiles.size(), 2);
    QQuickItem* title = in(tiles[0], "reader_voice_name");
    QQuickItem* description = in(tiles[0], "reader_voice_description");
    EXPECT_EQ(text_of(title), name);
    EXPECT_EQ(text_of(description), note);
    // An equal `text` does not settle it, as the property holds the raw string in either case. A
    // QML Text left on its default format detects markup and renders it, so the plain format has
    // to be set explicitly.
    EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(description->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(probe.page_fetches(f), std::vector<std::string>{});
}

}  // namespace
