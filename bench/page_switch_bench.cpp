// From a click on a sidebar item to the first frame that shows the page, for each page of the
// main window in a typical state (the history with 10,000 entries), against one frame of the
// same window when nothing changes. The welcome screen has no sidebar item: it is reached by
// setting current_page to 8, and left the same way. Each switch starts from the dashboard (the
// dashboard's from the dictionary), so every figure is one page built and drawn, one dropped.
// Offscreen, software renderer:
//   QT_QPA_PLATFORM=offscreen target/bench/page_switch_bench
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSignalSpy>

#include "bridge/root_windows.h"
#include "page_fixture.h"

namespace {

constexpr int kDashboard = 0;
constexpr int kWelcome = 8;

std::vector<qorv::Entry> typical_history(std::size_t n) {
    std::vector<qorv::Entry> v;
    v.reserve(n);
    const std::int64_t now = std::time(nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        qorv::Entry e;
        e.at = now - std::int64_t(i) * 900;  // four an hour, some 100 days back
        e.raw = "no to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie umowy";
        e.text = "No to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie „umowy”.";
        e.fixes = i % 3;
        e.audio_secs = 4.25f + float(i % 7);
        e.asr_ms = 300 + i % 200;
        e.mode = i % 2 ? "Surowy" : "Notatka";
        v.push_back(std::move(e));
    }
    return v;
}

// The one window every case uses: building it once keeps the figures about the switch.
pagetest::PageFixture& fixture() {
    static auto* f =
        new pagetest::PageFixture({.page = kDashboard, .inputs = [](qorv::AppStateInputs& in) {
                                       in.history = typical_history(10000);
                                   }});
    return *f;
}

QQuickItem* sidebar_item(pagetest::PageFixture& f, int page) {
    static const char* labels[] = {"Pulpit", "Historia", "Słownik",    "Tryby",
                                   "Varnel", "Modele",   "Ustawienia", "Katalog"};
    for (QQuickItem* item : f.items("nav_item"))
        if (item->property("label").toString() == QString::fromUtf8(labels[page])) return item;
    return nullptr;
}

// Milliseconds from the change `go` makes to the next frame the window has drawn.
double to_next_frame(pagetest::PageFixture& f, const std::function<void()>& go) {
    QSignalSpy swapped(f.main, &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    go();
    if (!swapped.count() && !swapped.wait(5000)) return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

void go_to(pagetest::PageFixture& f, int page) {
    if (page == kWelcome || f.main->property("current_page").toInt() == kWelcome) {
        f.main->setProperty("current_page", page);
    } else if (QQuickItem* item = sidebar_item(f, page)) {
        f.click(item);
    }
}

void BM_PageSwitch(benchmark::State& state) {
    auto& f = fixture();
    const int page = int(state.range(0));
    if (f.main->property("current_page").toInt() == kWelcome) {  // the sidebar is back
        f.main->setProperty("current_page", kDashboard);
        f.settle();
    }
    if (page != kWelcome && !sidebar_item(f, page)) {
        state.SkipWithError("no sidebar item for the page");
        return;
    }
    const int from = page == kDashboard ? 2 : kDashboard;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        to_next_frame(f, [&] { go_to(f, from); });
        f.settle();
        state.ResumeTiming();
        const double ms = to_next_frame(f, [&] { go_to(f, page); });
        state.PauseTiming();
        if (ms < 0 || f.main->property("current_page").toInt() != page) {
            state.SkipWithError("the page did not show");
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        f.settle();
        state.ResumeTiming();
    }
    state.SetLabel(pagetest::kPageNames[page]);
    // One frame of the same window with nothing new to build: what a switch is measured against.
    std::vector<double> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(to_next_frame(f, [&] { f.main->update(); }));
    std::sort(frames.begin(), frames.end());
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
    state.counters["bare_frame_ms"] = frames[frames.size() / 2];
}
BENCHMARK(BM_PageSwitch)
    ->DenseRange(1, 8)
    ->Arg(kDashboard)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qmltest::app();                   // the application before any window
    qorv_ui::choose_renderer(false);  // the program's default: the software renderer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
