// Sockets on Linux. Who listens on a port is read from /proc: the listening sockets of
// /proc/net/tcp and tcp6, and the sockets among a process's descriptors.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kListen = "0A";  // TCP_LISTEN as /proc/net/tcp writes the state

// The inodes of the sockets listening on `port` in one of /proc/net/tcp, /proc/net/tcp6.
void listeners(const char* table, std::uint16_t port, std::set<std::string>& out) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        if (state != kListen || colon == std::string::npos) continue;
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) out.insert(inode);
    }
}

}  // namespace

std::optional<std::uint16_t> free_loopback_port(std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    std::optional<std::uint16_t> port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = std::strerror(errno);
    } else {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

PortHolder tcp_port_holder(std::int64_t pid, std::uint16_t port) {
    std::set<std::string> listening;
    listeners("/proc/net/tcp", port, listening);
    listeners("/proc/net/tcp6", port, listening);
    if (listening.empty()) return PortHolder::Nobody;
    std::error_code ec;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string link = std::filesystem::read_symlink(it->path(), ec).string();
        if (ec) {
            ec.clear();
            continue;
        }
        // "socket:[12345]"
        if (link.rfind("socket:[", 0) == 0 && link.back() == ']')
            listening.erase(link.substr(8, link.size() - 9));
    }
    // Every listener on the port is one of its sockets; a process we cannot look into holds none.
    return listening.empty() ? PortHolder::Process : PortHolder::Another;
}

}  // namespace platform
