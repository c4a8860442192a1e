#include "bridge/item_accessibility.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace qorv_ui {

namespace {

// Qt's item with the place and the showing state of what is on the screen; everything else is
// Qt's own.
class ShownItem : public QAccessibleQuickItem {
  public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QRect rect() const override { return shown_on_screen(item()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleQuickItem::state();
        const QQuickItem* it = item();
        const QQuickWindow* window = it->window();
        // Hidden as Qt tells it; out of the window or out of what clips it: not showing.
        s.invisible = !window || !window->isVisible() || !it->isVisible() ||
                      qFuzzyIsNull(it->opacity()) || QAccessibleQuickItem::rect().isNull();
        s.offscreen = !s.invisible && shown_part(it).isEmpty();
        return s;
    }
};

// The same items as Qt's own factory: those with an accessible object of their own. Asked at
// the item's own class, before Qt's, which answers at QQuickItem.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isQuickItemType()) return nullptr;
    auto* item = static_cast<QQuickItem*>(object);
    if (!QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    return new ShownItem(item);
}

// The item's whole place in the window. Sized as Qt sizes it: one without a size of its own
// yet (not laid out) by its implicit size, else by its parent's.
QRectF place_of(const QQuickItem* item) {
    QSizeF size = item->size();
    if (size.isEmpty()) size = QSizeF(item->implicitWidth(), item->implicitHeight());
    if (size.isEmpty() && item->parentItem()) size = item->parentItem()->size();
    return item->mapRectToScene(QRectF(QPointF(0, 0), size));
}

}  // namespace

QRectF shown_part(const QQuickItem* item) {
    const QQuickWindow* window = item->window();
    if (!window) return {};
    QRectF shown = place_of(item);
    for (const QQuickItem* p = item->parentItem(); p && !shown.isEmpty(); p = p->parentItem())
        if (p->clip()) shown &= p->mapRectToScene(p->clipRect());
    shown &= QRectF(0, 0, window->width(), window->height());
    return shown.isEmpty() ? QRectF() : shown;
}

QRect shown_on_screen(const QQuickItem* item) {
    const QQuickWindow* window = item->window();
    if (!window) return {};
    QRectF part = shown_part(item);
    // Nothing of it shows (it is told as not showing): where it lies. An empty place would
    // cost it its component on the bus for good, as Qt offers one only to a part with a size,
    // and a reader asks once.
    if (part.isEmpty()) part = place_of(item);
    const QRect scene = part.toAlignedRect();
    return QRect(window->mapToGlobal(scene.topLeft()), scene.size());
}

void install_item_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

}  // namespace qorv_ui
