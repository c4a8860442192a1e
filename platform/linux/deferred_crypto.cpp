// OpenSSL's digest functions, loaded when a download is first checked.
#include <openssl/evp.h>

#include "platform/deferred_library.h"

namespace {
constinit platform::DeferredLibrary crypto("libcrypto.so.3");
}  // namespace

// A digest goes through these in order: new, init, any number of updates, final, free. For SHA-256
// the final call writes 32 bytes to `md`, so the caller's buffer must hold at least that many.
QORV_DEFERRED(crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
QORV_DEFERRED(crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * c), (c))
QORV_DEFERRED(crypto, const EVP_MD*, EVP_sha256, (void), ())
QORV_DEFERRED(crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * c, const EVP_MD* md, ENGINE* e),
              (c, md, e))
QORV_DEFERRED(crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * c, const void* d, size_t n), (c, d, n))
QORV_DEFERRED(crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * c, unsigned char* md, unsigned int* n),
              (c, md, n))
