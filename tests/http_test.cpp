// needs: nothing
#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "loopback_server.h"
#include "scripted_server.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using qorv::http::ErrorKind;
using testutil::LoopbackServer;

// Bitwise CRC-32 in its reflected form, the checksum that a gzip trailer needs. The register
// starts with all bits set and is inverted at the end; an empty string therefore gives 0.
std::uint32_t crc32(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFFu;
    // Reading the bytes as unsigned char matters: a negative char such as 0xC5 would be
    // sign-extended and flip the upper 24 bits of the register too.
    for (unsigned char b : s) {
        c ^= b;
        // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in exactly when a 1 bit is shifted out, with no branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends the low bytes of v, least significant first, as gzip and deflate store their numbers:
// put_le(out, 0x1234, 2) adds 0x34, then 0x12. The count must not exceed 4, since a shift of 32
// bits or more on a 32-bit value is undefined.
void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A gzip member with stored deflate blocks: enough to prove the client decodes the encoding.
std::string gzip_stored(const std::string& data) {
    // The explicit length keeps the zero bytes of the header; without it the string would end at
    // the first one.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::size_t pos = 0;
    // The body runs before the test so that empty data still gets one block, of length 0 and
    // marked last; a deflate stream without a final block is incomplete.
    do {
        // A stored block holds its length in 16 bits, hence the limit of 65535. The 70027 bytes
        // used by the gzip test below become two blocks, of 65535 and 4492 bytes.
        std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        bool last = pos + n == data.size();
        // Bit 0 marks the final block and the two bits above it, left at 0, mean "stored". The
        // remaining bits are padding up to the byte boundary where the length begins, so a whole
        // byte can be written here.
        out.push_back(last ? 1 : 0);
        put_le(out, static_cast<std::uint32_t>(n), 2);
        // The length is repeated as its ones' complement, which a decoder checks before copying:
        // 4492 is 0x118C, so 0xEE73 follows it.
        put_le(out, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
        out.append(data, pos, n);
        pos += n;
    } while (pos < data.size());
    // The trailer describes the uncompressed data: its checksum first, then its length, four bytes
    // each.
    put_le(out, crc32(data), 4);
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    return out;
}

// The offline switch and the environment outlive a single test, so each test starts with the
// switch off and without proxy variables inherited from the shell. Otherwise a developer's own
// proxy could answer the requests that tests expect to go elsewhere. TearDown resets the two
// settings that tests here change.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qorv::http::set_offline(false);
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        unsetenv("https_proxy");
        unsetenv("all_proxy");
        unsetenv("ALL_PROXY");
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }
    void TearDown() override {
        qorv::http::set_offline(false);
        unsetenv("http_proxy");
    }
};

TEST_F(HttpTest, SendsMethodHeadersAndBodyAsGiven) {
    LoopbackServer srv;
    std::mutex m;
    httplib::Request seen;
    // Runs on the server's side while the test waits in send, so the copy is guarded by the mutex.
    // A later request overwrites the earlier one; the GET has to be checked before the POST goes
    // out.
    auto capture = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m);
        seen = req;
        res.set_content("ok", "text/plain");
    };
    srv.http.Get("/echo", capture);
    srv.http.Post("/echo", capture);
    srv.start();

    qorv::http::Request get;
    get.url = srv.url("/echo");
    get.header("X-One", "1").header("X-Empty", "");
    auto r = qorv::http::send(get);
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.response.body, "ok");
    {
        // The inner scope releases the lock before the next send. If it were still held, the
        // handler would block on it and the POST could not be answered.
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.get_header_value("X-One"), "1");
        EXPECT_EQ(seen.get_header_value("User-Agent"), qorv::http::kUserAgent);
        EXPECT_NE(seen.get_header_value("Accept-Encoding").find("gzip"), std::string::npos);
    }

    // A body above 1 KiB: libcurl would otherwise wait for "100 Continue".
    std::string big(5000, 'x');
    qorv::http::Request post;
    post.method = "POST";
    post.url = srv.url("/echo");
    // Makes a body of 5008 bytes: 5000 of filler and 8 of JSON around them. The checks below
    // expect json() to set the Content-Type as well.
    post.json("{\"a\":\"" + big + "\"}");
    auto start = std::chrono::steady_clock::now();
    r = qorv::http::send(post);
    ASSERT_TRUE(r) << r.error->message;
    // libcurl's default wait for "100 Continue" is one second, so finishing in under 900 ms shows
    // that no such wait took place.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "{\"a\":\"" + big + "\"}");
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(seen.has_header("Expect"));
}

// An empty value is a case of its own in libcurl: a header line "X-Empty:" removes the header,
// while "X-Empty;" sends it without a value. The raw server's record tells a header that is
// present but empty, {""}, from one that is absent, {}.
TEST_F(HttpTest, HeadersWithEmptyValuesAreSent) {
    testutil::RawServer raw;
    raw.start();
    raw.reply(200, "{}");
    qorv::http::Request req;
    req.url = raw.base() + "/x";
    req.header("X-Empty", "").header("X-Full", "v");
    auto r = qorv::http::send(req);
    ASSERT_TRUE(r) << r.error->message;
    auto seen = raw.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].request_line, "GET /x HTTP/1.1");
    EXPECT_EQ(seen[0].values("X-Empty"), std::vector<std::string>{""});
    EXPECT_EQ(seen[0].values("X-Full"), std::vector<std::string>{"v"});
    EXPECT_TRUE(seen[0].values("Expect").empty());
}

TEST_F(HttpTest, StatusesFromFourHundredAreErrorsThatKeepTheAnswer) {
    LoopbackServer srv;
    // The route answers with whatever status its path names and repeats the number in the body, so
    // each row can check that both survive in the result, even when an error is set beside them.
    srv.http.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("body " + std::string(req.matches[1]), "text/plain");
    });
    srv.start();
    struct Row {
        const char* name;
        int status;
        bool ok;
    } rows[] = {
        {"ok", 200, true},           {"created", 201, true},       {"other success", 299, true},
        {"bad request", 400, false}, {"unauthorized", 401, false}, {"not found", 404, false},
        {"rate", 429, false},        {"server", 500, false},       {"unavailable", 503, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Request req;
        req.url = srv.url("/status/" + std::to_string(row.status));
        auto r = qorv::http::send(req);
        EXPECT_EQ(static_cast<bool>(r), row.ok);
        EXPECT_EQ(r.status(), row.status);
        EXPECT_EQ(r.response.body, "body " + std::to_string(row.status));
        if (!row.ok) {
            EXPECT_EQ(r.error->kind, ErrorKind::Status);
            EXPECT_EQ(r.error->message, "HTTP " + std::to_string(row.status));
        }
    }
}

TEST_F(HttpTest, TransportFailuresCarryTheClientsDescription) {
    testutil::RefusingPort refusing;
    const std::string dead = "127.0.0.1:" + std::to_string(refusing.port());
    LoopbackServer slow;
    slow.http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // Longer than both the 300 ms limit of the "overall limit" row and its 1200 ms bound. A
        // client that ignored the limit would get a normal answer after 1.5 s and fail the row.
        std::this_thread::sleep_for(1500ms);
        res.set_content("late", "text/plain");
    });
    slow.start();

    using qorv::http::TransportFailure;
    struct Row {
        const char* name;
        std::string url;
        std::chrono::milliseconds total;
        std::chrono::milliseconds max_elapsed;
        TransportFailure what;
    } rows[] = {
        {"refused", "http://" + dead + "/", 0ms, 2000ms, TransportFailure::NoConnection},
        {"overall limit", slow.url("/slow"), 300ms, 1200ms, TransportFailure::TimedOut},
        {"empty address", "", 0ms, 2000ms, TransportFailure::Other},
        {"not http", "ftp://" + dead + "/x", 0ms, 2000ms, TransportFailure::Other},
        {"file scheme", "file:///etc/hostname", 0ms, 2000ms, TransportFailure::Other},
    };
    // The ftp row points at the same refusing port as the first row but expects Other instead of
    // NoConnection: the address has to be turned down for its scheme, before a connection is
    // tried.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Request req;
        req.url = row.url;
        req.total_timeout = row.total;
        auto start = std::chrono::steady_clock::now();
        auto r = qorv::http::send(req);
        auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error->kind, ErrorKind::Transport);
        EXPECT_EQ(r.error->transport, row.what);
        EXPECT_FALSE(r.error->message.empty());
        EXPECT_TRUE(r.response.body.empty());
        EXPECT_LT(elapsed, row.max_elapsed);
    }
}

// A server that sends the head and the first bytes of a body and then nothing: the stream's
// cancel is still asked, within a fraction of a second; the stall limit ends it on its own;
// a server that closes instead cuts the transfer.
TEST_F(HttpTest, ASilentServerCanBeStoppedAndStallsAtTheLimit) {
    // Captured by reference and set anew for each row before its request, so one server plays both
    // the silent and the closing part.
    bool close = false;
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest&) {
        testutil::ScriptedReply r;
        r.body = std::string(200000, 'b');
        // Only 1000 of the 200000 bytes leave the server, so the client is still waiting for the
        // other 199000 when the silence or the close comes.
        r.send_only = 1000;
        r.close_after = close;
        return r;
    });
    struct Row {
        const char* name;
        bool close;
        bool cancel;
        std::chrono::milliseconds stall_limit;
        ErrorKind kind;
    };
    for (const Row& row : {Row{"cancelled while silent", false, true, 0ms, ErrorKind::Cancelled},
                           Row{"stalled", false, false, 300ms, ErrorKind::Stalled},
                           Row{"cut", true, false, 0ms, ErrorKind::Transport}}) {
        SCOPED_TRACE(row.name);
        close = row.close;
        // Atomic because the stopper thread and the thread running the transfer both use them: one
        // writes stop and reads received, the other does the reverse.
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> received{0};
        qorv::http::StreamHandlers h;
        h.on_data = [&](const char*, std::size_t n) {
            received += n;
            return true;
        };
        h.cancelled = [&] { return stop.load(); };
        qorv::http::Request req;
        req.url = srv.url("/f");
        req.stall_limit = row.stall_limit;
        std::chrono::steady_clock::time_point asked;
        // Started in every row, so that the join below needs no condition; in rows without a
        // cancel it returns at once.
        std::thread stopper([&] {
            if (!row.cancel) return;
            srv.wait_stalled();
            // The bytes sent are in the client's hands first: a busy machine may leave them in
            // the socket for a while after the server went silent.
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (received.load() < 1000 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            // The time is taken before the flag is raised, so the measured delay covers the whole
            // reaction. The variable needs no lock, as the test reads it after join, which orders
            // the two threads.
            asked = std::chrono::steady_clock::now();
            stop = true;
        });
        // Each way ends the call within a second or so; ten is the bound of a broken one.
        bool in_time = false;
        auto r = srv.bounded([&] { return qorv::http::stream(req, h); }, 10s, in_time);
        // Taken before the join, so that waiting for the stopper thread doesn't count towards the
        // time the cancel needed.
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        EXPECT_TRUE(in_time) << "the stream went on past its end, until the server hung up";
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error->kind, row.kind) << r.error->message;
        // Whichever way the call ends, the bytes that did arrive have been handed to on_data, no
        // more and no fewer.
        EXPECT_EQ(received.load(), 1000u);
        if (row.cancel) {
            EXPECT_LT(ended - asked, 500ms);
        }
        if (row.close) {
            EXPECT_EQ(r.error->transport, qorv::http::TransportFailure::Cut);
        }
    }
}

TEST_F(HttpTest, RedirectsAreFollowedUpToTheLimitAndOnlyToHttp) {
    LoopbackServer srv;
    // /r/n takes n redirects to reach "end": /r/5 goes through 4, 3, 2 and 1 to 0 and just fits a
    // limit of 5, while /r/6 would need a sixth hop.
    srv.http.Get(R"(/r/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("end", "text/plain");
            return;
        }
        res.status = 302;
        res.set_header("Location", "/r/" + std::to_string(n - 1));
        res.set_content("redirect body", "text/plain");
    });
    srv.http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "file:///etc/hostname");
    });
    srv.http.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "ftp://127.0.0.1/x");
    });
    srv.start();

    struct Row {
        const char* name;
        std::string path;
        int max_redirects;
        bool ok;
        std::string body;
    } rows[] = {
        {"none", "/r/0", 5, true, "end"},        {"five", "/r/5", 5, true, "end"},
        {"six", "/r/6", 5, false, ""},           {"not followed", "/r/1", 0, true, "redirect body"},
        {"to a file", "/to-file", 5, false, ""}, {"to ftp", "/to-ftp", 5, false, ""},
    };
    // Going past the limit is a Transport error, but a limit of 0 is not: the 302 itself is then
    // the answer, and being below 400 it counts as success with its own body.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Request req;
        req.url = srv.url(row.path);
        req.max_redirects = row.max_redirects;
        auto r = qorv::http::send(req);
        EXPECT_EQ(static_cast<bool>(r), row.ok) << (r.error ? r.error->message : "");
        if (row.ok) {
            EXPECT_EQ(r.response.body, row.body);
        } else {
            EXPECT_EQ(r.error->kind, ErrorKind::Transport);
        }
    }
}

TEST_F(HttpTest, BodiesOverTheCapAreNotKept) {
    LoopbackServer srv;
    std::string big(100000, 'b');
    srv.http.Get(R"(/big/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content(big, "text/plain");
    });
    srv.http.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked answer announces no length, so the cap can't be checked against a header; the
        // client has to count the bytes as they come. The ten writes add up to the same 100000
        // bytes that /big sends.
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 10; ++i) sink.write(big.data(), 10000);
            sink.done();
            return true;
        });
    });
    srv.start();
    struct Row {
        const char* name;
        std::string path;
        std::size_t cap;
        bool ok;
        ErrorKind kind;
    } rows[] = {
        {"fits", "/big/200", 100000, true, ErrorKind::Transport},
        {"too large", "/big/200", 99999, false, ErrorKind::BodyTooLarge},
        {"chunked too large", "/chunked", 50000, false, ErrorKind::BodyTooLarge},
        {"no cap", "/chunked", 0, true, ErrorKind::Transport},
        {"error too large", "/big/500", 1000, false, ErrorKind::Status},
    };
    // The cap is inclusive: 100000 bytes pass a cap of 100000 and fail one of 99999, and 0 means
    // no cap. In the rows that succeed, the kind is a filler that is not compared.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Request req;
        req.url = srv.url(row.path);
        req.body_cap = row.cap;
        auto r = qorv::http::send(req);
        ASSERT_EQ(static_cast<bool>(r), row.ok);
        if (row.ok) {
            EXPECT_EQ(r.response.body.size(), 100000u);
            EXPECT_FALSE(r.response.body_over_cap);
            continue;
        }
        // For the 500 answer the status wins over the size: the kind stays Status, and
        // body_over_cap alone tells that the body was dropped.
        EXPECT_EQ(r.error->kind, row.kind);
        EXPECT_TRUE(r.response.body.empty());
        EXPECT_TRUE(r.response.body_over_cap);
        // No value at all, rather than an empty string, so a dropped body can't pass for an empty
        // answer.
        EXPECT_FALSE(r.response.text().has_value());
    }
}

TEST_F(HttpTest, GzipBodiesAreDecoded) {
    LoopbackServer srv;
    // Long enough to need a second stored block, and the Polish letters put bytes above 0x7F
    // through the checksum and the UTF-8 check of text().
    std::string plain = "zażółć gęślą jaźń " + std::string(70000, 'z');
    srv.http.Get("/gz", [&](const httplib::Request& req, httplib::Response& res) {
        // Doubles as a probe: the plain answer "not offered" can reach the test only if the
        // request didn't list gzip.
        if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
            res.set_content("not offered", "text/plain");
            return;
        }
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip_stored(plain), "text/plain");
    });
    srv.start();
    qorv::http::Request req;
    req.url = srv.url("/gz");
    auto r = qorv::http::send(req);
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_EQ(r.response.body, plain);
    ASSERT_TRUE(r.response.text().has_value());
    EXPECT_EQ(*r.response.text(), plain);

    // Turning decompress off must also stop the client from offering gzip; otherwise the
    // compressed bytes would land in the body undecoded.
    req.decompress = false;
    r = qorv::http::send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.response.body, "not offered");
}

TEST_F(HttpTest, LoopbackNeverGoesThroughAProxyAndOthersDoUnlessTold) {
    LoopbackServer target;
    target.http.Get("/here", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    target.start();
    LoopbackServer proxy;
    std::atomic<int> proxied{0};
    std::string seen_target;
    proxy.http.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        seen_target = req.target;
        ++proxied;
        res.set_content("via proxy", "text/plain");
    });
    proxy.start();
    // Set after SetUp has cleared the proxy variables; from here on the choice between proxy and
    // direct connection is the client's.
    setenv("http_proxy", proxy.base().c_str(), 1);

    for (std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        qorv::http::Request req;
        req.url = "http://" + host + ":" + std::to_string(target.port()) + "/here";
        auto r = qorv::http::send(req);
        ASSERT_TRUE(r) << r.error->message;
        EXPECT_EQ(r.response.body, "direct");
    }
    EXPECT_EQ(proxied.load(), 0);

    // Another host goes through the proxy; the name is never resolved here.
    qorv::http::Request outside;
    // The .invalid domain is reserved and does not resolve, so an answer can come only from the
    // proxy, which receives the full URL as its request target.
    outside.url = "http://models.example.invalid/list";
    auto r = qorv::http::send(outside);
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_EQ(r.response.body, "via proxy");
    EXPECT_EQ(proxied.load(), 1);
    EXPECT_EQ(seen_target, "http://models.example.invalid/list");
}

TEST_F(HttpTest, OfflineSwitchRefusesBeforeAnyTrafficExceptLoopback) {
    LoopbackServer target;
    target.http.Get("/here", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("local", "text/plain");
    });
    target.start();
    // The proxy serves as a detector: with http_proxy set, a request that slipped past the switch
    // would arrive here and raise the counter.
    LoopbackServer proxy;
    std::atomic<int> proxied{0};
    proxy.http.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++proxied;
        res.set_content("via proxy", "text/plain");
    });
    proxy.start();
    setenv("http_proxy", proxy.base().c_str(), 1);
    qorv::http::set_offline(true);
    ASSERT_TRUE(qorv::http::offline());

    qorv::http::Request outside;
    outside.url = "http://models.example.invalid/list";
    auto r = qorv::http::send(outside);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->kind, ErrorKind::Offline);
    EXPECT_EQ(r.error->message, "Tryb offline blokuje połączenia (Modele).");

    // A request may bring its own text, which then replaces the default message checked above. The
    // refusal also has to come before the target file is created.
    outside.offline_message = "Tryb offline: pobieranie wyłączone.";
    testutil::TempDir dir;
    r = qorv::http::download_to_file(outside, dir / "f.bin", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->message, "Tryb offline: pobieranie wyłączone.");
    EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
    EXPECT_EQ(proxied.load(), 0);

    qorv::http::Request local;
    local.url = target.url("/here");
    r = qorv::http::send(local);
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_EQ(r.response.body, "local");

    // The same request now succeeds through the proxy, which shows that the switch, and not the
    // request, caused the refusals.
    qorv::http::set_offline(false);
    r = qorv::http::send(outside);
    EXPECT_TRUE(r);
    EXPECT_EQ(proxied.load(), 1);
}

// The rows cover the whole 127.x.x.x range, letter case, a trailing dot, and IPv6 with brackets or
// written out in full. The near misses matter as much, since a loopback host bypasses both the
// proxy and the offline switch: an octet of 256, an address of three parts, and a name that merely
// begins with "localhost".
TEST_F(HttpTest, LoopbackHosts) {
    struct Row {
        const char* host;
        bool loopback;
    } rows[] = {{"127.0.0.1", true},       {"127.1.2.3", true},  {"localhost", true},
                {"LocalHost.", true},      {"::1", true},        {"[::1]", true},
                {"0:0:0:0:0:0:0:1", true}, {"128.0.0.1", false}, {"127.0.0.256", false},
                {"127.0.0", false},        {"10.0.0.1", false},  {"::2", false},
                {"localhost.evil", false}, {"", false},          {"1::1", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(qorv::http::is_loopback_host(row.host), row.loopback);
    }
    // url_host drops the port and the brackets but keeps the letter case, so ignoring case is left
    // to is_loopback_host. The "?" turns a missing host into a failed comparison instead of an
    // exception.
    EXPECT_EQ(qorv::http::url_host("http://[::1]:8080/v1").value_or("?"), "::1");
    EXPECT_EQ(qorv::http::url_host("https://Example.org/x").value_or("?"), "Example.org");
    EXPECT_FALSE(qorv::http::url_host("").has_value());
}

// No server is involved: text() works on a response filled in by hand. Overlong forms and
// surrogates are refused although their bit patterns look well formed. The last literal is split
// in two because a "d" directly after \xF3 would be read as another hex digit of the escape.
TEST_F(HttpTest, TextIsOnlyValidUtf8) {
    struct Row {
        const char* name;
        std::string body;
        bool ok;
    } rows[] = {{"ascii", "abc", true},
                {"polish", "łódź", true},
                {"emoji", "\xF0\x9F\x99\x82", true},
                {"lone continuation", "a\x80", false},
                {"truncated", "\xC5", false},
                {"overlong", "\xC0\xAF", false},
                {"surrogate", "\xED\xA0\x80", false},
                {"latin-1",
                 "\xB3\xF3"
                 "d\x9F",
                 false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Response r;
        r.body = row.body;
        EXPECT_EQ(r.text().has_value(), row.ok);
    }
}

TEST_F(HttpTest, DownloadsStreamIntoAFileWithProgressResumeAndCancel) {
    LoopbackServer srv;
    std::string data;
    // The repeating alphabet makes a lost or doubled piece visible when the file is compared,
    // unless the shift is a multiple of 26.
    for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>('a' + i % 26));
    // cpp-httplib answers a Range header itself with 206 and the asked part.
    srv.http.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    srv.http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    srv.start();
    testutil::TempDir dir;
    auto file = dir / "model.bin";

    // Whole file, with progress that climbs to the announced length.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    qorv::http::FileSink sink;
    sink.progress = [&](std::uint64_t got, std::uint64_t total) { calls.emplace_back(got, total); };
    qorv::http::Request req;
    req.url = srv.url("/file");
    // Without decoding, the bytes counted by progress, the announced length and the size of the
    // file are the same number, and a Range offset can be taken from the file size.
    req.decompress = false;
    auto r = qorv::http::download_to_file(req, file, sink);
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_TRUE(testutil::read_file(file) == data);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, data.size());
    EXPECT_EQ(calls.back().second, data.size());
    // Strictly greater: a call that repeats the previous count would fail too.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);

    // Cancelled after the first pieces: what was written stays, nothing more.
    int pieces = 0;
    qorv::http::FileSink cancel;
    // Answers false three times and true from the fourth time it is asked, so some data gets
    // through before the stop.
    cancel.cancelled = [&] { return ++pieces > 3; };
    r = qorv::http::download_to_file(req, file, cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->kind, ErrorKind::Cancelled);
    auto partial = testutil::read_file(file);
    EXPECT_GT(partial.size(), 0u);
    // The file was complete before this call. Being shorter now, it shows that a 200 answer starts
    // the file afresh instead of appending to it.
    EXPECT_LT(partial.size(), data.size());
    EXPECT_TRUE(partial == data.substr(0, partial.size()));

    // Resumed with a Range: the 206 answer is appended.
    req.headers = {{"Range", "bytes=" + std::to_string(partial.size()) + "-"}};
    r = qorv::http::download_to_file(req, file, {});
    ASSERT_TRUE(r) << r.error->message;
    EXPECT_EQ(r.status(), 206);
    EXPECT_TRUE(testutil::read_file(file) == data);

    // A failed answer writes nothing.
    auto none = dir / "none.bin";
    req.url = srv.url("/missing");
    // The Range header belongs to the resumed download and must not go along with the next
    // requests, which want whole answers.
    req.headers.clear();
    r = qorv::http::download_to_file(req, none, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->kind, ErrorKind::Status);
    EXPECT_EQ(r.status(), 404);
    // The error body is kept in memory for the caller instead of going to the file, which isn't
    // even created.
    EXPECT_EQ(r.response.body, "gone");
    EXPECT_FALSE(std::filesystem::exists(none));

    // A file that cannot be opened is a write failure.
    req.url = srv.url("/file");
    // The parent directory doesn't exist, so opening the file fails. The kind is Write, which
    // separates a local problem from a network one even though the server is up and has the file.
    r = qorv::http::download_to_file(req, dir / "no-such-dir" / "x.bin", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error->kind, ErrorKind::Write);
}

}  // namespace
