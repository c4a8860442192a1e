#pragma once
// Small socket helpers: a free loopback port, and who listens on one.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A TCP port on 127.0.0.1 that was free a moment ago: a listener is bound to port 0, the port
// the system assigned is read and the listener closed. On failure `error` gets the system's text.
std::optional<std::uint16_t> free_loopback_port(std::string& error);

// Who listens for TCP connections on `port` (any local address, IPv4 or IPv6).
enum class PortHolder {
    Nobody,
    Process,  // only process `pid`
    Another,  // some other process, or one this system does not let us tell
};
PortHolder tcp_port_holder(std::int64_t pid, std::uint16_t port);

}  // namespace platform
