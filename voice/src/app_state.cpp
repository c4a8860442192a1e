#include "app_state.h"

#include "data_dir.h"
#include "log.h"

namespace qorv {

AppState::AppState(AppStateInputs in)
    : reader_state(in.native_folder, qorv::models_folder(in.base_dir)),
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

std::shared_ptr<AppState> make_app_state(AppStateInputs inputs) {
    auto state = std::make_shared<AppState>(std::move(inputs));
    qlog::info("qorv_voice", "models: {}", state->models_folder.string());
    return state;
}

std::map<std::string, bool> build_key_status(const std::vector<Provider>& providers,
                                             const KeyLookup& load_api_key) {
    std::map<std::string, bool> out;
    for (const auto& p : providers) {
        bool stored = false;
        if (p.needs_key && load_api_key) {
            auto key = load_api_key(p.id);
            stored = key && !key->empty();  // the key itself is dropped here
        }
        out[p.id] = stored;
    }
    return out;
}

}  // namespace qorv
