// Time of the engine-library write-out on a cold start (empty folder) and a warm one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/native_libs.h"

namespace {

namespace fs = std::filesystem;

// The static initialiser runs once, so both benchmarks share one folder for the whole process.
// mkdtemp overwrites the XXXXXX in place, which is why it gets the string's writable buffer.
fs::path scratch() {
    static fs::path p = [] {
        std::string tmpl = (fs::temp_directory_path() / "qorv-bench-XXXXXX").string();
        return fs::path(mkdtemp(tmpl.data()));
    }();
    return p;
}

// Deleting the folder happens with the timer paused, so only the write-out is measured. The
// counter holds the bytes of the last iteration, not a sum.
void BM_WriteOutCold(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(scratch() / "native");
        state.ResumeTiming();
        auto r = qorv::write_engine_libraries(scratch() / "native", qorv::embedded_libraries());
        bytes = r.bytes_written;
    }
    state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteOutCold)->Unit(benchmark::kMillisecond);

// The untimed first call fills the folder. Bytes are summed here, so a write in any iteration
// fails the run.
void BM_WriteOutWarm(benchmark::State& state) {
    qorv::write_engine_libraries(scratch() / "native", qorv::embedded_libraries());
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = qorv::write_engine_libraries(scratch() / "native", qorv::embedded_libraries());
        bytes += r.bytes_written;
    }
    // A warm start must write nothing.
    if (bytes != 0) state.SkipWithError("warm start wrote library bytes");
    state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteOutWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
