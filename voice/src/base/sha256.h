#pragma once
// SHA-256 of files: what proves a download against a published digest and an installed file
// against the digest recorded when it was installed.
#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace qorv {

// SHA-256 of a file as 64 lowercase hexadecimal digits.
Result<std::string> sha256_file(const std::filesystem::path& file);
// Equal length and equal up to ASCII letter case.
bool digests_match(std::string_view computed, std::string_view expected);

}  // namespace qorv
