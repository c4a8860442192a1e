// needs:
#include "net/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "net/failure_text.h"
#include "scripted_server.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;

// The i / 7 term breaks the 256-byte cycle that i * 131 alone would have; the sequence repeats
// after 1792 bytes instead. A body that starts 1.5 MB too early, as WrongStart produces in the
// range test, therefore cannot match by luck. For i = 7 the sum is 917 + 1 = 918, stored as 150.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

// How a request with a Range header is met: Honour sends the rest, Ignore sends the whole file,
// WrongStart sends from half the requested offset, and WrongTotal416 refuses every range and names
// a size that is 5 bytes too large.
enum class RangeMode { Honour, Ignore, WrongStart, WrongTotal416 };

// Serves /file with the byte-range behaviour under test and records the Range headers it saw.
struct FileServer {
    std::string content;
    RangeMode mode = RangeMode::Honour;
    std::mutex m;
    std::vector<std::string> ranges;
    // Must stay the last member. Members are built in declaration order and destroyed in reverse,
    // so the content, mode, mutex and list exist before the server can call answer(), and the
    // server goes away before they do.
    testutil::ScriptedServer srv;

    // The handler captures this, so the object must keep its address while the server lives. The
    // mutex member already makes the struct neither copyable nor movable.
    explicit FileServer(std::string c)
        : content(std::move(c)),
          srv([this](const testutil::ScriptedRequest& req) { return answer(req); }) {}

    testutil::ScriptedReply answer(const testutil::ScriptedRequest& req) {
        testutil::ScriptedReply r;
        // The two fixed error paths return before the range is recorded, so their requests leave
        // no entry in ranges.
        if (req.path == "/missing") return {404, "Not Found", {}, ""};
        if (req.path == "/always416") return {416, "Range Not Satisfiable", {}, ""};
        std::string range = req.header("range");
        {
            std::lock_guard lock(m);
            ranges.push_back(range);
        }
        if (range.empty() || mode == RangeMode::Ignore) {
            r.body = content;
            return r;
        }
        // Skips the six characters of "bytes=", and stoull stops at the dash: "bytes=3145728-"
        // gives 3145728.
        size_t from = std::stoull(range.substr(6));
        // A partial file that is already complete asks for the byte just past the end, so from
        // equals the content size and there is nothing left to send. The 416 reply then carries
        // the real total, which lets the client tell a finished file from one that does not fit.
        if (from >= content.size() || mode == RangeMode::WrongTotal416) {
            size_t total = mode == RangeMode::WrongTotal416 ? content.size() + 5 : content.size();
            return {416,
                    "Range Not Satisfiable",
                    {{"Content-Range", "bytes */" + std::to_string(total)}},
                    ""};
        }
        // With WrongStart a request for offset 3145728 is answered from 1572864. The client has to
        // notice this from the reply, because appending that body would corrupt the file.
        return testutil::partial_reply(content, mode == RangeMode::WrongStart ? from / 2 : from);
    }
    std::string url(const char* p = "/file") const { return srv.url(p); }
};

// Compares large binary bodies without printing them.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // If one string is a prefix of the other, the loop ends at the shorter length, so the reported
    // index then equals the smaller size.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " vs " << want.size() << ", first difference at " << i;
}

struct Progress {
    std::vector<std::pair<float, float>> calls;
    // The returned callback writes into this object, which therefore has to outlive the download
    // it is passed to.
    qorv::DownloadProgress fn() {
        return [this](float d, float t) { calls.emplace_back(d, t); };
    }
};

TEST(Download, FreshFileWithProgressEvery2MB) {
    FileServer fs_(pattern(5 * 1048576));
    TempDir t;
    Progress p;
    // The test does not create the directory sub, so the download has to. The size argument is 1
    // although the file has 5 MB; the callback must still report a total of 5.
    auto st = qorv::download_file(fs_.url(), t / "sub/x.bin", 1, p.fn(), [] { return false; });
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_TRUE(same_bytes(read_file(t / "sub/x.bin"), fs_.content));
    EXPECT_FALSE(fs::exists(t / "sub/x.bin.part"));
    // With a report for every 2 MB, a 5 MB file gives two: the last megabyte does not fill a third
    // step.
    EXPECT_EQ(p.calls.size(), 2u);
    for (auto [d, total] : p.calls) EXPECT_FLOAT_EQ(total, 5.0f);
    // One request was made, and it had no Range header, which is recorded as an empty string.
    EXPECT_EQ(fs_.ranges, (std::vector<std::string>{""}));

    Progress small;
    // 1.5 MB stays below the first 2 MB step, so a successful download may end without a single
    // progress call. The null cancel callback must be accepted too.
    FileServer tiny(pattern(1536 * 1024));
    ASSERT_TRUE(qorv::download_file(tiny.url(), t / "s.bin", 1, small.fn(), nullptr));
    EXPECT_TRUE(small.calls.empty());
}

TEST(Download, RangeMatrix) {
    const std::string content = pattern(8 * 1048576);
    // The 3 MB length lets the first progress call tell the two outcomes apart. A restart first
    // reports near 2 MB, while a resumed download counts the kept bytes and starts above 3 MB.
    const size_t have = 3 * 1048576;
    struct Row {
        const char* name;
        RangeMode mode;
        size_t partial;      // bytes of the right content already on disk
        bool expect_resume;  // first progress already past the partial length
    } rows[] = {
        {"206 appends", RangeMode::Honour, have, true},
        {"200 restarts from zero", RangeMode::Ignore, have, false},
        {"206 at another offset restarts", RangeMode::WrongStart, have, false},
        {"complete partial, 416", RangeMode::Honour, content.size(), false},
        {"416 with another total restarts", RangeMode::WrongTotal416, content.size(), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FileServer s(content);
        s.mode = r.mode;
        TempDir t;
        // The partial file has the target's name plus .part. Its bytes are a true prefix of the
        // content, so a wrong result can come only from how the reply was handled.
        testutil::write_file(t / "m.bin.part", content.substr(0, r.partial));
        Progress p;
        auto st = qorv::download_file(s.url(), t / "m.bin", 8, p.fn(), nullptr);
        ASSERT_TRUE(st) << st.error().chain();
        EXPECT_TRUE(same_bytes(read_file(t / "m.bin"), content));
        EXPECT_FALSE(fs::exists(t / "m.bin.part"));
        ASSERT_FALSE(s.ranges.empty());
        // Just the first request is pinned down: it must ask for the bytes after the partial file
        // in every row. A restart may add a further request.
        EXPECT_EQ(s.ranges[0], "bytes=" + std::to_string(r.partial) + "-");
        if (r.expect_resume) {
            ASSERT_FALSE(p.calls.empty());
            EXPECT_GT(p.calls[0].first, 3.0f);
            EXPECT_FLOAT_EQ(p.calls[0].second, 8.0f);
        } else if (!p.calls.empty()) {
            EXPECT_LT(p.calls[0].first, 3.0f);
        }
    }
}

TEST(Download, ErrorsKeepThePartialFile) {
    FileServer s(pattern(1000));
    TempDir t;
    // The user reads Polish; the client's own words stay below, for the log.
    auto missing = qorv::download_file(s.url("/missing"), t / "a", 1, nullptr, nullptr);
    ASSERT_FALSE(missing);
    // The message is the short text for the user; the chain is that same text followed by the
    // inner causes, joined with a colon.
    EXPECT_EQ(missing.error().message(), "brak pliku na serwerze (HTTP 404), spróbuj później");
    EXPECT_EQ(missing.error().chain(), missing.error().message() + ": pobieranie: HTTP 404");

    // 416 to a request without a partial file is an error.
    auto e416 = qorv::download_file(s.url("/always416"), t / "b", 1, nullptr, nullptr);
    ASSERT_FALSE(e416);
    EXPECT_EQ(e416.error().message(), "serwer odpowiedział błędem HTTP 416");

    testutil::write_file(t / "c.part", "keep");
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // before any HTTP reply exists and the existing partial file must stay untouched.
    auto refused = qorv::download_file("http://127.0.0.1:1/file", t / "c", 1, nullptr, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "brak połączenia z serwerem, sprawdź internet");
    EXPECT_NE(refused.error().chain().find(": pobieranie: "), std::string::npos);
    EXPECT_EQ(read_file(t / "c.part"), "keep");
}

// Every status a server may answer with is worded with its number.
TEST(Download, StatusTexts) {
    struct Row {
        long status;
        const char* text;
    };
    // 404 and 410 share one wording, and so do 500 and 503; 403 and 429 have their own. 418 stands
    // for a status without special wording and gets the general sentence.
    for (const Row& row : {Row{404, "brak pliku na serwerze (HTTP 404), spróbuj później"},
                           Row{410, "brak pliku na serwerze (HTTP 410), spróbuj później"},
                           Row{403, "serwer odmówił dostępu (HTTP 403)"},
                           Row{429, "serwer ogranicza pobieranie (HTTP 429), spróbuj później"},
                           Row{500, "serwer ma kłopot (HTTP 500), spróbuj później"},
                           Row{503, "serwer ma kłopot (HTTP 503), spróbuj później"},
                           Row{418, "serwer odpowiedział błędem HTTP 418"}}) {
        SCOPED_TRACE(row.status);
        testutil::ScriptedServer srv([&](const testutil::ScriptedRequest&) {
            return testutil::ScriptedReply{int(row.status), "X", {}, "no"};
        });
        TempDir t;
        auto st = qorv::download_file(srv.url("/f"), t / "f", 1, nullptr, nullptr);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), row.text);
    }
}

// A server that sends the first bytes of a file and then cuts the connection or goes silent:
// either way the download ends with its own words, keeps exactly what arrived, and the next
// call asks for the rest.
TEST(Download, CutOrStalledEndsAndTheNextCallResumes) {
    const std::string content = pattern(3 * 1048576);
    const std::size_t first = 400 * 1024;
    // The limit is not tied to one call, so it holds for both rows and both downloads in each; the
    // last line of the test resets it for tests that run later in the same process.
    qorv::set_download_stall_limit(std::chrono::milliseconds(300));
    struct Row {
        const char* name;
        bool close;
        const char* text;
        const char* library;  // the client's words, in the chain only
    };
    for (const Row& row : {Row{"cut", true, qorv::kConnectionCutText, "transfer closed with"},
                           Row{"stalled", false, qorv::kStalledText, "no data for 300 ms"}}) {
        SCOPED_TRACE(row.name);
        std::mutex m;
        std::vector<std::string> ranges;
        // Only the first request without a range gets the short reply; clearing the flag lets any
        // later one have the whole body.
        bool short_once = true;
        testutil::ScriptedServer srv([&](const testutil::ScriptedRequest& req) {
            std::lock_guard lock(m);
            ranges.push_back(req.header("range"));
            testutil::ScriptedReply r;
            // The second call lands here. With 409600 bytes kept, the header reads "bytes
            // 409600-3145727/3145728": the end is inclusive, hence the size minus one.
            if (!ranges.back().empty()) {
                size_t from = std::stoull(ranges.back().substr(6));
                r.status = 206;
                r.headers["Content-Range"] = "bytes " + std::to_string(from) + "-" +
                                             std::to_string(content.size() - 1) + "/" +
                                             std::to_string(content.size());
                r.body = content.substr(from);
                return r;
            }
            r.body = content;
            if (short_once) {
                short_once = false;
                // The reply still holds the full body but sends just its first 409600 bytes.
                // close_after then picks the failure: true drops the connection, false leaves it
                // open and silent until the stall limit strikes.
                r.send_only = first;
                r.close_after = row.close;
            }
            return r;
        });
        TempDir t;
        // The stall limit ends the silent one in 300 ms; ten seconds is the bound of a broken one.
        bool in_time = false;
        auto st = srv.bounded(
            [&] { return qorv::download_file(srv.url("/f"), t / "f", 3, nullptr, nullptr); },
            std::chrono::seconds(10), in_time);
        EXPECT_TRUE(in_time) << "the download went on past its end, until the server hung up";
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), row.text);
        EXPECT_NE(st.error().chain().find(row.library), std::string::npos) << st.error().chain();
        EXPECT_TRUE(qorv::resumes_later(st.error()));
        EXPECT_EQ(fs::file_size(t / "f.part"), first);

        ASSERT_TRUE(qorv::download_file(srv.url("/f"), t / "f", 3, nullptr, nullptr));
        EXPECT_TRUE(same_bytes(read_file(t / "f"), content));
        std::lock_guard lock(m);
        // Exactly two requests over both calls: the failed call must not retry by itself, and the
        // second must continue at the first missing byte.
        EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(first) + "-"}));
    }
    qorv::set_download_stall_limit({});
}

// A stop asked for while the server sends nothing ends the download within a second, keeps what
// arrived, and is no stall: the limit is far away.
TEST(Download, CancelWhileNothingArrives) {
    const std::string content = pattern(2 * 1048576);
    testutil::ScriptedServer srv([&](const testutil::ScriptedRequest&) {
        testutil::ScriptedReply r;
        r.body = content;
        r.send_only = 400 * 1024;
        r.close_after = false;
        return r;
    });
    TempDir t;
    std::atomic<bool> stop{false};
    std::promise<void> arrived;
    qorv::DownloadHooks hooks;
    hooks.cancelled = [&] { return stop.load(); };
    // The promise can be set just once, as a second set_value throws, so this hook must run a
    // single time per download. Kept is 0 because no partial file existed.
    hooks.first_bytes = [&](float kept, float total) {
        EXPECT_FLOAT_EQ(kept, 0.0f);
        EXPECT_FLOAT_EQ(total, 2.0f);
        arrived.set_value();
    };
    auto running = std::async(
        std::launch::async, [&] { return qorv::download_file(srv.url("/f"), t / "f", 2, hooks); });
    // A test that stops early hangs up first, so the download it leaves ends at once.
    struct HangUp {
        testutil::ScriptedServer& srv;
        ~HangUp() { srv.hang_up(); }
    } hang_up{srv};
    ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The stop is requested only once the server has gone quiet; otherwise arriving data could
    // wake the client and hide a cancel check that runs only on new bytes.
    ASSERT_TRUE(srv.wait_stalled());
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    // The wider bound of five seconds keeps get() from blocking on a download that ignores the
    // stop; the next line checks the real limit of one second.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    auto st = running.get();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "anulowano");
    const auto kept = fs::file_size(t / "f.part");
    EXPECT_GT(kept, 0u);
    // An upper bound rather than an exact size: the stop may come before the client has taken in
    // everything the server sent.
    EXPECT_LE(kept, 400u * 1024);
    EXPECT_TRUE(same_bytes(read_file(t / "f.part"), content.substr(0, kept)));
}

// A partial file that is a link to /dev/full: every write fails as on a full disk.
TEST(Download, AFullDiskIsSaidInWords) {
    FileServer s(pattern(300 * 1024));
    TempDir t;
    // The client opens its usual .part path and follows the link, so the failure comes from real
    // writes and needs no full disk.
    fs::create_symlink("/dev/full", t / "f.part");
    auto st = qorv::download_file(s.url(), t / "f", 1, nullptr, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "brak miejsca na dysku, zwolnij miejsce");
    EXPECT_NE(st.error().chain().find("No space left on device"), std::string::npos)
        << st.error().chain();
    // The failed download must not leave a file under the final name, where it would pass for a
    // complete one.
    EXPECT_FALSE(fs::exists(t / "f"));
}

TEST(Download, CancelThenResume) {
    const std::string content = pattern(6 * 1048576);
    FileServer s(content);
    TempDir t;
    // Cancel before anything is written (the stop may come before the answer does).
    auto first = qorv::download_file(s.url(), t / "v.bin", 6, nullptr, [] { return true; });
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "anulowano");
    // Both a missing and an empty partial file are fine here. The exists check comes first because
    // file_size throws for a missing path.
    EXPECT_EQ(fs::exists(t / "v.bin.part") ? fs::file_size(t / "v.bin.part") : 0u, 0u);
    EXPECT_FALSE(fs::exists(t / "v.bin"));

    // Cancel midway (once 2 MB have come): the partial file holds exactly what was written before.
    std::atomic<bool> reported{false};
    auto mid = qorv::download_file(
        s.url(), t / "v.bin", 6, [&](float, float) { reported = true; },
        [&] { return reported.load(); });
    ASSERT_FALSE(mid);
    auto kept = fs::file_size(t / "v.bin.part");
    EXPECT_GT(kept, 0u);
    EXPECT_TRUE(same_bytes(read_file(t / "v.bin.part"), content.substr(0, kept)));

    ASSERT_TRUE(qorv::download_file(s.url(), t / "v.bin", 6, nullptr, nullptr));
    EXPECT_TRUE(same_bytes(read_file(t / "v.bin"), content));
    // The earlier calls may have left entries as well, so the last one is compared: it must start
    // exactly where the cancelled file ended.
    EXPECT_EQ(s.ranges.back(), "bytes=" + std::to_string(kept) + "-");
}

TEST(Download, ContentRangeParsing) {
    auto a = qorv::parse_content_range("bytes 100-199/200");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->start, 100u);
    EXPECT_EQ(a->total, 200u);
    // The form a 416 reply uses: a total with no range, so start stays empty. The number is above
    // 4294967295 and would not survive a 32-bit field.
    auto b = qorv::parse_content_range("bytes */5000000000");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->start);
    EXPECT_EQ(b->total, 5000000000u);
    // Another unit than bytes, or a start that is not a number, gives no result at all rather than
    // a half-filled one.
    EXPECT_FALSE(qorv::parse_content_range("items 1-2/3"));
    EXPECT_FALSE(qorv::parse_content_range("bytes x-2/3"));
}

}  // namespace
