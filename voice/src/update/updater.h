#pragma once
// Self-update: the version rule, the checks a downloaded program must pass, the file swap that
// keeps the running program as "<program>.old", and the handover to the new version, which
// takes the old one back when the new one does not come up.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "base/sha256.h"
#include "error.h"
#include "platform/restart.h"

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

// Moves the running program aside to "<program>.old" and puts `new_file` in its place (copying
// when the rename fails); a failed copy moves the old program back.
Status swap_program_file(const std::filesystem::path& new_file,
                         const std::filesystem::path& program);

// Starts a program file through a handover and waits for its "up" (platform::hand_over).
using HandOver = std::function<platform::Handover(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    std::chrono::milliseconds limit, platform::WhenSilent silent)>;

// How long a new version may take to say "up": a slow start on a busy machine included.
inline constexpr std::chrono::seconds kHandoverWait{30};

// After the event loop of an installed update, with everything the new version must take let go
// (hotkeys, microphone, the local server, the tray): starts `program`, now the new `version`,
// with "--updated" and waits for its "up". One that ends, or stays silent until kHandoverWait
// and is ended, is taken back: "<program>.old" goes back under the program's own name (so the
// autostart entry and the user's shortcuts keep working), the version is remembered as one that
// did not start here, with the reason, and the old version is started again the same way.
// Returns the reason the new version did not come up; what it said goes to the log.
Status restart_into_update(const std::filesystem::path& program,
                           const std::filesystem::path& data_dir, std::string_view version,
                           const HandOver& hand_over);

// A release that did not start on this computer, kept in the update folder until an install of
// another release clears that folder.
struct FailedUpdate {
    std::string version;
    std::string reason;  // Polish, for the settings page
};

// Why a handover did not come up, in Polish ("zamknęła się przed pełnym startem (kod 1)").
std::string handover_failure_reason(const platform::Handover& handover);

// The remembered release, while it is newer than this program; a record of an older one, or
// one that cannot be read, is removed.
std::optional<FailedUpdate> failed_update(const std::filesystem::path& data_dir);
Status remember_failed_update(const std::filesystem::path& data_dir, const FailedUpdate& failed);

// "Wersja 0.7.0 nie uruchomiła się na tym komputerze: <reason>".
std::string failed_update_text(const FailedUpdate& failed);

// Equal as the version rule reads them: "v0.5.0" is "0.5.0".
bool same_version(std::string_view a, std::string_view b);

}  // namespace qorv

#include "records/settings.h"

namespace qorv {

// latest.json of the releases site.
struct Latest {
    std::string version;
    std::string date;
    Asset portable;  // the Windows program
    std::vector<std::string> notes;
    std::optional<Asset> linux_asset;  // the key "linux": this build's program
};

Result<Latest> parse_latest(std::string_view text);

// Bounds of latest.json, far above a real one: a longer body is not read on, more notes are
// refused.
inline constexpr std::size_t kLatestCap = 256 * 1024;
inline constexpr std::size_t kMaxReleaseNotes = 100;

// GET <releases_root>latest.json, 15 s for the whole exchange. Its SHA-256 is taken only because
// the releases address is https and the client never goes on over http from there (the install
// takes no program from outside that address).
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
