#pragma once
// The operating system's store of secrets: one credential per (service, account) pair.
// Windows: Credential Manager generic credentials. Linux: the Secret Service through libsecret.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SecretRead {
    std::optional<std::string> secret;  // none: no such credential, or the store failed
    std::string error;                  // the store's failure; empty when simply absent
};

struct SecretWrite {
    bool ok = false;
    std::string error;
};

// Implementations are safe to call from any thread. Error texts never carry the secret.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual SecretRead read(std::string_view service, std::string_view account) = 0;
    // Creates the credential or replaces its secret.
    virtual SecretWrite write(std::string_view service, std::string_view account,
                              std::string_view secret) = 0;
};

// The system's store. Connecting to it is deferred to the first read or write.
std::unique_ptr<CredentialStore> system_credential_store();

}  // namespace platform
