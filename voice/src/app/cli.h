#pragma once
// Command-line switches: each counts only as one whole argument, exactly, anywhere in the list.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

inline constexpr std::string_view kSwitchUpdated = "--updated";
inline constexpr std::string_view kSwitchHidden = "--hidden";
inline constexpr std::string_view kSwitchBench = "--bench";

std::vector<std::string> collect_args(int argc, char** argv);

bool has_switch(std::span<const std::string> args, std::string_view sw);

struct BenchRequest {
    std::optional<std::string> folder;  // the argument after "--bench", when there is one
};
std::optional<BenchRequest> bench_request(std::span<const std::string> args);

// After "--updated" the previous program is still quitting: wait 1.5 s (once).
void pause_after_update(std::span<const std::string> args,
                        const std::function<void(std::chrono::milliseconds)>& sleep);

// Deletes "<program>.old", left by an update; every failure is ignored.
void remove_old_program(const std::optional<std::filesystem::path>& program);

}  // namespace qorv
