#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 whose answers a test writes byte for byte, for the cases a
// library server would "fix" on its own (byte ranges, odd status lines, a body that stops short,
// stalls or comes at a set pace). One connection at a time.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace testutil {

struct ScriptedRequest {
    std::string method, path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? "" : it->second;
    }
};

struct ScriptedReply {
    int status = 200;
    std::string reason = "OK";
    std::map<std::string, std::string> headers;
    std::string body;
    // Content-Length still announces the whole body; only its first `send_only` bytes go out.
    std::size_t send_only = std::string::npos;
    // After those bytes: true closes the connection (a cut), false keeps it open, silent, until
    // the client leaves (a stall).
    bool close_after = true;
    // 0: the body goes out at once; else in 16 KiB pieces at this many bytes per second.
    std::size_t bytes_per_second = 0;
    // No Content-Length: the body ends where the connection closes, its length unknown before.
    bool no_length = false;
};

// The rest of `content` from byte `from` as a server that honours Range answers it: 206 with
// its Content-Range.
inline ScriptedReply partial_reply(const std::string& content, std::size_t from) {
    ScriptedReply r;
    r.status = 206;
    r.reason = "Partial Content";
    r.headers["Content-Range"] = "bytes " + std::to_string(from) + "-" +
                                 std::to_string(content.size() - 1) + "/" +
                                 std::to_string(content.size());
    r.body = content.substr(from);
    return r;
}

// The body of the last reply as it went out: how much, and over how long (first to last piece).
struct SentBody {
    std::size_t bytes = 0;
    double seconds = 0;
    bool stalled = false;  // it stopped short and the server is holding the connection
    bool whole = false;    // its last byte has gone out, and the count above is final
};

class ScriptedServer {
  public:
    using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;

    explicit ScriptedServer(Handler h) : handler_(std::move(h)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    SentBody sent() const {
        std::lock_guard lock(m_);
        return sent_;
    }
    // The body of the last reply once all of it has gone out: the client can have read the last
    // byte before this server's thread counts it. Empty when that takes longer than `limit`.
    std::optional<SentBody> wait_sent(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, limit, [this] { return sent_.whole; })) return std::nullopt;
        return sent_;
    }
    // Waits until the last reply has stopped short and is holding its connection.
    bool wait_stalled(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [this] { return sent_.stalled; });
    }

    // Ends the connection held silent, as a server that gives up: the client sees a cut.
    void hang_up() { hang_up_ = true; }

    // Runs `call`, a client's call on this server, and gives it `limit` to end on its own. A call
    // still running then has lost its own limit: `in_time` turns false and the server hangs up,
    // so the call ends now instead of at the suite's time-out; one that does not end even then
    // ends the test program with a word on standard error.
    template <class Call>
    auto bounded(Call call, std::chrono::milliseconds limit, bool& in_time) -> decltype(call()) {
        auto running = std::async(std::launch::async, std::move(call));
        in_time = running.wait_for(limit) == std::future_status::ready;
        if (!in_time) {
            hang_up();
            if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                std::fprintf(stderr, "a call on the scripted server hangs even after it hung up\n");
                std::abort();
            }
        }
        return running.get();
    }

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

    void serve(int c) {
        std::string buf;
        char tmp[4096];
        while (buf.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
            if (n <= 0) return;
            buf.append(tmp, static_cast<size_t>(n));
        }
        ScriptedRequest req;
        std::string head = buf.substr(0, buf.find("\r\n\r\n"));
        size_t eol = head.find("\r\n");
        std::string line = head.substr(0, eol);
        req.method = line.substr(0, line.find(' '));
        req.path = line.substr(req.method.size() + 1, line.rfind(' ') - req.method.size() - 1);
        while (eol != std::string::npos) {
            size_t next = head.find("\r\n", eol + 2);
            std::string h = head.substr(
                eol + 2, next == std::string::npos ? std::string::npos : next - eol - 2);
            auto colon = h.find(':');
            if (colon != std::string::npos) {
                std::string name = h.substr(0, colon), value = h.substr(colon + 1);
                for (auto& ch : name)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers[name] = value;
            }
            eol = next;
        }
        hang_up_ = false;
        ScriptedReply r = handler_(req);
        std::string answer = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
        for (const auto& [k, v] : r.headers) answer += k + ": " + v + "\r\n";
        if (!r.no_length) answer += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        {
            std::lock_guard lock(m_);
            sent_ = {};
        }
        if (!send_all(c, answer)) return;
        const std::string_view body = std::string_view(r.body).substr(0, r.send_only);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t piece = r.bytes_per_second ? 16 * 1024 : body.size();
        for (std::size_t at = 0; at < body.size() && !stop_; at += piece) {
            if (r.bytes_per_second) {
                // Piece k leaves at k * piece / rate seconds after the first.
                const auto due =
                    start + std::chrono::duration<double>(double(at) / double(r.bytes_per_second));
                std::this_thread::sleep_until(due);
            }
            if (!send_all(c, body.substr(at, piece))) return;
            std::lock_guard lock(m_);
            sent_.bytes = std::min(at + piece, body.size());
            sent_.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (body.size() == r.body.size()) {
            {
                std::lock_guard lock(m_);
                sent_.whole = sent_.bytes == body.size();
            }
            cv_.notify_all();
            return;
        }
        if (r.close_after) return;
        {
            std::lock_guard lock(m_);
            sent_.stalled = true;
        }
        cv_.notify_all();
        // Silent until the client gives up, or the test hangs up.
        while (!stop_ && !hang_up_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) == 0) continue;
            if (::recv(c, tmp, sizeof tmp, 0) <= 0) break;
        }
    }

    static bool send_all(int c, std::string_view data) {
        size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hang_up_{false};
    mutable std::mutex m_;
    std::condition_variable cv_;
    SentBody sent_;
    std::thread thread_;
};

}  // namespace testutil
