#include "net/unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/data_dir.h"
#include "net/failure_text.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<struct archive, ReaderDeleter>;
using ArchiveWriter = std::unique_ptr<struct archive, WriterDeleter>;

std::string archive_text(struct archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown archive error";
}

// A reader's failure: the archive itself is bad, in words a user can act on.
Error damaged(struct archive* a) {
    const std::string text = archive_text(a);
    std::string why = "uszkodzone dane";
    if (text.find("runcated") != std::string::npos ||
        text.find("Premature end") != std::string::npos)
        why = "niepełny plik";
    else if (text.find("Unrecognized archive format") != std::string::npos)
        why = "nieznany format";
    return Error(text).context("paczka uszkodzona (" + why + "), pobierz ponownie");
}

// A writer's failure: the disk refused (full, a name too long, no right to write), or, for
// anything else, the entry it was given.
Error write_failed(struct archive* a) {
    const int err = archive_errno(a);
    const std::error_code ec(err > 0 ? err : 0, std::generic_category());
    for (std::errc disk :
         {std::errc::no_space_on_device, std::errc::filename_too_long, std::errc::file_too_large,
          std::errc::permission_denied, std::errc::operation_not_permitted,
          std::errc::read_only_file_system, std::errc::io_error})
        if (ec == disk)
            return Error(ec.message()).context(archive_text(a)).context(disk_failure_text(ec));
#ifdef EDQUOT
    if (err == EDQUOT)
        return Error(ec.message()).context(archive_text(a)).context(disk_failure_text(ec));
#endif
    return damaged(a);
}

// A writer's warning that bytes never reached the disk (a full disk, a failing one, a file too
// large for it). Other warnings, such as a time or mode the folder cannot keep, lose no data.
bool lost_bytes(struct archive* a) {
    const int err = archive_errno(a);
#ifdef EDQUOT
    if (err == EDQUOT) return true;
#endif
    return err == ENOSPC || err == EIO || err == EFBIG;
}

// The outcome of one write step: ARCHIVE_WARN is what the disk writer says of a write that
// failed or was short, so it fails the unpack unless the bytes are all there.
bool write_refused(struct archive* a, int r) {
    return r < ARCHIVE_WARN || (r == ARCHIVE_WARN && lost_bytes(a));
}

enum class Policy { SkipUnsafe, FailUnsafe };

// Splits an entry path into plain components; nullopt when it climbs out.
std::optional<std::vector<std::string>> safe_components(std::string_view p, bool& was_absolute) {
    was_absolute = !p.empty() && (p.front() == '/' || p.front() == '\\');
    if (p.size() >= 2 && p[1] == ':') was_absolute = true;  // a drive letter
    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&]() -> bool {
        if (cur == "..") return false;
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
        return true;
    };
    size_t start = (p.size() >= 2 && p[1] == ':') ? 2 : 0;
    for (size_t i = start; i < p.size(); ++i) {
        char c = p[i];
        if (c == '/' || c == '\\') {
            if (!flush()) return std::nullopt;
        } else {
            cur += c;
        }
    }
    if (!flush()) return std::nullopt;
    return parts;
}

fs::path join(const fs::path& dest, const std::vector<std::string>& parts) {
    fs::path out = dest;
    for (const auto& s : parts) out /= s;
    return out;
}

// Whether a link at `link_parts` with target `target` stays inside the destination.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
    if (!target.empty() && (target.front() == '/' || target.front() == '\\')) return false;
    std::vector<std::string> stack(link_parts.begin(), link_parts.end());
    if (!stack.empty()) stack.pop_back();  // the link's own name
    std::string cur;
    auto step = [&]() -> bool {
        if (cur == "..") {
            if (stack.empty()) return false;
            stack.pop_back();
        } else if (!cur.empty() && cur != ".") {
            stack.push_back(cur);
        }
        cur.clear();
        return true;
    };
    for (char c : target) {
        if (c == '/' || c == '\\') {
            if (!step()) return false;
        } else {
            cur += c;
        }
    }
    return step();
}

// The reader of every archive we take in: a bzip2 tar or a zip. False when it does not open;
// `in` then holds the library's words for why.
bool open_reader(ArchiveReader& in, const fs::path& archive_path, ArchiveFormat format) {
    in.reset(archive_read_new());
    if (format == ArchiveFormat::Zip) {
        archive_read_support_format_zip(in.get());
    } else {
        archive_read_support_filter_bzip2(in.get());
        archive_read_support_format_tar(in.get());
        archive_read_support_format_gnutar(in.get());
    }
    return archive_read_open_filename(in.get(), archive_path.c_str(), 65536) == ARCHIVE_OK;
}

Status extract(const fs::path& archive_path, const fs::path& dest, bool zip, Policy policy) {
    ArchiveReader in;
    if (!open_reader(in, archive_path, zip ? ArchiveFormat::Zip : ArchiveFormat::TarBz2))
        return damaged(in.get());
    ArchiveWriter out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());

    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return damaged(in.get());
        const char* raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        bool absolute = false;
        auto parts = safe_components(name, absolute);
        bool unsafe = !parts || (absolute && policy == Policy::FailUnsafe);
        if (unsafe) {
            if (policy == Policy::FailUnsafe)
                return Error("niebezpieczna ścieżka w archiwum: " + name);
            archive_read_data_skip(in.get());
            continue;
        }
        if (parts->empty()) {
            archive_read_data_skip(in.get());
            continue;
        }
        if (const char* hl = archive_entry_hardlink(entry)) {
            bool hl_abs = false;
            auto hl_parts = safe_components(hl, hl_abs);
            if (!hl_parts || hl_parts->empty() || (hl_abs && policy == Policy::FailUnsafe)) {
                if (policy == Policy::FailUnsafe)
                    return Error(std::string("niebezpieczne dowiązanie w archiwum: ") + hl);
                archive_read_data_skip(in.get());
                continue;
            }
            archive_entry_set_hardlink(entry, join(dest, *hl_parts).c_str());
        }
        if (const char* sl = archive_entry_symlink(entry)) {
            if (!link_stays_inside(*parts, sl)) {
                if (policy == Policy::FailUnsafe)
                    return Error(std::string("niebezpieczne dowiązanie w archiwum: ") + sl);
                // A tar link that leads outside is kept out; writes through it would fail anyway.
                archive_read_data_skip(in.get());
                continue;
            }
        }
        archive_entry_set_pathname(entry, join(dest, *parts).c_str());
        r = archive_write_header(out.get(), entry);
        if (write_refused(out.get(), r)) return write_failed(out.get());
        if (archive_entry_size(entry) > 0 || archive_entry_filetype(entry) == AE_IFREG) {
            const void* buf;
            size_t size;
            la_int64_t offset;
            for (;;) {
                r = archive_read_data_block(in.get(), &buf, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) return damaged(in.get());
                // Any warning here is a write that failed or fell short: the entry is not whole.
                if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                    return write_failed(out.get());
            }
        }
        if (write_refused(out.get(), archive_write_finish_entry(out.get())))
            return write_failed(out.get());
    }
    if (write_refused(out.get(), archive_write_close(out.get()))) return write_failed(out.get());
    return ok_status();
}

// Streams the current entry into `out`; a file that is not whole is not left behind.
Status copy_entry(struct archive* a, const fs::path& out, const DamagedArchive& damaged) {
    auto refused = [&](Error e) {
        std::error_code ec;
        fs::remove(out, ec);
        return e;
    };
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) return disk_error_from_errno(errno);
    char buf[8192];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            f.close();
            return refused(damaged(archive_text(a)));
        }
        f.write(buf, n);
        if (!f) return refused(disk_error_from_errno(errno));
    }
    f.close();
    if (!f) return refused(disk_error_from_errno(errno));
    return ok_status();
}

}  // namespace

Status unpack_chosen_files(const fs::path& archive, ArchiveFormat format, const fs::path& target,
                           const ChooseEntry& choose, const DamagedArchive& damaged,
                           std::vector<std::string>* written) {
    ArchiveReader in;
    if (!open_reader(in, archive, format)) return damaged(archive_text(in.get()));
    for (;;) {
        struct archive_entry* e = nullptr;
        int rc = archive_read_next_header(in.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return damaged(archive_text(in.get()));
        const char* p = archive_entry_pathname(e);
        const std::string path = p ? p : "";
        const bool regular = archive_entry_filetype(e) == AE_IFREG;
        auto name = choose(ArchiveEntry{path, regular});
        if (!name) return name.error();
        if (name->empty() || !regular) continue;
        if (auto st = copy_entry(in.get(), target / *name, damaged); !st) return st;
        if (written) written->push_back(*name);
    }
    return ok_status();
}

Status unpack_tar_bz2(const fs::path& archive, const fs::path& dest) {
    return extract(archive, dest, false, Policy::SkipUnsafe);
}

Status unpack_zip(const fs::path& archive, const fs::path& dest) {
    return extract(archive, dest, true, Policy::FailUnsafe);
}

Status unpack_archive(const fs::path& archive, const fs::path& dest) {
    if (file_extension(archive) == "zip") return unpack_zip(archive, dest);
    return unpack_tar_bz2(archive, dest);
}

Status copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return disk_error(ec);
    fs::directory_iterator it(from, ec), end;
    if (ec) return disk_error(ec);
    for (; it != end; it.increment(ec)) {
        if (ec) return disk_error(ec);
        std::error_code sec;
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        if (fs::is_directory(src, sec)) {
            if (auto s = copy_dir_recursive(src, dst); !s) return s;
        } else {
            fs::copy_file(src, dst, fs::copy_options::overwrite_existing, sec);
            if (sec) return disk_error(sec);
        }
    }
    return ok_status();
}

}  // namespace qorv
