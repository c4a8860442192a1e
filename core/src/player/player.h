#pragma once
// The one audio player: a thread that owns the output device and is driven only by
// PlayerCommand messages on its channel. It opens the device only while sound is queued and
// closes it as soon as the queue runs dry. Other threads hold a Player and read its flag.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "audio/output.h"
#include "channel.h"
#include "error.h"

namespace player {

inline constexpr const char* kLogTarget = "varnel_core::player";
inline constexpr const char* kNoDevice = "brak urządzenia audio";
inline constexpr const char* kNoStart = "wątek audio nie wystartował";

struct Play {
    std::vector<float> samples;  // mono
    std::uint32_t sample_rate = 0;
};
struct Stop {};
struct Pause {
    bool on = false;
};
struct SetVolume {
    float volume = 1.0f;  // clamped to 0.0 .. 2.0 by the player
};
struct Shutdown {};

using PlayerCommand = std::variant<Play, Stop, Pause, SetVolume, Shutdown>;

struct PlayerOptions {
    std::chrono::milliseconds busy_poll{40};     // receive time-out while sound is queued
    std::chrono::milliseconds idle_close{4000};  // open output with an empty queue closes after
    // Test probe, called on the player thread around each rewrite of `playing` after a time-out.
    std::function<void(bool before_store)> on_poll;
};

// The flag other threads read. `playing` is the player's own view (true exactly when an output
// is open and its queue holds a buffer); `pending` counts Play messages sent but not yet handled,
// so a look right after a send never misses sound still on its way.
struct PlayerFlags {
    std::atomic<bool> playing{false};
    std::atomic<int> pending{0};
};

// The handle of the player thread. Releasing it sends Shutdown, closes the channel and waits
// for the thread, which ends even while sound is queued.
class Player {
  public:
    Player(Player&&) noexcept = default;
    Player& operator=(Player&&) noexcept = default;
    ~Player();

    // Sends one command; a send to an ended thread is dropped silently.
    void send(PlayerCommand command) const;
    // Sound is queued or on its way to the queue.
    bool is_playing() const;
    void set_playing(bool value) const { flags_->playing = value; }
    const PlayerFlags& flags() const { return *flags_; }

  private:
    friend qorv::Result<Player> spawn_player(std::shared_ptr<audio::OutputHost>, PlayerOptions);
    friend void enqueue_samples(const Player&, std::span<const float>, std::uint32_t);
    Player() = default;

    chan::Sender<PlayerCommand> sender_;
    std::shared_ptr<PlayerFlags> flags_;
    std::unique_ptr<std::thread> thread_;
};

// Starts the thread "varnel-audio" and waits for its probe of the output device: fails with
// "brak urządzenia audio" (cause: the layer's error) when no output opens, with
// "wątek audio nie wystartował" when the thread ended without a reply.
qorv::Result<Player> spawn_player(std::shared_ptr<audio::OutputHost> host,
                                  PlayerOptions options = {});

// Marks the player as playing, copies the samples and sends them as one Play.
void enqueue_samples(const Player& player, std::span<const float> samples, std::uint32_t rate);

// Output open on the default device, else on the first other device that opens.
struct Output {
    std::unique_ptr<audio::OutputStream> stream;
    std::shared_ptr<audio::PlayQueue> queue;
};
qorv::Result<Output> open_output(audio::OutputHost& host, float volume);

}  // namespace player
