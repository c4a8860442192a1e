#pragma once
// The voice-activity detector as the streaming recogniser uses it, and the one detector of the
// program: made once, beside the speech model, and lent to the streaming worker of each recording
// in turn, reset for it. Making one costs a model session (some 8 MB while it is made, the time
// of a model load), which no key press should pay for.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qorv {

// One speech stretch in samples from the first sample fed; `end` is exclusive.
struct SpeechSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const SpeechSpan&) const = default;
};

// A voice-activity detector fed with consecutive samples (16 kHz mono).
class SpeechDetector {
  public:
    virtual ~SpeechDetector() = default;
    virtual void accept(std::span<const float> samples) = 0;
    // Closes a segment that is still open, so the next take returns it.
    virtual void flush() = 0;
    // Every finished segment queued since the last take, oldest first.
    virtual std::vector<SpeechSpan> take_segments() = 0;
    // As new: nothing heard, nothing queued, positions counted from the next sample fed.
    virtual void reset() = 0;
};

// Makes a detector; none when its model is not there or cannot be loaded (the maker logs why).
using MakeDetector = std::function<std::unique_ptr<SpeechDetector>()>;

// The one detector, lent to one recording at a time. Thread-safe.
class DetectorSlot {
  public:
    class Lease {
      public:
        Lease(Lease&& o) noexcept : slot_(o.slot_), detector_(o.detector_) { o.slot_ = nullptr; }
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease() { release(); }
        SpeechDetector& operator*() const { return *detector_; }
        SpeechDetector* operator->() const { return detector_; }
        // Gives the detector back before the lease ends.
        void release();

      private:
        friend class DetectorSlot;
        Lease(DetectorSlot* slot, SpeechDetector* d) : slot_(slot), detector_(d) {}
        DetectorSlot* slot_;
        SpeechDetector* detector_;
    };

    // Makes the detector on the calling thread unless it is made or being made; returns once it
    // is there (or could not be made), at once when another thread makes it.
    void prepare(const MakeDetector& make);

    // The detector, reset, for one recording: made here when nobody has made it, waited for
    // while another thread makes it or another recording still holds it. `give_up` is asked
    // every `poll` while waiting; none when it says so or the detector cannot be made.
    std::optional<Lease> borrow(const MakeDetector& make, const std::function<bool()>& give_up,
                                std::chrono::milliseconds poll = std::chrono::milliseconds(120));

    bool made() const;

  private:
    // Under the lock; makes it with the lock released. True when one is there afterwards.
    bool make_locked(std::unique_lock<std::mutex>& lock, const MakeDetector& make);
    void give_back();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<SpeechDetector> detector_;
    bool making_ = false;
    bool lent_ = false;
};

}  // namespace qorv
