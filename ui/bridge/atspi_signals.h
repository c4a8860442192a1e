#pragma once
// Events on the accessibility bus that Qt 6.4's own bridge never sends or sends wrongly, sent
// on that bridge's own connection so that they come from the program as its other events do:
// the visible state of an item (the bridge tells only "showing"), and a child added or removed
// at the index it has (the bridge gives the parent's child count, and tells no removal of a
// Qt Quick item). Without the bridge on the bus (no screen reader, another platform) nothing
// is sent. UI thread only.
#include <QAccessible>

namespace qorv_ui::atspi_signals {

// Whether the bridge's connection is there to send on.
bool connected();
// "object:state-changed:<state>" ("showing", "visible") of the item, with its new value.
void state_changed(QAccessible::Id item, const char* state, bool on);
// "object:children-changed:add" / ":remove" on the parent, for the child at `index` there.
// The ids may belong to interfaces that are gone (a removed item): only the object paths the
// bridge gave them are sent.
void child_added(QAccessible::Id parent, int index, QAccessible::Id child);
void child_removed(QAccessible::Id parent, int index, QAccessible::Id child);

}  // namespace qorv_ui::atspi_signals
