/*
 * Carries out the actions on one provider: storing its key and base address, testing it, fetching
 * its models and changing its default model. Each handler finds the provider by index under the
 * settings lock and gives slow work to a worker with a copy, so no settings lock is held during a
 * request. Saving a key and testing report through provider_status, keyed by provider id, and
 * refresh the modes page; a fetch reports through window properties. Key writes share one queue,
 * while tests and fetches each get a worker.
 */
#include "actions/provider_actions.h"

#include "records/api_keys.h"
#include "net/http.h"
#include "base/threads.h"
#include "unicode.h"
#include "actions/provider_checks.h"

namespace qorv_ui {
namespace {

constexpr const char* kEditorModel = "editor_model";

void refresh(const ProviderContext& c) {
    if (c.refresh_modes_page) c.refresh_modes_page(c.main, c.state);
}

// Replaces the provider's whole entry, so a model list left by an earlier check is dropped too.
void set_status(const ProviderContext& c, const std::string& id, std::string message,
                qorv::ProviderState state) {
    c.state->provider_status.lock()->insert_or_assign(
        id, qorv::ProviderStatus{.message = std::move(message), .state = state, .models = {}});
}

qorv::InTurn& credential_turns() {
    static qorv::InTurn turns;
    return turns;
}

std::shared_ptr<platform::CredentialStore> store_of(const ProviderContext& c) {
    return c.store ? c.store : qorv::credential_store();
}

// Asks the store at every request, so a key saved meanwhile is used at once.
qorv::KeyLookup key_lookup(const ProviderContext& c) {
    return [store = store_of(c)](const std::string& id) { return qorv::load_api_key(store, id); };
}

// A copy of the provider and the offline switch, both read under one lock so they belong to the
// same moment.
struct Picked {
    qorv::Provider provider;
    bool offline = false;
};

// The sign is tested before the cast, since -1 as std::size_t would be a huge number. With 3
// providers, 0 to 2 are accepted and 3 gives none.
std::optional<Picked> provider_at(const ProviderContext& c, int index) {
    auto settings = c.state->settings.lock();
    if (index < 0 || std::size_t(index) >= settings->providers.size()) return std::nullopt;
    return Picked{settings->providers[std::size_t(index)], settings->offline};
}

}  // namespace

// Only the end loses its slashes: " host/v1// " becomes "host/v1". The view points into `field`,
// so the result is copied out.
std::optional<std::string> edited_base_url(const std::string& field) {
    std::string_view url = unicode::trim(field);
    if (url.empty()) return std::nullopt;
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

void on_save_api_key(const ProviderContext& c, const std::string& key, int index,
                     const std::string& base_url) {
    std::string id;
    {
        auto settings = c.state->settings.lock();
        if (index < 0 || std::size_t(index) >= settings->providers.size()) return;
        auto& provider = settings->providers[std::size_t(index)];
        if (auto url = edited_base_url(base_url)) provider.base_url = *url;
        if (c.save) (void)c.save(*settings);
        // The worker gets the id, because an index could mean another provider once the settings
        // change.
        id = provider.id;
    }
    // A locked keyring asks the user and answers only then: the store is called on a worker.
    // Saves take effect in the order they were made; each outcome goes to the provider it was
    // for, whatever is edited by then. An empty field keeps the stored key; the outcome never
    // carries the key itself.
    credential_turns().spawn([c, id, key = std::string(unicode::trim(key))] {
        const qorv::KeySave saved = qorv::save_api_key(store_of(c), id, key);
        // Only a stored key sets the flag; a failed save leaves the earlier value as it was.
        if (saved.stored) (*c.state->key_status.lock())[id] = true;
        set_status(c, id, saved.message, qorv::ProviderState(saved.state));
        refresh(c);
    });
}

void on_test_provider(const ProviderContext& c, int index) {
    auto picked = provider_at(c, index);
    if (!picked) return;
    const qorv::Provider& p = picked->provider;
    // The local servers stay reachable offline; everything else is refused before any request.
    if (picked->offline && !p.local) {
        set_status(c, p.id, qorv::http::kOfflineMessage, qorv::ProviderState::Failed);
        refresh(c);
        return;
    }
    set_status(c, p.id, "Sprawdzam…", qorv::ProviderState::Unknown);
    refresh(c);
    // `p` refers into `picked`, but the capture copies the provider, so the worker does not depend
    // on this call's locals.
    qorv::spawn_worker([p, c, keys = key_lookup(c)] {
        test_provider_thread(p, c.state, c.main, keys, c.save, c.refresh_modes_page);
    });
}

void on_fetch_provider_models(const ProviderContext& c, int index) {
    auto picked = provider_at(c, index);
    if (!picked) return;
    const qorv::Provider& p = picked->provider;
    QQuickWindow* w = c.main.upgrade();
    if (w) {
        w->setProperty(kProviderModelsStatus, QString::fromUtf8("Pobieram listę modeli…"));
        // Fills in the stored model only when the editor's field is empty, so a name already typed
        // is kept.
        if (w->property(kEditorModel).toString().isEmpty() && !p.model.empty())
            w->setProperty(kEditorModel, QString::fromStdString(p.model));
    }
    if (picked->offline && !p.local) {
        if (w)
            w->setProperty(kProviderModelsStatus,
                           QString::fromUtf8("Tryb offline: lista modeli niedostępna."));
        return;
    }
    qorv::spawn_worker([p, index, state = c.state, main = c.main, keys = key_lookup(c)] {
        fetch_provider_models_thread(p, index, state, main, keys);
    });
}

void on_provider_model_changed(const ProviderContext& c, int index, const std::string& model) {
    {
        auto settings = c.state->settings.lock();
        if (index >= 0 && std::size_t(index) < settings->providers.size())
            settings->providers[std::size_t(index)].model = model;  // as typed, blanks included
        if (c.save) (void)c.save(*settings);
    }
    // The lock has ended with the block above, before the refresh receives the same state.
    refresh(c);
}

// Each closure holds its own copy of the context and reads the signal's arguments by position: for
// save_api_key the key, the index, then the address.
std::vector<std::pair<const char*, Callback>> provider_callbacks(const ProviderContext& c) {
    return {
        {"save_api_key",
         [c](const QVariantList& a) {
             on_save_api_key(c, arg_text(a, 0), arg_int(a, 1), arg_text(a, 2));
         }},
        {"test_provider", [c](const QVariantList& a) { on_test_provider(c, arg_int(a, 0)); }},
        {"fetch_provider_models",
         [c](const QVariantList& a) { on_fetch_provider_models(c, arg_int(a, 0)); }},
        {"provider_model_changed",
         [c](const QVariantList& a) {
             on_provider_model_changed(c, arg_int(a, 0), arg_text(a, 1));
         }},
    };
}

}  // namespace qorv_ui
