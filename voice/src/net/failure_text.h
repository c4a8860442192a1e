#pragma once
// What a user reads when a transfer, an unpack or a file write fails: short Polish texts that
// say what happened and what to do. The library's or the system's own words stay below them in
// the error's chain, so they reach the log and never the screen.
#include <string>
#include <system_error>

#include "error.h"
#include "net/http.h"

namespace qorv {

// The two failures after which the next attempt resumes from the bytes kept.
inline constexpr const char* kConnectionCutText = "połączenie przerwane";
inline constexpr const char* kStalledText = "serwer nie przysyła danych od 30 s";
// A redirect from https to http, refused before anything went there.
inline constexpr const char* kUnencryptedText = "połączenie przestało być szyfrowane";
// A request with a key or the user's text, redirected to another address and refused.
inline constexpr const char* kOtherOriginText =
    "serwer odesłał pod inny adres, więc klucza ani tekstu tam nie wysłałem";

// "nie ma tego pliku na serwerze (HTTP 404), …" and the like, with the status in every text.
std::string http_status_text(long status);

// A failed request: the offline message as it is, the status by `http_status_text`, the
// connection by what broke it.
std::string transfer_failure_text(const http::Error& error, long status);

// A failed write or folder change: disk full, name too long, no right to write, …
std::string disk_failure_text(const std::error_code& ec);

// The same as errors: the Polish text on top, the library's or system's text as its cause.
Error transfer_error(const http::Result& failed);
Error disk_error(const std::error_code& ec);
// From errno as a system call left it.
Error disk_error_from_errno(int err);

}  // namespace qorv
