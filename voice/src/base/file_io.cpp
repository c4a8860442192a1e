/*
 * Reads whole files and replaces them through a temporary: write_file_atomic writes the bytes
 * beside the target and renames them over it only once they are complete, so a failed write leaves
 * the old file in place. Failures come back as values carrying the file name and the system's
 * text. A caller that cannot use what read_whole_file returned passes that result to
 * keep_broken_copy, which sets the file aside before a replacement is used. The POSIX branches
 * control permissions and links through raw descriptors, while Windows uses the standard library.
 */
#include "base/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "log.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qorv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "qorv_voice";

std::string system_message(int err) { return std::generic_category().message(err); }

// Gives just the file name, without its folders, as in "settings.json: Permission denied".
std::string failure_text(const fs::path& path, int err) {
    return path.filename().string() + ": " + system_message(err);
}

#ifndef _WIN32
// The process umask still narrows these: 0666 under umask 022 becomes 0644, while 0600 stays 0600.
mode_t mode_of(FileAccess access) { return access == FileAccess::Private ? 0600 : 0666; }

// A new file under `path`: what already has the name (a temporary a killed save left, or a link
// planted there) is removed first, never opened, so nothing is written through a link.
int open_new(const fs::path& path, FileAccess access) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, mode_of(access));
    // Tried once more only. If the unlink fails, errno holds its reason, and that is what the
    // caller reports.
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), flags, mode_of(access));
    return fd;
}

// Writes everything and flushes it to the disk; a write cut short by a signal is resumed.
int write_all(const fs::path& path, std::string_view bytes, FileAccess access) {
    const int fd = open_new(path, access);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
        // offset 4096.
        done += static_cast<std::size_t>(n);
    }
    // The data must be on the disk before the caller renames the file, or a power loss could leave
    // the final name on incomplete contents.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // Closes after a failure too, so the descriptor does not leak, but keeps the first error as
    // the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}
#else
int write_all(const fs::path& path, std::string_view bytes, FileAccess) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return errno ? errno : EACCES;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream's buffer, so the state is tested only afterwards; a full disk may
    // show up just here.
    out.close();
    return out ? 0 : (errno ? errno : EIO);
}
#endif

}  // namespace

// A missing file is no error: the result comes back with exists unset and no text, which lets
// callers tell a first run from a file they cannot read.
FileRead read_whole_file(const fs::path& path) {
    FileRead r;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return r;
    r.exists = true;
    // Caught before opening, since some systems let a folder be opened as a stream and fail only
    // on reading.
    if (fs::is_directory(status)) {
        r.error = failure_text(path, EISDIR);
        return r;
    }
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.error = failure_text(path, errno ? errno : EACCES);
        return r;
    }
    r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        r.error = failure_text(path, errno ? errno : EIO);
        return r;
    }
    r.ok = true;
    return r;
}

namespace {
// Staying in the target's folder keeps both names on one file system, which rename needs. +=
// extends the name itself, "settings.json" to "settings.json.tmp", where / would make a child
// path.
fs::path temporary_beside(const fs::path& path, std::string_view suffix = ".tmp") {
    fs::path tmp = path;
    tmp += suffix;
    return tmp;
}
}  // namespace

// Looks for the default ".tmp" suffix only; a save made with another temp_suffix leaves a name
// this does not find.
void remove_unfinished_write(const fs::path& path) {
    std::error_code ec;
    if (fs::remove(temporary_beside(path), ec))
        qlog::info(kTarget, "removed {}, left by a save that did not finish",
                   temporary_beside(path).string());
}

IoResult write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access,
                           std::string_view temp_suffix) {
    const fs::path tmp = temporary_beside(path, temp_suffix);
    std::error_code ec;
    if (const int err = write_all(tmp, bytes, access)) {
        fs::remove(tmp, ec);  // the name itself, never what a link there points to
        return IoResult::failure(failure_text(path, err),
                                 std::error_code(err, std::generic_category()));
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        // A separate code for the cleanup, so that the rename's own error in ec survives to be
        // returned.
        std::error_code rec;
        fs::remove(tmp, rec);
        return IoResult::failure(path.filename().string() + ": " + ec.message(), ec);
    }
    return {};
}

// Makes missing parents first, going up until a folder exists. Only folders created here get mode
// 0700; existing ones keep theirs.
std::error_code create_private_directories(const fs::path& path) {
    std::error_code ec;
#ifndef _WIN32
    if (fs::is_directory(path, ec)) return {};
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto up = create_private_directories(parent)) return up;
    }
    // EEXIST is fine when the path is now a folder: another process made it after the check above.
    if (::mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(path, ec)))
        return std::error_code(errno, std::generic_category());
    return {};
#else
    fs::create_directories(path, ec);
    return ec;
#endif
}

// Creates an empty file and fails if the name is taken. Check and creation are one step, so of two
// callers racing for a name only one succeeds.
std::error_code claim_new_file(const fs::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    ::close(fd);
    return {};
#else
    std::FILE* f = _wfopen(path.c_str(), L"wbx");
    if (!f) return std::error_code(errno ? errno : EEXIST, std::generic_category());
    std::fclose(f);
    return {};
#endif
}

void keep_broken_copy(const fs::path& path, const FileRead& read, std::string_view why,
                      std::string_view replaced_by) {
    fs::path broken = path;
    broken += ".broken";
    IoResult kept;
    // Bytes that were read but made no sense are copied, and the original stays where it was; in
    // the other branch the original's name becomes free.
    if (read.ok) {
        kept = write_file_atomic(broken, read.bytes);
    } else {
        // Bytes we could not read cannot be copied; move the file aside whole instead.
        std::error_code ec;
        fs::rename(path, broken, ec);
        if (ec) kept = IoResult::failure(path.filename().string() + ": " + ec.message());
    }
    if (kept) {
        qlog::warn(kTarget, "{} is unreadable ({}); using {} instead, the file is kept as {}",
                   path.string(), why, replaced_by, broken.string());
    } else {
        qlog::warn(kTarget, "{} is unreadable ({}); using {} instead, no copy could be kept: {}",
                   path.string(), why, replaced_by, kept.error);
    }
}

bool is_out_of_space(const std::error_code& cause) {
#ifdef EDQUOT
    // std::errc has no name for an exceeded quota, so it is compared by its errno number.
    if (cause.default_error_condition() == std::error_condition(EDQUOT, std::generic_category()))
        return true;
#endif
    return cause == std::errc::no_space_on_device;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the NUL in the set; without it the text would end before it.
    // Backslash and colon are refused on every platform, so "C:x" fails on Linux too, while "a..b"
    // passes.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace qorv
