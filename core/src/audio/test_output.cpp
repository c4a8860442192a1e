/*
 * Simulates an output device whose sound is rendered by calls instead of by hardware. The host and
 * its stream meet in one Shared block: the stream registers its mixer there, advance() renders
 * that mixer and records the result, and the append callback counts what queues receive. One mutex
 * guards this state, and changes that a waiter may look for raise a generation counter, which
 * wait_until() uses to sleep without missing one.
 */
#include "audio/test_output.h"

#include <atomic>
#include <thread>

namespace audio {

// Held through shared_ptr by the host and its stream, so a stream that outlives the host can still
// unregister itself.
struct TestOutputHost::Shared {
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::uint64_t generation = 0;
    TestOutputPlan plan;
    // Not owned. The stream sets and clears it under mu, so it stays valid for as long as
    // advance() holds that lock.
    Mixer* open_mixer = nullptr;  // the stream that is open now
    int opens = 0;
    int closes = 0;
    int last_device = -1;
    std::size_t appends = 0;
    std::size_t appended_frames = 0;
    std::vector<float> output;

    std::thread runner;
    std::atomic<bool> running{false};

    // Call with mu held: generation is a plain integer that waiters compare under the same lock.
    void bump() {
        ++generation;
        changed.notify_all();
    }
};

namespace {

class TestStream final : public OutputStream {
  public:
    // The callback captures shared_, not the moved-from parameter, which works because shared_ is
    // declared before mixer_. It locks mu, so it must not run on a thread that already holds it,
    // such as advance() while rendering.
    TestStream(std::shared_ptr<TestOutputHost::Shared> s, std::uint32_t rate, int channels)
        : shared_(std::move(s)),
          mixer_(rate, channels, [w = std::weak_ptr(shared_)](std::size_t n) {
              if (auto s = w.lock()) {
                  std::lock_guard lock(s->mu);
                  ++s->appends;
                  s->appended_frames += n;
                  s->bump();
              }
          }) {
        std::lock_guard lock(shared_->mu);
        shared_->open_mixer = &mixer_;
        ++shared_->opens;
        shared_->bump();
    }
    // Taking mu waits for an advance() in progress, and mixer_ is destroyed only after this body
    // has unregistered it.
    ~TestStream() override {
        std::lock_guard lock(shared_->mu);
        if (shared_->open_mixer == &mixer_) shared_->open_mixer = nullptr;
        ++shared_->closes;
        shared_->bump();
    }
    qorv::Result<std::shared_ptr<PlayQueue>> create_queue() override { return mixer_.add_queue(); }

  private:
    std::shared_ptr<TestOutputHost::Shared> shared_;
    Mixer mixer_;
};

}  // namespace

TestOutputHost::TestOutputHost(TestOutputPlan plan) : shared_(std::make_shared<Shared>()) {
    shared_->plan = std::move(plan);
}

TestOutputHost::~TestOutputHost() { stop_running(); }

// Affects later calls only; a stream already open keeps the rate and channel count it was built
// with.
void TestOutputHost::set_plan(TestOutputPlan plan) {
    std::lock_guard lock(shared_->mu);
    shared_->plan = std::move(plan);
}

std::optional<OutputDeviceInfo> TestOutputHost::default_device() {
    std::lock_guard lock(shared_->mu);
    if (!shared_->plan.has_default || shared_->plan.device_count < 1) return std::nullopt;
    return OutputDeviceInfo{0, "test output 0"};
}

std::vector<OutputDeviceInfo> TestOutputHost::devices() {
    std::lock_guard lock(shared_->mu);
    std::vector<OutputDeviceInfo> list;
    for (int i = 0; i < shared_->plan.device_count; ++i)
        list.push_back({i, "test output " + std::to_string(i)});
    return list;
}

// Refusals come in a fixed order: bad index, planned failure, stream already open. last_device
// changes only when all three checks pass.
qorv::Result<std::unique_ptr<OutputStream>> TestOutputHost::open(const OutputDeviceInfo& device) {
    std::uint32_t rate;
    int channels;
    {
        std::lock_guard lock(shared_->mu);
        if (device.index < 0 || device.index >= shared_->plan.device_count)
            return qorv::Error("no such device");
        if (shared_->plan.failing.count(device.index)) return qorv::Error("device busy");
        if (shared_->open_mixer) return qorv::Error("a test stream is already open");
        rate = shared_->plan.rate;
        channels = shared_->plan.channels;
        shared_->last_device = device.index;
    }
    // Built outside the locked scope because the TestStream constructor locks mu itself.
    return std::unique_ptr<OutputStream>(std::make_unique<TestStream>(shared_, rate, channels));
}

bool TestOutputHost::advance(std::size_t frames) {
    std::lock_guard lock(shared_->mu);
    Mixer* m = shared_->open_mixer;
    if (!m) return false;
    const int ch = m->channels();
    std::vector<float> buf(frames * ch);
    m->render(buf.data(), frames);
    // Keeps channel 0 of the interleaved buffer: with 2 channels and 3 frames it takes samples 0,
    // 2 and 4.
    for (std::size_t i = 0; i < frames; ++i) shared_->output.push_back(buf[i * ch]);
    shared_->bump();
    return true;
}

// Any earlier thread is joined first, since assigning to a joinable std::thread terminates the
// program. The flag is set before the start, or the loop could end at once.
void TestOutputHost::run_freely(std::size_t block, std::chrono::microseconds period) {
    stop_running();
    shared_->running = true;
    shared_->runner = std::thread([this, block, period] {
        while (shared_->running) {
            advance(block);
            std::this_thread::sleep_for(period);
        }
    });
}

// May wait for the block and sleep in progress. Calling it with no thread running does nothing
// more than clear the flag.
void TestOutputHost::stop_running() {
    shared_->running = false;
    if (shared_->runner.joinable()) shared_->runner.join();
}

int TestOutputHost::opens() const {
    std::lock_guard lock(shared_->mu);
    return shared_->opens;
}
int TestOutputHost::closes() const {
    std::lock_guard lock(shared_->mu);
    return shared_->closes;
}
bool TestOutputHost::is_open() const {
    std::lock_guard lock(shared_->mu);
    return shared_->open_mixer != nullptr;
}
int TestOutputHost::last_device() const {
    std::lock_guard lock(shared_->mu);
    return shared_->last_device;
}
std::size_t TestOutputHost::appends() const {
    std::lock_guard lock(shared_->mu);
    return shared_->appends;
}
std::size_t TestOutputHost::appended_frames() const {
    std::lock_guard lock(shared_->mu);
    return shared_->appended_frames;
}
std::vector<float> TestOutputHost::output() const {
    std::lock_guard lock(shared_->mu);
    return shared_->output;
}
void TestOutputHost::clear_output() {
    std::lock_guard lock(shared_->mu);
    shared_->output.clear();
}

// pred runs without mu because the host's getters lock it themselves. It is tested at least once,
// and once more at the deadline, so a late success still counts.
bool TestOutputHost::wait_until(const std::function<bool(const TestOutputHost&)>& pred,
                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t gen;
        {
            std::lock_guard lock(shared_->mu);
            // Read before pred runs: a change made during the test leaves gen outdated, and the
            // wait below returns at once.
            gen = shared_->generation;
        }
        if (pred(*this)) return true;
        std::unique_lock lock(shared_->mu);
        // A short cap as well: some conditions (the player's flag) change without a bump.
        const auto until =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
        shared_->changed.wait_until(lock, until, [&] { return shared_->generation != gen; });
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return pred(*this);
        }
    }
}

}  // namespace audio
