// Reads the autostart entry at start and mends one that names a missing program file.
#include "app/autostart.h"

#include <system_error>

#include "log.h"
#include "platform/autostart.h"

namespace qorv {

bool autostart_at_start(const std::optional<std::filesystem::path>& program) {
    if (!platform::autostart_enabled()) return false;
    // A bare name is looked up by the session; only a full path can be seen to be missing.
    auto names_missing_file = [] {
        auto target = platform::autostart_target();
        std::error_code ec;
        return !target || (target->is_absolute() && !std::filesystem::exists(*target, ec));
    };
    if (!names_missing_file()) return true;
    if (program && !program->empty()) {
        if (auto failure = platform::set_autostart(true, *program))
            qlog::warn("qorv_voice", "autostart: cannot name this program in the entry: {}",
                       *failure);
        else
            qlog::info("qorv_voice", "autostart: the entry's program was gone, now {}",
                       program->string());
    }
    return platform::autostart_enabled() && !names_missing_file();
}

}  // namespace qorv
