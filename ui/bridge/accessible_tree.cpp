#include "bridge/accessible_tree.h"

#include <QAccessible>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <vector>

namespace qorv_ui {

namespace {

void handle(QAccessibleEvent* event);

// Qt's own handling: the platform bridge.
void forward(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handle);
}

// Qt announces an item (ObjectCreated, which the bridge turns into children-changed on the
// parent) while the item is being made, before it has a parent: the bridge finds no parent
// and drops it. The announcer holds the item until the turn of the event loop after, when the
// item sits in its window, and then announces the outermost new items: the others are in
// their subtrees, which a screen reader reads as it reaches them.
class Announcer : public QObject {
public:
    void add(QQuickItem* item) {
        pending_.emplace_back(item);
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
    }

private:
    void flush() {
        queued_ = false;
        std::vector<QPointer<QQuickItem>> items;
        items.swap(pending_);
        QHash<QQuickItem*, bool> fresh;
        for (const auto& p : items)
            if (p) fresh.insert(p.data(), false);
        for (const auto& p : items) {
            QQuickItem* item = p.data();
            if (!item) continue;
            auto seen = fresh.find(item);
            if (seen == fresh.end() || seen.value()) continue;
            seen.value() = true;
            if (!item->window()) {
                wait_for_window(item);
                continue;
            }
            if (has_fresh_ancestor(item, fresh)) continue;
            if (!QAccessible::isActive()) continue;
            QAccessibleEvent event(item, QAccessible::ObjectCreated);
            forward(&event);
        }
    }
    static bool has_fresh_ancestor(QQuickItem* item, const QHash<QQuickItem*, bool>& fresh) {
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
            if (fresh.contains(p)) return true;
        return false;
    }
    // An item made outside any window (a part that a host puts in place later).
    void wait_for_window(QQuickItem* item) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(item, &QQuickItem::windowChanged, this, [this, once, item](QQuickWindow* w) {
            if (!w) return;
            disconnect(*once);
            add(item);
        });
    }

    std::vector<QPointer<QQuickItem>> pending_;
    bool queued_ = false;
};

Announcer* announcer() {
    static Announcer* one = new Announcer;  // lives as long as the process
    return one;
}

void handle(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ObjectCreated) {
        QObject* object = event->object();
        if (object && object->isQuickItemType()) {
            announcer()->add(static_cast<QQuickItem*>(object));
            return;
        }
    }
    forward(event);
}

}  // namespace

void install_tree_announcer() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installUpdateHandler(handle);
}

}  // namespace qorv_ui
