#pragma once
// The one resumable download to disk. Bytes go to "<target>.part"; the target appears under its
// name only when the transfer has ended. A later call resumes from the partial file's length.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include "error.h"

namespace qorv {

// Mebibytes received so far (the resumed offset included) and the expected total.
using DownloadProgress = std::function<void(float done_mib, float total_mib)>;
// Asked between reads; true stops the download with "anulowano".
using DownloadCancelled = std::function<bool()>;

std::filesystem::path partial_path(const std::filesystem::path& target);

// `size_hint_mb` is the total when the server gives no usable length.
Status download_file(const std::string& url, const std::filesystem::path& target,
                     std::uint32_t size_hint_mb, const DownloadProgress& progress,
                     const DownloadCancelled& cancelled);

// "bytes 100-199/200" -> start 100, total 200; "bytes */200" -> total 200 (no start).
struct ContentRange {
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace qorv
