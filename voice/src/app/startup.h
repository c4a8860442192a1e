#pragma once
// The early start-up steps that run on the main thread before any other thread exists.
#include <filesystem>
#include <span>
#include <string>

#include "base/data_dir.h"
#include "app/native_libs.h"

namespace qorv {

struct EarlyStart {
    DataRoot root;
    std::filesystem::path data_dir;
    WriteOutReport libraries;
};

// Logging must be installed before. Pause after an update, the ".old" file, the data folder with
// its migration, and the engine libraries. A start `handed_over` by an older version keeps the
// ".old" file: that version may still take its place back until this one is up.
EarlyStart run_early_startup(std::span<const std::string> args, bool handed_over = false);

}  // namespace qorv
