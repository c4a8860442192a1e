#pragma once
// Self-update: the version rule, the checks a downloaded program must pass, and the file swap
// that keeps the running program as "<program>.old" until the next start.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "error.h"

namespace qorv {

// Dotted decimal with leading "v"s removed; a part that is not a plain number counts as 0.
std::vector<std::uint32_t> version_parts(std::string_view version);
// True when `release` is newer than `own` (a longer list with equal numbers is newer).
bool version_is_newer(std::string_view release, std::string_view own = program_version());

// The downloaded program must come from below the releases address: same scheme (https), host,
// port and a path that starts with the releases path. Compared on the parsed address.
bool url_within_releases(std::string_view url, std::string_view releases_root);

// A release version that may become part of a file name: one plain path component of digits,
// letters, ".", "-", "_" and "+".
bool plain_version(std::string_view version);

// "QORV-Voice-<version>" with the platform's program suffix.
std::string update_file_name(std::string_view version);

// SHA-256 of a file as 64 lowercase hexadecimal digits.
Result<std::string> sha256_file(const std::filesystem::path& file);
// Equal length and equal up to ASCII letter case.
bool digests_match(std::string_view computed, std::string_view expected);

// Moves the running program aside to "<program>.old" and puts `new_file` in its place (copying
// when the rename fails); a failed copy moves the old program back.
Status swap_program_file(const std::filesystem::path& new_file,
                         const std::filesystem::path& program);

// Starts a program file with arguments; false with the system's reason when it cannot.
using StartProgram = std::function<bool(const std::filesystem::path& program,
                                        const std::vector<std::string>& args, std::string* why)>;

// After the event loop of an installed update: starts `program` (the new version) with
// "--updated". When the system cannot start it (the file gone, not runnable, not a program for
// this system), "<program>.old" goes back in its place and is started instead, and the reason
// waits in the update folder of `data_dir` for that start to show. Returns the reason.
Status restart_into_update(const std::filesystem::path& program,
                           const std::filesystem::path& data_dir, const StartProgram& start);

// The reason a restart into an update failed, left by restart_into_update; taking it removes it.
std::optional<std::string> take_restart_failure(const std::filesystem::path& data_dir);

}  // namespace qorv

#include "records/settings.h"

namespace qorv {

// latest.json of the releases site.
struct Latest {
    std::string version;
    std::string date;
    Asset portable;                // the Windows program
    std::vector<std::string> notes;
    std::optional<Asset> linux_asset;  // the key "linux": this build's program
};

Result<Latest> parse_latest(std::string_view text);

// GET <releases_root>latest.json, 15 s for the whole exchange.
Result<Latest> check_update();

// The asset this build installs; none when the release has no program for this system.
std::optional<Asset> asset_for_this_system(const Latest& latest);

// Downloads the new program into the update folder, proves it against its SHA-256 and swaps it
// in. `program` is the running program file.
using UpdateProgress = std::function<void(float done_mib, float total_mib)>;
Status install_update(const Latest& latest, const std::filesystem::path& data_dir,
                      const std::filesystem::path& program, const UpdateProgress& progress);

// "Co nowego:\n• a\n• b", or empty without notes.
std::string update_notes_text(const std::vector<std::string>& notes);

}  // namespace qorv
