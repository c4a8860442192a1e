/*
 * Keeps secrets in the desktop's Secret Service through libsecret, each found by its service and
 * account strings. Both calls copy their string views into terminated strings, build the attribute
 * table from them and make one blocking libsecret call with the shared schema. A GError becomes
 * the error text of the result, and the store itself holds no state between calls.
 */
#include "platform/credential_store.h"

#include <libsecret/secret.h>

namespace platform {
namespace {

// Items are found by their two attributes alone, whatever schema name wrote them.
const SecretSchema* schema() {
    // The entry with a null name ends the attribute list. The names before it must stay equal to
    // the keys that Attributes inserts, or libsecret rejects the table.
    static const SecretSchema s = {"pl.qorv.voice.Credential",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Takes ownership of the error, so the text is copied before the free. A null error or one without
// a message gives the fixed text.
std::string take_error(GError* error) {
    std::string message = error && error->message ? error->message : "Secret Service error";
    if (error) g_error_free(error);
    return message;
}

// The item's two attributes; the table borrows the strings, which outlive the call.
struct Attributes {
    // Made without destroy functions, so dropping the table frees neither keys nor values.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& service, const std::string& account) {
        g_hash_table_insert(table, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    // A copy would hold the same table and drop its one reference twice.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

class SecretServiceStore final : public CredentialStore {
  public:
    SecretRead read(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        GError* error = nullptr;
        Attributes attributes(s, a);
        // Null comes back both for a failure and for a missing item, and only the error tells them
        // apart. A missing item therefore gives neither secret nor error, while a stored empty
        // secret gives an empty string.
        gchar* secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
        if (error) return {std::nullopt, take_error(error)};
        if (!secret) return {};
        std::string value(secret);
        secret_password_free(secret);
        return {std::move(value), {}};
    }

    SecretWrite write(std::string_view service, std::string_view account,
                      std::string_view secret) override {
        const std::string s(service), a(account), v(secret);
        const std::string label = s + ": " + a;
        GError* error = nullptr;
        Attributes attributes(s, a);
        // An item with the same two attributes is replaced. The label is only for display, as in
        // "app: key" for service "app" and account "key", and plays no part in a lookup.
        const gboolean ok =
            secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                        label.c_str(), v.c_str(), nullptr, &error);
        if (error) return {false, take_error(error)};
        if (!ok) return {false, "Secret Service refused the item"};
        return {true, {}};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace platform
