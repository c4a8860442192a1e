/*
 * Keeps the providers' API keys in a credential store, one entry for each provider id under
 * kCredentialService. The functions that take no store fetch the shared one through
 * credential_store and hand it to the overload that does the work, so a caller can also pass a
 * store of its own. The shared store is created on first use unless set_credential_store has put
 * one in before.
 */
#include "records/api_keys.h"

#include <mutex>

#include "log.h"

namespace qorv {
namespace {

constexpr std::string_view kTarget = "qorv_voice";

std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}

// Callers must hold store_mutex while they use the returned reference.
std::shared_ptr<platform::CredentialStore>& store_slot() {
    static std::shared_ptr<platform::CredentialStore> slot;
    return slot;
}

}  // namespace

platform::SecretRead CredentialEntry::get_password() const {
    return store_->read(kCredentialService, account_);
}

platform::SecretWrite CredentialEntry::set_password(std::string_view secret) const {
    return store_->write(kCredentialService, account_, secret);
}

std::shared_ptr<platform::CredentialStore> credential_store() {
    std::lock_guard lock(store_mutex());
    auto& slot = store_slot();
    if (!slot) slot = platform::system_credential_store();
    // The caller gets its own reference, so a store replaced meanwhile lives on until that caller
    // is done with it.
    return slot;
}

void set_credential_store(std::shared_ptr<platform::CredentialStore> store) {
    std::lock_guard lock(store_mutex());
    // A null store empties the slot, and the next credential_store call creates the system one
    // again.
    store_slot() = std::move(store);
}

CredentialEntry credential_entry(std::string_view account) {
    return credential_entry(credential_store(), account);
}

CredentialEntry credential_entry(std::shared_ptr<platform::CredentialStore> store,
                                 std::string_view account) {
    return CredentialEntry(std::move(store), std::string(account));
}

std::optional<std::string> load_api_key(std::string_view provider_id) {
    return load_api_key(credential_store(), provider_id);
}

std::optional<std::string> load_api_key(std::shared_ptr<platform::CredentialStore> store,
                                        std::string_view provider_id) {
    auto read = credential_entry(std::move(store), provider_id).get_password();
    if (!read.error.empty()) qlog::debug(kTarget, "api key of {}: {}", provider_id, read.error);
    // A failed read, a missing entry and an empty secret all look alike to the caller; only the
    // debug log tells a failure apart.
    if (!read.secret || read.secret->empty()) return std::nullopt;
    return std::move(read.secret);
}

KeySave save_api_key(std::shared_ptr<platform::CredentialStore> store, std::string_view provider_id,
                     std::string_view key) {
    // An empty key writes nothing and the stored one stays. The first field is true only after a
    // real write.
    if (key.empty()) return {false, 0, "Zapisano."};
    const auto written = credential_entry(std::move(store), provider_id).set_password(key);
    if (!written.ok) {
        qlog::warn(kTarget, "api key save of {}: {}", provider_id, written.error);
        return {false, 2, "Nie zapisałem klucza: " + written.error};
    }
    return {true, 0, "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”."};
}

KeySave save_api_key(std::string_view provider_id, std::string_view key) {
    return save_api_key(credential_store(), provider_id, key);
}

std::map<std::string, bool> read_key_status(const std::vector<Provider>& providers) {
    std::map<std::string, bool> status;
    for (const Provider& p : providers)
        status[p.id] = p.needs_key && load_api_key(p.id).has_value();
    return status;
}

}  // namespace qorv
