#include "bridge/accessible_tree.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/atspi_signals.h"
#include "bridge/text_accessibility.h"

namespace qorv_ui {

namespace {

void handle(QAccessibleEvent* event);

// Qt's own handling: the platform bridge.
void forward(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handle);
}

using Id = QAccessible::Id;

// One accessible item as a window's tree holds it now, or as a screen reader was last told.
struct Node {
    Id id = 0;
    Id parent = 0;  // the nearest accessible ancestor, or the window
    int index = 0;  // among the parent's accessible children
    // Visible and showing: the bridge reports both or neither, out of the window as well as
    // hidden (Qt's offscreen and invisible).
    bool shown = false;
};

bool in_tree(const QQuickItem* item) {
    const QObject* attached = accessible_attached(item);
    return attached && !attached->property("ignored").toBool();
}

// The accessible items below `item`, in the order Qt lists them as children: an item's
// accessible children are the outermost accessible items of its subtree, by child order.
void collect(QQuickItem* item, Id parent, int& index, std::vector<Node>& out) {
    for (QQuickItem* child : item->childItems()) {
        QAccessibleInterface* iface =
            in_tree(child) ? QAccessible::queryAccessibleInterface(child) : nullptr;
        if (!iface) {
            collect(child, parent, index, out);
            continue;
        }
        const QAccessible::State s = iface->state();
        Node n{QAccessible::uniqueId(iface), parent, index++, !s.invisible && !s.offscreen};
        out.push_back(n);
        int inner = 0;
        collect(child, n.id, inner, out);
    }
}

// The most children of one parent a check tells one by one.
constexpr std::size_t kFewChanges = 8;

constexpr const char* kShownOrder[] = {"visible", "showing"};
constexpr const char* kHiddenOrder[] = {"showing", "visible"};

class TreeWatch : public QObject, public QAccessible::ActivationObserver {
  public:
    TreeWatch() {
        timer_.setSingleShot(true);
        // Often enough to follow a scroll, seldom enough that a flick costs nothing.
        timer_.setInterval(std::chrono::milliseconds(100));
        connect(&timer_, &QTimer::timeout, this, [this] { check(); });
        QAccessible::installActivationObserver(this);
        if (QAccessible::isActive()) schedule();
    }

    void schedule() {
        if (!timer_.isActive()) timer_.start();
    }

    // Whether the reader has been told of the item, or read it itself: an item made since the
    // last check it learns of whole, name and all, once the check tells it.
    bool told(Id id) const { return !primed_ || told_.count(id) != 0; }

    void accessibilityActiveChanged(bool active) override {
        told_.clear();
        primed_ = false;
        if (active) schedule();
    }

  private:
    void watch(QQuickWindow* window) {
        if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) return;
        windows_.emplace_back(window);
        connect(window, &QQuickWindow::afterAnimating, this, [this] { schedule(); });
        connect(window, &QWindow::visibleChanged, this, [this] { schedule(); });
    }

    void check() {
        std::erase_if(windows_, [](const QPointer<QQuickWindow>& w) { return w.isNull(); });
        if (!QAccessible::isActive()) return;
        std::vector<Node> now;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* window = qobject_cast<QQuickWindow*>(w);
            if (!window) continue;
            watch(window);
            QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
            if (!root) continue;
            int index = 0;
            collect(window->contentItem(), QAccessible::uniqueId(root), index, now);
        }
        if (primed_ && atspi_signals::connected()) tell_changes(now);
        primed_ = true;
        told_.clear();
        for (const Node& n : now) told_.emplace(n.id, n);
    }

    // What changed since the last check: removals first, from the last index down, so that
    // each index is the one the reader holds; then the new items, from the first index up;
    // then the states of the items that stayed. A parent whose children changed by more than
    // a few (a page or a tab switched, a list filtered or rebuilt) is told so once, whatever
    // the number: a reader asks each child an event names, which costs a flood of them tens
    // of seconds.
    void tell_changes(const std::vector<Node>& now) {
        std::unordered_map<Id, const Node*> seen;
        for (const Node& n : now) seen.emplace(n.id, &n);
        auto moved = [](const Node& a, const Node& b) { return a.parent != b.parent; };
        std::unordered_set<Id> gone, fresh;
        for (const auto& [id, old] : told_) {
            auto it = seen.find(id);
            if (it == seen.end() || moved(old, *it->second)) gone.insert(id);
        }
        for (const Node& n : now) {
            auto it = told_.find(n.id);
            if (it == told_.end() || moved(it->second, n)) fresh.insert(n.id);
        }
        // Only the outermost: the rest go or come inside its subtree.
        std::vector<Node> removed, added;
        for (Id id : gone) {
            const Node& old = told_.at(id);
            if (!gone.count(old.parent)) removed.push_back(old);
        }
        for (const Node& n : now)
            if (fresh.count(n.id) && !fresh.count(n.parent)) added.push_back(n);
        std::sort(removed.begin(), removed.end(), [](const Node& a, const Node& b) {
            return a.parent != b.parent ? a.parent < b.parent : a.index > b.index;
        });
        std::unordered_map<Id, std::size_t> changes;
        for (const std::vector<Node>* list : {&removed, &added})
            for (const Node& n : *list) ++changes[n.parent];
        // Of a parent with many changes, one child that went and one that came, at AT-SPI's
        // unknown index: a reader that keeps the children reads them anew.
        std::unordered_set<Id> told_removal, told_addition;
        auto tell = [&](const Node& n, std::unordered_set<Id>& once, auto send) {
            if (changes[n.parent] <= kFewChanges)
                send(n.parent, n.index, n.id);
            else if (once.insert(n.parent).second)
                send(n.parent, -1, n.id);
        };
        for (const Node& n : removed) tell(n, told_removal, atspi_signals::child_removed);
        for (const Node& n : added) tell(n, told_addition, atspi_signals::child_added);
        for (const Node& n : now) {
            auto it = told_.find(n.id);
            if (it == told_.end() || fresh.count(n.id)) continue;
            if (n.shown == it->second.shown) continue;
            // Shown: visible before showing; hidden: the other way round.
            for (const char* state : n.shown ? kShownOrder : kHiddenOrder)
                atspi_signals::state_changed(n.id, state, n.shown);
        }
    }

    QTimer timer_;
    std::vector<QPointer<QQuickWindow>> windows_;
    std::unordered_map<Id, Node> told_;
    // The first check after the reader came only notes the tree: the reader reads it itself.
    bool primed_ = false;
};

TreeWatch* watch() {
    static TreeWatch* one = new TreeWatch;  // lives as long as the process
    return one;
}

// The widgets' inputs tell their own text changes (TextChangeReporter), with the offsets of
// the change; Qt's own for them say "all of it deleted, all of it inserted".
bool own_text_change(QAccessibleEvent* event) {
    switch (event->type()) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
            return dynamic_cast<TextInputAccessible*>(event->accessibleInterface()) != nullptr;
        default:
            return false;
    }
}

void handle(QAccessibleEvent* event) {
    QObject* object = event->object();
    if (object && object->isQuickItemType()) {
        switch (event->type()) {
            case QAccessible::ObjectCreated:
            case QAccessible::ObjectDestroyed:
            case QAccessible::ObjectShow:
            case QAccessible::ObjectHide:
                // Told by the watch once the change is over, with the index and both states.
                watch()->schedule();
                return;
            default:
                break;
        }
        if (own_text_change(event)) return;
        // Qt names each item it makes: a list of 168 rows gave a reader 340 events to ask
        // about, of items it had not been told of yet.
        if (event->type() == QAccessible::NameChanged ||
            event->type() == QAccessible::DescriptionChanged) {
            QAccessibleInterface* iface = event->accessibleInterface();
            if (iface && !watch()->told(QAccessible::uniqueId(iface))) {
                watch()->schedule();
                return;
            }
        }
    }
    forward(event);
}

}  // namespace

void install_tree_watch() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    watch();
    QAccessible::installUpdateHandler(handle);
}

void tell(QAccessibleEvent& event) { forward(&event); }

QObject* accessible_attached(const QQuickItem* item) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

}  // namespace qorv_ui
