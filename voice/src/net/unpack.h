#pragma once
// Unpacking of downloaded archives. Nothing is ever written outside the destination folder.
#include <filesystem>

#include "error.h"

namespace qorv {

// A bzip2-compressed tar: entries with a ".." step are skipped, a leading root is dropped, and a
// write through a link that leads outside fails the unpack.
Status unpack_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& dest);

// A zip: fails on an entry whose path is absolute or climbs out, and on a link that would leave.
Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);

// By the archive's extension: "zip" is a zip, anything else a bzip2 tar.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Copies a folder tree; the first failure ends the copy (what was copied stays).
Status copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qorv
