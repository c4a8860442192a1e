#pragma once
// A cpp-httplib server on 127.0.0.1 with a port the system picks, run on its own thread for the
// length of one test. Handlers are registered on `http` before `start()`.
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testutil {

class LoopbackServer {
  public:
    httplib::Server http;

    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    // Binds (connections queue at once) and serves on a background thread.
    int start() {
        port_ = http.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http.listen_after_bind(); });
        for (int i = 0; i < 500 && !http.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return port_;
    }

    void stop() {
        if (!thread_.joinable()) return;
        for (int i = 0; i < 500 && !http.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        http.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

  private:
    int port_ = 0;
    std::thread thread_;
};

// What lets a test hold a loopback server's answers: a handler takes `m`, notes what it must,
// then waits while `held`; `cv` tells the test of every noted request as well.
struct HeldReplies {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;

    void hold() {
        std::lock_guard lock(m);
        held = true;
    }
    void release() {
        std::lock_guard lock(m);
        held = false;
        cv.notify_all();
    }
    // In a handler, with `lock` on `m`.
    void wait_released(std::unique_lock<std::mutex>& lock) {
        cv.notify_all();
        cv.wait(lock, [this] { return !held; });
    }
};

// A port on 127.0.0.1 that refuses every connection: bound but never listening, so it stays
// taken for as long as this lives and no other server (of this test or another) answers on it.
class RefusingPort {
  public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    ~RefusingPort() { ::close(fd_); }

    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// One request as it came over the wire.
struct RawRequest {
    std::string bytes;         // everything, head and body
    std::string request_line;  // "POST /v1/chat/completions HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // Values of every header of that name (letter case ignored), in order.
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers) {
            if (k.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < k.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(k[i])) !=
                    std::tolower(static_cast<unsigned char>(name[i])))
                    same = false;
            if (same) out.push_back(v);
        }
        return out;
    }
};

// A bare socket server on 127.0.0.1 that keeps the exact bytes of every request (cpp-httplib
// drops headers with empty values) and answers each with the reply set last.
class RawServer {
  public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
    };

    RawServer() = default;
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer() { stop(); }

    int start() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
        return port_;
    }

    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    void reply(int status, std::string body, std::string content_type = "application/json") {
        std::lock_guard<std::mutex> lock(m_);
        reply_ = {status, std::move(body), std::move(content_type)};
    }

    std::vector<RawRequest> requests() const {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

  private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }

    static bool read_more(int c, std::string& buf) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        char tmp[8192];
        ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    void serve(int c) {
        std::string buf;
        std::size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(c, buf)) return;
        RawRequest req;
        std::string head = buf.substr(0, end);
        std::size_t pos = head.find("\r\n");
        req.request_line = head.substr(0, pos);
        std::size_t length = 0;
        while (pos != std::string::npos) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(
                pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            req.headers.emplace_back(name, value);
            std::string lower = name;
            for (auto& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower == "content-length") length = std::stoul(value);
            pos = next;
        }
        while (buf.size() < end + 4 + length)
            if (!read_more(c, buf)) break;
        req.body = buf.substr(end + 4, length);
        req.bytes = buf;
        Reply r;
        {
            std::lock_guard<std::mutex> lock(m_);
            requests_.push_back(req);
            r = reply_;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                          " X\r\nContent-Type: " + r.content_type +
                          "\r\nContent-Length: " + std::to_string(r.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + r.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    Reply reply_;
    std::vector<RawRequest> requests_;
};

}  // namespace testutil
