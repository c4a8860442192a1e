// needs: qml ui
// The callback wiring on the real root windows: every callback the QML roots declare has its
// handler in one batch, and the switches store, save and pass on what they are given. Also the
// keyed worker answers.
#include "actions/wiring.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <set>
#include <thread>

#include "net/http.h"
#include "log_capture.h"
#include "qml_util.h"
#include "root_util.h"
#include "test_util.h"
#include "bridge/root_windows.h"
#include "actions/page_actions.h"
#include "actions/settings_actions.h"
#include "actions/catalog_refresh.h"
#include "actions/gpu_pack_actions.h"
#include "actions/provider_checks.h"
#include "actions/recording_playback.h"
#include "actions/update_actions.h"
#include "bridge/list_models.h"

namespace {

using qorv_ui::CallbackBatch;
using qorv_ui::WeakWindow;

// Shared setup for these tests: both real windows, an app state in a temporary directory, and a
// wiring whose outward effects are only counted or recorded. The lambdas capture this, so the
// fixture has to stay where it was built, and a copied or moved one would still write to the old
// counters.
struct Fixture {
    testutil::TempDir dir;
    qmltest::RootWindows roots;
    // These aliases refer to members of roots, so roots stays declared above them.
    std::unique_ptr<QQuickWindow>& main = roots.main;
    std::unique_ptr<QQuickWindow>& pill = roots.pill;
    std::shared_ptr<qorv::AppState> state;
    int saves = 0;
    std::vector<bool> mic_sent;
    int cancels = 0;
    qorv_ui::Wiring wiring;
    Fixture() {
        qorv_ui::open_ui_context();
        // When the main window did not load, state stays null and the wiring stays empty. That is
        // why each test asserts f.main before it touches anything else.
        if (!main) return;
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.settings = qorv::default_settings();
        state = qorv::make_app_state(std::move(in));
        wiring.main = WeakWindow(main.get());
        wiring.pill = WeakWindow(pill.get());
        wiring.state = state;
        // Counts the calls and writes nothing to disk. It reports success, so handlers that look
        // at the status go on as after a good save.
        wiring.save = [this](const qorv::Settings&) {
            ++saves;
            return qorv::ok_status();
        };
        wiring.steps = qorv_ui::unconnected_steps();
        wiring.port.mic_ready = [this](bool on) { mic_sent.push_back(on); };
        wiring.port.cancel = [this] { ++cancels; };
    }
};

// The batches as the table gives them; which batch the program binds when, and that the
// development build leaves the update callbacks unbound, is checked on the program itself.
TEST(UiWiring, EveryDeclaredCallbackHasItsHandlerInOneBatch) {
    Fixture f;
    ASSERT_TRUE(f.main);
    struct Row {
        CallbackBatch batch;
        std::set<std::string> names;  // empty: every other callback
    };
    // The order of the rows matters: the two named batches fill in_named_batches first, and the Ui
    // row is then checked against it. With Ui first, that set would still be empty and an overlap
    // would go unseen.
    const Row rows[] = {
        {CallbackBatch::Welcome, {"welcome_pick", "welcome_download"}},
        {CallbackBatch::Updates, {"check_updates", "start_update"}},
        {CallbackBatch::Ui, {}},
    };
    // Taken once, so the batch contents, the total and the name checks below all look at the same
    // rows.
    auto table = qorv_ui::callback_table(f.wiring);
    std::set<std::string> in_named_batches;
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.batch));
        std::set<std::string> got;
        for (const auto& r : table)
            if (r.batch == row.batch) got.insert(r.name);
        if (!row.names.empty()) {
            // An exact match, so a callback moved into or out of the welcome or update batch has
            // to be changed here as well.
            EXPECT_EQ(got, row.names);
            in_named_batches.insert(row.names.begin(), row.names.end());
        } else {
            for (const auto& name : got) EXPECT_FALSE(in_named_batches.count(name)) << name;
        }
        // Besides checking the count, this really binds the batch. After the last row all three
        // are installed, and the search for callbacks without a handler further down relies on
        // that.
        EXPECT_EQ(qorv_ui::install_callbacks(f.wiring, row.batch), int(got.size()));
    }

    auto main_names = qorv_ui::declared_callbacks(f.main.get());
    auto pill_names = qorv_ui::declared_callbacks(f.pill.get());
    // The lower bound lets the main window gain callbacks without an edit here, while a lookup
    // that finds next to nothing still fails. The pill's count is exact, so a new pill callback
    // needs this number changed.
    EXPECT_GE(main_names.size(), 50u);
    EXPECT_EQ(pill_names.size(), 4u);
    // The table's size counts rows, not distinct names. Together with the checks below, that every
    // callback has a handler and every row is declared, a callback listed twice shows up as a
    // mismatch here.
    EXPECT_EQ(main_names.size() + pill_names.size(), table.size());
    EXPECT_TRUE(qorv_ui::callbacks_without_handler(f.main.get()).empty());
    EXPECT_TRUE(qorv_ui::callbacks_without_handler(f.pill.get()).empty());
    // Nothing in the table names a callback the windows lack.
    std::set<std::string> declared(main_names.begin(), main_names.end());
    declared.insert(pill_names.begin(), pill_names.end());
    for (const auto& r : table) EXPECT_TRUE(declared.count(r.name)) << r.name;
}

TEST(UiWiring, SwitchesStoreSaveAndPassOn) {
    Fixture f;
    ASSERT_TRUE(f.main);
    qorv_ui::install_callbacks(f.wiring, CallbackBatch::Ui);

    // Each callback is invoked by name with the argument type the window declares. Results are
    // read straight after the call with no event processing between, so the handlers have to
    // finish their work within it.
    QMetaObject::invokeMethod(f.main.get(), "mic_ready_toggled", Q_ARG(bool, false));
    QMetaObject::invokeMethod(f.main.get(), "mic_ready_toggled", Q_ARG(bool, true));
    EXPECT_EQ(f.mic_sent, (std::vector<bool>{false, true}));
    EXPECT_TRUE(f.state->settings.lock()->mic_ready);
    // One save per call, even though the second only flips the switch again.
    EXPECT_EQ(f.saves, 2);

    // The switch has to reach three places: the network layer, the stored settings and the
    // window's own property.
    QMetaObject::invokeMethod(f.main.get(), "offline_toggled", Q_ARG(bool, true));
    EXPECT_TRUE(qorv::http::offline());
    EXPECT_TRUE(f.state->settings.lock()->offline);
    EXPECT_TRUE(f.main->property("offline").toBool());
    // Switching back is also cleanup: the network layer's flag lives in qorv::http and not in the
    // fixture, so left on it would carry over into later tests.
    QMetaObject::invokeMethod(f.main.get(), "offline_toggled", Q_ARG(bool, false));
    EXPECT_FALSE(qorv::http::offline());
    EXPECT_FALSE(f.state->settings.lock()->offline);

    // Starts from whatever theme the window has, so the test does not depend on the default, and
    // ends on that same theme.
    bool dark = f.main->property("dark").toBool();
    QMetaObject::invokeMethod(f.main.get(), "theme_toggled", Q_ARG(bool, !dark));
    EXPECT_EQ(f.main->property("dark").toBool(), !dark);
    EXPECT_EQ(f.state->settings.lock()->dark, !dark);
    QMetaObject::invokeMethod(f.main.get(), "theme_toggled", Q_ARG(bool, dark));
    EXPECT_EQ(f.state->settings.lock()->dark, dark);

    QMetaObject::invokeMethod(f.main.get(), "dictate_mode_changed", Q_ARG(int, 2));
    EXPECT_EQ(f.state->settings.lock()->dictate_mode, 2);
    // Running total: 2 for the microphone, 2 for offline, 2 for the theme and 1 for the mode make
    // 7. A new saving call above this line changes the number.
    EXPECT_EQ(f.saves, 7);

    QMetaObject::invokeMethod(f.pill.get(), "pill_cancel_clicked");
    EXPECT_EQ(f.cancels, 1);
    // The volume is kept to two decimals, so 1.234 becomes 1.23 in the settings and on the main
    // window, although the call came from the pill. The setting is a float, and 1.23 passed
    // through a float is not exactly the double 1.23, hence the small tolerance on the property.
    QMetaObject::invokeMethod(f.pill.get(), "pill_volume_changed", Q_ARG(double, 1.234));
    EXPECT_FLOAT_EQ(f.state->settings.lock()->reader.volume, 1.23f);
    EXPECT_NEAR(f.main->property("reader_volume").toDouble(), 1.23, 1e-6);
}

TEST(Workers, LateAnswersForAStaleKeyChangeNothing) {
    Fixture f;
    ASSERT_TRUE(f.main);
    // Opened before any worker starts, so that the lines they log are caught for the check after
    // the loop.
    testutil::LogCapture log;
    WeakWindow main = f.wiring.main;

    // The end of a playback clears the mark only while no later playback or stop took it.
    struct Row {
        const char* name;
        bool later_play;  // another entry started before the answer arrives
        bool stopped;     // the stop was pressed meanwhile, then the mark set by hand
        // Expected playing mark once the answer has been handled: the index of an entry, or -1 for
        // none.
        int expect;
    };
    for (const Row& row :
         {Row{"latest playback", false, false, -1}, Row{"a later playback", true, false, 1},
          Row{"stopped meanwhile", false, true, 0}}) {
        SCOPED_TRACE(row.name);
        qorv_ui::HistoryListModel* rows = qorv_ui::history_model(f.main.get());
        rows->replace(std::vector<qorv::HistoryRow>(2), {0, 1}, {{1, "a"}, {2, "b"}});
        // The returned key names this one playback and goes to the worker below. A later
        // start_playing or a stop makes it stale, and a stale key must not clear the mark.
        const std::uint64_t play = rows->start_playing(0);
        f.main->setProperty(qorv_ui::kPlayingEntry, 0);
        if (row.later_play) {
            rows->start_playing(1);
            f.main->setProperty(qorv_ui::kPlayingEntry, 1);
        }
        if (row.stopped) {
            qorv_ui::on_stop_playback({.main = main, .state = f.state});
            // Putting the mark back to 0 gives the stale answer something to clear. A worker that
            // ignored its key would leave -1 here instead of 0.
            f.main->setProperty(qorv_ui::kPlayingEntry, 0);
        }
        // The file does not exist, so the playback ends at once with a read error and no sound is
        // needed to reach the end-of-playback step.
        std::thread t(qorv_ui::play_recording_thread, f.dir / "missing-recording.wav", play,
                      f.state, main, qorv_ui::WeakWindow{});
        t.join();
        // The worker's answer reaches the window through the event loop, which join does not run.
        // Without this wait the stale rows would pass merely because no answer had arrived yet.
        QTest::qWait(20);
        EXPECT_EQ(f.main->property(qorv_ui::kPlayingEntry).toInt(), row.expect);
    }
    // Shows that the worker got as far as opening the recording, so the marks above were not left
    // alone simply because nothing ran.
    EXPECT_TRUE(log.any_contains("wav: "));

    // The model list of a provider no longer edited is dropped.
    qorv::Provider p{.id = "builtin", .name = "Wbudowany", .kind = "openai"};
    // The worker is always asked about provider 1. With 2 being edited its answer is stale and the
    // status stays "before"; with 1 being edited the failure text replaces it. The second case
    // also shows that an answer does come within the wait.
    for (const auto& [edited, expect_text] : {std::pair{2, false}, std::pair{1, true}}) {
        SCOPED_TRACE(edited);
        f.main->setProperty(qorv_ui::kProviderModelsStatus, QStringLiteral("before"));
        f.main->setProperty(qorv_ui::kEditedProvider, edited);
        std::thread t(qorv_ui::fetch_provider_models_thread, p, 1, f.state, main,
                      qorv::KeyLookup{});
        t.join();
        QTest::qWait(20);
        QString status = f.main->property(qorv_ui::kProviderModelsStatus).toString();
        if (expect_text)
            EXPECT_TRUE(status.startsWith(QString::fromUtf8("Nie pobrałem listy: ")))
                << status.toStdString();
        else
            EXPECT_EQ(status, QStringLiteral("before"));
    }
}

using S = qorv_ui::UpdateActions::State;

TEST(Workers, UpdateCheckResults) {
    Fixture f;
    ASSERT_TRUE(f.main);
    WeakWindow main = f.wiring.main;
    // Has a leading v and is still recognised as newer, while the plain 0.4.6 below counts as
    // nothing new.
    auto newer = [] {
        qorv::Latest l;
        l.version = "v0.4.7";
        l.notes = {"a", "b"};
        return qorv::Result<qorv::Latest>(l);
    };
    auto same = [] {
        qorv::Latest l;
        l.version = "0.4.6";
        return qorv::Result<qorv::Latest>(l);
    };
    auto failed = [] { return qorv::Result<qorv::Latest>(qorv::Error("no route")); };
    struct Row {
        const char* name;
        S before;
        qorv::Result<qorv::Latest> result;
        // True for the automatic check, which must not disturb the user: its failure changes
        // nothing, and "nothing new" is shown only if a user's check is on screen waiting for an
        // answer.
        bool quiet;
        S after;
        const char* text;  // null: unchanged
    };
    const Row rows[] = {
        {"user check fails", S::Checking, failed(), false, S::Failed,
         "Nie udało się sprawdzić aktualizacji. Sprawdź internet i spróbuj później."},
        {"silent check fails", S::Idle, failed(), true, S::Idle, nullptr},
        {"silent check, nothing new, idle", S::Idle, same(), true, S::Idle, nullptr},
        {"silent check, nothing new, while a user check shows", S::Checking, same(), true,
         S::Current, "Masz najnowszą wersję."},
        {"user check, nothing new", S::Checking, same(), false, S::Current,
         "Masz najnowszą wersję."},
        {"silent check finds a newer one", S::Idle, newer(), true, S::Newer,
         "Co nowego:\n• a\n• b"},
        {"installing: dropped", S::Installing, newer(), false, S::Installing, nullptr},
    };
    qorv_ui::UpdateActions* update = qorv_ui::update_actions(main);
    ASSERT_NE(update, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        update->set_state(row.before);
        // A marker set after the state, so rows with a null text can tell an untouched message
        // from one that was written again.
        update->set_message(QStringLiteral("unchanged"));
        update->apply_check_result(row.result, row.quiet);
        EXPECT_EQ(update->state(), row.after);
        EXPECT_EQ(update->message().toStdString(), row.text ? row.text : "unchanged");
    }
    // The release offered by the sixth row is still pending, because the last row, in the middle
    // of an install, leaves everything in place.
    EXPECT_EQ(update->version(), QStringLiteral("v0.4.7"));
    EXPECT_TRUE(update->has_pending());
    // An unknown total of 0 gives 0 and not a division by zero, 5 of 10 gives 0.5, and 15 of 10 is
    // held at 1 so the bar cannot overrun.
    EXPECT_FLOAT_EQ(qorv_ui::update_fraction(5, 0), 0.0f);
    EXPECT_FLOAT_EQ(qorv_ui::update_fraction(5, 10), 0.5f);
    EXPECT_FLOAT_EQ(qorv_ui::update_fraction(15, 10), 1.0f);
    // Polish plurals: 1 takes "model", numbers ending in 2 to 4 take "modele" except 12 to 14, and
    // the rest take "modeli". So 22 and 12 differ although both end in 2.
    EXPECT_EQ(qorv_ui::polish_model_count(1), "1 model");
    EXPECT_EQ(qorv_ui::polish_model_count(22), "22 modele");
    EXPECT_EQ(qorv_ui::polish_model_count(12), "12 modeli");
    EXPECT_EQ(qorv_ui::polish_model_count(0), "0 modeli");
}

// A release that did not start on this computer shows its reason at start; no check offers it
// again, and the reason stays until another release is offered.
TEST(Workers, AReleaseThatDidNotStartHereIsNotOfferedAgain) {
    Fixture f;
    ASSERT_TRUE(f.main);
    WeakWindow main = f.wiring.main;
    testutil::TempDir data;
    // Writes the record that show_restart_failure reads back. The whole test rests on it, so a
    // failed write stops here.
    ASSERT_TRUE(qorv::remember_failed_update(data.path(), {"0.5.0", "zamknęła się"}));
    const std::string reason = "Wersja 0.5.0 nie uruchomiła się na tym komputerze: zamknęła się";
    qorv_ui::UpdateActions* update = qorv_ui::update_actions(main);
    ASSERT_NE(update, nullptr);
    update->set_state(S::Idle);
    // A later start says it on the settings page only; the start taken back from that version
    // says it on the start page too.
    update->show_restart_failure(data.path(), false);
    EXPECT_EQ(update->state(), S::Failed);
    EXPECT_EQ(update->message().toStdString(), reason);
    // With false the reason goes to the message only; the notice is filled by the call with true
    // below.
    EXPECT_EQ(update->failure_notice().toStdString(), "");
    update->show_restart_failure(data.path(), true);
    EXPECT_EQ(update->failure_notice().toStdString(), reason);

    auto release = [](const char* version) {
        qorv::Latest l;
        l.version = version;
        l.notes = {"Szybciej"};
        return qorv::Result<qorv::Latest>(l);
    };
    struct Row {
        const char* name;
        S before;
        const char* version;
        bool quiet;
        S after;
        std::string text;
    };
    // The rows share one UpdateActions and run in order: the last one needs the 0.5.1 offer left
    // by the row before it. The record says 0.5.0, and "v0.5.0" has to match it too.
    const Row rows[] = {
        {"the automatic check finds it", S::Failed, "0.5.0", true, S::Failed, reason},
        {"written with a v", S::Failed, "v0.5.0", true, S::Failed, reason},
        {"the user's check finds it", S::Checking, "0.5.0", false, S::Failed, reason},
        {"a silent check while the user's shows", S::Checking, "0.5.0", true, S::Failed, reason},
        {"a newer release is offered", S::Failed, "0.5.1", true, S::Newer,
         "Co nowego:\n• Szybciej"},
        {"and the failed one is still not", S::Newer, "0.5.0", true, S::Newer,
         "Co nowego:\n• Szybciej"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        update->set_state(row.before);
        // A row that starts from Newer keeps the text of the previous row, which proves that the
        // refused 0.5.0 did not overwrite the standing offer.
        if (row.before != S::Newer) update->set_message(QString::fromStdString(reason));
        update->apply_check_result(release(row.version), row.quiet);
        EXPECT_EQ(update->state(), row.after);
        EXPECT_EQ(update->message().toStdString(), row.text);
    }
    EXPECT_EQ(update->version(), QStringLiteral("0.5.1"));
    // The record goes once this program is as new: then nothing is shown or held back.
    testutil::TempDir none;
    // An empty directory holds no record, so this call also drops the version held back in memory,
    // and 0.5.0 can be offered again.
    update->show_restart_failure(none.path(), true);
    // The rows above ended in Newer, so going back to Idle makes sure the Newer below comes from
    // this check.
    update->set_state(S::Idle);
    update->apply_check_result(release("0.5.0"), true);
    EXPECT_EQ(update->state(), S::Newer);
}

TEST(Workers, GpuButtonStartsOrStops) {
    Fixture f;
    ASSERT_TRUE(f.main);
    // While an install runs, the button only asks it to stop.
    f.state->catalog_status.lock()->insert_or_assign("gpu", qorv::CatalogStatus{});
    // An entry under "gpu" in catalog_status is what marks a running install. The press then adds
    // "gpu" to cancelled_downloads and starts nothing, so the busy property stays false.
    qorv_ui::on_install_gpu_pack(f.wiring.main, f.state);
    EXPECT_EQ(f.state->cancelled_downloads.lock()->count("gpu"), 1u);
    EXPECT_FALSE(f.main->property("gpu_pack_busy").toBool());
    // Both entries have to go: the first would make the next press a stop again, and the second is
    // the request to cancel.
    f.state->catalog_status.lock()->erase("gpu");
    f.state->cancelled_downloads.lock()->erase("gpu");

    // A start, offline so it fails without the network: busy, then the final text.
    qorv::http::set_offline(true);
    qorv_ui::on_install_gpu_pack(f.wiring.main, f.state);
    // (The run's status entry may already be gone: offline, the worker ends at once.)
    EXPECT_TRUE(f.main->property("gpu_pack_busy").toBool());
    // The worker ends on its own thread and busy is cleared through the event loop, so this keeps
    // processing events until then, up to the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.main->property("gpu_pack_busy").toBool(); },
                                testutil::kPatienceMs));
    // Comes only after the run has finished, so no part of it can reach the network. The flag is
    // not part of the fixture and has to be reset by hand.
    qorv::http::set_offline(false);
    EXPECT_EQ(f.main->property("gpu_status_text").toString().toStdString(),
              "Nie udało się: Tryb offline blokuje połączenia (Modele).");
    // A leftover entry would turn the next press into a stop request instead of a new start.
    EXPECT_EQ(f.state->catalog_status.lock()->count("gpu"), 0u);
}

TEST(Workers, CatalogCheckOfflineAndOnline) {
    Fixture f;
    ASSERT_TRUE(f.main);
    int fetches = 0, rescans = 0;
    auto fetch = [&fetches] {
        ++fetches;
        qorv::Item one;
        one.id = "fetched-item";
        return std::vector<qorv::Item>{one};
    };
    auto rescan = [&rescans](const WeakWindow&, const qorv_ui::State&) { ++rescans; };

    // Only the setting is changed here, not the flag in qorv::http, so it is the setting that has
    // to keep fetch from being called.
    f.state->settings.lock()->offline = true;
    // Joining at once keeps the counters, which the lambdas hold by reference, alive for the whole
    // run.
    std::thread(qorv_ui::refresh_catalog_thread, f.state, f.wiring.main, fetch, rescan).join();
    QTest::qWait(20);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(f.main->property("catalog_status").toString().toStdString(),
              "tryb offline · lista wbudowana");
    EXPECT_EQ(f.state->catalog.lock()->size(), qorv::builtin_catalog().size());

    f.state->settings.lock()->offline = false;
    std::thread(qorv_ui::refresh_catalog_thread, f.state, f.wiring.main, fetch, rescan).join();
    QTest::qWait(20);
    EXPECT_EQ(fetches, 1);
    // One rescan per run: the offline run does it too, although it fetched nothing.
    EXPECT_EQ(rescans, 2);
    // Asserted and not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(f.state->catalog.lock()->size(), 1u);
    EXPECT_EQ(f.state->catalog.lock()->front().id, "fetched-item");
    // The time of day varies, so only the start is compared. The exact form is checked below with
    // a fixed 9:05, which must come out padded as "09:05".
    EXPECT_TRUE(f.main->property("catalog_status").toString().startsWith("sprawdzono "));
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(qorv_ui::catalog_checked_text(false, t), "sprawdzono 09:05");
}

// A feed that fell back to the built-in list says why on the check line, at start-up as well as
// after "Sprawdź teraz"; a feed that was taken leaves the start-up's line as it was.
TEST(Workers, AFallbackSaysWhyOnTheCheckLine) {
    Fixture f;
    ASSERT_TRUE(f.main);
    auto rescan = [](const WeakWindow&, const qorv_ui::State&) {};
    // A feed that was turned down: the built-in list together with the reason in problem.
    auto refused = [] {
        qorv::CatalogFetch got(qorv::builtin_catalog());
        got.problem = "zastrzeżona nazwa „asr”";
        return got;
    };
    auto taken = [] { return qorv::CatalogFetch(std::vector<qorv::Item>(1)); };
    // Runs the events the finished worker has posted before reading the property; without that it
    // would still show the old text.
    auto line = [&] {
        QCoreApplication::processEvents();
        return f.main->property("catalog_status").toString().toStdString();
    };
    std::thread(qorv_ui::startup_catalog_thread, f.state, f.wiring.main, taken, rescan).join();
    EXPECT_EQ(line(), "");
    EXPECT_EQ(f.state->catalog.lock()->size(), 1u);
    std::thread(qorv_ui::startup_catalog_thread, f.state, f.wiring.main, refused, rescan).join();
    EXPECT_EQ(line(), "zastrzeżona nazwa „asr” · lista wbudowana");
    // The built-in list also replaces the single item that the accepted feed had put in the
    // catalog.
    EXPECT_EQ(f.state->catalog.lock()->size(), qorv::builtin_catalog().size());
    // Cleared so that the same text below must come from the refresh and is not left over from the
    // start-up run.
    f.main->setProperty("catalog_status", "");
    std::thread(qorv_ui::refresh_catalog_thread, f.state, f.wiring.main, refused, rescan).join();
    EXPECT_EQ(line(), "zastrzeżona nazwa „asr” · lista wbudowana");
}

TEST(Workers, ProviderTestFailuresByKind) {
    Fixture f;
    ASSERT_TRUE(f.main);
    struct Row {
        const char* name;
        bool local;
        qorv::ProviderState state;
        const char* message_start;
    };
    for (const Row& row :
         {Row{"local provider not running", true, qorv::ProviderState::Unknown,
              "Ollama ani LM Studio"},
          Row{"remote provider failing", false, qorv::ProviderState::Failed, "nie ma jeszcze"}}) {
        SCOPED_TRACE(row.name);
        int refreshed = 0;
        qorv::Provider p{
            .id = "builtin", .name = "Wbudowany", .kind = "openai", .local = row.local};
        // Called directly on the test's own thread despite its name, so the stored status and the
        // refresh count are ready as soon as it returns.
        qorv_ui::test_provider_thread(
            p, f.state, f.wiring.main, {}, f.wiring.save,
            [&](const WeakWindow&, const qorv_ui::State&) { ++refreshed; });
        // Copies the entry, so the checks below do not hold the lock; at() throws if no status was
        // stored for this provider.
        auto status = f.state->provider_status.lock()->at("builtin");
        EXPECT_EQ(status.state, row.state);
        // rfind from position 0 can match only at the very start, so this tests the beginning of
        // the message and leaves the rest free.
        EXPECT_EQ(status.message.rfind(row.message_start, 0), 0u) << status.message;
        EXPECT_EQ(refreshed, 1);
    }
}

}  // namespace
