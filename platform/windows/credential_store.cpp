/*
 * Keeps secrets in the Windows Credential Manager, converting them to UTF-16 on the way in and
 * back on the way out. read and write both get the credential's name from target_name, so a secret
 * is found again only under the pair it was written with. The store holds no state of its own.
 */
#include "platform/credential_store.h"

#include <windows.h>
#include <wincred.h>

#include <string>

#include "utf16.h"

namespace platform {
namespace {

using win::narrow;
using win::system_message;
using win::widen;

// One generic credential per pair, named "<account>.<service>"; the secret is stored as UTF-16.
std::wstring target_name(std::string_view service, std::string_view account) {
    // Changing this order or the separator would leave secrets that are already stored
    // unreachable.
    return widen(account) + L"." + widen(service);
}

class CredentialManagerStore final : public CredentialStore {
  public:
    SecretRead read(std::string_view service, std::string_view account) override {
        const std::wstring target = target_name(service, account);
        PCREDENTIALW cred = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
            const DWORD err = GetLastError();
            // An absent credential is not an error: the empty result lets the caller tell it from
            // a failed read.
            if (err == ERROR_NOT_FOUND) return {};
            return {std::nullopt, system_message(err)};
        }
        SecretRead result;
        if (cred->CredentialBlobSize % sizeof(wchar_t) != 0) {
            result.error = "the stored secret is not UTF-16 text";
        } else {
            // The blob has no terminator, so its length comes from its size: 12 bytes are 6
            // characters.
            result.secret = narrow(reinterpret_cast<const wchar_t*>(cred->CredentialBlob),
                                   cred->CredentialBlobSize / sizeof(wchar_t));
        }
        CredFree(cred);
        return result;
    }

    SecretWrite write(std::string_view service, std::string_view account,
                      std::string_view secret) override {
        std::wstring target = target_name(service, account);
        std::wstring user = widen(account);
        std::wstring blob = widen(secret);
        std::wstring comment = widen(service);
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        // The structure only points into the local strings, which must live until CredWriteW
        // returns.
        cred.TargetName = target.data();
        cred.UserName = user.data();
        cred.Comment = comment.data();
        // In bytes and without a terminator, as read expects.
        cred.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
        cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        cred.Persist = CRED_PERSIST_ENTERPRISE;
        if (!CredWriteW(&cred, 0)) return {false, system_message(GetLastError())};
        return {true, {}};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> system_credential_store() {
    return std::make_unique<CredentialManagerStore>();
}

}  // namespace platform
