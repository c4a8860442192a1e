// The history page on the real main window with the real handlers: the page's creation and one
// screen of scrolling at 100,000 rows against 1,000 (the list makes rows only for the screen, so
// both ratios should stay near 1), and one search keystroke until its rows are drawn at 100,000
// entries against 10,000 (each keystroke rebuilds the rows from the whole history, so near 10).
// Each figure is the median of several runs up to a rendered frame (grabWindow).
//   target/bench/history_screen_bench
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

#include "actions/page_actions.h"
#include "history_entries.h"
#include "actions/wiring.h"
#include "app/app_state.h"
#include "bridge/bridge.h"
#include "bridge/fonts.h"
#include "bridge/list_models.h"
#include "bridge/root_windows.h"
#include "records/settings.h"

namespace {

// The benchmarks' history, with a quarter of the entries rewritten by a language model.
std::vector<qorv::Entry> make_entries(std::size_t n) {
    std::vector<qorv::Entry> v = benchhistory::make_entries(n);
    for (std::size_t i = 1; i < n; i += 4) v[i].ai = "Gemini";
    return v;
}

QQuickItem* named(QQuickItem* root, const char* name) {
    if (root->objectName() == QLatin1String(name)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* f = named(child, name)) return f;
    return nullptr;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The windows with a history of `n` entries and every callback bound, as the program has them.
struct Scene {
    QTemporaryDir dir;
    qorv_ui::AppWindows windows;
    QQuickWindow* main = nullptr;
    qorv_ui::Wiring wiring;

    explicit Scene(std::size_t n) {
        auto made = qorv_ui::create_windows();
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().chain().c_str());
            return;
        }
        windows = std::move(*made);
        main = windows.main.get();
        const std::filesystem::path data = dir.path().toStdString();
        qorv::AppStateInputs in;
        in.base_dir = data;
        in.native_folder = data / "native";
        in.settings = qorv::default_settings();
        in.history = make_entries(n);
        wiring.main = qorv_ui::WeakWindow(main);
        wiring.state = qorv::make_app_state(std::move(in));
        wiring.save = [](const qorv::Settings&) { return qorv::ok_status(); };
        wiring.data_dir = data;
        wiring.steps = qorv_ui::unconnected_steps();
        qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Ui);
        qorv_ui::build_history_page({.main = wiring.main, .state = wiring.state, .data_dir = data});
        main->resize(1240, 820);
        main->setProperty("current_page", 0);
        main->show();
        (void)QTest::qWaitForWindowExposed(main);
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Milliseconds from `act` to a drawn frame once `done` holds. `stall` receives the longest
    // time the UI thread went without turning its event loop.
    double time(const std::function<void()>& act, const std::function<bool()>& done = {},
                double* stall = nullptr) {
        QElapsedTimer t, since_tick;
        double longest = 0;
        // A 1 ms timer: the longest gap between its ticks is the longest the loop was held.
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
            since_tick.restart();
        });
        t.start();
        since_tick.start();
        ticker.start();
        act();
        settle();
        while (done && !done() && t.elapsed() < 60000) settle();
        ticker.stop();
        longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
        (void)main->grabWindow();
        if (stall) *stall = longest;
        return double(t.nsecsElapsed()) / 1e6;
    }

    double creation() {
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i) {
            main->setProperty("current_page", 0);
            settle();
            (void)main->grabWindow();
            runs.push_back(time([&] { main->setProperty("current_page", 1); }));
        }
        return median(runs);
    }
    double scroll_screen() {
        QQuickItem* list = named(main->contentItem(), "history_list");
        if (!list) return -1;
        std::vector<double> runs;
        list->setProperty("contentY", 0);
        settle();
        for (int i = 0; i < 15; ++i)
            runs.push_back(time([&] {
                list->setProperty("contentY",
                                  list->property("contentY").toDouble() + list->height());
            }));
        return median(runs);
    }
    // A letter typed into the search field, and taken back, until their rows are shown; the
    // median time and the median longest stall of the UI thread.
    std::pair<double, double> keystroke() {
        QQuickItem* field = named(main->contentItem(), "history_search_field");
        auto* rows = qobject_cast<qorv_ui::HistoryListModel*>(
            main->property("history_rows").value<QObject*>());
        if (!field || !rows) return {-1, -1};
        // Rows change in place: the end of each rebuild is the model's own signal.
        int rebuilds = 0;
        QObject::connect(rows, &qorv_ui::HistoryListModel::replaced, [&rebuilds] { ++rebuilds; });
        QTest::mouseClick(main, Qt::LeftButton, {},
                          field->mapToScene(QPointF(field->width() / 2, 17)).toPoint());
        settle();
        std::vector<double> runs, stalls;
        auto key = [&](const std::function<void()>& press) {
            const int before = rebuilds;
            double stall = 0;
            runs.push_back(time(
                press, [&] { return rebuilds > before; }, &stall));
            stalls.push_back(stall);
        };
        for (int i = 0; i < 5; ++i) {
            key([&] {
                QTest::sendKeyEvent(QTest::Click, main, Qt::Key_K, QStringLiteral("k"),
                                    Qt::NoModifier);
            });
            key([&] { QTest::keyClick(main, Qt::Key_Backspace); });
        }
        QObject::disconnect(rows, &qorv_ui::HistoryListModel::replaced, nullptr, nullptr);
        return {median(runs), median(stalls)};
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qorv_ui::choose_renderer(false);
    QGuiApplication app(argc, argv);
    qorv_ui::open_ui_context();
    if (auto fonts = qorv_ui::prepare_fonts(); !fonts) {
        std::fprintf(stderr, "%s\n", fonts.error().chain().c_str());
        return 1;
    }
    struct Figures {
        double creation = 0, scroll = 0, keystroke = 0, stall = 0;
    };
    auto measure = [](std::size_t n) {
        Scene s(n);
        Figures f;
        if (!s.main) return f;
        f.creation = s.creation();
        f.scroll = s.scroll_screen();
        std::tie(f.keystroke, f.stall) = s.keystroke();
        return f;
    };
    const Figures small = measure(1000), middle = measure(10000), large = measure(100000);
    std::printf("page creation:    1,000 rows %.1f ms, 100,000 rows %.1f ms, ratio %.2f\n",
                small.creation, large.creation, large.creation / small.creation);
    std::printf("one screen down:  1,000 rows %.1f ms, 100,000 rows %.1f ms, ratio %.2f\n",
                small.scroll, large.scroll, large.scroll / small.scroll);
    std::printf("search keystroke: 10,000 entries %.1f ms, 100,000 entries %.1f ms, ratio %.2f\n",
                middle.keystroke, large.keystroke, large.keystroke / middle.keystroke);
    std::printf(
        "  longest UI-thread stall in it: 10,000 entries %.1f ms, 100,000 entries %.1f ms\n",
        middle.stall, large.stall);
    return 0;
}
