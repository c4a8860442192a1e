#pragma once
// The dictionary page's "Eksportuj" / "Importuj": the file dialog's path, then the export or the
// merge under the settings lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"

namespace qorv {

// Shows the system's save (true) or open (false) dialog; none when the user cancels.
using PickDictionaryFile = std::function<std::optional<std::filesystem::path>(bool export_file)>;

// Returns the status-line text, or none when the dialog was cancelled (then nothing changed and
// nothing is to be shown or refreshed). The settings are saved into `data_dir` after an import.
std::optional<std::string> export_or_import_dictionary(AppState& state, bool export_file,
                                                       const PickDictionaryFile& pick,
                                                       const std::filesystem::path& data_dir);

}  // namespace qorv
