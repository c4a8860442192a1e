// needs: qml ui engine
// The models page on the real main window: the cards' widths and heights at two window widths,
// the speech-model rows over their states, "Użyj" and the self-test through the real handlers
// and the real speech-model load (the fixture model installed under two catalog ids), the
// offline switch with the privacy lines, the provider rows, the buttons to the catalog and the
// settings, and catalog texts shown as plain text. Input is real mouse events.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "actions/catalog_actions.h"
#include "actions/modes_actions.h"
#include "base/data_dir.h"
#include "fetch_probe.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "page_fixture.h"
#include "platform/memory_credential_store.h"
#include "records/api_keys.h"

namespace {

namespace fs = std::filesystem;
using pagetest::PageFixture;
using qmltest::scene_rect;

// QVariant turns a property the item does not have into 0, so a misspelled name reads as 0 here
// and raises no error of its own.
double num(QObject* o, const char* property) { return o->property(property).toDouble(); }
// A null item reads as "", so a lookup that may find nothing can be passed straight in. The price
// is that an expected "" cannot tell an absent item from an empty one; tests that care check the
// pointer first.
std::string text_of(QQuickItem* item) { return item ? qmltest::str(item->property("text")) : ""; }

// Items named `name`, top to bottom.
QList<QQuickItem*> by_y(PageFixture& f, const char* name) {
    QList<QQuickItem*> items = f.items(name);
    // Compared in scene coordinates, so the order holds even for items with different parents.
    // Items at the same height come out in no fixed order, which is why this is used on rows
    // stacked one under another.
    std::sort(items.begin(), items.end(),
              [](QQuickItem* a, QQuickItem* b) { return scene_rect(a).y() < scene_rect(b).y(); });
    return items;
}
// Searches below one item only. Each model or provider row has parts with the same names, so a
// search from the whole page would not say whose badge or button it found.
QQuickItem* in(QQuickItem* root, const char* name) { return qmltest::find_item(root, name); }

// ---- The two installed models --------------------------------------------------------------

qorv::Item speech_item(std::string id, std::string name, std::uint32_t quality) {
    // The kind matches the "asr" folder under the models folder into which the tests copy their
    // installed models.
    qorv::Item item;
    item.id = std::move(id);
    item.kind = "asr";
    item.name = std::move(name);
    item.author = "Nemo";
    item.size_mb = 64;
    item.quality = quality;
    // Ties the two ratings so that one argument sets both: quality 80 gives speed 20, and 50 gives
    // 50. The subtraction is unsigned, so a quality above 100 would wrap to a huge number.
    item.speed = 100 - quality;
    return item;
}

// An installed speech model's row as a scan makes it.
qorv::ModelRow model_row(std::string id, std::string name, std::string author = "NVIDIA") {
    // Leaves active, downloading, status and the two meter values at the struct's defaults; a test
    // sets those it is about after the call. The 640 MB comes back in the subtitle the rows are
    // checked against.
    qorv::ModelRow r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.author = std::move(author);
    r.size = "640 MB";
    r.installed = true;
    return r;
}

qorv::ProviderRow provider_row(std::string name, bool local, std::string base_url, bool key_saved,
                               std::string model, int status) {
    qorv::ProviderRow r;
    r.name = std::move(name);
    r.local = local;
    r.base_url = std::move(base_url);
    r.key_saved = key_saved;
    r.model = std::move(model);
    // Taken as a plain int so that a table can also pass a number such as 7, which the provider
    // test uses for its unknown status.
    r.status = qorv::ProviderState(status);
    return r;
}

// The folder the tests copy from, read from the environment at each call. Should it not exist,
// fs::copy throws, as the calls here use the overload without an error code.
fs::path fixture_model() { return fs::path(testutil::env_or_empty("FIXTURE_DIR")) / "asr"; }

// The fixture speech model installed as "model-a" (in use) and "model-b"; the engine's libraries
// from the build; the real speech-model load, which proves nothing in a child.
pagetest::PageSetup two_models(int width = 1240,
                               std::function<void(qorv::AppStateInputs&)> more = {}) {
    // Nothing is installed by this call itself: the lambdas run later, when the fixture builds its
    // state and its startup steps. That is why `more` is captured by value, while the lambda a
    // test passes in may hold references only to things that outlive the fixture's start.
    return {.page = 5,
            .width = width,
            .inputs =
                [more](qorv::AppStateInputs& in) {
                    in.native_folder = testutil::env_or_empty("ENGINE_LIB_DIR");
                    // Three catalog entries, but only the first two are copied to disk below.
                    // "Model C" is therefore known and not installed, and the page must show two
                    // rows, not three.
                    in.catalog = {speech_item("model-a", "Model A", 80),
                                  speech_item("model-b", "Model B", 50),
                                  speech_item("model-c", "Model C", 20)};
                    // The folders must be in place before the page's first scan, so they are made
                    // while the inputs are still being prepared.
                    const fs::path asr = qorv::models_folder(in.base_dir) / "asr";
                    fs::create_directories(asr);
                    for (const char* id : {"model-a", "model-b"})
                        fs::copy(fixture_model(), asr / id, fs::copy_options::recursive);
                    in.settings.asr_model = "model-a";
                    // Runs last, so a test can change what was set above, such as the name of
                    // catalog[0] or the provider of a mode. The check is needed because calling an
                    // empty std::function throws.
                    if (more) more(in);
                },
            .steps =
                [](qorv_ui::StartupSteps& s) {
                    s.spawn_asr_load = [](const qorv_ui::WeakWindow& main,
                                          const qorv_ui::State& state) {
                        qorv_ui::spawn_speech_model_load(main, state, {});
                    };
                }};
}

// The row of the model named `name`.
QQuickItem* row_named(PageFixture& f, const std::string& name) {
    // Compares the whole text, so a name drawn cut short is still found by its full form. With two
    // equal names the first one wins. Tests ask again after each change instead of keeping the
    // pointer, since a rescan replaces the row items.
    for (QQuickItem* row : f.items("model_row"))
        if (text_of(in(row, "model_row_name")) == name) return row;
    return nullptr;
}

// Records, in order, what the window's signals and notifiers carry, from inside the engine:
// each entry is "<signal> <value>" with the window's value of `property` at that moment.
struct WindowLog {
    // The object is created without a parent, so it is owned here. Declare the log after the
    // fixture, as the tests do: it then goes first, while the window and its engine are still
    // alive.
    std::unique_ptr<QObject> watcher;
    explicit WindowLog(PageFixture& f, const QString& handlers) {
        // The watcher has to live in the window's own engine, where its handlers can read the
        // window's properties as QML does.
        QQmlEngine* engine = qmlEngine(f.main);
        QQmlComponent c(engine);
        // The handlers are pasted into the source as QML text, so each must be a function named
        // after a signal of the window, such as onOffline_toggled. They call note() with one
        // string, and `target` in them is the window.
        c.setData(("import QtQml\nConnections {\n property var seen: []\n"
                   " function note(what) { seen = seen.concat([what]) }\n" +
                   handlers + "\n}")
                      .toUtf8(),
                  QUrl::fromLocalFile("/window_log.qml"));
        // The target is handed over as an initial property, so it is set before creation
        // completes. The component may go at the end of the constructor; the object it made stays.
        watcher.reset(
            c.createWithInitialProperties({{"target", QVariant::fromValue<QObject*>(f.main)}}));
        // A typing error in the handlers shows up here with the QML error text, and the watcher is
        // then null.
        EXPECT_TRUE(watcher) << c.errorString().toStdString();
    }
    std::vector<std::string> seen() const {
        // Without a watcher the list is empty, so the test goes on to a plain failed comparison
        // instead of a crash.
        std::vector<std::string> out;
        if (!watcher) return out;
        for (const QVariant& v : watcher->property("seen").toList())
            out.push_back(v.toString().toStdString());
        return out;
    }
};

// ---- Geometry ---------------------------------------------------------------------------------

TEST(ModelsPage, CardsShareTheRowAndKeepTheirMinimum) {
    // One width on each side of the turning point: at 1240 the two cards do not get their
    // preferred widths, at 1920 there is room to spare. The branches further down depend on that,
    // so new widths have to be sorted into one of them.
    for (int width : {1240, 1920}) {
        SCOPED_TRACE(width);
        PageFixture f(two_models(width));
        ASSERT_TRUE(f.ready());
        QQuickItem* content = f.item("models_content");
        QQuickItem* speech = f.item("speech_card");
        QQuickItem* privacy = f.item("privacy_card");
        QQuickItem* row = f.item("models_cards_row");
        ASSERT_TRUE(content && speech && privacy && row);
        ASSERT_EQ(f.items("model_row").size(), 2);
        // The content gets the window's width less 230, and its sections keep 36 free on either
        // side: 1240 gives 938 and 1920 gives 1618.
        const double section = width - 230 - 72;
        EXPECT_DOUBLE_EQ(content->width(), width - 230);

        // Header, cards, text models: x 36, 30 from the top, 16 apart, the page's width − 72.
        double y = 30;
        // Walks down the sections in their order on the page, with `y` holding the expected top of
        // the next one. A section of the wrong height therefore shifts nothing unseen: the next
        // section's top is worked out from the height just measured.
        for (const char* name : {"models_header_row", "models_cards_row", "text_models_card"}) {
            SCOPED_TRACE(name);
            QQuickItem* s = f.item(name);
            ASSERT_NE(s, nullptr);
            EXPECT_DOUBLE_EQ(scene_rect(s).x() - scene_rect(content).x(), 36);
            EXPECT_DOUBLE_EQ(s->y(), y);
            EXPECT_DOUBLE_EQ(s->width(), section);
            y += s->height() + 16;
        }
        // The loop leaves `y` one gap below the last section. Taking off that 16 gives the
        // section's bottom edge, and the 30 is the same margin as at the top.
        EXPECT_DOUBLE_EQ(num(content, "min_height"), y - 16 + 30);

        // "Katalog modeli" at the bottom of the header row, at the right.
        QQuickItem* header_row = f.item("models_header_row");
        QQuickItem* catalog = f.item("catalog_button");
        // The 32 is the button's height, so this puts its lower edge on the lower edge of the row.
        EXPECT_DOUBLE_EQ(catalog->y() + 32, header_row->height());
        EXPECT_DOUBLE_EQ(catalog->x() + catalog->width(), section);
        // The heading takes all the width the button leaves, with no gap between them.
        EXPECT_DOUBLE_EQ(f.item("models_header")->width(), section - catalog->width());

        // Both cards as high as the row, 14 apart, filling it.
        EXPECT_DOUBLE_EQ(speech->height(), row->height());
        EXPECT_DOUBLE_EQ(privacy->height(), row->height());
        EXPECT_DOUBLE_EQ(privacy->x(), speech->width() + 14);
        // The two widths come from dividing the row, so their sum may differ from it in the last
        // digits; hence the small tolerance.
        EXPECT_NEAR(speech->width() + 14 + privacy->width(), section, 1e-9);
        // The widths each card would like to have; the sum of the two decides which branch below
        // applies.
        const double ps = num(speech, "pref_width"), pp = num(privacy, "pref_width");
        EXPECT_GE(speech->width(), num(speech, "min_width"));
        EXPECT_GE(privacy->width(), num(privacy, "min_width"));
        if (width == 1920) {
            // Room beyond both preferred widths: two parts to the speech card, one to privacy.
            EXPECT_GT(speech->width(), ps);
            // With 300 to spare, for example, the speech card would grow by 200 and the privacy
            // card by 100. The tolerance of 1 leaves room for rounding to whole pixels.
            EXPECT_NEAR(speech->width() - ps, 2 * (privacy->width() - pp), 1);
        } else {
            // Short of them: the privacy card gives up width first, the speech card keeps its own.
            EXPECT_LT(speech->width() + privacy->width(), ps + pp);
            // The speech card is at exactly its preferred width, so the whole shortfall is borne
            // by the privacy card, which must still not go below its readable width.
            EXPECT_DOUBLE_EQ(speech->width(), ps);
            EXPECT_GE(privacy->width(), num(privacy, "readable_width"));
        }
        // Checked at both widths: the cards adapt inside the view, and sideways scrolling starts
        // only in narrower windows.
        EXPECT_FALSE(f.item("models_horizontal_bar")->isVisible());
    }
}

TEST(ModelsPage, ManyRowsKeepTheSwitchAtThePrivacyCardsBottom) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    // Nine rows make the speech card need more height than the privacy card. The lists are put on
    // the window directly, so no scan and no files are needed for them.
    qorv::CatalogLists lists;
    for (int i = 0; i < 9; ++i)
        lists.installed_speech.push_back(
            model_row("m" + std::to_string(i), "Model " + std::to_string(i)));
    qorv_ui::apply_catalog_lists(*f.main, lists);
    f.settle();
    QQuickItem* speech = f.item("speech_card");
    QQuickItem* privacy = f.item("privacy_card");
    EXPECT_DOUBLE_EQ(privacy->height(), speech->height());
    // The speech card is as high as its own content asks, so it sets the height of the row and the
    // privacy card is the one being stretched. The next check makes sure there really is something
    // to stretch.
    EXPECT_DOUBLE_EQ(speech->height(), num(speech, "need"));
    EXPECT_GT(speech->height(), num(privacy, "need"));
    QQuickItem* divider = f.item("privacy_card_divider");
    QQuickItem* toggle = f.item("offline_switch");
    QQuickItem* spacer = f.item("privacy_card_spacer");
    // The switch ends 20 above the card's lower edge, however high the card has become.
    EXPECT_DOUBLE_EQ(toggle->y() + toggle->height(), privacy->height() - 20);
    // Read upwards from the switch: a gap of 12, then the divider, which is 1 high.
    EXPECT_DOUBLE_EQ(divider->y() + 1 + 12, toggle->y());
    // All the extra height goes into the spacer. If the card needs 300 and gets 500, the spacer is
    // 200, which is what pushes the divider and the switch down.
    EXPECT_DOUBLE_EQ(spacer->height(), privacy->height() - num(privacy, "need"));
    // The window is lower than the content now: it scrolls, from the top.
    EXPECT_TRUE(f.item("models_vertical_bar")->isVisible());
    EXPECT_DOUBLE_EQ(f.item("models_scroll_view")->property("contentY").toDouble(), 0);
}

TEST(ModelsPage, NarrowWindowScrollsSidewaysInsteadOfSqueezing) {
    // A window of 640 leaves 410 for the page, less than the two cards can shrink to.
    PageFixture f(two_models(640));
    ASSERT_TRUE(f.ready());
    QQuickItem* content = f.item("models_content");
    QQuickItem* speech = f.item("speech_card");
    QQuickItem* privacy = f.item("privacy_card");
    EXPECT_GT(content->width(), 640 - 230);
    // The content stops shrinking at its own minimum and becomes wider than the view, which is
    // what brings up the horizontal bar checked below.
    EXPECT_DOUBLE_EQ(content->width(), num(content, "min_width"));
    EXPECT_DOUBLE_EQ(speech->width(), num(speech, "min_width"));
    // The privacy card's floor in the layout is its least_width, a property apart from the
    // min_width that the speech card is held to.
    EXPECT_DOUBLE_EQ(privacy->width(), num(privacy, "least_width"));
    EXPECT_TRUE(f.item("models_horizontal_bar")->isVisible());
}

// At the narrow windows the privacy card keeps a readable width (more than its longest word),
// the speech card gives up width by cutting its rows' names, and the content scrolls sideways
// with "Katalog modeli" in sight before any scroll.
TEST(ModelsPage, NarrowWindowsKeepBothCardsReadable) {
    // Long enough to need cutting at each of the three widths below. It is given to catalog[0],
    // the entry of the installed "model-a".
    const std::string long_name = "Parakeet TDT 0.6B v3 wielojęzyczny, dostrojony do polskiego";
    for (int width : {980, 1000, 1100}) {
        SCOPED_TRACE(width);
        PageFixture f(
            two_models(width, [&](qorv::AppStateInputs& in) { in.catalog[0].name = long_name; }));
        ASSERT_TRUE(f.ready());
        QQuickItem* speech = f.item("speech_card");
        QQuickItem* privacy = f.item("privacy_card");
        QQuickItem* view = f.item("models_scroll_view");
        // The literal pins the width itself; the checks that follow only compare properties with
        // each other and would pass with a smaller one.
        EXPECT_DOUBLE_EQ(num(privacy, "readable_width"), 240);
        EXPECT_GT(num(privacy, "readable_width"), num(privacy, "min_width"));
        EXPECT_GE(privacy->width(), 240);
        EXPECT_GE(speech->width(), num(speech, "min_width"));
        // Shows that the speech card has width to give up. Were its minimum the same as its
        // preferred width, a long name would push the page wider instead of being cut.
        EXPECT_LT(num(speech, "min_width"), num(speech, "pref_width"));
        // The name cut inside its row, whole in its text.
        QQuickItem* name = in(row_named(f, long_name), "model_row_name");
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->property("truncated").toBool());
        // Compared in scene coordinates, as the name and the meter sit in different parts of the
        // row. A cut name must end before the accuracy column starts.
        EXPECT_LE(scene_rect(name).right(),
                  scene_rect(in(row_named(f, long_name), "model_row_accuracy_meter")).left());
        // "Katalog modeli" within the view at the start.
        const QRectF button = scene_rect(f.item("catalog_button"));
        // The right edge is measured against the view and not the content, since the content may
        // be wider. The button must end 36 inside the view, the same margin as in a wide window.
        EXPECT_LE(button.right(), scene_rect(view).right() - 36 + 1e-9);
        // The bar is tied to the cause, content wider than the view, and not to a particular
        // window width. The test holds on whichever side of that limit a width falls.
        EXPECT_EQ(f.item("models_horizontal_bar")->isVisible(),
                  view->property("contentWidth").toDouble() > view->width());
    }
}

// ---- Speech-model rows ------------------------------------------------------------------------

TEST(ModelsPage, RowPartsFollowTheRowsState) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    // The rows are the test's own: the handlers, whose rescans would replace them, stay out.
    QObject::disconnect(f.main, SIGNAL(use_model(QString)), nullptr, nullptr);
    QObject::disconnect(f.main, SIGNAL(test_model(QString)), nullptr, nullptr);
    // The spies have to be attached after the disconnects above. With no receiver named, those
    // remove all connections of the signal, and a spy made earlier would be cut off with the
    // handlers.
    auto used = f.spy("use_model");
    auto tested = f.spy("test_model");
    struct Case {
        const char* name;
        bool active, downloading;
        const char* message;
        bool badge, use, note, result;
        const char* test_label;  // "" without the test button
    };
    // The table follows three rules. `active` picks badge and "Testuj" over "Użyj"; `downloading`
    // brings the note; a message is shown as a result only if there is one and the row is not
    // busy. So "Stary wynik" stays hidden while the test runs, and a busy row that is not in use
    // keeps its "Użyj" button.
    for (const Case& c : {
             Case{"idle", false, false, "", false, true, false, false, ""},
             Case{"idle with a message", false, false, "Gotowy do użycia.", false, true, false,
                  true, ""},
             Case{"downloading", false, true, "Gotowy do użycia.", false, true, true, false, ""},
             Case{"in use", true, false, "", true, false, false, false, "Testuj"},
             Case{"in use, tested", true, false, "Twoje nagrania (3): 4% różnic · śr. 0,8 s", true,
                  false, false, true, "Testuj"},
             Case{"in use, testing", true, true, "Stary wynik", true, false, true, false,
                  "Testuję…"},
         }) {
        SCOPED_TRACE(c.name);
        qorv::ModelRow r = model_row("m1", "Parakeet");
        // Progress text and value are set in all the cases, the idle ones too. A note missing
        // there proves that the downloading flag decides it and not an empty text.
        r.progress_text = "Testuję 2/4…";
        r.status = c.message;
        r.progress = 0.5f;
        r.active = c.active;
        r.downloading = c.downloading;
        qorv::CatalogLists lists;
        lists.installed_speech = {r};
        qorv_ui::apply_catalog_lists(*f.main, lists);
        f.settle();
        QQuickItem* row = f.item("model_row");
        ASSERT_NE(row, nullptr);
        QQuickItem* badge = in(row, "model_row_active_badge");
        QQuickItem* use = in(row, "model_row_use_button");
        QQuickItem* test = in(row, "model_row_test_button");
        QQuickItem* note = in(row, "model_row_note");
        QQuickItem* result = in(row, "model_row_test_result");
        EXPECT_EQ(badge != nullptr, c.badge);
        EXPECT_EQ(use != nullptr, c.use);
        // An empty label in the table stands for no button at all, so its first character tells
        // whether one is expected.
        EXPECT_EQ(test != nullptr, *c.test_label != 0);
        EXPECT_EQ(note != nullptr, c.note);
        EXPECT_EQ(result != nullptr, c.result);
        if (badge) {
            EXPECT_EQ(text_of(in(badge, "badge_label")), "Aktywny");
            EXPECT_EQ(badge->property("tone").toInt(), 1);
            EXPECT_DOUBLE_EQ(badge->height(), 22);
            QQuickItem* name = in(row, "model_row_name");
            // The badge follows the end of the name at a distance of 8, and is not lined up in a
            // column of its own.
            EXPECT_DOUBLE_EQ(scene_rect(badge).left() - scene_rect(name).right(), 8);
        }
        if (test) {
            EXPECT_EQ(text_of(in(test, "text_button_label")), c.test_label);
        }
        if (use) {
            EXPECT_EQ(text_of(in(use, "text_button_label")), "Użyj");
        }
        const double W = row->width();
        if (note) {
            EXPECT_EQ(text_of(in(note, "model_row_note_text")), "Testuję 2/4…");
            EXPECT_EQ(in(note, "model_row_note_text")->property("font").value<QFont>().family(),
                      "JetBrains Mono");
            EXPECT_DOUBLE_EQ(in(note, "model_row_progress_track")->width(), W);
            // The row's progress of 0.5 fills half of the track, which is as wide as the row.
            EXPECT_DOUBLE_EQ(in(note, "model_row_progress_fill")->width(), W / 2);
        }
        if (result) {
            EXPECT_EQ(text_of(in(result, "model_row_test_result_text")), c.message);
            EXPECT_DOUBLE_EQ(result->height(),
                             in(result, "model_row_test_result_text")->height() + 10);
        }

        // The button: at least 100 × 32, centred in its cell; dimmed and deaf while busy.
        QQuickItem* button = use ? use : test;
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->width(), 100);
        EXPECT_DOUBLE_EQ(button->height(), 32);
        EXPECT_DOUBLE_EQ(button->opacity(), c.downloading ? 0.45 : 1.0);
        QQuickItem* line = in(row, "model_row_main_line");
        EXPECT_DOUBLE_EQ(scene_rect(button).center().y(), scene_rect(line).center().y());
        EXPECT_DOUBLE_EQ(scene_rect(button).left(), scene_rect(row).right() - 100);
        // The spies keep counting over all the cases, so only the difference means anything.
        // Counting both signals together also catches a click that sends the wrong one in
        // addition.
        const int before = used->count() + tested->count();
        f.click(button);
        EXPECT_EQ(used->count() + tested->count(), before + (c.downloading ? 0 : 1));
        if (!c.downloading) {
            // The last entry belongs to this case's click; earlier ones are still in the spy's
            // list.
            QSignalSpy* sent = use ? used.get() : tested.get();
            EXPECT_EQ(sent->last().at(0).toString(), "m1");
        }
    }
}

TEST(ModelsPage, RowTextsMetersAndHeight) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    qorv::CatalogLists lists;
    struct Meter {
        float value;
        double fill;
    };
    // The full bar is 90 wide, so a value of 0.5 has to fill 45.
    const Meter meters[] = {{0.0f, 0}, {0.5f, 45}, {1.0f, 90}};
    for (const Meter& m : meters) {
        // The fill goes into the id only to keep the three ids apart. The maker is left empty on
        // purpose, for the subtitle check below.
        qorv::ModelRow r = model_row("m" + std::to_string(m.fill), "M", "");
        r.quality = r.speed = m.value;
        lists.installed_speech.push_back(r);
    }
    qorv_ui::apply_catalog_lists(*f.main, lists);
    f.settle();
    // From top to bottom is the order in which the rows were added, so rows[i] belongs to
    // meters[i]. The size is asserted before the loop because the loop indexes both.
    QList<QQuickItem*> rows = by_y(f, "model_row");
    ASSERT_EQ(rows.size(), 3);
    QQuickItem* head = f.item("speech_card_head");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* row = rows[i];
        // Nothing tested: an empty maker leaves its separator.
        EXPECT_EQ(text_of(in(row, "model_row_subtitle")), " · 640 MB · lokalnie");
        QQuickItem* subtitle = in(row, "model_row_subtitle");
        EXPECT_EQ(subtitle->property("font").value<QFont>().family(), "JetBrains Mono");
        for (const char* name : {"model_row_accuracy_meter", "model_row_speed_meter"}) {
            QQuickItem* meter = in(row, name);
            EXPECT_DOUBLE_EQ(meter->width(), 90);
            EXPECT_DOUBLE_EQ(meter->height(), 5);
            EXPECT_DOUBLE_EQ(in(meter, "meter_bar_fill")->width(), meters[i].fill);
        }
        // The meters stand under their column titles.
        EXPECT_DOUBLE_EQ(scene_rect(in(row, "model_row_accuracy_meter")).x(),
                         scene_rect(in(head, "accuracy_column_label")).x());
        EXPECT_DOUBLE_EQ(scene_rect(in(row, "model_row_speed_meter")).x(),
                         scene_rect(in(head, "speed_column_label")).x());
        // 1 + 28 + the taller of the text column and the button, at least 61.
        const double text_column = in(row, "model_row_name")->height() + 3 + subtitle->height();
        // A text column of 40 would give 69. With one lower than the button the 32 counts, and 1 +
        // 28 + 32 is the 61 of the next check.
        EXPECT_DOUBLE_EQ(row->height(), 1 + 28 + std::max(32.0, text_column));
        EXPECT_GE(row->height(), 61);
    }
}

TEST(ModelsPage, UseLoadsTheChosenModelAndTheLastChoiceWins) {
    // Must come before the fixture: the load at startup begins while the fixture is being built,
    // and its lines have to be captured too.
    testutil::LogCapture logs;
    // Every load started, and every load that has ended (installed, or given up to a newer
    // choice), as the load logs it.
    std::atomic<int> started{0};
    // The two messages are the two ways a load can end here, so their sum can be compared with the
    // number started. It is a lambda because it is asked again and again while waiting.
    auto ended = [&] {
        return logs.matching(" loaded in ").size() +
               logs.matching(": another model was chosen meanwhile").size();
    };
    // The setup's own steps are copied into the new lambda before it replaces them, so the real
    // ones can still be called from inside.
    pagetest::PageSetup setup = two_models();
    setup.steps = [&started, real = setup.steps](qorv_ui::StartupSteps& s) {
        // The real steps go first, as they set spawn_asr_load. The wrapper below then takes that
        // function and puts itself in front. In the other order the real steps would overwrite the
        // wrapper and nothing would be counted.
        real(s);
        s.spawn_asr_load = [&started, load = s.spawn_asr_load](const qorv_ui::WeakWindow& main,
                                                               const qorv_ui::State& state) {
            ++started;
            load(main, state);
        };
    };
    PageFixture f(setup);
    ASSERT_TRUE(f.ready());
    ASSERT_EQ(f.text("asr_status_text"), "Wczytuję model…");
    QQuickItem* b = row_named(f, "Model B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(in(b, "model_row_active_badge"), nullptr);
    f.click(in(b, "model_row_use_button"));
    // The choice is saved with the click; the load it starts is still to be waited for.
    EXPECT_EQ(f.saved_settings().asr_model, "model-b");
    ASSERT_TRUE(f.wait_until([&] { return f.text("asr_status_text") == "Model B · lokalnie"; }));
    EXPECT_NE(in(row_named(f, "Model B"), "model_row_active_badge"), nullptr);
    EXPECT_NE(in(row_named(f, "Model B"), "model_row_test_button"), nullptr);
    EXPECT_EQ(in(row_named(f, "Model A"), "model_row_active_badge"), nullptr);

    // Two quick choices: the second is the one loaded and named.
    f.click(in(row_named(f, "Model A"), "model_row_use_button"));
    f.click(in(row_named(f, "Model B"), "model_row_use_button"));
    EXPECT_EQ(f.saved_settings().asr_model, "model-b");
    ASSERT_TRUE(f.wait_until([&] { return f.text("asr_status_text") == "Model B · lokalnie"; }));
    // The first load, whichever way it ended, shows nothing of its own.
    ASSERT_TRUE(f.wait_until([&] { return ended() == std::size_t(started.load()); }))
        << ended() << " of " << started.load() << " loads ended";
    EXPECT_EQ(started.load(), 3);
    EXPECT_TRUE(logs.matching("asr load: ").empty());
    EXPECT_EQ(f.text("asr_status_text"), "Model B · lokalnie");
    EXPECT_TRUE(f.main->property("asr_ready").toBool());
    EXPECT_NE(in(row_named(f, "Model B"), "model_row_active_badge"), nullptr);
    // The loads work in the background, so the recognizer is read under its mutex. Being declared
    // last, the guard is also let go before the fixture is destroyed.
    std::lock_guard lock(f.state->recognizer.mu);
    EXPECT_TRUE(f.state->recognizer.recognizer.has_value());
}

// A double click on a model's "Użyj" uses it and nothing more: "Testuj", which takes the
// button's place once the model is in use, does not take the second click, whether it came
// before that click or not.
TEST(ModelsPage, ADoubleClickOnUzyjDoesNotTestTheModel) {
    // Two timings of the same gesture. In the first round the second click is held back until
    // "Testuj" has appeared under the pointer; in the other both clicks are sent one right after
    // the other.
    for (bool changed_first : {true, false}) {
        SCOPED_TRACE(changed_first ? "the second click on Testuj" : "at once");
        pagetest::PageSetup setup = two_models();
        setup.steps = {};  // the load stays a stand-in: only the choice matters here
        PageFixture f(setup);
        ASSERT_TRUE(f.ready());
        QQuickItem* use = in(row_named(f, "Model B"), "model_row_use_button");
        ASSERT_NE(use, nullptr);
        // Taken before the first click, because the "Użyj" button is gone afterwards and could no
        // longer be asked for its place.
        const QPoint at = qmltest::centre(use);
        // Looks up the row each time it is asked, since the change being waited for replaces the
        // button.
        auto test_there = [&] {
            QQuickItem* test = in(row_named(f, "Model B"), "model_row_test_button");
            return test && qmltest::scene_rect(test).contains(at);
        };
        // The recorder has to be running before the clicks it is meant to count.
        auto calls = f.calls();
        f.double_click(use, changed_first ? std::function<bool()>(test_there) : nullptr);
        // Waited for in both rounds. Without it, the fast round could pass merely because "Testuj"
        // had not come up yet.
        ASSERT_TRUE(f.wait_until(test_there)) << "Testuj is under the pointer";
        // Gives a wrongly accepted second click time to show up in the counts.
        f.settle(50);
        // The whole map is compared, so a test_model call fails the check, and so would a second
        // use_model.
        EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{"use_model", 1}}));
        EXPECT_EQ(f.saved_settings().asr_model, "model-b");
    }
}

TEST(ModelsPage, SelfTestWithoutRecordingsShowsItsProgressThenItsOutcome) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    auto tested = f.spy("test_model");
    QQuickItem* a = row_named(f, "Model A");
    ASSERT_NE(a, nullptr);
    {
        // The worker waits for the history, so the running test can be seen and clicked.
        auto history = f.state->history.lock();
        // The lock taken above lasts to the end of this block. Until then the test cannot finish,
        // which makes the busy state of the row stay put for the checks instead of passing by.
        f.click(in(a, "model_row_test_button"));
        ASSERT_EQ(tested->count(), 1);
        ASSERT_TRUE(f.wait_until([&] { return in(row_named(f, "Model A"), "model_row_note"); }));
        QQuickItem* row = row_named(f, "Model A");
        QQuickItem* test = in(row, "model_row_test_button");
        EXPECT_EQ(text_of(in(test, "text_button_label")), "Testuję…");
        EXPECT_EQ(text_of(in(row, "model_row_note_text")), "Wczytuję model…");
        EXPECT_DOUBLE_EQ(test->opacity(), 0.45);
        // A click on the dimmed button sends no signal, so the count stays at one.
        f.click(test);
        EXPECT_EQ(tested->count(), 1);
        // Asked again while it runs (as the catalog page may): refused, nothing more starts.
        QMetaObject::invokeMethod(f.main, "test_model", Q_ARG(QString, "model-a"));
        // Still under the lock, so the second request is handled while the first test is running.
        // After the block it might find the first one finished and be accepted.
        f.settle();
    }
    const char* outcome = "Brak nagrań do testu. Podyktuj najpierw kilka zdań.";
    ASSERT_TRUE(f.wait_until([&] {
        // The row is looked up at each try, since finishing the test rebuilds it.
        return text_of(in(row_named(f, "Model A"), "model_row_test_result_text")) == outcome;
    }));
    QQuickItem* row = row_named(f, "Model A");
    EXPECT_EQ(in(row, "model_row_note"), nullptr);
    EXPECT_EQ(text_of(in(in(row, "model_row_test_button"), "text_button_label")), "Testuj");
    EXPECT_DOUBLE_EQ(in(row, "model_row_test_button")->opacity(), 1);
    // The outcome is shown once the test's line is gone from the card.
    EXPECT_EQ(f.state->catalog_status.lock()->count("model-a"), 0u);
}

TEST(ModelsPage, EmptyHintUntilAScanFindsAModel) {
    // Not two_models, because nothing may be installed yet: the catalog and the settings name
    // "model-a", but no file of it exists. A model being chosen is not enough to get a row.
    PageFixture f({.page = 5,
                   .inputs =
                       [](qorv::AppStateInputs& in) {
                           in.catalog = {speech_item("model-a", "Model A", 80)};
                           in.settings.asr_model = "model-a";
                       },
                   .steps = {}});
    ASSERT_TRUE(f.ready());
    QQuickItem* hint = f.item("speech_models_empty_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(text_of(hint), "Żaden model mowy nie jest jeszcze pobrany. Otwórz katalog.");
    EXPECT_TRUE(f.items("model_row").isEmpty());
    // The column titles stay; the divider follows the hint.
    EXPECT_NE(f.item("accuracy_column_label"), nullptr);
    // The hint stands where the rows would be, and the divider comes directly under it with no
    // gap.
    EXPECT_DOUBLE_EQ(scene_rect(f.item("speech_card_divider")).top(), scene_rect(hint).bottom());

    // Installs the model behind the running page's back; the page learns of it only through the
    // refresh below.
    fs::create_directories(qorv::models_folder(f.dir.path()) / "asr");
    fs::copy(fixture_model(), qorv::models_folder(f.dir.path()) / "asr" / "model-a",
             fs::copy_options::recursive);
    f.refresh();
    EXPECT_EQ(f.item("speech_models_empty_hint"), nullptr);
    ASSERT_EQ(f.items("model_row").size(), 1);
    // The row comes up as active at once, as the settings have named this model from the start.
    EXPECT_NE(in(f.item("model_row"), "model_row_active_badge"), nullptr);
}

// ---- Privacy card -----------------------------------------------------------------------------

TEST(ModelsPage, OfflineSwitchStoresItAndTurnsTheCloudDotGreen) {
    // One mode is given a cloud provider, since without one there would be no line about text
    // leaving the computer and no amber dot to watch.
    PageFixture f(two_models(
        1240, [](qorv::AppStateInputs& in) { in.settings.modes.at(1).provider = "gemini"; }));
    ASSERT_TRUE(f.ready());
    // Notes the signal's argument beside the window's property at that moment. "true true"
    // therefore also shows that the property had already changed when the signal was sent.
    WindowLog log(f, "function onOffline_toggled(on) { note(on + ' ' + target.offline) }");
    const std::string cloud = "Lekki szlif: sam tekst idzie do Google Gemini, bo tak ustawiłeś.";
    const std::string offline_line =
        "Tryb offline: nic nie wychodzi. Tryby AI wklejają surowy tekst, katalog się nie odświeża.";
    // Finds a line by its whole text and gives the colour of its dot, or "" when there is no such
    // line. One comparison can thus check both that a line is there and its colour.
    auto dot_of = [&](const std::string& text) -> std::string {
        for (QQuickItem* row : f.items("privacy_summary_row"))
            if (text_of(in(row, "privacy_line_text")) == text)
                return qmltest::rgb(in(row, "privacy_line_dot"), "color");
        return "";
    };
    EXPECT_EQ(dot_of(cloud), "#ffc27a");
    EXPECT_EQ(dot_of(offline_line), "");

    QQuickItem* toggle = f.item("offline_switch");
    f.click(in(toggle, "toggle_switch_track"));
    EXPECT_EQ(log.seen(), std::vector<std::string>{"true true"});
    EXPECT_TRUE(f.main->property("offline").toBool());
    EXPECT_TRUE(f.saved_settings().offline);
    EXPECT_EQ(dot_of(cloud), "#b4e925");
    EXPECT_EQ(dot_of(offline_line), "#b4e925");
    // The offline line is added under the others and takes the place of none: the cloud line is
    // still there, only with a green dot.
    EXPECT_EQ(text_of(in(by_y(f, "privacy_summary_row").last(), "privacy_line_text")),
              offline_line);

    // A page made afresh shows the switch on; turning it off brings the amber dot back.
    f.set_page(0);
    f.set_page(5);
    // Fetched again, because leaving the page destroyed the old switch and the earlier pointer
    // must not be used.
    toggle = f.item("offline_switch");
    EXPECT_TRUE(toggle->property("on").toBool());
    f.click(in(toggle, "toggle_switch_track"));
    // The log hangs on the window and not on the page, so it lived through the page change and
    // still holds the first entry.
    EXPECT_EQ(log.seen(), (std::vector<std::string>{"true true", "false false"}));
    EXPECT_FALSE(f.saved_settings().offline);
    EXPECT_EQ(dot_of(cloud), "#ffc27a");
    EXPECT_EQ(dot_of(offline_line), "");
}

// A click on a switch's label, through the window, flips it as a click on its track does, on
// every page with switches; the setting behind it is stored.
TEST(PageSwitches, ALabelClickTogglesTheSwitch) {
    struct Row {
        int page;
        const char* name;
        const char* label;
        std::function<bool(const qorv::Settings&)> stored;
    };
    // Each row carries a function that reads its own setting from the stored file, so the test
    // sees more than the switch moving on the screen.
    const Row rows[] = {
        {5, "offline_switch", "Tryb offline: blokuj wszystko na zewnątrz",
         [](const qorv::Settings& s) { return s.offline; }},
        {6, "mic_ready_switch", "Mikrofon w gotowości (nie ucina pierwszych słów)",
         [](const qorv::Settings& s) { return s.mic_ready; }},
        {4, "reader_clean_markdown_switch", "Pomijaj bloki kodu i linki",
         [](const qorv::Settings& s) { return s.reader.clean_markdown; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The window is low on purpose to be like a small one, so a switch may start out below the
        // visible part of its page.
        PageFixture f({.page = row.page, .width = 980, .height = 620});
        ASSERT_TRUE(f.ready());
        QQuickItem* sw = f.item(row.name);
        ASSERT_NE(sw, nullptr);
        QQuickItem* label = in(sw, "toggle_switch_label");
        EXPECT_EQ(text_of(label), row.label);
        // Onto the screen, should the page's scroll view hold it below the fold.
        for (QQuickItem* p = sw->parentItem(); p; p = p->parentItem()) {
            // Matched by class name, which works without including Qt's private headers. Parents
            // that do not scroll are passed over.
            if (!p->inherits("QQuickFlickable")) continue;
            // Mapped to the scrolling item itself, so the result already takes the current scroll
            // into account. With a view 500 high and the switch at 700, contentY grows by 680 and
            // the switch ends up 20 from the top.
            const double top = sw->mapToItem(p, QPointF(0, 0)).y();
            if (top < 0 || top + sw->height() > p->height())
                p->setProperty("contentY", p->property("contentY").toDouble() + top - 20);
        }
        // The click needs the position after scrolling, so the page is given time to settle first.
        f.settle();
        // Switches may start on or off by default, so the test goes by the change from here and
        // not by a fixed value.
        const bool was = sw->property("on").toBool();
        // On the label's first word, well away from the track.
        f.click_at(label, QPointF(12, label->height() / 2));
        EXPECT_EQ(sw->property("on").toBool(), !was) << "the label toggles";
        auto stored_is = [&](bool v) {
            // The file is checked first: reading settings makes sense only once a first change has
            // written them. Storing may come a little after the click, which is why the callers
            // wait for this.
            return f.has_file("settings.json") && row.stored(f.saved_settings()) == v;
        };
        EXPECT_TRUE(f.wait_until([&] { return stored_is(!was); }));
        // The second click takes the setting back, which also shows that the label works in both
        // directions.
        f.click_at(label, QPointF(12, label->height() / 2));
        EXPECT_EQ(sw->property("on").toBool(), was);
        EXPECT_TRUE(f.wait_until([&] { return stored_is(was); }));
    }
}

TEST(ModelsPage, PrivacyLinesWrapBesideTheirDot) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    qorv::ModesPageData page;
    // A short line and a long one. The two unbroken runs of 40 characters cannot share a line in
    // the narrow card, so the second text is sure to wrap.
    page.privacy_lines = {{"Krótko.", false},
                          {std::string(40, 'x') + " " + std::string(40, 'y') +
                               " długi tekst "
                               "który na pewno się zawinie w wąskiej karcie prywatności",
                           true}};
    qorv_ui::apply_modes_page(*f.main, page);
    f.settle();
    QList<QQuickItem*> rows = by_y(f, "privacy_summary_row");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[1]->y() - rows[0]->y(), rows[0]->height() + 12);
    QQuickItem* dot = in(rows[1], "privacy_line_dot");
    QQuickItem* text = in(rows[1], "privacy_line_text");
    EXPECT_EQ(text_of(dot), "●");
    // The dot stays level with the first line of a wrapped text instead of moving to its middle.
    EXPECT_DOUBLE_EQ(dot->y(), text->y());
    EXPECT_DOUBLE_EQ(text->x(), dot->width() + 10);
    // The dot is one line high, so this means the text takes more than two lines and the layout
    // checks are really about wrapped text.
    EXPECT_GT(text->height(), 2 * dot->height());
    EXPECT_DOUBLE_EQ(rows[1]->height(), text->height());
    // The heading, 12 px, the first line.
    QQuickItem* heading = f.item("privacy_heading");
    EXPECT_DOUBLE_EQ(scene_rect(rows[0]).top(), scene_rect(heading).bottom() + 12);
}

// ---- Provider rows ----------------------------------------------------------------------------

TEST(ModelsPage, ProviderRowsSaySubtitleStateAndCost) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    const std::string saved = "Klucz zapisany w Menedżerze poświadczeń";
    struct Case {
        const char* name;
        bool local;
        const char* base_url;
        bool key_saved;
        const char* model;
        int status;
        std::string subtitle;
        const char* badge;
        int tone;
        const char* cost;
    };
    // The badge goes by status first: 1 is connected and 2 an error, whatever the key. With 0, or
    // an unknown 7, a local provider reads "Lokalnie" and others go by the key. The cost ignores
    // the status: nothing to pay when local, paid with a saved key, blank without one. A local
    // subtitle keeps its separator even when the address is empty.
    const Case cases[] = {
        {"built-in", true, "", false, "", 0, "Na tym komputerze · ", "Lokalnie", 0, "Bez opłat"},
        {"local", true, "http://localhost:11434/v1", false, "bielik", 0,
         "Na tym komputerze · http://localhost:11434/v1", "Lokalnie", 0, "Bez opłat"},
        {"no key", false, "https://x", false, "m", 0, "Bez klucza", "Niepołączony", 0, ""},
        {"key", false, "https://x", true, "", 0, saved, "Klucz zapisany", 0, "Płatne za użycie"},
        {"key and model", false, "https://x", true, "gemini-2.5-flash", 0,
         saved + " · gemini-2.5-flash", "Klucz zapisany", 0, "Płatne za użycie"},
        {"connected local", true, "", false, "", 1, "Na tym komputerze · ", "Połączony", 1,
         "Bez opłat"},
        {"connected without a key", false, "", false, "", 1, "Bez klucza", "Połączony", 1, ""},
        {"error", false, "", true, "m", 2, saved + " · m", "Błąd", 5, "Płatne za użycie"},
        {"error local", true, "h", false, "", 2, "Na tym komputerze · h", "Błąd", 5, "Bez opłat"},
        {"unknown status", false, "", true, "", 7, saved, "Klucz zapisany", 0, "Płatne za użycie"},
    };
    qorv::ModesPageData page;
    for (const Case& c : cases)
        page.provider_rows.push_back(
            provider_row(c.name, c.local, c.base_url, c.key_saved, c.model, c.status));
    qorv_ui::apply_modes_page(*f.main, page);
    f.settle();
    QList<QQuickItem*> rows = by_y(f, "provider_status_row");
    // Rows and cases are paired by index below, so a different number has to stop the test here.
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    // The card's width less 40: in a window of 1240 that is 938 - 40 = 898.
    const double W = f.item("text_models_card")->width() - 40;
    for (int i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        QQuickItem* row = rows[i];
        EXPECT_EQ(text_of(in(row, "provider_status_name")), c.name);
        EXPECT_EQ(text_of(in(row, "provider_status_subtitle")), c.subtitle);
        QQuickItem* badge = in(row, "provider_status_badge");
        EXPECT_EQ(text_of(in(badge, "badge_label")), c.badge);
        EXPECT_EQ(badge->property("tone").toInt(), c.tone);
        QQuickItem* cost = in(row, "provider_status_cost");
        EXPECT_EQ(text_of(cost), c.cost);
        EXPECT_DOUBLE_EQ(row->width(), W);
        // The cost column keeps its width even when its text is empty, so the state column stays
        // in line from row to row.
        EXPECT_DOUBLE_EQ(cost->width(), 140);
        EXPECT_DOUBLE_EQ(scene_rect(cost).right(), scene_rect(row).right());
        QQuickItem* cell = in(row, "provider_status_cell");
        EXPECT_DOUBLE_EQ(cell->width(), 130);
        // The badge starts at the left of its fixed cell, so badges of different lengths line up
        // on that side.
        EXPECT_DOUBLE_EQ(scene_rect(badge).left(), scene_rect(cell).left());
        EXPECT_DOUBLE_EQ(scene_rect(badge).center().y(), scene_rect(cell).center().y());
    }

    // A long address is cut at the end of its column; the name is not.
    page.provider_rows = {provider_row(
        "Lokalny serwer", true, "http://" + std::string(300, 'a') + ".example/v1", false, "", 0)};
    qorv_ui::apply_modes_page(*f.main, page);
    f.settle();
    QQuickItem* subtitle = f.item("provider_status_subtitle");
    EXPECT_TRUE(subtitle->property("truncated").toBool());
    // The other columns and the gaps keep their 298, so the subtitle gets 898 - 298 = 600 here and
    // the address is cut to that.
    EXPECT_DOUBLE_EQ(subtitle->width(), W - 298);
    EXPECT_FALSE(f.item("provider_status_name")->property("truncated").toBool());

    // The saved-key subtitle names the store the key-saved message names.
    auto store = std::make_shared<platform::MemoryCredentialStore>();
    const std::string message = qorv::save_api_key(store, "gemini", "k").message;
    // A search that may match only at position 0, so this asks whether the message begins with the
    // subtitle's text. It keeps the two wordings from drifting apart.
    EXPECT_EQ(message.rfind(saved, 0), 0u) << message;
}

// ---- Buttons ----------------------------------------------------------------------------------

TEST(ModelsPage, ButtonsOpenTheCatalogOnSpeechOrTheSettings) {
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    // Both notifiers write to one list, so the order is checked too: the category has to be set
    // before the page changes.
    WindowLog log(f,
                  "function onCatalog_categoryChanged() { note('category ' + "
                  "target.catalog_category) }\n"
                  "function onCurrent_pageChanged() { note('page ' + target.current_page) }");
    struct Case {
        const char* button;
        std::vector<std::string> seen;
    };
    for (const Case& c :
         {Case{"catalog_button", {"category 0", "page 7"}},
          Case{"more_models_button", {"category 0", "page 7"}}, Case{"keys_button", {"page 6"}}}) {
        SCOPED_TRACE(c.button);
        // A property set to the value it has sends no change signal. Starting from 2 makes the
        // step to category 0 show up in the log for each catalog button.
        f.main->setProperty("catalog_category", 2);
        // The click of the round before led away from the models page.
        f.set_page(5);
        // Emptied only now, because the two lines above raise the same signals and would be logged
        // as if the button had caused them.
        log.watcher->setProperty("seen", QVariantList());
        QQuickItem* button = f.item(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->height(), 32);
        EXPECT_DOUBLE_EQ(button->width(),
                         std::ceil(in(button, "text_button_label")->implicitWidth()) + 24);
        f.click(button);
        EXPECT_EQ(log.seen(), c.seen);
        // Two entries mean a catalog button, which resets the category to 0. The settings button
        // must leave the 2 alone.
        EXPECT_EQ(f.main->property("catalog_category").toInt(), c.seen.size() == 2 ? 0 : 2);
    }
}

// ---- Plain text -------------------------------------------------------------------------------

TEST(ModelsPage, CatalogMarkupShowsLiterallyAndFetchesNothing) {
    pagetest::FetchProbe probe;
    const std::string markup = probe.markup();
    PageFixture f(two_models(1240, [&](qorv::AppStateInputs& in) {
        // The same markup goes into three places a catalog or a mode can fill: the model's name,
        // its maker and the name of a mode, which appears in a privacy line.
        in.catalog[0].name = markup;
        in.catalog[0].author = markup;
        in.settings.modes.at(0).name = markup;
    }));
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.wait_until([&] { return !f.items("model_row").isEmpty(); }));
    // value(0) gives null for an empty list, where indexing would not be allowed.
    QQuickItem* row = f.items("model_row").value(0);
    EXPECT_EQ(text_of(in(row, "model_row_name")), markup);
    EXPECT_EQ(text_of(in(row, "model_row_subtitle")), markup + " · 64 MB · lokalnie");
    for (QQuickItem* item : {in(row, "model_row_name"), in(row, "model_row_subtitle")})
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text_of(in(f.items("privacy_summary_row").value(1), "privacy_line_text")),
              markup + ": nic nie wychodzi z komputera.");
    // Literal text alone would not prove that nothing was requested, so the probe is asked too.
    EXPECT_EQ(probe.page_fetches(f), std::vector<std::string>{});
}

// Every text is plain and, over AT-SPI from another process, a label named by its text (the
// fixed ones exactly once); buttons, meters, dividers and cards are nothing of their own.
TEST(ModelsPage, TextsAreStaticTextNamedByTheirText) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(two_models());
    ASSERT_TRUE(f.ready());
    // Set by hand to the text a finished load of "model-a" shows, as it is one of the fixed texts
    // looked for below.
    f.main->setProperty("asr_status_text", "Model A · lokalnie");
    f.settle();
    // The fixed texts the page shows, each exactly once.
    std::map<std::string, int> fixed = {
        {"Modele", 0},
        {"Katalog modeli", 0},
        {"Rozpoznawanie mowy", 0},
        {"Dokładność", 0},
        {"Szybkość", 0},
        {"Model A · lokalnie", 0},
        {"Więcej modeli w katalogu", 0},
        {"Prywatność", 0},
        {"Modele tekstowe", 0},
        {"Tryb offline: blokuj wszystko na zewnątrz", 0},
        {"Klucze i dostawcy", 0},
        {"Lokalny model tekstowy (np. Bielik) działa przez Ollama albo LM Studio: zainstaluj, "
         "pobierz model i wybierz „Lokalnie” w trybie.",
         0}};
    int texts = 0;
    // A std::function, because a lambda has no name by which to call itself. It goes through all
    // the descendants of the page, including those of items that are no texts.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // Having a textFormat property is what marks an item as a text here; hidden ones are not
        // counted.
        if (item->property("textFormat").isValid() && item->isVisible()) {
            ++texts;
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(f.page());
    // Guards against a walk that finds next to nothing, which would otherwise pass without having
    // checked anything.
    EXPECT_GT(texts, 30);
    auto reader = f.screen_reader();
    std::vector<atspi::Row> rows;
    // The fixed texts become the rows to wait for, as the tree is read from another process and
    // may be filled in late.
    for (const auto& [text, seen] : fixed) rows.push_back({"label", text});
    const atspi::Tree tree = reader->wait_for(rows);
    // Counted and not just looked for, so that a text exposed twice, say by a button and its
    // label, is noticed.
    for (auto& [text, seen] : fixed)
        for (const atspi::Node& n : atspi::all(tree, "label")) seen += n.name == text;
    for (const auto& [text, seen] : fixed)
        EXPECT_EQ(seen, text == "Modele" ? 2 : 1) << text << " (the sidebar's entry is one more)";
    // The other direction: the texts the page shows must all be in the tree, including the
    // changing ones that the fixed list leaves out.
    EXPECT_THAT(atspi::missing(tree, f.shown_texts()), testing::IsEmpty());
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    EXPECT_TRUE(atspi::all(tree, "text").empty());
}

}  // namespace
