// needs: qml ui
// The modes page in the real main window: its geometry, the parts that come and go with the
// editor's state, the cards' and options' looks, and what real clicks and keys do, down to the
// settings file and the loopback servers that stand in for a provider.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "dictation/hotkey.h"
#include "loopback_server.h"
#include "fetch_probe.h"
#include "page_fixture.h"
#include "pages/modes_page.h"

namespace {

using pagetest::PageFixture;
using Strings = std::vector<std::string>;

// Provider places in the default settings.
constexpr int kBuiltin = 0, kLocal = 1, kGemini = 2, kClaude = 3;

// The note is compared whole with what the page shows, so a change of wording on the page must be
// made here too. It is expected for place -1 even when the offline switch is on.
const char* const kNoAiNote = "Ten tryb nic nie wysyła. Nagranie i tekst zostają na komputerze.";
// Expected for a chosen provider while offline, also for one on this computer: the offline switch
// outranks the difference between local and cloud.
const char* const kOfflineNote =
    "Tryb offline jest włączony: ten tryb wklei surowy tekst, dopóki go nie wyłączysz (Modele).";
const char* const kLocalNote = "Tekst idzie tylko do modelu na tym komputerze.";
const char* const kCapturePrompt = "Naciśnij skrót… (Esc anuluje)";

// Builds the note for a cloud provider from its name. An empty name is a legal input: a place past
// the provider list is expected to show the sentence with nothing between "do " and the full stop.
std::string cloud_note(const std::string& name) {
    return "Tylko ten tryb wysyła sam tekst (nie nagranie) do " + name +
           ". Gdy coś nie zadziała, wklei się surowy tekst.";
}

// No provider is reachable beyond this computer: every address points at a closed local port
// unless a test gives its own.
void closed_addresses(qorv::AppStateInputs& in) {
    // An address that is already empty stays empty, so a provider set up without one keeps that
    // state and only the filled ones are redirected.
    for (auto& p : in.settings.providers)
        if (!p.base_url.empty()) p.base_url = "http://127.0.0.1:9/v1";
}

// Every test opens the page through this setup, which shows page 3, the number that set_page uses
// to come back to it. The change in `more` is copied into the setup's lambda, but what `more`
// itself captured by reference has to live until the fixture has used it.
pagetest::PageSetup modes_page(std::function<void(qorv::AppStateInputs&)> more = {},
                               int width = 1240, int height = 820) {
    return {
        .page = 3, .width = width, .height = height, .inputs = [more](qorv::AppStateInputs& in) {
            // This has to run before `more`. In the other order a test's loopback address would be
            // overwritten with the closed port and its server would get no request.
            closed_addresses(in);
            // The default argument is an empty std::function, and calling that would throw
            // std::bad_function_call.
            if (more) more(in);
        }};
}

// A visible text item under `root` that shows exactly `text` (a tooltip lies in the overlay).
bool shown_text_item(QQuickItem* root, const std::string& text) {
    // An invisible item ends the search of its whole branch, so a text under a hidden parent does
    // not count as shown.
    if (!root || !root->isVisible()) return false;
    // The type check matters because other items also have a `text` property: a chip or a tooltip
    // object may hold the words without being the element that draws them.
    if (root->property("text").toString().toStdString() == text && root->inherits("QQuickText"))
        return true;
    // The search goes depth first and stops at the first hit. It follows visual children, which is
    // how it gets from the window's content item to whatever is drawn below it.
    for (QQuickItem* child : root->childItems())
        if (shown_text_item(child, text)) return true;
    return false;
}

std::string text_of(QQuickItem* item) {
    return item ? item->property("text").toString().toStdString() : "<none>";
}

// The cards in index order.
QList<QQuickItem*> cards(PageFixture& f) {
    // The tests use a place in this list as the mode's number, so the order comes from each
    // delegate's own `index` and not from the order in which the search met the items. The
    // pointers are valid only while the delegates live; tests therefore call this again after
    // adding, deleting or returning to the page.
    QList<QQuickItem*> all = f.items("mode_row");
    std::sort(all.begin(), all.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return all;
}
QList<QQuickItem*> options(PageFixture& f) {
    // Sorted like the cards, so that kBuiltin, kLocal, kGemini and kClaude can be used directly as
    // subscripts.
    QList<QQuickItem*> all = f.items("place_option_row");
    std::sort(all.begin(), all.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return all;
}
// Names such as "mode_card_hotkey_chip" occur once in each card. Searching below one card or
// option picks that one's part, where a search of the whole page could not tell them apart.
QQuickItem* in(QQuickItem* root, const char* name) { return qmltest::find_item(root, name); }

// Scrolls the page so that `item` is inside the viewport, then gives it a real click.
void reveal(PageFixture& f, QQuickItem* item) {
    // ASSERT macros return from the function they stand in, which therefore has to return void.
    ASSERT_NE(item, nullptr);
    QQuickItem* view = f.item("modes_scroll_view");
    QQuickItem* content = view->property("contentItem").value<QQuickItem*>();
    // The position is taken in the content item's coordinates, which do not change with scrolling,
    // so the result is the same wherever the page stands now.
    const QPointF at = item->mapToItem(content, QPointF(0, 0));
    const double max_y = view->property("contentHeight").toDouble() - view->height();
    // Centres the item and keeps the page within its scroll range. With a viewport of 700, content
    // of 1000 and an item 40 high at 900, the centre asks for 900 + 20 - 350 = 570 and the clamp
    // gives 300. The inner max covers content shorter than the viewport: max_y is then negative,
    // and std::clamp with an upper bound below the lower one is undefined.
    const double y =
        std::clamp(at.y() + item->height() / 2 - view->height() / 2, 0.0, std::max(0.0, max_y));
    view->setProperty("contentY", y);
    // The click that follows needs the item's place after the scroll, so the window gets time to
    // take in the new contentY first.
    f.settle();
}
void press(PageFixture& f, QQuickItem* item) {
    reveal(f, item);
    f.click(item);
}
void press(PageFixture& f, const char* name) { press(f, f.item(name)); }

// Replaces the text of the input in `field` by typing.
void retype(PageFixture& f, QQuickItem* field, const QString& text) {
    // The click gives the field the keyboard focus. Select all and Backspace then clear it
    // whatever it held, so an empty `text` means "leave the field empty" and needs no typing.
    press(f, field);
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.key(Qt::Key_Backspace);
    if (!text.isEmpty()) f.type(text);
}

// Gives the top left corner of `item` in the coordinates of `ref`. The two need not be parent and
// child, which lets the geometry tests measure between siblings such as the two columns.
QPointF pos_in(QQuickItem* item, QQuickItem* ref) { return item->mapToItem(ref, QPointF(0, 0)); }

// A provider on loopback: GET /v1/models lists the ids set, POST /v1/chat/completions answers
// with the reply set; either can be held until released.
struct ProviderServer : testutil::HeldReplies {
    testutil::LoopbackServer server;
    // Set before the page can ask for the list; the handler reads it on another thread.
    Strings ids;
    std::string answer = "Gotowy tekst.";
    int model_requests = 0, chat_requests = 0, chat_answers = 0;

    ProviderServer() {
        server.http.Get("/v1/models", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m);
            // Counted before the hold, so a held request is already visible to the test while its
            // answer is still waiting.
            ++model_requests;
            wait_released(lock);
            // Made an array explicitly, because a default json value is null and an empty `ids`
            // would then be sent as null instead of an empty list.
            nlohmann::json data = nlohmann::json::array();
            for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
            res.set_content(nlohmann::json{{"object", "list"}, {"data", data}}.dump(),
                            "application/json");
        });
        server.http.Post(
            "/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
                std::unique_lock lock(m);
                ++chat_requests;
                wait_released(lock);
                // The innermost braces are name and value pairs, the ones around them objects, and
                // the extra pair after "choices" an array. The body is an object whose "choices"
                // holds one object with "message" and its "content".
                res.set_content(
                    nlohmann::json{{"choices", {{{"message", {{"content", answer}}}}}}}.dump(),
                    "application/json");
                // Counted while the handler still runs, so a test that waits for this number knows
                // that the reply is ready but not yet that the page has received it.
                ++chat_answers;
                cv.notify_all();
            });
        // Started after both routes are registered, so there is no moment at which a request could
        // meet a server without its handlers.
        server.start();
    }
    ~ProviderServer() {
        // Held handlers have to be let go before the stop; one still waiting for release would
        // keep its thread busy while the server tries to finish.
        release();
        server.stop();
    }
    std::string url() const { return server.url("/v1"); }
    // Returns the predicate's last value, so false means that ten seconds passed without it. The
    // predicate runs with `m` held: it reads the counters directly and must not call chats() or
    // model_lists(), which would lock `m` a second time.
    template <typename P>
    bool wait(P done) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), done);
    }
    int chats() {
        std::lock_guard lock(m);
        return chat_requests;
    }
    int model_lists() {
        std::lock_guard lock(m);
        return model_requests;
    }
};

// The expected sizes all come from the window's width. 230 px go to what stands beside the
// viewport, 112 to the margins around the editor's inner width and 24 to the gap between its
// columns, together the 366 in the formula. The left column gets 0.42 of what is left: at 1000 px
// that is 0.42 × 634 = 266.28, and the right one gets 367.72.
TEST(ModesPageGeometry, ColumnsCardsAndHeaderFollowTheWindow) {
    struct Row {
        const char* name;
        int window;
        std::size_t modes;
        double left;  // L = 0.42 × (window − 366)
        // At 1000 px W is 770, so a card is (770 − 86) / 2 = 342 wide. The 86 are the two side
        // margins of 36 and the 14 between the cards.
        double card;  // (W − 86) / 2, W the viewport's width
        // Lines of cards times 170, less the gap after the last: three or four modes make two
        // lines and 340 − 14 = 326, one or two make 156, and none leaves the area with no height.
        double cards_height;
    };
    for (const Row& row : {Row{"1000 px, four modes", 1000, 4, 266.28, 342, 326},
                           Row{"1366 px, four modes", 1366, 4, 420, 525, 326},
                           Row{"1000 px, three modes", 1000, 3, 266.28, 342, 326},
                           Row{"1366 px, two modes", 1366, 2, 420, 525, 156},
                           Row{"1000 px, one mode", 1000, 1, 266.28, 342, 156},
                           Row{"1000 px, no mode", 1000, 0, 266.28, 342, 0}}) {
        SCOPED_TRACE(row.name);
        // The default settings hold four modes and resize cuts them from the end, so the rows with
        // fewer modes keep the first ones.
        PageFixture f(modes_page(
            [&](qorv::AppStateInputs& in) { in.settings.modes.resize(row.modes); }, row.window));
        ASSERT_TRUE(f.ready());
        QQuickItem* view = f.item("modes_scroll_view");
        const double W = view->width();
        EXPECT_EQ(W, row.window - 230);
        // A content width equal to the viewport's means that the page cannot scroll sideways.
        EXPECT_EQ(view->property("contentWidth").toDouble(), W) << "the content fits";
        QQuickItem* content = f.item("modes_content");
        EXPECT_EQ(pos_in(content, view).x(), 36);
        EXPECT_EQ(content->width(), W - 72);

        // The left column is exact; the right one takes the rest of the card's inner width.
        QQuickItem* left = f.item("mode_editor_left_column");
        QQuickItem* right = f.item("mode_editor_right_column");
        // Compared with a tolerance because 0.42 × 634 has no exact binary value; the whole-number
        // sizes around it are compared exactly.
        EXPECT_NEAR(left->width(), row.left, 1e-9);
        EXPECT_NEAR(f.item("mode_name_field")->width(), row.left, 1e-9);
        EXPECT_NEAR(right->width(), W - 112 - row.left - 24, 1e-9);
        EXPECT_NEAR(pos_in(right, left).x(), row.left + 24, 1e-9);
        EXPECT_EQ(f.item("mode_editor_heading")->width(), W - 112);

        // Cards two to a line, 170 px apart; the editor 16 below them (or below the header).
        QQuickItem* area = f.item("mode_cards_area");
        EXPECT_EQ(area->height(), row.cards_height);
        const auto shown = cards(f);
        ASSERT_EQ(std::size_t(shown.size()), row.modes);
        for (int i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[i]->width(), row.card);
            EXPECT_EQ(shown[i]->height(), 156);
            // The remainder gives the column and the quotient the line. With cards 342 wide, card
            // 3 lies at x = 1 × 356 and y = 1 × 170.
            EXPECT_EQ(pos_in(shown[i], area), QPointF((i % 2) * (row.card + 14), (i / 2) * 170));
        }
        QQuickItem* header = f.item("modes_header_row");
        QQuickItem* editor = f.item("mode_editor_card");
        // Without modes the editor is measured from the header, which shows that the empty cards
        // area does not add a second gap of its own.
        const double above = row.modes > 0 ? pos_in(area, content).y() + area->height()
                                           : pos_in(header, content).y() + header->height();
        EXPECT_EQ(pos_in(editor, content).y(), above + 16);

        // "+ Nowy tryb" stands at the foot of the header row, the note's lines above it.
        QQuickItem* add = f.item("new_mode_button");
        EXPECT_GT(header->height(), 32);
        EXPECT_EQ(pos_in(add, header).y() + add->height(), header->height());
        EXPECT_EQ(pos_in(add, header).x() + add->width(), header->width());

        // The hotkey chip sits in the middle of its row, "Zmień" at the top; the instruction
        // editor and the right column's filler take what is left, so both columns end together.
        QQuickItem* hotkey_row = f.item("mode_hotkey_row");
        // The row may be taller than the 22 px chip, so the expected offset is worked out from the
        // row's actual height.
        EXPECT_EQ(pos_in(f.item("mode_hotkey_chip"), hotkey_row).y(),
                  (hotkey_row->height() - 22) / 2);
        EXPECT_EQ(pos_in(f.item("mode_hotkey_change_button"), hotkey_row).y(), 0);
        EXPECT_GE(f.item("mode_instruction_editor")->height(), 170);
        // This check and the one for the save row compare the bottom of the last row with the
        // height of its own column. They would fail if either column had spare room below its last
        // row.
        EXPECT_EQ(pos_in(hotkey_row, left).y() + hotkey_row->height(), left->height());
        QQuickItem* save_row = f.item("mode_save_row");
        EXPECT_EQ(pos_in(save_row, right).y() + save_row->height(), right->height());
        QQuickItem* save = f.item("mode_save_button");
        EXPECT_EQ(pos_in(save, save_row).x() + save->width(), save_row->width());
    }
}

TEST(ModesPageGeometry, ACardsTagStaysInsideTheCard) {
    struct Row {
        const char* name;
        int window;
        bool cut;
    };
    for (const Row& row : {Row{"1000 px cuts the cloud tag", 1000, true},
                           Row{"1366 px shows it whole", 1366, false}}) {
        SCOPED_TRACE(row.name);
        PageFixture f(modes_page(
            [](qorv::AppStateInputs& in) {
                // The provider is set on the stored mode, because a card's tag is built from the
                // settings and not from what the editor has open. Gemini's tag is long enough to
                // be too wide in the narrower of the two windows.
                in.settings.modes[2].provider = "gemini";
                in.settings.modes[2].model = "gemini-2.5-flash";
            },
            row.window));
        ASSERT_TRUE(f.ready());
        QQuickItem* card = cards(f)[2];
        QQuickItem* tag = in(card, "mode_row_cloud_tag");
        ASSERT_NE(tag, nullptr);
        // The text property keeps the whole wording even when the label is drawn shortened, so
        // this holds in both rows; the cut itself shows in `truncated`.
        EXPECT_EQ(text_of(tag), "☁ Google Gemini przez API");
        EXPECT_LE(pos_in(tag, card).x() + tag->width(), card->width() - 20);
        EXPECT_EQ(in(tag, "badge_label")->property("truncated").toBool(), row.cut);
        // The second sign of the cut: the tag was given less width than its content asks for.
        // Together with `truncated` it shows that the text shortens because the card limits the
        // tag.
        EXPECT_EQ(tag->width() < tag->implicitWidth(), row.cut);
    }
}

// A provider's model list at the narrow windows: the field gives up width, the page keeps its
// width and the picker its column.
TEST(ModesPageGeometry, TheListedModelsStayInsideTheColumnAtNarrowWindows) {
    for (int window : {980, 1000}) {
        SCOPED_TRACE(window);
        PageFixture f(modes_page({}, window));
        ASSERT_TRUE(f.ready());
        QQuickItem* view = f.item("modes_scroll_view");
        // Chosen provider and fetched list are set straight on the window, so the drop-down
        // appears without a click, a request or a server.
        f.main->setProperty("editor_provider", kGemini);
        f.main->setProperty("provider_models", QStringList{"gemini-2.5-flash"});
        f.settle();
        QQuickItem* field = f.item("mode_model_field");
        QQuickItem* picker = f.item("mode_model_picker");
        QQuickItem* list = f.item("mode_model_list_dropdown");
        QQuickItem* refresh = f.item("mode_model_refresh_button");
        ASSERT_TRUE(field && picker && list && refresh);
        EXPECT_EQ(view->property("contentWidth").toDouble(), view->width());
        const double left = 0.42 * (window - 366);
        QQuickItem* column = f.item("mode_editor_right_column");
        EXPECT_NEAR(column->width(), window - 230 - 112 - left - 24, 1e-9);
        EXPECT_NEAR(picker->width(), column->width(), 1e-9);
        EXPECT_NEAR(pos_in(refresh, picker).x() + refresh->width(), picker->width(), 1e-9);
        // The drop-down follows the field after a gap of 8, so the width that the field gives up
        // moves the drop-down to the left with it.
        EXPECT_NEAR(pos_in(list, field).x(), field->width() + 8, 1e-9);
        // The fixed parts take 50 + 8 + 8 + 170 + 8 = 244, and the refresh button its own width.
        // At 980 px the column is 0.58 × 614 = 356.12 wide, which leaves the field 112.12 less the
        // button.
        EXPECT_NEAR(field->width(), column->width() - 50 - 8 - 8 - 170 - 8 - refresh->width(),
                    1e-9);
        EXPECT_GE(field->width(), 60);
    }
}

// A capture in a narrow window: the prompt shortens before anything of it would be cut, it
// always says to press a shortcut, the whole prompt is its tooltip once "Esc anuluje" has no
// room, and the chip keeps clear of "Zmień".
TEST(ModesPageGeometry, TheCapturePromptKeepsItsMeaningInNarrowWindows) {
    struct Row {
        int window;
        const char* prompt;
    };
    // One width for each of the three forms of the prompt. A change to the chip's font, its
    // padding or the width of "Zmień" can move the width at which one form gives way to the next.
    for (const Row& row : {Row{1240, kCapturePrompt}, Row{1100, "Naciśnij… (Esc anuluje)"},
                           Row{980, "Naciśnij skrót…"}}) {
        SCOPED_TRACE(row.window);
        PageFixture f(modes_page({}, row.window));
        ASSERT_TRUE(f.ready());
        press(f, "mode_hotkey_change_button");
        QQuickItem* chip = f.item("mode_hotkey_chip");
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(text_of(chip), row.prompt);
        EXPECT_NE(text_of(chip).find("Naciśnij"), std::string::npos);
        // The page has to choose a shorter sentence; cutting the long one with an ellipsis would
        // give a truncated label and fail here.
        EXPECT_FALSE(in(chip, "choice_chip_label")->property("truncated").toBool());
        QQuickItem* tip = f.item("mode_hotkey_prompt_tip");
        ASSERT_NE(tip, nullptr);
        const bool without_esc = text_of(chip).find("Esc anuluje") == std::string::npos;
        // The flag is expected for both shorter forms, also for the middle one that still names
        // Esc. The hover below is tried only for the form without it.
        EXPECT_EQ(tip->property("shortened").toBool(), text_of(chip) != kCapturePrompt);
        if (without_esc) {
            // The pointer on the chip brings up the whole prompt.
            f.hover(chip);
            // A tooltip need not be there the moment the pointer arrives, so the test polls for
            // it. The search starts at the window's content item because the tooltip is not drawn
            // inside the chip.
            EXPECT_TRUE(f.wait_until([&] {
                return shown_text_item(f.main->contentItem(), kCapturePrompt);
            })) << "no tooltip with the whole prompt";
        }
        // At least 10 px stay between the right edge of the chip and the left edge of the button.
        EXPECT_LE(pos_in(chip, f.item("mode_hotkey_row")).x() + chip->width() + 10,
                  pos_in(f.item("mode_hotkey_change_button"), f.item("mode_hotkey_row")).x());
    }
}

TEST(ModesPageParts, EachPartExistsExactlyWhileItsConditionHolds) {
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    struct Row {
        const char* name;
        int place, index;
        bool models;
        const char* status;
        const char* result;
        const char* notice;
        // notice, picker, drop-down, status, delete, test, test heading, test result
        std::vector<int> counts;
    };
    // The counts follow simple rules. The notice, the status and the test output need a non-empty
    // text, and a single space is enough. Picker and test button need place 0 or higher; drop-down
    // and status line need that too, with a list or a text of their own. The delete button needs a
    // mode other than the first. The two test parts depend on the output alone, so they stay when
    // AI is off.
    const std::vector<Row> rows = {
        {"plain first mode", -1, 0, false, "", "", "", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"no AI ignores the status and the models",
         -1,
         3,
         true,
         "Pobieram listę modeli…",
         "",
         "",
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"place 0 counts as chosen", 0, 0, false, "", "", "", {0, 1, 0, 0, 0, 1, 0, 0}},
        {"place 2 with a list and a status",
         2,
         3,
         true,
         "2 modele",
         "",
         "",
         {0, 1, 1, 1, 1, 1, 0, 0}},
        {"a test output brings both test parts",
         2,
         0,
         false,
         "",
         "Wysyłam do X…",
         "",
         {0, 1, 0, 0, 0, 1, 1, 1}},
        {"a test output stays without AI", -1, 3, false, "", " ", "", {0, 0, 0, 0, 1, 0, 1, 1}},
        {"a notice", -1, 0, false, "", "", "Skrót zajęty", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"everything", 0, 3, true, "x", "y", "z", {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    const char* parts[] = {"modes_notice_line",        "mode_model_picker",
                           "mode_model_list_dropdown", "mode_model_status_line",
                           "mode_delete_button",       "mode_test_button",
                           "mode_test_status_line",    "mode_test_result"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickWindow* w = f.main;
        // Each row sets all six properties, so no row inherits a value from the one before it.
        w->setProperty("editor_provider", row.place);
        w->setProperty("editor_mode_index", row.index);
        w->setProperty("provider_models", row.models ? QStringList{"m"} : QStringList{});
        w->setProperty("provider_models_status", QString::fromUtf8(row.status));
        w->setProperty("editor_test_result", QString::fromUtf8(row.result));
        w->setProperty("capture_notice", QString::fromUtf8(row.notice));
        f.settle();
        std::vector<int> counts;
        // The number of items found is recorded, not just whether there is one, so a part created
        // twice fails as well as a part that is missing.
        for (const char* part : parts) counts.push_back(int(f.items(part).size()));
        EXPECT_EQ(counts, row.counts);
    }
    // A part that goes takes no room: the test parts leave the card 190 + heading + 2 × 14 lower.
    QQuickItem* editor = f.item("mode_editor_card");
    const double with_test = editor->height();
    const double heading = f.item("mode_test_status_line")->height();
    f.main->setProperty("editor_test_result", "");
    f.settle();
    // The 190 are the height of the result box and the 28 the two gaps that go with the box and
    // its heading.
    EXPECT_EQ(editor->height(), with_test - heading - 190 - 28);
}

TEST(ModesPageCards, BordersTagsAndTheCaptureMark) {
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    struct Look {
        const char* name;
        int edited, hovered, card;
        bool dark;
        const char* border;
        double width;
    };
    // Being edited wins over being hovered, with the same 2 px border in both themes. Card 0 has a
    // tinted border when it is not edited, and hovering does not change it; on card 2 a hover does
    // change the colour.
    const std::vector<Look> looks = {
        {"card 0 edited", 0, 0, 0, true, "#b4e925", 2},
        {"card 0 hovered keeps its tint", 1, 0, 0, true, "#3a4f17", 1},
        {"card 2 hovered", 0, 2, 2, true, "#2a2f2a", 1},
        {"card 2 edited shows no hover", 2, 2, 2, true, "#b4e925", 2},
        {"card 2 plain", 0, -1, 2, true, "#232723", 1},
        {"card 0 edited, light", 0, 0, 0, false, "#b4e925", 2},
        {"card 0 hovered, light", 1, 0, 0, false, "#cfe59a", 1},
        {"card 2 hovered, light", 0, 2, 2, false, "#dfe2db", 1},
        {"card 2 edited, light", 2, 2, 2, false, "#b4e925", 2},
        {"card 2 plain, light", 0, -1, 2, false, "#e3e6df", 1},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        f.main->setProperty("dark", look.dark);
        f.main->setProperty("editor_mode_index", look.edited);
        if (look.hovered >= 0)
            f.hover(cards(f)[look.hovered]);
        else
            f.hover(f.item("mode_editor_heading"));
        QQuickItem* card = cards(f)[look.card];
        EXPECT_EQ(qmltest::border(card), look.border);
        EXPECT_EQ(qmltest::border_width(card), look.width);
        EXPECT_EQ(qmltest::rgb(card, "color"), look.dark ? "#131513" : "#ffffff");
    }
    // The loop ends in the light theme, while the label colours checked below are the dark
    // theme's.
    f.main->setProperty("dark", true);

    // The tag by kind: the cloud badge for 2 only, else the dot text, amber for 3.
    qorv::ModesPageData data = qorv::build_modes_page(f.state->settings.snapshot(), {}, {}, 1, {});
    // The fifth row is a copy of row 0. The badge is still expected on the first card alone, so it
    // goes with the card's place and not with the row's data.
    data.mode_rows.resize(5, data.mode_rows[0]);
    // 7 is a kind that has no look of its own; it is expected to fall back to the plain dot text.
    const int kinds[] = {0, 1, 2, 3, 7};
    for (int i = 0; i < 5; ++i) {
        data.mode_rows[std::size_t(i)].kind = kinds[i];
        data.mode_rows[std::size_t(i)].place = "miejsce " + std::to_string(i);
    }
    // Puts the made-up rows into the window directly. The settings still hold four modes, so a
    // refresh from the state would replace these five.
    qorv_ui::apply_modes_page(*f.main, data);
    f.settle();
    const auto shown = cards(f);
    ASSERT_EQ(shown.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kinds[i]);
        QQuickItem* cloud = in(shown[i], "mode_row_cloud_tag");
        QQuickItem* local = in(shown[i], "mode_row_local_tag");
        const std::string place = "miejsce " + std::to_string(i);
        if (kinds[i] == 2) {
            ASSERT_NE(cloud, nullptr);
            EXPECT_EQ(local, nullptr);
            EXPECT_EQ(text_of(cloud), "☁ " + place);
            EXPECT_EQ(cloud->property("tone").toInt(), 3);
        } else {
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(cloud, nullptr);
            EXPECT_EQ(text_of(local), "· " + place);
            EXPECT_EQ(qmltest::rgb(local, "color"), kinds[i] == 3 ? "#ffc27a" : "#8f968d");
        }
        EXPECT_EQ(in(shown[i], "mode_row_default_badge") != nullptr, i == 0);
    }
    EXPECT_EQ(text_of(in(shown[0], "mode_row_default_badge")), "Domyślny");

    // The capture mark follows capture_slot, whatever card is edited, and keeps the label.
    f.main->setProperty("editor_mode_index", 4);
    // Slots count from 1 and cards from 0, so slot 3 marks card 2. The edited card is 4, which
    // keeps the two marks apart.
    f.main->setProperty("capture_slot", 3);
    f.settle();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* chip = in(shown[i], "mode_card_hotkey_chip");
        EXPECT_EQ(chip->property("selected").toBool(), i == 2);
        // The card's chip keeps the mode's hotkey during a capture, unlike the chip in the editor,
        // which shows the prompt instead.
        EXPECT_EQ(text_of(chip), data.mode_rows[std::size_t(i)].hotkey_label);
    }
}

TEST(ModesPageClicks, CardsNewModeTypingSavingAndDeleting) {
    PageFixture f(modes_page({}, 1240, 1200));
    ASSERT_TRUE(f.ready());
    auto selected = f.spy("mode_selected");
    press(f, cards(f)[2]);
    // Counted, because a click that reached both the card and something inside it could send the
    // signal twice and still leave the right mode open.
    EXPECT_EQ(selected->count(), 1);
    EXPECT_EQ(f.main->property("editor_mode_index").toInt(), 2);
    EXPECT_EQ(f.text("editor_name"), "Mail do klienta");
    EXPECT_EQ(qmltest::border(cards(f)[2]), "#b4e925");
    EXPECT_EQ(text_of(f.item("mode_editor_heading")), "EDYCJA TRYBU · Mail do klienta");
    EXPECT_EQ(text_of(f.item("mode_name_field")), "Mail do klienta");

    // "+ Nowy tryb": a fifth card, stored, and open in the editor.
    press(f, "new_mode_button");
    // An ASSERT, since the next lines take card 4 and would read past the end of the list if it
    // were not there.
    ASSERT_EQ(cards(f).size(), 5);
    EXPECT_EQ(text_of(in(cards(f)[4], "mode_card_name")), "Nowy tryb");
    // The file is read before any press on "Zapisz tryb": adding a mode stores it at once, while
    // changes to its fields wait for the save.
    EXPECT_EQ(f.saved_settings().modes.back().name, "Nowy tryb");
    EXPECT_EQ(f.main->property("editor_mode_index").toInt(), 4);
    EXPECT_EQ(text_of(f.item("mode_name_field")), "Nowy tryb");
    EXPECT_EQ(text_of(in(cards(f)[4], "mode_card_hotkey_chip")), "brak");

    // Typing moves the heading at once; the card and the file only after "Zapisz tryb".
    retype(f, f.item("mode_name_field"), "  Notatki ");
    EXPECT_EQ(f.text("editor_name"), "  Notatki ");
    EXPECT_EQ(text_of(f.item("mode_editor_heading")), "EDYCJA TRYBU ·   Notatki ");
    EXPECT_EQ(text_of(in(cards(f)[4], "mode_card_name")), "Nowy tryb");
    EXPECT_EQ(f.saved_settings().modes.back().name, "Nowy tryb");
    EXPECT_EQ(text_of(f.item("mode_save_status_label")), "");
    press(f, "mode_save_button");
    EXPECT_EQ(f.saved_settings().modes.back().name, "Notatki");
    EXPECT_EQ(text_of(in(cards(f)[4], "mode_card_name")), "Notatki");
    EXPECT_EQ(text_of(f.item("mode_save_status_label")), "Zapisano");

    // The instruction editor writes its window property on every key.
    press(f, in(f.item("mode_instruction_editor"), "text_editor_input"));
    f.type("Krótko.");
    EXPECT_EQ(f.text("editor_instruction"), "Krótko.");

    // "Usuń tryb" on mode 3 leaves mode 0 in the editor, without the button.
    // Another card replaces what was typed, in the window and in both inputs.
    press(f, cards(f)[3]);
    // The unsaved "Krótko." belonged to the new mode and must not follow into this one. The
    // expected texts come from builtin_modes(), the list that the default settings start with.
    EXPECT_EQ(f.text("editor_instruction"), qorv::builtin_modes()[3].instruction);
    EXPECT_EQ(text_of(in(f.item("mode_instruction_editor"), "text_editor_input")),
              qorv::builtin_modes()[3].instruction);
    EXPECT_EQ(text_of(f.item("mode_name_field")), qorv::builtin_modes()[3].name);
    press(f, "mode_delete_button");
    // Five modes less one. The added mode moves from index 4 to 3, which shows that the one open
    // in the editor was removed and not the last one.
    EXPECT_EQ(f.saved_settings().modes.size(), 4u);
    EXPECT_EQ(f.saved_settings().modes[3].name, "Notatki");
    EXPECT_EQ(f.main->property("editor_mode_index").toInt(), 0);
    EXPECT_EQ(f.item("mode_delete_button"), nullptr);
    EXPECT_EQ(cards(f).size(), 4);
}

// A double click on "+ Nowy tryb", on a mode's card or on "Usuń tryb" does what one click does:
// one new mode, one choice, one mode removed (the editor then shows another mode, whose own
// buttons come under the pointer). The second click does nothing, after the change or before it.
TEST(ModesPageClicks, ADoubleClickDoesOneThing) {
    struct Row {
        const char* name;
        std::function<QQuickItem*(PageFixture&)> target;
        // The whole map is compared, so a call of another recorded signal fails too, for example
        // when the second click lands on a button that has just moved under the pointer.
        std::map<std::string, int> calls;
        // Tells when the first click's effect can be seen. It serves both as the moment to wait
        // for before the second click and as the check that something happened.
        std::function<bool(PageFixture&)> changed;
        std::size_t modes;  // stored afterwards
    };
    const Row table[] = {
        {"+ Nowy tryb",
         [](PageFixture& f) { return f.item("new_mode_button"); },
         {{"new_mode", 1}},
         [](PageFixture& f) { return cards(f).size() > 4; },
         5},
        {"a mode's card",
         [](PageFixture& f) { return cards(f)[2]; },
         {{"mode_selected", 1}},
         [](PageFixture& f) { return f.main->property("editor_mode_index").toInt() == 2; },
         4},
        {"Usuń tryb",
         [](PageFixture& f) { return f.item("mode_delete_button"); },
         {{"delete_mode", 1}},
         [](PageFixture& f) { return cards(f).size() < 4; },
         3},
    };
    for (const Row& r : table) {
        for (bool changed_first : {true, false}) {
            SCOPED_TRACE(std::string(r.name) +
                         (changed_first ? ", the second click after the change" : ", at once"));
            // Each run gets a page of its own, so a mode added or deleted in one run does not
            // change the counts of the next.
            PageFixture f(modes_page({}, 1240, 1200));
            ASSERT_TRUE(f.ready());
            // Mode 0 has no delete button, so another mode is opened first. This happens before
            // the calls are recorded; later it would count as an unexpected mode_selected.
            if (r.name == std::string("Usuń tryb")) press(f, cards(f)[1]);
            ASSERT_EQ(cards(f).size(), 4);
            QQuickItem* target = r.target(f);
            // The double click does not scroll the page itself, so the target has to be in view
            // beforehand.
            reveal(f, target);
            auto calls = f.calls();
            std::function<bool()> came;
            // Left empty for the other run, which tells double_click that there is nothing to wait
            // for between the two clicks.
            if (changed_first) came = [&] { return r.changed(f); };
            f.double_click(target, came);
            ASSERT_TRUE(f.wait_until([&] { return r.changed(f); }));
            // An effect of the second click might come later than that of the first. Without this
            // pause the counts could be read too early and the test would pass by accident.
            f.settle(50);
            EXPECT_EQ(calls->counts(), r.calls);
            // Choosing a card need not write a settings file. A missing file therefore stands for
            // the four default modes.
            const auto saved = f.has_file("settings.json") ? f.saved_settings().modes.size() : 4u;
            EXPECT_EQ(saved, r.modes);
            EXPECT_EQ(cards(f).size(), r.modes);
        }
    }
}

TEST(ModesPageClicks, ChangeHotkeySettingsLinkAndNoAi) {
    PageFixture f(modes_page(
        [](qorv::AppStateInputs& in) { in.settings.modes[1].provider = "local"; }, 1240, 1200));
    ASSERT_TRUE(f.ready());

    // "Zmień" on mode 2: the marker and the hook's slot 3, the prompt in the editor's chip.
    auto captured = f.spy("hotkey_capture");
    press(f, cards(f)[2]);
    press(f, "mode_hotkey_change_button");
    // The slot is checked in three places that have to agree: the signal's argument, the window
    // property that draws the mark and the global that the hotkey hook reads. Mode 2 has slot 3,
    // because 0 means that no capture is running.
    ASSERT_EQ(captured->count(), 1);
    EXPECT_EQ(captured->at(0).at(0).toInt(), 3);
    EXPECT_EQ(f.main->property("capture_slot").toInt(), 3);
    EXPECT_EQ(int(qorv::capture_slot.load()), 3);
    QQuickItem* chip = f.item("mode_hotkey_chip");
    EXPECT_EQ(text_of(chip), kCapturePrompt);
    EXPECT_TRUE(chip->property("selected").toBool());
    EXPECT_TRUE(in(cards(f)[2], "mode_card_hotkey_chip")->property("selected").toBool());
    // The capture is ended by hand, in the global as well as in the window. The global belongs to
    // the process and not to the fixture, so a value left there would reach the tests that run
    // after this one.
    qorv::capture_slot.store(0);
    f.main->setProperty("capture_slot", 0);
    f.settle();
    EXPECT_EQ(text_of(chip), "Ctrl + Alt + M");

    // "Ustawienia" of a keyless provider opens the settings and chooses nothing.
    EXPECT_EQ(f.main->property("editor_provider").toInt(), -1);
    QQuickItem* link = in(options(f)[kGemini], "place_option_settings_link");
    ASSERT_NE(link, nullptr);
    // The link lies inside the option's row. The provider has to stay at -1 afterwards, which
    // shows that the click did not also choose the row underneath.
    press(f, link);
    EXPECT_EQ(f.main->property("current_page").toInt(), 6);
    EXPECT_EQ(f.main->property("editor_provider").toInt(), -1);
    // Leaving the page destroyed its items, so the chip and the link found earlier must not be
    // used after this.
    f.set_page(3);

    // The no-AI option: the note at once, the caption only after the save.
    press(f, cards(f)[1]);
    // The note and the caption follow different things: the note what is chosen in the editor now,
    // the caption what was last stored for the mode. That is why only the note changes at the
    // click on the no-AI option.
    QQuickItem* note = f.item("mode_privacy_note");
    QQuickItem* caption = f.item("mode_instruction_caption");
    EXPECT_EQ(text_of(note), kLocalNote);
    EXPECT_EQ(text_of(caption), "Instrukcja dla modelu");
    auto fetches = f.spy("fetch_provider_models");
    press(f, "no_ai_option");
    EXPECT_EQ(f.main->property("editor_provider").toInt(), -1);
    EXPECT_EQ(fetches->count(), 0);
    EXPECT_EQ(text_of(note), kNoAiNote);
    EXPECT_EQ(text_of(caption), "Instrukcja dla modelu");
    EXPECT_EQ(f.item("mode_model_picker"), nullptr);
    press(f, "mode_save_button");
    EXPECT_EQ(text_of(caption), "Instrukcja (tryb bez AI jej nie używa)");
    EXPECT_FALSE(f.saved_settings().modes.at(1).ai);

    // An option click chooses it and fetches, also when it is already chosen.
    for (int i = 1; i <= 2; ++i) {
        press(f, options(f)[kLocal]);
        EXPECT_EQ(fetches->count(), i);
        EXPECT_EQ(fetches->at(i - 1).at(0).toInt(), kLocal);
    }
    EXPECT_EQ(qmltest::rgb(options(f)[kLocal], "color"), "#141a0e");
    // The chosen option's mark has a border of 4 and one that is not chosen 1.5. Checking both
    // shows that the choice moved away from the no-AI option.
    EXPECT_EQ(qmltest::border_width(in(options(f)[kLocal], "place_option_mark")), 4);
    EXPECT_EQ(qmltest::border_width(f.item("no_ai_option_mark")), 1.5);
}

TEST(ModesPagePlaces, PrivacyNoteFollowsPlaceOfflineAndRebuilds) {
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    struct Row {
        const char* name;
        int place;
        bool offline;
        std::string note;
    };
    // The rows cover the order of the decisions: no AI comes first, even offline, then offline,
    // even for a local provider, and after that local or cloud. Place 40 lies past the provider
    // list and has to give a cloud note with an empty name.
    for (const Row& row :
         {Row{"no AI, offline", -1, true, kNoAiNote},
          Row{"local, offline", kLocal, true, kOfflineNote},
          Row{"local", kLocal, false, kLocalNote}, Row{"built-in", kBuiltin, false, kLocalNote},
          Row{"cloud", kClaude, false, cloud_note("Claude")},
          Row{"past the list", 40, false, cloud_note("")}}) {
        SCOPED_TRACE(row.name);
        f.main->setProperty("editor_provider", row.place);
        f.main->setProperty("offline", row.offline);
        f.settle();
        EXPECT_EQ(text_of(f.item("mode_privacy_note")), row.note);
    }
    // A rebuild of the same length, a provider renamed, reaches the note.
    f.main->setProperty("editor_provider", kClaude);
    // The lock lives only until the end of this statement, so it is free again when the refresh
    // reads the settings.
    f.state->settings.lock()->providers[kClaude].name = "Claude Pro";
    f.refresh();
    EXPECT_EQ(text_of(f.item("mode_privacy_note")), cloud_note("Claude Pro"));
    EXPECT_EQ(text_of(in(options(f)[kClaude], "place_option_title")), "Claude Pro");
}

TEST(ModesPagePlaces, OptionNotesColoursAndTheSettingsLink) {
    // A built-in provider that needs a key joins two cases: its note keeps the wording for local
    // providers, while the colour and the link say that the key is missing.
    PageFixture f(modes_page(
        [](qorv::AppStateInputs& in) { in.settings.providers[kBuiltin].needs_key = true; }));
    ASSERT_TRUE(f.ready());
    // Keys are looked up by the provider's id, not by its shown name. Gemini gets no entry here,
    // so its row starts as the one without a key.
    f.state->key_status.lock()->insert_or_assign("claude", true);
    f.refresh();
    struct Row {
        const char* name;
        int index;
        const char* note;
        const char* colour;
        bool link;
    };
    // Finds the option again on each call, so the same check can be used after a refresh that may
    // have replaced the delegates.
    auto check = [&](const Row& row) {
        SCOPED_TRACE(row.name);
        QQuickItem* option = options(f)[row.index];
        QQuickItem* note = in(option, "place_option_note");
        EXPECT_EQ(text_of(note), row.note);
        EXPECT_EQ(qmltest::rgb(note, "color"), row.colour);
        QQuickItem* link = in(option, "place_option_settings_link");
        EXPECT_EQ(link != nullptr, row.link);
        if (link) {
            EXPECT_EQ(text_of(link), "Ustawienia");
            // The link ends 12 px before the option's right edge and the note 10 px before the
            // link, so the note gives up its width to the link instead of running under it.
            EXPECT_EQ(pos_in(link, option).x() + link->width(), option->width() - 12);
            EXPECT_EQ(pos_in(note, option).x() + note->width() + 10, pos_in(link, option).x());
        }
    };
    for (const Row& row :
         {Row{"local", kLocal, "nic nie wychodzi z komputera", "#8f968d", false},
          Row{"key needed, none saved", kGemini, "brak klucza ·", "#ffc27a", true},
          Row{"key saved", kClaude, "płatne za użycie / limit darmowy", "#8f968d", false},
          Row{"local and a key needed", kBuiltin, "nic nie wychodzi z komputera", "#ffc27a", true}})
        check(row);
    f.state->key_status.lock()->insert_or_assign("gemini", true);
    f.refresh();
    check({"a saved key drops the link", kGemini, "płatne za użycie / limit darmowy", "#8f968d",
           false});
    EXPECT_EQ(text_of(in(options(f)[kGemini], "place_option_title")), "Google Gemini");
}

TEST(ModesPageServers, ModelListPickRefreshAndNoAi) {
    // Declared before the fixture, so it is destroyed after it and the page has an address that
    // answers until its end.
    ProviderServer server;
    server.ids = {"m-a", "m-b"};
    PageFixture f(modes_page(
        [&](qorv::AppStateInputs& in) {
            in.settings.providers[kLocal].base_url = server.url();
            in.settings.providers[kLocal].model = "qwen-default";
        },
        1240, 1200));
    ASSERT_TRUE(f.ready());
    auto status_text = [&] { return text_of(f.item("mode_model_status_line")); };

    // Held before the click, so the text shown during the fetch stays in place for as long as the
    // checks need it. Without the hold the answer could arrive first.
    server.hold();
    press(f, options(f)[kLocal]);
    EXPECT_EQ(status_text(), "Pobieram listę modeli…");
    EXPECT_EQ(text_of(f.item("mode_model_field")), "qwen-default")
        << "an empty field takes the default";
    EXPECT_EQ(f.item("mode_model_list_dropdown"), nullptr);
    server.release();
    // Waits for the text to change and not for the expected one. A wrong status then shows up in
    // the comparison below instead of as a bare timeout.
    ASSERT_TRUE(f.wait_until([&] { return status_text() != "Pobieram listę modeli…"; }));
    EXPECT_EQ(status_text(), "2 modele na liście Lokalnie (Ollama / LM Studio)");
    QQuickItem* dropdown = f.item("mode_model_list_dropdown");
    ASSERT_NE(dropdown, nullptr);
    EXPECT_EQ(text_of(in(dropdown, "dropdown_label")), "z listy…");

    // A pick replaces the whole field, also what was typed there.
    retype(f, f.item("mode_model_field"), "ręcznie");
    EXPECT_EQ(f.text("editor_model"), "ręcznie");
    press(f, dropdown);
    QList<QQuickItem*> picks = f.items("dropdown_option_row");
    ASSERT_EQ(picks.size(), 2);
    // A plain click and not press: the rows belong to the opened list, and scrolling the page to
    // reach them would move the page beneath it.
    f.click(picks[1]);
    EXPECT_EQ(f.text("editor_model"), "m-b");
    EXPECT_EQ(text_of(f.item("mode_model_field")), "m-b");
    EXPECT_EQ(text_of(in(dropdown, "dropdown_label")), "m-b");

    // "↻" on an emptied field: the default again, and a new fetch.
    retype(f, f.item("mode_model_field"), "");
    EXPECT_EQ(f.text("editor_model"), "");
    // The hold is needed again, because release let the first answer through and the refresh sends
    // a new request.
    server.hold();
    press(f, "mode_model_refresh_button");
    EXPECT_EQ(text_of(f.item("mode_model_field")), "qwen-default");
    EXPECT_EQ(status_text(), "Pobieram listę modeli…");
    server.release();
    ASSERT_TRUE(f.wait_until([&] { return status_text() != "Pobieram listę modeli…"; }));
    // One request for the option's click and one for the refresh. Picking a model and typing in
    // the field must not add any.
    EXPECT_EQ(server.model_lists(), 2);

    // The no-AI option drops the picker but keeps the model; a new picker's list starts over.
    retype(f, f.item("mode_model_field"), "wlasny");
    press(f, "no_ai_option");
    EXPECT_EQ(f.item("mode_model_picker"), nullptr);
    EXPECT_EQ(f.item("mode_model_status_line"), nullptr);
    EXPECT_EQ(f.text("editor_model"), "wlasny");
    press(f, options(f)[kLocal]);
    // The default model goes only into an empty field. This one held "wlasny" from before, so
    // choosing the provider again leaves it alone.
    EXPECT_EQ(text_of(f.item("mode_model_field")), "wlasny");
    ASSERT_NE(f.item("mode_model_list_dropdown"), nullptr);
    EXPECT_EQ(text_of(in(f.item("mode_model_list_dropdown"), "dropdown_label")), "z listy…");
    ASSERT_TRUE(f.wait_until([&] { return status_text() != "Pobieram listę modeli…"; }));
}

TEST(ModesPageServers, ModeTestSendsShowsAndDropsALateAnswer) {
    ProviderServer server;
    server.answer = "Tekst po poprawce.";
    PageFixture f(modes_page(
        [&](qorv::AppStateInputs& in) {
            in.settings.providers[kLocal].base_url = server.url();
            // Claude points at the loopback server too. If the offline switch failed, the request
            // would arrive there and change the count that is compared below.
            in.settings.providers[kClaude].base_url = server.url();
            in.settings.modes[1].provider = "local";
            in.settings.modes[1].model = "mini";
            in.settings.modes[3].provider = "local";
            in.settings.modes[3].model = "mini";
            in.settings.modes[2].provider = "claude";
            in.settings.modes[2].model = "haiku";
            // The mode test takes the latest dictation. Raw and final text differ, so the result
            // shows that the raw one was used.
            in.history = {{.at = 2000, .raw = "to jest surowy tekst", .text = "To jest tekst."}};
        },
        1240, 1200));
    ASSERT_TRUE(f.ready());
    auto result = [&] { return text_of(f.item("mode_test_result")); };

    press(f, cards(f)[1]);
    // Held so that the "Wysyłam do…" text can be read before the answer replaces it.
    server.hold();
    press(f, "mode_test_button");
    ASSERT_NE(f.item("mode_test_status_line"), nullptr);
    EXPECT_EQ(text_of(f.item("mode_test_status_line")), "TEST NA OSTATNIM DYKTOWANIU");
    EXPECT_EQ(result(), "Wysyłam do Lokalnie (Ollama / LM Studio)…");
    EXPECT_TRUE(f.item("mode_test_result")->property("read_only").toBool());
    server.release();
    // rfind with position 0 compares only at the start of the string, which makes it a check for a
    // prefix.
    ASSERT_TRUE(f.wait_until([&] { return result().rfind("Powiedziałeś: ", 0) == 0; }));
    // The result is checked in two pieces, before and after what stands between "mini, " and the
    // closing bracket; that middle part is left out of the comparison.
    EXPECT_EQ(result().rfind("Powiedziałeś: to jest surowy tekst\n\nWynik (mini, ", 0), 0u)
        << result();
    EXPECT_NE(result().find("):\nTekst po poprawce."), std::string::npos) << result();

    // Offline, a cloud provider is not asked.
    QMetaObject::invokeMethod(f.main, "offline_toggled", Q_ARG(bool, true));
    f.settle();
    // The number of requests so far. The later checks are relative to it, first for no new request
    // and then for exactly one.
    const int asked = server.chats();
    press(f, cards(f)[2]);
    press(f, "mode_test_button");
    EXPECT_EQ(result(), "Tryb offline jest włączony (Modele), więc nic nie wysyłam.");
    // Gives a request that should not exist time to reach the server before the count is compared.
    f.settle(200);
    EXPECT_EQ(server.chats(), asked);
    QMetaObject::invokeMethod(f.main, "offline_toggled", Q_ARG(bool, false));
    f.settle();

    // An answer that arrives after another card was opened is not shown under that mode.
    press(f, cards(f)[3]);
    server.hold();
    press(f, "mode_test_button");
    // The request has to be on its way before the card is changed, otherwise nothing would be left
    // to come back late. The counter is read directly because wait holds the lock.
    ASSERT_TRUE(server.wait([&] { return server.chat_requests == asked + 1; }));
    press(f, cards(f)[1]);
    EXPECT_EQ(f.item("mode_test_result"), nullptr);
    server.release();
    ASSERT_TRUE(server.wait([&] { return server.chat_answers == asked + 1; }));
    // The server counts its answer before the page can have it, so the test goes on watching for
    // 1.5 s. A result box that appears within that time is the failure looked for.
    EXPECT_FALSE(f.wait_until([&] { return f.item("mode_test_result") != nullptr; },
                              std::chrono::milliseconds(1500)));
    EXPECT_EQ(f.text("editor_test_result"), "");
}

TEST(ModesPageVisits, AReturnKeepsTheEditAndTheOutputAndStartsAtTheTop) {
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    retype(f, f.item("mode_name_field"), "Bez zapisu");
    f.main->setProperty("editor_test_result", "Wynik testu");
    f.settle();
    QQuickItem* view = f.item("modes_scroll_view");
    view->setProperty("contentY", 200);
    f.settle();
    // Makes sure that the page really scrolled. If it all fitted into the window, the zero after
    // the return would prove nothing.
    ASSERT_GT(view->property("contentY").toDouble(), 0);
    f.set_page(0);
    EXPECT_EQ(f.item("modes_page"), nullptr);
    f.set_page(3);
    // The earlier pointer belongs to the page that was destroyed, so the view has to be looked up
    // again.
    view = f.item("modes_scroll_view");
    // The scroll position is the page's own and goes with it. The typed name and the test output
    // survive because they are kept on the window.
    EXPECT_EQ(view->property("contentY").toDouble(), 0);
    EXPECT_EQ(view->property("contentX").toDouble(), 0);
    EXPECT_EQ(text_of(f.item("mode_name_field")), "Bez zapisu");
    EXPECT_EQ(text_of(f.item("mode_editor_heading")), "EDYCJA TRYBU · Bez zapisu");
    EXPECT_EQ(text_of(f.item("mode_test_result")), "Wynik testu");
    EXPECT_FALSE(f.has_file("settings.json")) << "nothing is saved before \"Zapisz tryb\"";
}

TEST(ModesPageVisits, MarkupInANameShowsLiterallyAndFetchesNothing) {
    // Lives longer than the fixture because it is declared first. Its markup is used both as a
    // name and as a description, two texts that users write themselves.
    pagetest::FetchProbe probe;
    const std::string name = probe.markup();
    PageFixture f(modes_page([&](qorv::AppStateInputs& in) {
        in.settings.modes[0].name = name;
        in.settings.modes[1].description = name;
    }));
    ASSERT_TRUE(f.ready());
    for (QQuickItem* text :
         {in(cards(f)[0], "mode_card_name"), in(cards(f)[1], "mode_card_description")}) {
        EXPECT_EQ(text_of(text), name);
        // 0 is Text.PlainText. Qt's default is AutoText, which would take a string with tags for
        // rich text and could load what they refer to.
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << "plain text";
    }
    EXPECT_EQ(text_of(f.item("mode_editor_heading")), "EDYCJA TRYBU · " + name);
    EXPECT_EQ(probe.page_fetches(f), std::vector<std::string>{});
}

// What a screen reader reads of the page, over AT-SPI from another process: every text named by
// its text, the four inputs (name, instruction, model, the read-only test result) and no
// control of any other kind.
TEST(ModesPageAccessibility, TextsAreNamedByTheirTextAndOnlyInputsAreEditable) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    // These settings bring out the optional parts together: delete button, picker, drop-down,
    // status line, both test parts and the notice. The reader then meets the page at its fullest.
    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", kGemini);
    f.main->setProperty("provider_models", QStringList{"g"});
    f.main->setProperty("provider_models_status", "1 model");
    f.main->setProperty("editor_test_result", "Wynik");
    f.main->setProperty("capture_notice", "Skrót zajęty");
    f.settle();
    auto reader = f.screen_reader();
    // The inputs are named by the caption over them, the model field by its hint.
    const std::string instruction = "Instrukcja (tryb bez AI jej nie używa)";
    const std::vector<atspi::Row> rows = {{"label", "Nazwa"},
                                          {"label", instruction},
                                          {"label", "Zapisz tryb"},
                                          {"label", "TEST NA OSTATNIM DYKTOWANIU"},
                                          {"label", "Skrót zajęty"},
                                          {"label", "1 model"},
                                          {"text", "Nazwa"},
                                          {"text", instruction},
                                          {"text", "np. gemini-2.5-flash"},
                                          {"text", "TEST NA OSTATNIM DYKTOWANIU"}};
    // The tree is read over the bus from another process and may lag behind the window, so the
    // reader waits for these rows before anything is compared.
    atspi::Tree tree = reader->wait_for(rows);
    EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    const auto texts = f.shown_texts();
    // A lower bound for the list itself. Were it empty, the next check would find nothing missing
    // and pass.
    EXPECT_GT(texts.size(), 40u);
    EXPECT_THAT(atspi::missing(tree, texts), testing::IsEmpty());
    EXPECT_EQ(atspi::input_counts(tree), f.shown_inputs());
    EXPECT_EQ(atspi::all(tree, "text").size(), 4u)
        << "name, instruction, model and the test result";
    for (const atspi::Node& n : tree) EXPECT_FALSE(n.role == "label" && n.name.empty()) << n;
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    const atspi::Node* result = atspi::find(tree, "text", "TEST NA OSTATNIM DYKTOWANIU");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text, "Wynik");
    EXPECT_TRUE(result->has("read-only") && result->has("multi-line")) << *result;
    // The other side of the check on the result box: these three have to be offered as inputs that
    // can be changed.
    for (const std::string& editable :
         {std::string("Nazwa"), instruction, std::string("np. gemini-2.5-flash")}) {
        const atspi::Node* input = atspi::find(tree, "text", editable);
        ASSERT_NE(input, nullptr) << editable;
        EXPECT_FALSE(input->has("read-only")) << *input;
    }
    // The instruction box follows its caption.
    f.main->setProperty("editor_no_ai", false);
    tree = reader->wait_for({{"text", "Instrukcja dla modelu"}});
    EXPECT_NE(atspi::find(tree, "text", "Instrukcja dla modelu"), nullptr);
}

// A screen reader that is already listening hears of what a Loader makes later (the model
// field once a provider is chosen, "Testuj tryb", "Usuń tryb"), at its place in the tree, without
// reading the tree anew; and the inputs it finds there know their parent and index.
TEST(ModesPageAccessibility, AListeningReaderHearsOfTheFieldsAndLabelsMadeLater) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(modes_page());
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    const atspi::Row model{"text", "np. gemini-2.5-flash"};
    const std::vector<atspi::Row> later = {model, {"label", "Testuj tryb"}, {"label", "Usuń tryb"}};
    // "Zapisz tryb" is on the page from the start. Once it is found the tree has been read, so the
    // missing rows checked next are really missing and not just late.
    atspi::Tree tree = reader->wait_for({{"label", "Zapisz tryb"}});
    ASSERT_NE(atspi::find(tree, "label", "Zapisz tryb"), nullptr);
    for (const atspi::Row& row : later)
        EXPECT_EQ(atspi::find(tree, row.role, row.name), nullptr) << row;
    // Listening from now on: the program hears of it over the bus, and then a notice line that
    // a Loader makes reaches the reader.
    ASSERT_TRUE(reader->listen("object:children-changed"));
    ASSERT_TRUE(f.reader_hears_a_line_made_later(*reader))
        << "a line made later never reached the listening reader";
    // Drops the events of the trial line, so that those collected below come from the change made
    // next.
    reader->events();

    // The mode brings the delete button and the provider the model field and the test button. The
    // hint in the field depends on the provider, so it has to be Gemini for the row to match.
    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", kGemini);
    f.settle();
    // Ends as soon as each of the three has been announced. The events may arrive in any order,
    // since the condition looks through the whole collection every time.
    const std::vector<atspi::Event> seen =
        reader->events_until([&](const std::vector<atspi::Event>& e) {
            return std::all_of(later.begin(), later.end(),
                               [&](const atspi::Row& r) { return atspi::added_to_tree(e, r); });
        });
    // One check for each row, so a failure names the part that was not announced.
    for (const atspi::Row& row : later)
        EXPECT_TRUE(atspi::added_to_tree(seen, row)) << row << " never announced";
    tree = reader->wait_for(later);
    EXPECT_THAT(atspi::missing(tree, later), testing::IsEmpty());
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
}

// A test of the mode on a loopback peer: its whole answer is read from outside in the
// read-only result box, and a set-value request there changes nothing.
TEST(ModesPageServers, AScreenReaderReadsTheTestResult) {
    if (atspi::ran_in_private_desktop()) return;
    ProviderServer server;
    server.answer = "Tekst po poprawce.";
    PageFixture f(modes_page(
        [&](qorv::AppStateInputs& in) {
            in.settings.providers[kLocal].base_url = server.url();
            in.settings.modes[1].provider = "local";
            in.settings.modes[1].model = "mini";
            in.history = {{.at = 2000, .raw = "to jest surowy tekst", .text = "To jest tekst."}};
        },
        1240, 1200));
    ASSERT_TRUE(f.ready());
    press(f, cards(f)[1]);
    // Nothing is held here, so the answer may arrive before or after the reader connects; the wait
    // below covers both.
    press(f, "mode_test_button");
    auto reader = f.screen_reader();
    // Matches role, name and both fixed pieces of the answer. The text is optional in a node, so
    // it is tested before it is used. The same condition serves again after the attempt to change
    // the box.
    auto answered = [](const atspi::Node& n) {
        return n.role == "text" && n.name == "TEST NA OSTATNIM DYKTOWANIU" && n.text &&
               n.text->rfind("Powiedziałeś: to jest surowy tekst\n\nWynik (mini, ", 0) == 0 &&
               n.text->find("):\nTekst po poprawce.") != std::string::npos;
    };
    atspi::Tree tree = reader->wait_until(
        [&](const atspi::Tree& t) { return std::any_of(t.begin(), t.end(), answered); });
    const auto result = std::find_if(tree.begin(), tree.end(), answered);
    ASSERT_NE(result, tree.end()) << "no result box with the answer";
    EXPECT_TRUE(result->has("read-only")) << *result;
    const std::string before = *result->text;
    // Asks for the change through the accessibility interface, a way in that does not pass through
    // the keyboard handling of the input.
    reader->set_text(*result, "zmienione");
    f.settle(100);
    // The window property and the reader's tree are both checked, so a change in just one of them
    // would be noticed.
    EXPECT_EQ(f.text("editor_test_result"), before);
    tree = reader->tree();
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), answered));
}

}  // namespace
