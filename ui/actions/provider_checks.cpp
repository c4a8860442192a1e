// The providers' model list and test on their worker threads.
#include "actions/provider_checks.h"

#include "log.h"
#include "plural.h"

namespace qorv_ui {

std::string polish_model_count(std::size_t n) {
    return qorv::polish_count(n, "model", "modele", "modeli");
}

namespace {

QVariantList to_list(const std::vector<std::string>& items) {
    QVariantList list;
    for (const auto& s : items) list << QString::fromStdString(s);
    return list;
}

}  // namespace

// Ends in one of three ways: a list, a local server that does not answer, or an error that is
// logged. Only a list touches provider_status; the other two leave the entry as it was and send an
// empty list, which clears the editor's choices.
void fetch_provider_models_thread(qorv::Provider provider, int index, State state, WeakWindow main,
                                  qorv::KeyLookup keys) {
    auto models = qorv::list_provider_models(state->models_folder, provider, keys);
    std::string text;
    std::vector<std::string> list;
    if (models) {
        list = *models;
        std::string count = polish_model_count(list.size());
        // Written whatever the editor shows by now, since the entry belongs to the provider's id.
        state->provider_status.lock()->insert_or_assign(
            provider.id, qorv::ProviderStatus{.message = "Działa · " + count,
                                              .state = qorv::ProviderState::Working,
                                              .models = list});
        text = count + " na liście " + provider.name;
    } else if (provider.local) {
        text =
            "Ollama ani LM Studio nie działa teraz na tym komputerze. Uruchom jedno z nich "
            "albo wybierz innego dostawcę.";
    } else {
        qlog::warn("qorv_voice", "model list of {}: {}", provider.id, models.error().chain());
        text = "Nie pobrałem listy: " + models.error().message() +
               ". Możesz wpisać nazwę modelu ręcznie.";
    }
    // The index is matched against the edited provider: a list fetched for provider 2 is not shown
    // once provider 4 is open.
    post_if_key(main, kEditedProvider, index, [list, text](QQuickWindow& w) {
        w.setProperty(kProviderModels, to_list(list));
        w.setProperty(kProviderModelsStatus, QString::fromStdString(text));
    });
}

// `provider` is a snapshot from the moment the test was asked for, so a default model has to be
// written through the shared state.
void test_provider_thread(qorv::Provider provider, State state, WeakWindow main,
                          qorv::KeyLookup keys, const SettingsSaver& save,
                          std::function<void(const WeakWindow&, const State&)> refresh_modes_page) {
    auto models = qorv::list_provider_models(state->models_folder, provider, keys);
    qorv::ProviderStatus status;
    if (!models && provider.local) {
        // A local server that is not running is an ordinary condition, so it counts as unknown and
        // is not logged.
        status.state = qorv::ProviderState::Unknown;
        status.message =
            "Ollama ani LM Studio nie działa teraz na tym komputerze. To normalne, "
            "jeśli ich nie używasz.";
    } else if (!models) {
        qlog::warn("qorv_voice", "test of {}: {}", provider.id, models.error().chain());
        status.state = qorv::ProviderState::Failed;
        status.message = models.error().message();
    } else {
        auto pick = qorv::pick_default_model(provider.id, *models);
        if (provider.model.empty() && pick) {
            // The provider is found again by id, as the list may have changed during the request.
            // The lock ends with this branch, before provider_status is locked below.
            auto settings = state->settings.lock();
            for (auto& p : settings->providers)
                if (p.id == provider.id) {
                    p.model = *pick;
                    break;
                }
            if (save) (void)save(*settings);
        }
        status.state = qorv::ProviderState::Working;
        status.message = "Działa · " + polish_model_count(models->size());
        if (pick) status.message += " · polecany na start: " + *pick + " (tani i szybki)";
        status.models = *models;
    }
    // The status is stored complete and before the refresh, so the page is not rebuilt from the
    // old entry.
    state->provider_status.lock()->insert_or_assign(provider.id, std::move(status));
    if (refresh_modes_page) refresh_modes_page(main, state);
}

}  // namespace qorv_ui
