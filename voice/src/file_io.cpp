/*
 * Reads whole files into memory and replaces them through a temporary neighbour, returning
 * failures as text that names the file without its folder. A read tells a missing file, one that
 * is there but cannot be read, and a complete one apart. keep_broken_copy depends on that result
 * to choose between writing the bytes out again and moving the file.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qorv {

namespace fs = std::filesystem;

namespace {
std::string system_message(int err) { return std::generic_category().message(err); }
}  // namespace

FileRead read_whole_file(const fs::path& path) {
    FileRead r;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return r;
    r.exists = true;
    // On POSIX fopen can open a directory for reading and fail only at the first read, so
    // directories are turned away here.
    if (fs::is_directory(status)) {
        r.error = path.filename().string() + ": " + system_message(EISDIR);
        return r;
    }
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f) {
        r.error = path.filename().string() + ": " + system_message(errno);
        return r;
    }
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.bytes.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        r.error = path.filename().string() + ": " + system_message(err);
        return r;
    }
    r.ok = true;
    return r;
}

IoResult write_file_atomic(const fs::path& path, std::string_view bytes) {
    // Beside the target, so the rename stays on one file system and can swap the file in a single
    // step.
    fs::path tmp = path;
    tmp += ".tmp";
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) return IoResult::failure(path.filename().string() + ": " + system_message(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = errno;
    if (ok && std::fflush(f) != 0) {
        ok = false;
        err = errno;
    }
#ifndef _WIN32
    // The bytes must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete content.
    if (ok && fsync(fileno(f)) != 0) {
        ok = false;
        err = errno;
    }
#endif
    // The file is closed in every case, but a close error counts only when nothing failed earlier,
    // so the first cause is the one reported.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        return IoResult::failure(path.filename().string() + ": " + system_message(err));
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return IoResult::failure(path.filename().string() + ": " + ec.message());
    }
    return {};
}

void keep_broken_copy(const fs::path& path, const FileRead& read) {
    fs::path broken = path;
    broken += ".broken";
    if (read.ok) {
        write_file_atomic(broken, read.bytes);
        return;
    }
    // Bytes we could not read cannot be copied; move the file aside whole instead.
    std::error_code ec;
    fs::rename(path, broken, ec);
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the NUL in the set; read as a C string the literal would end
    // after the colon.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace qorv
