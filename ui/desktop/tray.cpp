/*
 * Puts the program's icon and menu in the notification area, runs the menu's items, and also
 * handles quit signals and the main window's icon. A chosen item posts its id to the UI thread,
 * where apply_tray_item switches the theme, shows the window, starts reading or quits. Icon and
 * menu live in one static slot that build_tray fills and remove_tray empties. The menu's quit item
 * and the signals both end in quit_program.
 */
#include "desktop/tray.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

#include "base/threads.h"
#include "log.h"
#include "platform/quit_signals.h"

namespace qorv_ui {
namespace {

// The icon only points to its menu and does not own it. Members are destroyed in reverse order, so
// the icon goes first.
struct TraySlot {
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QSystemTrayIcon> icon;
};
TraySlot& tray_slot() {
    static TraySlot slot;
    return slot;
}

const char* item_label(std::string_view id) {
    if (id == "open") return "Otwórz QORV Voice";
    if (id == "read") return "Czytaj zaznaczenie";
    if (id == "theme") return "Przełącz motyw";
    if (id == "quit") return "Wyłącz";
    return "";
}

}  // namespace

// Widths up to 17 give 16, 18 to 22 give 20, 23 to 28 give 24, and larger ones 32.
int tray_image_size(int w) {
    if (w < 18) return 16;
    if (w <= 22) return 20;
    if (w <= 28) return 24;
    return 32;
}

QImage tray_image(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb4, 0xe9, 0x25));
    qreal r = size * 0.22;
    p.drawRoundedRect(QRectF(0, 0, size, size), r, r);
    // Five bars, the middle one tallest: a sound wave.
    const qreal heights[] = {0.28, 0.48, 0.66, 0.48, 0.28};
    qreal bar = size / 10.0;
    // Five bars and six equal gaps fill the width: at size 32 a bar is 3.2 wide and a gap about
    // 2.67, so 16 + 16 = 32.
    qreal gap = (size - 5 * bar) / 6.0;
    p.setBrush(QColor(0x0b, 0x0c, 0x0b));
    for (int i = 0; i < 5; ++i) {
        qreal h = heights[i] * size;
        QRectF rect(gap + i * (bar + gap), (size - h) / 2, bar, h);
        p.drawRoundedRect(rect, bar / 2, bar / 2);
    }
    return img;
}

void switch_theme(const TrayContext& c, bool dark) {
    QQuickWindow* m = c.main.upgrade();
    // Without the window nothing changes, the stored setting included, so the two stay in step.
    if (!m) return;
    m->setProperty("dark", dark);  // the theme global follows; the pill shares it
    {
        auto settings = c.state->settings.lock();
        settings->dark = dark;
        if (c.save) (void)c.save(*settings);
    }
    // Called after the settings lock is released, so the callback can take that lock itself.
    if (c.refresh_dashboard) c.refresh_dashboard(c.main, c.state);
}

void apply_tray_item(const TrayContext& c, const std::string& id) {
    if (id == "theme") {
        QQuickWindow* m = c.main.upgrade();
        if (!m) return;
        switch_theme(c, !m->property("dark").toBool());
    } else if (id == "open") {
        if (QQuickWindow* m = c.main.upgrade()) start_show_timer(*m);
    } else if (id == "read") {
        if (c.port.read_key) c.port.read_key();
    } else if (id == "quit") {
        quit_program();
    }
}

void quit_program() {
    // Does nothing when the UI context is not open.
    if (ui_context_open()) QCoreApplication::quit();
}

void watch_quit_signals(QObject& owner) {
    const int fd = platform::catch_quit_signals();
    // A negative descriptor means there is nothing to watch, and the program goes on without the
    // notifier.
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [] {
        const std::string name = platform::take_quit_signal();
        // The descriptor can wake the notifier with no signal to take; an empty name is ignored.
        if (name.empty()) return;
        qlog::info("qorv_voice", "{}: quitting", name);
        quit_program();
    });
}

void build_tray(TrayContext context) {
    auto& slot = tray_slot();
    if (slot.icon) return;
    // QMenu is a widget and needs a QApplication; the cast fails for a plain QGuiApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qlog::error("qorv_voice", "tray: the application has no widget support");
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qlog::error("qorv_voice", "tray: no notification area on this desktop");
        return;
    }
    auto menu = std::make_unique<QMenu>();
    // The actions share one context, which lives as long as a connection or a posted call holds
    // it.
    auto shared = std::make_shared<TrayContext>(std::move(context));
    for (const char* id : kTrayItems) {
        if (!*id) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(item_label(id)));
        a->setObjectName(QString::fromLatin1(id));
        // The id is copied into a string and also serves as the action's object name, by which it
        // can be found.
        QObject::connect(a, &QAction::triggered, a, [shared, item = std::string(id)] {
            post_to_ui([shared, item] { apply_tray_item(*shared, item); });
        });
    }
    int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    auto icon = std::make_unique<QSystemTrayIcon>(
        QIcon(QPixmap::fromImage(tray_image(tray_image_size(small)))));
    icon->setToolTip(QStringLiteral("QORV Voice"));
    icon->setContextMenu(menu.get());
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                     [main = shared->main](QSystemTrayIcon::ActivationReason why) {
                         // A left click (a double click arrives as a click first) shows the
                         // window; the context menu is the system's right click.
                         if (why != QSystemTrayIcon::Trigger && why != QSystemTrayIcon::DoubleClick)
                             return;
                         post_to_ui([main] {
                             if (QQuickWindow* m = main.upgrade()) start_show_timer(*m);
                         });
                     });
    icon->show();
    // The slot is filled only at the end, so the early returns leave it empty and a later call can
    // try again.
    slot.menu = std::move(menu);
    slot.icon = std::move(icon);
}

QSystemTrayIcon* tray_icon() { return tray_slot().icon.get(); }

void remove_tray() {
    auto& slot = tray_slot();
    // The icon goes before the menu it points to.
    slot.icon.reset();
    slot.menu.reset();
}

void set_main_window_icons(const WeakWindow& main) {
    // The nine sizes are scaled on a worker: the UI thread only puts them together.
    qorv::spawn_worker([main] {
        // QImage may be used off the UI thread but QPixmap may not, so the worker scales images
        // and the posted part makes the pixmaps. If the logo cannot be loaded, the window keeps
        // the icon it has.
        QImage logo(QStringLiteral(":/qt/qml/Qorv/images/logo.png"));
        if (logo.isNull()) return;
        auto sizes = std::make_shared<std::vector<QImage>>();
        for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256})
            sizes->push_back(
                logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        post_to_ui([main, sizes] {
            QQuickWindow* m = main.upgrade();
            if (!m) return;
            QIcon icon;
            for (const QImage& image : *sizes) icon.addPixmap(QPixmap::fromImage(image));
            m->setIcon(icon);
        });
    });
}

}  // namespace qorv_ui
