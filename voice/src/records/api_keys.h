#pragma once
// API keys of the language-model providers: one credential per provider in the system's
// credential store (service "QORV Voice", account = provider id), never in settings.json.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "records/settings.h"

namespace qorv {

inline constexpr std::string_view kCredentialService = "QORV Voice";

// A handle on the credential of one account; making it does not touch the store.
class CredentialEntry {
  public:
    CredentialEntry(std::shared_ptr<platform::CredentialStore> store, std::string account)
        : store_(std::move(store)), account_(std::move(account)) {}

    platform::SecretRead get_password() const;
    platform::SecretWrite set_password(std::string_view secret) const;
    const std::string& account() const { return account_; }

  private:
    std::shared_ptr<platform::CredentialStore> store_;
    std::string account_;
};

// The process-wide store: the system's, unless start-up or a test put another in place.
std::shared_ptr<platform::CredentialStore> credential_store();
void set_credential_store(std::shared_ptr<platform::CredentialStore> store);

CredentialEntry credential_entry(std::string_view account);
CredentialEntry credential_entry(std::shared_ptr<platform::CredentialStore> store,
                                 std::string_view account);

// The stored key of a provider; none when there is no credential, it is empty, or the store
// fails. Never cached: every call asks the store.
std::optional<std::string> load_api_key(std::string_view provider_id);
std::optional<std::string> load_api_key(std::shared_ptr<platform::CredentialStore> store,
                                        std::string_view provider_id);

// Outcome of the provider editor's save of an (already trimmed) key.
struct KeySave {
    bool stored = false;  // the credential was written: the provider now has a key
    int state = 0;        // status of the provider's message: 0 fine, 2 error
    std::string message;
};
KeySave save_api_key(std::shared_ptr<platform::CredentialStore> store, std::string_view provider_id,
                     std::string_view key);
KeySave save_api_key(std::string_view provider_id, std::string_view key);

// Per provider: it needs a key and one is stored. Providers without the need are not looked up.
std::map<std::string, bool> read_key_status(const std::vector<Provider>& providers);

}  // namespace qorv
