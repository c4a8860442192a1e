#include "app/app_state.h"

#include "app/data_dir.h"
#include "llm/localllm.h"
#include "log.h"

namespace qorv {

AppState::AppState(AppStateInputs in)
    : reader_state(in.native_folder, qorv::models_folder(in.base_dir),
                   in.output_host ? in.output_host : audio::make_portaudio_output_host()),
      local_llm(qorv::models_folder(in.base_dir)),
      native_folder(in.native_folder),
      models_folder(qorv::models_folder(in.base_dir)),
      base_folder(in.base_dir),
      vad_model_path(vad_model_file(qorv::models_folder(in.base_dir))),
      settings(std::move(in.settings)),
      history(std::move(in.history)),
      catalog(std::move(in.catalog)),
      key_status(std::move(in.key_status)),
      cuda_active(in.cuda_active) {}

std::shared_ptr<LocalServer> local_server(AppState& app) {
    auto slot = app.local_llm.server.lock();
    if (!*slot) *slot = std::make_shared<LocalServer>(app.local_llm.models_folder);
    return *slot;
}

std::shared_ptr<AppState> make_app_state(AppStateInputs inputs) {
    auto state = std::make_shared<AppState>(std::move(inputs));
    qlog::info("qorv_voice", "models: {}", state->models_folder.string());
    return state;
}

}  // namespace qorv
