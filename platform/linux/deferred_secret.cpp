// libsecret's functions, loaded at the first use of the key store.
#include <libsecret/secret.h>

#include "platform/deferred_library.h"

namespace {
constinit platform::DeferredLibrary secret("libsecret-1.so.0");
}  // namespace

// A looked-up password belongs to the caller and goes back through secret_password_free, which
// wipes it first. A null result with no error set means no match. In the store call, `label` and
// `password` share a type, so swapping them would compile.
QORV_DEFERRED(secret, gchar*, secret_password_lookupv_sync,
              (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancel,
               GError** error),
              (schema, attributes, cancel, error))
QORV_DEFERRED(secret, gboolean, secret_password_storev_sync,
              (const SecretSchema* schema, GHashTable* attributes, const gchar* collection,
               const gchar* label, const gchar* password, GCancellable* cancel, GError** error),
              (schema, attributes, collection, label, password, cancel, error))
QORV_DEFERRED(secret, void, secret_password_free, (gchar * password), (password))
