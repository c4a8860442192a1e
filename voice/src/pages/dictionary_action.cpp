#include "pages/dictionary_action.h"

#include "records/dictionary_file.h"

namespace qorv {

std::optional<std::string> export_or_import_dictionary(AppState& state, bool export_file,
                                                       const PickDictionaryFile& pick,
                                                       const std::filesystem::path& data_dir) {
    const std::optional<std::filesystem::path> path = pick(export_file);
    if (!path) return std::nullopt;
    if (export_file) {
        // The lists are copied and written under the lock, so the file is one consistent state.
        auto settings = state.settings.lock();
        return export_dictionary(*settings, *path);
    }
    // The file is read before the lock is taken; a bad file leaves the settings alone.
    auto file = read_dictionary_file(*path);
    if (!file) return failure_message(file.error);
    auto settings = state.settings.lock();
    return merge_and_save(*settings, *file.value, data_dir);
}

}  // namespace qorv
