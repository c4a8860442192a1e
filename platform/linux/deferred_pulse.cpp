// The sound server's client library (PulseAudio, or PipeWire's pulse server), loaded when the
// microphone is first opened. A desktop without it records through PortAudio instead, so its
// absence is asked first (`pulse_client_available`) rather than ending the program.
#include <pulse/pulseaudio.h>

#include "platform/deferred_library.h"

namespace {
// One object serves both the availability check and the table below, so a yes from the check is
// about the very handle the later calls use. It is opened with RTLD_LOCAL, which keeps the
// library's symbols from resolving references in libraries loaded afterwards; they are reached
// through this handle. The number in the soname is the library's binary interface, which the types
// in the header must agree with. constinit lets other globals use the object during start-up,
// whatever order they are built in.
constinit platform::DeferredLibrary pulse("libpulse.so.0");
}  // namespace

namespace platform {
// Goes through load() because that reports a missing library as false, where symbol() would print
// an error and leave with status 127. This is a real load, not a look at the disk: the first call
// pays for dlopen, and may wait while another thread holds deferred loads back. The answer is
// settled once per process, so installing the library later changes nothing until a restart. True
// means only that the library opened; it does not say that a sound server is running or that every
// function below exists in it.
bool pulse_client_available() { return pulse.load(); }
}  // namespace platform

// The threaded main loop runs callbacks on its own thread with its lock held. Other threads must
// take that lock around calls on a context or stream, and must not hold it when they stop the
// loop, which would deadlock. A pa_operation that is returned belongs to the caller, who gives it
// up with pa_operation_unref. Each pa_stream_peek that reports a size above 0 needs one
// pa_stream_drop, even when the data pointer is null, which marks a hole in the recording; with
// size 0 there is nothing to drop.
QORV_DEFERRED(pulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
QORV_DEFERRED(pulse, void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int accept),
              (m, accept))
QORV_DEFERRED(pulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m),
              (m))
QORV_DEFERRED(pulse, pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name),
              (api, name))
QORV_DEFERRED(pulse, void, pa_context_unref, (pa_context * c), (c))
QORV_DEFERRED(pulse, void, pa_context_set_state_callback,
              (pa_context * c, pa_context_notify_cb_t cb, void* user), (c, cb, user))
QORV_DEFERRED(pulse, int, pa_context_errno, (const pa_context* c), (c))
QORV_DEFERRED(pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
QORV_DEFERRED(pulse, int, pa_context_connect,
              (pa_context * c, const char* server, pa_context_flags_t flags,
               const pa_spawn_api* api),
              (c, server, flags, api))
QORV_DEFERRED(pulse, void, pa_context_disconnect, (pa_context * c), (c))
QORV_DEFERRED(pulse, pa_time_event*, pa_context_rttime_new,
              (const pa_context* c, pa_usec_t usec, pa_time_event_cb_t cb, void* user),
              (c, usec, cb, user))
QORV_DEFERRED(pulse, pa_operation*, pa_context_get_server_info,
              (pa_context * c, pa_server_info_cb_t cb, void* user), (c, cb, user))
QORV_DEFERRED(pulse, void, pa_operation_unref, (pa_operation * o), (o))
QORV_DEFERRED(pulse, const char*, pa_strerror, (int error), (error))
QORV_DEFERRED(pulse, pa_usec_t, pa_rtclock_now, (void), ())
QORV_DEFERRED(pulse, size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))
QORV_DEFERRED(pulse, pa_stream*, pa_stream_new,
              (pa_context * c, const char* name, const pa_sample_spec* ss,
               const pa_channel_map* map),
              (c, name, ss, map))
QORV_DEFERRED(pulse, void, pa_stream_unref, (pa_stream * s), (s))
QORV_DEFERRED(pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s))
QORV_DEFERRED(pulse, void, pa_stream_set_state_callback,
              (pa_stream * s, pa_stream_notify_cb_t cb, void* user), (s, cb, user))
QORV_DEFERRED(pulse, void, pa_stream_set_read_callback,
              (pa_stream * s, pa_stream_request_cb_t cb, void* user), (s, cb, user))
QORV_DEFERRED(pulse, int, pa_stream_connect_record,
              (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags),
              (s, dev, attr, flags))
QORV_DEFERRED(pulse, int, pa_stream_peek, (pa_stream * s, const void** data, size_t* nbytes),
              (s, data, nbytes))
QORV_DEFERRED(pulse, int, pa_stream_drop, (pa_stream * s), (s))
QORV_DEFERRED(pulse, int, pa_stream_disconnect, (pa_stream * s), (s))
QORV_DEFERRED(pulse, pa_operation*, pa_stream_set_buffer_attr,
              (pa_stream * s, const pa_buffer_attr* attr, pa_stream_success_cb_t cb, void* user),
              (s, attr, cb, user))
QORV_DEFERRED(pulse, void, pa_operation_cancel, (pa_operation * o), (o))
QORV_DEFERRED(pulse, pa_operation*, pa_context_get_source_info_list,
              (pa_context * c, pa_source_info_cb_t cb, void* user), (c, cb, user))
QORV_DEFERRED(pulse, pa_operation*, pa_context_get_source_info_by_index,
              (pa_context * c, uint32_t index, pa_source_info_cb_t cb, void* user),
              (c, index, cb, user))
QORV_DEFERRED(pulse, pa_operation*, pa_context_get_source_output_info,
              (pa_context * c, uint32_t index, pa_source_output_info_cb_t cb, void* user),
              (c, index, cb, user))
QORV_DEFERRED(pulse, pa_operation*, pa_context_get_source_output_info_list,
              (pa_context * c, pa_source_output_info_cb_t cb, void* user), (c, cb, user))
QORV_DEFERRED(pulse, void, pa_context_set_subscribe_callback,
              (pa_context * c, pa_context_subscribe_cb_t cb, void* user), (c, cb, user))
QORV_DEFERRED(pulse, pa_operation*, pa_context_subscribe,
              (pa_context * c, pa_subscription_mask_t mask, pa_context_success_cb_t cb, void* user),
              (c, mask, cb, user))
QORV_DEFERRED(pulse, const char*, pa_proplist_gets, (const pa_proplist* p, const char* key),
              (p, key))
QORV_DEFERRED(pulse, uint32_t, pa_stream_get_device_index, (const pa_stream* s), (s))
QORV_DEFERRED(pulse, void, pa_stream_set_moved_callback,
              (pa_stream * s, pa_stream_notify_cb_t cb, void* user), (s, cb, user))
