#pragma once
// The one fixture of the page tests: main_window and pill_window from one engine, an AppState on
// a temporary data folder, the whole callback table bound as the program binds it, the page
// models built by the real refresh steps (or a test's own in their place), and the main window
// shown offscreen on one page. Input goes through QTest as real mouse and key events. A screen
// reader's test shows it on a private desktop instead and reads it from another process
// (`screen_reader()`, atspi_fixture.h).
//
// How a page test uses it (the first line of the test file says "// needs: qml ui"):
//
//   #include "page_fixture.h"
//
//   TEST(DictionaryPage, AddedWordIsSaved) {
//       pagetest::PageFixture f({.page = 2,
//                                .width = 1100,
//                                .inputs = [](qorv::AppStateInputs& in) {
//                                    in.settings.dictionary.words = {"Dokploy"};
//                                }});
//       ASSERT_TRUE(f.ready());
//       auto added = f.spy("add_word");             // a QSignalSpy on a main_window signal
//       f.click(f.item("dictionary_word_field"));   // objectNames as the pages give them
//       f.type("Kubernetes");
//       f.key(Qt::Key_Return);
//       EXPECT_EQ(added->count(), 1);
//       EXPECT_EQ(f.saved_settings().dictionary.words.front(), "Kubernetes");
//       EXPECT_EQ(f.texts("dictionary_words", "word").front(), "Kubernetes");
//   }
//
// `.steps` replaces start-up steps before the callbacks are bound, e.g. to count rebuilds:
//   .steps = [&](qorv_ui::StartupSteps& s) { s.spawn_asr_load = [&](auto&, auto&) { ++loads; }; }
// The speech-model load, the hotkey bindings and every other step that is no page-model rebuild
// stay stand-ins unless a test sets them. The controller commands land in `f.commands`, API keys
// in the memory store `f.keys`; the dictionary's file dialog answers `f.dictionary_file`.
// Handlers that call something slow (the key store, the dictionary file, the autostart entry,
// deleting a model) answer from a worker: wait for their outcome with `f.wait_until(…)`.
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/catalog_actions.h"
#include "actions/modes_actions.h"
#include "actions/page_actions.h"
#include "actions/settings_actions.h"
#include "actions/wiring.h"
#include "atspi_fixture.h"
#include "catalog/catalog.h"
#include "net/http.h"
#include "platform/memory_credential_store.h"
#include "records/history.h"
#include "root_util.h"
#include "test_util.h"
#include "window_rows.h"

namespace pagetest {

namespace fs = std::filesystem;
using qorv_ui::State;
using qorv_ui::WeakWindow;

// The objectName of the page each value of current_page shows (8: the welcome screen).
inline constexpr const char* kPageNames[] = {"dashboard_page", "history_page", "dictionary_page",
                                             "modes_page",     "reader_page",  "models_page",
                                             "settings_page",  "catalog_page", "onboarding_page"};

struct PageSetup {
    int page = 0;  // current_page once shown
    int width = 1240;
    int height = 820;
    // Adjusts what the state is made from: default settings, no history, the built-in catalog.
    std::function<void(qorv::AppStateInputs&)> inputs;
    // Puts a test's own steps in place before the callbacks are bound.
    std::function<void(qorv_ui::StartupSteps&)> steps;
    bool show = true;  // false: the window stays hidden and no page is set
    // The key store the handlers use in place of the memory store `keys` (e.g. the real one).
    std::shared_ptr<platform::CredentialStore> credentials;
};

class PageFixture {
  public:
    testutil::TempDir dir;  // the data folder: settings.json, history.json, models/
    qmltest::RootWindows roots;
    QQuickWindow* main = roots.main.get();
    QQuickWindow* pill = roots.pill.get();
    State state;
    qorv_ui::Wiring wiring;
    std::vector<std::string> commands;  // what reached the controller: "cancel", "mic_ready 1", …
    // The API keys the handlers store and read.
    std::shared_ptr<platform::MemoryCredentialStore> keys =
        std::make_shared<platform::MemoryCredentialStore>();
    // The dictionary page's file dialog: its answer (none: cancelled) and what it was asked,
    // true for the save dialog.
    std::optional<fs::path> dictionary_file;
    std::vector<bool> dictionary_dialogs;

    explicit PageFixture(PageSetup setup = {}) {
        qorv_ui::open_ui_context();
        if (!main || !pill) return;
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = qorv::default_settings();
        in.catalog = qorv::builtin_catalog();
        if (setup.inputs) setup.inputs(in);
        state = qorv::make_app_state(std::move(in));
        qorv::http::set_offline(state->settings.lock()->offline);

        wiring.main = WeakWindow(main);
        wiring.pill = WeakWindow(pill);
        wiring.state = state;
        wiring.port = recording_port();
        wiring.save = qmltest::saver_into(dir.path());
        wiring.data_dir = dir.path();
        wiring.steps = qorv_ui::page_model_steps(dir.path());
        if (setup.steps) setup.steps(wiring.steps);
        wiring.pick_dictionary_file = [this](bool export_file) {
            dictionary_dialogs.push_back(export_file);
            return dictionary_file;
        };
        wiring.credentials = setup.credentials ? setup.credentials : keys;
        start_values();
        for (auto batch : {qorv_ui::CallbackBatch::Welcome, qorv_ui::CallbackBatch::Ui,
                           qorv_ui::CallbackBatch::Updates})
            qorv_ui::install_callbacks(wiring, batch);
        settle();
        if (setup.show) show(setup.page, setup.width, setup.height);
        // As in the program, the catalog watch begins from the page the window holds.
        catalog_watch = qorv_ui::start_catalog_category_watch(wiring);
    }
    ~PageFixture() { qorv::http::set_offline(false); }
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    bool ready() const { return main && pill && state; }

    // Shows the main window at the size given on `page` and waits until it has drawn.
    void show(int page, int width = 1240, int height = 820) {
        main->resize(width, height);
        main->setProperty("current_page", page);
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
        // The pointer starts in the bottom right corner, away from the items under test.
        QTest::mouseMove(main, QPoint(width - 1, height - 1));
        settle();
    }
    void set_page(int page) {
        main->setProperty("current_page", page);
        settle();
    }
    // The page that current_page shows, if any.
    QQuickItem* page() {
        const int p = main->property("current_page").toInt();
        return p >= 0 && p <= 8 ? item(kPageNames[p]) : nullptr;
    }
    // Runs the rebuilds of every page model again, as a change in the logic would.
    void refresh() {
        wiring.steps.refresh_dashboard(wiring.main, state);
        wiring.steps.refresh_model_choices(wiring.main, state);
        wiring.steps.scan_installed_models(wiring.main, state);
        settle();
    }

    // Posted closures, dropped parts and the layouts. The parts the last events dropped go and
    // the layout runs after them, so a test looks at the tree those events left, laid out.
    void settle(int ms = 0) {
        qmltest::Harness::settle(ms);
        lay_out();
        qmltest::Harness::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lay_out();
    }
    // Runs the UI loop until `done` holds or the time is up; the answer is `done()`.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = testutil::kPatience) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) settle(5);
        return done();
    }

    // The catalog tab watch rescans the rows from the catalog: a test that sets the rows itself
    // ends it first, and lets a scan already on its way land before.
    void own_catalog_rows() {
        delete catalog_watch.data();
        settle();
    }
    // Runs the UI loop until the catalog watch has looked at the window's last change.
    bool wait_for_catalog_watch() {
        if (!catalog_watch) return false;
        settle();
        return true;
    }

    QQuickItem* item(const char* name) { return qmltest::find_item(main->contentItem(), name); }
    QList<QQuickItem*> items(const char* name) {
        return qmltest::find_all(main->contentItem(), name);
    }

    // Real input on the main window.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        click_at(target, QPointF(target->width() / 2, target->height() / 2));
    }
    void click_at(QQuickItem* target, QPointF local) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(main, Qt::LeftButton, {}, target->mapToScene(local).toPoint());
        settle();
    }
    // A double click at `target`'s centre, its second press half the system's double-click time
    // after the first in the events' own time, so a busy machine cannot pull the two apart.
    // `came`, when given, is what the first click brings under the pointer: the second click
    // waits for it, landing on the window the first one changed. Without it the second click
    // comes before the window has handled anything the first one posted. Returns the point.
    QPoint double_click(QQuickItem* target, const std::function<bool()>& came = {}) {
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        const QPoint at = qmltest::centre(target);
        if (!came) {
            QTest::mouseDClick(main, Qt::LeftButton, {}, at);
            settle();
            return at;
        }
        QTest::mouseClick(main, Qt::LeftButton, {}, at);
        EXPECT_TRUE(wait_until(came)) << "the first click brought nothing under the pointer";
        // QTest puts its clock past any double-click time after each release; set it back.
        const int gap = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2;
        QTest::lastMouseTimestamp += gap - QTest::mouseDoubleClickInterval;
        QTest::mouseClick(main, Qt::LeftButton, {}, at);
        settle();
        return at;
    }
    void hover(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseMove(main, qmltest::centre(target));
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(main, k, mods);
        settle();
    }
    // Types text into the item that has the focus, one key press per character.
    void type(const QString& text) {
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, main, ch == ' ' ? Qt::Key_Space : Qt::Key_A,
                                QString(ch), Qt::NoModifier);
        settle();
    }

    // A spy on the main_window signal `name` (a callback such as "add_word" or a notifier such as
    // "current_pageChanged").
    std::unique_ptr<QSignalSpy> spy(const char* name) {
        const QMetaObject* meta = main->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && m.name() == name)
                return std::make_unique<QSignalSpy>(main, m);
        }
        ADD_FAILURE() << "main_window has no signal " << name;
        return nullptr;
    }

    // Every callback main_window sends from now on (its own signals, not the property
    // notifiers), so a test can tell that a click did one thing and nothing else.
    class Calls {
      public:
        explicit Calls(QObject* window) {
            const QMetaObject* meta = window->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                QMetaMethod m = meta->method(i);
                if (m.methodType() != QMetaMethod::Signal || m.name().endsWith("Changed")) continue;
                spies_.emplace_back(m.name().toStdString(),
                                    std::make_unique<QSignalSpy>(window, m));
            }
        }
        // The callbacks sent, each with how many times.
        std::map<std::string, int> counts() const {
            std::map<std::string, int> out;
            for (const auto& [name, spy] : spies_)
                if (spy->count() > 0) out[name] = int(spy->count());
            return out;
        }

      private:
        std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies_;
    };
    std::unique_ptr<Calls> calls() { return std::make_unique<Calls>(main); }

    // What the handlers wrote into the data folder.
    bool has_file(const char* name) { return fs::exists(dir / name); }
    qorv::Settings saved_settings() { return qmltest::saved_settings(dir.path()); }
    std::vector<qorv::Entry> saved_history() {
        auto parsed = qorv::deserialize_history(testutil::read_file(dir / "history.json"));
        EXPECT_TRUE(parsed.value) << "history.json unreadable";
        return parsed.value ? *parsed.value : std::vector<qorv::Entry>{};
    }

    // A screen reader on this window, reading it over AT-SPI from another process; the window
    // answers while the test waits. The test runs on a private desktop (atspi_fixture.h).
    std::unique_ptr<atspi::Reader> screen_reader() {
        return std::make_unique<atspi::Reader>([] {
            qmltest::Harness::settle();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }
    // Whether `reader`, listening for children added, hears of a line made later by a Loader:
    // the notice line is made again until it does (the program learns of the listener over the
    // bus first), a bounded wait. The notice is gone again afterwards.
    bool reader_hears_a_line_made_later(atspi::Reader& reader) {
        return reader_hears_a_line_made_later(reader, {"label", "Skrót zajęty"}, "capture_notice");
    }
    // The same with the line `line` that the window's text property `property` makes on the
    // page shown.
    bool reader_hears_a_line_made_later(atspi::Reader& reader, const atspi::Row& line,
                                        const char* property) {
        bool heard = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !heard && std::chrono::steady_clock::now() < until;) {
            main->setProperty(property, "");
            settle();
            main->setProperty(property, QString::fromStdString(line.name));
            settle();
            heard = atspi::added_to_tree(reader.events_until(
                                             [&](const std::vector<atspi::Event>& e) {
                                                 return atspi::added_to_tree(e, line);
                                             },
                                             std::chrono::seconds(5)),
                                         line);
        }
        main->setProperty(property, "");
        settle();
        return heard;
    }
    // A ("label", its text) row for every text shown under `root` (the page by default): what a
    // screen reader must find.
    std::vector<atspi::Row> shown_texts(QQuickItem* root = nullptr) {
        std::vector<atspi::Row> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            // An empty text says nothing: a screen reader must not meet it at all.
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
                out.push_back({"label", item->property("text").toString().toStdString()});
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        if (QQuickItem* start = root ? root : page()) walk(start);
        return out;
    }
    // How many text inputs are shown under `root` (the page by default), by the role a screen
    // reader must get for each: "password text" for a masked one, else "text". Their names are
    // in each page's own table.
    std::map<std::string, size_t> shown_inputs(QQuickItem* root = nullptr) {
        std::map<std::string, size_t> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
                const bool masked = item->property("echoMode").toInt() == 2;  // TextInput.Password
                ++out[masked ? "password text" : "text"];
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        if (QQuickItem* start = root ? root : page()) walk(start);
        return out;
    }

    // The window properties the pages read.
    std::string text(const char* property) { return qmltest::str(main->property(property)); }
    std::vector<std::string> texts(const char* list_property, const char* role) {
        return qmltest::list_texts(main, list_property, role);
    }

  private:
    QPointer<QObject> catalog_watch;

    // One walk lays out parents before their children: a positioner whose size follows a
    // nested one's needs a pass per level, as a frame's polish loop would give it.
    void lay_out() {
        for (int pass = 0; pass < 5; ++pass) qmltest::polish_all(main->contentItem());
    }
    qorv_ui::ControllerPort recording_port() {
        auto note = [this](std::string what) { commands.push_back(std::move(what)); };
        return {.cancel = [note] { note("cancel"); },
                .pill_action = [note] { note("pill_action"); },
                .toggle_pause = [note] { note("toggle_pause"); },
                .mic_ready = [note](bool on) { note(on ? "mic_ready 1" : "mic_ready 0"); },
                .read_key = [note] { note("read_key"); }};
    }
    // What start-up writes into the window before the first page models.
    void start_values() {
        {
            auto settings = state->settings.lock();
            main->setProperty("dark", settings->dark);
            qorv_ui::set_start_values(*main, *settings, wiring.steps, *state);
        }
        main->setProperty("autostart", wiring.steps.autostart_query());
        wiring.steps.refresh_dashboard(wiring.main, state);
        wiring.steps.refresh_model_choices(wiring.main, state);
        wiring.steps.scan_installed_models(wiring.main, state);
        wiring.steps.load_mode_into_editor(wiring.main, state, 0);
    }
};

}  // namespace pagetest
