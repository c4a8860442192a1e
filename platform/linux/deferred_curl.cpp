// libcurl's functions, loaded at the first network call.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/deferred_library.h"

#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {
// Shared by the table and the two hand-written functions below, so whichever is called first loads
// the library and the rest use the same handle.
constinit platform::DeferredLibrary curl("libcurl.so.4");

// Every option value and every information slot is one long, pointer or curl_off_t, which are
// passed alike on the platforms we build for; the one argument is handed on as it came.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));
// Taken by reference because va_list is an array type on some platforms, x86-64 Linux among them,
// and would decay to a pointer as a plain parameter. An option given as 30L comes out as the
// pointer value 30, and libcurl reads it back as the long 30. Callers must write the L, since an
// int leaves the upper half undefined.
void* one_argument(va_list& args) { return va_arg(args, void*); }
}  // namespace

// curl_easy_setopt and curl_easy_getinfo stay out of this table because a `...` cannot be handed
// on as a fixed argument list.
QORV_DEFERRED(curl, CURLcode, curl_global_init, (long flags), (flags))
QORV_DEFERRED(curl, CURL*, curl_easy_init, (void), ())
QORV_DEFERRED(curl, CURLcode, curl_easy_perform, (CURL * c), (c))
QORV_DEFERRED(curl, void, curl_easy_cleanup, (CURL * c), (c))
QORV_DEFERRED(curl, const char*, curl_easy_strerror, (CURLcode code), (code))
QORV_DEFERRED(curl, void, curl_free, (void* p), (p))
QORV_DEFERRED(curl, curl_slist*, curl_slist_append, (curl_slist * list, const char* s), (list, s))
QORV_DEFERRED(curl, void, curl_slist_free_all, (curl_slist * list), (list))
QORV_DEFERRED(curl, CURLM*, curl_multi_init, (void), ())
QORV_DEFERRED(curl, CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* c), (m, c))
QORV_DEFERRED(curl, CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* c), (m, c))
QORV_DEFERRED(curl, CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
QORV_DEFERRED(curl, CURLMcode, curl_multi_poll,
              (CURLM * m, struct curl_waitfd* fds, unsigned int n, int timeout_ms, int* ready),
              (m, fds, n, timeout_ms, ready))
QORV_DEFERRED(curl, CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left))
QORV_DEFERRED(curl, CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
QORV_DEFERRED(curl, CURLU*, curl_url, (void), ())
QORV_DEFERRED(curl, void, curl_url_cleanup, (CURLU * u), (u))
QORV_DEFERRED(curl, CURLUcode, curl_url_get,
              (CURLU * u, CURLUPart what, char** part, unsigned int flags), (u, what, part, flags))
QORV_DEFERRED(curl, CURLUcode, curl_url_set,
              (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
              (u, what, part, flags))

extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    // Looked up once, however many threads arrive together. symbol() ends the process when the
    // library or the function is missing, so `fn` is not null below. Its type keeps the `...`
    // because libcurl's own function is variadic.
    static const Fn fn = reinterpret_cast<Fn>(curl.symbol("curl_easy_setopt"));
    va_list args;
    va_start(args, option);
    void* value = one_argument(args);
    va_end(args);
    return fn(c, option, value);
}

extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Fn fn = reinterpret_cast<Fn>(curl.symbol("curl_easy_getinfo"));
    va_list args;
    va_start(args, info);
    // Here the argument is the address libcurl writes its answer to, so its type must match
    // `info`: a long* for the response code, a char** for the effective URL.
    void* slot = one_argument(args);
    va_end(args);
    return fn(c, info, slot);
}
