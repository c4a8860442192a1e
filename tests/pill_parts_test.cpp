// needs: qml ui
// The status pill's parts: what each state shows and says, their geometry and colours, the
// level meter, the spinner and the pulse, the volume control's wheel and slider rules, and the
// buttons' signals.
#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>
#include <limits>

#include "root_util.h"

namespace {

using qmltest::find_item;

// Loads the pill's window from its QML address and drives it through the window's own properties,
// the way the tests below do: set a property, let it settle, then look parts up by object name.
// Parts come and go with the state (opening the slider removes the message, for one), so look a
// part up again after a change unless the test itself proves that it survives.
struct Pill : qmltest::RootWindow {
    Pill() : RootWindow(qorv_ui::kPillWindowUrl) {}
    void set(const char* name, const QVariant& v) { window->setProperty(name, v); }
    QVariant get(const char* name) { return window->property(name); }
    QQuickItem* part(const char* name) { return item(name); }
    // A part that is not there reads as "<missing>", so a failed comparison names the cause, and
    // an absent text is not mistaken for one that is there but empty.
    std::string text_of(const char* name) {
        QQuickItem* item = part(name);
        return item ? item->property("text").toString().toStdString() : "<missing>";
    }
    // Rectangle of `name` relative to the part that holds it.
    QRectF rect_in(const char* part_name, const char* name) {
        // The element is searched for inside the part, not in the whole window. If either is
        // absent the result is an empty rectangle, which differs from the sized rectangles the
        // tests expect, so the check fails without touching a null pointer.
        QQuickItem* p = part(part_name);
        QQuickItem* item = p ? find_item(p, name) : nullptr;
        if (!item) return {};
        return item->mapRectToItem(p, QRectF(0, 0, item->width(), item->height()));
    }
    // Writes all four properties, so a text, model or action left by an earlier row is cleared
    // when the caller leaves it out. It does not touch the volume, the open slider, the pause or
    // the levels; a test that changes those in a loop has to set them again itself.
    void set_state(int state, const char* text = "", const char* model = "",
                   const char* action = "") {
        set("pill_state", state);
        set("pill_text", text);
        set("pill_model_name", model);
        set("pill_action_text", action);
        // Parts are looked up right after this call, so the window gets time to create and lay
        // them out first.
        settle();
    }
    // Sends one wheel event at the centre of the target. dx and dy go in as the angle delta, in
    // eighths of a degree, so 120 is one notch of an ordinary wheel; the pixel delta stays empty.
    // The event goes to the window, not to the item, so the window's own delivery has to find the
    // item under that point.
    void wheel(QQuickItem* target, int dx, int dy) {
        QPointF local(target->width() / 2, target->height() / 2);
        QPointF scene = target->mapToScene(local);
        QWheelEvent ev(scene, window->mapToGlobal(scene.toPoint()), QPoint(), QPoint(dx, dy),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &ev);
        settle();
    }
};

// Keeps the alpha, as #aarrggbb, for checks where being transparent matters: a fully clear fill
// reads "#00000000". A null object gives an empty string, which equals none of the expected
// colours.
std::string colour(QObject* o, const char* property = "color") {
    return o ? o->property(property).value<QColor>().name(QColor::HexArgb).toStdString() : "";
}
// Drops the alpha, as #rrggbb. A transparent black and a solid one look the same here, so use the
// helper above when that difference counts.
std::string rgb(QObject* o, const char* property = "color") {
    return o ? o->property(property).value<QColor>().name().toStdString() : "";
}
// A QML rectangle's border is a grouped property, itself an object with a colour and a width, so
// it is read as a QObject and can be passed on to the colour helpers.
QObject* border(QObject* o) { return o ? o->property("border").value<QObject*>() : nullptr; }
// Finds the first path object below the shape by part of its class name. Its stroke width and cap
// style are what is really drawn, as opposed to the properties the item itself offers.
QObject* shape_path(QQuickItem* shape) {
    for (QObject* o : shape->findChildren<QObject*>())
        if (QString(o->metaObject()->className()).contains("ShapePath")) return o;
    return nullptr;
}
// Returns the SVG path string the shape draws at this moment, or an empty string if it has no such
// path.
QString path_of(QQuickItem* shape) {
    for (QObject* o : shape->findChildren<QObject*>())
        if (QString(o->metaObject()->className()).contains("PathSvg"))
            return o->property("path").toString();
    return {};
}
// The expected width of a text, worked out from the font's metrics at run time rather than written
// down as a number. It is rounded up to a whole pixel because the parts are expected to have whole
// widths. Weight 400 is normal and 500 medium.
int text_width(const QString& text, const QString& family, int px, int weight) {
    QFont f(family);
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(text)));
}

TEST(PillWindow, IsAFramelessTranslucentToolWindowThatTakesNoFocus) {
    Pill p;
    ASSERT_TRUE(p.window);
    Qt::WindowFlags f = p.window->flags();
    for (auto [name, flag] : {std::pair{"frameless", Qt::FramelessWindowHint},
                              std::pair{"on top", Qt::WindowStaysOnTopHint},
                              std::pair{"no focus", Qt::WindowDoesNotAcceptFocus}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(f.testFlag(flag));
    }
    // The window type is a value spread over several bits, not a flag of its own, so it is masked
    // out and compared whole. Testing it as a flag would also accept a splash screen, whose bits
    // include those of a tool window.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    // With a clear background nothing of the window's rectangle shows around the rounded body.
    EXPECT_EQ(p.window->color().alpha(), 0);
}

// Puts the window through the states and compares which parts stand in the row, from left to
// right, then their texts and, where it does not depend on a font, the body's width. The numbers
// outside the known states are part of the contract: 9 shows a message if it has a text, while -3
// shows nothing even with one.
TEST(PillWindow, EachStateShowsItsPartsAndTexts) {
    using Texts = std::vector<std::pair<const char*, const char*>>;  // text item -> its text
    struct Row {
        const char* name;
        int state;
        const char* text;
        const char* model;
        const char* action;
        bool volume_open;
        std::vector<std::string> parts;  // in the row's order
        Texts texts;
        int body_width;  // -1: not checked (parts measured by their text)
    };
    // The fixed widths are the parts, 12 between neighbours and 22 of padding. Recognising without
    // a text is 16 for the spinner + 12 + 28 for the cancel button + 22 = 78, and an empty row is
    // the padding alone, 22. The texts "x" and "ignored" check that the hidden and recording
    // states show no message.
    const Row rows[] = {
        {"hidden", 0, "x", "", "", false, {}, {}, 22},
        {"recording",
         1,
         "ignored",
         "",
         "",
         false,
         {"pill_rec_dot", "pill_level_meter", "pill_timer", "pill_cancel_button"},
         {{"pill_timer_text", "1:05"}},
         -1},
        {"recognising without text",
         2,
         "",
         "",
         "",
         false,
         {"pill_spinner", "pill_cancel_button"},
         {},
         78},
        {"recognising",
         2,
         "Rozpoznaję…",
         "",
         "",
         false,
         {"pill_spinner", "pill_message", "pill_cancel_button"},
         {{"pill_message_text", "Rozpoznaję…"}},
         -1},
        {"pasted with undo",
         3,
         "Wklejone · 4 słowa",
         "",
         "Cofnij",
         false,
         {"pill_done_check", "pill_message", "pill_action_button"},
         {{"pill_message_text", "Wklejone · 4 słowa"}, {"pill_action_button_label", "Cofnij"}},
         -1},
        {"pasted without action",
         3,
         "Wklejone",
         "",
         "",
         false,
         {"pill_done_check", "pill_message", "pill_end_spacer"},
         {{"pill_message_text", "Wklejone"}},
         -1},
        {"notice",
         4,
         "Nie słychać mikrofonu",
         "",
         "Sprawdź",
         false,
         {"pill_warning_badge", "pill_message", "pill_action_button"},
         {{"pill_message_text", "Nie słychać mikrofonu"},
          {"pill_warning_badge_mark", "!"},
          {"pill_action_button_label", "Sprawdź"}},
         -1},
        {"reading",
         5,
         "Czytam tekst",
         "",
         "",
         false,
         {"pill_volume_button", "pill_message", "pill_pause_button", "pill_cancel_button"},
         {{"pill_message_text", "Czytam tekst"}},
         -1},
        {"reading, slider open",
         5,
         "Czytam tekst",
         "",
         "",
         true,
         {"pill_volume_button", "pill_volume_slider", "pill_volume_percent", "pill_pause_button",
          "pill_cancel_button"},
         {{"pill_volume_percent_text", "100%"}},
         -1},
        {"ai with model",
         6,
         "Piszę maila…",
         "Claude Haiku",
         "",
         false,
         {"pill_ai_icon", "pill_message", "pill_model_chip", "pill_cancel_button"},
         {{"pill_message_text", "Piszę maila…"}, {"pill_model_chip_label", "Claude Haiku"}},
         -1},
        {"ai without model or text",
         6,
         "",
         "",
         "",
         false,
         {"pill_ai_icon", "pill_cancel_button"},
         {},
         18 + 12 + 28 + 22},
        {"beyond the states", 9, "", "", "", false, {}, {}, 22},
        {"beyond the states, with text",
         9,
         "Coś",
         "",
         "",
         false,
         {"pill_message"},
         {{"pill_message_text", "Coś"}},
         -1},
        {"negative", -3, "x", "", "", false, {}, {}, 22},
    };
    // The names the search below knows. A part missing from this list is not noticed when it turns
    // up in a state where it does not belong, so a new part has to be added here as well as to the
    // rows.
    const char* const all[] = {
        "pill_rec_dot",        "pill_level_meter",   "pill_timer",         "pill_spinner",
        "pill_done_check",     "pill_warning_badge", "pill_volume_button", "pill_volume_slider",
        "pill_volume_percent", "pill_ai_icon",       "pill_message",       "pill_model_chip",
        "pill_action_button",  "pill_pause_button",  "pill_cancel_button", "pill_end_spacer"};
    Pill p;
    ASSERT_TRUE(p.window);
    p.set("pill_timer_text", "1:05");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.set_state(row.state, row.text, row.model, row.action);
        // Set in each row because set_state leaves it alone; otherwise the row with the open
        // slider would pass it on to those after it. It changes which parts exist, hence the
        // second settle.
        p.set("pill_volume_open", row.volume_open);
        p.settle();
        QQuickItem* row_item = p.part("pill_row");
        ASSERT_TRUE(row_item);
        std::vector<std::pair<double, std::string>> present;
        // Collects all matches, not just the first, so a part created twice appears twice in the
        // result and fails the comparison.
        for (const char* name : all)
            for (QQuickItem* part : qmltest::find_all(row_item, name))
                present.emplace_back(part->mapToItem(row_item, QPointF(0, 0)).x(), name);
        // The order compared is the one on screen, taken from the x positions, not the order of
        // creation. Parts at the same x keep the order of the list above, which keeps the result
        // the same from run to run.
        std::stable_sort(present.begin(), present.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> got;
        for (const auto& [x, name] : present) got.push_back(name);
        EXPECT_EQ(got, row.parts);
        for (auto [item, text] : row.texts) {
            SCOPED_TRACE(item);
            EXPECT_EQ(p.text_of(item), text);
            QQuickItem* t = p.part(item);
            ASSERT_TRUE(t);
            // Plain text means that markup characters in a message or a model name are shown as
            // they are and not interpreted.
            EXPECT_EQ(t->property("textFormat").toInt(), Qt::PlainText);
        }
        QQuickItem* body = p.part("pill_body");
        ASSERT_TRUE(body);
        if (row.body_width >= 0) EXPECT_EQ(body->width(), row.body_width);
        // The body stays centred on 210, half of the window's 420, however wide it grows. An odd
        // width therefore needs an x that ends in a half.
        EXPECT_DOUBLE_EQ(body->x() + body->width() / 2, 210.0);
    }
}

TEST(PillWindow, RecordingBodyIsItsPartsPlusTheTimerText) {
    Pill p;
    ASSERT_TRUE(p.window);
    // Two lengths of text, to show that the body grows with the timer and by the same amount.
    for (const char* timer : {"0:07", "12:00"}) {
        SCOPED_TRACE(timer);
        p.set("pill_timer_text", timer);
        p.set_state(1);
        QQuickItem* body = p.part("pill_body");
        ASSERT_TRUE(body);
        int t = text_width(timer, "JetBrains Mono", 12, 400);
        EXPECT_EQ(p.part("pill_timer")->width(), t);
        // 165 is all but the timer: 14 padding + 10 dot + 12 + 69 meter + 12 + 12 + 28 cancel
        // button + 8 padding.
        EXPECT_EQ(body->width(), 165 + t);
        EXPECT_DOUBLE_EQ(body->x() + body->width() / 2, 210.0);
        EXPECT_EQ(body->height(), 44);
        EXPECT_EQ(body->y(), 1);
        // Twelve bars 3 wide, one every 6: 11 * 6 + 3 = 69.
        EXPECT_EQ(p.part("pill_level_meter")->width(), 69);
    }
    // The slide moves the body inside the window: its resting y of 1 plus 74 is 75, which is below
    // the window's 74 rows, so nothing of it is left to see.
    p.set("pill_slide_offset", 74);
    EXPECT_EQ(p.part("pill_body")->y(), 75);
}

// Parts are 44 high, the body's height, and their elements sit in the vertical middle: a circle of
// 28 starts at (44 - 28) / 2 = 8 and a disc of 22 at 11. An element resized without moving its y
// breaks this.
TEST(PillWindow, PartGeometry) {
    struct Row {
        const char* name;
        int state;
        const char* part;
        const char* element;
        QRectF rect;  // relative to the part
    };
    const Row rows[] = {
        {"rec dot", 1, "pill_rec_dot", "pill_rec_dot_dot", {0, 17, 10, 10}},
        {"spinner ring", 2, "pill_spinner", "pill_spinner_ring", {0, 14, 16, 16}},
        {"spinner arc", 2, "pill_spinner", "pill_spinner_arc", {0, 14, 16, 16}},
        {"check disc", 3, "pill_done_check", "pill_done_check_disc", {0, 11, 22, 22}},
        {"check mark", 3, "pill_done_check", "pill_done_check_mark", {5, 16, 12, 12}},
        {"warning disc", 4, "pill_warning_badge", "pill_warning_badge_disc", {0, 11, 22, 22}},
        {"ai icon", 6, "pill_ai_icon", "pill_ai_icon_icon", {0, 13, 18, 18}},
        {"volume circle", 5, "pill_volume_button", "pill_volume_button_circle", {0, 8, 28, 28}},
        {"volume icon", 5, "pill_volume_button", "pill_volume_button_icon", {6, 14, 16, 16}},
        {"volume touch", 5, "pill_volume_button", "pill_volume_button_touch", {0, 8, 28, 28}},
        {"pause circle", 5, "pill_pause_button", "pill_pause_button_circle", {0, 8, 28, 28}},
        {"pause glyph", 5, "pill_pause_button", "pill_pause_button_glyph", {8, 16, 12, 12}},
        {"cancel cross", 5, "pill_cancel_button", "pill_cancel_button_cross", {9, 17, 10, 10}},
        {"cancel touch", 1, "pill_cancel_button", "pill_cancel_button_touch", {0, 8, 28, 28}},
        {"end spacer", 3, "pill_end_spacer", "pill_end_spacer", {0, 0, 4, 44}},
    };
    Pill p;
    ASSERT_TRUE(p.window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The action is left empty on purpose: in the pasted state the end spacer stands where the
        // action button would be, so with an action the last row would find no spacer.
        p.set_state(row.state, "Tekst");
        EXPECT_EQ(p.rect_in(row.part, row.element), row.rect);
        EXPECT_EQ(p.part(row.part)->height(), 44);
    }
}

TEST(PillWindow, WarningMarkIsCentredInItsDisc) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.set_state(4, "Nie słychać mikrofonu");
    QQuickItem* mark = p.part("pill_warning_badge_mark");
    ASSERT_TRUE(mark);
    // The mark's size comes from the font, so the expected place is computed from it. Rounding the
    // size up first gives the mark a whole size, and what is left of the disc's 22 is split
    // evenly.
    double w = std::ceil(mark->implicitWidth()), h = std::ceil(mark->implicitHeight());
    EXPECT_EQ(mark->width(), w);
    EXPECT_EQ(mark->height(), h);
    EXPECT_EQ(mark->x(), (22 - w) / 2);
    EXPECT_EQ(mark->y(), (22 - h) / 2);
    EXPECT_EQ(rgb(mark), "#ff8a80");
    // No settle here: the colour has to follow the theme in the same step, without a fade.
    p.h.set_dark(false);
    EXPECT_EQ(rgb(mark), "#c0392b");
}

TEST(PillWindow, BorderAndMarkColoursInBothThemes) {
    struct Row {
        const char* name;
        int state;
        const char* item;  // "" = the body's border
        const char* dark;
        const char* light;
    };
    const Row rows[] = {
        {"neutral border", 1, "", "#2a2f2a", "#d9dcd4"},
        {"pasted border", 3, "", "#3a4f17", "#cfe59a"},
        {"notice border", 4, "", "#5a2a26", "#f0c4be"},
        {"ai border", 6, "", "#3b3360", "#d5cdf7"},
        {"unknown state border", 9, "", "#2a2f2a", "#d9dcd4"},
        {"rec dot", 1, "pill_rec_dot_dot", "#ff5a4f", "#ff5a4f"},
        {"check disc", 3, "pill_done_check_disc", "#b4e925", "#8cc000"},
        {"warning disc", 4, "pill_warning_badge_disc", "#3a1a18", "#fde8e5"},
        {"chip", 6, "pill_model_chip_chip", "#1d1a2a", "#efebff"},
        {"chip label", 6, "pill_model_chip_label", "#c4b8ff", "#5a45c8"},
        {"ai icon", 6, "pill_ai_icon_icon", "#c4b8ff", "#5a45c8"},
        {"slider track", 5, "pill_volume_slider_track", "#2a2f2a", "#d9dcd4"},
        {"slider fill", 5, "pill_volume_slider_fill", "#b4e925", "#8cc000"},
        {"slider mark", 5, "pill_volume_slider_mark", "#4a514a", "#b9beb3"},
        {"slider knob", 5, "pill_volume_slider_knob", "#eef0ea", "#141613"},
        {"percent", 5, "pill_volume_percent_text", "#8f968d", "#5f665d"},
        {"timer", 1, "pill_timer_text", "#8f968d", "#5f665d"},
        {"cancel circle", 1, "pill_cancel_button_circle", "#1f231f", "#eef0ea"},
        {"action label", 3, "pill_action_button_label", "#dfe3dc", "#2a2e29"},
    };
    Pill p;
    ASSERT_TRUE(p.window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool dark : {true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            p.h.set_dark(dark);
            // A text, a model and an action are given in all rows, so that the chip and the action
            // button exist in the states that show them; the other states pass them over.
            p.set_state(row.state, "Tekst", "Model", "Cofnij");
            // The track, fill, knob and percentage exist only while the slider is open, so the
            // reading rows need it open and the rest need it closed again.
            p.set("pill_volume_open", row.state == 5);
            p.settle();
            QQuickItem* item = *row.item ? p.part(row.item) : p.part("pill_body");
            ASSERT_TRUE(item);
            // Three ways to the colour: an empty item name means the body's border, items whose
            // name ends in "_icon" carry theirs in a property spelled "colour", and the rest use
            // the usual "color". A new icon row has to keep that ending to be read correctly.
            std::string got = *row.item == 0                        ? rgb(border(item))
                              : QString(row.item).endsWith("_icon") ? rgb(item, "colour")
                                                                    : rgb(item);
            EXPECT_EQ(got, dark ? row.dark : row.light);
        }
    }
    // The body's own fill is checked once in each theme, in the state the last row left behind.
    p.h.set_dark(true);
    EXPECT_EQ(rgb(p.part("pill_body")), "#0f110f");
    p.h.set_dark(false);
    EXPECT_EQ(rgb(p.part("pill_body")), "#ffffff");
}

TEST(PillLevelMeter, BarHeightsFollowTheLevels) {
    Pill p;
    ASSERT_TRUE(p.window);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QVariantList levels = {0.0, -0.5, nan, 0.5, 1.0, 2.0, 0.25, 0, 0, 0, 0, 0.1};
    const double heights[] = {6, 6, 6, 11, 22, 44, 6, 6, 6, 6, 6, 6};
    p.set_state(1);
    p.set("pill_levels", levels);
    p.settle(120);  // past the bars' 70 ms animation
    QQuickItem* meter = p.part("pill_level_meter");
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->width(), 69);
    std::vector<QQuickItem*> bars;
    // The meter may have children that are not bars, so they are picked by name, and then sorted
    // by x because the order of the children is not what is being tested.
    for (QQuickItem* child : meter->childItems())
        if (child->objectName() == "pill_level_bar") bars.push_back(child);
    ASSERT_EQ(bars.size(), 12u);
    std::sort(bars.begin(), bars.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bars[i]->x(), 6 * i);
        QQuickItem* fill = find_item(bars[i], "pill_level_bar_fill");
        ASSERT_TRUE(fill);
        EXPECT_DOUBLE_EQ(fill->height(), heights[i]);
        // A bar grows from the middle both ways: at a height of 11 it starts at 16.5.
        EXPECT_DOUBLE_EQ(fill->y(), (44 - heights[i]) / 2);
        EXPECT_EQ(fill->width(), 3);
    }
    // A new model rebuilds every bar, even with the same values.
    QPointer<QQuickItem> old_bar = bars[0];
    p.set("pill_levels", levels);
    p.settle();
    // The guarded pointer turns null when its object is destroyed, which is the proof of the
    // rebuild. The plain pointers in `bars` dangle from here on and must not be used again.
    EXPECT_TRUE(old_bar.isNull());
    // An empty model keeps the meter with no width; the row still spaces around it.
    p.set("pill_levels", QVariantList{});
    p.settle();
    EXPECT_EQ(p.part("pill_level_meter")->width(), 0);
    int t = static_cast<int>(p.part("pill_timer")->width());
    // Both gaps around the empty meter still count, so the body is 96 plus the timer: the 165 of a
    // full meter less its 69.
    EXPECT_EQ(p.part("pill_body")->width(), 14 + 10 + 12 + 0 + 12 + t + 12 + 28 + 8);
}

// The arc is a quarter of a circle of radius 7 around (8, 8). At this clock it starts at 45
// degrees, 8 + 7 * 0.7071 = 12.9497 in both directions, and ends at x = 8 - 4.9497 = 3.0503. With
// a stroke of 2 it reaches 8 from the centre and just fits the 16 by 16 box.
TEST(PillSpinner, ArcFollowsTheClock) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.set_state(2, "Rozpoznaję…");
    QQuickItem* spinner = p.part("pill_spinner");
    QQuickItem* arc = p.part("pill_spinner_arc");
    ASSERT_TRUE(spinner && arc);
    // The path is read straight after the write, with no events handled in between, so no
    // animation step can move the clock away from 100.
    spinner->setProperty("clock", 100.0);
    EXPECT_EQ(path_of(arc).toStdString(), "M 12.949747 12.949747 A 7 7 0 0 1 3.0502524 12.949747");
    QObject* sp = shape_path(arc);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->property("strokeWidth").toDouble(), 2);
    EXPECT_EQ(sp->property("capStyle").toInt(), 0x20);  // round
    QQuickItem* ring = p.part("pill_spinner_ring");
    EXPECT_EQ(border(ring)->property("width").toInt(), 2);
    EXPECT_EQ(colour(ring), "#00000000");
    // It turns by itself, frame by frame.
    p.show();
    QString before = path_of(arc);
    QTest::qWait(150);
    EXPECT_NE(path_of(arc), before);
}

TEST(PillMessage, PulsesWhileRecognisingAndFadesToTheBodyColour) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.set_state(2, "Rozpoznaję…");
    QQuickItem* message = p.part("pill_message");
    QQuickItem* text = p.part("pill_message_text");
    ASSERT_TRUE(message && text);
    // The first colour is shown at once.
    bool bright = message->property("bright").toBool();
    EXPECT_EQ(rgb(text), bright ? "#f1f3ee" : "#8f968d");
    struct Row {
        double t;
        bool bright;
    };
    // The rows fit a cycle of 1440 ms, bright in its first half and dim in its second: 360 and
    // 1080 are the middles of the halves, and 1440 + 360 shows that the next cycle starts over.
    for (Row row : {Row{360, true}, Row{1080, false}, Row{100, true}, Row{800, false},
                    Row{1440 + 360, true}}) {
        SCOPED_TRACE(row.t);
        message->setProperty("clock", row.t);
        EXPECT_EQ(message->property("bright").toBool(), row.bright);
    }
    // Leaving state 2 keeps the part and fades it to text_body in 500 ms.
    p.set_state(3, "Wklejone");
    // The same object must survive the change of state. A new one would show its final colour at
    // once and there would be no fade to see; it is also what keeps `text` valid for the check
    // after the wait.
    EXPECT_EQ(p.part("pill_message"), message);
    p.settle(650);
    EXPECT_EQ(rgb(text), "#eef0ea");
    // A message created afresh shows its colour at once, here in the light theme.
    p.set_state(3, "");
    // The empty text just before removed the message, so the next one is created with the light
    // theme already set. Its text has to be looked up again, as the old pointer belongs to the
    // part that is gone.
    p.h.set_dark(false);
    p.set_state(3, "Wklejone");
    EXPECT_EQ(rgb(p.part("pill_message_text")), "#141613");
    EXPECT_EQ(p.part("pill_message_text")->property("font").value<QFont>().pixelSize(), 13);
}

TEST(PillModelChip, IsSixteenWiderThanTheName) {
    Pill p;
    ASSERT_TRUE(p.window);
    for (const char* name : {"Claude", "gemini-2.5-flash-lite-preview-06-17", "M"}) {
        SCOPED_TRACE(name);
        p.set_state(6, "Piszę…", name);
        int w = text_width(name, "Inter", 11, 400);
        // 8 on either side of the name. The long name in the list shows that the chip follows its
        // text and does not cut it short.
        EXPECT_EQ(p.part("pill_model_chip")->width(), w + 16);
        EXPECT_EQ(p.rect_in("pill_model_chip", "pill_model_chip_chip"), QRectF(0, 12, w + 16, 20));
        EXPECT_EQ(p.part("pill_model_chip_label")->x(), 8);
    }
}

TEST(PillActionButton, IsItsLabelPlusTwentyFourAndSignals) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.show();
    // The signal is declared in QML and has no C++ member to point at, so the spy takes it by its
    // signature. It is attached before the loop and counts over both labels: one click each, 2 at
    // the end.
    QSignalSpy spy(p.window.get(), SIGNAL(pill_action_clicked()));
    for (const char* label : {"Cofnij", "Sprawdź"}) {
        SCOPED_TRACE(label);
        p.set_state(4, "Nie słychać mikrofonu", "", label);
        int tw = text_width(label, "Inter", 12, 500);
        // 12 on either side of the label. The capsule is as wide as the part and 28 high, in the
        // middle of its 44.
        EXPECT_EQ(p.part("pill_action_button")->width(), tw + 24);
        EXPECT_EQ(p.rect_in("pill_action_button", "pill_action_button_capsule"),
                  QRectF(0, 8, tw + 24, 28));
        EXPECT_EQ(p.part("pill_action_button_label")->x(), 12);
        QQuickItem* touch = p.part("pill_action_button_touch");
        QTest::mouseClick(p.window.get(), Qt::LeftButton, {}, qmltest::centre(touch));
        p.settle();
    }
    EXPECT_EQ(spy.count(), 2);
}

TEST(PillButtons, HoverFillAndSignals) {
    struct Row {
        const char* name;
        int state;
        const char* touch;
        const char* circle;
        const char* signal;
    };
    const Row rows[] = {
        {"pause", 5, "pill_pause_button_touch", "pill_pause_button_circle",
         SIGNAL(pill_pause_clicked())},
        {"cancel while recording", 1, "pill_cancel_button_touch", "pill_cancel_button_circle",
         SIGNAL(pill_cancel_clicked())},
        {"cancel while reading", 5, "pill_cancel_button_touch", "pill_cancel_button_circle",
         SIGNAL(pill_cancel_clicked())},
        {"action", 3, "pill_action_button_touch", "pill_action_button_capsule",
         SIGNAL(pill_action_clicked())},
    };
    Pill p;
    ASSERT_TRUE(p.window);
    p.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.set_state(row.state, "Tekst", "", "Cofnij");
        // A new spy for each row, so the count is that of this row's single click.
        QSignalSpy spy(p.window.get(), row.signal);
        QQuickItem* touch = p.part(row.touch);
        ASSERT_TRUE(touch);
        // A corner below the body, which ends at y = 45. The cancel button is tested in two
        // states, so the pointer may still rest over it from an earlier row; without this move the
        // fill at rest would be read as hovered.
        QTest::mouseMove(p.window.get(), QPoint(2, 70));
        p.settle();
        EXPECT_EQ(rgb(p.part(row.circle)), "#1f231f");
        QTest::mouseMove(p.window.get(), qmltest::centre(touch));
        p.settle();
        EXPECT_EQ(rgb(p.part(row.circle)), "#2a2f2a");
        QTest::mouseClick(p.window.get(), Qt::LeftButton, {}, qmltest::centre(touch));
        p.settle();
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST(PillPauseButton, GlyphFollowsPaused) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.set_state(5, "Czytam tekst");
    QQuickItem* glyph = p.part("pill_pause_button_glyph");
    ASSERT_TRUE(glyph);
    EXPECT_EQ(path_of(glyph).toStdString(), "M 3.5 2 L 3.5 10 M 8.5 2 L 8.5 10");
    EXPECT_DOUBLE_EQ(glyph->property("stroke_width").toDouble(), 2.2);
    EXPECT_EQ(colour(glyph, "fill_colour"), "#00000000");
    EXPECT_EQ(shape_path(glyph)->property("capStyle").toInt(), 0x00);  // flat
    // From here the glyph is a filled triangle, not two stroked lines, so the path, the fill and
    // the stroke have to change together.
    p.set("pill_paused", true);
    EXPECT_EQ(path_of(glyph).toStdString(), "M 3 1.5 L 10.5 6 L 3 10.5 Z");
    EXPECT_DOUBLE_EQ(glyph->property("stroke_width").toDouble(), 0);
    EXPECT_EQ(rgb(glyph, "fill_colour"), "#a3a9a1");
    // Qt's shapes leave the stroke out only for a negative width, so the item's stroke width of 0
    // has to arrive at the path as a negative number.
    EXPECT_LT(shape_path(glyph)->property("strokeWidth").toDouble(), 0);  // no outline drawn
}

// A wheel event moves the volume by one step of 0.05 whatever its size: -15 lowers it as much as
// -120. Only a positive vertical delta raises it; a horizontal one lowers it in either direction.
// The result stays between 0 and 1.5, and the signal is sent once even when the volume is already
// at the limit.
TEST(PillVolume, WheelOverTheButtonAndTheSlider) {
    struct Row {
        const char* name;
        const char* target;
        double start;
        int dx, dy;
        float expected;
    };
    const Row rows[] = {
        {"button up", "pill_volume_button_touch", 1.0, 0, 120, 1.05f},
        {"button down", "pill_volume_button_touch", 1.0, 0, -120, 0.95f},
        {"button horizontal lowers", "pill_volume_button_touch", 1.0, 120, 0, 0.95f},
        {"button up at the top", "pill_volume_button_touch", 1.5, 0, 120, 1.5f},
        {"button down at zero", "pill_volume_button_touch", 0.0, 0, -120, 0.0f},
        {"button up from zero", "pill_volume_button_touch", 0.0, 0, 120, 0.05f},
        {"slider up", "pill_volume_slider_touch", 0.8, 0, 120, 0.85f},
        {"slider down", "pill_volume_slider_touch", 0.8, 0, -15, 0.75f},
        {"slider horizontal lowers", "pill_volume_slider_touch", 0.8, -120, 0, 0.75f},
        {"slider up at the top", "pill_volume_slider_touch", 1.5, 0, 120, 1.5f},
    };
    Pill p;
    ASSERT_TRUE(p.window);
    p.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.set_state(5, "Czytam tekst");
        // The slider's touch area exists only while the slider is open. The button rows close it
        // again, so that they run without it.
        p.set("pill_volume_open", QString(row.target).startsWith("pill_volume_slider"));
        p.set("pill_volume", row.start);
        p.settle();
        QSignalSpy spy(p.window.get(), SIGNAL(pill_volume_changed(double)));
        QQuickItem* target = p.part(row.target);
        ASSERT_TRUE(target);
        p.wheel(target, row.dx, row.dy);
        // Compared as floats, because adding 0.05 to a double can leave an error in the last
        // digits that would fail an exact comparison.
        EXPECT_EQ(static_cast<float>(p.get("pill_volume").toDouble()), row.expected);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(static_cast<float>(spy[0][0].toDouble()), row.expected);
    }
}

TEST(PillVolume, SliderPressAndDrag) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.show();
    p.set_state(5, "Czytam tekst");
    p.set("pill_volume_open", true);
    p.settle();
    QQuickItem* touch = p.part("pill_volume_slider_touch");
    ASSERT_TRUE(touch);
    QSignalSpy spy(p.window.get(), SIGNAL(pill_volume_changed(double)));
    // Turns an x measured from the left edge of the touch area into a point of the window; x may
    // lie outside the area, which the drags below use.
    auto at = [&](double x) { return touch->mapToScene(QPointF(x, 14)).toPoint(); };
    QTest::mousePress(p.window.get(), Qt::LeftButton, {}, at(0));
    p.settle();
    EXPECT_EQ(p.get("pill_volume").toDouble(), 0.0);
    EXPECT_EQ(p.text_of("pill_volume_percent_text"), "0%");
    EXPECT_EQ(spy.count(), 1);
    // 300 is far past the right end. The pressed area keeps receiving the pointer out there, and
    // the volume stops at 1.5; the move to -50 checks the same at 0.
    QTest::mouseMove(p.window.get(), at(300));
    p.settle();
    EXPECT_EQ(p.get("pill_volume").toDouble(), 1.5);
    EXPECT_EQ(p.text_of("pill_volume_percent_text"), "150%");
    EXPECT_EQ(spy.count(), 3);  // a move while pressed runs the update twice
    QTest::mouseMove(p.window.get(), at(-50));
    p.settle();
    EXPECT_EQ(p.get("pill_volume").toDouble(), 0.0);
    QTest::mouseRelease(p.window.get(), Qt::LeftButton, {}, at(-50));
    p.settle();
    // The count is taken after the release instead of being written as a number, so the check
    // below does not depend on how many updates the drag itself made.
    int after_release = spy.count();
    QTest::mouseMove(p.window.get(), at(60));
    p.settle();
    EXPECT_EQ(spy.count(), after_release);  // a move without a press does nothing
    QTest::mouseClick(p.window.get(), Qt::LeftButton, {}, at(87));
    p.settle();
    // The track is 130 wide for a range of 1.5, so 87 / 130 * 1.5 is about 1.004, within the
    // tolerance and shown as 100%.
    EXPECT_NEAR(p.get("pill_volume").toDouble(), 1.0, 0.01);
    EXPECT_EQ(p.text_of("pill_volume_percent_text"), "100%");
}

// A volume set from outside is displayed as it is: 2.0 reads 200% and draws a fill longer than the
// track, though the wheel and the slider stop at 1.5. The float nearest 0.01 is slightly less than
// 0.01 as a double, so the percentage has to be rounded, not cut off, to read 1%. At that volume
// the icon is already the mute one, while at 0.05 it is the speaker.
TEST(PillVolume, DisplayOfASetVolume) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.set_state(5, "Czytam tekst");
    p.set("pill_volume_open", true);
    struct Row {
        const char* name;
        double volume;
        const char* percent;
        const char* icon;
    };
    const Row rows[] = {
        {"eighty", 0.8, "80%", "speaker1"},
        {"zero", 0.0, "0%", "mute"},
        {"one step", 0.05, "5%", "speaker1"},
        {"the float nearest 0.01", static_cast<double>(0.01f), "1%", "mute"},
        {"above the top", 2.0, "200%", "speaker1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        p.set("pill_volume", row.volume);
        p.settle();
        EXPECT_EQ(p.text_of("pill_volume_percent_text"), row.percent);
        EXPECT_EQ(p.part("pill_volume_button_icon")->property("name").toString().toStdString(),
                  row.icon);
        // The fill is the volume's share of 1.5 on a track of 130: 0.8 gives 69.33. The knob
        // starts 7 before the end of the fill, at 62.33, and so at -7 when the volume is zero.
        EXPECT_NEAR(p.part("pill_volume_slider_fill")->width(), row.volume / 1.5 * 130, 1e-4);
        EXPECT_NEAR(p.part("pill_volume_slider_knob")->x(), row.volume / 1.5 * 130 - 7, 1e-4);
    }
    p.set("pill_volume", 0.8);
    EXPECT_NEAR(p.part("pill_volume_slider_fill")->width(), 69.33, 0.01);
    EXPECT_NEAR(p.part("pill_volume_slider_knob")->x(), 62.33, 0.01);
    EXPECT_GE(p.part("pill_volume_percent")->width(), 36);
}

TEST(PillVolume, ButtonClickTogglesTheSlider) {
    Pill p;
    ASSERT_TRUE(p.window);
    p.show();
    p.set_state(5, "Czytam tekst");
    QSignalSpy spy(p.window.get(), SIGNAL(pill_volume_changed(double)));
    QQuickItem* circle = p.part("pill_volume_button_circle");
    // Checked with the alpha, since closed and without the pointer the circle must be fully clear
    // and not merely dark.
    EXPECT_EQ(colour(circle), "#00000000");
    QTest::mouseClick(p.window.get(), Qt::LeftButton, {},
                      qmltest::centre(p.part("pill_volume_button_touch")));
    p.settle();
    EXPECT_TRUE(p.get("pill_volume_open").toBool());
    EXPECT_TRUE(p.part("pill_volume_slider"));
    // The slider takes the message's place in the row, and the second click brings the message
    // back.
    EXPECT_FALSE(p.part("pill_message"));
    EXPECT_EQ(rgb(p.part("pill_volume_button_circle")), "#1f231f");
    QTest::mouseClick(p.window.get(), Qt::LeftButton, {},
                      qmltest::centre(p.part("pill_volume_button_touch")));
    p.settle();
    EXPECT_FALSE(p.get("pill_volume_open").toBool());
    EXPECT_TRUE(p.part("pill_message"));
    EXPECT_EQ(rgb(p.part("pill_volume_button_circle")), "#1a1d1a");  // still hovered
    // Opening and closing the slider must not count as a change of volume.
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
