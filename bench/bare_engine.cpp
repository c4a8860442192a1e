// The yardstick of the idle benchmark's "--bench" row: the speech engine alone in a process of
// its own, its C API called directly on a model folder and a WAV file with the settings the
// program uses. Prints "cold <ms> warm <ms> text <text>": the first pass after the recogniser
// is made, the pass after it (as an engine that has run once runs), and what was heard.
//   bare_engine ENGINE_DIR MODEL_DIR WAV THREADS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "audio/wav.h"
#include "direct_engine.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bare_engine ENGINE_DIR MODEL_DIR WAV THREADS\n");
        return 2;
    }
    auto files = qorv::scan_asr_model_files(argv[2]);
    auto wav = qorv::load_wav(argv[3]);
    if (!files || !std::holds_alternative<qorv::WavData>(wav)) {
        std::fprintf(stderr, "Error: cannot read the model or the recording\n");
        return 1;
    }
    const auto& samples = std::get<qorv::WavData>(wav).samples;
    benchengine::DirectEngine engine(argv[1], files.value(), std::atoi(argv[4]));
    if (!engine) {
        std::fprintf(stderr, "Error: the engine did not make a recogniser\n");
        return 1;
    }
    std::string text;
    auto pass_ms = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        text = engine(samples);
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    };
    const double cold = pass_ms();
    const double warm = pass_ms();
    std::printf("cold %.1f warm %.1f text %s\n", cold, warm, text.c_str());
    return 0;
}
