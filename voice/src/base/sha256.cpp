/*
 * Hashes a file in fixed-size pieces, so memory use does not grow with its size, and renders the
 * digest as lowercase hex. Comparison ignores letter case, so a digest written in capitals still
 * matches one computed here.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "ascii.h"

namespace qorv {
namespace fs = std::filesystem;

Result<std::string> sha256_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error(std::error_code(errno, std::generic_category()).message())
            .context("nie udało się odczytać pliku " + file.filename().string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(65536);
    // The last read usually comes up short and sets the fail state, yet its bytes count: 70000
    // bytes arrive as 65536 and then 4464. Hence gcount decides what is hashed.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.bad())
            return Error(std::error_code(errno, std::generic_category()).message())
                .context("nie udało się odczytać pliku " + file.filename().string());
        if (in.gcount() > 0)
            EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: byte 0xAF becomes "af".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

bool digests_match(std::string_view a, std::string_view b) { return ascii::iequals(a, b); }

}  // namespace qorv
