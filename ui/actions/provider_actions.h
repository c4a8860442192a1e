#pragma once
// The handlers of one language-model provider: its API key and base address, the connection
// test, the model list of the mode editor and the default model. They run on the UI thread; the
// key's store, the test and the list run on worker threads. A provider's key goes only to the
// credential store: never into settings.json, the log or a window property.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "platform/credential_store.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

struct ProviderContext {
    WeakWindow main;
    State state;
    SettingsSaver save;
    std::function<void(const WeakWindow&, const State&)> refresh_modes_page;
    // Where keys are kept; none: the process-wide store.
    std::shared_ptr<platform::CredentialStore> store;
};

// `index` is the provider's place in the settings; an index outside them changes nothing. The
// address is stored at once; the key goes to the store on a worker, whose outcome then becomes
// the provider's status entry and refreshes the modes page.
void on_save_api_key(const ProviderContext& c, const std::string& key, int index,
                     const std::string& base_url);
void on_test_provider(const ProviderContext& c, int index);
void on_fetch_provider_models(const ProviderContext& c, int index);
void on_provider_model_changed(const ProviderContext& c, int index, const std::string& model);

// The address as the editor stores it: trimmed, without trailing "/"; none when the field was
// blank (the stored address stays).
std::optional<std::string> edited_base_url(const std::string& field);

// The handlers above by signal name, for the composition file to bind.
std::vector<std::pair<const char*, Callback>> provider_callbacks(const ProviderContext& c);

}  // namespace qorv_ui
