// The dashboard page's screens for window_gallery: each state made from a history of its own
// through the real refresh, as the program shows it.
#include <QDir>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "actions/modes_actions.h"
#include "actions/page_actions.h"
#include "actions/update_actions.h"
#include "app/app_state.h"
#include "bridge/bridge.h"
#include "page_shots.h"
#include "pages/calendar.h"
#include "records/settings.h"

namespace {

// Seconds since the local midnight.
std::int64_t since_midnight() {
    const std::time_t now = std::time(nullptr);
    // localtime returns a pointer into storage that later calls overwrite, so the fields are
    // copied out at once.
    const std::tm t = *std::localtime(&now);
    // Taken from the local clock fields: 15:04:05 gives 54000 + 240 + 5 = 54245.
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}
// Today, `minutes` before now but never before midnight.
std::uint64_t minutes_ago(int minutes) {
    // The step back is capped at the seconds since midnight. At 00:10 a request for 47 minutes
    // (2820 s) is cut to 600 s, so the entry lands on midnight and still belongs to today.
    return std::uint64_t(std::time(nullptr) -
                         std::min<std::int64_t>(60 * minutes, since_midnight()));
}
// `days` days before today, `minutes` before 15:00.
std::uint64_t days_ago(int days, int minutes) {
    const std::int64_t midnight = std::time(nullptr) - since_midnight();
    // days_ago(2, 3) is 14:57 two days back. Days are counted as 86400 seconds each; starting from
    // mid-afternoon leaves hours on both sides, so a clock change in between moves the hour but
    // not the date.
    return std::uint64_t(midnight - days * 86400 + 15 * 3600 - minutes * 60);
}
// Today's date and its days since the Monday on or before 1 January: its cell of the grid.
qorv::LocalDate today() { return qorv::local_date(std::time(nullptr)); }
// Zero on 1 January and 31 on 1 February, which is also the number of earlier days this year that
// full_history has to fill.
std::int64_t days_into_year() {
    return qorv::days_from_civil(today()) - qorv::days_from_civil({today().year, 1, 1});
}
// The weekday of 1 January (Monday is 0) shifts the count, so that every seventh cell is a Monday.
// If the year starts on a Thursday, 1 January is cell 3 and Monday 5 January is 4 + 3 = cell 7.
int today_cell() { return int(days_into_year()) + qorv::weekday_monday0({today().year, 1, 1}); }

qorv::Entry entry(std::uint64_t when, std::string text, std::uint64_t fixes = 0,
                  float audio = 6.0f) {
    // Members are initialised in the order written, so raw takes its copy before text is moved
    // from. mode and ai keep their defaults; callers that show an AI entry set them afterwards.
    return {.at = when,
            .raw = text,
            .text = std::move(text),
            .fixes = fixes,
            .audio_secs = audio,
            .asr_ms = 640};
}

// Fills the window from `history` (newest first) with the real rebuilds; the state lives on in
// the closures they post.
void show_history(QQuickWindow& main, std::vector<qorv::Entry> history) {
    qorv::AppStateInputs in;
    const std::string folder = QDir::tempPath().toStdString() + "/qorv-dashboard-shots";
    in.base_dir = folder;
    in.native_folder = folder + "/native";
    in.settings = qorv::default_settings();
    // The settings start from the defaults, so the variant the window already shows is copied in;
    // otherwise the state and the window could disagree about it.
    in.settings.dark = main.property("dark").toBool();
    in.history = std::move(history);
    qorv_ui::State state = qorv::make_app_state(std::move(in));
    const qorv_ui::WeakWindow window(&main);
    qorv_ui::refresh_dashboard({.main = window, .state = state, .data_dir = folder});
    qorv_ui::refresh_modes_page(window, state);
    // Runs the event loop so that the posted closures reach the window before the caller sets its
    // own properties on top.
    QTest::qWait(30);
}

std::vector<qorv::Entry> typical_history() {
    qorv::Entry ai = entry(minutes_ago(12),
                           "Szanowni Państwo, w załączniku przesyłam raport za listopad. "
                           "Proszę o uwagi do piątku.",
                           3, 14.2f);
    ai.mode = "Mail";
    ai.ai = "claude-haiku-4-5";
    std::vector<qorv::Entry> h = {
        ai,
        entry(minutes_ago(47), "Kupić mleko, chleb i kawę, a potem odebrać paczkę z paczkomatu.",
              2),
        entry(days_ago(1, 0), "Spotkanie przeniesione na czwartek o dziesiątej."),
    };
    // The count (day * 5) % 7 varies from 0 to 6: day 2 gets three entries, day 3 one, and every
    // seventh day none. Within a day, i counts minutes back from 15:00, which keeps the list
    // newest first.
    for (int day = 2; day < 40; ++day)
        for (int i = 0; i < (day * 5) % 7; ++i)
            h.push_back(entry(days_ago(day, i), "Notatka z dnia", i % 3));
    return h;
}

// Every day of the year so far with a different load, so every level shows.
std::vector<qorv::Entry> full_history() {
    const std::string long_text =
        "To jest bardzo długie dyktowanie, które nie mieści się w dwóch wierszach karty, więc "
        "kończy się wielokropkiem, a cała reszta zostaje w historii, gdzie można ją przeczytać "
        "w całości i poprawić.";
    qorv::Entry ai = entry(minutes_ago(3), long_text + " " + long_text, 1, 40.0f);
    ai.mode = "Notatka";
    ai.ai = "gemini-2.5-flash";
    std::vector<qorv::Entry> h = {ai, entry(minutes_ago(25), long_text, 22, 31.0f),
                                  entry(minutes_ago(70), long_text, 4, 28.0f)};
    // On 1 January this is 0, and only the three entries of today remain.
    const int days = int(days_into_year());
    // 7 and 13 share no factor, so any 13 days in a row get each count from 0 to 12 once: day 1
    // gets seven entries, day 2 one, day 3 eight, day 13 none.
    for (int day = 1; day <= days; ++day)
        for (int i = 0; i < (day * 7) % 13; ++i)
            h.push_back(entry(days_ago(day, i), "Krótka notatka", i % 2));
    return h;
}

// The pointer over today's cell of the year grid.
void hover_today(QQuickWindow& main) {
    const int index = today_cell();
    QQuickItem* grid = gallery::named(main.contentItem(), "activity_grid");
    QQuickItem* page = gallery::named(main.contentItem(), "dashboard_page");
    if (!grid || !page) return;
    // The column width is read from the page because it is not fixed here, while the row step
    // below is a constant 19.
    const double pitch = page->property("activity_cell_size").toDouble() + 4;
    // Cells run down a column of seven and then to the next: cell 45 is column 6, row 3, so y is
    // 22 + 57 + 7 = 86. The fixed offsets have to follow the layout of the grid.
    const QPointF cell(30 + (index / 7) * pitch + 3, 22 + (index % 7) * 19 + 7);
    // The first move only brings the pointer into the window.
    QTest::mouseMove(&main, grid->mapToScene(cell + QPointF(0, 19)).toPoint());
    QTest::mouseMove(&main, grid->mapToScene(cell).toPoint());
    QTest::qWait(30);
}

// Each scene builds its history when its function is called, so the entry times are relative to
// that moment.
const gallery::PageShots shots(
    "dashboard", 0,
    {
        {"empty", [](QQuickWindow& main) { show_history(main, {}); }},
        {"typical",
         [](QQuickWindow& main) {
             // The history comes first and the speech status after it, so the status set by hand
             // is the last thing written.
             show_history(main, typical_history());
             main.setProperty("asr_ready", true);
             main.setProperty("asr_status_text", "Whisper Small · gotowy");
         }},
        {"full",
         [](QQuickWindow& main) {
             show_history(main, full_history());
             main.setProperty("asr_ready", true);
             main.setProperty("asr_status_text", "Whisper Small · gotowy");
         }},
        {"tooltip",
         [](QQuickWindow& main) {
             show_history(main, typical_history());
             main.setProperty("asr_ready", true);
             main.setProperty("asr_status_text", "Whisper Small · gotowy");
         },
         hover_today},
        {"model-missing-toggle",
         [](QQuickWindow& main) {
             show_history(main, {});
             main.setProperty("dictate_mode", 2);
             main.setProperty("asr_ready", false);
             main.setProperty("asr_status_text", "Brak modelu Whisper Small · pobierz w Katalogu");
         }},
        {"engine-disk-full",
         [](QQuickWindow& main) {
             show_history(main, typical_history());
             main.setProperty("asr_ready", false);
             main.setProperty("asr_status_text",
                              "Silnik mowy: brak miejsca na dysku, zwolnij miejsce");
         }},
        {"update-failed",
         [](QQuickWindow& main) {
             show_history(main, typical_history());
             main.setProperty("asr_ready", true);
             main.setProperty("asr_status_text", "Whisper Small · gotowy");
             // The notice goes through the actions object of this window, not through a window
             // property as the speech status does.
             qorv_ui::update_actions(&main)->set_failure_notice(
                 "Wersja 0.5.0 nie uruchomiła się na tym komputerze: wymaga nowszej "
                 "wersji bibliotek systemu, niż ma ten komputer");
         }},
    });

}  // namespace
