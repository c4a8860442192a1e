/*
 * Plays samples on a thread of its own, fed by a command channel. spawn_player starts the thread,
 * waits until it has probed an output device and returns a Player only if that worked. The loop
 * then opens the output when a Play needs it, closes it once it has drained and handles commands
 * one at a time. The caller and the loop share two flags, which enqueue_samples raises before
 * sending and the loop updates afterwards.
 */
#include "player/player.h"

#if defined(__linux__)
#include <pthread.h>
#endif

#include <algorithm>
#include <future>
#include <optional>

#include "log.h"

namespace player {

namespace {

float clamp_volume(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // negative and NaN play silent
    return std::min(v, 2.0f);
}

class Loop {
  public:
    Loop(std::shared_ptr<audio::OutputHost> host, PlayerOptions options,
         chan::Receiver<PlayerCommand> rx, std::shared_ptr<PlayerFlags> flags)
        : host_(std::move(host)),
          opt_(std::move(options)),
          rx_(std::move(rx)),
          flags_(std::move(flags)) {}

    void run() {
        for (;;) {
            std::optional<PlayerCommand> cmd;
            if (!out_) {
                cmd = rx_.recv();
            } else {
                // Sound appended since the last poll counts as queued even if it has already
                // played out, so that the output closes at the next short poll.
                const bool queued = out_->queue->buffers() > 0 || fresh_sound_;
                cmd = rx_.recv_for(queued ? opt_.busy_poll : opt_.idle_close);
            }
            if (!cmd) {
                if (!rx_.connected()) break;  // every sender is gone
                // Time-out: a drained output is released.
                fresh_sound_ = false;
                if (out_ && out_->queue->buffers() == 0) close_output();
                const bool now = has_sound();
                if (opt_.on_poll) opt_.on_poll(true);
                // `now` was read before the hook, so this store may overwrite the true that
                // enqueue_samples has just set. is_playing still answers true once `pending`
                // counts the Play on its way.
                flags_->playing = now;
                if (opt_.on_poll) opt_.on_poll(false);
                continue;
            }
            if (std::holds_alternative<Shutdown>(*cmd)) break;
            const bool play = std::holds_alternative<Play>(*cmd);
            handle(std::move(*cmd));
            flags_->playing = has_sound();
            // Lowered after `playing` is stored; the other order would leave a moment with both
            // clear. A Play that handle dropped is counted down too.
            if (play) --flags_->pending;
        }
        close_output();
        flags_->playing = false;
    }

  private:
    bool has_sound() const { return out_ && out_->queue->buffers() > 0; }

    void close_output() {
        if (!out_) return;
        out_->queue->stop();
        out_.reset();
        qlog::debug(kLogTarget, "output closed");
    }

    void handle(PlayerCommand&& cmd) {
        if (auto* p = std::get_if<Play>(&cmd)) {
            if (p->sample_rate == 0) {
                qlog::warn(kLogTarget, "audio: dropped {} samples without a sample rate",
                           p->samples.size());
                return;
            }
            if (!out_) {
                // Opened on demand with the remembered volume. On failure these samples are lost,
                // but `out_` stays empty, so the next Play tries again.
                auto opened = open_output(*host_, volume_);
                if (!opened) {
                    qlog::error(kLogTarget, "audio: {}", opened.error().chain());
                    return;
                }
                out_ = std::move(opened.value());
                qlog::debug(kLogTarget, "output opened");
            }
            out_->queue->append(p->samples, p->sample_rate);
            fresh_sound_ = true;
        } else if (std::holds_alternative<Stop>(cmd)) {
            if (!out_) return;
            fresh_sound_ = false;
            out_->queue->stop();
            auto fresh = out_->stream->create_queue();
            if (!fresh) {
                // The stopped queue stays; it is empty and ends the output at the next poll.
                return;
            }
            // Set before the swap, so the new queue has the current volume from its first sound.
            fresh.value()->set_volume(volume_);
            out_->queue = std::move(fresh.value());
        } else if (auto* pause = std::get_if<Pause>(&cmd)) {
            // Without an open output a Pause is not kept, unlike a volume, which the next
            // open_output receives.
            if (out_) out_->queue->set_paused(pause->on);
        } else if (auto* v = std::get_if<SetVolume>(&cmd)) {
            volume_ = clamp_volume(v->volume);
            if (out_) out_->queue->set_volume(volume_);
        }
    }

    std::shared_ptr<audio::OutputHost> host_;
    PlayerOptions opt_;
    chan::Receiver<PlayerCommand> rx_;
    std::shared_ptr<PlayerFlags> flags_;
    std::optional<Output> out_;
    float volume_ = 1.0f;
    bool fresh_sound_ = false;
};

}  // namespace

// Tries the default device first, then the others in the order listed. If none opens, the error is
// the one from the default device. A queue that cannot be created ends the attempt without trying
// another device.
qorv::Result<Output> open_output(audio::OutputHost& host, float volume) {
    auto def = host.default_device();
    if (!def) return qorv::Error("no default output device").context(kNoDevice);
    auto opened = host.open(*def);
    if (!opened) {
        const qorv::Error first = opened.error();
        bool found = false;
        for (const auto& d : host.devices()) {
            if (d.index == def->index) continue;
            auto other = host.open(d);
            if (other) {
                opened = std::move(other);
                found = true;
                break;
            }
        }
        if (!found) return first.context(kNoDevice);
    }
    Output out;
    out.stream = std::move(opened.value());
    auto queue = out.stream->create_queue();
    if (!queue) return queue.error();
    out.queue = std::move(queue.value());
    out.queue->set_volume(clamp_volume(volume));
    return out;
}

// Shutdown ends the loop without waiting for sound still in the output queue; releasing the sender
// ends it too, should the message not arrive. Both must come before join, which would otherwise
// wait forever. The checks allow for a Player without a sender or thread.
Player::~Player() {
    if (sender_) sender_.send(Shutdown{});
    sender_ = chan::Sender<PlayerCommand>();
    if (thread_ && thread_->joinable()) thread_->join();
}

// Does not touch the flags. The loop lowers `pending` for each Play it handles, so samples belong
// in enqueue_samples, which does the matching raise.
void Player::send(PlayerCommand command) const { sender_.send(std::move(command)); }

bool Player::is_playing() const {
    return flags_ && (flags_->playing.load() || flags_->pending.load() > 0);
}

qorv::Result<Player> spawn_player(std::shared_ptr<audio::OutputHost> host, PlayerOptions options) {
    auto [tx, rx] = chan::unbounded<PlayerCommand>();
    auto flags = std::make_shared<PlayerFlags>();
    std::promise<std::optional<qorv::Error>> reply;
    auto started = reply.get_future();

    std::unique_ptr<std::thread> thread;
    try {
        thread = std::make_unique<std::thread>([host = std::move(host),
                                                options = std::move(options), rx = std::move(rx),
                                                flags, reply = std::move(reply)]() mutable {
#if defined(__linux__)
            pthread_setname_np(pthread_self(), "varnel-audio");
#endif
            {
                // Probe once, then start with the device closed.
                auto probe = open_output(*host, 1.0f);
                if (!probe) {
                    reply.set_value(probe.error());
                    return;
                }
            }
            reply.set_value(std::nullopt);
            Loop(std::move(host), std::move(options), std::move(rx), flags).run();
        });
    } catch (const std::system_error& e) {
        return qorv::Error(e.what());
    }

    std::optional<qorv::Error> answer;
    try {
        answer = started.get();
    } catch (const std::future_error&) {
        // Destroying a std::thread that is still joinable terminates the program, so a failed
        // start joins before returning.
        thread->join();
        return qorv::Error(kNoStart);
    }
    if (answer) {
        thread->join();
        return *answer;
    }
    Player p;
    p.sender_ = std::move(tx);
    p.flags_ = std::move(flags);
    p.thread_ = std::move(thread);
    return p;
}

void enqueue_samples(const Player& player, std::span<const float> samples, std::uint32_t rate) {
    player.flags_->playing = true;
    // Raised before sending: the loop may handle the Play at once, and its decrement must not come
    // first. A failed send takes the raise back.
    ++player.flags_->pending;
    if (!player.sender_.send(Play{std::vector<float>(samples.begin(), samples.end()), rate}))
        --player.flags_->pending;
}

}  // namespace player
