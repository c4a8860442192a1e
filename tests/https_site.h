#pragma once
// An HTTPS server on 127.0.0.1 with a certificate made for the test, standing in for the remote
// sites: while it serves, QORV_NET_ROOT points the program's addresses at it and the HTTP client
// trusts its certificate. Handlers go on `server` before `start()`.
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "net/http.h"
#include "test_util.h"
#include "tls_fixture.h"

namespace testutil {

class HttpsSite {
  public:
    TempDir dir;
    TestCertificate cert{dir.path()};
    httplib::SSLServer server{cert.cert.c_str(), cert.key.c_str()};

    HttpsSite() = default;
    HttpsSite(const HttpsSite&) = delete;
    HttpsSite& operator=(const HttpsSite&) = delete;
    ~HttpsSite() { stop(); }

    // Binds, serves on a thread of its own and points the program at the site.
    const std::string& start() {
        int port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        base_ = "https://127.0.0.1:" + std::to_string(port);
        setenv("QORV_NET_ROOT", base_.c_str(), 1);
        qorv::http::set_ca_file(cert.cert.string());
        return base_;
    }

    void stop() {
        if (!thread_.joinable()) return;
        unsetenv("QORV_NET_ROOT");
        qorv::http::set_ca_file("");
        server.stop();
        thread_.join();
    }

    // "https://127.0.0.1:<port>".
    const std::string& base() const { return base_; }

  private:
    std::string base_;
    std::thread thread_;
};

}  // namespace testutil
