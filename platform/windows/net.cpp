// Sockets on Windows; who listens on a port comes from the system's TCP tables with their
// owning processes.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace platform {
namespace {

std::string wsa_text(int code) {
    char* buf = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buf), 0, nullptr);
    // An unknown code still gives readable text: "socket error" followed by the number.
    std::string text = n && buf ? std::string(buf, n) : std::string("socket error");
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

// The listeners of one address family as (port, owning process) pairs; false when the table
// cannot be had.
template <typename Table>
bool listeners(ULONG family, std::vector<std::pair<std::uint16_t, DWORD>>& out) {
    std::vector<unsigned char> buf;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    // The first pass has no buffer and only learns the size. The table can grow between calls, so
    // up to three more passes retry with the size last reported.
    for (int i = 0; i < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++i) {
        buf.resize(size);
        rc = GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family,
                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (rc != NO_ERROR) return false;
    const auto* table = reinterpret_cast<const Table*>(buf.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        out.emplace_back(ntohs(static_cast<u_short>(table->table[i].dwLocalPort)),
                         table->table[i].dwOwningPid);
    return true;
}

}  // namespace

// Process only when every listener found on the port belongs to pid. If pid 40 listens there on
// IPv4 and pid 52 on IPv6, the answer is Another. Without the IPv4 table nothing can be confirmed,
// so that is Another too.
PortHolder tcp_port_holder(std::int64_t pid, std::uint16_t port) {
    std::vector<std::pair<std::uint16_t, DWORD>> all;
    if (!listeners<MIB_TCPTABLE_OWNER_PID>(AF_INET, all)) return PortHolder::Another;
    listeners<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, all);
    bool any = false;
    for (const auto& [p, owner] : all) {
        if (p != port) continue;
        if (owner != static_cast<DWORD>(pid)) return PortHolder::Another;
        any = true;
    }
    return any ? PortHolder::Process : PortHolder::Nobody;
}

// The number is a snapshot: the socket is closed before returning so that the caller can bind the
// port, and nothing reserves it in between. error is written only on failure.
std::optional<std::uint16_t> free_loopback_port(std::string& error) {
    WSADATA wsa;
    int rc = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (rc != 0) {
        error = wsa_text(rc);
        return std::nullopt;
    }
    std::optional<std::uint16_t> port;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = wsa_text(WSAGetLastError());
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; getsockname then tells which.
        addr.sin_port = 0;
        int len = sizeof addr;
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // Read before closesocket and WSACleanup, which may replace the last error.
            error = wsa_text(WSAGetLastError());
        } else {
            port = ntohs(addr.sin_port);
        }
        closesocket(s);
    }
    WSACleanup();
    return port;
}

}  // namespace platform
