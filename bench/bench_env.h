#pragma once
// Where the engine benchmarks find the engine and the fixture models.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_util.h"

namespace benchenv {

namespace fs = std::filesystem;

inline std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

inline fs::path engine_dir() { return env_or("ENGINE_LIB_DIR", QORV_BENCH_ENGINE_DIR); }

// FIXTURE_DIR, or the fixtures written once into a temporary folder.
inline fs::path fixtures() {
    static fs::path dir = [] {
        if (const char* v = std::getenv("FIXTURE_DIR"); v && *v) return fs::path(v);
        fs::path d = fs::temp_directory_path() / "qorv-bench-fixtures";
        if (!fs::exists(d / "asr/tokens.txt") || !fs::exists(d / "tts/tokens.txt"))
            testutil::run_process({"/usr/bin/python3", QORV_BENCH_FIXTURE_SCRIPT, d.string()});
        return d;
    }();
    return dir;
}

}  // namespace benchenv
