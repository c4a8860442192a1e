// libarchive's functions, loaded when a download is first unpacked (or packed, in tests).
#include <archive.h>
#include <archive_entry.h>

#include "platform/deferred_library.h"

namespace {
// The name carries the library's ABI number, 13, and the signatures below are written for that
// interface. It has no folder, so the system's loader looks for it along its usual search path.
// With constinit the object is set up at compile time, so it is ready before any constructor of a
// static object runs.
constinit platform::DeferredLibrary archive_lib("libarchive.so.13");
using A = struct archive;
using E = struct archive_entry;
}  // namespace

// Binds archive_lib, so each line below gives only the return type, the name, the parameter list
// and the arguments to pass on. The last two must agree in names and order:
// archive_read_open_filename takes (A * a, const char* f, size_t block) and passes (a, f, block).
#define QORV_ARCHIVE(ret, name, params, args) QORV_DEFERRED(archive_lib, ret, name, params, args)
// Types are spelled as in libarchive's headers, including la_int64_t, la_ssize_t and __LA_MODE_T,
// whose widths depend on the platform. For reading, bzip2 is the one compression filter listed,
// with tar, GNU tar and zip as formats; a further kind needs its own support function here.
// archive_write_free releases both kinds of writer, to an archive file and to disk.
QORV_ARCHIVE(A*, archive_read_new, (void), ())
QORV_ARCHIVE(int, archive_read_support_filter_bzip2, (A * a), (a))
QORV_ARCHIVE(int, archive_read_support_format_gnutar, (A * a), (a))
QORV_ARCHIVE(int, archive_read_support_format_tar, (A * a), (a))
QORV_ARCHIVE(int, archive_read_support_format_zip, (A * a), (a))
QORV_ARCHIVE(int, archive_read_open_filename, (A * a, const char* f, size_t block), (a, f, block))
QORV_ARCHIVE(int, archive_read_next_header, (A * a, E** e), (a, e))
QORV_ARCHIVE(la_ssize_t, archive_read_data, (A * a, void* b, size_t n), (a, b, n))
QORV_ARCHIVE(int, archive_read_data_block, (A * a, const void** b, size_t* n, la_int64_t* o),
             (a, b, n, o))
QORV_ARCHIVE(int, archive_read_data_skip, (A * a), (a))
QORV_ARCHIVE(int, archive_read_free, (A * a), (a))
QORV_ARCHIVE(const char*, archive_error_string, (A * a), (a))
QORV_ARCHIVE(int, archive_errno, (A * a), (a))
QORV_ARCHIVE(A*, archive_write_new, (void), ())
QORV_ARCHIVE(A*, archive_write_disk_new, (void), ())
QORV_ARCHIVE(int, archive_write_disk_set_options, (A * a, int flags), (a, flags))
QORV_ARCHIVE(int, archive_write_disk_set_standard_lookup, (A * a), (a))
QORV_ARCHIVE(int, archive_write_add_filter_bzip2, (A * a), (a))
QORV_ARCHIVE(int, archive_write_set_format_pax_restricted, (A * a), (a))
QORV_ARCHIVE(int, archive_write_set_format_zip, (A * a), (a))
QORV_ARCHIVE(int, archive_write_open_filename, (A * a, const char* f), (a, f))
QORV_ARCHIVE(int, archive_write_header, (A * a, E* e), (a, e))
QORV_ARCHIVE(la_ssize_t, archive_write_data, (A * a, const void* b, size_t n), (a, b, n))
QORV_ARCHIVE(la_ssize_t, archive_write_data_block, (A * a, const void* b, size_t n, la_int64_t o),
             (a, b, n, o))
QORV_ARCHIVE(int, archive_write_finish_entry, (A * a), (a))
QORV_ARCHIVE(int, archive_write_close, (A * a), (a))
QORV_ARCHIVE(int, archive_write_free, (A * a), (a))
QORV_ARCHIVE(E*, archive_entry_new, (void), ())
QORV_ARCHIVE(void, archive_entry_free, (E * e), (e))
QORV_ARCHIVE(__LA_MODE_T, archive_entry_filetype, (E * e), (e))
QORV_ARCHIVE(const char*, archive_entry_pathname, (E * e), (e))
QORV_ARCHIVE(const char*, archive_entry_hardlink, (E * e), (e))
QORV_ARCHIVE(const char*, archive_entry_symlink, (E * e), (e))
QORV_ARCHIVE(la_int64_t, archive_entry_size, (E * e), (e))
QORV_ARCHIVE(void, archive_entry_set_pathname, (E * e, const char* p), (e, p))
QORV_ARCHIVE(void, archive_entry_set_hardlink, (E * e, const char* p), (e, p))
QORV_ARCHIVE(void, archive_entry_set_symlink, (E * e, const char* p), (e, p))
QORV_ARCHIVE(void, archive_entry_set_filetype, (E * e, unsigned int t), (e, t))
QORV_ARCHIVE(void, archive_entry_set_perm, (E * e, __LA_MODE_T m), (e, m))
QORV_ARCHIVE(void, archive_entry_set_size, (E * e, la_int64_t n), (e, n))
