#pragma once
// The speech engine called by hand through its C API, without the program's recogniser around
// it: the yardstick of the recognition benchmarks. The settings are the ones the program passes
// for the same kind of model.
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "engine/asr_api.h"
#include "engine/library.h"
#include "speech/asr.h"

namespace benchengine {

namespace fs = std::filesystem;

class DirectEngine {
  public:
    // A transducer or an encoder-decoder (Whisper) model, its files as the program finds them.
    DirectEngine(const fs::path& engine_dir, const qorv::AsrModelFiles& files, int threads)
        : enc_(files.encoder.string()),
          dec_(files.decoder.string()),
          joi_(files.joiner.string()),
          tok_(files.tokens.string()) {
        auto loaded = engine::load_engine(engine_dir);
        if (!std::holds_alternative<const engine::SherpaApi*>(loaded)) return;
        api_ = std::get<const engine::SherpaApi*>(loaded);
        SherpaOnnxOfflineRecognizerConfig c{};
        c.feat_config = {16000, 80};
        if (files.kind == qorv::AsrModelKind::Transducer) {
            c.model_config.transducer = {enc_.c_str(), dec_.c_str(), joi_.c_str()};
            c.model_config.model_type = "nemo_transducer";
        } else {
            c.model_config.whisper.encoder = enc_.c_str();
            c.model_config.whisper.decoder = dec_.c_str();
            c.model_config.whisper.language = "pl";
            c.model_config.whisper.task = "transcribe";
            c.model_config.whisper.tail_paddings = -1;
        }
        c.model_config.tokens = tok_.c_str();
        c.model_config.num_threads = threads;
        c.model_config.provider = "cpu";
        c.decoding_method = "greedy_search";
        c.max_active_paths = 4;
        rec_ = api_->CreateOfflineRecognizer(&c);
    }
    ~DirectEngine() {
        if (rec_) api_->DestroyOfflineRecognizer(rec_);
    }
    DirectEngine(const DirectEngine&) = delete;
    DirectEngine& operator=(const DirectEngine&) = delete;

    explicit operator bool() const { return rec_ != nullptr; }

    // One pass over `s`: a stream, the samples, the decode, the text.
    std::string operator()(std::span<const float> s) const {
        auto* stream = api_->CreateOfflineStream(rec_);
        api_->AcceptWaveformOffline(stream, 16000, s.data(), static_cast<int32_t>(s.size()));
        api_->DecodeOfflineStream(rec_, stream);
        auto* r = api_->GetOfflineStreamResult(stream);
        std::string text = r && r->text ? r->text : "";
        api_->DestroyOfflineRecognizerResult(r);
        api_->DestroyOfflineStream(stream);
        return text;
    }

  private:
    std::string enc_, dec_, joi_, tok_;
    const engine::SherpaApi* api_ = nullptr;
    const SherpaOnnxOfflineRecognizer* rec_ = nullptr;
};

}  // namespace benchengine
