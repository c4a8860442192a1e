#pragma once
// Keeps what a running screen reader holds of the windows' accessibility trees true. Qt 6.4
// tells it of an item made later (what a Loader, a Repeater or a list view makes) at a wrong
// index, of an item removed not at all, and of an item that scrolls into or out of the window,
// or is laid out after it was told of, not at all; and a screen reader keeps the states it read
// until it is told otherwise. The watch compares each window's tree after every change with
// what it told before and tells the difference: the children added and removed, at their
// indices, and the items whose visible or showing state changed. What it tells costs what
// changed, not the length of a list: a parent whose children changed wholesale is told once,
// and the names Qt gives the items it makes go unsaid until the reader learns of the items.
class QAccessibleEvent;
class QObject;
class QQuickItem;

namespace qorv_ui {

// Installs the watch (once) in front of Qt's own handling of accessibility events. Qt's own
// text-change events of the widgets' inputs are dropped there: the inputs tell their changes
// themselves (text_accessibility.h), through `tell`.
void install_tree_watch();

// Passes an event the program makes itself to Qt's handling as it is.
void tell(QAccessibleEvent& event);

// The `Accessible` object the QML gave an item, or null: an item with one that is not
// ignored is in the accessibility tree.
QObject* accessible_attached(const QQuickItem* item);

}  // namespace qorv_ui
