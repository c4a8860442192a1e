/*
 * Fetches one URL into a partial file beside the target and renames it once the transfer has ended
 * without error. Each attempt takes its offset from the partial file's length, asks for the rest
 * and streams the answer through callbacks that open the file, write the bytes and note why they
 * stopped. After http::stream returns, those notes are read in a fixed order: restart, cancel,
 * disk error, transfer error. The stall limit is one atomic shared by all downloads and read at
 * the start of each attempt.
 */
#include "net/download.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "ascii.h"
#include "net/failure_text.h"
#include "net/http.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kProgressStep = 2000000;

// Takes the whole trimmed text or nothing: "200" gives 200, while "", "-5", "12x" and a number too
// big for 64 bits give no value.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    s = ascii::trim(s);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::atomic<std::chrono::milliseconds::rep> g_stall_limit{kDownloadStallLimit.count()};

// Keeps the final name for a complete partial file.
Status move_into_place(const fs::path& part, const fs::path& target) {
    std::error_code ec;
    fs::remove(target, ec);  // a failure shows in the rename
    fs::rename(part, target, ec);
    if (ec) return disk_error(ec);
    return ok_status();
}

}  // namespace

void set_download_stall_limit(std::chrono::milliseconds limit) {
    g_stall_limit = limit.count() > 0 ? limit.count() : kDownloadStallLimit.count();
}

// Recognises the failure by its text, so transfer_failure_text must go on returning exactly these
// two constants for a cut and a stalled transfer.
bool resumes_later(const Error& failure) {
    return failure.message() == kConnectionCutText || failure.message() == kStalledText;
}

fs::path partial_path(const fs::path& target) {
    fs::path p = target;
    p += ".part";
    return p;
}

std::optional<ContentRange> parse_content_range(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    auto slash = v.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    ContentRange r;
    std::string_view range = v.substr(0, slash), total = v.substr(slash + 1);
    if (total != "*") {
        r.total = parse_u64(total);
        if (!r.total) return std::nullopt;
    }
    if (range != "*") {
        auto dash = range.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        r.start = parse_u64(range.substr(0, dash));
        if (!r.start || !parse_u64(range.substr(dash + 1))) return std::nullopt;
    }
    return r;
}

Status download_file(const std::string& url, const fs::path& target, std::uint32_t size_hint_mb,
                     const DownloadProgress& progress, const DownloadCancelled& cancelled) {
    return download_file(url, target, size_hint_mb, DownloadHooks{progress, cancelled, {}});
}

Status download_file(const std::string& url, const fs::path& target, std::uint32_t size_hint_mb,
                     const DownloadHooks& hooks) {
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return disk_error(ec);
    }
    const fs::path part = partial_path(target);
    const std::uint64_t hint_bytes = static_cast<std::uint64_t>(size_hint_mb) * kMiB;
    auto asked_to_stop = [&] { return hooks.cancelled && hooks.cancelled(); };

    // At most two attempts: a server whose answer does not fit the partial file gets one fresh
    // start from byte 0, so a wrong file is never kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t offset = 0;
        // A missing partial file sets ec and leaves the offset at 0, which is the normal first
        // download and not a failure.
        if (auto sz = fs::file_size(part, ec); !ec) offset = sz;

        http::Request req;
        req.url = url;
        req.connect_timeout = std::chrono::seconds(10);
        req.stall_limit = std::chrono::milliseconds(g_stall_limit.load());
        req.max_redirects = 5;
        req.use_proxy = false;
        req.decompress = false;  // byte ranges count stored bytes
        if (offset > 0) req.header("Range", "bytes=" + std::to_string(offset) + "-");

        std::ofstream out;
        std::uint64_t running = 0, reported = 0;
        float total_mib = 0;
        // http::stream reports a callback that returned false as a plain cancel, so the callbacks
        // leave the real reason in these flags and in local_error.
        bool restart = false, cancelled_now = false, arrived = false;
        std::optional<Error> local_error;

        auto open = [&](bool append) -> bool {
            out.open(part, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
            if (!out) local_error = disk_error_from_errno(errno);
            return static_cast<bool>(out);
        };

        http::StreamHandlers h;
        h.on_response = [&](const http::Response& head) {
            bool resumed = head.status == 206;
            if (resumed) {
                auto cr = head.header("Content-Range");
                auto range = cr ? parse_content_range(*cr) : std::nullopt;
                if (offset == 0 || !range || !range->start || *range->start != offset) {
                    restart = true;  // a range we did not ask for: start over
                    return false;
                }
            }
            std::uint64_t expected = hint_bytes;
            if (auto cl = head.header("Content-Length"))
                if (auto n = parse_u64(*cl)) expected = *n;
            // A plain 200 to a ranged request carries the whole file, so counting starts at 0 and
            // open() truncates the old partial bytes instead of appending to them.
            running = resumed ? offset : 0;
            reported = running;
            // On a 206 the Content-Length covers only the rest: with 100 MiB kept and 50 MiB still
            // to come the total is 150.
            total_mib = static_cast<float>(static_cast<double>(expected + running) / kMiB);
            return open(resumed);
        };
        h.on_data = [&](const char* data, std::size_t size) {
            if (asked_to_stop()) {
                cancelled_now = true;
                return false;
            }
            if (!arrived) {
                arrived = true;
                if (hooks.first_bytes)
                    hooks.first_bytes(static_cast<float>(static_cast<double>(running) / kMiB),
                                      total_mib);
            }
            out.write(data, static_cast<std::streamsize>(size));
            if (!out) {
                local_error = disk_error_from_errno(errno);
                return false;
            }
            running += size;
            if (running - reported > kProgressStep) {
                if (hooks.progress)
                    hooks.progress(static_cast<float>(static_cast<double>(running) / kMiB),
                                   total_mib);
                reported = running;
            }
            return true;
        };
        h.cancelled = [&] {
            if (!asked_to_stop()) return false;
            cancelled_now = true;
            return true;
        };

        http::Result r = http::stream(req, h);
        if (r.error && r.error->kind == http::ErrorKind::Status && r.status() == 416 &&
            offset > 0) {
            // Complete only when the server says the whole file has exactly our length.
            auto cr = r.response.header("Content-Range");
            auto range = cr ? parse_content_range(*cr) : std::nullopt;
            if (range && range->total && *range->total == offset) {
                if (asked_to_stop()) return Error("anulowano");
                return move_into_place(part, target);
            }
            restart = true;
        }
        // Must come before the error checks, because refusing the head in on_response also makes
        // r.error a cancel. The file is closed before it is removed, and the next attempt then
        // finds no partial file and asks from byte 0.
        if (restart) {
            out.close();
            fs::remove(part, ec);
            continue;
        }
        if (cancelled_now) return Error("anulowano");
        if (local_error) return *local_error;
        if (r.error) return transfer_error(r);
        // Closing writes out what the stream still buffers, so a full disk can show up only here;
        // checking it before the rename keeps a short file from getting the final name.
        out.close();
        if (!out) return disk_error_from_errno(errno);
        return move_into_place(part, target);
    }
    return Error("pobieranie: the server did not resume from the offset asked for")
        .context("serwer nie wznawia pobierania od właściwego miejsca, spróbuj później");
}

}  // namespace qorv
