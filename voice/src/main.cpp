// qorv-voice: composes the libraries; the logic lives in qorv_voice_lib.
#include <cstdio>

#include "asr.h"
#include "bench.h"
#include "cli.h"
#include "log.h"
#include "startup.h"

int main(int argc, char** argv) {
    qlog::init_from_env();
    auto args = qorv::collect_args(argc, argv);
    // A child started to try a model before the program trusts it.
    if (auto status = qorv::run_asr_model_check(args)) return *status;
    auto early = qorv::run_early_startup(args);
    if (auto bench = qorv::bench_request(args))
        return qorv::run_benchmark(bench->folder, early.root.base_dir);
    qlog::info("qorv_voice", "data folder {}", early.data_dir.string());
    return 0;
}
