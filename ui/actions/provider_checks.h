#pragma once
// The language-model providers' workers: the model list of the provider being edited and the
// provider test, each on a short-lived thread that reports through posted closures. A model list
// that arrives after another provider was opened is dropped.
#include <string>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"
#include "llm/llm.h"

namespace qorv_ui {

// "1 model", "3 modele", "12 modeli".
std::string polish_model_count(std::size_t n);

// Main-window properties the model list writes, and the one that says which provider is edited.
inline constexpr const char* kEditedProvider = "editor_provider";
inline constexpr const char* kProviderModels = "provider_models";
inline constexpr const char* kProviderModelsStatus = "provider_models_status";

// The model list of the provider at `index` of the settings, shown while it is still edited.
void fetch_provider_models_thread(qorv::Provider provider, int index, State state, WeakWindow main,
                                  qorv::KeyLookup keys);

// The provider test: its status entry (and a default model written into the settings when it
// had none), then `refresh_modes_page` shows it.
void test_provider_thread(qorv::Provider provider, State state, WeakWindow main,
                          qorv::KeyLookup keys, const SettingsSaver& save,
                          std::function<void(const WeakWindow&, const State&)> refresh_modes_page);

}  // namespace qorv_ui
