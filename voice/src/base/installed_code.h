#pragma once
// Code the program installed to run or load (the llama.cpp server, the GPU pack's libraries),
// known by content. When an install ends it writes the SHA-256 of every file of its folder to a
// list in that folder; before each start or load the folder is checked against the list, so a
// file changed, added, removed or swapped for a link afterwards is never run.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error.h"

namespace qorv {

// The list, in the install folder. Top-level names beginning with "." are the install's own
// records (this list, markers), never code: they are neither listed nor checked.
inline constexpr const char* kInstalledDigestsFile = ".sha256";

// Path below the install folder ("/" between its parts) -> SHA-256, 64 lowercase hex digits.
using FileDigests = std::map<std::string, std::string>;

// Every file below `folder`, records aside. A link counts only as the file inside the folder
// it leads to; one that leads outside, or anything that is neither a file, a folder nor such a
// link, is an error.
Result<FileDigests> digest_folder(const std::filesystem::path& folder);
// The named files below `folder` (paths as FileDigests has them).
Result<FileDigests> digest_files(const std::filesystem::path& folder,
                                 const std::vector<std::string>& paths);

// Writes the list of `folder`, replacing an older one.
Status write_installed_digests(const std::filesystem::path& folder, const FileDigests& digests);
// The list as written; an error when there is none or it cannot be read.
Result<FileDigests> read_installed_digests(const std::filesystem::path& folder);
// Writes the list of what `folder` holds now.
Status record_installed_files(const std::filesystem::path& folder);

// The folder holds exactly what its list names, each file with its digest. The error names
// the first difference (for the log); callers put what the user can do on top.
Status check_installed_files(const std::filesystem::path& folder);

}  // namespace qorv
