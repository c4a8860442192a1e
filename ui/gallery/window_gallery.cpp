// Renders the main window on each page and the status pill in each state, in the dark and the
// light variant, into PNG files, then the screens each page registers (page_shots.h).
// Usage: window_gallery OUTPUT_FOLDER
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <cstdio>
#include <functional>

#include "actions/update_actions.h"
#include "bridge/bridge.h"
#include "bridge/globals.h"
#include "bridge/number_rules.h"
#include "bridge/root_windows.h"
#include "dictation/status_notice.h"
#include "page_shots.h"

namespace {

// One picture of a window that is shared by the whole run. Since nothing is made afresh between
// shots, `set` has to write each property its picture depends on, including those an earlier shot
// changed. `name` becomes part of the file name.
struct Shot {
    const char* name;
    std::function<void(QQuickWindow&)> set;
};

using gallery::named;
using gallery::polish_all;

std::vector<Shot> main_shots() {
    std::vector<Shot> shots;
    const char* pages[] = {"dashboard", "history",  "dictionary", "modes",  "reader",
                           "models",    "settings", "catalog",    "welcome"};
    // The page number doubles as the index into `pages`, so a new page needs both a name there and
    // a higher bound here. The lambda takes `page` by value because it runs after the loop has
    // ended.
    for (int page = 0; page <= 8; ++page)
        shots.push_back({pages[page], [page](QQuickWindow& w) {
                             // Sets the update state along with the page, so that the picture
                             // doesn't depend on which shot ran before it.
                             qorv_ui::update_actions(&w)->set_state(
                                 qorv_ui::UpdateActions::State::Idle);
                             w.setProperty("current_page", page);
                         }});
    shots.push_back({"update-offered", [](QQuickWindow& w) {
                         w.setProperty("current_page", 3);
                         qorv_ui::update_actions(&w)->set_state(
                             qorv_ui::UpdateActions::State::Newer);
                         qorv_ui::update_actions(&w)->set_version("0.5.0");
                     }});
    shots.push_back({"update-installing", [](QQuickWindow& w) {
                         w.setProperty("current_page", 6);
                         qorv_ui::update_actions(&w)->set_state(
                             qorv_ui::UpdateActions::State::Installing);
                         qorv_ui::update_actions(&w)->set_progress(0.425);
                     }});
    // The last page is 8, so 9 shows what the window draws for a number that has no page.
    shots.push_back({"beyond-the-pages", [](QQuickWindow& w) {
                         qorv_ui::update_actions(&w)->set_state(
                             qorv_ui::UpdateActions::State::Idle);
                         w.setProperty("current_page", 9);
                     }});
    return shots;
}

using S = qorv::PillState;

// Builds the setter of one pill shot. The lambda copies the pointers, not the characters, so the
// texts must outlive it, as string literals do. `more` runs last and can override the resets:
// "reading-paused" turns `pill_paused` back on after it was set to false. Volume, timer and levels
// are not reset here, so "recording-long" keeps the levels that "recording" set, and
// "reading-paused" keeps the volume of 1.0 from "reading".
std::function<void(QQuickWindow&)> pill(S state, const char* text, const char* model = "",
                                        const char* action = "",
                                        std::function<void(QQuickWindow&)> more = {}) {
    return [=](QQuickWindow& w) {
        w.setProperty("pill_volume_open", false);
        w.setProperty("pill_paused", false);
        w.setProperty("pill_state", int(state));
        w.setProperty("pill_text", QString::fromUtf8(text));
        w.setProperty("pill_model_name", QString::fromUtf8(model));
        w.setProperty("pill_action_text", QString::fromUtf8(action));
        if (more) more(w);
    };
}

// The order counts twice: it is the order of the rows on the joint sheet, and it decides which
// values of volume, timer and levels a shot inherits from the ones before it.
std::vector<Shot> pill_shots() {
    return {
        {"hidden", pill(S::Hidden, "")},
        {"recording", pill(S::Recording, "", "", "",
                           [](QQuickWindow& w) {
                               w.setProperty("pill_timer_text", "0:07");
                               w.setProperty("pill_levels",
                                             QVariantList{0.0, 0.1, 0.3, 0.6, 0.9, 1.0, 0.7, 0.4,
                                                          0.2, 0.5, 0.8, 0.3});
                           })},
        {"recording-long",
         pill(S::Recording, "", "", "",
              [](QQuickWindow& w) { w.setProperty("pill_timer_text", "12:00"); })},
        {"recognising", pill(S::Recognising, "Rozpoznaję…")},
        {"pasted", pill(S::Pasted, "Wklejone · 12 słów", "", "Cofnij")},
        {"pasted-no-action", pill(S::Pasted, "Wklejone · 3 słowa")},
        {"notice", pill(S::Notice, "Nie słychać mikrofonu", "", "Sprawdź")},
        {"notice-microphone-lost",
         pill(S::Notice, "Mikrofon odłączony · podłącz go ponownie", "", "Sprawdź")},
        {"reading", pill(S::Reading, "Czytam tekst", "", "",
                         [](QQuickWindow& w) { w.setProperty("pill_volume", 1.0); })},
        {"reading-paused", pill(S::Reading, "Czytam tekst", "", "",
                                [](QQuickWindow& w) { w.setProperty("pill_paused", true); })},
        {"reading-volume", pill(S::Reading, "Czytam tekst", "", "",
                                [](QQuickWindow& w) {
                                    w.setProperty("pill_volume", 0.8);
                                    w.setProperty("pill_volume_open", true);
                                })},
        {"reading-muted", pill(S::Reading, "Czytam tekst", "", "",
                               [](QQuickWindow& w) { w.setProperty("pill_volume", 0.0); })},
        {"ai", pill(S::AiWorking, "Piszę maila…", "claude-haiku-4-5")},
        {"ai-no-model", pill(S::AiWorking, "Poprawiam tekst…")},
    };
}

// Lays out, grabs and writes one window; false means that the file could not be written. `on_grey`
// chooses both the longer wait and the grey ground, so it is meant for the pill alone.
bool save(QQuickWindow& w, const QString& file, bool on_grey,
          std::vector<QImage>* sheet = nullptr) {
    // The pill's colour changes run for up to 500 ms: a shot waits for them to end.
    QTest::qWait(on_grey ? 600 : 30);
    // Polishing comes after the first wait, when the changes made by the shot have had time to
    // arrive, and the second wait lets the new layout settle before the grab.
    polish_all(w.contentItem());
    QTest::qWait(30);
    QImage image = w.grabWindow();
    if (on_grey) {
        // The pill window is transparent around its body: show it on a neutral ground.
        QImage ground(image.size(), QImage::Format_ARGB32);
        ground.fill(QColor("#808080"));
        QPainter p(&ground);
        p.drawImage(0, 0, image);
        p.end();
        image = ground;
    }
    // Added before the file is written, so a picture that can't be saved still takes its row on
    // the joint sheet.
    if (sheet) sheet->push_back(image);
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    // Written files are listed on stdout and errors go to stderr, so the list can be read on its
    // own.
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Every registered page shot in both variants, each on windows of its own, so that no shot
// sees what another one left behind.
int render_page_shots(const QDir& out) {
    // Counts failed steps, not failed shots: a window that is never exposed adds one, yet the shot
    // is still rendered and can add another if its file can't be written.
    int failures = 0;
    for (const gallery::PageShotGroup& group : gallery::page_shot_groups()) {
        for (const gallery::PageShot& shot : group.shots) {
            for (bool dark : {true, false}) {
                auto windows = qorv_ui::create_windows();
                if (!windows) {
                    std::fprintf(stderr, "%s\n", windows.error().chain().c_str());
                    ++failures;
                    continue;
                }
                QQuickWindow& main = *windows->main;
                // Theme and page are set before the window is shown, so its first layout is
                // already the right one.
                qorv_ui::theme(*windows->engine)->setProperty("dark", dark);
                main.setProperty("current_page", group.current_page);
                main.show();
                if (!QTest::qWaitForWindowExposed(&main)) ++failures;
                if (shot.set) shot.set(main);
                // Lets the models that `set` posted arrive, then lays the page out. `act` finds
                // items by name and aims at their middle, so both must be done before it runs.
                QTest::qWait(30);
                polish_all(main.contentItem());
                if (shot.act) shot.act(main);
                const QString file = QString("page-%1-%2-%3.png")
                                         .arg(group.page, shot.state, dark ? "dark" : "light");
                if (!save(main, out.filePath(file), false)) ++failures;
            }
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication is made, because Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qorv_ui::choose_renderer(false);
    // Frame-driven parts (the spinner, the recognising shimmer) drawn at one instant every time.
    qorv_ui::freeze_clock(0);
    QGuiApplication app(argc, argv);
    qorv_ui::open_ui_context();  // page shots may run the real rebuilds, which post their models
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    // The folder is not created here: if it doesn't exist, each save fails and is counted.
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (auto fonts = qorv_ui::prepare_fonts(); !fonts) {
        std::fprintf(stderr, "%s\n", fonts.error().chain().c_str());
        return 1;
    }
    auto windows = qorv_ui::create_windows();
    if (!windows) {
        std::fprintf(stderr, "%s\n", windows.error().chain().c_str());
        return 1;
    }
    QQuickWindow& main = *windows->main;
    QQuickWindow& pill_window = *windows->pill;
    QObject* theme = qorv_ui::theme(*windows->engine);
    int failures = 0;
    main.show();
    pill_window.show();
    // At most one failure is counted for the two windows, and the pill is not waited for when the
    // main window has already failed.
    if (!QTest::qWaitForWindowExposed(&main) || !QTest::qWaitForWindowExposed(&pill_window))
        ++failures;
    for (bool dark : {true, false}) {
        const char* variant = dark ? "dark" : "light";
        theme->setProperty("dark", dark);
        for (const Shot& shot : main_shots()) {
            shot.set(main);
            if (!save(main, out.filePath(QString("main-%1-%2.png").arg(shot.name, variant)), false))
                ++failures;
        }
        // Hover the first item that is not marked, to show the hover fill once.
        main.setProperty("current_page", 0);
        qorv_ui::update_actions(&main)->set_state(qorv_ui::UpdateActions::State::Newer);
        QTest::qWait(30);
        polish_all(main.contentItem());
        // The point (100, 18) is in the banner's own coordinates and is mapped to the window's. If
        // no item has that name, the picture is still taken, without a hover.
        if (QQuickItem* banner = named(main.contentItem(), "update_banner"))
            QTest::mouseMove(&main, banner->mapToScene(QPointF(100, 18)).toPoint());
        if (!save(main, out.filePath(QString("main-banner-hover-%1.png").arg(variant)), false))
            ++failures;
        qorv_ui::update_actions(&main)->set_state(qorv_ui::UpdateActions::State::Idle);
        // Made anew for each variant, so the dark and light pictures never share a sheet.
        std::vector<QImage> sheet;
        for (const Shot& shot : pill_shots()) {
            shot.set(pill_window);
            if (!save(pill_window, out.filePath(QString("pill-%1-%2.png").arg(shot.name, variant)),
                      true, &sheet))
                ++failures;
        }
        // Every state on one page, top to bottom in the order above.
        QImage all(420, 74 * static_cast<int>(sheet.size()), QImage::Format_ARGB32);
        all.fill(QColor("#808080"));
        QPainter p(&all);
        for (size_t i = 0; i < sheet.size(); ++i)
            p.drawImage(0, 74 * static_cast<int>(i), sheet[i]);
        // Ends the painting before the sheet is saved, so that all rows are in it.
        p.end();
        if (!all.save(out.filePath(QString("pill-all-%1.png").arg(variant)))) ++failures;
    }
    failures += render_page_shots(out);
    // The count is reduced to 0 or 1, since a large number could wrap to 0 as an exit code. A
    // usage error returns 2 instead.
    return failures == 0 ? 0 : 1;
}
