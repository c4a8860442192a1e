#pragma once
// Unpacking of downloaded archives. Nothing is ever written outside the destination folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace qorv {

// A bzip2-compressed tar: entries with a ".." step are skipped, a leading root is dropped, and a
// write through a link that leads outside fails the unpack.
Status unpack_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& dest);

// A zip: fails on an entry whose path is absolute or climbs out, and on a link that would leave.
Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);

// By the archive's extension: "zip" is a zip, anything else a bzip2 tar.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest);

enum class ArchiveFormat { TarBz2, Zip };

// One entry of an archive as a selective unpack sees it.
struct ArchiveEntry {
    std::string_view path;  // as the archive names it
    bool regular_file = false;
};

// The file name inside the target folder that a chosen entry is written to; empty skips the
// entry (as is any entry that is not a regular file). An error ends the unpack with it.
using ChooseEntry = std::function<Result<std::string>(const ArchiveEntry&)>;
// The error for a damaged archive, from the archive library's words.
using DamagedArchive = std::function<Error(const std::string& library_text)>;

// Writes the regular files `choose` names flat into `target`, read by the same reader as the
// unpacks above; the names written are appended to `written` when given. A file not written
// whole (a full disk: its last bytes reach the disk only as it closes) is removed and fails with
// the disk's words.
Status unpack_chosen_files(const std::filesystem::path& archive, ArchiveFormat format,
                           const std::filesystem::path& target, const ChooseEntry& choose,
                           const DamagedArchive& damaged, std::vector<std::string>* written);

// Copies a folder tree; the first failure ends the copy (what was copied stays).
Status copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qorv
