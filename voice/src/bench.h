#pragma once
// Console benchmark of speech recognition (`--bench DIR`); runs before any UI exists.
#include <filesystem>
#include <optional>
#include <string>

namespace qorv {

// Returns the process exit status.
int run_benchmark(const std::optional<std::string>& folder,
                  const std::filesystem::path& native_folder);

}  // namespace qorv
