#pragma once
// The dictations being processed, so that a quit (a logout, the tray's "Wyłącz") lets them
// finish instead of losing what the user said: the quit waits a while for them, nothing is
// pasted once it has begun (the window the text was for may be going away), and a dictation
// that still has not finished keeps its recording in the history all the same.
//
// Threads: each processing thread holds a Ticket; the quit runs on the UI thread after the
// event loop. A ticket's keep step and its own save never run at the same time, and whichever
// comes first is the only one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorv {

class DictationsInFlight {
  public:
    struct State;
    // Held by the processing thread for the whole of its dictation; leaving its scope ends
    // the dictation's flight (and waits for a keep step that is running).
    class Ticket {
      public:
        Ticket() = default;
        ~Ticket();
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // What a quit that waited in vain does instead of the rest of the dictation, with the
        // text heard so far (empty before the recognition ended). Runs on the quitting thread,
        // while this ticket's thread may still be recognising.
        void on_abandon(std::function<void(const std::string& heard)> keep);
        // The text heard, for a keep step that may come.
        void heard(std::string text);
        // Runs `save` unless the quit has kept the dictation already; false when it had. An
        // empty ticket (no one counts the dictations) always saves.
        bool save(const std::function<void()>& save);

      private:
        friend class DictationsInFlight;
        std::shared_ptr<State> state_;
    };

    DictationsInFlight();

    // A dictation begins its processing; it is in flight while the ticket lives.
    Ticket enter();
    // No dictation pastes from now on.
    void begin_quit();
    bool quitting() const;
    // Waits until no dictation is in flight, at most `limit`; then runs the keep step of each
    // one still there. How many were kept so.
    std::size_t finish(std::chrono::milliseconds limit);

  private:
    struct Set;
    std::shared_ptr<Set> set_;
};

// The longest a quit waits for the dictations in flight.
inline constexpr std::chrono::seconds kQuitWaitForDictations{10};

}  // namespace qorv
