// Start-up of the program against a minimal Qt Quick window started the same way: time from
// process start to the main window's first frame, to the idle event loop of a hidden start,
// and the resident memory at that idle point; and the first frame with a 100,000-entry
// history.json against the same program with an empty one (ratio: large / empty). Needs a
// display (e.g. DISPLAY of an Xvfb).
//   target/bench/startup_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "history_entries.h"
#include "records/history.h"
#include "program_probe.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct Run {
    double first_frame_ms = -1;
    double idle_ms = -1;
    double rss_mb = -1;
};

// Starts `program`, times the hook lines on its standard error, samples its memory a moment
// after the idle line, and waits for it to quit by itself.
Run run_once(const fs::path& program, bool hidden, const std::vector<std::string>& env) {
    using namespace std::chrono_literals;
    std::vector<std::string> argv{program.string()};
    if (hidden) argv.push_back("--hidden");
    benchprobe::WatchedProgram run(argv, env);
    Run r;
    if (auto idle = run.wait_for("test hook: idle", 60s)) {
        r.idle_ms = benchprobe::ms_between(run.started(), *idle);
        std::this_thread::sleep_until(*idle + 300ms);
        r.rss_mb = benchprobe::resident_mb(run.pid());
    }
    if (!hidden) r.first_frame_ms = run.ms_to("test hook: first frame", 60s);
    run.wait_exit(60s);
    return r;
}

struct Programs {
    testutil::TempDir dir;
    fs::path program = dir / "qorv-voice";
    fs::path minimal = QORV_BENCH_MINIMAL;
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (dir / "roaming").string(),
                                 "XDG_DATA_HOME=" + (dir / "local").string(),
                                 "QORV_TEST_QUIT_AFTER_MS=900", "QORV_LOG=warn,qorv_voice=info"};
    Programs() {
        // A portable copy with its own data folder; the first start writes the engine files.
        fs::copy_file(QORV_BENCH_PROGRAM, program);
        run_once(program, true, env);
    }
    // The history the program finds at its next starts.
    void write_history(std::size_t entries) {
        const auto list = benchhistory::make_entries(entries);
        std::ofstream(dir / "QORV Voice data" / "history.json", std::ios::binary)
            << qorv::serialize_history(list);
    }
};

void report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& minimal, const char* what, const char* other = "minimal") {
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / double(v.size());
    };
    double a = mean(ours), b = mean(minimal);
    state.counters[std::string(what) + "_ms"] = a;
    state.counters[std::string(other) + "_" + what + "_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

// The first frames of two programs started in turns, one of each per iteration; the second is
// reported as `other_name`.
void first_frames_in_turns(benchmark::State& state, const fs::path& ours, const Programs& our_dir,
                           const fs::path& other, const Programs& other_dir,
                           const char* other_name) {
    std::vector<double> a_ms, b_ms;
    for (auto _ : state) {
        Run a = run_once(ours, false, our_dir.env);
        Run b = run_once(other, false, other_dir.env);
        a_ms.push_back(a.first_frame_ms);
        b_ms.push_back(b.first_frame_ms);
        state.SetIterationTime(a.first_frame_ms / 1000.0);
    }
    report(state, a_ms, b_ms, "first_frame", other_name);
}

void BM_FirstFrame(benchmark::State& state) {
    Programs p;
    first_frames_in_turns(state, p.program, p, p.minimal, p, "minimal");
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same program with 100,000 entries in its history and with an empty one, in turns.
void BM_FirstFrameLargeHistory(benchmark::State& state) {
    Programs empty, large;
    large.write_history(100000);
    first_frames_in_turns(state, large.program, large, empty.program, empty, "empty_history");
}
BENCHMARK(BM_FirstFrameLargeHistory)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HiddenIdle(benchmark::State& state) {
    Programs p;
    std::vector<double> ours, minimal, rss, rss_minimal;
    for (auto _ : state) {
        Run a = run_once(p.program, true, p.env);
        Run b = run_once(p.minimal, true, p.env);
        ours.push_back(a.idle_ms);
        minimal.push_back(b.idle_ms);
        rss.push_back(a.rss_mb);
        rss_minimal.push_back(b.rss_mb);
        state.SetIterationTime(a.idle_ms / 1000.0);
    }
    report(state, ours, minimal, "idle");
    double r = 0, m = 0;
    for (double x : rss) r += x / double(rss.size());
    for (double x : rss_minimal) m += x / double(rss_minimal.size());
    state.counters["rss_mb"] = r;
    state.counters["minimal_rss_mb"] = m;
    state.counters["rss_ratio"] = m > 0 ? r / m : 0;
}
BENCHMARK(BM_HiddenIdle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
