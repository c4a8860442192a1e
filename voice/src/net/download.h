#pragma once
// The one resumable download to disk. Bytes go to "<target>.part"; the target appears under its
// name only when the transfer has ended. A later call resumes from the partial file's length.
#include <chrono>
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
// Asked before each write and several times a second in between, also while no byte arrives;
// true stops the download with "anulowano".
using DownloadCancelled = std::function<bool()>;

// What one download tells its caller and asks it; each may be empty.
struct DownloadHooks {
    DownloadProgress progress;  // after every 2,000,000 bytes
    DownloadCancelled cancelled;
    // Once, when the answer's first bytes arrive: the mebibytes kept from earlier runs (0 when
    // the download starts over) and the expected total. Until then it is only connecting.
    DownloadProgress first_bytes;
};

// A download that receives nothing for this long ends (with kStalledText); the partial file
// stays for the next attempt.
inline constexpr std::chrono::milliseconds kDownloadStallLimit{30'000};
// Tests shorten the limit; zero puts kDownloadStallLimit back.
void set_download_stall_limit(std::chrono::milliseconds limit);

std::filesystem::path partial_path(const std::filesystem::path& target);

// `size_hint_mb` is the total when the server gives no usable length. Failures carry a Polish
// message (the client's or the system's text is their cause).
Status download_file(const std::string& url, const std::filesystem::path& target,
                     std::uint32_t size_hint_mb, const DownloadHooks& hooks);
Status download_file(const std::string& url, const std::filesystem::path& target,
                     std::uint32_t size_hint_mb, const DownloadProgress& progress,
                     const DownloadCancelled& cancelled);

// The failure kept what had arrived, and the next attempt goes on from there: the connection
// was cut or stalled.
bool resumes_later(const Error& failure);

// "bytes 100-199/200" -> start 100, total 200; "bytes */200" -> total 200 (no start).
struct ContentRange {
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace qorv
