// Capture through the sound server's own client library (PulseAudio, or PipeWire's pulse
// server): its default source, which the server records for us as 16 kHz mono float in
// fragments of the length asked for (long on standby, short during a recording). Opening it
// touches no other device, the server's thread wakes about twice per fragment, and a server
// that goes away ends the stream at once with an error. A sink's monitor is never recorded:
// not as the default source, and not when the server moves the stream to one (it does once the
// microphone is gone); such a stream ends at once with an error. The same watch serves
// PortAudio's streams, which reach the server through ALSA's pulse plugin.
// (PortAudio reaches the same server through ALSA's pulse plugin, whose poll it turns thousands
// of times a second while it waits, and spins on when the server is gone.)
#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

struct IndexedSource {
    std::uint32_t index = PA_INVALID_INDEX;
    ServerSource source;
};

IndexedSource to_source(const pa_source_info& info) {
    IndexedSource s;
    s.index = info.index;
    if (info.name) s.source.name = info.name;
    s.source.monitor_of_sink = info.monitor_of_sink != PA_INVALID_INDEX;
    if (const char* c =
            info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_CLASS) : nullptr)
        s.source.device_class = c;
    return s;
}

std::string moved_to_monitor(const std::string& monitor) {
    return "the sound server moved the recording to a sink's monitor (" + monitor + ")";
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
        const pa_usec_t limit = pa_usec_t(
            std::chrono::duration_cast<std::chrono::microseconds>(kServerAnswerLimit).count());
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

    // With the lock held: the server's sources, in its order.
    Result<std::vector<IndexedSource>> sources() {
        return list_sources([&](pa_source_info_cb_t cb, void* user) {
            return pa_context_get_source_info_list(context_, cb, user);
        });
    }

    // With the lock held: the source of index `index`, none when the server has it no more.
    Result<std::optional<IndexedSource>> source(std::uint32_t index) {
        auto found = list_sources([&](pa_source_info_cb_t cb, void* user) {
            return pa_context_get_source_info_by_index(context_, index, cb, user);
        });
        if (!found) return found.error();
        if (found->empty()) return std::optional<IndexedSource>();
        return std::optional<IndexedSource>(found->front());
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

    // With the lock held: the sources an introspection call of `start` reports. One that the
    // server no longer has reports nothing, not an error.
    template <typename Start>
    Result<std::vector<IndexedSource>> list_sources(Start start) {
        struct Answer {
            PulseConnection* connection = nullptr;
            bool done = false;
            std::vector<IndexedSource> sources;
        } answer;
        answer.connection = this;
        pa_operation* op = start(
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* a = static_cast<Answer*>(user);
                if (eol == 0 && info) a->sources.push_back(to_source(*info));
                if (eol != 0) {
                    a->done = true;
                    a->connection->wake();
                }
            },
            &answer);
        if (!op) return Error(pulse_error(context_, "the sound server lists no sources"));
        const bool answered = wait_until([&] { return answer.done; });
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!answered) return Error("the sound server did not answer in time");
        return std::move(answer.sources);
    }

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
        end_source_check();
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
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
        pa_stream_set_moved_callback(stream_, &PulseInput::on_moved, this);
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
        // The default may have changed since it was chosen: what the stream got counts.
        auto source = connection_->source(pa_stream_get_device_index(stream_));
        if (!source) return source.error();
        if (!*source) return Error("the recording's source went away").context(kNoMicrophone);
        if (is_sink_monitor((*source)->source))
            return Error("the sound server gave the recording a sink's monitor (" +
                         (*source)->source.name + ")")
                .context(kNoMicrophone);
        source_index_ = (*source)->index;
        source_name_ = (*source)->source.name;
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
            // No data with a length is a hole in the recording: nothing to hand on. Nor is what
            // a moved stream hears before its new source is known to be a microphone.
            if (data && self->cb_.data && !self->holding_)
                self->cb_.data(data, bytes / sizeof(float));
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
            self->cb_.error(
                pulse_error(self->connection_->context(), "the sound server stream ended"));
    }

    // The server moved the stream to another source: the user chose another microphone, or
    // the one recorded went away and the server fell back on its default, another microphone
    // or a sink's monitor. Nothing is handed on until the server says which.
    static void on_moved(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseInput*>(user);
        if (!self->running_ || self->stopping_) return;
        self->end_source_check();
        self->holding_ = true;
        self->moved_to_ = pa_stream_get_device_index(stream);
        self->old_found_ = false;
        self->moved_to_source_.reset();
        self->check_ = pa_context_get_source_info_list(self->connection_->context(),
                                                       &PulseInput::on_sources, self);
        if (!self->check_) self->lose("the sound server moved the recording and names no sources");
    }

    // The server's sources after a move: a stream whose own source went away is lost (the user's
    // words go elsewhere mid-sentence), as one moved to a monitor; one the user moved to another
    // microphone goes on there.
    static void on_sources(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* self = static_cast<PulseInput*>(user);
        if (eol == 0 && info) {
            if (info->index == self->source_index_) self->old_found_ = true;
            if (info->index == self->moved_to_) self->moved_to_source_ = to_source(*info).source;
            return;
        }
        pa_operation_unref(self->check_);  // the answer is over
        self->check_ = nullptr;
        if (self->moved_to_source_ && is_sink_monitor(*self->moved_to_source_)) {
            self->lose(moved_to_monitor(self->moved_to_source_->name));
        } else if (!self->old_found_) {
            self->lose("the recording's source went away (" + self->source_name_ + ")");
        } else if (!self->moved_to_source_) {
            self->lose("the sound server moved the recording to a source it no longer has");
        } else {
            self->source_index_ = self->moved_to_;
            self->source_name_ = self->moved_to_source_->name;
            self->holding_ = false;
        }
    }

    // Drops the question about the stream's source, if one is pending (no answer comes then).
    void end_source_check() {
        if (!check_) return;
        pa_operation_cancel(check_);
        pa_operation_unref(check_);
        check_ = nullptr;
    }

    // Ends the stream now, so it records nothing more, and reports it lost.
    void lose(const std::string& why) {
        end_source_check();
        holding_ = true;
        running_ = false;
        pa_stream_disconnect(stream_);
        if (cb_.error) cb_.error(why);
    }

    std::shared_ptr<PulseConnection> connection_;
    InputCallbacks cb_;
    pa_stream* stream_ = nullptr;
    // Under the event thread's lock, all of them.
    bool running_ = false;
    std::chrono::milliseconds fragment_ = kCaptureBufferTime;
    bool stopping_ = false;
    std::uint32_t source_index_ = PA_INVALID_INDEX;  // the source recorded
    std::string source_name_;
    pa_operation* check_ = nullptr;  // asking about the sources after a move
    std::uint32_t moved_to_ = PA_INVALID_INDEX;
    bool old_found_ = false;  // the source recorded before the move is there
    std::optional<ServerSource> moved_to_source_;
    bool holding_ = false;  // the sound is not handed on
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

// Why the server offers no microphone, for the log: its default source, if any, and what it is.
std::string no_microphone_why(const std::string& default_source,
                              const std::vector<IndexedSource>& sources) {
    if (default_source.empty()) return "the sound server has no default source";
    for (const IndexedSource& s : sources)
        if (s.source.name == default_source)
            return "the sound server's default source is a sink's monitor (" + default_source + ")";
    return "the sound server's default source is gone (" + default_source + ")";
}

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
            auto sources = (*connection)->sources();
            if (!sources) return sources.error();
            std::vector<ServerSource> listed;
            for (const IndexedSource& s : *sources) listed.push_back(s.source);
            if (!choose_microphone(*source, listed))
                return Error(no_microphone_why(*source, *sources)).context(kNoMicrophone);
        }
        return std::unique_ptr<InputDevice>(std::make_unique<PulseDevice>(std::move(*connection)));
    }
};

// This process's recording streams on the server, watched over the watch's own connection.
class PulseRecordingsWatch final : public OwnRecordingsWatch {
  public:
    static Result<std::unique_ptr<OwnRecordingsWatch>> open(
        std::function<void(const std::string&)> on_lost) {
        if (!platform::pulse_client_available()) return std::unique_ptr<OwnRecordingsWatch>();
        auto connection = PulseConnection::open();
        if (!connection) return std::unique_ptr<OwnRecordingsWatch>();  // no server to watch
        std::unique_ptr<PulseRecordingsWatch> w(
            new PulseRecordingsWatch(std::move(*connection), std::move(on_lost)));
        PulseConnection::Lock lock(*w->connection_);
        pa_context* context = w->connection_->context();
        // Subscribed before the first look, so no move falls between the two.
        pa_context_set_subscribe_callback(context, &PulseRecordingsWatch::on_event, w.get());
        if (pa_operation* op =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr))
            pa_operation_unref(op);
        if (auto recorded = w->look(); !recorded) return recorded.error();
        return std::unique_ptr<OwnRecordingsWatch>(std::move(w));
    }

    ~PulseRecordingsWatch() override {
        // The connection goes first: no answer reaches this object afterwards.
        connection_.reset();
    }

  private:
    // A stream of ours that the server moved, and what it says of the sources since.
    struct Move {
        std::uint32_t from = PA_INVALID_INDEX, to = PA_INVALID_INDEX;
        bool from_found = false;
        std::optional<ServerSource> to_source;
    };

    PulseRecordingsWatch(std::shared_ptr<PulseConnection> c,
                         std::function<void(const std::string&)> f)
        : connection_(std::move(c)), on_lost_(std::move(f)) {}

    bool ours(const pa_source_output_info& info) const {
        const char* pid = info.proplist
                              ? pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID)
                              : nullptr;
        return pid && pid_ == pid;
    }

    // With the lock held: the sources our streams record now, and an error when one of them is
    // a sink's monitor.
    Status look() {
        struct Answer {
            PulseRecordingsWatch* watch = nullptr;
            bool done = false;
        } answer;
        answer.watch = this;
        pa_operation* op = pa_context_get_source_output_info_list(
            connection_->context(),
            [](pa_context*, const pa_source_output_info* info, int eol, void* user) {
                auto* a = static_cast<Answer*>(user);
                if (eol == 0 && info && a->watch->ours(*info))
                    a->watch->recorded_.emplace_back(info->index, info->source);
                if (eol != 0) {
                    a->done = true;
                    a->watch->connection_->wake();
                }
            },
            &answer);
        if (!op)
            return Error(
                pulse_error(connection_->context(), "the sound server lists no recordings"));
        const bool answered = connection_->wait_until([&] { return answer.done; });
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!answered) return Error("the sound server did not answer in time");
        auto sources = connection_->sources();
        if (!sources) return sources.error();
        for (const auto& [output, source] : recorded_)
            for (const IndexedSource& s : *sources)
                if (s.index == source && is_sink_monitor(s.source))
                    return Error("the sound server records a sink's monitor (" + s.source.name +
                                 ")")
                        .context(kNoMicrophone);
        return ok_status();
    }

    // On the event thread: a recording stream came or changed (a move among the changes).
    static void on_event(pa_context* context, pa_subscription_event_type_t type,
                         std::uint32_t index, void* user) {
        auto* self = static_cast<PulseRecordingsWatch*>(user);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            std::erase_if(self->recorded_, [&](const auto& r) { return r.first == index; });
            return;
        }
        if (pa_operation* op = pa_context_get_source_output_info(context, index, &on_output, self))
            pa_operation_unref(op);
    }

    static void on_output(pa_context* context, const pa_source_output_info* info, int eol,
                          void* user) {
        auto* self = static_cast<PulseRecordingsWatch*>(user);
        if (eol != 0 || !info || !self->ours(*info)) return;
        auto known = std::find_if(self->recorded_.begin(), self->recorded_.end(),
                                  [&](const auto& r) { return r.first == info->index; });
        Move move;
        move.to = info->source;
        if (known != self->recorded_.end()) {
            if (known->second == info->source) return;  // not a move
            move.from = known->second;
            known->second = info->source;
        } else {
            self->recorded_.emplace_back(info->index, info->source);
            move.from_found = true;  // a new stream: only its source counts
        }
        self->moves_.push_back(move);
        if (pa_operation* op = pa_context_get_source_info_list(context, &on_sources, self))
            pa_operation_unref(op);
        else
            self->moves_.pop_back();
    }

    // The sources, for the oldest move asked about (the server answers in order).
    static void on_sources(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* self = static_cast<PulseRecordingsWatch*>(user);
        if (self->moves_.empty()) return;
        Move& move = self->moves_.front();
        if (eol == 0 && info) {
            if (info->index == move.from) move.from_found = true;
            if (info->index == move.to) move.to_source = to_source(*info).source;
            return;
        }
        const Move done = move;
        self->moves_.pop_front();
        if (!self->on_lost_) return;
        if (done.to_source && is_sink_monitor(*done.to_source)) {
            self->on_lost_(moved_to_monitor(done.to_source->name));
        } else if (!done.from_found) {
            self->on_lost_("the recording's source went away");
        }
    }

    std::shared_ptr<PulseConnection> connection_;
    std::function<void(const std::string&)> on_lost_;
    const std::string pid_ = std::to_string(getpid());
    // Under the event thread's lock: our streams (stream, source) and the moves asked about.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recorded_;
    std::deque<Move> moves_;
};

// The sound server where one runs; PortAudio (ALSA and JACK) on a desktop without one. Once
// the server has answered, its errors are the microphone's: while it restarts, PortAudio's
// ALSA route would only reach the same missing server, and with no microphone on the server
// only its monitors.
class DefaultHost final : public AudioHost {
  public:
    Result<std::unique_ptr<InputDevice>> default_input_device() override {
        auto device = pulse_->default_input_device();
        const bool answered = device || device.error().message() == kNoMicrophone;
        if (answered || server_seen_) {
            server_seen_ = true;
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

Result<std::unique_ptr<OwnRecordingsWatch>> watch_own_recordings(
    std::function<void(const std::string& why)> on_lost) {
    return PulseRecordingsWatch::open(std::move(on_lost));
}

}  // namespace qorv
