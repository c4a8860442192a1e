#pragma once
// Tells assistive technology of the items that appear after it has read the tree (what a
// Loader, a Repeater or a list view makes later), so a screen reader that is already running
// sees them without reading the whole tree again.
namespace qorv_ui {

// Installs the announcer (once) in front of Qt's own handling of accessibility events.
void install_tree_announcer();

}  // namespace qorv_ui
