// needs: qml ui
// The two root windows as the logic sees them: declared defaults, page switching, the pill's
// volume rule, and the bridge that carries work from other threads onto the UI thread.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QSignalSpy>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "actions/update_actions.h"
#include "bridge/bridge.h"
#include "qml_util.h"
#include "bridge/root_windows.h"

namespace {

using qorv_ui::WeakWindow;

// Builds both root windows from their QML on an engine of their own for each test, and drives them
// as the logic does: by property name, by signal and through posts to the UI thread. A test
// changes something, calls settle() so that posted work, deletions and layouts are done, and then
// looks at properties or at children found by object name. The bridge tests add worker threads
// that hold a WeakWindow; their posts run only once open_ui_context() has been called in the
// process.
struct Roots {
    // Declared first so that it is destroyed last: both windows go before the engine they were
    // created with.
    qmltest::Harness h;  // the application, the engine setup and the fonts
    std::unique_ptr<QQuickWindow> main;
    std::unique_ptr<QQuickWindow> pill;
    Roots() {
        // Has to come before the windows are created, so that their bindings find the globals when
        // first evaluated.
        qorv_ui::install_globals(h.engine());
        auto m = qorv_ui::create_root(h.engine(), qorv_ui::kMainWindowUrl);
        // A failure is recorded and leaves the pointer null, and the other window is still tried.
        // ASSERT macros return from the function and cannot be used in a constructor, which is why
        // the tests begin by asserting the window they need.
        if (!m)
            ADD_FAILURE() << m.error().chain();
        else
            main = std::move(*m);
        auto p = qorv_ui::create_root(h.engine(), qorv_ui::kPillWindowUrl);
        if (!p)
            ADD_FAILURE() << p.error().chain();
        else
            pill = std::move(*p);
    }
};

struct Default {
    const char* name;
    QVariant value;
};

// The type of the expected value picks the comparison: lists element by element, doubles within
// 1e-6, the rest as text. A row written as 2.0 therefore matches a property holding the integer 2
// as well.
void expect_defaults(QObject* root, const std::vector<Default>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reading an unknown property gives an invalid QVariant, whose text is empty and would
        // pass for a default of "". On a missing name the ASSERT leaves this helper, so the rows
        // after it are not checked, while the calling test goes on.
        ASSERT_GE(root->metaObject()->indexOfProperty(row.name), 0);
        QVariant got = root->property(row.name);
        if (row.value.typeId() == QMetaType::QVariantList) {
            EXPECT_EQ(got.toList(), row.value.toList());
        } else if (row.value.typeId() == QMetaType::Double) {
            EXPECT_NEAR(got.toDouble(), row.value.toDouble(), 1e-6);
        } else {
            EXPECT_EQ(got.toString().toStdString(), row.value.toString().toStdString());
            // As text, a string property holding "true" would pass for the boolean true, so either
            // both sides are booleans or neither is. Other types are not told apart: 0 as an
            // integer and 0 as a real both read "0".
            EXPECT_EQ(got.metaType().id() == QMetaType::Bool,
                      row.value.typeId() == QMetaType::Bool);
        }
    }
}

// A bare {} in a row would make an invalid QVariant and be compared as text; this constant makes
// the row take the list comparison.
const QVariantList kEmpty;

// Parent before children: a parent's layout sets the sizes of its children and can schedule their
// polish in turn, so the other order could leave them with old geometry.
void polish_all(QQuickItem* item) {
    item->ensurePolished();
    for (QQuickItem* child : item->childItems()) polish_all(child);
}

// Runs posted work, the deletion of parts that were dropped, and the layouts of every window
// (hidden windows draw nothing, so nothing else would lay them out).
void settle() {
    qmltest::Harness::settle();
    // Deferred deletions wait for control to return to an event loop, and a test body runs outside
    // one, so they are sent by hand. They come after the posted work, which may be what dropped
    // the parts, and before the layouts, which then see only what remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* qw = qobject_cast<QQuickWindow*>(w)) polish_all(qw->contentItem());
}

TEST(MainWindowRoot, DeclaredDefaults) {
    Roots r;
    ASSERT_TRUE(r.main);
    EXPECT_EQ(r.main->objectName(), "main_window");
    EXPECT_EQ(r.main->title(), "QORV Voice");
    EXPECT_EQ(r.main->width(), 1240);
    EXPECT_EQ(r.main->height(), 820);
    EXPECT_EQ(r.main->minimumWidth(), 980);
    EXPECT_EQ(r.main->minimumHeight(), 620);
    // The window starts hidden although window_shown is already true in the table below: the two
    // are separate, and code that needs to know whether the window is on screen must ask
    // isVisible().
    EXPECT_FALSE(r.main->isVisible());
    expect_defaults(r.main.get(), {
                                      {"current_page", 0},
                                      {"content_visible", true},
                                      {"window_shown", true},
                                      {"dark", true},
                                      {"catalog_category", 0},
                                      {"dictionary_tab", 0},
                                      {"app_version", "0.3"},
                                      {"words_today_text", "0"},
                                      {"dictations_today_text", "0 dyktowań"},
                                      {"speaking_time_text", "0:00"},
                                      {"speaking_average_text", ""},
                                      {"time_saved_text", "0 min"},
                                      {"model_response_text", "–"},
                                      {"activity_total_text", ""},
                                      {"activity_range_text", ""},
                                      {"activity_weeks", 52},
                                      {"activity_day_cells", kEmpty},
                                      {"activity_month_labels", kEmpty},
                                      {"week_bars", kEmpty},
                                      {"recent_dictations", kEmpty},
                                      {"recent_wide_time", false},
                                      {"ai_modes_summary", "Tryby AI: nieustawione"},
                                      {"ai_modes_active", false},
                                      {"history_rows", kEmpty},
                                      {"history_total", 0},
                                      {"history_search", ""},
                                      {"history_mode_filter", 0},
                                      {"history_mode_options", QVariantList{"Wszystkie tryby"}},
                                      {"playing_recording", -1},
                                      {"entry_copied", false},
                                      {"suggestion_text", ""},
                                      {"suggestion_shown", false},
                                      {"dictionary_pairs", kEmpty},
                                      {"dictionary_words", kEmpty},
                                      {"dictionary_pronunciations", kEmpty},
                                      {"dictionary_message", ""},
                                      {"mode_rows", kEmpty},
                                      {"provider_rows", kEmpty},
                                      {"privacy_lines", kEmpty},
                                      {"editor_mode_index", 0},
                                      {"editor_name", ""},
                                      {"editor_instruction", ""},
                                      {"editor_provider", -1},
                                      {"editor_model", ""},
                                      {"editor_no_ai", true},
                                      {"editor_hotkey_label", ""},
                                      {"editor_saved_text", ""},
                                      {"editor_test_result", ""},
                                      {"provider_models", kEmpty},
                                      {"provider_models_status", ""},
                                      {"capture_slot", 0},
                                      {"capture_notice", ""},
                                      {"dictate_hotkey_label", "Ctrl + Space"},
                                      {"read_hotkey_label", "Ctrl + Shift"},
                                      {"reader_speed", 1.0},
                                      {"reader_volume", 1.0},
                                      {"reader_sentence_pause", 0.35},
                                      {"reader_paragraph_pause", 0.45},
                                      {"reader_noise_scale", 0.667},
                                      {"reader_threads", 2.0},
                                      {"reader_clean_markdown", true},
                                      {"reader_interrupt", true},
                                      {"reader_keep_loaded", true},
                                      {"reader_voice_index", 0},
                                      {"reader_voices", kEmpty},
                                      {"speech_model_rows", kEmpty},
                                      {"text_model_rows", kEmpty},
                                      {"catalog_rows", kEmpty},
                                      {"catalog_new_count", 0},
                                      {"catalog_status", ""},
                                      {"sample_playing_id", ""},
                                      {"offline", false},
                                      {"asr_ready", false},
                                      {"asr_status_text", "Wczytuję model…"},
                                      {"autostart", false},
                                      {"dictate_mode", 0},
                                      {"mic_ready", true},
                                      {"gpu_asr", false},
                                      {"cuda_ready", false},
                                      {"gpu_pack_busy", false},
                                      {"gpu_status_text", ""},
                                      {"welcome_rows", kEmpty},
                                      {"welcome_model_options", kEmpty},
                                      {"welcome_model_index", 0},
                                      {"welcome_voice_options", kEmpty},
                                      {"welcome_voice_index", 0},
                                  });
    // The update's state, texts and progress start empty on the main window's update object.
    auto* update = qorv_ui::update_actions(r.main.get());
    // The update object is reached through the window, but expect_defaults takes any QObject, so
    // its properties are checked with the same helper as the window's.
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->state(), qorv_ui::UpdateActions::State::Idle);
    expect_defaults(update, {{"version", ""}, {"progress", 0.0}, {"message", ""}});
}

TEST(MainWindowRoot, DarkFollowsTheThemeBothWays) {
    Roots r;
    ASSERT_TRUE(r.main);
    QObject* theme = qorv_ui::theme(r.h.engine());
    ASSERT_TRUE(theme);
    // First the window is written and the theme read, then the other way round. The second half
    // starts from the light state left by the first, so its write of true is a real change that
    // has to travel back to the window.
    r.main->setProperty("dark", false);
    EXPECT_FALSE(theme->property("dark").toBool());
    // color() is the window's own background, so this also shows that the window paints itself
    // from the palette and does not just carry the flag.
    EXPECT_EQ(r.main->color(), QColor("#f4f5f1"));
    theme->setProperty("dark", true);
    EXPECT_TRUE(r.main->property("dark").toBool());
    EXPECT_EQ(r.main->color(), QColor("#0b0c0b"));
}

// Each row counts all of these names, the absent ones too. A page that is not listed here would go
// unchecked, even if it stayed alive beside the chosen one.
const char* const kChildren[] = {
    "sidebar",    "onboarding_page", "dashboard_page", "history_page",  "dictionary_page",
    "modes_page", "reader_page",     "models_page",    "settings_page", "catalog_page"};

// The rows run in order on one window, so each also tests the change from the page before it: the
// last row shows that the sidebar returns after the welcome page, which stands alone. Numbers
// outside 0 to 8 leave the sidebar with no page, rather than falling back to the dashboard.
TEST(MainWindowRoot, CurrentPageKeepsExactlyTheChosenChildren) {
    struct Row {
        const char* name;
        int page;
        std::vector<std::string> present;
    };
    const Row rows[] = {
        {"dashboard", 0, {"sidebar", "dashboard_page"}},
        {"history", 1, {"sidebar", "history_page"}},
        {"dictionary", 2, {"sidebar", "dictionary_page"}},
        {"modes", 3, {"sidebar", "modes_page"}},
        {"reader", 4, {"sidebar", "reader_page"}},
        {"models", 5, {"sidebar", "models_page"}},
        {"settings", 6, {"sidebar", "settings_page"}},
        {"catalog", 7, {"sidebar", "catalog_page"}},
        {"welcome alone", 8, {"onboarding_page"}},
        {"beyond the pages", 9, {"sidebar"}},
        {"negative", -1, {"sidebar"}},
        {"back from welcome", 0, {"sidebar", "dashboard_page"}},
    };
    Roots r;
    ASSERT_TRUE(r.main);
    r.main->resize(1240, 820);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        r.main->setProperty("current_page", row.page);
        // The page just left is deleted through the event queue, so counting without this could
        // still find it next to the new one.
        settle();
        for (const char* child : kChildren) {
            bool want =
                std::find(row.present.begin(), row.present.end(), child) != row.present.end();
            // Counts instead of looking for the first match, so a page present twice gives 2 and
            // fails.
            EXPECT_EQ(qmltest::count(r.main->contentItem(), child), want ? 1 : 0) << child;
        }
    }
}

TEST(MainWindowRoot, RowGivesTheSidebar230AndThePageTheRest) {
    Roots r;
    ASSERT_TRUE(r.main);
    r.main->setProperty("current_page", 3);
    r.main->show();  // a hidden window is never resized, so its row would not be either
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.main.get()));
    settle();
    QQuickItem* sidebar = qmltest::find_item(r.main->contentItem(), "sidebar");
    QQuickItem* page = qmltest::find_item(r.main->contentItem(), "modes_page");
    ASSERT_TRUE(sidebar && page);
    // The two rectangles fill the 1240 by 820 window without gap or overlap: the sidebar covers x
    // from 0 to 230, and the page starts there and is 1240 - 230 = 1010 wide.
    EXPECT_EQ(qmltest::scene_rect(sidebar), QRectF(0, 0, 230, 820));
    EXPECT_EQ(qmltest::scene_rect(page), QRectF(230, 0, 1010, 820));
    // Without the sidebar the welcome page must start at x = 0 and take the full 1240, so no empty
    // column of 230 may be left behind.
    r.main->setProperty("current_page", 8);
    settle();
    QQuickItem* welcome = qmltest::find_item(r.main->contentItem(), "onboarding_page");
    ASSERT_TRUE(welcome);
    EXPECT_EQ(qmltest::scene_rect(welcome), QRectF(0, 0, 1240, 820));
}

TEST(MainWindowRoot, LeavingAPageDestroysIt) {
    Roots r;
    ASSERT_TRUE(r.main);
    // A QPointer turns null when its object is destroyed, which is what tells a destroyed page
    // from one that is merely hidden or detached.
    QPointer<QObject> first = qmltest::find(r.main->contentItem(), "dashboard_page");
    ASSERT_TRUE(first);
    r.main->setProperty("current_page", 0);  // the same value keeps the instance
    settle();
    EXPECT_EQ(qmltest::find(r.main->contentItem(), "dashboard_page"), first.data());
    r.main->setProperty("current_page", 1);
    settle();
    EXPECT_TRUE(first.isNull());
    r.main->setProperty("current_page", 0);
    settle();
    // Only the presence of a new page is checked. Comparing its address with the old one would
    // prove nothing, as the freed memory may be used again.
    QObject* again = qmltest::find(r.main->contentItem(), "dashboard_page");
    ASSERT_TRUE(again);
}

TEST(MainWindowRoot, CloseRequestKeepsTheWindowAndSignals) {
    Roots r;
    ASSERT_TRUE(r.main);
    // The signal is declared in QML and has no C++ member to point at, so the spy needs the string
    // form with the exact signature.
    QSignalSpy spy(r.main.get(), SIGNAL(close_requested()));
    r.main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.main.get()));
    // close() only asks: the window must turn the request down, emit close_requested once and stay
    // visible, which leaves the decision to whoever handles the signal.
    r.main->close();
    settle();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(r.main->isVisible());
    r.main->hide();
}

TEST(PillWindowRoot, DeclaredDefaults) {
    Roots r;
    ASSERT_TRUE(r.pill);
    EXPECT_EQ(r.pill->objectName(), "pill_window");
    // Equal minimum, maximum and current sizes mean the pill cannot be resized.
    EXPECT_EQ(r.pill->size(), QSize(420, 74));
    EXPECT_EQ(r.pill->minimumSize(), QSize(420, 74));
    EXPECT_EQ(r.pill->maximumSize(), QSize(420, 74));
    EXPECT_TRUE(r.pill->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(r.pill->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(r.pill->flags() & Qt::WindowDoesNotAcceptFocus);
    QVariantList zeros;
    // The length of pill_levels counts as well as its values, since the lists are compared whole:
    // eleven zeros would fail.
    for (int i = 0; i < 12; ++i) zeros << 0;
    expect_defaults(r.pill.get(), {
                                      {"pill_state", 0},
                                      {"pill_text", ""},
                                      {"pill_timer_text", ""},
                                      {"pill_model_name", ""},
                                      {"pill_action_text", ""},
                                      {"pill_paused", false},
                                      {"pill_volume_open", false},
                                      {"pill_volume", 1.0},
                                      {"pill_slide_offset", 0.0},
                                      {"pill_levels", zeros},
                                  });
    // Signals are looked up by full signature, so a changed parameter type fails as surely as a
    // changed name; pill_volume_changed must carry a real number.
    for (const char* sig : {"pill_action_clicked()", "pill_pause_clicked()",
                            "pill_cancel_clicked()", "pill_volume_changed(double)"})
        EXPECT_GE(r.pill->metaObject()->indexOfSignal(sig), 0) << sig;
}

TEST(PillWindowRoot, LeavingReadingClosesTheVolumeSlider) {
    Roots r;
    ASSERT_TRUE(r.pill);
    // State 5 is reading. The slider is opened in it and survives a second write of 5, closes on
    // the change to 1, and stays closed when 5 returns, so the earlier opening is not remembered.
    r.pill->setProperty("pill_state", 5);
    r.pill->setProperty("pill_volume_open", true);
    r.pill->setProperty("pill_state", 5);  // the same value runs no rule
    EXPECT_TRUE(r.pill->property("pill_volume_open").toBool());
    r.pill->setProperty("pill_state", 1);
    EXPECT_FALSE(r.pill->property("pill_volume_open").toBool());
    r.pill->setProperty("pill_state", 5);
    EXPECT_FALSE(r.pill->property("pill_volume_open").toBool());
}

// In a process of its own: posts before the UI context opens are dropped unrun, posts after it
// run; ends the process with 0 when both hold.
[[noreturn]] void post_before_and_after_the_context_opens() {
    // Its destructor never runs, because the process ends inside this function.
    Roots r;
    std::atomic<bool> early{false};
    std::atomic<bool> late{false};
    // The return value says whether the closure was accepted. Before the context opens it is
    // false, so a caller can tell that its work will not run.
    const bool queued = qorv_ui::post_to_ui([&] { early = true; });
    // Gives the early closure every chance to run; without this turn of the event queue, "did not
    // run" would say nothing.
    settle();
    qorv_ui::open_ui_context();
    const bool queued_after = qorv_ui::post_to_ui([&] { late = true; });
    settle();
    // The test that starts this process matches this text, so a change of wording here has to be
    // made in its pattern too.
    std::fprintf(stderr, "before: queued=%d ran=%d; after: queued=%d ran=%d\n", queued,
                 early.load(), queued_after, late.load());
    // _Exit runs no destructors or exit handlers and need not flush streams, so the line is pushed
    // out first.
    std::fflush(stderr);
    std::_Exit(!queued && !early && queued_after && late ? 0 : 1);
}

// The UI context opens once per process and stays open; what posts do before it opens is seen
// in a process of its own (the "threadsafe" style starts the test program afresh).
TEST(UiBridgeDeathTest, PostsBeforeTheContextOpensAreDroppedAndLaterOnesRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both must hold: exit status 0 and the expected line on stderr. The line also shows which of
    // the four values was wrong when the status is not 0.
    EXPECT_EXIT(post_before_and_after_the_context_opens(), testing::ExitedWithCode(0),
                "before: queued=0 ran=0; after: queued=1 ran=1");
}

TEST(UiBridge, WorkersReachTheWindowOnlyThroughPosts) {
    Roots r;
    ASSERT_TRUE(r.main);
    qorv_ui::open_ui_context();
    WeakWindow weak(r.main.get());
    // Starts as true so that the later EXPECT_FALSE passes only if the worker really wrote its
    // answer.
    std::atomic<bool> upgraded_off_thread{true};
    std::thread worker([&, weak] {
        // The window is alive here, yet upgrade() must give null: off the UI thread a WeakWindow
        // hands out no pointer, whatever the state of the window.
        upgraded_off_thread = weak.upgrade() != nullptr;
        qorv_ui::post_property(weak, "asr_status_text", QString("Gotowe"));
        qorv_ui::post_to_ui([weak] { weak.set_property("current_page", 5); });
    });
    // After the join both posts are queued, but this thread has handled no events yet, so the old
    // text is still there on the check below. The change appears only after settle().
    worker.join();
    EXPECT_FALSE(upgraded_off_thread);
    EXPECT_EQ(r.main->property("asr_status_text").toString(), "Wczytuję model…");  // not yet run
    settle();
    EXPECT_EQ(r.main->property("asr_status_text").toString(), "Gotowe");
    EXPECT_EQ(r.main->property("current_page").toInt(), 5);
    // Setting the property in a post has the full effect of setting it here: page 5 brings in
    // models_page.
    EXPECT_EQ(qmltest::count(r.main->contentItem(), "models_page"), 1);
}

TEST(UiBridge, ClosureForAWindowThatIsGoneFindsNoWindow) {
    struct Row {
        const char* name;
        bool post_while_alive;  // else posted after the window is gone
    };
    for (const Row& row :
         {Row{"posted while it lived", true}, Row{"posted after it went", false}}) {
        SCOPED_TRACE(row.name);
        Roots r;
        ASSERT_TRUE(r.pill);
        qorv_ui::open_ui_context();
        WeakWindow weak(r.pill.get());
        // Three outcomes are kept apart: empty when the closure never ran, false when it ran and
        // found no window, true when it still found one. A plain bool would mix up the first two.
        std::optional<bool> found;
        bool set = true;
        auto post = [&] {
            // The post comes from another thread, and the join makes sure it is queued before the
            // window is reset. The closure refers to `found` and `set` by reference; that holds
            // because settle() runs it before the loop body ends.
            std::thread([&, weak] {
                qorv_ui::post_to_ui([&, weak] {
                    found = weak.upgrade() != nullptr;
                    set = weak.set_property("pill_state", 3);
                });
            }).join();
        };
        if (row.post_while_alive) post();
        // In both rows the window is gone before settle() runs the closure, so what counts is the
        // moment of running, not of posting. set_property must then report false instead of
        // touching the window.
        r.pill.reset();
        if (!row.post_while_alive) post();
        settle();
        ASSERT_TRUE(found.has_value()) << "the closure never ran";
        EXPECT_FALSE(*found);
        EXPECT_FALSE(set);
    }
}

TEST(UiBridge, BlockingQueryAnswersFromTheUiThread) {
    Roots r;
    ASSERT_TRUE(r.main);
    qorv_ui::open_ui_context();
    r.main->setProperty("sample_playing_id", "glos-1");
    WeakWindow weak(r.main.get());
    struct Row {
        const char* name;
        QString asked;
        bool want;
    };
    const Row rows[] = {
        {"same id", "glos-1", true}, {"other case", "GLOS-1", false}, {"empty", "", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // -1 means no answer yet; the query's bool becomes 0 or 1, so the loop below can wait for
        // either result.
        std::atomic<int> answer{-1};
        // The query runs on this thread while the worker blocks, so events must be handled until
        // the answer arrives. Joining straight away would leave the query unanswered, and the
        // worker would give up with false, as in the last part of this test.
        std::thread worker([&, weak] {
            answer = qorv_ui::ui_query_blocking(weak, [&](QQuickWindow* w) {
                return w->property("sample_playing_id").toString() == row.asked;
            });
        });
        while (answer.load() < 0) qmltest::Harness::settle(5);
        worker.join();
        EXPECT_EQ(answer.load(), row.want ? 1 : 0);
    }
    // Nobody answers while the UI thread is busy: the worker gives up at its deadline.
    std::atomic<int> late{-1};
    std::thread worker([&, weak] {
        // The closure would answer true, so a 0 can only mean that the 100 ms ran out. A caller
        // cannot tell a time-out from a real "no".
        late = qorv_ui::ui_query_blocking(
            weak, [](QQuickWindow*) { return true; }, std::chrono::milliseconds(100));
    });
    // Joining without handling events is what plays the busy UI thread here.
    worker.join();
    EXPECT_EQ(late.load(), 0);
    // Gives whatever the abandoned query left in the queue its turn while the window still exists.
    settle();
}

TEST(UiBridge, CallbackHasOneHandlerWithTheSignalArguments) {
    Roots r;
    ASSERT_TRUE(r.main);
    QVariantList first, second;
    int first_calls = 0;
    // The handler gets the signal's arguments as one list, in declared order and with their types
    // kept: text, integer, text.
    ASSERT_TRUE(qorv_ui::connect_callback(r.main.get(), "save_api_key", [&](const QVariantList& a) {
        first = a;
        ++first_calls;
    }));
    // Invoking a signal by name emits it, and on the same thread the handler has run by the time
    // the call returns, so no settle() is needed before the check.
    QMetaObject::invokeMethod(r.main.get(), "save_api_key", Q_ARG(QString, "klucz"), Q_ARG(int, 2),
                              Q_ARG(QString, "https://x"));
    EXPECT_EQ(first, (QVariantList{"klucz", 2, "https://x"}));
    // A second connection under the same name replaces the first instead of joining it:
    // first_calls stays at 1 after the next signal, so work that needs two handlers has to share
    // one.
    ASSERT_TRUE(qorv_ui::connect_callback(r.main.get(), "save_api_key",
                                          [&](const QVariantList& a) { second = a; }));
    QMetaObject::invokeMethod(r.main.get(), "save_api_key", Q_ARG(QString, "b"), Q_ARG(int, 0),
                              Q_ARG(QString, ""));
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second, (QVariantList{"b", 0, ""}));

    QVariantList volume;
    ASSERT_TRUE(qorv_ui::connect_callback(r.pill.get(), "pill_volume_changed",
                                          [&](const QVariantList& a) { volume = a; }));
    QMetaObject::invokeMethod(r.pill.get(), "pill_volume_changed", Q_ARG(double, 0.75));
    // Asserted before the element is read, since indexing an empty list would be out of range.
    ASSERT_EQ(volume.size(), 1);
    EXPECT_DOUBLE_EQ(volume[0].toDouble(), 0.75);
    // An unknown name is reported as false at connection time, so callers that check the result
    // notice a misspelt or renamed signal at once rather than by a handler that never runs.
    EXPECT_FALSE(qorv_ui::connect_callback(r.main.get(), "no_such_callback", {}));
}

}  // namespace
