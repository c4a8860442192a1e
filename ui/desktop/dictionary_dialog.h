#pragma once
// The file dialogs of the dictionary page's export and import.
#include <filesystem>
#include <optional>

namespace qorv_ui {

// The system's save (export) or open (import) dialog, modal, with no owner, title or start
// folder, one filter "Słownik QORV Voice" (*.json); the save dialog proposes
// "slownik-qorv-voice.json". None when cancelled, or when the application is not a
// QApplication (the widget dialogs need one). UI thread only.
std::optional<std::filesystem::path> pick_dictionary_file(bool export_file);

}  // namespace qorv_ui
