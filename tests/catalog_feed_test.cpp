// needs:
#include "catalog/catalog_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "scripted_server.h"

namespace {

const char* kGood =
    R"({"id":"m1","kind":"asr","name":"M","author":"A","size_mb":5,"url":"https://x/m1.tar.bz2",)"
    R"("note":"N","quality":70,"speed":80)";

std::string one(const std::string& extra) { return std::string("[") + kGood + extra + "}]"; }

TEST(CatalogFeed, GoodVariants) {
    auto plain = qorv::parse_catalog_feed(one(""));
    ASSERT_TRUE(plain) << plain.error;
    ASSERT_EQ(plain.value->size(), 1u);
    const auto& it = plain.value->front();
    EXPECT_EQ(it.id, "m1");
    EXPECT_FALSE(it.is_new);
    EXPECT_EQ(it.sample, "");
    EXPECT_EQ(it.size_mb, 5u);

    auto extra = qorv::parse_catalog_feed(one(R"(,"new":true,"sample":"https://s","anything":{"a":[1]})"));
    ASSERT_TRUE(extra) << extra.error;
    EXPECT_TRUE(extra.value->front().is_new);
    EXPECT_EQ(extra.value->front().sample, "https://s");

    // Repeated ids and unknown kinds pass through.
    auto twice = qorv::parse_catalog_feed("[" + std::string(kGood) + "}," + kGood + R"(,"kind":"x"}] )");
    EXPECT_FALSE(twice);  // "kind" given twice in the second element
    auto repeat = qorv::parse_catalog_feed("[" + std::string(kGood) + "}," + kGood + "}]\n");
    ASSERT_TRUE(repeat) << repeat.error;
    EXPECT_EQ(repeat.value->size(), 2u);
}

TEST(CatalogFeed, BadFeeds) {
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"not json", "<html>"},
        {"not an array", std::string(kGood) + "}"},
        {"sample null", one(R"(,"sample":null)")},
        {"negative size", R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":-1,"url":"u","note":"n","quality":1,"speed":1}])"},
        {"fractional quality", R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1.5,"speed":1}])"},
        {"missing url", R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":1,"note":"n","quality":1,"speed":1}])"},
        {"trailing text", one("") + " x"},
        {"id climbing out", R"([{"id":"..","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])"},
        {"id with separator", R"([{"id":"a/b","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])"},
        {"empty id", R"([{"id":"","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(qorv::parse_catalog_feed(r.text));
    }
}

struct Feed {
    int status = 200;
    std::string body;
    testutil::ScriptedServer srv{[this](const testutil::ScriptedRequest& req) {
        if (!req.path.ends_with("/main/catalog.json")) return testutil::ScriptedReply{404, "Not Found", {}, ""};
        return testutil::ScriptedReply{status, "X", {}, body};
    }};
    Feed() { setenv("QORV_NET_ROOT", srv.url("").c_str(), 1); }
    ~Feed() { unsetenv("QORV_NET_ROOT"); }
};

TEST(CatalogFeed, FetchFallsBackToTheBuiltInList) {
    Feed f;
    const auto builtin = qorv::builtin_catalog();
    f.body = one("");
    auto got = qorv::fetch_catalog();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, "m1");
    for (auto [status, body] : std::vector<std::pair<int, std::string>>{
             {200, "[]"}, {404, one("")}, {500, one("")}, {200, one(R"(,"sample":null)")},
             {200, "[" + std::string(kGood) + "}," + R"({"id":"x"}])"}}) {
        SCOPED_TRACE(body);
        f.status = status;
        f.body = body;
        EXPECT_TRUE(qorv::fetch_catalog() == builtin);
    }
}

}  // namespace
