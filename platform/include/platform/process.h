#pragma once
// Child processes started without a shell or a console window, with standard input from the null
// device and standard output and error both into one log file. A `Child` is always reaped: the
// destructor of one still running kills it and waits for it. A child never outlives the
// program, not even one that was killed: the system ends it when the program dies (a parent-death
// signal on Linux, a job object on Windows).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SpawnSpec {
    std::filesystem::path program;      // full path; no search through PATH
    std::vector<std::string> args;      // UTF-8, without the program itself
    std::filesystem::path working_dir;  // empty: the caller's
    std::filesystem::path output_file;  // made afresh (never through a link), the user's
                                        // alone; stdout and stderr go here
};

struct ExitStatus {
    bool signaled = false;  // ended by a signal (this system's crashes and kills)
    std::int64_t code = 0;  // exit code, or the signal number
};

// "exit code: 3"; on Windows a code with the top bit set reads in hexadecimal ("0xc0000005");
// a signal reads "signal: 11 (SIGSEGV)".
std::string exit_status_text(const ExitStatus& status);

class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool valid() const;
    // The system's process id.
    std::int64_t id() const { return id_; }
    // Non-blocking: the exit status once the process has ended, none while it runs or when the
    // wait itself fails.
    std::optional<ExitStatus> try_wait();
    // Ends the process at once; false when the system refused (already gone counts as done).
    bool kill();
    // Blocks until the process has ended and reaps it.
    std::optional<ExitStatus> wait();

  private:
    friend struct ChildAccess;
    void release();

    std::int64_t id_ = 0;
    void* handle_ = nullptr;  // the process handle where the system has one
    void* thread_ = nullptr;  // the main thread handle where the system has one
    bool reaped_ = false;
    ExitStatus status_;
};

// Starts the program. Errors are the system's own description (log file, start).
struct SpawnOutcome {
    std::optional<Child> child;
    std::string error;
};
SpawnOutcome spawn_process(const SpawnSpec& spec);

// Logical processors the system reports; 0 when it cannot tell.
unsigned processor_count();

}  // namespace platform
