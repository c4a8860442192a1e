#include "dictation/dictations_in_flight.h"

#include <algorithm>
#include <atomic>

namespace qorv {

struct DictationsInFlight::Set {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<State>> states;
    std::atomic<bool> quitting{false};
};

// One dictation's part: shared by its ticket and, for the moment of a keep step, the quit.
struct DictationsInFlight::State {
    std::shared_ptr<Set> set;
    std::mutex mutex;
    bool done = false;  // saved, kept or left
    std::string heard;
    std::function<void(const std::string&)> keep;

    // Ends the flight once no keep step runs any more.
    void leave() {
        {
            std::lock_guard lock(mutex);
            done = true;
            keep = nullptr;
        }
        std::lock_guard lock(set->mutex);
        std::erase_if(set->states, [this](const std::weak_ptr<State>& w) {
            auto s = w.lock();
            return !s || s.get() == this;
        });
        set->changed.notify_all();
    }

    // The quit's part: the keep step, unless the dictation saved itself.
    bool abandon() {
        std::lock_guard lock(mutex);
        if (done) return false;
        done = true;
        if (keep) keep(heard);
        keep = nullptr;
        return true;
    }
};

DictationsInFlight::Ticket::~Ticket() {
    if (state_) state_->leave();
}

DictationsInFlight::Ticket& DictationsInFlight::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        if (state_) state_->leave();
        state_ = std::move(other.state_);
    }
    return *this;
}

void DictationsInFlight::Ticket::on_abandon(std::function<void(const std::string&)> keep) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->keep = std::move(keep);
}

void DictationsInFlight::Ticket::heard(std::string text) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->heard = std::move(text);
}

bool DictationsInFlight::Ticket::save(const std::function<void()>& save) {
    if (!state_) {
        save();
        return true;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->done) return false;
    state_->done = true;
    state_->keep = nullptr;
    save();
    return true;
}

DictationsInFlight::DictationsInFlight() : set_(std::make_shared<Set>()) {}

DictationsInFlight::Ticket DictationsInFlight::enter() {
    Ticket ticket;
    ticket.state_ = std::make_shared<State>();
    ticket.state_->set = set_;
    std::lock_guard lock(set_->mutex);
    set_->states.push_back(ticket.state_);
    return ticket;
}

void DictationsInFlight::begin_quit() { set_->quitting.store(true); }

bool DictationsInFlight::quitting() const { return set_->quitting.load(); }

std::size_t DictationsInFlight::finish(std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<State>> left;
    {
        std::unique_lock lock(set_->mutex);
        set_->changed.wait_for(lock, limit, [&] { return set_->states.empty(); });
        for (const auto& w : set_->states)
            if (auto s = w.lock()) left.push_back(std::move(s));
    }
    // Outside the set's lock: a dictation leaving meanwhile takes its own lock, then the set's.
    std::size_t kept = 0;
    for (const auto& state : left)
        if (state->abandon()) ++kept;
    return kept;
}

}  // namespace qorv
