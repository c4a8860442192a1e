/*
 * Copies argv into strings, finds switches in them by exact comparison, and handles the two
 * leftovers of an update: the wait and the old program file.
 */
#include "app/cli.h"

#include <algorithm>
#include <system_error>

namespace qorv {

std::vector<std::string> collect_args(int argc, char** argv) {
    std::vector<std::string> out;
    // A null argument becomes an empty string, so the positions stay those of argv.
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

bool has_switch(std::span<const std::string> args, std::string_view sw) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == sw; });
}

std::optional<BenchRequest> bench_request(std::span<const std::string> args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != kSwitchBench) continue;
        BenchRequest r;
        if (i + 1 < args.size()) r.folder = args[i + 1];
        return r;
    }
    return std::nullopt;
}

void pause_after_update(std::span<const std::string> args,
                        const std::function<void(std::chrono::milliseconds)>& sleep) {
    if (has_switch(args, kSwitchUpdated)) sleep(std::chrono::milliseconds(1500));
}

void remove_old_program(const std::optional<std::filesystem::path>& program) {
    if (!program || program->empty()) return;
    std::error_code ec;
    std::filesystem::path old = *program;
    // Appended to the whole name, not put in place of the extension: "app.exe" gives
    // "app.exe.old".
    old += ".old";
    std::filesystem::remove(old, ec);
}

}  // namespace qorv
