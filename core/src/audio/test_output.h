#pragma once
// An output host for tests and benchmarks. Its streams render only when told to, on a virtual
// clock: advance(frames) plays that many frames of the open stream and keeps what came out.
// run_freely() lets a thread of its own advance the clock. It counts opens and closes and can be
// told to have no device or to fail opening some.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/output.h"

namespace audio {

struct TestOutputPlan {
    bool has_default = true;     // the system names a default device (index 0)
    int device_count = 1;        // active output devices 0 .. n-1
    std::set<int> failing;       // devices whose open fails with "device busy"
    std::uint32_t rate = 48000;  // device rate
    int channels = 2;
};

class TestOutputHost final : public OutputHost {
  public:
    explicit TestOutputHost(TestOutputPlan plan = {});
    ~TestOutputHost() override;

    void set_plan(TestOutputPlan plan);

    std::optional<OutputDeviceInfo> default_device() override;
    std::vector<OutputDeviceInfo> devices() override;
    qorv::Result<std::unique_ptr<OutputStream>> open(const OutputDeviceInfo& device) override;

    // Plays `frames` frames of the open stream into the record; false when none is open.
    bool advance(std::size_t frames);
    // A thread that advances `block` frames every `period` until stopped (or the host dies).
    void run_freely(std::size_t block = 480,
                    std::chrono::microseconds period = std::chrono::microseconds(1000));
    void stop_running();

    int opens() const;
    int closes() const;
    bool is_open() const;
    int last_device() const;  // index of the device opened last, -1 when none
    // Buffers appended to queues so far and their total length in device frames.
    std::size_t appends() const;
    std::size_t appended_frames() const;
    // Everything rendered so far, channel 0, in device frames.
    std::vector<float> output() const;
    void clear_output();

    // Waits (real time) until `pred` holds, checked on every change; false after `timeout`.
    bool wait_until(const std::function<bool(const TestOutputHost&)>& pred,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace audio
