#include "bench.h"

#include "log.h"

namespace qorv {

int run_benchmark(const std::optional<std::string>& folder,
                  const std::filesystem::path& native_folder) {
    // The recogniser is not part of this build yet.
    qlog::error("qorv_voice", "bench: speech recognition is not available in this build");
    return 1;
}

}  // namespace qorv
