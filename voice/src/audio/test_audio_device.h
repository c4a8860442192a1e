#pragma once
// An audio host for tests and benchmarks: its default input device plays a given buffer in
// blocks of 10 ms (paced in real time unless told otherwise) on a thread of its own, and can
// be told to fail at each step of an open or to report a stream error while running.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_input.h"

namespace qorv {

struct TestInputPlan {
    bool has_device = true;
    InputConfig config{16000, 1, SampleFormat::F32};
    std::vector<unsigned char> data;                // interleaved values in config.format
    std::size_t block_frames = 0;                   // 0: a tenth of the sample rate's worth (10 ms)
    bool realtime = true;                           // sleep one block's duration between blocks
    std::optional<std::string> device_error;        // default_input_device() fails
    std::optional<std::string> config_error;        // default_config() fails
    std::optional<std::string> build_error;         // build_stream() fails
    std::optional<std::string> start_error;         // start() fails
    std::optional<std::size_t> error_after_blocks;  // report this stream error after N blocks
    std::string stream_error_text = "device unplugged";
};

// Values of a plan's data from typed samples.
std::vector<unsigned char> test_input_bytes(const std::vector<float>& values);
std::vector<unsigned char> test_input_bytes(const std::vector<std::int16_t>& values);
std::vector<unsigned char> test_input_bytes(const std::vector<std::uint16_t>& values);

class TestAudioHost final : public AudioHost {
  public:
    explicit TestAudioHost(TestInputPlan plan = {});

    // Replaces the plan for the next opens; running streams keep theirs.
    void set_plan(TestInputPlan plan);

    Result<std::unique_ptr<InputDevice>> default_input_device() override;

    // Streams built so far, streams alive now.
    int streams_built() const;
    int streams_alive() const;

    // Waits until the newest stream has delivered all its data (false after the timeout).
    bool wait_played(int timeout_ms = 5000) const;

    struct Shared;  // state the devices and streams report into

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace qorv
