/*
 * Plays the bytes of a plan into a stream's callbacks from a thread of its own, and fails the
 * steps of an open that the plan names. The host gives its current plan to a device and the device
 * gives it to its streams, so a new plan reaches only devices asked for later. Streams and devices
 * keep their counts in one Shared block under its mutex, and wait_played() sleeps on its condition
 * variable until the newest stream reports its end.
 */
#include "audio/test_audio_device.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace qorv {

// Held by the host, its devices and its streams together, so a stream that outlives the host can
// still report its end.
struct TestAudioHost::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Shared by the devices and streams made from it: a long recording's data is held once.
    std::shared_ptr<const TestInputPlan> plan = std::make_shared<TestInputPlan>();
    int built = 0;
    // Counts from build_stream() to the stream's destructor, whether or not start() was called.
    int alive = 0;
    int newest = 0;       // id of the newest stream
    int newest_done = 0;  // id of the newest stream that played all its data
};

namespace {

template <typename T>
std::vector<unsigned char> as_bytes(const std::vector<T>& values) {
    std::vector<unsigned char> out(values.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

class TestStream final : public InputStream {
  public:
    TestStream(std::shared_ptr<TestAudioHost::Shared> shared,
               std::shared_ptr<const TestInputPlan> plan, InputConfig config, InputCallbacks cb,
               int id)
        : shared_(std::move(shared)),
          plan_(std::move(plan)),
          config_(config),
          cb_(std::move(cb)),
          id_(id) {}

    ~TestStream() override {
        // The flag ends the playing loop at its next check, also in the middle of a pacing wait.
        // The join comes before the lock because play() takes the same mutex at its end: joining
        // with it held would deadlock.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(shared_->mutex);
        --shared_->alive;
        shared_->changed.notify_all();
    }

    Status start() override {
        if (plan_->start_error) return Error(*plan_->start_error);
        // The thread stays joinable after its data has run out, so a second start() does not play
        // the plan again.
        if (!thread_.joinable()) thread_ = std::thread([this] { play(); });
        return ok_status();
    }

  private:
    void play() {
        const TestInputPlan& plan = *plan_;
        const std::size_t channels = config_.channels ? config_.channels : 1;
        const std::size_t frame_bytes = channels * sample_format_bytes(config_.format);
        std::size_t block = plan.block_frames;
        // A hundredth of the rate: 16000 Hz gives 160 frames, which last 0.01 s. At least one
        // frame, or the loop would not advance at rates below 100.
        if (block == 0) block = std::max<std::size_t>(1, config_.sample_rate / 100);
        const auto block_time = std::chrono::duration<double>(
            static_cast<double>(block) / std::max<std::uint32_t>(1, config_.sample_rate));
        // Whole frames only: 7 bytes of two-channel 16-bit data make one frame, and the last 3
        // bytes are not played.
        const std::size_t frames = plan.data.size() / frame_bytes;
        auto next = std::chrono::steady_clock::now();
        std::size_t blocks = 0;
        for (std::size_t at = 0; at < frames && !stop_; at += block) {
            // Told just before the block with this index; the data goes on after it.
            if (plan.error_after_blocks && blocks == *plan.error_after_blocks && cb_.error)
                cb_.error(plan.stream_error_text);
            const std::size_t n = std::min(block, frames - at);
            cb_.data(plan.data.data() + at * frame_bytes, n * channels);
            ++blocks;
            if (plan.realtime) {
                // The deadline moves by a fixed step from the start, so a late wake-up does not
                // add up: the next wait is shorter instead.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(block_time);
                while (!stop_ && std::chrono::steady_clock::now() < next)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::lock_guard lock(shared_->mutex);
        // A stream that a newer one has replaced leaves the mark alone, so wait_played() still
        // waits for the newer one.
        if (shared_->newest == id_) shared_->newest_done = id_;
        shared_->changed.notify_all();
    }

    std::shared_ptr<TestAudioHost::Shared> shared_;
    std::shared_ptr<const TestInputPlan> plan_;
    InputConfig config_;  // the stream's own, as built
    InputCallbacks cb_;
    int id_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TestDevice final : public InputDevice {
  public:
    TestDevice(std::shared_ptr<TestAudioHost::Shared> shared,
               std::shared_ptr<const TestInputPlan> plan)
        : shared_(std::move(shared)), plan_(std::move(plan)) {}

    Result<InputConfig> default_config() override {
        if (plan_->config_error) return Error(*plan_->config_error);
        return plan_->config;
    }

    Result<std::unique_ptr<InputStream>> build_stream(const InputConfig& config,
                                                      InputCallbacks callbacks) override {
        if (plan_->build_error) return Error(*plan_->build_error);
        int id;
        {
            std::lock_guard lock(shared_->mutex);
            // Ids start at 1, which leaves 0 in `newest` to mean that no stream was built yet.
            id = ++shared_->built;
            ++shared_->alive;
            shared_->newest = id;
        }
        return std::unique_ptr<InputStream>(
            std::make_unique<TestStream>(shared_, plan_, config, std::move(callbacks), id));
    }

  private:
    std::shared_ptr<TestAudioHost::Shared> shared_;
    std::shared_ptr<const TestInputPlan> plan_;
};

}  // namespace

std::vector<unsigned char> test_input_bytes(const std::vector<float>& v) { return as_bytes(v); }
std::vector<unsigned char> test_input_bytes(const std::vector<std::int16_t>& v) {
    return as_bytes(v);
}
std::vector<unsigned char> test_input_bytes(const std::vector<std::uint16_t>& v) {
    return as_bytes(v);
}

TestAudioHost::TestAudioHost(TestInputPlan plan) : shared_(std::make_shared<Shared>()) {
    shared_->plan = std::make_shared<const TestInputPlan>(std::move(plan));
}

void TestAudioHost::set_plan(TestInputPlan plan) {
    auto next = std::make_shared<const TestInputPlan>(std::move(plan));
    std::lock_guard lock(shared_->mutex);
    shared_->plan = std::move(next);
}

Result<std::unique_ptr<InputDevice>> TestAudioHost::default_input_device() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->plan->device_error) return Error(*shared_->plan->device_error);
    // A missing device is a success holding a null pointer, unlike device_error, which is a
    // failure.
    if (!shared_->plan->has_device) return std::unique_ptr<InputDevice>();
    return std::unique_ptr<InputDevice>(std::make_unique<TestDevice>(shared_, shared_->plan));
}

int TestAudioHost::streams_built() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->built;
}

int TestAudioHost::streams_alive() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->alive;
}

bool TestAudioHost::wait_played(int timeout_ms) const {
    std::unique_lock lock(shared_->mutex);
    // The condition is tested before the first wait too, so a stream already done returns at once.
    // Without the test for 0, a host with no stream would count as played, both ids being 0.
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return shared_->newest != 0 && shared_->newest_done == shared_->newest;
    });
}

}  // namespace qorv
