#pragma once
// Whole-file reads and the replace-by-rename writes of our own files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qorv {

// Success, or the failure's text for the log and the system's code for a message in Polish.
struct IoResult {
    bool ok = true;
    std::string error;
    std::error_code cause;

    explicit operator bool() const { return ok; }
    static IoResult failure(std::string message, std::error_code cause = {}) {
        return {false, std::move(message), cause};
    }
};

// The failure is a full disk (or the user's quota).
bool is_out_of_space(const std::error_code& cause);

// Who may read a file the program writes.
enum class FileAccess {
    Private,  // the user alone: settings, history, recordings, what the program keeps of them
    Shared,   // as the system's defaults give: the engine's libraries, a file the user exports
};

struct FileRead {
    bool exists = false;  // false: no such file
    bool ok = false;      // the bytes were read
    std::string bytes;
    std::string error;
};

FileRead read_whole_file(const std::filesystem::path& path);

// Writes all bytes to a temporary file beside `path` ("<name>" + `temp_suffix`) and renames it
// over `path`, so a crash leaves either the old or the new file, never half of one. The
// temporary is made afresh: whatever lies under its name (a link planted there included) is
// removed, never written through, and a write that fails removes it again.
IoResult write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::Private,
                           std::string_view temp_suffix = ".tmp");

// Creates `path` and its missing parents, each one it creates readable only by the user; folders
// already there are left as they are.
std::error_code create_private_directories(const std::filesystem::path& path);

// Creates `path` as a new empty file of the user's alone; fails with "file exists" when
// anything, a link included, already has that name.
std::error_code claim_new_file(const std::filesystem::path& path);

// Removes what a write of `path` that never finished left beside it (the temporary file of
// `write_file_atomic`, from a process killed in the middle of a save).
void remove_unfinished_write(const std::filesystem::path& path);

// Keeps an unusable file as "<name>.broken" (replacing an older copy): a copy of its bytes, or
// the file itself moved there when its bytes could not be read. Then says at warn level that
// `why` made the file unusable, that `replaced_by` is used instead and where the copy is (or why
// there is none).
void keep_broken_copy(const std::filesystem::path& path, const FileRead& read, std::string_view why,
                      std::string_view replaced_by);

// One plain path component: not empty, no separator, no ":", no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

}  // namespace qorv
