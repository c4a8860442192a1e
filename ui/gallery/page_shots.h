#pragma once
// Screens of the main window's pages for window_gallery, each page adding its own from its own
// file, so that the pages never meet in one file.
//
// A page puts its shots into ui/gallery/<page>_shots.cpp (the build picks up every *_shots.cpp):
//
//   // The catalog page's screens for window_gallery.
//   #include "page_shots.h"
//
//   namespace {
//   const gallery::PageShots shots("catalog", 7, {
//       {"speech", [](QQuickWindow& main) { main.setProperty("catalog_category", 0); }},
//       {"card-hover",
//        [](QQuickWindow& main) { main.setProperty("catalog_category", 1); },
//        [](QQuickWindow& main) { gallery::hover(main, "catalog_entry_row"); }},
//   });
//   }  // namespace
//
// Each shot is rendered in the dark and the light theme into
// page-<page>-<state>-<theme>.png (here page-catalog-card-hover-light.png), each time on windows
// made afresh: every property at its default, the theme set, `current_page` set to the page's
// number, the main window shown at 1240 × 820. Then `set` runs: it sets window properties, fills
// list models (qorv_ui::list_model, qorv_ui::history_model) or builds an AppState and runs the
// real rebuilds (the UI bridge is open, so their posts arrive before the grab); it may resize
// the window. Once the page is laid out, `act` gives input (a hover, a click that opens a list).
// A state name is unique within its page and made of lower-case words joined by "-".
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "actions/wiring.h"

namespace gallery {

// What a shot's window runs on when it is made from a state: the data folder and the handlers'
// wiring. It stays until the next shot keeps its own.
struct StateScene {
    QTemporaryDir dir;
    qorv_ui::Wiring wiring;
};

inline void keep_scene(std::unique_ptr<StateScene> scene) {
    static std::unique_ptr<StateScene> kept;
    kept = std::move(scene);
}

struct PageShot {
    const char* state;
    std::function<void(QQuickWindow& main)> set;
    std::function<void(QQuickWindow& main)> act = {};
};

struct PageShotGroup {
    const char* page;  // the file name's page part
    int current_page;
    std::vector<PageShot> shots;
};

// Every group registered so far, in the order the files registered them.
inline std::vector<PageShotGroup>& page_shot_groups() {
    static std::vector<PageShotGroup> groups;
    return groups;
}

// Registers the shots of one page; made once per page as a file-level constant.
struct PageShots {
    PageShots(const char* page, int current_page, std::vector<PageShot> shots) {
        page_shot_groups().push_back({page, current_page, std::move(shots)});
    }
};

// Layouts run even where nothing is drawn yet.
inline void polish_all(QQuickItem* item) {
    item->ensurePolished();
    for (QQuickItem* child : item->childItems()) polish_all(child);
}

// The first item below `root` (root included) whose objectName is `name`.
inline QQuickItem* named(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* f = named(child, name)) return f;
    return nullptr;
}

// The pointer over the middle of the first item named `name`; nothing when there is none.
// It comes from the window's corner: a move to the point where the last shot left the pointer
// is no move, and the item would never see it enter.
inline void hover(QQuickWindow& w, const char* name) {
    if (QQuickItem* item = named(w.contentItem(), name)) {
        QTest::mouseMove(&w, QPoint(0, 0));
        QTest::mouseMove(
            &w, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QTest::qWait(30);
}

inline void click(QQuickWindow& w, const char* name) {
    if (QQuickItem* item = named(w.contentItem(), name))
        QTest::mouseClick(
            &w, Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    QTest::qWait(30);
}

}  // namespace gallery
