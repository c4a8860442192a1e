// libsndfile's functions, loaded when a voice sample is first decoded.
#include <sndfile.h>

#include "platform/deferred_library.h"

namespace {
constinit platform::DeferredLibrary sndfile("libsndfile.so.1");
}  // namespace

// After a failed open there is no handle, and sf_error and sf_strerror take null to report on that
// failure. The short calls count single samples, not frames: 100 stereo frames are n = 200. An
// open handle must reach sf_close, which also completes a written file's header.
QORV_DEFERRED(sndfile, SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info),
              (path, mode, info))
QORV_DEFERRED(sndfile, SNDFILE*, sf_open_virtual,
              (SF_VIRTUAL_IO * io, int mode, SF_INFO* info, void* user), (io, mode, info, user))
QORV_DEFERRED(sndfile, int, sf_error, (SNDFILE * f), (f))
QORV_DEFERRED(sndfile, const char*, sf_strerror, (SNDFILE * f), (f))
QORV_DEFERRED(sndfile, int, sf_command, (SNDFILE * f, int cmd, void* data, int size),
              (f, cmd, data, size))
QORV_DEFERRED(sndfile, sf_count_t, sf_read_short, (SNDFILE * f, short* p, sf_count_t n), (f, p, n))
QORV_DEFERRED(sndfile, sf_count_t, sf_write_short, (SNDFILE * f, const short* p, sf_count_t n),
              (f, p, n))
QORV_DEFERRED(sndfile, int, sf_close, (SNDFILE * f), (f))
