#pragma once
// Unbounded many-producer, single-consumer channel. A send never waits; a receive blocks until a
// value arrives or every sender is gone. Dropping the receiver makes later sends fail.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace chan {

namespace detail {

template <typename T>
struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) { attach(); }
    Sender(const Sender& o) : shared_(o.shared_) { attach(); }
    Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(shared_, o.shared_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone (the value is dropped) or this sender is empty.
    bool send(T value) const {
        if (!shared_) return false;
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->receiver_alive) return false;
            shared_->queue.push_back(std::move(value));
        }
        shared_->ready.notify_one();
        return true;
    }

    explicit operator bool() const { return shared_ != nullptr; }

  private:
    void attach() {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }
    void detach() {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            --shared_->senders;
        }
        shared_->ready.notify_all();
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        shared_ = std::move(o.shared_);
        return *this;
    }
    ~Receiver() { close(); }

    // Blocks; empty once the queue is drained and every sender is gone.
    std::optional<T> recv() {
        if (!shared_) return std::nullopt;
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        return pop_locked();
    }

    // Like recv, but gives up after `timeout`.
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!shared_) return std::nullopt;
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait_for(lock, timeout,
                                [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        return pop_locked();
    }

    std::optional<T> try_recv() {
        if (!shared_) return std::nullopt;
        std::lock_guard lock(shared_->mutex);
        return pop_locked();
    }

    // True while at least one sender exists or values are still queued.
    bool connected() const {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        return shared_->senders > 0 || !shared_->queue.empty();
    }

  private:
    std::optional<T> pop_locked() {
        if (shared_->queue.empty()) return std::nullopt;
        T v = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return v;
    }
    void close() {
        if (!shared_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            dropped.swap(shared_->queue);
        }
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto shared = std::make_shared<detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace chan
