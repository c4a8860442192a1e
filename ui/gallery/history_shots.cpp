// The history page's screens for window_gallery: a real state on a temporary data folder with
// the real handlers bound, so the rows, the banner and the playing mark come from the logic.
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "actions/page_actions.h"
#include "actions/wiring.h"
#include "app/app_state.h"
#include "base/data_dir.h"
#include "audio/test_output.h"
#include "bridge/bridge.h"
#include "audio/wav.h"
#include "page_shots.h"
#include "records/settings.h"

namespace {

using qorv::Entry;

std::uint64_t now_secs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

// Noon `days` days ago plus `minutes`, so that every entry lands on its own local day.
std::uint64_t day_at(int days, int minutes) {
    std::time_t t = std::time_t(now_secs());
    std::tm local{};
    localtime_r(&t, &local);
    // The day may drop to zero or below; mktime carries it into the month before. On 2 March three
    // days back gives -1, which becomes 27 February in an ordinary year.
    local.tm_mday -= days;
    // The hour is fixed and the minutes come from the caller, so day_at(1, 30) is yesterday at
    // 9:30 local time.
    local.tm_hour = 9;
    local.tm_min = minutes;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applies on the target day. Keeping today's flag
    // would shift the hour across a clock change.
    local.tm_isdst = -1;
    return std::uint64_t(std::mktime(&local));
}

// The handlers bound on `main`, the rows built; a recording started plays until the end of the
// run (the test device's clock never moves).
void show_history(QQuickWindow& main, std::vector<Entry> history) {
    // Holds the temporary folder and the wiring on the heap, because the bound handlers go on
    // using them after this function returns.
    auto scene = std::make_unique<gallery::StateScene>();
    const std::filesystem::path dir = scene->dir.path().toStdString();
    std::filesystem::create_directories(qorv::recordings_dir(dir));
    // Only entries that name a recording get a file: 16000 zero samples, so silence. This must run
    // before the history is moved into the inputs below.
    for (const Entry& e : history)
        if (e.wav)
            (void)qorv::write_wav(qorv::recordings_dir(dir) / *e.wav,
                                  std::vector<float>(16000, 0.0f));
    qorv::AppStateInputs in;
    in.base_dir = dir;
    in.native_folder = dir / "native";
    in.settings = qorv::default_settings();
    in.settings.dark = main.property("dark").toBool();
    in.history = std::move(history);
    // Playback goes to a test device, so the playing scene needs no sound hardware.
    in.output_host = std::make_shared<audio::TestOutputHost>();
    qorv_ui::Wiring& w = scene->wiring;
    w.main = qorv_ui::WeakWindow(&main);
    w.state = qorv::make_app_state(std::move(in));
    // Reports success without writing anything, so changed settings stay in memory.
    w.save = [](const qorv::Settings&) { return qorv::ok_status(); };
    w.data_dir = dir;
    w.steps = qorv_ui::unconnected_steps();
    // The one step connected here to real work; the rest stay as unconnected_steps gives them. The
    // folder is captured by value because the closure outlives this function.
    w.steps.refresh_dashboard = [dir](const qorv_ui::WeakWindow& m, const qorv_ui::State& s) {
        qorv_ui::refresh_dashboard(qorv_ui::PageContext{.main = m, .state = s, .data_dir = dir});
    };
    qorv_ui::open_ui_context();
    qorv_ui::install_callbacks(w, qorv_ui::CallbackBatch::Ui);
    // Called directly for the first build of the rows, since no user action has triggered a
    // refresh yet.
    w.steps.refresh_dashboard(w.main, w.state);
    QTest::qWait(30);
    // Passes ownership on for the rest of the run. w refers into the scene, so nothing may use it
    // through this function's pointer afterwards.
    gallery::keep_scene(std::move(scene));
}

// A raw entry and an AI one today, a corrected one with its recording yesterday, a raw one three
// days ago.
std::vector<Entry> typical() {
    // Listed newest first: 9:42 and 9:17 today, then yesterday, then three days ago. The
    // correction scenes address row 0 and build on the text of the first entry, so a new entry in
    // front would change what they show.
    return {
        {.at = day_at(0, 42),
         .raw = "no to wysyłam jutro rano ofertę do klienta",
         .text = "no to wysyłam jutro rano ofertę do klienta",
         .audio_secs = 3.2f,
         .asr_ms = 410,
         .mode = "Surowy"},
        {.at = day_at(0, 17),
         .raw = "napisz do pana kowalskiego że spotkanie przesuwamy na czwartek godzina dziesiąta",
         .text = "Dzień dobry Panie Janie, uprzejmie informuję, że nasze spotkanie przesuwamy na "
                 "czwartek, godz. 10:00. Pozdrawiam serdecznie.",
         .audio_secs = 5.8f,
         .asr_ms = 620,
         .mode = "Mail do klienta",
         .ai = "Gemini"},
        {.at = day_at(1, 30),
         .raw = "wrzucam to na dok ploja i odpalam kubernetesa",
         .text = "wrzucam to na Dokploy i odpalam Kubernetes",
         .fixes = 2,
         .audio_secs = 4.1f,
         .asr_ms = 380,
         .wav = "wczoraj.wav",
         .mode = "Surowy"},
        {.at = day_at(3, 5),
         .raw = "kupić mleko chleb i kawę",
         .text = "kupić mleko chleb i kawę",
         .audio_secs = 1.9f,
         .asr_ms = 240,
         .wav = "notatka.wav"},
    };
}

void correct(QQuickWindow& main, int row, const char* text) {
    // Invoked by name, so the argument types must match the window's declaration exactly: an int
    // row and a QString text.
    QMetaObject::invokeMethod(&main, "correction_learned", Q_ARG(int, row),
                              Q_ARG(QString, QString::fromUtf8(text)));
    QTest::qWait(30);
}

const gallery::PageShots shots(
    "history", 1,
    {
        {"empty", [](QQuickWindow& main) { show_history(main, {}); }},
        {"no-match",
         [](QQuickWindow& main) {
             show_history(main, typical());
             main.setProperty("history_search", "faktura");
             // Setting the property fills in the search text; this call asks for the filtering
             // itself. None of the typical entries contains the word, so the expected row count is
             // 0.
             QMetaObject::invokeMethod(&main, "history_filter", Q_ARG(QString, "faktura"),
                                       Q_ARG(int, 0));
             // The rows are filtered on a worker.
             QObject* rows = main.property("history_rows").value<QObject*>();
             (void)QTest::qWaitFor([rows] { return rows->property("count").toInt() == 0; });
         }},
        {"typical", [](QQuickWindow& main) { show_history(main, typical()); },
         [](QQuickWindow& main) { gallery::click(main, "history_editor_part6"); }},
        {"banner",
         [](QQuickWindow& main) {
             show_history(main, typical());
             // Differs from the text of row 0 in its last word only, klienta becoming Kasi, which
             // makes a short correction.
             correct(main, 0, "no to wysyłam jutro rano ofertę do Kasi");
         }},
        {"banner-wrapped",
         [](QQuickWindow& main) {
             // Resized before the rows are built. Together with a correction that changes several
             // words, the narrower window leaves the banner less room.
             main.resize(1000, 820);
             show_history(main, typical());
             correct(main, 0, "no więc wysyłam w piątek wieczorem poprawioną ofertę do pani Kasi");
         }},
        {"editor-open", [](QQuickWindow& main) { show_history(main, typical()); },
         [](QQuickWindow& main) { gallery::click(main, "history_editor_part5"); }},
        {"playing", [](QQuickWindow& main) { show_history(main, typical()); },
         [](QQuickWindow& main) { gallery::click(main, "history_editor_part3"); }},
        {"copied", [](QQuickWindow& main) { show_history(main, typical()); },
         [](QQuickWindow& main) { gallery::click(main, "history_copy_button"); }},
    });

}  // namespace
