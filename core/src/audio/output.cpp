/*
 * Converts mono buffers to the device rate, queues them and mixes the queues into interleaved
 * output blocks. Producers append to a PlayQueue, while Mixer::render clears the block and lets
 * each queue add its samples to it. Each queue guards its state with its own mutex, and the
 * mixer's mutex guards the list of queues; rendering takes the mixer's lock first, then a queue's.
 * Stopping a queue is final here, and the mixer drops stopped queues when the next one is added.
 */
#include "audio/output.h"

#include <algorithm>
#include <cmath>

namespace audio {

std::vector<float> resample_linear(std::span<const float> in, std::uint32_t from,
                                   std::uint32_t to) {
    // A zero rate returns the input unchanged, which also keeps the divisions below from dividing
    // by zero.
    if (from == to || in.empty() || from == 0 || to == 0) return {in.begin(), in.end()};
    // Adding from / 2 rounds to the nearest frame, and the 64-bit product avoids overflow on long
    // input. Four samples from 24000 to 48000 give (192000 + 12000) / 24000 = 8.
    const std::size_t n =
        static_cast<std::size_t>((static_cast<std::uint64_t>(in.size()) * to + from / 2) / from);
    std::vector<float> out(n);
    const double step = static_cast<double>(from) / to;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = i * step;
        const std::size_t k = static_cast<std::size_t>(x);
        // Past the last pair there is no right neighbour, so the last sample is held: in that
        // example i = 7 gives x = 3.5 and k = 3.
        if (k + 1 >= in.size()) {
            out[i] = in.back();
            continue;
        }
        const float t = static_cast<float>(x - k);
        out[i] = in[k] + (in[k + 1] - in[k]) * t;
    }
    return out;
}

PlayQueue::PlayQueue(std::uint32_t device_rate, int channels,
                     std::function<void(std::size_t)> on_append)
    : rate_(device_rate),
      channels_(channels < 1 ? 1 : channels),
      on_append_(std::move(on_append)) {}

void PlayQueue::append(std::span<const float> mono, std::uint32_t rate) {
    // Resampling runs before the lock is taken, so a long buffer does not hold up render().
    auto converted = resample_linear(mono, rate, rate_);
    const std::size_t frames = converted.size();
    {
        std::lock_guard lock(mu_);
        if (stopped_) return;
        // An empty buffer still counts once so that it is "played" at the next render.
        queue_.push_back(std::move(converted));
    }
    // Called with the lock released, so the callback can use this queue without deadlock. It gets
    // the frame count at the device rate, and is not called for a stopped queue.
    if (on_append_) on_append_(frames);
}

// Counts a partly played front buffer too, as render() removes it only at its end.
std::size_t PlayQueue::buffers() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

void PlayQueue::set_volume(float gain) {
    std::lock_guard lock(mu_);
    gain_ = gain;
}

void PlayQueue::set_paused(bool paused) {
    std::lock_guard lock(mu_);
    paused_ = paused;
}

bool PlayQueue::paused() const {
    std::lock_guard lock(mu_);
    return paused_;
}

void PlayQueue::stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    queue_.clear();
    pos_ = 0;
}

bool PlayQueue::stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
}

// Adds to `out` instead of overwriting it, so the caller must clear the block first. A paused
// queue keeps its position, and one that runs dry leaves the remaining frames untouched.
void PlayQueue::render(float* out, std::size_t frames) {
    std::lock_guard lock(mu_);
    if (stopped_ || paused_) return;
    std::size_t f = 0;
    while (f < frames && !queue_.empty()) {
        const auto& buf = queue_.front();
        // With 480 frames wanted and 200 left in the front buffer, this takes 200, and the next
        // round takes up to 280 from the following buffer.
        const std::size_t take = std::min(frames - f, buf.size() - pos_);
        for (std::size_t i = 0; i < take; ++i) {
            const float v = buf[pos_ + i] * gain_;
            float* frame = out + (f + i) * channels_;
            for (int c = 0; c < channels_; ++c) frame[c] += v;
        }
        f += take;
        pos_ += take;
        if (pos_ >= buf.size()) {
            queue_.pop_front();
            pos_ = 0;
        }
    }
    // Empty buffers that are reached are played to their end at once.
    while (!queue_.empty() && queue_.front().empty()) queue_.pop_front();
}

std::shared_ptr<PlayQueue> Mixer::add_queue() {
    auto q = std::make_shared<PlayQueue>(rate_, channels_, on_append_);
    std::lock_guard lock(mu_);
    // The mixer lets go of stopped queues here; until then render() still visits them, and they
    // return at once.
    queues_.erase(std::remove_if(queues_.begin(), queues_.end(),
                                 [](const auto& old) { return old->stopped(); }),
                  queues_.end());
    queues_.push_back(q);
    return q;
}

void Mixer::render(float* out, std::size_t frames) {
    std::fill(out, out + frames * channels_, 0.0f);
    std::lock_guard lock(mu_);
    for (auto& q : queues_) q->render(out, frames);
}

}  // namespace audio
