// needs: qml ui
// The catalog page on the real main_window: its geometry at two widths, the notice, the tabs,
// every card state with its buttons, the clicks, a whole download from a loopback server with
// a cancel held through progress steps, and what a screen reader reads.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "archive_fixture.h"
#include "base/data_dir.h"
#include "base/installed_code.h"
#include "bridge/list_models.h"
#include "catalog/model_download.h"
#include "engine/tts.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "net/download.h"
#include "page_fixture.h"
#include "scripted_server.h"
#include "test_mounts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmltest::find_item;
using qmltest::str;

// The index handed to PageFixture as .page and compared with current_page after each click in
// EachButtonSendsItsCardsId, where the modes button must lead to 3 instead.
constexpr int kCatalog = 7;

// A card's row as a test writes it; the fields a case does not set stay empty or off.
qorv::ModelRow card_row(std::string id, std::string name = "Model") {
    qorv::ModelRow r;
    r.id = std::move(id);
    r.name = std::move(name);
    // CardsInEveryState and the screen reader test read author and size back joined as "Autor ·
    // 487 MB", so a change to either value here has to be made there too.
    r.author = "Autor";
    r.size = "487 MB";
    r.note = "Opis modelu.";
    // A fraction of the rating bar, not a percentage: CardsInEveryState expects a fill of 48 *
    // 0.78 = 37.44 px from it.
    r.quality = 0.78f;
    r.speed = 0.5f;
    return r;
}

// Swaps the whole list behind the grid and lets the page settle, so that a caller can measure the
// cards at once. Each test that uses it calls own_catalog_rows() first; otherwise the running
// watch could put the program's own rows back.
void set_rows(pagetest::PageFixture& f, const std::vector<qorv::ModelRow>& rows) {
    std::vector<QVariantMap> maps;
    for (const auto& r : rows) maps.push_back(qorv_ui::model_row_map(r));
    qorv_ui::list_model(f.main, "catalog_rows", qorv_ui::kModelRowRoles)->replace(std::move(maps));
    f.settle();
}

// The cards in row order.
std::vector<QQuickItem*> cards(pagetest::PageFixture& f) {
    QList<QQuickItem*> found = f.items("catalog_entry_row");
    std::vector<QQuickItem*> out(found.begin(), found.end());
    // The items come in the order the search meets them, which need not be the row order, so the
    // index that each card carries decides.
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
}

// Returns nullptr when the row has no card at that moment, which is normal for a row far outside
// the view. The whole id is compared, so "pl-a" does not find "pl-ab".
QQuickItem* card_of(pagetest::PageFixture& f, const std::string& id) {
    for (QQuickItem* c : cards(f))
        if (str(c->property("id")) == id) return c;
    return nullptr;
}

std::string text_of(QQuickItem* root, const char* name) {
    QQuickItem* item = find_item(root, name);
    return item ? str(item->property("text")) : "<none>";
}

// Looks the view up at each call instead of keeping it, because a visit to another page and back
// can leave an old pointer behind; EachVisitStartsAtTheTop fetches it again for that reason.
QQuickItem* view_of(pagetest::PageFixture& f) {
    return f.item("catalog_page")->property("view").value<QQuickItem*>();
}

// An item's rectangle in the scrolled content's coordinates.
QRectF in_content(pagetest::PageFixture& f, QQuickItem* item) {
    // Coordinates of the content do not move with the scroll position, so a rectangle measured
    // before scrolling can be compared with one measured after it, as the long feed test does with
    // the grid.
    auto* content = view_of(f)->property("contentItem").value<QQuickItem*>();
    return item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
}

// Finds a tab by the label a user reads, nullptr when none has it. The tabs exist whatever rows
// the grid holds.
QQuickItem* tab(pagetest::PageFixture& f, const char* label) {
    for (QQuickItem* t : f.items("tab_button"))
        if (str(t->property("text")) == label) return t;
    return nullptr;
}

// Checks the layout arithmetic from the outside in: window to viewport, viewport to card width,
// number of rows to grid height, then each card's place, and last the shift caused by the notice.
TEST(CatalogPage, GeometryAtTwoWidths) {
    struct Row {
        int window;
        double viewport, card_width;
    };
    // The viewport is 230 less than the window. A card gets a third of what is left after two
    // margins of 36 and two gaps of 14: (1000 - 72 - 28) / 3 = 300, and (750 - 100) / 3 = 216.67
    // at the narrow width.
    for (const Row& row : {Row{1230, 1000, 300}, Row{980, 750, 650.0 / 3}}) {
        SCOPED_TRACE(row.window);
        // The window is tall enough to have all seven cards of the largest grid in view. Cards far
        // out of view are not made, and the count check below would then fail.
        pagetest::PageFixture f({.page = kCatalog, .width = row.window, .height = 2600});
        ASSERT_TRUE(f.ready());
        f.own_catalog_rows();
        // Starts without the notice, so that the positions measured first are the base for the
        // shift checked at the end of the loop.
        f.main->setProperty("catalog_new_count", 0);
        QQuickItem* page = f.item("catalog_page");
        EXPECT_DOUBLE_EQ(page->property("card_width").toDouble(), row.card_width);
        EXPECT_DOUBLE_EQ(view_of(f)->property("contentWidth").toDouble(), row.viewport);

        struct Grid {
            int rows;
            double height;
        };
        for (const Grid& g : {Grid{0, 0}, Grid{3, 262}, Grid{4, 538}, Grid{7, 814}}) {
            SCOPED_TRACE(g.rows);
            std::vector<qorv::ModelRow> rows;
            for (int i = 0; i < g.rows; ++i) rows.push_back(card_row("m" + std::to_string(i)));
            set_rows(f, rows);
            QQuickItem* grid = f.item("catalog_grid");
            EXPECT_DOUBLE_EQ(grid->height(), g.height);
            // The footnote stays two spacings below the grid, the grid 16 below the divider.
            QRectF divider = in_content(f, f.item("catalog_tab_divider"));
            QRectF note = in_content(f, f.item("catalog_category_note"));
            // An empty grid still leaves 32 px between divider and footnote; with four cards the
            // distance is 32 + 538 = 570.
            EXPECT_DOUBLE_EQ(note.top() - divider.bottom(), 32 + g.height);
            auto all = cards(f);
            ASSERT_EQ(int(all.size()), g.rows);
            for (int i = 0; i < g.rows; ++i) {
                QRectF r = in_content(f, all[std::size_t(i)]);
                // i % 3 is the column and i / 3 the line, and 276 is the card height plus the gap.
                // At the wide window card 4 stands at 36 + 314 = 350 and 276 below the grid's top.
                // The tolerance is for the width of 650 / 3, which a double cannot hold exactly.
                EXPECT_NEAR(r.left(), 36 + (i % 3) * (row.card_width + 14), 1e-6) << i;
                EXPECT_DOUBLE_EQ(r.top() - in_content(f, grid).top(), (i / 3) * 276.0) << i;
                EXPECT_NEAR(r.width(), row.card_width, 1e-6);
                EXPECT_DOUBLE_EQ(r.height(), 262);
            }
        }
        // Only the wide window gives whole numbers that can be compared exactly. The cards are
        // those left from the pass with seven rows.
        if (row.viewport == 1000) {
            auto all = cards(f);
            std::vector<double> xs;
            for (int i = 0; i < 3; ++i) xs.push_back(in_content(f, all[std::size_t(i)]).left());
            EXPECT_EQ(xs, (std::vector<double>{36, 350, 664}));
        }

        // The notice pushes the tabs down by its height and one spacing.
        const double tabs_y = in_content(f, f.item("catalog_tab_block")).top();
        f.main->setProperty("catalog_new_count", 2);
        f.settle();
        QQuickItem* notice = f.item("catalog_new_notice");
        ASSERT_NE(notice, nullptr);
        EXPECT_DOUBLE_EQ(in_content(f, f.item("catalog_tab_block")).top() - tabs_y,
                         notice->height() + 16);
        // The notice spans the content between the two margins of 36.
        EXPECT_DOUBLE_EQ(notice->width(), row.viewport - 72);
        EXPECT_DOUBLE_EQ(in_content(f, notice).left(), 36);
    }
}

// Goes through both sides of one limit: a status that fits leaves the content as wide as the
// viewport, a longer one makes the content wider, and the page then scrolls sideways instead of
// cutting the text or moving the tabs.
TEST(CatalogPage, AStatusWiderThanTheSpareWidthWidensTheContent) {
    pagetest::PageFixture f({.page = kCatalog, .width = 980});
    ASSERT_TRUE(f.ready());
    QQuickItem* view = view_of(f);
    QQuickItem* status = f.item("catalog_status_label");
    f.main->setProperty("catalog_status", "tryb offline · lista wbudowana");
    f.settle();
    EXPECT_DOUBLE_EQ(view->property("contentWidth").toDouble(), 750) << "still fits";
    // While there is spare width the label sits at the right margin, at 714, and not directly
    // behind the last tab.
    EXPECT_DOUBLE_EQ(in_content(f, status).right(), 750 - 36) << "at the row's right end";

    // Four copies are meant to be wider than the spare width whatever the font; the check that the
    // minimum exceeds 750 proves it.
    const QString wide = QString("tryb offline · lista wbudowana · ").repeated(4);
    f.main->setProperty("catalog_status", wide);
    f.settle();
    // W is now the column's minimum: the tabs, their gaps, the status.
    QRectF first = in_content(f, tab(f, "Rozpoznawanie mowy"));
    QRectF last = in_content(f, tab(f, "Głosy varnela"));
    // The two margins of 36, the span from the first tab's left edge to the last tab's right edge,
    // a gap of 12, and the status text.
    const double minimum = 72 + (last.right() - first.left()) + 12 + status->width();
    // Guards the case itself: with a minimum under 750 the checks below would describe a page that
    // had no reason to grow.
    EXPECT_GT(minimum, 750);
    EXPECT_DOUBLE_EQ(view->property("contentWidth").toDouble(), minimum);
    // The label's width is its text's width rounded up to a whole pixel. A label narrower than its
    // text would have to wrap or cut it.
    EXPECT_DOUBLE_EQ(status->width(), std::ceil(status->property("implicitWidth").toDouble()));
    EXPECT_EQ(status->property("lineCount").toInt(), 1);
    // The cards share the widened content, not the viewport, so they grow with it: the 100 is
    // again two margins and two gaps.
    EXPECT_DOUBLE_EQ(f.item("catalog_page")->property("card_width").toDouble(),
                     (minimum - 100) / 3);
    // The third tab starts after the left margin, two tabs and the two gaps between them, 12 in
    // all, so the long status took nothing from the tabs.
    EXPECT_DOUBLE_EQ(last.left(), 36 + tab(f, "Rozpoznawanie mowy")->width() +
                                      tab(f, "Modele tekstowe")->width() + 12)
        << "the tabs never move";
    // Stays false when the page has no horizontal bar at all, so a missing bar fails the test just
    // as a hidden one does. A size below 1 means that only part of the content is in view.
    bool horizontal_bar = false;
    for (QQuickItem* bar : qmltest::find_all(f.item("catalog_page"), "scroll_bar"))
        if (bar->property("orientation").toInt() == Qt::Horizontal)
            horizontal_bar = bar->isVisible() && bar->property("size").toDouble() < 1;
    EXPECT_TRUE(horizontal_bar);
}

// Walks one page through a series of counts. The notice has to disappear again as well as appear,
// which is why 0 stands both near the start and at the end.
TEST(CatalogPage, NoticeOfNewEntries) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    struct Row {
        int count;
        const char* text;  // nullptr: no notice
    };
    // The end of the sentence is the same for the singular and the plural; only the middle part
    // depends on the count.
    const std::string tail = ". Sprawdź na swoich nagraniach, zanim przełączysz.";
    // Negative and zero counts show nothing, 1 has its own singular sentence without a number, and
    // larger counts put the number in brackets, which avoids the Polish plural forms.
    for (const Row& row :
         {Row{-1, nullptr}, Row{0, nullptr}, Row{1, "jest 1 nowy model"},
          Row{3, "są nowe modele (3)"}, Row{12, "są nowe modele (12)"}, Row{0, nullptr}}) {
        SCOPED_TRACE(row.count);
        f.main->setProperty("catalog_new_count", row.count);
        f.settle();
        // Looked up in each pass, because the notice is absent from the page, not merely
        // invisible, while there is nothing to announce.
        QQuickItem* notice = f.item("catalog_new_notice");
        if (!row.text) {
            EXPECT_EQ(notice, nullptr);
            // The tabs follow the header row directly.
            QRectF header = in_content(f, f.item("catalog_header_row"));
            EXPECT_DOUBLE_EQ(in_content(f, f.item("catalog_tab_block")).top() - header.bottom(),
                             16);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(text_of(notice, "catalog_new_notice_text"),
                  "W katalogu " + std::string(row.text) + tail);
        EXPECT_EQ(text_of(notice, "badge_label"), "NOWE");
        EXPECT_EQ(find_item(notice, "badge")->property("tone").toInt(), 4);
        EXPECT_EQ(qmltest::border(notice), "#3a4f17");
        EXPECT_EQ(qmltest::rgb(notice, "color"), "#141a0e");
        EXPECT_DOUBLE_EQ(notice->property("radius").toDouble(), 16);
        QQuickItem* message = find_item(notice, "catalog_new_notice_text");
        // The taller of the message and 22 px, plus 28 px of padding: a message of one line lower
        // than 22 px gives a notice of 50, and a wrapped one makes it grow.
        EXPECT_DOUBLE_EQ(notice->height(),
                         std::max(message->property("implicitHeight").toDouble(), 22.0) + 28);
    }
}

// Uses the program's own rows, without own_catalog_rows(), because the subject is the way from a
// click to the cards: the click writes the category at once, and the watch replaces the rows
// afterwards.
TEST(CatalogPage, TabsWriteTheCategoryAndTheCardsFollow) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    // Keeps the order of the built-in catalog. The comparison below is between ordered lists, so
    // cards in another order fail as well as missing ones.
    auto ids_of = [](const char* kind) {
        std::vector<std::string> ids;
        for (const auto& i : qorv::builtin_catalog())
            if (i.kind == kind) ids.push_back(i.id);
        return ids;
    };
    const std::string speech_note =
        "Test: model przepisuje do 10 Twoich ostatnich nagrań i porównuje z tym, co zostało "
        "wklejone (po Twoich poprawkach). Przełączasz dopiero, gdy wyjdzie lepiej.";
    const std::string text_note =
        "Modele tekstowe działają w aplikacji, bez internetu: przy pierwszym pobraniu dochodzi "
        "silnik llama.cpp (ok. 20 MB). Paski to szacunek, sprawdź „Testuj tryb” na swoim "
        "tekście.";
    const std::string voices_note =
        "Głosy Piper, po polsku, działają lokalnie. „Posłuchaj” odtwarza próbkę autora głosu bez "
        "pobierania. Po pobraniu wybierasz głos w Varnelu.";
    struct Row {
        const char* tab;
        int category;
        std::vector<std::string> ids;
        // A reference to one of the three texts above, which live as long as the loop; a text made
        // inside the table would not be as simple to keep alive.
        const std::string& note;
    };
    // The voices tab stands twice on purpose: a click on the tab already selected must leave it
    // selected, with the same note and the same cards.
    for (const Row& row : {Row{"Modele tekstowe", 2, ids_of("llm"), text_note},
                           Row{"Głosy varnela", 1, ids_of("voice"), voices_note},
                           Row{"Głosy varnela", 1, ids_of("voice"), voices_note},
                           Row{"Rozpoznawanie mowy", 0, ids_of("asr"), speech_note}}) {
        SCOPED_TRACE(row.tab);
        f.click(tab(f, row.tab));
        // At once: the value, the selection and the footnote.
        EXPECT_EQ(f.main->property("catalog_category").toInt(), row.category);
        // Checks each tab, not only the one clicked, so a second tab that stays selected is
        // noticed.
        for (QQuickItem* t : f.items("tab_button"))
            EXPECT_EQ(t->property("selected").toBool(), str(t->property("text")) == row.tab);
        EXPECT_EQ(text_of(f.page(), "catalog_category_note"), row.note);
        // The cards when the watch has rescanned.
        auto shown = [&] {
            std::vector<std::string> ids;
            // Collected anew at each poll, since the cards of the former tab are still there until
            // the watch has run.
            for (QQuickItem* c : cards(f)) ids.push_back(str(c->property("id")));
            return ids;
        };
        EXPECT_TRUE(f.wait_until([&] { return shown() == row.ids; }))
            << ::testing::PrintToString(shown());
    }
    // A value that belongs to no tab: none is selected, and the footnote falls through to the one
    // for voices.
    f.main->setProperty("catalog_category", 3);
    f.settle();
    for (QQuickItem* t : f.items("tab_button")) EXPECT_FALSE(t->property("selected").toBool());
    EXPECT_EQ(text_of(f.page(), "catalog_category_note"), voices_note);
}

// What one button of a card must look like. CardsInEveryState finds it by name and compares the
// label, the icon and the width.
struct Button {
    const char* name;
    const char* label;
    const char* icon;  // "" none
    // Set for the button that takes the width left over in its bar. No case has more than one, and
    // the width formula in CardsInEveryState relies on that.
    bool grows;
};

// One state of a card: what is changed in a plain row, and all that must then be seen. The same
// table serves the three categories.
struct CardCase {
    const char* name;
    // 0 is speech, 1 voices and 2 text models, as the tab test establishes. The category decides
    // labels and buttons even when the row is the same.
    int category;
    // Applied to a fresh card_row, so a case names only the fields that differ from a model that
    // is neither downloaded nor new.
    std::function<void(qorv::ModelRow&)> set;
    // Listed in the order active, downloaded, new, because the test collects them in that order
    // whatever their places on the card.
    std::vector<const char*> badges;
    bool highlighted;
    const char* status;  // nullptr: the download runs instead
    // Listed from left to right. The order must also match the test's list of all buttons, because
    // the two name lists are compared before the positions are.
    std::vector<Button> buttons;
};

// These three look the same in each case that has them. The test and download buttons change their
// label or growth with the state, so the cases write them out.
const Button kListen{"catalog_listen_button", "Posłuchaj", "play", false};
const Button kUse{"catalog_use_button", "Użyj", "", true};
const Button kDelete{"catalog_delete_button", "Usuń", "", false};

// The cases also record which field wins: a message goes before the usual status line, a model in
// use shows no "downloaded" badge, and a running download replaces both the line and the buttons.
std::vector<CardCase> card_cases() {
    auto downloaded = [](qorv::ModelRow& r) { r.installed = true; };
    // In use normally implies downloaded; the case "in use, not on disk, new" sets only one of the
    // two fields to show the difference.
    auto in_use = [](qorv::ModelRow& r) {
        r.installed = true;
        r.active = true;
    };
    // Only speech models offer a test after the download, so only their button announces it.
    const Button speech_download{"catalog_download_button", "Pobierz i przetestuj", "down", true};
    const Button download{"catalog_download_button", "Pobierz", "down", true};
    return {
        {"speech model, not downloaded",
         0,
         [](auto&) {},
         {},
         false,
         "Jeszcze nie testowany na Twoim głosie.",
         {speech_download}},
        {"new speech model with a sample",
         0,
         [](auto& r) {
             // With a sample the listen button comes first at its own width and the download
             // button takes the rest of the bar.
             r.is_new = true;
             r.has_sample = true;
         },
         {"catalog_new_badge"},
         false,
         "Jeszcze nie testowany na Twoim głosie.",
         {kListen, speech_download}},
        {"speech model downloaded",
         0,
         downloaded,
         {"catalog_downloaded_badge"},
         false,
         "Gotowy do użycia.",
         {kUse, {"catalog_test_button", "Testuj", "", false}, kDelete}},
        {"speech model in use",
         0,
         in_use,
         {"catalog_active_badge"},
         true,
         "Gotowy do użycia.",
         {{"catalog_test_button", "Testuj ponownie", "", true}}},
        {"in use, not on disk, new",
         0,
         [](auto& r) {
             // The choice stays marked although the files are gone: the badge and the bright
             // border remain, but the card offers the download and neither use nor test.
             r.active = true;
             r.is_new = true;
         },
         {"catalog_active_badge", "catalog_new_badge"},
         true,
         "Jeszcze nie testowany na Twoim głosie.",
         {speech_download}},
        {"downloaded and new shows no Nowy",
         0,
         [](auto& r) {
             // Once the files are there the new mark is no longer shown, although the row still
             // carries it.
             r.installed = true;
             r.is_new = true;
         },
         {"catalog_downloaded_badge"},
         false,
         "Gotowy do użycia.",
         {kUse, {"catalog_test_button", "Testuj", "", false}, kDelete}},
        {"voice with a sample",
         1,
         [](auto& r) { r.has_sample = true; },
         {},
         false,
         "Posłuchaj próbki, zanim pobierzesz.",
         {kListen, download}},
        {"speech model with a partial download kept",
         0,
         [](auto& r) {
             // Bytes kept from an earlier attempt change the label to "Pobierz dalej" even for a
             // speech model. The expected line is written out below, so the wording of the
             // constant is held by this test.
             r.resumable = true;
             r.status = qorv::kConnectionCutNote;
         },
         {},
         false,
         "Połączenie przerwane, kliknij „Pobierz dalej”, żeby wznowić",
         {{"catalog_download_button", "Pobierz dalej", "down", true}}},
        {"voice with a partial download kept",
         1,
         [](auto& r) { r.resumable = true; },
         {},
         false,
         "Posłuchaj próbki, zanim pobierzesz.",
         {{"catalog_download_button", "Pobierz dalej", "down", true}}},
        {"voice downloaded",
         1,
         [](auto& r) {
             // A downloaded voice keeps its sample button, and the status line speaks of use, no
             // longer of listening before the download.
             r.installed = true;
             r.has_sample = true;
         },
         {"catalog_downloaded_badge"},
         false,
         "Gotowy do użycia.",
         {kListen, kUse, kDelete}},
        {"voice in use with a sample",
         1,
         [](auto& r) { r.installed = r.active = r.has_sample = true; },
         {"catalog_active_badge"},
         true,
         "Gotowy do użycia.",
         {kListen}},
        {"voice in use without a sample",
         1,
         in_use,
         {"catalog_active_badge"},
         true,
         "Gotowy do użycia.",
         {}},
        {"text model",
         2,
         [](auto&) {},
         {},
         false,
         "Działa w całości na tym komputerze.",
         {download}},
        {"text model downloaded",
         2,
         downloaded,
         {"catalog_downloaded_badge"},
         false,
         "Pobrany. W Trybach wybierz „Wbudowany”.",
         {{"catalog_modes_button", "Ustaw w Trybach", "", true}, kDelete}},
        {"a message before everything",
         2,
         [](auto& r) {
             // The message replaces only the status line. Badge and buttons still follow from the
             // model being downloaded.
             r.installed = true;
             r.status = "Nie udało się: brak miejsca";
         },
         {"catalog_downloaded_badge"},
         false,
         "Nie udało się: brak miejsca",
         {{"catalog_modes_button", "Ustaw w Trybach", "", true}, kDelete}},
        {"downloading",
         0,
         [](auto& r) {
             // While bytes arrive the new badge stays, but there is neither a status line nor a
             // bar of buttons. The fill must be 0.4 of the card's inner width.
             r.downloading = r.is_new = true;
             r.progress = 0.4f;
             r.progress_text = "195 / 487 MB · 4,2 MB/s";
         },
         {"catalog_new_badge"},
         false,
         nullptr,
         {}},
    };
}

// Declared early because the tests for the cards use it, while its definition stands further down
// beside label_of, which it needs.
std::vector<std::string> buttons_named_but_absent(QQuickItem* card);

// Puts the cases one after another through a single page, each with one card. Items are searched
// by name from complete lists, so a badge or button too many fails just as a missing one does.
TEST(CatalogPage, CardsInEveryState) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    const char* all_badges[] = {"catalog_active_badge", "catalog_downloaded_badge",
                                "catalog_new_badge"};
    const char* all_buttons[] = {"catalog_listen_button", "catalog_download_button",
                                 "catalog_use_button",    "catalog_modes_button",
                                 "catalog_test_button",   "catalog_delete_button"};
    for (const CardCase& c : card_cases()) {
        SCOPED_TRACE(c.name);
        // Written directly instead of clicking the tab: the rows belong to the test here, and only
        // the card's reaction to the category matters.
        f.main->setProperty("catalog_category", c.category);
        qorv::ModelRow row = card_row("m", "Nazwa modelu");
        c.set(row);
        set_rows(f, {row});
        auto all = cards(f);
        ASSERT_EQ(all.size(), 1u);
        QQuickItem* card = all[0];
        // The card's padding is 18 on each side; the bar of buttons and the progress track fill
        // exactly what is between.
        const double inner = card->width() - 36;

        std::vector<std::string> badges;
        for (const char* b : all_badges)
            if (find_item(card, b)) badges.push_back(b);
        EXPECT_EQ(badges, std::vector<std::string>(c.badges.begin(), c.badges.end()));
        // The brighter border belongs to the cards in use, and it is the same colour as the border
        // of the notice.
        EXPECT_EQ(qmltest::border(card), c.highlighted ? "#3a4f17" : "#232723");
        EXPECT_EQ(text_of(card, "catalog_card_name"), "Nazwa modelu");
        EXPECT_EQ(text_of(card, "catalog_card_subtitle"), "Autor · 487 MB");
        // Only speech models are rated by accuracy; voices and text models show the word for
        // quality at the same place.
        EXPECT_EQ(text_of(card, "catalog_quality_label"),
                  c.category == 0 ? "Dokładność" : "Jakość");
        EXPECT_EQ(text_of(card, "catalog_speed_label"), "Szybkość");
        // The bar is 48 px long. The tolerance is wider than elsewhere because 0.78f is a float
        // and differs slightly from the 0.78 written here.
        EXPECT_NEAR(find_item(find_item(card, "catalog_quality_bar"), "meter_bar_fill")->width(),
                    48 * 0.78, 1e-4);

        // A null status marks the running download. The line and the button bar must not exist at
        // all then, since the progress takes their place.
        if (!c.status) {
            EXPECT_EQ(find_item(card, "catalog_status_line"), nullptr);
            EXPECT_EQ(find_item(card, "catalog_entry_actions"), nullptr);
            QQuickItem* progress = find_item(card, "catalog_download_progress");
            ASSERT_NE(progress, nullptr);
            // The text comes from the row word for word, as it fits at this width; the narrow card
            // test covers the shortened forms.
            EXPECT_EQ(text_of(progress, "catalog_progress_text"), "195 / 487 MB · 4,2 MB/s");
            EXPECT_EQ(text_of(progress, "catalog_cancel_button"), "Anuluj");
            EXPECT_NEAR(find_item(progress, "catalog_progress_fill")->width(), inner * 0.4, 1e-4);
            EXPECT_NEAR(find_item(progress, "catalog_progress_track")->width(), inner, 1e-6);
            continue;
        }
        EXPECT_EQ(find_item(card, "catalog_download_progress"), nullptr);
        EXPECT_EQ(text_of(card, "catalog_status_line"), c.status);
        // The status line may quote a button only if the card shows a button with those words now.
        EXPECT_TRUE(buttons_named_but_absent(card).empty())
            << ::testing::PrintToString(buttons_named_but_absent(card));
        QQuickItem* bar = find_item(card, "catalog_entry_actions");
        ASSERT_NE(bar, nullptr);
        EXPECT_DOUBLE_EQ(bar->width(), inner);
        std::vector<std::string> present;
        // Searched inside the bar and not in the whole card, so a button that ended up elsewhere
        // on the card counts as missing.
        for (const char* b : all_buttons)
            if (find_item(bar, b)) present.push_back(b);
        std::vector<std::string> expected;
        for (const Button& b : c.buttons) expected.push_back(b.name);
        ASSERT_EQ(present, expected);

        // The width the buttons need by themselves, with 8 px between neighbours; the max keeps an
        // empty bar from starting at -8.
        double x = 0, used = 8.0 * std::max<int>(0, int(c.buttons.size()) - 1);
        for (const Button& b : c.buttons)
            used += find_item(bar, b.name)->property("content_width").toDouble();
        for (const Button& b : c.buttons) {
            SCOPED_TRACE(b.name);
            QQuickItem* button = find_item(bar, b.name);
            EXPECT_EQ(str(button->property("text")), b.label);
            EXPECT_EQ(str(button->property("icon")), b.icon);
            // Only the download button is drawn as the main one, also when it says "Pobierz
            // dalej".
            EXPECT_EQ(button->property("primary").toBool(),
                      std::string(b.name) == "catalog_download_button");
            const double content = button->property("content_width").toDouble();
            // The growing button gets its own content width plus all that is spare. With an inner
            // width of 264 and contents of 100 and 60, used is 168, so the first button becomes
            // 100 + 96 = 196 and the second keeps 60.
            EXPECT_DOUBLE_EQ(button->width(), b.grows ? content + inner - used : content);
            EXPECT_DOUBLE_EQ(button->height(), 32);
            EXPECT_DOUBLE_EQ(button->mapToItem(bar, QPointF(0, 0)).x(), x) << "in bar order";
            // Moves on to the place where the next button must begin, so each position also
            // depends on the widths checked before it.
            x += button->width() + 8;
        }
        // A bar without buttons takes no height, so a voice in use without a sample ends with its
        // status line.
        if (c.buttons.empty()) EXPECT_DOUBLE_EQ(bar->height(), 0);
    }
}

// At the narrowest window the cards are 216.67 wide: the listen button shows only its icon, the
// other buttons and the ratings are narrowed to the card's inside, cutting labels with "…", and
// all still come in order, 8 apart.
TEST(CatalogPage, ButtonsAndRatingsStayInsideANarrowCard) {
    // The smallest window used in these tests. Its cards are 650 / 3 = 216.67 wide, which leaves
    // 180.67 between the paddings for buttons and ratings.
    pagetest::PageFixture f({.page = kCatalog, .width = 980});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    struct Row {
        const char* name;
        int category;
        std::function<void(qorv::ModelRow&)> set;
        // Counted exactly, so a button dropped to save room is noticed.
        int buttons;
        std::vector<const char*> whole;  // buttons whose label stays uncut
    };
    // From two to four buttons, chosen so that their natural widths exceed the card's inside.
    // Where the list of whole labels is empty, each button except the listen button may be cut.
    const std::vector<Row> rows{
        {"voice downloaded, with a sample",
         1,
         [](auto& r) { r.installed = r.has_sample = true; },
         3,
         {"catalog_use_button", "catalog_delete_button"}},
        {"speech model downloaded, with a sample",
         0,
         [](auto& r) { r.installed = r.has_sample = true; },
         4,
         {}},
        {"speech model with a sample", 0, [](auto& r) { r.has_sample = true; }, 2, {}},
        {"voice with a sample",
         1,
         [](auto& r) { r.has_sample = true; },
         2,
         {"catalog_download_button"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.main->setProperty("catalog_category", row.category);
        qorv::ModelRow model = card_row("m", "Nazwa modelu");
        row.set(model);
        set_rows(f, {model});
        QQuickItem* card = cards(f).at(0);
        // Confirms the narrow width first; in a wider card the checks below would pass without any
        // narrowing.
        ASSERT_NEAR(card->width(), 650.0 / 3, 1e-6);
        const QRectF body = qmltest::scene_rect(card);
        const QRectF inside = body.adjusted(18, 0, -18, 0);
        // Compares the horizontal edges only. The small tolerance covers the rounding that comes
        // with widths of a third.
        auto within = [](const QRectF& outer, const QRectF& part) {
            return part.left() >= outer.left() - 1e-6 && part.right() <= outer.right() + 1e-6;
        };

        QQuickItem* bar = find_item(card, "catalog_entry_actions");
        ASSERT_NE(bar, nullptr);
        std::vector<QQuickItem*> buttons;
        for (const char* name :
             {"catalog_listen_button", "catalog_download_button", "catalog_use_button",
              "catalog_modes_button", "catalog_test_button", "catalog_delete_button"})
            if (QQuickItem* b = find_item(bar, name)) buttons.push_back(b);
        // Sorted by their place on the screen, so that each button can be measured against its
        // left neighbour whatever order the names were tried in.
        std::sort(buttons.begin(), buttons.end(), [](QQuickItem* a, QQuickItem* b) {
            return qmltest::scene_rect(a).left() < qmltest::scene_rect(b).left();
        });
        ASSERT_EQ(int(buttons.size()), row.buttons);
        double content = 8.0 * (row.buttons - 1);
        for (QQuickItem* b : buttons) content += b->property("content_width").toDouble();
        // Proves that the case is one of narrowing: the buttons with their gaps are wider than the
        // card's inside.
        ASSERT_GT(content, inside.width()) << "the case must not fit by itself";
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QQuickItem* b = buttons[i];
            SCOPED_TRACE(b->objectName().toStdString());
            const QRectF r = qmltest::scene_rect(b);
            EXPECT_TRUE(within(inside, r)) << r.left() << " " << r.right();
            // The gaps keep their 8 px; the narrowing is taken from the buttons alone.
            if (i > 0) EXPECT_NEAR(r.left() - qmltest::scene_rect(buttons[i - 1]).right(), 8, 1e-6);
            QQuickItem* label = find_item(b, "action_button_label");
            const QRectF text = qmltest::scene_rect(label);
            EXPECT_TRUE(within(r, text)) << text.left() << " " << text.right();
            // The listen button gives up its label first. The label item still exists with width
            // 0, the button becomes 38 px wide, and its icon stands in the middle.
            if (b->objectName() == "catalog_listen_button") {
                EXPECT_TRUE(b->property("label_hidden").toBool());
                EXPECT_EQ(r.width(), 38);
                EXPECT_EQ(text.width(), 0);
                const QRectF icon = qmltest::scene_rect(find_item(b, "catalog_listen_icon"));
                EXPECT_NEAR(icon.center().x(), r.center().x(), 1e-6);
                continue;
            }
            const bool whole = std::find_if(row.whole.begin(), row.whole.end(), [&](const char* n) {
                                   return b->objectName() == n;
                               }) != row.whole.end();
            if (whole) EXPECT_FALSE(label->property("truncated").toBool());
            // A label is cut exactly when its button is narrower than its content, so an ellipsis
            // in a button with room enough fails too.
            EXPECT_EQ(label->property("truncated").toBool(),
                      b->width() < b->property("content_width").toDouble());
        }
        EXPECT_NEAR(qmltest::scene_rect(buttons.back()).right(), inside.right(), 1e-6)
            << "the narrowed buttons fill the row";

        const char* parts[] = {"catalog_quality_label", "catalog_quality_bar",
                               "catalog_speed_label", "catalog_speed_bar"};
        // Holds the earliest place for the next part: the inside's left edge at first, then the
        // right edge of the part before plus 8.
        double previous = inside.left();
        for (const char* name : parts) {
            SCOPED_TRACE(name);
            const QRectF r = qmltest::scene_rect(find_item(card, name));
            EXPECT_TRUE(within(inside, r)) << r.left() << " " << r.right();
            EXPECT_GE(r.left(), previous - 1e-6) << "in order, not overlapping";
            EXPECT_GT(r.width(), 0);
            previous = r.right() + 8;
        }
        // The last bar reaches the right padding, so the ratings use all the width there is.
        EXPECT_NEAR(qmltest::scene_rect(find_item(card, "catalog_speed_bar")).right(),
                    inside.right(), 1e-6);
        // The bar is 48 px long in a wide card; here it may shrink, but not below half of that, so
        // that a rating can still be read from it.
        EXPECT_GE(find_item(card, "catalog_quality_bar")->width(), 24);
    }
}

// In a narrow card the progress text keeps 8 px clear of "Anuluj", cut with "…" where it is too
// long; once the link is gone (downloaded, or the bytes all in and the unpack running, which no
// stop reaches) the text has the whole width.
// At the smallest window a progress text that does not fit drops its spaces, then puts the speed
// on a second line: nothing of it is cut, and it keeps clear of "Anuluj".
TEST(CatalogPage, ProgressTextKeepsClearOfTheCancelLinkInANarrowCard) {
    pagetest::PageFixture f({.page = kCatalog, .width = 980});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    // One progress text with the form the card must give it, plus the fields of the row that
    // decide whether the cancel link is there.
    struct Row {
        const char* text;
        // Two steps of shortening: "117 / 292 MB · 4,2 MB/s" first loses the dot and the spaces
        // around the slash, and a text too long even so keeps its spaces and puts the speed on a
        // second line.
        const char* shown;
        bool downloaded;  // unpacking: the link is gone
        bool too_long;    // the text as the logic writes it does not fit beside the link
        int lines;
        float progress = 0.4f;
        // The link depends on the state and not on the progress: it is still offered at 1.0 while
        // bytes arrive, and it is gone at 0.999 once the unpacking runs.
        bool linked = true;      // "Anuluj" is offered
        bool unpacking = false;  // the download has ended
    };
    for (const Row& row :
         {Row{"117 / 292 MB · 4,2 MB/s", "117/292 MB 4,2 MB/s", false, true, 1},
          Row{"4 / 24 MB · 1,0 MB/s", "4/24 MB 1,0 MB/s", false, true, 1},
          Row{"1117 / 2292 MB · 14,2 MB/s", "1117 / 2292 MB\n14,2 MB/s", false, true, 2},
          Row{"291 / 292 MB · 4,2 MB/s", "291/292 MB 4,2 MB/s", false, true, 1, 0.998f},
          Row{"Łączę…", "Łączę…", false, false, 1, 0.0f},
          // A full bar while bytes still arrive (past the catalog's size).
          Row{"24 MB · 1,5 MB/s", "24 MB · 1,5 MB/s", false, false, 1, 1.0f},
          Row{"Rozpakowuję…", "Rozpakowuję…", true, false, 1, 0.4f, false},
          Row{"Rozpakowuję…", "Rozpakowuję…", false, false, 1, 0.999f, false, true},
          Row{"Rozpakowuję…", "Rozpakowuję…", false, false, 1, 1.0f, false, true}}) {
        // The progress is part of the trace because the unpacking text stands in the table three
        // times.
        SCOPED_TRACE(std::string(row.text) + " at " + std::to_string(row.progress));
        qorv::ModelRow model = card_row("m", "Nazwa modelu");
        model.downloading = true;
        model.installed = row.downloaded;
        model.progress = row.progress;
        model.progress_text = row.text;
        model.unpacking = row.unpacking;
        set_rows(f, {model});
        QQuickItem* card = cards(f).at(0);
        ASSERT_NEAR(card->width(), 650.0 / 3, 1e-6);
        const QRectF inside = qmltest::scene_rect(card).adjusted(18, 0, -18, 0);
        QQuickItem* label = find_item(card, "catalog_progress_text");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(str(label->property("text")), row.shown);
        EXPECT_EQ(label->property("lineCount").toInt(), row.lines);
        const QRectF text = qmltest::scene_rect(label);
        // The width the glyphs really take, which may be less than the label's own. Both are
        // compared, since a wide label alone would not prove that its text fits.
        const double painted = label->property("contentWidth").toDouble();
        EXPECT_NEAR(text.left(), inside.left(), 1e-6);
        EXPECT_LE(painted, text.width() + 1e-6);
        EXPECT_FALSE(label->property("truncated").toBool()) << "the speed can be read";
        QQuickItem* cancel = find_item(card, "catalog_cancel_button");
        // Without the link the label ends at the right padding: the room kept for the link is
        // given back to the text.
        if (!row.linked) {
            EXPECT_EQ(cancel, nullptr);
            EXPECT_NEAR(text.right(), inside.right(), 1e-6);
            continue;
        }
        ASSERT_NE(cancel, nullptr);
        const QRectF link = qmltest::scene_rect(cancel);
        EXPECT_NEAR(link.right(), inside.right(), 1e-6);
        EXPECT_NEAR(link.left() - text.right(), 8, 1e-6) << "the card's spacing before the link";
        EXPECT_LE(text.left() + painted + 8, link.left() + 1e-6);
        // Measures the text as the logic wrote it, in the label's own font, and compares the
        // result with the table. A change of font that made a long text fit would show up here and
        // not pass unnoticed.
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        EXPECT_EQ(metrics.horizontalAdvance(QString::fromUtf8(row.text)) + 8 + link.width() >
                      inside.width(),
                  row.too_long)
            << "the case must not fit by itself";
    }
}

// One id says which sample plays. The three cards stay the same while that id changes, so only the
// label and icon of the matching button may change.
TEST(CatalogPage, OnlyThePlayingCardOffersStop) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    f.main->setProperty("catalog_category", 1);
    std::vector<qorv::ModelRow> rows;
    // The ids are prefixes of one another, so a comparison of only the beginning would mark two
    // cards for "pl-a", and all three for the row with "pl-".
    for (const char* id : {"pl-a", "pl-ab", "pl-b"}) {
        rows.push_back(card_row(id));
        rows.back().has_sample = true;
    }
    set_rows(f, rows);
    struct Row {
        const char* playing;
        std::vector<std::string> labels;
    };
    for (const Row& row : {Row{"", {"Posłuchaj", "Posłuchaj", "Posłuchaj"}},
                           Row{"pl-ab", {"Posłuchaj", "Zatrzymaj", "Posłuchaj"}},
                           Row{"pl-a", {"Zatrzymaj", "Posłuchaj", "Posłuchaj"}},
                           Row{"pl-", {"Posłuchaj", "Posłuchaj", "Posłuchaj"}}}) {
        SCOPED_TRACE(row.playing);
        // An empty id means that nothing plays, and a value that no card has must give the same
        // picture.
        f.main->setProperty("sample_playing_id", row.playing);
        f.settle();
        std::vector<std::string> labels;
        for (QQuickItem* c : cards(f)) {
            QQuickItem* listen = find_item(c, "catalog_listen_button");
            labels.push_back(str(listen->property("text")));
            EXPECT_EQ(str(listen->property("icon")),
                      labels.back() == "Zatrzymaj" ? "stop" : "play");
            EXPECT_NE(find_item(listen, "catalog_listen_icon"), nullptr);
        }
        EXPECT_EQ(labels, row.labels);
    }
}

// Each button is clicked in a state where the card offers it. The test watches all six callbacks,
// so a button that sends the wrong signal, or a second one as well, is caught.
TEST(CatalogPage, EachButtonSendsItsCardsId) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    // The index in this list links each spy with its callback in the loop below.
    const char* callbacks[] = {"listen_sample", "download_model", "use_model",
                               "test_model",    "delete_model",   "cancel_download"};
    struct Row {
        const char* button;
        int category;
        std::function<void(qorv::ModelRow&)> set;
        const char* signal;  // nullptr: the modes button, which only switches the page
    };
    for (const Row& row : std::vector<Row>{
             {"catalog_listen_button", 1, [](auto& r) { r.has_sample = true; }, "listen_sample"},
             {"catalog_download_button", 1, [](auto&) {}, "download_model"},
             {"catalog_use_button", 0, [](auto& r) { r.installed = true; }, "use_model"},
             {"catalog_test_button", 0, [](auto& r) { r.installed = true; }, "test_model"},
             {"catalog_delete_button", 1, [](auto& r) { r.installed = true; }, "delete_model"},
             {"catalog_cancel_button", 1, [](auto& r) { r.downloading = true; }, "cancel_download"},
             {"catalog_modes_button", 2, [](auto& r) { r.installed = true; }, nullptr}}) {
        SCOPED_TRACE(row.button);
        // Brings the page back before each row, so that no row depends on where the click before
        // it led.
        f.set_page(kCatalog);
        f.own_catalog_rows();
        f.main->setProperty("catalog_category", row.category);
        // The second card, so that the id is the card's own.
        qorv::ModelRow other = card_row("inny");
        qorv::ModelRow mine = card_row("moj-model");
        // Both cards get the same state and so the same button; only the id tells them apart.
        row.set(other);
        row.set(mine);
        set_rows(f, {other, mine});
        // The spies are attached after the rows are in place, so that they count nothing but the
        // click.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* s : callbacks) spies.push_back(f.spy(s));
        auto page_changes = f.spy("current_pageChanged");
        f.click(find_item(card_of(f, "moj-model"), row.button));
        for (std::size_t i = 0; i < std::size(callbacks); ++i) {
            // The pointer is tested first because a std::string cannot be built from nullptr,
            // which the modes button has here.
            const bool expected = row.signal && std::string(row.signal) == callbacks[i];
            ASSERT_EQ(spies[i]->count(), expected ? 1 : 0) << callbacks[i];
            if (expected) EXPECT_EQ(spies[i]->at(0).at(0).toString(), "moj-model");
        }
        // The modes button is the one that leaves the page, for index 3. The others must stay on
        // the catalog without even a passing change of page.
        EXPECT_EQ(f.main->property("current_page").toInt(), row.signal ? kCatalog : 3);
        EXPECT_EQ(page_changes->count(), row.signal ? 0 : 1);
        EXPECT_EQ(f.main->property("catalog_category").toInt(), row.category);
    }
}

// A feed of 1,000 entries costs what the page shows: only the cards on screen and a screenful
// around them are made; scrolled to the end, the last cards are there, in their places, and
// each of their buttons sends its card's id.
TEST(CatalogPage, ALongFeedMakesOnlyTheCardsInViewAndTheLastOnesWork) {
    // Clicks the real buttons at the far end of the list, since a card that is made only when
    // scrolled to could stand in the wrong place or hold another row's id.
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    f.main->setProperty("catalog_category", 0);
    std::vector<qorv::ModelRow> rows;
    for (int i = 0; i < 1000; ++i) {
        qorv::ModelRow r = card_row("m" + std::to_string(i), "Model " + std::to_string(i));
        // Gives the three columns different buttons: the first offers the download, the second
        // use, test and delete, the third listen and download.
        r.installed = i % 3 == 1;   // use, test, delete
        r.has_sample = i % 3 == 2;  // listen, download
        rows.push_back(r);
    }
    QQuickItem* view = view_of(f);
    auto to_the_end = [&] {
        // The largest offset the view can have, the content's height less the view's own.
        view->setProperty("contentY", view->property("contentHeight").toDouble() - view->height());
        f.settle();
    };
    set_rows(f, rows);
    EXPECT_LT(cards(f).size(), 100u) << "the cards out of view are made too";
    to_the_end();
    // Counted again after the scroll: the cards left behind must not pile up while new ones are
    // made.
    ASSERT_LT(cards(f).size(), 100u);

    // Taken once, because these are positions in the content and the scroll does not change them.
    const QRectF grid = in_content(f, f.item("catalog_grid"));
    const double card_width = f.item("catalog_page")->property("card_width").toDouble();
    const char* callbacks[] = {"listen_sample", "download_model", "use_model", "test_model",
                               "delete_model"};
    const char* buttons[] = {"catalog_listen_button", "catalog_download_button",
                             "catalog_use_button", "catalog_test_button", "catalog_delete_button"};
    int clicked = 0;
    // The last four rows cover each of the three kinds of card and also the line begun by a single
    // card, number 999.
    for (int i = 996; i < 1000; ++i) {
        const std::string id = "m" + std::to_string(i);
        SCOPED_TRACE(id);
        for (std::size_t b = 0; b < std::size(buttons); ++b) {
            // The handlers may rebuild the rows from the program's own catalog: each click
            // finds the long feed as the user left it.
            set_rows(f, rows);
            to_the_end();
            QQuickItem* card = card_of(f, id);
            ASSERT_NE(card, nullptr) << "the card is not there at the end of the page";
            const QRectF r = in_content(f, card);
            EXPECT_NEAR(r.left(), 36 + (i % 3) * (card_width + 14), 1e-6);
            EXPECT_DOUBLE_EQ(r.top() - grid.top(), (i / 3) * 276.0);
            // The part of the content now in view. A card that only exists near the view could not
            // be clicked, so it must lie wholly inside.
            const QRectF shown(0, view->property("contentY").toDouble(), view->width(),
                               view->height());
            EXPECT_TRUE(shown.contains(r)) << "the card is out of the page's view";
            QQuickItem* button = find_item(card, buttons[b]);
            // Most cards lack most of these buttons. The total at the end makes sure that this
            // skip does not hide a button that should be there.
            if (!button) continue;
            auto spy = f.spy(callbacks[b]);
            f.click(button);
            ASSERT_EQ(spy->count(), 1) << buttons[b];
            EXPECT_EQ(spy->at(0).at(0).toString().toStdString(), id);
            ++clicked;
        }
    }
    // Cards 996 and 999 give one button each, 997 gives three and 998 two: 1 + 3 + 2 + 1 = 7.
    EXPECT_EQ(clicked, 7) << "every button of the last four cards";
}

// Separates a handler that reads the id at the click from one that kept it when the card was made;
// after an update in place the two would send different ids.
TEST(CatalogPage, AClickReadsTheIdAsTheRowHoldsItThen) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    f.main->setProperty("catalog_category", 1);
    set_rows(f, {card_row("stary")});
    QQuickItem* card = cards(f).at(0);
    QQuickItem* download = find_item(card, "catalog_download_button");
    // The same card, its row rewritten in place.
    qorv::ModelRow renamed = card_row("nowy");
    // Changes the row in place instead of replacing the list, because a replaced list could bring
    // a new card and hide what is tested.
    ASSERT_TRUE(qorv_ui::list_model(f.main, "catalog_rows", qorv_ui::kModelRowRoles)
                    ->update_row(0, qorv_ui::model_row_map(renamed)));
    f.settle();
    // Both pointers must be unchanged; with a new card or button the click would prove nothing
    // about a stale id.
    ASSERT_EQ(cards(f).at(0), card);
    ASSERT_EQ(find_item(card, "catalog_download_button"), download);
    auto downloads = f.spy("download_model");
    f.click(download);
    ASSERT_EQ(downloads->count(), 1);
    EXPECT_EQ(downloads->at(0).at(0).toString(), "nowy");
}

// Runs offline, so that the result comes without a network and with a known text. What counts is
// the order of the texts in the status label, not only the last one.
TEST(CatalogPage, CheckNowShowsItIsChecking) {
    pagetest::PageFixture f({.page = kCatalog, .inputs = [](qorv::AppStateInputs& in) {
                                 in.settings.offline = true;  // the built-in list, no network
                             }});
    ASSERT_TRUE(f.ready());
    QQuickItem* check = f.item("catalog_check_button");
    EXPECT_EQ(str(check->property("text")), "Sprawdź teraz");
    EXPECT_EQ(str(check->property("icon")), "refresh");
    EXPECT_FALSE(check->property("primary").toBool());
    EXPECT_NE(find_item(check, "catalog_refresh_icon"), nullptr);
    // Level with the header's last line.
    QQuickItem* header_row = f.item("catalog_header_row");
    // The button is 32 high, so its bottom edge meets the header row's bottom edge; the next check
    // does the same for the right edges.
    EXPECT_DOUBLE_EQ(check->mapToItem(header_row, QPointF(0, 32)).y(), header_row->height());
    EXPECT_DOUBLE_EQ(check->mapToItem(header_row, QPointF(check->width(), 0)).x(),
                     header_row->width());
    QQuickItem* status = f.item("catalog_status_label");
    // QQuickText::textChanged carries the new text: every text the label showed, in order.
    QSignalSpy shown(status, SIGNAL(textChanged(QString)));
    auto checks = f.spy("check_catalog");
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        // The first click's texts are dropped, so the first entry afterwards belongs to this
        // click.
        shown.clear();
        f.click(f.item("catalog_check_button"));
        EXPECT_EQ(checks->count(), click) << "never disabled";
        ASSERT_TRUE(f.wait_until(
            [&] { return str(status->property("text")) == "tryb offline · lista wbudowana"; }));
        // The checking text may be gone too quickly for a poll to see it, and at the second click
        // the label already reads the final text. Only the recorded changes prove that both texts
        // were shown.
        ASSERT_GE(shown.count(), 2);
        EXPECT_EQ(shown.first().at(0).toString(), "Sprawdzam…");
    }
}

// The title row holds a name and up to two badges. The badges keep their natural width at the
// right, and the name gets what is left and is cut.
TEST(CatalogPage, ALongNameIsCutAndTheBadgesKeepTheirWidth) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    qorv::ModelRow row = card_row("m", std::string(12, 'W') + " bardzo długa nazwa modelu");
    // Both marks at once, the case with the least room for the name; the files are not there, so
    // the new badge is not suppressed.
    row.active = true;
    row.is_new = true;
    set_rows(f, {row});
    QQuickItem* card = cards(f).at(0);
    QQuickItem* name = find_item(card, "catalog_card_name");
    EXPECT_TRUE(name->property("truncated").toBool());
    QQuickItem* badge = find_item(card, "catalog_new_badge");
    EXPECT_DOUBLE_EQ(badge->width(), badge->property("implicitWidth").toDouble());
    // The new badge ends at the card's right padding of 18, and the active badge stands 8 to the
    // left of it.
    EXPECT_DOUBLE_EQ(badge->mapToItem(card, QPointF(badge->width(), 0)).x(), card->width() - 18);
    QQuickItem* used = find_item(card, "catalog_active_badge");
    EXPECT_DOUBLE_EQ(used->mapToItem(card, QPointF(used->width(), 0)).x() + 8,
                     badge->mapToItem(card, QPointF(0, 0)).x());
    // Name, badges and the two gaps fill the inside exactly, so the cut name wastes no room.
    EXPECT_DOUBLE_EQ(name->width() + 8 + used->width() + 8 + badge->width(), card->width() - 36);
    // The row is as high as the higher of the name and a badge of 22, so badges do not push the
    // row apart.
    EXPECT_DOUBLE_EQ(find_item(card, "catalog_title_row")->height(),
                     std::max(name->property("implicitHeight").toDouble(), 22.0));
}

// Compares the colour at rest, under the pointer and while pressed, in both themes, on the buttons
// of three cards in different states.
TEST(CatalogPage, OnlyHoverChangesALook) {
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    qorv::ModelRow installed = card_row("a");
    installed.installed = true;
    qorv::ModelRow busy = card_row("c");
    busy.downloading = true;
    // Downloaded, plain and downloading: between them these cards have each of the buttons in the
    // table below.
    set_rows(f, {installed, card_row("b"), busy});
    struct Row {
        bool dark;
        const char* card;
        const char* item;
        const char* rest;
        const char* hovered;
    };
    for (const Row& row : {Row{true, "a", "catalog_use_button", "#181b18", "#222622"},
                           Row{false, "a", "catalog_delete_button", "#f0f1ed", "#e3e6de"},
                           Row{true, "b", "catalog_download_button", "#b4e925", "#c6f63e"},
                           Row{false, "b", "catalog_download_button", "#b4e925", "#a3d61b"},
                           Row{true, "c", "catalog_cancel_button", "#b4e925", "#d2ff4d"},
                           Row{false, "c", "catalog_cancel_button", "#4c7a00", "#2c4a00"}}) {
        SCOPED_TRACE(std::string(row.item) + (row.dark ? " dark" : " light"));
        f.main->setProperty("dark", row.dark);
        // Moves the pointer to the corner first. Otherwise the item of the row before, or the one
        // tested now, could still count as hovered when the colour at rest is read.
        QTest::mouseMove(f.main, QPoint(f.main->width() - 1, f.main->height() - 1));
        f.settle();
        QQuickItem* item = find_item(card_of(f, row.card), row.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(qmltest::rgb(item, "color"), row.rest);
        f.hover(item);
        EXPECT_EQ(qmltest::rgb(item, "color"), row.hovered);
        // A press has no look of its own; released elsewhere it clicks nothing.
        QTest::mousePress(f.main, Qt::LeftButton, {}, qmltest::centre(item));
        f.settle();
        EXPECT_EQ(qmltest::rgb(item, "color"), row.hovered);
        // The release lands away from the item, so no click results; on the use or delete button a
        // click would change the rows that the next passes need.
        QTest::mouseRelease(f.main, Qt::LeftButton, {}, QPoint(f.main->width() - 1, 1));
        f.settle();
    }
}

// A complete catalog entry that a test then adjusts: it sets url or sample where something is to
// be fetched, and another kind for a speech or text model. The size of 10 MB returns as the total
// in progress texts such as "0 / 10 MB".
qorv::Item voice_item(const std::string& id, const std::string& name) {
    qorv::Item i;
    i.id = id;
    i.kind = "voice";
    i.name = name;
    i.author = "Piper";
    i.size_mb = 10;
    i.note = "Głos " + name + ".";
    i.quality = 70;
    i.speed = 80;
    return i;
}

// Creates the folders on the way and a file of one byte. For the catalog that is enough to take a
// model as downloaded; a test that loads a model copies real files instead.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    testutil::write_file(file, "x");
}

// Serves one archive, with byte ranges, no further than the bytes a test lets through.
struct ArchiveSite {
    testutil::LoopbackServer server;
    std::string archive;
    // The offset up to which bytes may leave, counted from the start of the archive and not per
    // request. Atomic, because the test raises it while a server thread reads it.
    std::atomic<std::size_t> budget{0};
    // Lifts the limit for good: nothing sets it back to false, and the content provider below
    // relies on that.
    std::atomic<bool> open{false};
    std::mutex lock;
    std::vector<std::string> ranges;  // the Range header of each request, "" for none

    // Sets the route up before the server starts, so that no request can meet a server without it.
    explicit ArchiveSite(std::string bytes) : archive(std::move(bytes)) {
        server.http.Get(
            "/voice.tar.bz2", [this](const httplib::Request& req, httplib::Response& res) {
                {
                    // The lock covers only this entry and is released before the answer is
                    // prepared, so requests() never has to wait for a download.
                    std::lock_guard guard(lock);
                    ranges.push_back(req.get_header_value("Range"));
                }
                // With the length known, httplib answers a Range header by itself and calls the
                // provider with offsets that begin at the requested byte.
                res.set_content_provider(
                    archive.size(), "application/x-bzip2",
                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        // Waits in steps of 2 ms until the next byte is allowed. A client that has
                        // gone away ends the wait, since nobody would read the rest.
                        while (!open && offset >= budget) {
                            if (!sink.is_writable()) return false;
                            std::this_thread::sleep_for(2ms);
                        }
                        std::size_t n = std::min<std::size_t>(length, 64 * 1024);
                        // At offset 2,097,152 with a budget of 2,100,000 only 2,848 bytes go out.
                        // The subtraction cannot wrap as long as a test only raises the budget:
                        // the loop above ended either with offset below budget or with open set,
                        // and open stays set.
                        if (!open) n = std::min(n, budget - offset);
                        return sink.write(archive.data() + offset, n);
                    });
            });
        server.start();
    }
    // Lets a handler that still waits for budget finish, so that it does not hold up the end of
    // the server.
    ~ArchiveSite() { open = true; }
    // Returns a copy made under the lock, because a server thread may add a request at the same
    // time.
    std::vector<std::string> requests() {
        std::lock_guard guard(lock);
        return ranges;
    }
};

// The card's buttons take clicks again: the double-click time after a download ended is over.
bool takes_clicks(pagetest::PageFixture& f, QQuickItem* card) {
    // False on a timeout, and also while a download runs, when the card has no bar of buttons.
    // After a cancel the tests call this before they click the button that took the link's place.
    return f.wait_until([&] {
        QQuickItem* bar = find_item(card, "catalog_entry_actions");
        return bar && !bar->property("settling").toBool();
    });
}

// One voice goes through its whole life on one card: connecting, progress, cancel, resume, use.
// Then the voice used before, now free, is deleted. The byte budget of the server decides when
// each stage ends.
TEST(CatalogPage, DownloadCancelResumeUseAndDelete) {
    ArchiveSite site(testutil::voice_archive("pl-b", 10'000'000));
    pagetest::PageFixture f({.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                                 qorv::Item a = voice_item("pl-a", "Anna");
                                 qorv::Item b = voice_item("pl-b", "Bartek");
                                 b.url = site.server.url("/voice.tar.bz2");
                                 in.catalog = {a, b};
                                 // pl-a is in use at the start, so the "Użyj" click on pl-b has
                                 // something to take over, and pl-a can be deleted only
                                 // afterwards.
                                 in.settings.reader.voice_id = "pl-a";
                                 in.settings.known_models = {"pl-a", "pl-b"};
                             }});
    ASSERT_TRUE(f.ready());
    const fs::path models = f.state->models_folder;
    // These two files make pl-a count as downloaded without any download.
    touch(models / "pl-a/tokens.txt");
    touch(models / "pl-a/pl-a.onnx");
    f.click(tab(f, "Głosy varnela"));
    ASSERT_TRUE(f.wait_until([&] { return card_of(f, "pl-a") && card_of(f, "pl-b"); }));
    f.refresh();
    // The pointer is kept for the rest of the test, which works only because updates change the
    // card and do not replace it; the comparison after the progress steps checks this.
    QQuickItem* card = card_of(f, "pl-b");
    ASSERT_NE(card, nullptr);

    auto progress_text = [&] { return text_of(card, "catalog_progress_text"); };
    // The budget is still 0: the server has the request but sends no byte of the archive, which
    // holds the card at "Łączę…".
    f.click(find_item(card, "catalog_download_button"));
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_download_progress"); }));
    EXPECT_EQ(find_item(card, "catalog_entry_actions"), nullptr);
    EXPECT_EQ(progress_text(), "Łączę…");
    site.budget = 2'100'000;
    // The separator with the speed after it appears only when bytes have been counted, so it marks
    // the end of the connecting.
    ASSERT_TRUE(f.wait_until([&] { return progress_text().find(" MB · ") != std::string::npos; }));

    // Hold "Anuluj" down while three progress steps change the row; the card, its link and
    // the press survive them all.
    auto cancels = f.spy("cancel_download");
    QQuickItem* cancel = find_item(card, "catalog_cancel_button");
    ASSERT_NE(cancel, nullptr);
    // Pressed and released at the same point. The link is not looked up again in between, just as
    // a user's finger would not move.
    const QPoint at = qmltest::centre(cancel);
    QTest::mousePress(f.main, Qt::LeftButton, {}, at);
    std::vector<std::string> steps{progress_text()};
    for (std::size_t step = 2; step <= 4; ++step) {
        // Allows 4.2, 6.3 and 8.4 MB in turn. Each step waits for a text different from the last
        // one, so three updates of the row are certain while the button is down.
        site.budget = step * 2'100'000;
        ASSERT_TRUE(f.wait_until([&] { return progress_text() != steps.back(); })) << step;
        steps.push_back(progress_text());
    }
    EXPECT_EQ(card_of(f, "pl-b"), card);
    EXPECT_EQ(find_item(card, "catalog_cancel_button"), cancel);
    // The press alone sends nothing; the cancel belongs to the release.
    EXPECT_EQ(cancels->count(), 0);
    QTest::mouseRelease(f.main, Qt::LeftButton, {}, at);
    f.settle();
    ASSERT_EQ(cancels->count(), 1) << ::testing::PrintToString(steps);
    EXPECT_EQ(cancels->at(0).at(0).toString(), "pl-b");

    // The download stops at its next bytes and keeps them for later.
    site.budget = 9'000'000;
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_status_line"); }));
    EXPECT_EQ(text_of(card, "catalog_status_line"),
              "Wstrzymane. „Pobierz dalej” dokończy od tego miejsca.");
    EXPECT_TRUE(buttons_named_but_absent(card).empty());
    QQuickItem* again = find_item(card, "catalog_download_button");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(find_item(card, "catalog_listen_button"), nullptr) << "the voice has no sample";

    // From here on the server sends without a limit, so the resumed request can run to its end.
    site.open = true;
    ASSERT_TRUE(takes_clicks(f, card));
    f.click(again);
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_downloaded_badge"); }, 30s));
    ASSERT_EQ(site.requests().size(), 2u);
    // The first request asked for the whole file and so had no Range header.
    EXPECT_EQ(site.requests()[0], "");
    const std::string range = site.requests()[1];
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    // The prefix "bytes=" is cut off and stoull stops at the dash, so "bytes=8400000-" gives
    // 8,400,000. More than 6,000,000 shows that the bytes received before the cancel were kept and
    // not fetched again.
    EXPECT_GT(std::stoull(range.substr(6)), 6'000'000u) << range;
    EXPECT_TRUE(f.wait_until([&] {
        return text_of(card, "catalog_status_line") ==
               "Pobrany. Wybierz go w Varnelu albo kliknij „Użyj”.";
    }));
    EXPECT_TRUE(fs::exists(models / "pl-b/tokens.txt"));
    EXPECT_TRUE(buttons_named_but_absent(card).empty());

    ASSERT_TRUE(takes_clicks(f, card));
    f.click(find_item(card, "catalog_use_button"));
    // Read from the settings file and not from memory: the choice must have been saved by the time
    // the click returns.
    EXPECT_EQ(f.saved_settings().reader.voice_id, "pl-b");
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_active_badge"); }));
    EXPECT_EQ(qmltest::border(card), "#3a4f17");
    // A voice in use offers neither use nor delete, so the files the reader needs cannot be
    // removed from this card.
    EXPECT_EQ(find_item(card, "catalog_use_button"), nullptr);
    EXPECT_EQ(find_item(card, "catalog_delete_button"), nullptr);
    // The advice to click "Użyj" goes with the button.
    EXPECT_TRUE(f.wait_until([&] {
        return text_of(card, "catalog_status_line") == "Gotowy do użycia.";
    })) << text_of(card, "catalog_status_line");
    EXPECT_TRUE(buttons_named_but_absent(card).empty())
        << ::testing::PrintToString(buttons_named_but_absent(card));

    QQuickItem* first = card_of(f, "pl-a");
    // pl-a gets its delete button only when its card has learned that pl-b took over, hence the
    // wait.
    ASSERT_TRUE(f.wait_until([&] { return find_item(first, "catalog_delete_button"); }));
    f.click(find_item(first, "catalog_delete_button"));
    ASSERT_TRUE(f.wait_until([&] { return find_item(first, "catalog_download_button"); }));
    // The whole folder of the voice must go, and the other voice's files must stay.
    EXPECT_FALSE(fs::exists(models / "pl-a"));
    EXPECT_TRUE(fs::exists(models / "pl-b/tokens.txt"));
}

// Between a tab click and the watch's next pass, cards of the old kind show buttons of the new
// category. The handler must therefore check the kind itself, and a text model must never be
// written as the reading voice.
TEST(CatalogPage, AStaleTextCardAfterATabClickCannotBecomeTheVoice) {
    testutil::LogCapture logs;
    pagetest::PageFixture f({.page = kCatalog, .inputs = [](qorv::AppStateInputs& in) {
                                 qorv::Item llm = voice_item("tekst", "Tekstowy");
                                 llm.kind = "llm";
                                 in.catalog = {voice_item("pl-a", "Anna"), llm};
                                 in.settings.reader.voice_id = "pl-a";
                             }});
    ASSERT_TRUE(f.ready());
    // A text model is recognised by a file named after its id inside llm/<id>, unlike a voice,
    // which lies directly under the models folder.
    touch(f.state->models_folder / "llm/tekst/tekst.gguf");
    f.click(tab(f, "Modele tekstowe"));
    ASSERT_TRUE(f.wait_until([&] {
        QQuickItem* c = card_of(f, "tekst");
        return c && find_item(c, "catalog_modes_button");
    }));
    // The rows of the last tab stay until the watch's next tick: hold that moment.
    f.own_catalog_rows();
    // The file may not exist yet, so both its presence and its content are remembered: a refused
    // click must neither change it nor create it.
    const bool had_file = f.has_file("settings.json");
    const std::string before = had_file ? testutil::read_file(f.dir / "settings.json") : "";
    f.click(tab(f, "Głosy varnela"));
    QQuickItem* use = find_item(card_of(f, "tekst"), "catalog_use_button");
    ASSERT_NE(use, nullptr) << "the buttons follow the tab at once";
    auto uses = f.spy("use_model");
    f.click(use);
    // The button does send its signal; the refusal happens in the handler, where the log line
    // comes from.
    EXPECT_EQ(uses->count(), 1);
    EXPECT_TRUE(logs.any_contains("use of tekst refused: kind llm is neither"));
    EXPECT_EQ(f.has_file("settings.json"), had_file);
    if (had_file) EXPECT_EQ(testutil::read_file(f.dir / "settings.json"), before);
    // The copy in memory is checked besides the file, since a change there would be saved with the
    // next setting.
    EXPECT_EQ(f.state->settings.lock()->reader.voice_id, "pl-a");
}

// An entry can be new for two reasons: the user has not seen it yet, or the catalog marks it. A
// visit uses up the first reason and leaves the second, and the page itself starts from the top
// again.
TEST(CatalogPage, EachVisitStartsAtTheTopAndOnlyTheCatalogsNewMarksStay) {
    pagetest::PageFixture f(
        {.page = kCatalog, .height = 600, .inputs = [](qorv::AppStateInputs& in) {
             in.catalog = qorv::builtin_catalog();
             for (auto& item : in.catalog)
                 if (item.id == "whisper-turbo") item.is_new = true;
             // With no known models each entry counts as unseen, so the notice must give the size
             // of the whole catalog.
             in.settings.known_models.clear();
         }});
    ASSERT_TRUE(f.ready());
    const int items = int(qorv::builtin_catalog().size());
    // The badges are those on the cards of the open tab, while the notice counts all categories,
    // so the two numbers differ.
    ASSERT_TRUE(f.wait_until([&] { return int(f.items("catalog_new_badge").size()) == 5; }));
    EXPECT_EQ(text_of(f.page(), "catalog_new_notice_text"),
              "W katalogu są nowe modele (" + std::to_string(items) +
                  "). Sprawdź na swoich nagraniach, zanim przełączysz.");
    QQuickItem* view = view_of(f);
    // Guards the scroll that follows: in a window with room for everything the offset would mean
    // nothing.
    ASSERT_GT(view->property("contentHeight").toDouble(), view->height());
    view->setProperty("contentY", 200);
    f.settle();

    auto nav = [&](const char* label) {
        for (QQuickItem* n : f.items("nav_item"))
            if (str(n->property("label")) == label) return n;
        // The cast gives both returns of the lambda the same type, which the deduction of its
        // return type needs.
        return static_cast<QQuickItem*>(nullptr);
    };
    f.click(nav("Pulpit"));
    // Leaving the page records the entries as known. One remains in the count, the entry that the
    // catalog itself marks as new.
    ASSERT_TRUE(f.wait_until([&] { return f.main->property("catalog_new_count").toInt() == 1; }))
        << f.main->property("current_page").toInt() << " "
        << f.main->property("catalog_new_count").toInt() << " "
        << ::testing::PrintToString(f.state->settings.lock()->known_models);
    f.click(nav("Katalog"));
    // Fetched again after the visit elsewhere, because the former view need not be the one on
    // screen now.
    view = view_of(f);
    EXPECT_DOUBLE_EQ(view->property("contentY").toDouble(), 0);
    EXPECT_DOUBLE_EQ(view->property("contentX").toDouble(), 0);
    EXPECT_EQ(text_of(f.page(), "catalog_new_notice_text"),
              "W katalogu jest 1 nowy model. Sprawdź na swoich nagraniach, zanim przełączysz.");
    auto badged = f.items("catalog_new_badge");
    ASSERT_EQ(badged.size(), 1);
    // The badge lies somewhere inside its card, so the search climbs through the parents until it
    // meets the card itself and can read its id.
    QQuickItem* card = badged[0];
    while (card && card->objectName() != "catalog_entry_row") card = card->parentItem();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(str(card->property("id")), "whisper-turbo");
}

// Over AT-SPI from another process, the page (everything but the sidebar) reads exactly as
// these texts, and nothing of it claims to be a control.
TEST(CatalogPage, WhatAScreenReaderReads) {
    if (atspi::ran_in_private_desktop()) return;
    pagetest::PageFixture f({.page = kCatalog});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    f.main->setProperty("catalog_category", 1);
    f.main->setProperty("catalog_status", "sprawdzono 08:15");
    f.main->setProperty("catalog_new_count", 1);
    qorv::ModelRow voice = card_row("pl-a", "Anna");
    voice.installed = voice.has_sample = true;
    qorv::ModelRow busy = card_row("pl-b", "Bartek");
    busy.downloading = true;
    busy.progress_text = "Łączę…";
    set_rows(f, {voice, busy});

    auto reader = f.screen_reader();
    // An editable field would enter the result under the second code. The expected texts use only
    // the first, so a field on this page makes the comparison fail.
    const int text = 0, input = 1;  // what each node of the tree is read as
    // A set, because both cards repeat texts such as the author and the size; what matters is that
    // each text is read, not how often.
    const std::set<std::pair<int, std::string>> expected = {
        {text, "Katalog modeli"},
        {text,
         "Lista aktualizuje się sama. Nowy model pobierasz jednym kliknięciem, bez nowej "
         "wersji aplikacji."},
        {text, "Sprawdź teraz"},
        {text, "NOWE"},
        {text, "W katalogu jest 1 nowy model. Sprawdź na swoich nagraniach, zanim przełączysz."},
        {text, "Rozpoznawanie mowy"},
        {text, "Modele tekstowe"},
        {text, "Głosy varnela"},
        {text, "sprawdzono 08:15"},
        {text, "Anna"},
        {text, "Bartek"},
        {text, "Pobrany"},
        {text, "Autor · 487 MB"},
        {text, "Opis modelu."},
        {text, "Jakość"},
        {text, "Szybkość"},
        {text, "Gotowy do użycia."},
        {text, "Posłuchaj"},
        {text, "Użyj"},
        {text, "Usuń"},
        {text, "Łączę…"},
        {text, "Anuluj"},
        {text,
         "Głosy Piper, po polsku, działają lokalnie. „Posłuchaj” odtwarza próbkę autora "
         "głosu bez pobierania. Po pobraniu wybierasz głos w Varnelu."},
    };
    std::vector<atspi::Row> rows;
    for (const auto& [role, name] : expected) rows.push_back({"label", name});
    // Waits until each expected label has arrived. The tree comes from another process and would
    // otherwise be compared half filled.
    const atspi::Tree tree = reader->wait_for(rows);
    // What the tree holds besides the sidebar's texts.
    std::multiset<std::string> sidebar;
    // One entry for each text the sidebar shows, repeats included. Each match below uses one up,
    // so a page text that equals a sidebar text is still counted for the page.
    for (const atspi::Row& r : f.shown_texts(f.item("sidebar"))) sidebar.insert(r.name);
    std::set<std::pair<int, std::string>> read;
    for (const atspi::Node& n : tree) {
        // Nodes with other roles are left out here and reported by other_roles at the end.
        if (n.role != "label" && n.role != "text" && n.role != "password text") continue;
        if (auto it = sidebar.find(n.name); n.role == "label" && it != sidebar.end()) {
            sidebar.erase(it);
            continue;
        }
        read.insert({n.role == "label" ? text : input, n.name});
    }
    // Compared in both directions: a text that is missing fails, and so does one that nobody
    // listed.
    EXPECT_EQ(read, expected);
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
}

// Before the first check the status label says nothing: it is not shown, a screen reader meets
// no empty label, and once it has words it lies inside the window.
TEST(CatalogPage, TheStatusLabelIsThereOnlyWithWords) {
    if (atspi::ran_in_private_desktop()) return;
    pagetest::PageFixture f({.page = kCatalog, .width = 980});
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    // Cleared by the test, as the page may have set a status by itself before.
    f.main->setProperty("catalog_status", "");
    set_rows(f, {card_row("pl-a", "Anna")});
    QQuickItem* label = f.item("catalog_status_label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());

    auto reader = f.screen_reader();
    // The page title and the card's name show that the tree is filled; only then does the absence
    // of an empty label mean anything.
    const atspi::Tree tree = reader->wait_for({{"label", "Katalog modeli"}, {"label", "Anna"}});
    for (const atspi::Node& n : tree) EXPECT_FALSE(n.role == "label" && n.name.empty()) << n;

    f.main->setProperty("catalog_status", "sprawdzono 08:15");
    f.settle();
    EXPECT_TRUE(label->isVisible());
    const QRectF box = qmltest::scene_rect(label);
    EXPECT_GT(box.width(), 0);
    // Checked at the narrowest window, where a label that just became visible has the least room.
    EXPECT_LE(box.right(), f.main->width() + 1e-6);
    reader->wait_for({{"label", "sprawdzono 08:15"}});
}

// A file server on loopback for one download scenario: each request gets the rest of `file` from
// its Range, and the n-th request stops after `stops[n]` bytes (none: it sends all), then holds
// the connection silent, or closes it when `cut` is set.
struct StallingSite {
    std::string file;
    // Read by the number of the request and not by offset. A request beyond the end of the list is
    // answered in full.
    std::vector<std::size_t> stops;
    bool cut = false;

    StallingSite(std::string f, std::vector<std::size_t> s)
        : file(std::move(f)), stops(std::move(s)) {}
    std::mutex lock;
    std::vector<std::string> ranges;  // the Range header of each request, "" for none
    // Declared after the fields its handler uses, so it is built last and destroyed first.
    testutil::ScriptedServer server{[this](const testutil::ScriptedRequest& req) {
        std::lock_guard guard(lock);
        ranges.push_back(req.header("range"));
        // "bytes=400000-" loses its first six characters and stoull stops at the dash, which gives
        // 400,000; a request without the header starts at 0.
        const std::size_t from = ranges.back().empty() ? 0 : std::stoull(ranges.back().substr(6));
        testutil::ScriptedReply r;
        if (from > 0)
            r = testutil::partial_reply(file, from);
        else
            r.body = file;
        // The request was added just above, so the size is its number counted from 1. With
        // {400'000, 300'000} the first stops after 400,000 bytes, the second after 300,000 more,
        // and the third runs to the end.
        if (ranges.size() <= stops.size()) {
            r.send_only = stops[ranges.size() - 1];
            r.close_after = cut;
        }
        return r;
    }};

    std::vector<std::string> requests() {
        std::lock_guard guard(lock);
        return ranges;
    }
};

// The address is captured by value, because the setup keeps the lambda and may outlive the
// caller's string.
pagetest::PageSetup one_voice_catalog(const std::string& url) {
    return {.page = kCatalog, .inputs = [url](qorv::AppStateInputs& in) {
                qorv::Item b = voice_item("pl-b", "Bartek");
                b.url = url;
                in.catalog = {b};
                // Marked as known, so that neither the notice nor a new badge gets into the
                // checks.
                in.settings.known_models = {"pl-b"};
            }};
}

// Opens the voices tab and waits for the card. On a timeout it records a failure and returns
// nullptr, so callers test the result before they use it.
QQuickItem* voices_card(pagetest::PageFixture& f, const char* id = "pl-b") {
    f.click(tab(f, "Głosy varnela"));
    EXPECT_TRUE(f.wait_until([&] { return card_of(f, id) != nullptr; }));
    return card_of(f, id);
}

std::string label_of(QQuickItem* card, const char* button) {
    QQuickItem* b = find_item(card, button);
    return b ? str(b->property("text")) : "<none>";
}

// The names of the card's buttons that its status line quotes („…”) but the card does not show
// as a button now: a message must name a button by the words it reads at that moment.
std::vector<std::string> buttons_named_but_absent(QQuickItem* card) {
    static const char* const kButtons[] = {"catalog_listen_button", "catalog_download_button",
                                           "catalog_use_button",    "catalog_modes_button",
                                           "catalog_test_button",   "catalog_delete_button"};
    // Every label any of them can read.
    static const std::set<std::string> kLabels = {
        "Posłuchaj", "Zatrzymaj",       "Pobierz", "Pobierz dalej",   "Pobierz i przetestuj",
        "Użyj",      "Ustaw w Trybach", "Testuj",  "Testuj ponownie", "Usuń"};
    // Taken from the buttons as they read now: while a sample plays the listen button contributes
    // "Zatrzymaj" and not "Posłuchaj".
    std::set<std::string> shown;
    for (const char* b : kButtons)
        if (find_item(card, b)) shown.insert(label_of(card, b));
    const std::string line = text_of(card, "catalog_status_line");
    std::vector<std::string> absent;
    // The Polish quotes take several bytes in UTF-8, so the name begins open.size() bytes after
    // the match and not one.
    const std::string open = "„", close = "”";
    for (std::size_t at = line.find(open); at != std::string::npos; at = line.find(open, at + 1)) {
        const std::size_t from = at + open.size(), to = line.find(close, from);
        // A quote that is never closed ends the search, since there is no name to take from it.
        if (to == std::string::npos) break;
        const std::string name = line.substr(from, to - from);
        // Quoted words that are no button's label are left alone, such as „Wbudowany” in the line
        // of a text model. "Pobierz dalej" quoted beside a button that reads only "Pobierz" is
        // returned.
        if (kLabels.count(name) && !shown.count(name)) absent.push_back(name);
    }
    return absent;
}

// The catalog with one voice whose archive has `noise` bytes of filler, served by a StallingSite
// that stops the requests after `stops` bytes each.
struct StalledDownload {
    // The order of the members matters: the page needs the server's address when it is built, and
    // it is destroyed before the server goes.
    StallingSite site;
    pagetest::PageFixture f;
    QQuickItem* card = nullptr;

    StalledDownload(std::size_t noise, std::vector<std::size_t> stops)
        : site(testutil::voice_archive("pl-b", noise), std::move(stops)),
          f(one_voice_catalog(site.server.url("/pl-b.tar.bz2"))) {}

    // Clicks the card's download button and waits until the server has gone silent, the card
    // shows the running download with its "Anuluj" and the first bytes are kept: on a busy
    // machine what the server sent can wait in the socket a while after it went silent.
    bool start() {
        if (!f.ready()) return false;
        card = voices_card(f);
        if (!card) return false;
        f.click(find_item(card, "catalog_download_button"));
        const fs::path part = f.state->models_folder / ".pobieranie/pl-b.tar.bz2.part";
        // Three things are awaited because they happen in three places: the server has stopped
        // sending, the page shows the link, and the client has written to disk.
        return site.server.wait_stalled() &&
               f.wait_until([&] { return find_item(card, "catalog_cancel_button") != nullptr; }) &&
               f.wait_until([&] {
                   // On an error file_size returns the largest value, which is also greater than
                   // 0, so the error code has to be tested as well.
                   std::error_code ec;
                   return fs::file_size(part, ec) > 0 && !ec;
               });
    }
};

// A download whose server goes silent: the card leaves "Łączę…" with the first bytes, "Anuluj"
// ends it while no byte comes, the silence limit (shortened here) ends the next attempt with words
// that say how to go on, and each "Pobierz dalej" asks for the rest from the bytes kept.
TEST(CatalogPage, AStalledDownloadStopsOnAnulujOrAfterTheLimitAndThenResumes) {
    // The stops cover the first two requests, so the first attempt ends by the cancel, the second
    // by the silence limit, and the third has no stop and finishes.
    StalledDownload d(10'000'000, {400'000, 300'000});
    ASSERT_TRUE(d.start());
    auto& [site, f, card] = d;
    const fs::path part = f.state->models_folder / ".pobieranie/pl-b.tar.bz2.part";
    // 400,000 bytes are less than one megabyte and read as 0; the total of 10 comes from the
    // catalog entry.
    ASSERT_TRUE(f.wait_until([&] { return text_of(card, "catalog_progress_text") == "0 / 10 MB"; }))
        << text_of(card, "catalog_progress_text") << ": the first bytes end the connecting";

    // The server sends nothing more and holds the connection: only a cancel asked without data
    // can end the download within the wait (the silence limit is 30 s).
    f.click(find_item(card, "catalog_cancel_button"));
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_status_line") != nullptr; }));
    EXPECT_EQ(text_of(card, "catalog_status_line"), qorv::kPausedNote);
    EXPECT_EQ(label_of(card, "catalog_download_button"), "Pobierz dalej");
    EXPECT_TRUE(buttons_named_but_absent(card).empty());
    const auto first_kept = fs::file_size(part);
    EXPECT_GT(first_kept, 0u);
    // May be less than the server sent, as bytes can still be on their way when the cancel comes.
    // The next checks therefore build on the measured size and not on 400,000.
    EXPECT_LE(first_kept, 400'000u);

    // Set through a free function and so not tied to this page; it is put back below, before the
    // third attempt and before other tests.
    qorv::set_download_stall_limit(300ms);
    ASSERT_TRUE(takes_clicks(f, card));
    f.click(find_item(card, "catalog_download_button"));
    ASSERT_TRUE(f.wait_until([&] {
        return text_of(card, "catalog_status_line") == qorv::kStalledNote;
    })) << text_of(card, "catalog_status_line");
    qorv::set_download_stall_limit({});
    // The constant is compared in words as well. The text keeps speaking of 30 s although the
    // limit was shortened for the test.
    EXPECT_EQ(text_of(card, "catalog_status_line"),
              "Brak danych od 30 s, kliknij „Pobierz dalej”, żeby wznowić");
    EXPECT_EQ(label_of(card, "catalog_download_button"), "Pobierz dalej");
    EXPECT_TRUE(buttons_named_but_absent(card).empty());
    const auto second_kept = fs::file_size(part);
    // Exactly what the second answer brought: the silence is counted after the last bytes, so all
    // 300,000 were written before the stop.
    EXPECT_EQ(second_kept, first_kept + 300'000u);

    ASSERT_TRUE(takes_clicks(f, card));
    f.click(find_item(card, "catalog_download_button"));
    ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_downloaded_badge"); }, 30s));
    // Each attempt asks from the size measured on disk. If all 400,000 bytes were kept first, the
    // ranges are "bytes=400000-" and "bytes=700000-".
    EXPECT_EQ(site.requests(),
              (std::vector<std::string>{"", "bytes=" + std::to_string(first_kept) + "-",
                                        "bytes=" + std::to_string(second_kept) + "-"}));
    EXPECT_TRUE(fs::exists(f.state->models_folder / "pl-b/tokens.txt"));
    EXPECT_FALSE(fs::exists(f.state->models_folder / ".pobieranie")) << "no empty staging folder";
}

// A server that gives no length and sends far more than the catalog's size: past that size the
// card still says what arrives and offers "Anuluj", which stops it and keeps the bytes; the card
// says it unpacks only once the download has ended.
TEST(CatalogPage, AnulujStaysWhileBytesArrivePastTheCatalogsSize) {
    // The archive is about ten times the size the catalog will give, so the received bytes pass
    // that size long before the end.
    const std::string archive = testutil::voice_archive("pl-b", 10'000'000);
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest&) {
        testutil::ScriptedReply r;
        r.body = archive;
        r.no_length = true;
        // At this rate the archive takes about ten seconds, which leaves time to see the state
        // past the catalog's size and to cancel in it.
        r.bytes_per_second = 1'000'000;
        return r;
    });
    pagetest::PageFixture f({.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                                 qorv::Item b = voice_item("pl-b", "Bartek");
                                 // One megabyte for the entry, against about ten in the archive.
                                 // With no length from the server this is the only total the card
                                 // could show.
                                 b.size_mb = 1;
                                 b.url = srv.url("/pl-b.tar.bz2");
                                 in.catalog = {b};
                                 in.settings.known_models = {"pl-b"};
                             }});
    ASSERT_TRUE(f.ready());
    f.click(tab(f, "Głosy varnela"));
    ASSERT_TRUE(f.wait_until([&] { return card_of(f, "pl-b") != nullptr; }));
    QQuickItem* card = card_of(f, "pl-b");
    f.click(find_item(card, "catalog_download_button"));
    auto progress_text = [&] { return text_of(card, "catalog_progress_text"); };
    // The first step past the size the catalog gave: what arrived, with no total.
    ASSERT_TRUE(f.wait_until([&] { return progress_text().rfind("2 MB · ", 0) == 0; }, 30s))
        << progress_text();
    EXPECT_NE(find_item(card, "catalog_cancel_button"), nullptr) << "bytes still arrive";
    f.click(find_item(card, "catalog_cancel_button"));
    ASSERT_TRUE(
        f.wait_until([&] { return find_item(card, "catalog_status_line") != nullptr; }, 30s));
    EXPECT_EQ(text_of(card, "catalog_status_line"), qorv::kPausedNote);
    // The server counts what it sent, so this shows that the transfer itself was ended and not
    // only its display.
    EXPECT_LT(srv.sent().bytes, archive.size()) << "the download went on to its end";
    // The text had already said 2 MB, so at least that much must have been kept for a resume.
    EXPECT_GT(fs::file_size(f.state->models_folder / ".pobieranie/pl-b.tar.bz2.part"), 2'000'000u);
    EXPECT_FALSE(fs::exists(f.state->models_folder / "pl-b"));
}

// A quick double click on "Anuluj" stops the download and nothing more, whether both clicks land
// on the link (the window had no time to change) or the second lands on the download button that
// has taken the link's place under the pointer. Once the double-click time is over, a click there
// goes on from the bytes kept.
TEST(CatalogPage, ADoubleClickOnAnulujOnlyStops) {
    // The two passes differ in what the second press meets: the same link, before the page could
    // change, or the download button that has since appeared there.
    for (bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "one double-click event" : "two clicks as the card changes");
        // Only the first request stalls; the resumed one gets the rest at once, so the last part
        // of each pass can finish.
        StalledDownload d(3'000'000, {400'000});
        ASSERT_TRUE(d.start());
        auto& [site, f, card] = d;

        auto downloads = f.spy("download_model");
        // Taken while the link exists, and used for all clicks that follow, as the pointer does
        // not move.
        const QPoint at = qmltest::centre(find_item(card, "catalog_cancel_button"));
        if (at_once) {
            QTest::mouseDClick(f.main, Qt::LeftButton, {}, at);
            ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_download_button"); }));
        } else {
            QTest::mouseClick(f.main, Qt::LeftButton, {}, at);
            ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_download_button"); }));
            // On a slow machine the settling time could be over before the second click. The test
            // then stops here instead of reporting a wrong behaviour.
            ASSERT_TRUE(find_item(card, "catalog_entry_actions")->property("settling").toBool())
                << "the second click must come within the double-click time";
            QTest::mouseClick(f.main, Qt::LeftButton, {}, at);
        }
        QQuickItem* download = find_item(card, "catalog_download_button");
        // Without this overlap the second click would have hit nothing, and the checks below would
        // pass for the wrong reason.
        ASSERT_TRUE(qmltest::scene_rect(download).contains(at))
            << "the button is under the pointer";
        f.settle();
        EXPECT_EQ(downloads->count(), 0);
        EXPECT_EQ(find_item(card, "catalog_download_progress"), nullptr);
        EXPECT_EQ(text_of(card, "catalog_status_line"), qorv::kPausedNote);
        // One request in all: the second click did not even start an attempt that was stopped
        // again.
        EXPECT_EQ(site.requests().size(), 1u);

        ASSERT_TRUE(takes_clicks(f, card));
        QTest::mouseClick(f.main, Qt::LeftButton, {}, at);
        f.settle();
        // The same point that was ignored before now counts, so the protection is a matter of time
        // and does not leave the button dead.
        EXPECT_EQ(downloads->count(), 1);
        ASSERT_TRUE(f.wait_until([&] { return find_item(card, "catalog_downloaded_badge"); }, 30s));
        ASSERT_EQ(site.requests().size(), 2u);
        EXPECT_EQ(site.requests()[1].rfind("bytes=", 0), 0u);
    }
}

// Holds every request it gets (downloads stay at "Łączę…", samples play until stopped) and
// keeps their paths.
struct HeldSite : testutil::HeldReplies {
    testutil::LoopbackServer server;
    std::vector<std::string> paths;
    HeldSite() {
        // Called before the server starts, so that the very first request is held already.
        hold();
        server.http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock guard(m);
            // Recorded before the wait, so requests() can report a request that has had no answer
            // yet.
            paths.push_back(req.path);
            wait_released(guard);
            // Sent only after the release, when the test is over and the answer no longer matters.
            res.status = 404;
        });
        server.start();
    }
    // The held handlers are let go before the server is stopped, because it should not shut down
    // around requests that still wait.
    ~HeldSite() {
        release();
        server.stop();
    }
    std::vector<std::string> requests() {
        std::lock_guard guard(m);
        return paths;
    }
};

// A double click on a card's button does what its first click does and nothing more. The first
// click changes the card: another button takes the place of this one under the pointer ("Usuń"
// gives way to "Pobierz", "Użyj" to "Testuj ponownie"), the button changes its action
// ("Posłuchaj" turns "Zatrzymaj") or the download's progress replaces the bar. The second click
// does nothing, whether it lands after the card changed or before.
TEST(CatalogPage, ADoubleClickOnACardsButtonDoesOneThing) {
    // One button with its card, the callback its click must send, and what shows that the first
    // click has taken effect.
    struct Row {
        const char* name;
        int category;
        const char* card;
        const char* button;
        const char* callback;
        // What the first click brings: the button now under the pointer, or what else changes.
        const char* came;
        // Empty where a new button under the pointer is evidence enough. The listen button needs
        // it because the same button stays and only its label changes.
        std::function<bool(QQuickItem* card)> changed;
    };
    const std::vector<Row> rows = {
        {"Usuń gives way to Pobierz",
         1,
         "pl-a",
         "catalog_delete_button",
         "delete_model",
         "catalog_download_button",
         {}},
        {"Użyj gives way to Testuj ponownie",
         0,
         "asr-a",
         "catalog_use_button",
         "use_model",
         "catalog_test_button",
         {}},
        {"Posłuchaj turns Zatrzymaj", 1, "pl-c", "catalog_listen_button", "listen_sample",
         "catalog_listen_button",
         [](QQuickItem* card) { return label_of(card, "catalog_listen_button") == "Zatrzymaj"; }},
        {"Pobierz gives way to the progress", 1, "pl-b", "catalog_download_button",
         "download_model", nullptr,
         [](QQuickItem* card) { return find_item(card, "catalog_download_progress") != nullptr; }},
    };
    for (const Row& row : rows) {
        // True waits for the change between the clicks, false sends both before the card can
        // react.
        for (bool changed_first : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (changed_first ? ", the second click on what came"
                                                                : ", both clicks at once"));
            HeldSite site;
            pagetest::PageFixture f(
                {.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                     qorv::Item asr = voice_item("asr-a", "Model");
                     asr.kind = "asr";
                     qorv::Item a = voice_item("pl-a", "Anna");
                     qorv::Item b = voice_item("pl-b", "Bartek");
                     qorv::Item c = voice_item("pl-c", "Celina");
                     // Each entry has a real address on the held server, so a download that should
                     // not start leaves a trace in the list of requests.
                     for (qorv::Item* i : {&asr, &a, &b, &c})
                         i->url = site.server.url("/" + i->id + ".tar.bz2");
                     c.sample = site.server.url("/pl-c.mp3");
                     in.catalog = {asr, a, b, c};
                     // The models in use have an id that is not in the catalog, so no card is
                     // active and the use and delete buttons are offered.
                     in.settings.asr_model = "inny";
                     in.settings.reader.voice_id = "inny";
                     in.settings.known_models = {"asr-a", "pl-a", "pl-b", "pl-c"};
                 }});
            ASSERT_TRUE(f.ready());
            const fs::path models = f.state->models_folder;
            touch(models / "pl-a/tokens.txt");
            touch(models / "pl-a/pl-a.onnx");
            touch(qorv::model_kind_dir(models, "asr", "asr-a") / "tokens.txt");
            touch(qorv::model_kind_dir(models, "asr", "asr-a") / "model.onnx");
            // The page opens with the speech models; only the rows about voices need another tab.
            if (row.category == 1) f.click(tab(f, "Głosy varnela"));
            f.refresh();
            ASSERT_TRUE(f.wait_until([&] {
                QQuickItem* c = card_of(f, row.card);
                return c && find_item(c, row.button);
            }));
            QQuickItem* card = card_of(f, row.card);
            QQuickItem* button = find_item(card, row.button);
            const QPoint at = qmltest::centre(button);
            // True when the change is visible and the new button, if there is one, covers the
            // point of the click. It serves both as the pause between the clicks and as the check
            // after them.
            auto came_there = [&] {
                if (row.changed && !row.changed(card)) return false;
                if (!row.came) return true;
                QQuickItem* now = find_item(card, row.came);
                return now && qmltest::scene_rect(now).contains(at);
            };
            auto calls = f.calls();
            // With a condition the second click waits until it holds; without one the second click
            // follows at once.
            f.double_click(button, changed_first ? std::function<bool()>(came_there) : nullptr);
            ASSERT_TRUE(f.wait_until(came_there)) << "the first click did not change the card";
            // Gives a second click that was wrongly accepted the time to reach its handler before
            // the calls are counted.
            f.settle(50);
            // Compares the whole table of calls, so another callback fails the test just as a
            // second call of the right one does.
            EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{row.callback, 1}}));
            const auto fetched = site.requests();
            EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/pl-a.tar.bz2"), 0)
                << "a download began";
            if (row.callback == std::string("download_model")) {
                // The request leaves on another thread and may come later than the click, hence
                // the wait; after it there must be exactly one, still running.
                EXPECT_TRUE(f.wait_until([&] { return !site.requests().empty(); }));
                f.settle(50);
                EXPECT_EQ(site.requests(), std::vector<std::string>{"/pl-b.tar.bz2"});
                EXPECT_NE(find_item(card, "catalog_download_progress"), nullptr) << "cancelled";
            }
            if (row.callback == std::string("listen_sample"))
                EXPECT_EQ(f.text("sample_playing_id"), "pl-c") << "the sample was stopped";
            if (row.callback == std::string("use_model"))
                EXPECT_EQ(f.saved_settings().asr_model, "asr-a");
            if (row.callback == std::string("delete_model"))
                EXPECT_FALSE(fs::exists(models / "pl-a"));
        }
    }
}

// A small disk under the models folder: a tmpfs of 1 MB where the test may mount; otherwise the
// partial download is a link to /dev/full. Either way the kernel answers the download's writes
// with "no space left on device".
struct FullDisk {
    testutil::SmallDisk disk;
    // Tries the real small disk first. The constructor goes on to the link only when the mount was
    // not possible.
    FullDisk(const fs::path& models, const fs::path& part) : disk(models, "1m") {
        if (disk.mounted) return;
        fs::create_directories(part.parent_path());
        // The link stands where the download writes its partial file. Writes to /dev/full fail for
        // lack of space, but files written elsewhere are not affected, so it cannot stand for a
        // full disk during the unpacking.
        fs::create_symlink("/dev/full", part);
    }
};

// Every failure a user can meet reads in Polish on the card, or on the status line for the
// catalog itself; the library's own words stay in the log.
// A sample that cannot be had, tried as a user would: the card's line says it in Polish with what
// to do and names only buttons it shows; the client's or the sound library's words are logged.
TEST(CatalogPage, ASampleThatCannotBeHadIsSaidInPolish) {
    // One scripted server and one port that refuses connections give four ways to fail: no file, a
    // wrong kind of file, no server, and a transfer that breaks off.
    testutil::RefusingPort closed;
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest& req) {
        testutil::ScriptedReply r;
        // The answer succeeds as far as HTTP is concerned; only the sound library finds out that
        // the content is no sound.
        if (req.path == "/page.wav") {
            r.headers["Content-Type"] = "text/html";
            r.body = "<!doctype html><title>Strona</title>";
        } else if (req.path == "/cut.wav") {
            r.body = std::string(200'000, 'R');
            // A quarter of the announced 200,000 bytes comes, and then the connection ends.
            r.send_only = 50'000;
        } else {
            r.status = 404;
        }
        return r;
    });
    struct Row {
        const char* name;
        std::string url;
        const char* text;
        // A piece of the library's own message. It must be in the log, while the card shows only
        // the Polish sentence.
        const char* logged;
    };
    for (const Row& row : std::vector<Row>{
             {"not found", srv.url("/missing.wav"),
              "Nie pobrałem próbki: brak pliku na serwerze (HTTP 404), spróbuj później", "404"},
             {"an HTML page", srv.url("/page.wav"),
              "Nie pobrałem próbki: serwer przysłał plik, który nie jest dźwiękiem, spróbuj "
              "później",
              "Format not recognised"},
             {"closed port", "http://127.0.0.1:" + std::to_string(closed.port()) + "/x.wav",
              "Nie pobrałem próbki: brak połączenia z serwerem, sprawdź internet",
              "Couldn't connect to server"},
             {"connection cut", srv.url("/cut.wav"),
              "Nie pobrałem próbki: połączenie przerwane, kliknij „Posłuchaj”, żeby spróbować "
              "ponownie",
              "transfer closed"},
         }) {
        SCOPED_TRACE(row.name);
        // Opened in each pass, so that a record from the row before cannot satisfy the checks at
        // the end.
        testutil::LogCapture logs("info");
        pagetest::PageFixture f({.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                                     qorv::Item item = voice_item("pl-b", "Bartek");
                                     item.sample = row.url;
                                     in.catalog = {item};
                                     in.settings.known_models = {"pl-b"};
                                 }});
        QQuickItem* card = voices_card(f);
        ASSERT_NE(card, nullptr);
        f.click(find_item(card, "catalog_listen_button"));
        ASSERT_TRUE(
            f.wait_until([&] { return text_of(card, "catalog_status_line") == row.text; }, 20s))
            << text_of(card, "catalog_status_line");
        EXPECT_TRUE(testutil::foreign_words(row.text).empty());
        // The button must be back from "Zatrzymaj" before the quoted names are checked, because
        // the advice to click „Posłuchaj” is right only while a button reads so.
        EXPECT_TRUE(
            f.wait_until([&] { return label_of(card, "catalog_listen_button") == "Posłuchaj"; }));
        EXPECT_TRUE(buttons_named_but_absent(card).empty())
            << ::testing::PrintToString(buttons_named_but_absent(card));
        EXPECT_TRUE(logs.any_contains("sample pl-b: ")) << "no log record";
        EXPECT_TRUE(logs.any_contains(row.logged)) << row.logged;
    }
}

// Takes each failure through a real download from a scripted server and reads the card afterwards.
// The second part does the same for the catalog feed, whose errors appear on the status line.
TEST(CatalogPage, EachFailureIsSaidInPolish) {
    const std::string archive = testutil::voice_archive("pl-b", 3'000'000);
    // Fits on the small disk; what it unpacks to does not.
    const std::string swelling = testutil::swelling_archive("pozycja", 4'000'000);
    // 305 characters with the ending, more than the 255 bytes that the usual Linux file systems
    // allow for one name, so creating the file fails.
    const std::string long_name = std::string(300, 'n') + ".gguf";
    // Captured by reference and still empty here. It is filled after the loop, before the part
    // that checks the feed.
    std::string feed;
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest& req) {
        testutil::ScriptedReply r;
        if (req.path == "/cut.tar.bz2") {
            r.body = archive;
            r.send_only = 500'000;
        } else if (req.path == "/damaged.tar.bz2") {
            // Sent as a complete answer of half the length, so the download itself succeeds and
            // the damage is found only when the archive is unpacked.
            r.body = archive.substr(0, archive.size() / 2);
        } else if (req.path == "/full.tar.bz2") {
            r.body = archive;
        } else if (req.path == "/swelling.tar.bz2") {
            r.body = swelling;
        } else if (req.path == "/broken.tar.bz2") {
            r.status = 500;
        } else if (req.path == "/" + long_name) {
            r.body = "GGUF";
        } else if (req.path.ends_with("/main/catalog.json")) {
            r.body = feed;
        } else {
            r.status = 404;
        }
        return r;
    });
    struct Row {
        const char* name;
        const char* kind;
        std::string path;
        std::string text;
        // A nullptr leaves the label unchecked for that row.
        const char* button;       // the download button's label afterwards
        bool small_disk = false;  // the models folder is on a disk of 1 MB
    };
    const char* cut_note = "Połączenie przerwane, kliknij „Pobierz dalej”, żeby wznowić";
    for (const Row& row : std::vector<Row>{
             {"network cut", "voice", "/cut.tar.bz2", cut_note, "Pobierz dalej"},
             {"not found", "voice", "/missing.tar.bz2",
              "Nie udało się: brak pliku na serwerze (HTTP 404), spróbuj później", "Pobierz"},
             {"server error", "voice", "/broken.tar.bz2",
              "Nie udało się: serwer ma kłopot (HTTP 500), spróbuj później", "Pobierz"},
             {"disk full", "voice", "/full.tar.bz2",
              "Nie udało się: brak miejsca na dysku, zwolnij miejsce", nullptr, true},
             {"disk full while a voice unpacks", "voice", "/swelling.tar.bz2",
              "Nie udało się: brak miejsca na dysku, zwolnij miejsce", "Pobierz", true},
             {"disk full while a speech model unpacks", "asr", "/swelling.tar.bz2",
              "Nie udało się: brak miejsca na dysku, zwolnij miejsce", "Pobierz i przetestuj",
              true},
             {"damaged archive", "voice", "/damaged.tar.bz2",
              "Nie udało się: paczka uszkodzona (niepełny plik), pobierz ponownie", "Pobierz"},
             {"name too long", "llm", "/" + long_name,
              "Nie udało się: za długa nazwa pliku, zgłoś to autorom katalogu", "Pobierz"},
         }) {
        SCOPED_TRACE(row.name);
        pagetest::PageFixture f({.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                                     qorv::Item item = voice_item("pozycja", "Pozycja");
                                     item.kind = row.kind;
                                     item.url = srv.url(row.path);
                                     in.catalog = {item};
                                     in.settings.known_models = {"pozycja"};
                                 }});
        ASSERT_TRUE(f.ready());
        const fs::path models = f.state->models_folder;
        // A text model needs the local server's engine, here already in place.
        if (std::string(row.kind) == "llm") {
            // The engine file is recorded as installed after it is created. The text model's
            // download can then begin with the model itself, which is what this row tests.
            touch(models / "llm/runtime/llama-server");
            ASSERT_TRUE(qorv::record_installed_files(qorv::llm_runtime_folder(models)));
        }
        // Made only for the rows that need it, and after the page, so it is destroyed first, while
        // the models folder still exists.
        std::optional<FullDisk> full;
        if (row.small_disk) {
            full.emplace(models, models / ".pobieranie/pozycja.tar.bz2.part");
            // The link to /dev/full is good only for the failing download. The rows where the
            // unpacking fails need the real mount and stop here without it.
            ASSERT_TRUE(full->disk.mounted || row.path == "/full.tar.bz2")
                << "no small disk: " << full->disk.why;
        }
        testutil::LogCapture logs("info");
        const std::string kind = row.kind;
        // The kind decides on which tab the entry can be found.
        f.click(tab(f, kind == "llm"   ? "Modele tekstowe"
                       : kind == "asr" ? "Rozpoznawanie mowy"
                                       : "Głosy varnela"));
        ASSERT_TRUE(f.wait_until([&] { return card_of(f, "pozycja") != nullptr; }));
        QQuickItem* card = card_of(f, "pozycja");
        f.click(find_item(card, "catalog_download_button"));
        // A missing progress is not enough, since it is also missing before the download begins.
        // The line must also differ from the three texts that an idle card shows, one for each
        // category.
        ASSERT_TRUE(f.wait_until(
            [&] {
                return !find_item(card, "catalog_download_progress") &&
                       text_of(card, "catalog_status_line") !=
                           "Posłuchaj próbki, zanim pobierzesz." &&
                       text_of(card, "catalog_status_line") !=
                           "Działa w całości na tym komputerze." &&
                       text_of(card, "catalog_status_line") !=
                           "Jeszcze nie testowany na Twoim głosie.";
            },
            20s));
        EXPECT_EQ(text_of(card, "catalog_status_line"), row.text);
        if (row.button) {
            // After a cut the bytes are kept and the label offers to go on; after the other
            // failures with a label here the card offers a download from the start.
            EXPECT_EQ(label_of(card, "catalog_download_button"), row.button);
        }
        EXPECT_TRUE(buttons_named_but_absent(card).empty())
            << ::testing::PrintToString(buttons_named_but_absent(card));
        EXPECT_TRUE(testutil::foreign_words(text_of(card, "catalog_status_line")).empty());
        // Here the download worked and the unpacking failed, so three more things must hold: the
        // system's message is logged, nothing counts as downloaded, and the staging folder is
        // gone.
        if (row.path == "/swelling.tar.bz2") {
            EXPECT_TRUE(logs.any_contains("install pozycja: ")) << "not logged";
            EXPECT_TRUE(logs.any_contains("No space left on device"));
            EXPECT_EQ(find_item(card, "catalog_downloaded_badge"), nullptr);
            EXPECT_FALSE(fs::exists(models / ".pobieranie")) << "a half unpack is left";
        }
    }

    // The catalog itself: a feed with a name of the program's own is refused, the built-in list
    // is shown, and the status line says why.
    feed =
        R"([{"id":"asr","kind":"voice","name":"Zły","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])";
    // Points the feed's address at the scripted server. It has to be set before the page below is
    // built, and it is removed after that page is gone.
    setenv("QORV_NET_ROOT", srv.url("").c_str(), 1);
    {
        pagetest::PageFixture f({.page = kCatalog});
        ASSERT_TRUE(f.ready());
        f.click(f.item("catalog_check_button"));
        ASSERT_TRUE(f.wait_until(
            [&] { return text_of(f.page(), "catalog_status_label") != "Sprawdzam…"; }));
        EXPECT_EQ(text_of(f.page(), "catalog_status_label"),
                  "zastrzeżona nazwa „asr” · lista wbudowana");
        // One bad entry refuses the whole feed: the catalog in use is exactly the built-in one,
        // not a mixture.
        EXPECT_EQ(f.state->catalog.snapshot(), qorv::builtin_catalog());
    }
    unsetenv("QORV_NET_ROOT");
}

// "Użyj" on a speech model whose encoder is garbage, then its test: the load fails in the child
// checker, the status line says there is no model, no card is marked as in use or ready, the card
// says why, and the test names that model's failure, never the result of the model before it.
TEST(CatalogPage, AModelThatDoesNotLoadIsNeverShownWithAnothersResult) {
    // A real small model from the fixtures is copied twice, and one copy gets a broken encoder.
    // The good one is loaded first, so that there is a former result that could wrongly be shown
    // for the bad one.
    const fs::path fixture = fs::path(testutil::env_or_empty("FIXTURE_DIR")) / "asr";
    pagetest::PageFixture f(
        {.page = kCatalog,
         .inputs =
             [&](qorv::AppStateInputs& in) {
                 in.native_folder = testutil::env_or_empty("ENGINE_LIB_DIR");
                 qorv::Item good = voice_item("asr-dobry", "Dobry");
                 qorv::Item bad = voice_item("asr-zly", "Zły");
                 good.kind = bad.kind = "asr";
                 in.catalog = {good, bad};
                 in.settings.asr_model = "asr-dobry";
                 in.settings.known_models = {"asr-dobry", "asr-zly"};
                 // The files are put in place while the inputs are prepared, so they are there
                 // before the program's state is built.
                 const fs::path asr = qorv::models_folder(in.base_dir) / "asr";
                 fs::create_directories(asr);
                 fs::copy(fixture, asr / "asr-dobry", fs::copy_options::recursive);
                 fs::copy(fixture, asr / "asr-zly", fs::copy_options::recursive);
                 // Replaces only the encoder. The other files stay complete, so the model still
                 // looks downloaded and can be chosen, and the fault shows only at the load.
                 testutil::write_file(asr / "asr-zly/encoder.onnx", std::string(40'000, '\x5a'));
             },
         .steps =
             [](qorv_ui::StartupSteps& s) {
                 // Replaces the start step so that the load runs with the real program named by
                 // the environment, which serves as the child that checks the model.
                 s.spawn_asr_load = [](const qorv_ui::WeakWindow& main,
                                       const qorv_ui::State& state) {
                     qorv_ui::spawn_speech_model_load(main, state,
                                                      testutil::env_or_empty("QORV_VOICE_EXE"));
                 };
             }});
    ASSERT_TRUE(f.ready());
    // The model in use, loaded as at a start.
    f.wiring.steps.spawn_asr_load(f.wiring.main, f.state);
    // Waits for the good model to be ready, for without it the last check, that no recognizer is
    // left, would be true from the beginning.
    ASSERT_TRUE(f.wait_until([&] { return f.text("asr_status_text") == "Dobry · lokalnie"; }, 60s))
        << f.text("asr_status_text");
    ASSERT_TRUE(f.wait_until([&] { return card_of(f, "asr-zly") != nullptr; }));
    ASSERT_TRUE(
        f.wait_until([&] { return find_item(card_of(f, "asr-zly"), "catalog_use_button"); }));
    f.click(find_item(card_of(f, "asr-zly"), "catalog_use_button"));
    ASSERT_TRUE(f.wait_until(
        [&] { return f.text("asr_status_text") == "Brak modelu Zły · pobierz w Katalogu"; }, 60s))
        << f.text("asr_status_text");
    EXPECT_FALSE(f.main->property("asr_ready").toBool());
    const char* why =
        "Nie wczytałem modelu: pliki modelu są uszkodzone, usuń go i pobierz ponownie";
    // The reason reaches the card separately from the status text above, so it has its own wait.
    ASSERT_TRUE(f.wait_until([&] {
        return text_of(card_of(f, "asr-zly"), "catalog_status_line") == why;
    })) << text_of(card_of(f, "asr-zly"), "catalog_status_line");
    // Nothing is in use now; the model before merely stays downloaded.
    for (const char* id : {"asr-dobry", "asr-zly"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(find_item(card_of(f, id), "catalog_active_badge"), nullptr) << "Używasz";
    }
    EXPECT_NE(text_of(card_of(f, "asr-zly"), "catalog_status_line"), "Gotowy do użycia.");
    QQuickItem* card = card_of(f, "asr-zly");
    EXPECT_EQ(label_of(card, "catalog_test_button"), "Testuj");
    // The status line changed a moment ago and the buttons with it; a click within the settling
    // time would be ignored.
    ASSERT_TRUE(takes_clicks(f, card));
    f.click(find_item(card, "catalog_test_button"));
    // The wait looks only at the beginning, so a wrong reason is printed by the full comparison
    // below instead of ending in a timeout.
    ASSERT_TRUE(f.wait_until(
        [&] {
            return text_of(card_of(f, "asr-zly"), "catalog_status_line")
                       .rfind("Test nie wyszedł: ", 0) == 0;
        },
        60s))
        << text_of(card_of(f, "asr-zly"), "catalog_status_line");
    EXPECT_EQ(text_of(card_of(f, "asr-zly"), "catalog_status_line"),
              "Test nie wyszedł: model się nie wczytał, pliki modelu są uszkodzone, usuń go i "
              "pobierz ponownie");
    // The recognizer is shared with other threads, so its mutex is held while the test looks at
    // it.
    std::lock_guard lock(f.state->recognizer.mu);
    EXPECT_FALSE(f.state->recognizer.recognizer) << "the model before is still there to answer";
}

// "Usuń" on a voice one of whose files cannot be removed: the rest goes, the card says the delete
// did not finish, and it shows what is there, as the reader sees it: no voice, so "Pobierz" and
// no "Użyj".
TEST(CatalogPage, AHalfFailedDeleteSaysSoAndTheCardShowsWhatIsLeft) {
    pagetest::PageFixture f({.page = kCatalog, .inputs = [&](qorv::AppStateInputs& in) {
                                 in.catalog = {voice_item("pl-a", "Anna")};
                                 // Another voice is in use, so the card of pl-a offers its delete
                                 // button.
                                 in.settings.reader.voice_id = "inny";
                                 in.settings.known_models = {"pl-a"};
                             }});
    ASSERT_TRUE(f.ready());
    const fs::path models = f.state->models_folder;
    touch(models / "pl-a/tokens.txt");
    touch(models / "pl-a/pl-a.onnx");
    // Pinned after it was created, and for as long as the test runs: the delete meets a file that
    // cannot be removed.
    testutil::PinnedFile pinned(models / "pl-a/tokens.txt");
    ASSERT_TRUE(pinned.mounted) << "no file that stays: " << pinned.why;
    f.click(tab(f, "Głosy varnela"));
    ASSERT_TRUE(f.wait_until([&] {
        return card_of(f, "pl-a") && find_item(card_of(f, "pl-a"), "catalog_delete_button");
    }));
    f.click(find_item(card_of(f, "pl-a"), "catalog_delete_button"));
    const char* said = "Nie usunąłem: plik jest w użyciu, spróbuj ponownie";
    ASSERT_TRUE(f.wait_until([&] {
        return text_of(card_of(f, "pl-a"), "catalog_status_line") == said;
    })) << text_of(card_of(f, "pl-a"), "catalog_status_line");
    QQuickItem* card = card_of(f, "pl-a");
    EXPECT_TRUE(fs::exists(models / "pl-a/tokens.txt"));
    // The delete went on past the file that refused, so the order in which the files are visited
    // does not matter.
    EXPECT_FALSE(fs::exists(models / "pl-a/pl-a.onnx")) << "the rest was not removed";
    // The same search that the reader uses: with the model file gone the folder no longer counts
    // as a voice, although it still exists.
    EXPECT_TRUE(engine::discover_voices(models).empty()) << "the reader still lists it";
    EXPECT_EQ(find_item(card, "catalog_downloaded_badge"), nullptr);
    EXPECT_EQ(find_item(card, "catalog_use_button"), nullptr);
    // The leftover is not a partial download, so the card offers a plain download and not "Pobierz
    // dalej".
    EXPECT_EQ(label_of(card, "catalog_download_button"), "Pobierz");
}

}  // namespace
