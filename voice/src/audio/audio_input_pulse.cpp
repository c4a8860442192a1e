// Capture through the sound server's own client library (PulseAudio, or PipeWire's pulse
// server): its default source, which the server records for us as 16 kHz mono float in
// fragments of the length asked for (long on standby, short during a recording). Opening it
// touches no other device, the server's thread wakes about twice per fragment, and a server
// that goes away ends the stream at once with an error.
// (PortAudio reaches the same server through ALSA's pulse plugin, whose poll it turns thousands
// of times a second while it waits, and spins on when the server is gone.)
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "audio/audio_input.h"
#include "platform/deferred_library.h"

namespace qorv {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kServerAnswerLimit{3000};
constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32NE, 16000, 1};

std::string pulse_error(pa_context* context, std::string_view what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

// One connection to the server with its own event thread. Streams made on it keep it alive.
class PulseConnection {
public:
    static Result<std::shared_ptr<PulseConnection>> open() {
        std::shared_ptr<PulseConnection> c(new PulseConnection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return Error("the sound server's event loop could not be made");
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "QORV Voice");
        if (!c->context_) return Error("the sound server's context could not be made");
        pa_context_set_state_callback(c->context_, &PulseConnection::on_state, c.get());
        if (pa_threaded_mainloop_start(c->loop_) < 0)
            return Error("the sound server's event thread could not start");
        Lock lock(*c);
        // A server that is not running is not started for us: a user who stopped theirs
        // meant it, and one restarting comes back by itself.
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error(pulse_error(c->context_, "no sound server"));
        const bool settled = c->wait_until([&] {
            const pa_context_state_t s = pa_context_get_state(c->context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!settled) return Error("the sound server did not answer in time");
        if (pa_context_get_state(c->context_) != PA_CONTEXT_READY)
            return Error(pulse_error(c->context_, "no sound server"));
        return c;
    }

    ~PulseConnection() {
        if (context_) {
            {
                Lock lock(*this);
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
        }
        if (loop_) {
            pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
    }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The event thread's lock: every call into the library outside its callbacks holds it.
    class Lock {
    public:
        explicit Lock(PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() const { return context_; }
    void wake() { pa_threaded_mainloop_signal(loop_, 0); }

    // With the lock held: waits for the callbacks' signals until `done` holds, at most
    // `kServerAnswerLimit`. False when the time ran out first.
    bool wait_until(const std::function<bool()>& done) {
        struct Timer {
            PulseConnection* connection;
            bool fired = false;
        } timer{this};
        const pa_usec_t limit =
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(kServerAnswerLimit).count());
        pa_time_event* event = pa_context_rttime_new(
            context_, pa_rtclock_now() + limit,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
                auto* t = static_cast<Timer*>(user);
                t->fired = true;
                t->connection->wake();
            },
            &timer);
        while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
        if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
        return done();
    }

    // With the lock held: the name of the server's default source, empty when it has none.
    Result<std::string> default_source() {
        struct Answer {
            PulseConnection* connection;
            bool done = false;
            std::string name;
        } answer{this};
        pa_operation* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* user) {
                auto* a = static_cast<Answer*>(user);
                if (info && info->default_source_name) a->name = info->default_source_name;
                a->done = true;
                a->connection->wake();
            },
            &answer);
        if (!op) return Error(pulse_error(context_, "the sound server gives no information"));
        const bool answered = wait_until([&] { return answer.done; });
        pa_operation_unref(op);
        if (!answered) return Error("the sound server did not answer in time");
        return answer.name;
    }

private:
    PulseConnection() = default;

    static void on_state(pa_context*, void* user) { static_cast<PulseConnection*>(user)->wake(); }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class PulseInput final : public InputStream {
public:
    PulseInput(std::shared_ptr<PulseConnection> connection, InputCallbacks callbacks)
        : connection_(std::move(connection)), cb_(std::move(callbacks)) {}

    ~PulseInput() override {
        PulseConnection::Lock lock(*connection_);
        stopping_ = true;
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    void set_buffer_time(std::chrono::milliseconds time) override {
        PulseConnection::Lock lock(*connection_);
        fragment_ = time;
        if (!running_) return;  // the start asks for it
        pa_buffer_attr attr = buffer_attr();
        if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr))
            pa_operation_unref(op);
    }

    Status start() override {
        PulseConnection::Lock lock(*connection_);
        pa_context* context = connection_->context();
        stream_ = pa_stream_new(context, "Dyktowanie", &kSpec, nullptr);
        if (!stream_) return Error(pulse_error(context, "the recording stream could not be made"));
        pa_stream_set_state_callback(stream_, &PulseInput::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseInput::on_read, this);
        pa_buffer_attr attr = buffer_attr();
        // The source's own latency follows the fragment, so the server wakes once per fragment.
        if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return Error(pulse_error(context, "the recording stream could not be connected"));
        const bool settled = connection_->wait_until([&] {
            const pa_stream_state_t s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!settled) return Error("the sound server did not start the recording in time");
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return Error(pulse_error(context, "the recording stream failed"));
        running_ = true;
        return ok_status();
    }

private:
    // With the event thread's lock held.
    pa_buffer_attr buffer_attr() const {
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(fragment_).count()),
            &kSpec));
        return attr;
    }

    // On the server's event thread, its lock held.
    static void on_read(pa_stream* stream, size_t, void* user) {
        auto* self = static_cast<PulseInput*>(user);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            // No data with a length is a hole in the recording: nothing to hand on.
            if (data && self->cb_.data) self->cb_.data(data, bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    static void on_state(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseInput*>(user);
        self->connection_->wake();
        if (!self->running_ || self->stopping_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            return;
        // The server went away or dropped the source: the next open makes a new connection.
        self->running_ = false;
        if (self->cb_.error)
            self->cb_.error(pulse_error(self->connection_->context(), "the sound server stream ended"));
    }

    std::shared_ptr<PulseConnection> connection_;
    InputCallbacks cb_;
    pa_stream* stream_ = nullptr;
    bool running_ = false;   // under the event thread's lock
    std::chrono::milliseconds fragment_ = kCaptureBufferTime;  // under the event thread's lock
    bool stopping_ = false;  // under the event thread's lock
};

class PulseDevice final : public InputDevice {
public:
    explicit PulseDevice(std::shared_ptr<PulseConnection> connection)
        : connection_(std::move(connection)) {}

    // The server converts whatever the source is into what the recorder keeps.
    Result<InputConfig> default_config() override {
        return InputConfig{kSpec.rate, kSpec.channels, SampleFormat::F32};
    }

    Result<std::unique_ptr<InputStream>> build_stream(const InputConfig& config,
                                                      InputCallbacks callbacks) override {
        if (config.sample_rate != kSpec.rate || config.channels != kSpec.channels ||
            config.format != SampleFormat::F32)
            return Error("the sound server records 16 kHz mono float only");
        return std::unique_ptr<InputStream>(
            std::make_unique<PulseInput>(connection_, std::move(callbacks)));
    }

private:
    std::shared_ptr<PulseConnection> connection_;
};

class PulseHost final : public AudioHost {
public:
    Result<std::unique_ptr<InputDevice>> default_input_device() override {
        if (!platform::pulse_client_available()) return Error("no sound server client library");
        auto connection = PulseConnection::open();
        if (!connection) return connection.error();
        {
            PulseConnection::Lock lock(**connection);
            auto source = (*connection)->default_source();
            if (!source) return source.error();
            if (source->empty()) return std::unique_ptr<InputDevice>();
        }
        return std::unique_ptr<InputDevice>(std::make_unique<PulseDevice>(std::move(*connection)));
    }
};

// The sound server where one runs; PortAudio (ALSA and JACK) on a desktop without one. Once
// the server has answered, its errors are the microphone's: while it restarts, PortAudio's
// ALSA route would only reach the same missing server.
class DefaultHost final : public AudioHost {
public:
    Result<std::unique_ptr<InputDevice>> default_input_device() override {
        auto device = pulse_->default_input_device();
        if (device || server_seen_) {
            server_seen_ = server_seen_ || bool(device);
            return device;
        }
        return portaudio_->default_input_device();
    }

private:
    std::shared_ptr<AudioHost> pulse_ = make_pulse_host();
    std::shared_ptr<AudioHost> portaudio_ = make_portaudio_host();
    bool server_seen_ = false;
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_host() { return std::make_shared<PulseHost>(); }

std::shared_ptr<AudioHost> make_default_audio_host() { return std::make_shared<DefaultHost>(); }

}  // namespace qorv
