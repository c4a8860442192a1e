// needs: qml ui
// The settings page on the real main_window: its layout across window widths, the theme cards,
// the hotkey capture with the voice controller's answers, the hotkey mode, the behaviour
// switches with the autostart entry, the update controls with a release feed on loopback, and
// the provider rows with their editor, keys and model lists, all through real mouse and key
// events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QQmlEngine>
#include <QPointer>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <unistd.h>

#include "actions/update_actions.h"
#include "bridge/globals.h"
#include "desktop/hotkey_path.h"
#include "desktop/tray.h"
#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "https_site.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "page_fixture.h"
#include "platform/credential_store.h"
#include "records/api_keys.h"
#include "qml_util.h"

namespace {

namespace fs = std::filesystem;
using pagetest::PageFixture;
using qmltest::find_all;
using qmltest::find_item;
using qmltest::rgb;

// The settings page's place in the window's current_page; the catalog page opened from here is 7.
constexpr int kSettings = 6;
// Provider places in the default settings.
constexpr int kBuiltin = 0, kLocal = 1, kCustom = 5;

// Gives the item that moves when the view scrolls, or null while the settings page is not shown.
QQuickItem* content_of(PageFixture& f) {
    QQuickItem* view = f.item("settings_scroll");
    return view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
}

// The item's rectangle in the scroll view's content.
QRectF in_content(PageFixture& f, QQuickItem* item) {
    // Measured against the moving content, a position does not change with scrolling, so expected
    // coordinates hold wherever the view stands. The item must not be null.
    return item->mapRectToItem(content_of(f), QRectF(0, 0, item->width(), item->height()));
}

std::string str_of(QQuickItem* item, const char* property) {
    return item ? item->property(property).toString().toStdString() : "<none>";
}

// The chip texts of the two hotkey rows, in order.
std::vector<std::string> chip_texts(PageFixture& f) {
    std::vector<std::string> out;
    for (QQuickItem* row : f.items("hotkey_row"))
        out.push_back(str_of(find_item(row, "hotkey_row_chip"), "text"));
    return out;
}

std::vector<bool> chips_selected(PageFixture& f) {
    std::vector<bool> out;
    for (QQuickItem* chip : f.items("hotkey_mode_option"))
        out.push_back(chip->property("selected").toBool());
    return out;
}

// Looks the row up afresh on each call, because saves and tests rebuild the rows and delete the
// old items. A place past the end gives null; a negative one must not be passed.
QQuickItem* provider_row(PageFixture& f, int place) {
    auto rows = f.items("provider_row");
    return place < rows.size() ? rows[place] : nullptr;
}

// A field is a frame around the real input. The focus, the text and the caret belong to the inner
// item, so that one is returned.
QQuickItem* field_input(QQuickItem* row, const char* part) {
    QQuickItem* field = row ? find_item(row, part) : nullptr;
    return field ? find_item(field, "text_field_input") : nullptr;
}

// Clicks into a text field of a provider row and types.
void type_into(PageFixture& f, int place, const char* part, const QString& text) {
    QQuickItem* input = field_input(provider_row(f, place), part);
    // An ASSERT in a helper returns from the helper alone; the calling test carries on after it.
    ASSERT_NE(input, nullptr) << part;
    // The click gives the field the focus. Text already there is not cleared, so a test that wants
    // to replace it has to select it first.
    f.click(input);
    f.type(text);
}

QQuickItem* row_button(PageFixture& f, int place, const char* name) {
    QQuickItem* row = provider_row(f, place);
    return row ? find_item(row, name) : nullptr;
}

std::string row_note(PageFixture& f, int place) {
    QQuickItem* row = provider_row(f, place);
    return row ? str_of(row, "note") : "<none>";
}

// A voice controller on the fixture's state whose UI side is the program's.
struct Controller {
    qorv::VoiceController controller;
    // The controller receives a pointer into the fixture's state, so the fixture must outlive it.
    // Declaring it after the fixture, as the capture test does, gives that order.
    explicit Controller(PageFixture& f) : controller(deps(f)) {}
    static qorv::ControllerDeps deps(PageFixture& f) {
        qorv::ControllerDeps d;
        d.settings = std::make_shared<qorv::AppControllerSettings>(f.state);
        d.ui = qorv_ui::make_controller_ui(f.wiring.pill, f.wiring.main, f.state, f.wiring.steps,
                                           f.wiring.steps.refresh_modes_and_hotkeys);
        d.generation = &f.state->dictation_generation;
        return d;
    }
};

// The cards share what is left of the window after the 230 beside the page, margins of 36 on both
// sides and two gaps of 14. At 1330 that is 1330 - 230 - 72 - 28 = 1000, split 27, 42 and 31
// percent into 270, 420 and 310. At 1430 the same shares of 1100 give 297, 462 and 341.
TEST(SettingsPage, CardsFollowTheWindowWidthAndStandEquallyTall) {
    struct Case {
        int width;
        double widths[3];
    };
    for (const Case& c : {Case{1330, {270, 420, 310}}, Case{1430, {297, 462, 341}}}) {
        SCOPED_TRACE(c.width);
        PageFixture f({.page = kSettings, .width = c.width, .height = 900});
        ASSERT_TRUE(f.ready());
        const char* names[] = {"appearance_card", "hotkeys_card", "behaviour_card"};
        // Starts at the left margin and moves on by each card's expected width plus the gap, so an
        // error in one card is not carried into the expected place of the next.
        double x = 36;
        std::vector<QRectF> cards;
        for (int i = 0; i < 3; ++i) {
            QQuickItem* card = f.item(names[i]);
            ASSERT_NE(card, nullptr) << names[i];
            QRectF r = in_content(f, card);
            EXPECT_NEAR(r.x(), x, 0.01) << names[i];
            EXPECT_NEAR(r.width(), c.widths[i], 0.01) << names[i];
            x += c.widths[i] + 14;
            cards.push_back(r);
        }
        EXPECT_DOUBLE_EQ(cards[0].height(), cards[1].height());
        EXPECT_DOUBLE_EQ(cards[1].height(), cards[2].height());
        // The row starts below the top margin of 30, the header and a gap of 16; the header's
        // height is measured because it depends on the font.
        EXPECT_NEAR(cards[0].y(), 30 + f.item("page_header")->height() + 16, 0.01);
        QRectF button = in_content(f, f.item("catalog_button"));
        // The button is held at the bottom of the stretched card, 20 above its edge, and fills the
        // width between two paddings of 20: 310 - 40 = 270 in the narrower case.
        EXPECT_NEAR(cards[2].bottom() - button.bottom(), 20, 0.01);
        EXPECT_NEAR(button.width(), c.widths[2] - 40, 0.01);
        // The providers card spans the column below the row; its rows are content width − 112.
        QRectF providers = in_content(f, f.item("providers_card"));
        EXPECT_NEAR(providers.x(), 36, 0.01);
        // The full content width, 1330 - 230 - 72 = 1028. The rows inside lose another 20 on each
        // side, which is the 112 in the check below.
        EXPECT_NEAR(providers.width(), c.width - 230 - 72, 0.01);
        EXPECT_NEAR(providers.y(), cards[0].bottom() + 16, 0.01);
        EXPECT_NEAR(provider_row(f, 0)->width(), c.width - 230 - 112, 0.01);
    }
}

// At 980 the content is 980 - 230 - 72 = 678 wide. The card row shrinks to that, but the providers
// card needs at least 40 + 626 + 168 = 834, so it alone makes the view scroll sideways.
TEST(SettingsPage, NarrowWindowScrollsSidewaysWhileTheCardRowFits) {
    PageFixture f({.page = kSettings, .width = 980, .height = 700});
    ASSERT_TRUE(f.ready());
    QQuickItem* view = f.item("settings_scroll");
    ASSERT_NE(view, nullptr);
    EXPECT_NEAR(f.item("settings_card_row")->width(), 678, 0.01);
    EXPECT_GT(view->property("contentWidth").toDouble(), view->width());
    // The providers card keeps its fixed columns and the builtin row's one-line note.
    EXPECT_GE(f.item("providers_card")->width(), 40 + 626 + 168);
    int horizontal = 0, vertical = 0;
    for (QQuickItem* bar : f.items("scroll_bar")) {
        // A bar's size is the share of the content in view, so a size below 1 means there is
        // something to scroll. A bar that exists but has nothing to do is not counted.
        const bool on = bar->isVisible() && bar->property("size").toDouble() < 1.0;
        if (bar->property("orientation").toInt() == Qt::Horizontal)
            horizontal += on;
        else
            vertical += on;
    }
    EXPECT_EQ(horizontal, 1);
    EXPECT_EQ(vertical, 1);

    // A wide window needs no sideways bar.
    f.main->resize(1500, 700);
    f.settle();
    // Once there is room the content is exactly as wide as the view, so sideways scrolling is gone
    // and not merely hidden.
    EXPECT_DOUBLE_EQ(view->property("contentWidth").toDouble(), view->width());
}

TEST(SettingsPage, ARevisitStartsAtTheTop) {
    PageFixture f({.page = kSettings, .width = 1240, .height = 620});
    ASSERT_TRUE(f.ready());
    QQuickItem* view = f.item("settings_scroll");
    // Without this the page might fit the window, and the scroll position set next would prove
    // nothing.
    ASSERT_GT(view->property("contentHeight").toDouble(), view->height());
    view->setProperty("contentY", 200);
    view->setProperty("contentX", 0);
    f.set_page(0);
    f.set_page(kSettings);
    // The view is looked up again, since leaving the page may have destroyed the one held before.
    view = f.item("settings_scroll");
    EXPECT_EQ(view->property("contentY").toDouble(), 0);
    EXPECT_EQ(view->property("contentX").toDouble(), 0);
}

TEST(SettingsPage, ThemeCardSwitchesBothWindowsAndFollowsTheTray) {
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    ASSERT_NE(qmlEngine(f.main), nullptr);
    // Both windows must live in one QML engine, because the theme object is fetched per engine.
    // With two engines a click in one window would leave the other in its old colours.
    ASSERT_EQ(qmlEngine(f.pill), qmlEngine(f.main));
    QObject* theme = qorv_ui::theme(*qmlEngine(f.main));
    ASSERT_NE(theme, nullptr);
    auto toggled = f.spy("theme_toggled");
    auto cards = f.items("theme_option_row");
    ASSERT_EQ(cards.size(), 2);
    // Reads both border widths at the moment of the call; a border of 2 marks the active theme and
    // 1 the other.
    auto borders = [&] {
        return std::vector<double>{qmltest::border_width(cards[0]),
                                   qmltest::border_width(cards[1])};
    };
    EXPECT_EQ(borders(), (std::vector<double>{2, 1}));
    // The previews keep their own colours whatever theme is active.
    EXPECT_EQ(rgb(find_item(cards[0], "theme_option_preview"), "color"), "#0b0c0b");
    EXPECT_EQ(rgb(find_item(cards[1], "theme_option_preview"), "color"), "#f4f5f1");

    f.click(cards[1]);
    // One click has to reach four places: the shared theme object, the window's own property, the
    // signal with its new value, and the settings file.
    EXPECT_FALSE(theme->property("dark").toBool());
    EXPECT_FALSE(f.main->property("dark").toBool());
    ASSERT_EQ(toggled->count(), 1);
    EXPECT_FALSE(toggled->at(0).at(0).toBool());
    EXPECT_FALSE(f.saved_settings().dark);
    EXPECT_EQ(borders(), (std::vector<double>{1, 2}));
    // The card itself takes the light theme's colour, while the dark preview inside it keeps its
    // own.
    EXPECT_EQ(rgb(cards[0], "color"), "#fafbf8");
    EXPECT_EQ(rgb(find_item(cards[0], "theme_option_preview"), "color"), "#0b0c0b");

    // The tray's theme item flips it back; the highlight follows without a callback.
    qorv_ui::apply_tray_item(qorv_ui::TrayContext{.main = f.wiring.main,
                                                  .pill = f.wiring.pill,
                                                  .state = f.state,
                                                  .port = {},
                                                  .save = f.wiring.save,
                                                  .refresh_dashboard = {}},
                             "theme");
    f.settle();
    EXPECT_TRUE(theme->property("dark").toBool());
    EXPECT_EQ(borders(), (std::vector<double>{2, 1}));
    // The count is still that of the click. A change that comes from the tray must not be reported
    // back as if the user had made it on the page.
    EXPECT_EQ(toggled->count(), 1);
}

// Slot 1 is the dictation hotkey and slot 100 the reading one; 0 means no capture. The slot lives
// twice, as a window property and as the process-wide qorv::capture_slot, and the page has to keep
// both in step.
TEST(SettingsPage, HotkeyCaptureMovesAndEndsThroughTheController) {
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    // Declared after the fixture, so it is destroyed before the state it points into.
    Controller c(f);
    auto capture = f.spy("hotkey_capture");
    const std::vector<std::string> labels{"Ctrl + Space", "Ctrl + Shift"};
    ASSERT_EQ(chip_texts(f), labels);
    auto rows = f.items("hotkey_row");
    ASSERT_EQ(rows.size(), 2);

    f.click(find_item(rows[0], "hotkey_row_chip"));
    EXPECT_EQ(f.main->property("capture_slot").toInt(), 1);
    EXPECT_EQ(chip_texts(f), (std::vector<std::string>{"Naciśnij…", "Ctrl + Shift"}));
    EXPECT_TRUE(find_item(rows[0], "hotkey_row_chip")->property("selected").toBool());
    EXPECT_EQ(qorv::capture_slot.load(), 1);

    // The other chip takes the capture over.
    f.click(find_item(rows[1], "hotkey_row_chip"));
    EXPECT_EQ(f.main->property("capture_slot").toInt(), 100);
    EXPECT_EQ(chip_texts(f), (std::vector<std::string>{"Ctrl + Space", "Naciśnij…"}));
    // Moving the capture gives one more signal with the new slot, not an extra one for ending the
    // old.
    ASSERT_EQ(capture->count(), 2);
    EXPECT_EQ(capture->at(0).at(0).toInt(), 1);
    EXPECT_EQ(capture->at(1).at(0).toInt(), 100);

    // A combination the dictation hotkey holds is refused: the old label and an amber notice.
    EXPECT_EQ(f.item("hotkey_notice_line"), nullptr);
    // Hands the controller the event that a key press would cause. Ctrl with key 0x20 is Ctrl +
    // Space, already held by dictation, so slot 100 may not have it.
    c.controller.handle(
        qorv::hotkey_event::Captured{.slot = 100, .binding = {.ctrl = true, .key = 0x20}});
    // The answer reaches the window some time after the call, so the test waits for the notice
    // before it looks at the labels.
    ASSERT_TRUE(f.wait_until([&] { return f.item("hotkey_notice_line") != nullptr; }));
    f.settle();
    EXPECT_EQ(f.main->property("capture_slot").toInt(), 0);
    EXPECT_EQ(chip_texts(f), labels);
    QQuickItem* notice = f.item("hotkey_notice_line");
    // The notice's text item is the first child of its line.
    QQuickItem* notice_text = notice->childItems().value(0);
    ASSERT_NE(notice_text, nullptr);
    EXPECT_EQ(str_of(notice_text, "text"), "Skrót Ctrl + Space jest już używany. Wybierz inny.");
    EXPECT_EQ(rgb(notice_text, "color"), "#ffc27a");

    // The next click empties it; Escape then ends the capture without a notice.
    f.click(find_item(rows[0], "hotkey_row_chip"));
    EXPECT_EQ(f.item("hotkey_notice_line"), nullptr);
    c.controller.handle(qorv::hotkey_event::CaptureCancelled{.slot = 1});
    ASSERT_TRUE(f.wait_until([&] { return f.main->property("capture_slot").toInt() == 0; }));
    f.settle();
    EXPECT_EQ(chip_texts(f), labels);
    EXPECT_EQ(f.item("hotkey_notice_line"), nullptr);
    // The variable belongs to the process and outlives the fixture, so it is put back for the
    // tests that run afterwards.
    qorv::capture_slot.store(0);
}

TEST(SettingsPage, DefaultHotkeysReturnMidCapture) {
    // The inputs are changed before the window is built. The first mode's binding and dictate_key
    // get the same combination, so the row shows it whichever of the two it reads.
    PageFixture f({.page = kSettings, .inputs = [](qorv::AppStateInputs& in) {
                       in.settings.modes[0].binding = {.ctrl = true, .alt = true, .key = 'K'};
                       in.settings.dictate_key = in.settings.modes[0].binding;
                       in.settings.read_key = {.ctrl = true, .shift = true, .key = 'R'};
                   }});
    ASSERT_TRUE(f.ready());
    ASSERT_EQ(chip_texts(f), (std::vector<std::string>{"Ctrl + Alt + K", "Ctrl + Shift + R"}));
    f.click(find_item(f.items("hotkey_row")[0], "hotkey_row_chip"));
    ASSERT_EQ(f.main->property("capture_slot").toInt(), 1);
    QQuickItem* link = f.item("restore_hotkeys_link");
    f.hover(link);
    EXPECT_EQ(rgb(link, "color"), "#eef0ea");
    // Restoring the defaults during a capture also has to end the capture, in the window and in
    // the process-wide slot; otherwise the next key press would overwrite a hotkey just restored.
    f.click(link);
    EXPECT_EQ(chip_texts(f), (std::vector<std::string>{"Ctrl + Space", "Ctrl + Shift"}));
    EXPECT_EQ(f.main->property("capture_slot").toInt(), 0);
    EXPECT_EQ(qorv::capture_slot.load(), 0);
    // The default reading hotkey is Ctrl + Shift with no main key, which is stored as key 0.
    EXPECT_EQ(f.saved_settings().read_key.key, 0u);
}

TEST(SettingsPage, ModeChipsFollowAndStoreTheDictateMode) {
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    auto changed = f.spy("dictate_mode_changed");
    EXPECT_EQ(chips_selected(f), (std::vector<bool>{true, false, false}));
    auto chips = f.items("hotkey_mode_option");
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(str_of(find_item(chips[1], "hotkey_mode_option_label"), "text"), "Trzymaj");
    f.click(chips[1]);
    // The chips work as a group: choosing one clears the others, and the number of the chosen chip
    // is what the window, the signal and the file receive.
    EXPECT_EQ(chips_selected(f), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(f.main->property("dictate_mode").toInt(), 1);
    ASSERT_EQ(changed->count(), 1);
    EXPECT_EQ(changed->at(0).at(0).toInt(), 1);
    EXPECT_EQ(f.saved_settings().dictate_mode, 1);
    // A value from an edited file selects nothing; the link still follows the window.
    f.main->setProperty("dictate_mode", 5);
    f.settle();
    EXPECT_EQ(chips_selected(f), (std::vector<bool>{false, false, false}));
    f.main->setProperty("dictate_mode", 2);
    f.settle();
    EXPECT_EQ(chips_selected(f), (std::vector<bool>{false, false, true}));
    // Neither of the two changes made from outside gave a signal, so the count is still that of
    // the click.
    EXPECT_EQ(changed->count(), 1);
}

TEST(SettingsPage, ModeChipsStayInsideTheHotkeysCard) {
    // Short of room the chips wrap under each other, flush right, and the card grows to hold them.
    struct Case {
        int width;
        int lines;
    };
    for (const Case& c : {Case{980, 2}, Case{1330, 1}}) {
        SCOPED_TRACE(c.width);
        PageFixture f({.page = kSettings, .width = c.width, .height = 900});
        ASSERT_TRUE(f.ready());
        // The card's rectangle less its padding of 20 on each side, the area the chips may use.
        const QRectF inner = in_content(f, f.item("hotkeys_card")).adjusted(20, 20, -20, -20);
        auto chips = f.items("hotkey_mode_option");
        ASSERT_EQ(chips.size(), 3);
        // Chips on one line share the same top, so the number of different tops is the number of
        // lines.
        std::set<double> tops;
        double right = 0, bottom = 0;
        for (QQuickItem* chip : chips) {
            const QRectF r = in_content(f, chip);
            EXPECT_GE(r.left(), inner.left() - 0.01);
            EXPECT_LE(r.right(), inner.right() + 0.01);
            tops.insert(r.top());
            right = std::max(right, r.right());
            bottom = std::max(bottom, r.bottom());
        }
        EXPECT_EQ(int(tops.size()), c.lines);
        // The rightmost chip touches the inner edge in both layouts, which is what flush right
        // means here.
        EXPECT_NEAR(right, inner.right(), 0.01);
        // The spacing is 6 either way: between neighbours on one line, or between the first chip
        // and the last one below it when they wrap.
        if (c.lines == 1) {
            EXPECT_NEAR(in_content(f, chips[1]).left(), in_content(f, chips[0]).right() + 6, 0.01);
            EXPECT_NEAR(in_content(f, chips[2]).left(), in_content(f, chips[1]).right() + 6, 0.01);
        } else {
            EXPECT_NEAR(in_content(f, chips[2]).top(), in_content(f, chips[0]).bottom() + 6, 0.01);
        }
        const QRectF help = in_content(f, f.item("hotkeys_help"));
        // The help text follows the lowest chip by at least 12, so a second line of chips pushes
        // it down, and the check below it makes sure that the card has grown with it.
        EXPECT_GE(help.top(), bottom + 12 - 0.01);
        EXPECT_LE(help.bottom(), inner.bottom() + 0.01);
        // The last chip takes the click, wherever it went.
        f.click(chips[2]);
        EXPECT_EQ(f.main->property("dictate_mode").toInt(), 2);
        EXPECT_EQ(chips_selected(f), (std::vector<bool>{false, false, true}));
    }
}

// Offline: the update and GPU handlers answer without a request.
void offline(qorv::AppStateInputs& in) { in.settings.offline = true; }

// The tests click the track inside a switch, so the control itself is tried and not the label next
// to it.
QQuickItem* track_of(PageFixture& f, const char* name) {
    QQuickItem* sw = f.item(name);
    return sw ? find_item(sw, "toggle_switch_track") : nullptr;
}

// XDG_CONFIG_HOME pointed elsewhere for as long as it lives, then back to the session's.
struct ConfigHome {
    // Read when the object is made, before point_at can change the variable. Unset and empty are
    // treated alike, as the XDG rules do, so an empty value is restored by unsetting it.
    const std::string old = testutil::env_or_empty("XDG_CONFIG_HOME");
    void point_at(const fs::path& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
    ~ConfigHome() {
        if (old.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", old.c_str(), 1);
    }
};

TEST(SettingsPage, AutostartSwitchShowsWhatTheSystemHolds) {
    testutil::LogCapture logs;
    ConfigHome home;
    testutil::TempDir config;
    // Set before the fixture is built, so nothing the window does at the start touches the real
    // autostart folder.
    home.point_at(config.path());
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    auto toggled = f.spy("autostart_toggled");
    QQuickItem* sw = f.item("autostart_switch");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(str_of(find_item(sw, "toggle_switch_label"), "text"), "Uruchamiaj z systemem");
    const fs::path entry = config.path() / "autostart" / "qorv-voice.desktop";
    // A click, then the system's answer: the entry on disk, and the window told what it holds.
    auto flip = [&](const char* answer) {
        // The log keeps the answers to earlier clicks. Waiting for the count to grow, not just for
        // a match, makes sure that the line read below belongs to this click.
        const std::size_t answers = logs.matching("the autostart entry is ").size();
        f.click(track_of(f, "autostart_switch"));
        EXPECT_TRUE(f.wait_until(
            [&] { return logs.matching("the autostart entry is ").size() > answers; }));
        f.settle();
        EXPECT_NE(logs.matching("the autostart entry is ")
                      .back()
                      .find(std::string("autostart entry is ") + answer),
                  std::string::npos);
    };

    flip("set");
    // The switch is checked against the disk as well, so it cannot pass by echoing the click.
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(sw->property("on").toBool());
    EXPECT_TRUE(f.main->property("autostart").toBool());
    flip("missing");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(sw->property("on").toBool());

    // A file where the folder must be: the entry cannot be written and the switch goes back.
    testutil::TempDir blocked;
    testutil::write_file(blocked / "autostart", "not a folder");
    // The next write goes to the blocked folder. The click turns the switch on, the entry cannot
    // be made, and the answer "missing" turns it off again.
    home.point_at(blocked.path());
    flip("missing");
    EXPECT_FALSE(sw->property("on").toBool());
    EXPECT_FALSE(f.main->property("autostart").toBool());
    // Three clicks give three signals. The switch going back by itself must not add a fourth,
    // which would ask the system to change the entry once more.
    EXPECT_EQ(toggled->count(), 3) << "following the system's answer reports nothing";
}

TEST(SettingsPage, MicrophoneSwitchStoresAndTellsTheController) {
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    auto toggled = f.spy("mic_ready_toggled");
    ASSERT_TRUE(f.item("mic_ready_switch")->property("on").toBool());
    f.click(track_of(f, "mic_ready_switch"));
    EXPECT_FALSE(f.main->property("mic_ready").toBool());
    EXPECT_FALSE(f.saved_settings().mic_ready);
    ASSERT_EQ(toggled->count(), 1);
    EXPECT_FALSE(toggled->at(0).at(0).toBool());
    // The controller is told as well as the file, so the change takes effect without a restart.
    EXPECT_EQ(f.commands, std::vector<std::string>{"mic_ready 0"});
    // The logic's own change moves the switch and reports nothing.
    f.main->setProperty("mic_ready", true);
    f.settle();
    EXPECT_TRUE(f.item("mic_ready_switch")->property("on").toBool());
    // Just the click was reported. If the change set from outside were reported too, it would come
    // back to the logic that made it.
    EXPECT_EQ(toggled->count(), 1);
}

TEST(SettingsPage, CatalogButtonOpensTheSpeechTab) {
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    // Another tab is chosen beforehand, so the 0 expected below has to come from the button and
    // not from the initial state.
    f.main->setProperty("catalog_category", 2);
    f.click(f.item("catalog_button"));
    EXPECT_EQ(f.main->property("catalog_category").toInt(), 0);
    EXPECT_EQ(f.main->property("current_page").toInt(), 7);
    // Changing the page removes the settings page from the window; it is not kept hidden.
    EXPECT_EQ(f.item("settings_page"), nullptr);
}

TEST(SettingsPage, GpuEngineButtonComesWithTheSwitchAndStaysWhileItDownloads) {
    // Started offline, so that clicking the download button does not begin a transfer of about 2
    // GB.
    PageFixture f({.page = kSettings, .inputs = offline});
    ASSERT_TRUE(f.ready());
    auto toggled = f.spy("gpu_asr_toggled");
    auto pack = f.spy("start_gpu_pack");
    EXPECT_EQ(f.item("gpu_engine_download"), nullptr);
    f.click(track_of(f, "gpu_asr_switch"));
    EXPECT_TRUE(f.main->property("gpu_asr").toBool());
    EXPECT_TRUE(f.saved_settings().gpu_asr);
    ASSERT_EQ(toggled->count(), 1);
    EXPECT_TRUE(toggled->at(0).at(0).toBool());
    // The button comes into being with the switch, so it must be looked up after the click.
    QQuickItem* button = f.item("gpu_engine_download");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(str_of(button, "text"), "Pobierz");
    EXPECT_EQ(str_of(f.item("gpu_status_text"), "text"),
              "Wymaga pobrania ok. 2 GB (silnik CUDA i biblioteki NVIDIA).");
    // The note and the button share the row, the button at its right end.
    QRectF row = f.item("gpu_row")->mapRectToScene(QRectF(0, 0, f.item("gpu_row")->width(), 1));
    // Just the right edges matter here, so both rectangles are given a height of 1.
    EXPECT_NEAR(button->mapRectToScene(QRectF(0, 0, button->width(), 1)).right(), row.right(),
                0.01);
    f.click(button);
    EXPECT_EQ(pack->count(), 1);

    f.click(track_of(f, "gpu_asr_switch"));
    EXPECT_EQ(f.item("gpu_engine_download"), nullptr);
    f.main->setProperty("gpu_pack_busy", true);
    f.settle();
    // The switch is off at this point, yet the button is back because a download is running.
    // Without it the user could not pause that download.
    ASSERT_NE(f.item("gpu_engine_download"), nullptr);
    EXPECT_EQ(str_of(f.item("gpu_engine_download"), "text"), "Wstrzymaj");
    // The two clicks on the switch. The busy flag set from outside brings the button back but does
    // not report a toggle.
    EXPECT_EQ(toggled->count(), 2);
}

TEST(SettingsPage, UpdateControlsByState) {
    PageFixture f({.page = kSettings, .inputs = offline});
    ASSERT_TRUE(f.ready());
    auto check = f.spy("check_updates");
    auto install = f.spy("start_update");
    using S = qorv_ui::UpdateActions::State;
    // What the page should offer for one state: the button's label, if it has one, and the signal
    // that a click must give.
    struct Row {
        S state;
        const char* label;   // nullptr: no button
        const char* clicks;  // the signal a click gives, or ""
    };
    // The busy states either show a button that does nothing or none at all, so an update cannot
    // be started twice. The value 8 lies outside the named states and falls back to the check
    // button, which keeps a newer logic usable with this page.
    const Row rows[] = {
        {S::Idle, "Sprawdź aktualizacje", "check_updates"},
        {S::Checking, "Sprawdzam…", ""},
        {S::Current, "Sprawdź aktualizacje", "check_updates"},
        {S::Newer, "Aktualizuj do 0.5.0", "start_update"},
        {S::Installing, nullptr, ""},
        {S::Failed, "Sprawdź aktualizacje", "check_updates"},
        {S::Restarting, nullptr, ""},
        {S::Development, nullptr, ""},
        {S(8), "Sprawdź aktualizacje", "check_updates"},  // one the page does not know
    };
    qorv_ui::UpdateActions* update = qorv_ui::update_actions(f.main);
    ASSERT_NE(update, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.state));
        update->set_version("0.5.0");
        update->set_state(row.state);
        // Progress is set in every state, so the line's absence outside Installing comes from the
        // state and not from a lack of data.
        update->set_progress(0.25);
        update->set_message("Stan aktualizacji");
        f.settle();
        // The click of the row before left the pointer on the button, and a hovered button may
        // have another colour, so the pointer is moved to the corner before colours are read.
        QTest::mouseMove(f.main, QPoint(f.main->width() - 1, f.main->height() - 1));
        f.settle();
        QQuickItem* button = f.item("update_button");
        QQuickItem* status = f.item("update_status_text");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(rgb(status, "color"), row.state == S::Failed ? "#ffc27a" : "#a3a9a1");
        QQuickItem* line = f.item("update_progress_line");
        EXPECT_EQ(line != nullptr, row.state == S::Installing);
        // A progress of 0.25 has to fill a quarter of the line.
        if (line) EXPECT_NEAR(f.item("update_progress_fill")->width(), line->width() * 0.25, 0.01);
        ASSERT_EQ(button != nullptr, row.label != nullptr);
        // The states without a button have nothing more to check.
        if (!button) continue;
        EXPECT_EQ(str_of(button, "text"), row.label);
        EXPECT_EQ(f.item("update_button_icon") != nullptr, row.state == S::Newer);
        EXPECT_EQ(rgb(button, "color"), row.state == S::Newer ? "#b4e925" : "#181b18");
        // At the right end of the version row.
        QQuickItem* version_row = f.item("update_row");
        EXPECT_NEAR(button->mapToItem(version_row, QPointF(button->width(), 0)).x(),
                    version_row->width(), 0.01);
        // The counters run on through the whole table, so each row compares against the values
        // just before its own click.
        const int checks = check->count(), installs = install->count();
        f.click(button);
        // The comparison gives true or false, which is read as 1 or 0: one signal for the expected
        // action and none for the other.
        EXPECT_EQ(check->count() - checks, std::string(row.clicks) == "check_updates");
        EXPECT_EQ(install->count() - installs, std::string(row.clicks) == "start_update");
    }
    update->set_message("");
    f.settle();
    // With an empty message the status line is removed, so it takes up no room.
    EXPECT_EQ(f.item("update_status_text"), nullptr);
}

TEST(SettingsPage, ACheckAgainstTheFeedOffersTheNewVersionWithItsNotes) {
    testutil::HttpsSite site;
    // Atomic because the server answers on a thread of its own. It holds the reply back until the
    // test has seen the button in its checking state.
    std::atomic<bool> answer{false};
    site.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The server takes every path, but just the feed's file exists; anything else asked for
        // gets a 404.
        if (!req.path.ends_with("/latest.json")) {
            res.status = 404;
            return;
        }
        while (!answer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content(R"({"version":"9.9.0","date":"2026-12-01",)"
                        R"("portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                        R"("notes":["Szybciej","Nowe głosy"]})",
                        "application/json");
    });
    site.start();
    PageFixture f({.page = kSettings});
    ASSERT_TRUE(f.ready());
    f.click(f.item("update_button"));
    // Read straight after the click with no wait: the label has to change at once, not when the
    // feed answers.
    EXPECT_EQ(str_of(f.item("update_button"), "text"), "Sprawdzam…");
    EXPECT_EQ(f.item("update_status_text"), nullptr);
    answer = true;
    ASSERT_TRUE(f.wait_until([&] {
        return qorv_ui::update_actions(f.main)->state() == qorv_ui::UpdateActions::State::Newer;
    }));
    f.settle();
    EXPECT_EQ(str_of(f.item("update_button"), "text"), "Aktualizuj do 9.9.0");
    EXPECT_NE(f.item("update_button_icon"), nullptr);
    // The notes from the feed become one text, a heading and then a line with a bullet for each
    // note.
    EXPECT_EQ(str_of(f.item("update_status_text"), "text"), "Co nowego:\n• Szybciej\n• Nowe głosy");
}

// A double click on "Sprawdź aktualizacje" checks once and installs nothing: a quick feed puts
// "Aktualizuj do 9.9.0" under the pointer, and the second click there does nothing, whether the
// answer came before it or not.
TEST(SettingsPage, ADoubleClickOnTheCheckStartsNoUpdate) {
    // Two timings: the second click falls after the label has changed, or at once while the check
    // may still be running. A guard that covers one of them can fail the other.
    for (bool changed_first : {true, false}) {
        SCOPED_TRACE(changed_first ? "the second click on Aktualizuj" : "at once");
        testutil::HttpsSite site;
        site.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            if (!req.path.ends_with("/latest.json")) {
                res.status = 404;
                return;
            }
            res.set_content(R"({"version":"9.9.0","date":"2026-12-01",)"
                            R"("portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                            R"("notes":["Szybciej"]})",
                            "application/json");
        });
        site.start();
        PageFixture f({.page = kSettings});
        ASSERT_TRUE(f.ready());
        auto offered = [&] {
            return str_of(f.item("update_button"), "text") == "Aktualizuj do 9.9.0";
        };
        auto calls = f.calls();
        // The second argument is a condition to wait for between the two clicks; a null one sends
        // them one after the other.
        f.double_click(f.item("update_button"),
                       changed_first ? std::function<bool()>(offered) : nullptr);
        ASSERT_TRUE(f.wait_until(offered));
        // Leaves time for a late effect of the second click to show before the signals are
        // counted.
        f.settle(100);
        // The map holds the calls of all watched signals, so one entry proves both that the check
        // ran once and that start_update did not run.
        EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{"check_updates", 1}}));
        EXPECT_EQ(qorv_ui::update_actions(f.main)->state(), qorv_ui::UpdateActions::State::Newer);
    }
}

// What one provider's row should show. The three flags say which optional parts exist: the key
// field, the note that no key is needed, and the address field.
struct ProviderCase {
    int place;
    const char* tile;
    const char* badge;
    bool key_field, note, url_field;
};

TEST(SettingsPage, BuiltInProvidersShowTheirPartsAndLooks) {
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    // The local server's address and the custom one can be edited. The hosted services in between
    // have a fixed address and show a key field alone, and the built-in model needs neither.
    const ProviderCase cases[] = {
        {kBuiltin, "W", "Lokalnie", false, true, false},
        {kLocal, "L", "Lokalnie", false, false, true},
        {2, "G", "Brak klucza", true, false, false},
        {3, "A", "Brak klucza", true, false, false},
        {4, "OR", "Brak klucza", true, false, false},
        {kCustom, "API", "Brak klucza", true, false, true},
    };
    ASSERT_EQ(f.items("provider_row").size(), 6);
    for (const ProviderCase& c : cases) {
        SCOPED_TRACE(c.place);
        QQuickItem* row = provider_row(f, c.place);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(str_of(find_item(row, "provider_tile_text"), "text"), c.tile);
        QQuickItem* badge = find_item(row, "provider_badge");
        EXPECT_EQ(str_of(badge, "text"), c.badge);
        // The first two places are the local providers, whose badge has tone 1; the others start
        // without a key and have tone 0.
        EXPECT_EQ(badge->property("tone").toInt(), c.place <= kLocal ? 1 : 0);
        EXPECT_EQ(find_item(row, "provider_key_field") != nullptr, c.key_field);
        EXPECT_EQ(find_item(row, "provider_no_key_note") != nullptr, c.note);
        EXPECT_EQ(find_item(row, "provider_url_field") != nullptr, c.url_field);
        // Before a test the test button is the accented one and saving looks plain, which points
        // the user to the next step.
        EXPECT_EQ(rgb(find_item(row, "provider_test_button"), "color"), "#b4e925");
        EXPECT_EQ(rgb(find_item(row, "provider_save_button"), "color"), "#181b18");
        // With no model list yet there is a hint in the place of the picker. The picker appears
        // after a test that succeeded.
        EXPECT_NE(find_item(row, "provider_model_hint"), nullptr);
        EXPECT_EQ(find_item(row, "provider_model_picker"), nullptr);
        // A row is 61 high, and a status line adds its own height. At the start just the built-in
        // provider has one, telling the user to download a model.
        EXPECT_DOUBLE_EQ(row->height(), c.place == kBuiltin
                                            ? 61 + find_item(row, "provider_test_status")->height()
                                            : 61);
        // Both fields of "custom" share the column, 8 apart.
        if (c.key_field && c.url_field) {
            QQuickItem* key = find_item(row, "provider_key_field");
            QQuickItem* url = find_item(row, "provider_url_field");
            EXPECT_DOUBLE_EQ(key->width(), url->width());
            // The columns of fixed width take 626; the two fields and the gap of 8 share what is
            // left equally.
            EXPECT_NEAR(key->width() * 2 + 8, row->width() - 626, 0.01);
        }
    }
    EXPECT_EQ(row_note(f, kBuiltin), "Pobierz model w Katalogu, zakładka „Modele tekstowe”.");
    EXPECT_EQ(str_of(field_input(provider_row(f, kLocal), "provider_url_field"), "text"),
              "http://localhost:11434/v1");
}

TEST(SettingsPage, TypedKeyAndAddressOutliveARebuildAndGoOutInTheCodesOrder) {
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    auto save = f.spy("save_api_key");
    type_into(f, kCustom, "provider_key_field", "sk-custom-1");
    type_into(f, kCustom, "provider_url_field", "http://127.0.0.1:9/v1/");
    // A QPointer turns null when its item is deleted, which is how the test knows that the rows
    // were really rebuilt.
    QPointer<QQuickItem> before = provider_row(f, kCustom);
    // Another provider's test rebuilds every row.
    f.click(row_button(f, kLocal, "provider_test_button"));
    ASSERT_TRUE(f.wait_until([&] { return before.isNull(); }));
    // Whether a server answers on this machine does not matter. The test just has to end, as its
    // answer rebuilds the rows a second time.
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal) != "Sprawdzam…"; }));
    f.settle();
    EXPECT_EQ(str_of(field_input(provider_row(f, kCustom), "provider_key_field"), "text"),
              "sk-custom-1");
    EXPECT_EQ(str_of(field_input(provider_row(f, kCustom), "provider_url_field"), "text"),
              "http://127.0.0.1:9/v1/");

    f.click(row_button(f, kCustom, "provider_save_button"));
    ASSERT_EQ(save->count(), 1);
    // The signal carries the key, the provider's place and the address, in this order. The address
    // goes out as typed; trimming it is left to the logic.
    EXPECT_EQ(save->at(0).at(0).toString().toStdString(), "sk-custom-1");
    EXPECT_EQ(save->at(0).at(1).toInt(), kCustom);
    EXPECT_EQ(save->at(0).at(2).toString().toStdString(), "http://127.0.0.1:9/v1/");
    ASSERT_TRUE(f.wait_until([&] {
        return row_note(f, kCustom) == "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.";
    }));
    f.settle();
    QQuickItem* row = provider_row(f, kCustom);
    // The key field is emptied once the key is stored, and its hint says that one exists. The
    // address field keeps the typed text, closing slash included, although the file holds the
    // address without it.
    EXPECT_EQ(str_of(field_input(row, "provider_key_field"), "text"), "");
    EXPECT_EQ(str_of(field_input(row, "provider_url_field"), "text"), "http://127.0.0.1:9/v1/");
    EXPECT_EQ(str_of(find_item(row, "provider_badge"), "text"), "Klucz zapisany");
    EXPECT_EQ(str_of(find_item(find_item(row, "provider_key_field"), "text_field_hint"), "text"),
              "zapisany w Menedżerze poświadczeń · wpisz nowy, by zmienić");
    // The closing slash is dropped before storing.
    EXPECT_EQ(f.saved_settings().providers[kCustom].base_url, "http://127.0.0.1:9/v1");

    // A row whose address is fixed sends none, whatever was typed.
    type_into(f, 2, "provider_key_field", "");
    f.click(row_button(f, 2, "provider_save_button"));
    ASSERT_EQ(save->count(), 2);
    EXPECT_EQ(save->at(1).at(0).toString().toStdString(), "");
    EXPECT_EQ(save->at(1).at(1).toInt(), 2);
    EXPECT_EQ(save->at(1).at(2).toString().toStdString(), "");
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, 2) == "Zapisano."; }));
}

// A double click on a provider's "Zapisz" saves the typed key once: the second click, which
// would save the emptied field, does nothing, whether the row was rebuilt before it or not.
TEST(SettingsPage, ADoubleClickOnZapiszSavesTheKeyOnce) {
    // In the first round the second click meets a rebuilt row with an emptied key field; in the
    // second it meets the row as it was.
    for (bool changed_first : {true, false}) {
        SCOPED_TRACE(changed_first ? "the second click on the rebuilt row" : "at once");
        PageFixture f({.page = kSettings, .height = 1200});
        ASSERT_TRUE(f.ready());
        type_into(f, kCustom, "provider_key_field", "sk-custom-1");
        const std::string saved_note = "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.";
        auto calls = f.calls();
        std::function<bool()> came;
        // Left empty for the other round, which makes the second click follow at once.
        if (changed_first) came = [&] { return row_note(f, kCustom) == saved_note; };
        f.double_click(row_button(f, kCustom, "provider_save_button"), came);
        ASSERT_TRUE(f.wait_until([&] { return row_note(f, kCustom) == saved_note; }));
        f.settle(100);
        EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{"save_api_key", 1}}));
        // Saving with an empty key gives the note "Zapisano.", so the longer note still standing
        // here shows that no second save went through.
        EXPECT_EQ(row_note(f, kCustom), saved_note);
        EXPECT_EQ(f.keys->read(qorv::kCredentialService, "custom").secret,
                  std::optional<std::string>("sk-custom-1"));
    }
}

TEST(SettingsPage, SavedKeyGoesToTheSecretServiceOnly) {
    ASSERT_FALSE(testutil::env_or_empty("DBUS_SESSION_BUS_ADDRESS").empty())
        << "run through scripts/test, which starts the session bus and the keyring";
    testutil::LogCapture log;
    // The real credential store of the session, not the fixture's own, so the key travels the
    // whole way to the keyring.
    std::shared_ptr<platform::CredentialStore> store = platform::system_credential_store();
    PageFixture f({.page = kSettings, .height = 1200, .credentials = store});
    ASSERT_TRUE(f.ready());
    // The process id makes the key unique to this run, so a key left by an earlier run cannot pass
    // for this one.
    const std::string key = "sk-page-" + std::to_string(getpid()) + "-Z9";
    type_into(f, kCustom, "provider_key_field", QString::fromStdString(key));
    // Typed, the key is shown masked and never reported.
    QQuickItem* input = field_input(provider_row(f, kCustom), "provider_key_field");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
    ASSERT_NE(iface, nullptr);
    // The accessibility interface must not give out what the masked field hides on the screen.
    EXPECT_EQ(iface->text(QAccessible::Value).toStdString().find(key), std::string::npos);
    EXPECT_NE(str_of(input, "displayText"), key);

    f.click(row_button(f, kCustom, "provider_save_button"));
    ASSERT_TRUE(f.wait_until([&] {
        return row_note(f, kCustom) == "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.";
    }));
    // Read back from the store directly and not through the page, so the note alone is not taken
    // as proof.
    EXPECT_EQ(qorv::load_api_key(store, "custom"), key);
    // The key may not leak into the settings file, nor into the log checked below.
    EXPECT_EQ(testutil::read_file(f.dir / "settings.json").find(key), std::string::npos);
    EXPECT_FALSE(log.any_contains(key));
    // The keyring outlives the test, so the entry is overwritten with an empty key.
    ASSERT_TRUE(store->write(std::string(qorv::kCredentialService), "custom", "").ok);
}

TEST(SettingsPage, ATestAgainstALocalServerFillsThePickerAndAPickIsSaved) {
    testutil::LoopbackServer server;
    server.http.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"object":"list","data":[{"id":"qwen2.5:3b"},{"id":"bielik-4.5b"},)"
                        R"({"id":"llama3.2:1b"}]})",
                        "application/json");
    });
    // The port is known just after the start, so the address has to be built from it here.
    const int port = server.start();
    const QString address = QString("http://127.0.0.1:%1/v1").arg(port);
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    auto changed = f.spy("provider_model_changed");
    QQuickItem* input = field_input(provider_row(f, kLocal), "provider_url_field");
    f.click(input);
    // The field already holds the default address; selecting all of it makes the typed one replace
    // it.
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.type(address);
    f.click(row_button(f, kLocal, "provider_save_button"));
    // Waits for the save to finish, since the test that follows uses the stored address.
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal) == "Zapisano."; }));
    EXPECT_EQ(f.saved_settings().providers[kLocal].base_url, address.toStdString());

    f.click(row_button(f, kLocal, "provider_test_button"));
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal).starts_with("Działa"); }));
    f.settle();
    EXPECT_EQ(row_note(f, kLocal),
              "Działa · 3 modele · polecany na start: bielik-4.5b (tani i szybki)");
    // The pointer still rests on the test button, whose hover colour would spoil the check below.
    QTest::mouseMove(f.main, QPoint(f.main->width() - 1, f.main->height() - 1));
    f.settle();
    QQuickItem* row = provider_row(f, kLocal);
    EXPECT_EQ(str_of(find_item(row, "provider_badge"), "text"), "Działa");
    EXPECT_NE(find_item(row, "badge_mark"), nullptr);
    // After a successful test the button gives up its accent colour, and the picker takes the
    // place of the hint.
    EXPECT_EQ(rgb(find_item(row, "provider_test_button"), "color"), "#181b18");
    QQuickItem* picker = find_item(row, "provider_model_picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(str_of(picker, "current_value"), "bielik-4.5b");
    EXPECT_EQ(find_item(row, "provider_model_hint"), nullptr);

    f.click(picker);
    QList<QQuickItem*> options = f.items("dropdown_option_row");
    ASSERT_EQ(options.size(), 3);
    // The items come in the order of the item tree, which need not be that of the list, so they
    // are sorted by their own index.
    std::sort(options.begin(), options.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    // The logic lists the ids in order.
    EXPECT_EQ(str_of(options[1], "text"), "llama3.2:1b");
    // The server sent qwen2.5, bielik, llama3.2. Sorted by id the order is bielik, llama3.2,
    // qwen2.5, so index 1 is a model other than the one already chosen.
    f.click(options[1]);
    ASSERT_EQ(changed->count(), 1);
    EXPECT_EQ(changed->at(0).at(0).toInt(), kLocal);
    EXPECT_EQ(changed->at(0).at(1).toString().toStdString(), "llama3.2:1b");
    f.settle();
    EXPECT_EQ(f.saved_settings().providers[kLocal].model, "llama3.2:1b");
    // The row is looked up again, because the pick may have replaced it.
    EXPECT_EQ(str_of(find_item(provider_row(f, kLocal), "provider_model_picker"), "current_value"),
              "llama3.2:1b");
}

TEST(SettingsPage, ProviderStatusLineAndBadgeByState) {
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    struct Case {
        qorv::ProviderState status;
        const char* badge;
        int tone;
        const char* colour;
    };
    const Case cases[] = {{qorv::ProviderState::Unknown, "Brak klucza", 0, "#8f968d"},
                          {qorv::ProviderState::Working, "Działa", 1, "#8f968d"},
                          {qorv::ProviderState::Failed, "Błąd", 5, "#ff8a80"}};
    // Far too long for a single line, so the row's height shows whether the text is cut or
    // wrapped.
    const std::string long_text(400, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        // The lock is held by a temporary and ends with this statement, before the refresh below
        // reads the same state. The entry of the case before is replaced, not added to.
        f.state->provider_status.lock()->insert_or_assign(
            "claude", qorv::ProviderStatus{long_text, c.status, {}});
        f.wiring.steps.refresh_modes_page(f.wiring.main, f.state);
        f.settle();
        // Place 3 is the provider whose id is "claude", the key used above.
        QQuickItem* row = provider_row(f, 3);
        QQuickItem* line = find_item(row, "provider_test_status");
        ASSERT_NE(line, nullptr);
        QQuickItem* text = line->childItems().value(0);
        EXPECT_EQ(rgb(text, "color"), c.colour);
        EXPECT_EQ(text->property("lineCount").toInt(), 1) << "one line, cut with …";
        EXPECT_NEAR(text->x(), 48, 0.01);
        // The row grows by exactly the status line, which a message wrapped onto more lines would
        // break.
        EXPECT_DOUBLE_EQ(row->height(), 61 + line->height());
        EXPECT_EQ(str_of(find_item(row, "provider_badge"), "text"), c.badge);
        EXPECT_EQ(find_item(row, "provider_badge")->property("tone").toInt(), c.tone);
    }
}

// What a screen reader reads of the page, over AT-SPI from another process: the texts, every
// provider's key field (a password field) and address field, and nothing that claims to be a
// button, a switch or a check box.
TEST(SettingsPage, AScreenReaderReadsTheTextsAndTheFieldsAndNoButtons) {
    // Asked before the fixture is made, so no window is opened in this process when the answer is
    // true.
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    std::vector<atspi::Row> rows;
    // Texts that must be there under the role of a label. Buttons and switches such as "Zapisz"
    // are listed here too, since the page presents them as plain texts.
    for (const char* name : {"Ustawienia",
                             "Wygląd",
                             "Ciemny",
                             "Jasny",
                             "Przełączasz ręcznie, jednym kliknięciem.",
                             "Skróty",
                             "domyślne",
                             "Dyktuj (Surowy)",
                             "Ctrl + Space",
                             "Czytaj zaznaczenie",
                             "Ctrl + Shift",
                             "Anuluj",
                             "Esc",
                             "Tryb",
                             "Automatycznie",
                             "Trzymaj",
                             "Przełączaj",
                             "Działanie",
                             "QORV Voice",
                             "Sprawdź aktualizacje",
                             "Mikrofon w gotowości (nie ucina pierwszych słów)",
                             "Uruchamiaj z systemem",
                             "Karta graficzna NVIDIA do rozpoznawania",
                             "Otwórz katalog modeli",
                             "Klucze API i dostawcy",
                             "Dostawca",
                             "Klucz API / adres",
                             "Model domyślny",
                             "W",
                             "Wbudowany (w aplikacji)",
                             "Lokalnie",
                             "Bez klucza. Model pobierasz w Katalogu.",
                             "API",
                             "Brak klucza",
                             "Zapisz",
                             "Testuj",
                             "Kliknij „Testuj”, pobiorę listę"})
        rows.push_back({"label", name});
    rows.push_back({"password text", "wklej klucz API"});
    rows.push_back({"text", "adres, np. https://llm.example.com/v1"});
    const atspi::Tree tree = reader->wait_for(rows);
    EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    // Compares with all texts the window shows at the moment, so a text added to the page later is
    // covered without being listed above.
    EXPECT_THAT(atspi::missing(tree, f.shown_texts()), testing::IsEmpty());
    // Every provider's key field (Gemini, Claude, OpenRouter, the custom one) and address
    // field, each once.
    auto inputs = f.shown_inputs();
    EXPECT_EQ(inputs["password text"], 4u);
    // Counting by role catches a field that appears twice in the tree as well as one that is
    // absent.
    EXPECT_EQ(atspi::input_counts(tree), inputs);
    // A node of any role other than those expected fails here; this is the check that nothing
    // claims to be a button.
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
    for (const atspi::Node& key : atspi::all(tree, "password text")) {
        EXPECT_TRUE(key.editable_text);
        EXPECT_TRUE(key.has("editable") && key.has("enabled"));
    }
}

// The tree is readable by every process of the session: a typed key, and a key set from
// outside, never show in it nor in its events; the key field reads, and hears typed, only its
// mask, one character for each of the key's.
TEST(SettingsPage, AScreenReaderNeverGetsTheKey) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    const std::string name = "wklej klucz API";
    atspi::Tree tree = reader->wait_for({{"password text", name}});
    const atspi::Node* field = atspi::find(tree, "password text", name);
    ASSERT_NE(field, nullptr);
    QQuickItem* key_input = nullptr;
    // An echoMode of 2 is TextInput.Password in Qt Quick. The first such input serves to learn the
    // mask character, which depends on the platform.
    for (QQuickItem* input : f.items("text_field_input"))
        if (!key_input && input->property("echoMode").toInt() == 2) key_input = input;
    ASSERT_NE(key_input, nullptr);
    const QString mask_char = key_input->property("passwordCharacter").toString();
    ASSERT_EQ(mask_char.size(), 1);
    // One mask character for each byte of the key. The keys used here are plain ASCII, so bytes
    // and characters agree.
    auto mask_of = [&](const std::string& key) {
        return mask_char.repeated(static_cast<qsizetype>(key.size())).toStdString();
    };
    // Looks at every key field because the accessible tree does not say which provider's row the
    // found node belongs to.
    auto held_by_a_key_field = [&](const std::string& key) {
        for (QQuickItem* input : f.items("text_field_input"))
            if (input->property("echoMode").toInt() == 2 && str_of(input, "text") == key)
                return true;
        return false;
    };
    // Searches names as well as texts, since either could carry the key to another process.
    auto nowhere_in = [](const atspi::Tree& t, const std::string& key) {
        for (const atspi::Node& n : t)
            if (n.name.find(key) != std::string::npos ||
                n.text.value_or("").find(key) != std::string::npos)
                return false;
        return true;
    };
    // Takes the events gathered so far and drops them, so the ones read later come from the
    // typing.
    reader->events();
    const std::string typed = "sk-typed-" + std::to_string(getpid());
    ASSERT_TRUE(reader->click(*field));
    ASSERT_TRUE(reader->type(typed));
    ASSERT_TRUE(f.wait_until([&] { return held_by_a_key_field(typed); }))
        << "the keys never arrived";
    // Events reach the other process later than the text reaches the field, so the test waits
    // until the inserted pieces add up to the whole mask.
    std::vector<atspi::Event> seen = reader->events_until([&](const std::vector<atspi::Event>& e) {
        return atspi::inserted_into(e, "password text", name) == mask_of(typed);
    });
    EXPECT_EQ(atspi::inserted_into(seen, "password text", name), mask_of(typed));
    for (const atspi::Event& e : seen) EXPECT_EQ(e.data.find("sk-"), std::string::npos) << e;
    tree = reader->tree();
    EXPECT_TRUE(nowhere_in(tree, typed));
    // The pointer led into the old tree, which the assignment has just replaced, so the node has
    // to be found again.
    field = atspi::find(tree, "password text", name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, mask_of(typed));

    const std::string set = "sk-set-" + std::to_string(getpid());
    EXPECT_TRUE(reader->set_text(*field, set));
    ASSERT_TRUE(f.wait_until([&] { return held_by_a_key_field(set); })) << "set-value did nothing";
    tree = reader->tree();
    EXPECT_TRUE(nowhere_in(tree, set));
    // The text replaced must not turn up either, for instance as a leftover name or description.
    EXPECT_TRUE(nowhere_in(tree, typed));
    field = atspi::find(tree, "password text", name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, mask_of(set));
    for (const atspi::Event& e : reader->events())
        EXPECT_EQ(e.data.find("sk-"), std::string::npos) << e;
}

// A key edited through the accessibility interface, as a screen reader's user types it: an
// insertion and a deletion at an offset act on the key, not on the whole of it, the caret is
// told where it is (in its events too), "Zapisz" stores the key so edited, and only the mask is
// ever read.
TEST(SettingsPage, AScreenReaderEditsTheKeyAtAnOffsetAndReadsOnlyTheMask) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = kSettings, .height = 1200});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    const std::string name = "wklej klucz API";
    atspi::Tree tree = reader->wait_for({{"password text", name}});
    ASSERT_NE(atspi::find(tree, "password text", name), nullptr);
    // The place of the row whose key field holds `key`, or -1.
    auto row_holding = [&](const std::string& key) {
        // There are six providers by default. The row is found by its content, since the node the
        // reader edits does not name its provider.
        for (int place = 0; place < 6; ++place)
            if (QQuickItem* row = provider_row(f, place))
                if (QQuickItem* input = field_input(row, "provider_key_field");
                    input && str_of(input, "text") == key)
                    return place;
        return -1;
    };
    // Reads the tree anew and returns a copy of the node, because the next call replaces the tree
    // and a pointer into it would dangle.
    auto field = [&] {
        tree = reader->tree();
        const atspi::Node* n = atspi::find(tree, "password text", name);
        EXPECT_NE(n, nullptr);
        return n ? *n : atspi::Node{};
    };
    ASSERT_TRUE(reader->set_text(field(), "ABCDE"));
    ASSERT_TRUE(f.wait_until([&] { return row_holding("ABCDE") >= 0; }));
    // Remembered once, so each later step can also prove that the edit landed in the same row.
    const int place = row_holding("ABCDE");
    reader->events();
    struct Step {
        const char* what;
        std::function<bool(const atspi::Node&)> act;
        std::string key;
        int caret;
    };
    // Starting from ABCDE, inserting xy at 2 gives ABxyCDE with the caret behind it at 4. Deleting
    // 5 to 6 removes the D, as the end is not included, and leaves the caret at 5. Inserting F at
    // 6, the end of ABxyCE, gives ABxyCEF and caret 7.
    const Step steps[] = {
        {"insert \"xy\" at 2", [&](const atspi::Node& n) { return reader->insert(n, 2, "xy"); },
         "ABxyCDE", 4},
        {"delete 5-6", [&](const atspi::Node& n) { return reader->erase(n, 5, 6); }, "ABxyCE", 5},
        {"insert \"F\" at the end", [&](const atspi::Node& n) { return reader->insert(n, 6, "F"); },
         "ABxyCEF", 7},
    };
    const QString mask_char = field_input(provider_row(f, place), "provider_key_field")
                                  ->property("passwordCharacter")
                                  .toString();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act(field()));
        ASSERT_TRUE(f.wait_until([&] { return row_holding(step.key) == place; }))
            << "the key field holds something else than " << step.key;
        const std::vector<atspi::Event> seen =
            reader->events_until([&](const std::vector<atspi::Event>& e) {
                // Ends the wait as soon as a caret event carries the expected offset, since an
                // edit may give several caret events on its way there.
                return std::any_of(e.begin(), e.end(), [&](const atspi::Event& ev) {
                    return ev.type == "object:text-caret-moved" && ev.role == "password text" &&
                           ev.detail1 == step.caret;
                });
            });
        std::vector<int> carets;
        for (const atspi::Event& e : seen) {
            // Each key of the table begins with AB, so this piece in any event would mean that the
            // key's text got out.
            EXPECT_EQ(e.data.find("AB"), std::string::npos) << e;
            if (e.type == "object:text-caret-moved" && e.role == "password text")
                carets.push_back(e.detail1);
        }
        ASSERT_FALSE(carets.empty()) << "no caret event";
        // The last event counts: a screen reader goes by it, so it must agree with the caret read
        // from the node below.
        EXPECT_EQ(carets.back(), step.caret) << testing::PrintToString(carets);
        const atspi::Node n = field();
        // The text read has the length of the edited key but consists of mask characters alone.
        EXPECT_EQ(n.text,
                  mask_char.repeated(static_cast<qsizetype>(step.key.size())).toStdString());
        EXPECT_EQ(n.caret, step.caret);
        for (const atspi::Node& any : tree)
            EXPECT_EQ(any.text.value_or("").find("AB"), std::string::npos) << any;
    }
    // The id is copied out while the lock is held, and the lock ends with the statement, before
    // the click makes the logic use the settings.
    const std::string id = f.state->settings.lock()->providers[static_cast<size_t>(place)].id;
    f.click(row_button(f, place, "provider_save_button"));
    // Proves that the edits changed the field's real text and not just what the accessibility
    // interface reports.
    EXPECT_TRUE(f.wait_until([&] {
        return f.keys->read(qorv::kCredentialService, id).secret ==
               std::optional<std::string>("ABxyCEF");
    })) << "the key stored is not the edited one";
}

// Another provider's test answers while a key is being typed: the answer rebuilds every row, and
// the new row's field takes the focus and the caret back, so nothing typed is lost.
TEST(SettingsPage, TypingGoesOnInTheSameFieldWhenAnotherProvidersTestAnswers) {
    // Declared before the server, whose handler uses it by reference, so it is still there when
    // the server stops.
    testutil::HeldReplies held;
    testutil::LoopbackServer server;
    server.http.Get("/v1/models", [&held](const httplib::Request&, httplib::Response& res) {
        // The request's thread waits here until the test lets it go, which fixes the moment of the
        // answer to the middle of the typing.
        std::unique_lock lock(held.m);
        held.wait_released(lock);
        res.set_content(R"({"object":"list","data":[{"id":"qwen2.5:3b"}]})", "application/json");
    });
    const int port = server.start();
    // Must come before the click, or the answer could arrive before anything is typed.
    held.hold();
    // Released whatever happens, so the server can stop.
    struct Release {
        testutil::HeldReplies& held;
        ~Release() { held.release(); }
    } release{held};
    PageFixture f({.page = kSettings, .height = 1200, .inputs = [port](qorv::AppStateInputs& in) {
                       in.settings.providers[kLocal].base_url =
                           "http://127.0.0.1:" + std::to_string(port) + "/v1";
                   }});
    ASSERT_TRUE(f.ready());
    f.click(row_button(f, kLocal, "provider_test_button"));
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal) == "Sprawdzam…"; }));

    type_into(f, kCustom, "provider_key_field", "sk-abc");
    // Taken after the rebuild that "Sprawdzam…" causes, so it turns null through the answer and
    // nothing earlier.
    QPointer<QQuickItem> before = provider_row(f, kCustom);
    held.release();
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal).starts_with("Działa"); }));
    ASSERT_TRUE(before.isNull()) << "the answer rebuilt the rows";
    // Typed without a click, so the characters reach the field just if the rebuilt row took the
    // focus back by itself.
    f.type("-def");
    QQuickItem* input = field_input(provider_row(f, kCustom), "provider_key_field");
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(str_of(input, "text"), "sk-abc-def");

    // The caret comes back where it was, through both rebuilds of a second test.
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    // The replies are held back again, so the second test also has a visible waiting state.
    held.hold();
    f.click(row_button(f, kLocal, "provider_test_button"));
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal) == "Sprawdzam…"; }));
    // The row was rebuilt when the waiting note appeared; pointing at the new one lets the check
    // below prove the second rebuild.
    before = provider_row(f, kCustom);
    held.release();
    ASSERT_TRUE(f.wait_until([&] { return row_note(f, kLocal).starts_with("Działa"); }));
    ASSERT_TRUE(before.isNull());
    f.type("X");
    EXPECT_EQ(str_of(field_input(provider_row(f, kCustom), "provider_key_field"), "text"),
              "sk-abc-dXef");
}

// A long provider name and default model stay on one line in the 60 px row, cut with "…"; the
// pointer resting on the name shows it whole.
TEST(SettingsPage, ALongProviderNameIsCutOnOneLineAndShownWholeInItsTooltip) {
    const std::string name =
        "Serwer modeli językowych działu badań i rozwoju w oddziale w Gdańsku (zapasowy)";
    const std::string model = "meta-llama/Llama-3.3-70B-Instruct-Turbo-z-bardzo-dlugim-id:free";
    PageFixture f({.page = kSettings, .height = 1200, .inputs = [&](qorv::AppStateInputs& in) {
                       in.settings.providers[kCustom].name = name;
                       in.settings.providers[kCustom].model = model;
                   }});
    ASSERT_TRUE(f.ready());
    QQuickItem* row = provider_row(f, kCustom);
    ASSERT_NE(row, nullptr);
    QQuickItem* main_line = find_item(row, "provider_main_line");
    for (const char* part : {"provider_name", "provider_model_hint"}) {
        SCOPED_TRACE(part);
        QQuickItem* text = find_item(row, part);
        ASSERT_NE(text, nullptr);
        // The flag says that the text was really cut, so the one-line check below is not met by a
        // name that happened to fit.
        EXPECT_TRUE(text->property("truncated").toBool());
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
        // The text's box is mapped into the line that holds it, which shows a text sticking out
        // above or below although the row's height is right.
        const QRectF box = text->mapRectToItem(main_line, text->boundingRect());
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), main_line->height());
    }
    // The row keeps its 61 px, plus the status line while there is one.
    QQuickItem* status = find_item(row, "provider_test_status");
    // The status line is optional here, so its height is added just when it exists.
    EXPECT_EQ(row->height(), 61 + (status ? status->height() : 0));

    // The tooltip: a text of the whole name outside the row, once the pointer rests there.
    f.hover(find_item(row, "provider_name"));
    auto tip_shown = [&] {
        // A std::function, because the lambda has to call itself for the children.
        std::function<bool(QQuickItem*)> walk = [&](QQuickItem* item) {
            // The cut name in the row still holds the full text in its property, so it is excluded
            // by its object name; otherwise it would pass for the tooltip.
            if (item->isVisible() && item->inherits("QQuickText") &&
                item->objectName() != "provider_name" &&
                item->property("text").toString().toStdString() == name)
                return true;
            for (QQuickItem* child : item->childItems())
                if (walk(child)) return true;
            return false;
        };
        return walk(f.main->contentItem());
    };
    // The tooltip may need the pointer to rest for a while, so the test waits for it instead of
    // looking once.
    EXPECT_TRUE(f.wait_until(tip_shown));
}

}  // namespace
