#pragma once
// A throw-away certificate for 127.0.0.1, made with the openssl tool, for HTTPS loopback servers.
#include <filesystem>
#include <string>

#include "test_util.h"

namespace testutil {

struct TestCertificate {
    std::filesystem::path cert, key;
    bool ok = false;
    explicit TestCertificate(const std::filesystem::path& dir)
        : cert(dir / "cert.pem"), key(dir / "key.pem") {
        auto r = run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                              "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        ok = r.status == 0 && std::filesystem::exists(cert);
    }
};

}  // namespace testutil
