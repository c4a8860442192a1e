/*
 * Keeps one detector and lends it out, doing the slow work of making and resetting it with the
 * mutex released. Two flags stand in for the mutex meanwhile, and clearing either wakes the
 * threads waiting in borrow().
 */
#include "speech/detector.h"

namespace qorv {

void DetectorSlot::Lease::release() {
    if (!slot_) return;
    slot_->give_back();
    slot_ = nullptr;
}

void DetectorSlot::give_back() {
    {
        std::lock_guard lock(mutex_);
        lent_ = false;
    }
    changed_.notify_all();
}

bool DetectorSlot::make_locked(std::unique_lock<std::mutex>& lock, const MakeDetector& make) {
    // Set before unlocking, so no second thread starts making one.
    making_ = true;
    lock.unlock();
    std::unique_ptr<SpeechDetector> made = make ? make() : nullptr;
    lock.lock();
    making_ = false;
    if (made && !detector_) detector_ = std::move(made);
    changed_.notify_all();
    return detector_ != nullptr;
}

void DetectorSlot::prepare(const MakeDetector& make) {
    std::unique_lock lock(mutex_);
    if (detector_ || making_) return;
    make_locked(lock, make);
}

std::optional<DetectorSlot::Lease> DetectorSlot::borrow(const MakeDetector& make,
                                                        const std::function<bool()>& give_up,
                                                        std::chrono::milliseconds poll) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (detector_ && !lent_) {
            lent_ = true;
            SpeechDetector* d = detector_.get();
            // `lent_` already keeps others away, so the reset need not hold up the lock.
            lock.unlock();
            // What the previous recording left in it must not reach this one.
            d->reset();
            return Lease(this, d);
        }
        if (!detector_ && !making_) {
            if (!make_locked(lock, make)) return std::nullopt;
            continue;
        }
        changed_.wait_for(lock, poll);
        if (detector_ && !lent_) continue;
        // give_up is the caller's code and runs unlocked, so it cannot block a detector being
        // returned. The loop then checks the state afresh.
        lock.unlock();
        const bool stop = give_up && give_up();
        lock.lock();
        if (stop) return std::nullopt;
    }
}

bool DetectorSlot::made() const {
    std::lock_guard lock(mutex_);
    return detector_ != nullptr;
}

}  // namespace qorv
