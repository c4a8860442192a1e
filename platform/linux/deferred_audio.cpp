// PortAudio, and the ALSA and JACK calls that route their messages, loaded when the sound is
// first opened (on the thread that opens it, not before the window).
#include <cstdarg>  // alsa/error.h uses va_list without including it

#include <alsa/error.h>
#include <jack/jack.h>
#include <portaudio.h>

#include "platform/deferred_library.h"

namespace {
// Three separate handles, so each library is loaded, and can turn out to be missing, on its own:
// setting the ALSA handler does not need JACK to be installed. constinit makes the compiler insist
// on constant initialisation, so the objects are ready before any global that is set up at run
// time.
constinit platform::DeferredLibrary portaudio("libportaudio.so.2");
// When PortAudio has already brought in this same soname, dlopen hands back that copy, so a
// handler set through this handle also receives the messages PortAudio causes.
constinit platform::DeferredLibrary alsa("libasound.so.2");
constinit platform::DeferredLibrary jack("libjack.so.0");
using Stream = PaStream;
using Params = PaStreamParameters;
}  // namespace

// Each row repeats its parameters as call arguments, in the same order. The compiler cannot catch
// a swap of two with one type: `in` and `out` of Pa_OpenStream would trade places unnoticed.
QORV_DEFERRED(portaudio, PaError, Pa_Initialize, (void), ())
QORV_DEFERRED(portaudio, PaError, Pa_Terminate, (void), ())
QORV_DEFERRED(portaudio, const char*, Pa_GetErrorText, (PaError e), (e))
QORV_DEFERRED(portaudio, const PaHostErrorInfo*, Pa_GetLastHostErrorInfo, (void), ())
QORV_DEFERRED(portaudio, PaDeviceIndex, Pa_GetDeviceCount, (void), ())
QORV_DEFERRED(portaudio, PaDeviceIndex, Pa_GetDefaultInputDevice, (void), ())
QORV_DEFERRED(portaudio, PaDeviceIndex, Pa_GetDefaultOutputDevice, (void), ())
QORV_DEFERRED(portaudio, const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex d), (d))
QORV_DEFERRED(portaudio, PaError, Pa_OpenStream,
              (Stream * *s, const Params* in, const Params* out, double rate, unsigned long frames,
               PaStreamFlags flags, PaStreamCallback* cb, void* user),
              (s, in, out, rate, frames, flags, cb, user))
QORV_DEFERRED(portaudio, PaError, Pa_SetStreamFinishedCallback,
              (Stream * s, PaStreamFinishedCallback* cb), (s, cb))
QORV_DEFERRED(portaudio, PaError, Pa_StartStream, (Stream * s), (s))
QORV_DEFERRED(portaudio, PaError, Pa_CloseStream, (Stream * s), (s))
QORV_DEFERRED(alsa, int, snd_lib_error_set_handler, (snd_lib_error_handler_t h), (h))
QORV_DEFERRED(alsa, const char*, snd_strerror, (int e), (e))
QORV_DEFERRED(jack, void, jack_set_error_function, (void (*f)(const char*)), (f))
QORV_DEFERRED(jack, void, jack_set_info_function, (void (*f)(const char*)), (f))
