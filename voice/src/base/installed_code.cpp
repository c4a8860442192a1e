/*
 * Fingerprints an install folder and later compares it with the list kept inside it. Recording
 * walks the folder, hashes its plain files and stores the result as JSON under a dot name, which
 * the walk itself passes over. Checking reads that list back, walks the folder again and compares
 * the two maps in both directions. Both sides are keyed by path relative to the folder, so moving
 * the whole folder does not upset the comparison.
 */
#include "base/installed_code.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/file_io.h"
#include "base/sha256.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

// "lib/x.so" for folder/lib/x.so.
std::string listed_path(const fs::path& folder, const fs::path& file) {
    return file.lexically_relative(folder).generic_string();
}

// Only direct children are exempt: ".sha256" at the top is skipped, while "lib/.x" is hashed like
// other files.
bool own_record(const fs::path& folder, const fs::path& entry) {
    return entry.parent_path() == folder && entry.filename().string().starts_with(".");
}

// Compares whole path components, so for folder /a the target /a/b.so gives "b.so" and passes,
// while /ab/c gives "../ab/c" and fails although the strings share a prefix. The test is purely
// lexical: both paths must already be resolved.
bool inside(const fs::path& folder, const fs::path& target) {
    auto rel = target.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Result<FileDigests> digest_folder(const fs::path& given) {
    std::error_code ec;
    // Link targets are resolved below, so the folder must be too; reached through a link itself,
    // it would otherwise make its own contents look outside.
    const fs::path folder = fs::weakly_canonical(given, ec);
    if (ec) return Error(ec.message()).context(given.string());
    FileDigests out;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) return Error(ec.message()).context(folder.string());
    for (; it != end; it.increment(ec)) {
        if (ec) return Error(ec.message()).context(folder.string());
        const fs::path p = it->path();
        if (own_record(folder, p)) {
            // Skipping the entry alone would still let the walk descend into a dot folder.
            it.disable_recursion_pending();
            continue;
        }
        // The status of the link itself; a status that follows links would make it pass for its
        // target.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return Error(ec.message()).context(p.string());
        if (fs::is_symlink(st)) {
            const fs::path target = fs::weakly_canonical(p, ec);
            if (ec || !inside(folder, target))
                return Error(listed_path(folder, p) + ": a link that leads outside the folder");
            continue;  // what it leads to is listed on its own
        }
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st)) return Error(listed_path(folder, p) + ": not a plain file");
        auto digest = sha256_file(p);
        if (!digest) return digest.error();
        out[listed_path(folder, p)] = *digest;
    }
    return out;
}

Result<FileDigests> digest_files(const fs::path& folder, const std::vector<std::string>& paths) {
    FileDigests out;
    for (const auto& path : paths) {
        auto digest = sha256_file(folder / fs::path(path));
        if (!digest) return digest.error();
        out[path] = *digest;
    }
    return out;
}

Status write_installed_digests(const fs::path& folder, const FileDigests& digests) {
    // An empty map still gives an object, so a folder without files has a readable list.
    nlohmann::json list = {{"sha256", digests}};
    auto written = write_file_atomic(
        folder / kInstalledDigestsFile,
        list.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    if (!written) return Error(written.error);
    return ok_status();
}

Result<FileDigests> read_installed_digests(const fs::path& folder) {
    const FileRead read = read_whole_file(folder / kInstalledDigestsFile);
    if (!read.exists) return Error("no list of installed files");
    if (!read.ok) return Error(read.error);
    // With exceptions off, malformed text yields a discarded value, which the object test below
    // turns into an error.
    const auto list = nlohmann::json::parse(read.bytes, nullptr, false);
    FileDigests out;
    if (!list.is_object() || !list.contains("sha256") || !list["sha256"].is_object())
        return Error("the list of installed files is unreadable");
    for (const auto& [path, digest] : list["sha256"].items()) {
        if (!digest.is_string()) return Error("the list of installed files is unreadable");
        out[path] = digest.get<std::string>();
    }
    return out;
}

Status record_installed_files(const fs::path& folder) {
    auto digests = digest_folder(folder);
    if (!digests) return digests.error();
    return write_installed_digests(folder, *digests);
}

Status check_installed_files(const fs::path& folder) {
    auto listed = read_installed_digests(folder);
    if (!listed) return listed.error();
    auto found = digest_folder(folder);
    if (!found) return found.error();
    for (const auto& [path, digest] : *listed) {
        auto it = found->find(path);
        if (it == found->end()) return Error(path + ": gone since it was installed");
        if (!digests_match(it->second, digest))
            return Error(path + ": changed since it was installed");
    }
    // The first pass cannot see additions: with three files listed and four found, only this one
    // names the fourth.
    for (const auto& [path, digest] : *found)
        if (!listed->count(path)) return Error(path + ": not among the installed files");
    return ok_status();
}

}  // namespace qorv
