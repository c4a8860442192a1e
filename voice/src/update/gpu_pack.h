#pragma once
// The GPU build of the speech engine: the CUDA engine archive and NVIDIA's runtime wheels from
// the package index, their libraries copied flat into the CUDA folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"

namespace qorv {

// The runtime packages, in install order.
inline constexpr std::string_view kGpuRuntimePackages[] = {
    "nvidia-cuda-runtime-cu12", "nvidia-cublas-cu12",     "nvidia-cufft-cu12",
    "nvidia-curand-cu12",       "nvidia-cuda-nvrtc-cu12", "nvidia-cudnn-cu12"};

// "nvidia-cublas-cu12" -> "cublas".
std::string gpu_package_short_name(std::string_view package);

// Dotted version as numbers; a piece that is not a plain decimal number counts as 0.
std::vector<std::uint64_t> split_version_numbers(std::string_view version);
// Newest first; a longer list wins over its own prefix.
std::vector<std::string> versions_newest_first(std::vector<std::string> versions);

struct WheelChoice {
    std::string url;
    std::uint32_t size_mb = 1;  // size hint for the download, at least 1
    std::string sha256;         // the index's digest; empty when the index gives none
};

// Whether a wheel file name is for this platform.
bool wheel_fits_platform(std::string_view filename);

// From the package index's JSON answer: the first file of this platform, not yanked, in the
// newest release that has one. Errors carry the texts the settings page shows.
Result<WheelChoice> pick_runtime_wheel(const nlohmann::json& answer, std::string_view package);

// Whether an entry of the engine archive is one of the libraries we keep.
bool engine_archive_entry_wanted(std::string_view path);

// Copies the wanted libraries of the engine archive (a bzip2 tar) flat into `target`; the
// names of the files written are added to `written` when given.
Status extract_engine_libraries(const std::filesystem::path& archive,
                                const std::filesystem::path& target,
                                std::vector<std::string>* written = nullptr);
// Copies every library of a wheel (a zip) flat into `target`, likewise.
Status extract_wheel_libraries(const std::filesystem::path& wheel,
                               const std::filesystem::path& target, std::string_view package,
                               std::vector<std::string>* written = nullptr);

}  // namespace qorv

#include <functional>

namespace qorv {

// SHA-256 of the engine's CUDA archive when one is published; empty: none is, and the archive is
// taken over https alone (redirects only to https), its libraries' digests recorded at install
// and checked before every load.
inline constexpr std::string_view kCudaBuildArchiveSha256 = "";

// Where the engine archive comes from and the digest it must have (empty: none is known).
struct GpuEngineSource {
    std::string url;
    std::string sha256;
};
// The engine's CUDA build for this platform, with kCudaBuildArchiveSha256.
GpuEngineSource gpu_engine_source();

// Text and fraction of the pack's progress, as the settings page shows them.
using GpuPackStatus = std::function<void(const std::string& text, float fraction)>;

// Record of the pack's finished steps in the CUDA folder ("engine" and each package, with the
// digests of the files each wrote there): a later run skips a step whose files are unchanged.
inline constexpr const char* kGpuPackStepsFile = ".steps.json";

// Downloads the engine archive and the six runtime wheels into the CUDA folder below `base`,
// records the digest of every library (kInstalledDigestsFile) and writes the ".complete" marker.
// Stops with "anulowano" when `cancelled` turns true during a download. A later run goes on from
// where this one stopped: finished steps are not fetched again, a partial download resumes from
// its last byte and a whole one not yet unpacked is unpacked as it is.
Status install_gpu_pack(const std::filesystem::path& base, const std::filesystem::path& models,
                        const GpuPackStatus& status, const std::function<bool()>& cancelled);
Status install_gpu_pack(const std::filesystem::path& base, const std::filesystem::path& models,
                        const GpuPackStatus& status, const std::function<bool()>& cancelled,
                        const GpuEngineSource& engine);

// The settings page's final line for a run.
std::string gpu_pack_outcome_text(const Status& outcome, bool was_cancelled);

}  // namespace qorv
