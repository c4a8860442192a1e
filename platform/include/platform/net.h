#pragma once
// Small socket helpers.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A TCP port on 127.0.0.1 that was free a moment ago: a listener is bound to port 0, the port
// the system assigned is read and the listener closed. On failure `error` gets the system's text.
std::optional<std::uint16_t> free_loopback_port(std::string& error);

}  // namespace platform
