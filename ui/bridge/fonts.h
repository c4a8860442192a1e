#pragma once
// The fonts the program carries, registered with the application before any window exists.
#include <QStringList>

namespace qorv_ui {

// Registers every embedded font; returns the families that were added.
QStringList load_embedded_fonts();

// Whether every embedded font is stored as it is, so its registration copies nothing.
bool embedded_fonts_are_mapped();

}  // namespace qorv_ui
