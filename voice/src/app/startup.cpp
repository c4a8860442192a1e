#include "app/startup.h"

#include <thread>

#include "app/cli.h"
#include "platform/known_folders.h"
#include "base/file_io.h"

namespace qorv {

EarlyStart run_early_startup(std::span<const std::string> args, bool handed_over) {
    pause_after_update(args, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    if (!handed_over) remove_old_program(platform::program_path());
    EarlyStart s{resolve_data_dir(), data_dir(), {}};
    migrate_old_files(s.root, s.data_dir, platform::roaming_app_data());
    // A save killed halfway (a logout, a crash) leaves its temporary file, megabytes for a long
    // history, until the next save; nobody else writes these names.
    namespace fs = std::filesystem;
    for (const fs::path& saved : {settings_file(s.data_dir), history_file(s.data_dir)}) {
        remove_unfinished_write(saved);
        remove_unfinished_write(fs::path(saved).concat(".broken"));
    }
    s.libraries = write_engine_libraries(native_dir(s.root.base_dir), embedded_libraries());
    return s;
}

}  // namespace qorv
