// needs:
#include "catalog/catalog_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback_server.h"
#include "scripted_server.h"

namespace {

// An item left without its closing brace, so a test can append members before the brace is added.
// It is 123 characters long; the column numbers expected in BadFeeds depend on that, so changing
// any value here shifts them.
const char* kGood =
    R"({"id":"m1","kind":"asr","name":"M","author":"A","size_mb":5,"url":"https://x/m1.tar.bz2",)"
    R"("note":"N","quality":70,"speed":80)";

// Makes a one-item feed: one("") is 1 + 123 + 2 = 126 characters. Extra text must bring its own
// leading comma.
std::string one(const std::string& extra) { return std::string("[") + kGood + extra + "}]"; }

// Covers what the parser lets through: optional members left out, members it does not know,
// repeated ids and a kind it has no meaning for.
TEST(CatalogFeed, GoodVariants) {
    auto plain = qorv::parse_catalog_feed(one(""));
    ASSERT_TRUE(plain) << plain.error;
    ASSERT_EQ(plain.value->size(), 1u);
    const auto& it = plain.value->front();
    EXPECT_EQ(it.id, "m1");
    EXPECT_FALSE(it.is_new);
    EXPECT_EQ(it.sample, "");
    EXPECT_EQ(it.size_mb, 5u);

    // The unknown member holds a nested object and array, so skipping it means skipping a whole
    // value, not just one token.
    auto extra =
        qorv::parse_catalog_feed(one(R"(,"new":true,"sample":"https://s","anything":{"a":[1]})"));
    ASSERT_TRUE(extra) << extra.error;
    EXPECT_TRUE(extra.value->front().is_new);
    EXPECT_EQ(extra.value->front().sample, "https://s");

    // Repeated ids and unknown kinds pass through.
    auto repeat = qorv::parse_catalog_feed("[" + std::string(kGood) + "}," + kGood + "}]\n");
    // Both copies are kept, so ids are not unique in a parsed list. The newline after the closing
    // bracket is accepted too, unlike the stray text in BadFeeds.
    ASSERT_TRUE(repeat) << repeat.error;
    EXPECT_EQ(repeat.value->size(), 2u);
    std::string unknown_kind = kGood;
    // The 5 is the length of "asr" with its quotes. Searching with the quotes keeps the match to
    // the value of kind.
    unknown_kind.replace(unknown_kind.find("\"asr\""), 5, "\"vst\"");
    auto kind = qorv::parse_catalog_feed("[" + unknown_kind + "}]");
    ASSERT_TRUE(kind) << kind.error;
    ASSERT_EQ(kind.value->size(), 1u);
    EXPECT_EQ(kind.value->front().kind, "vst");
    EXPECT_EQ(kind.value->front().id, "m1");
}

// The error text is compared whole, so wording and position are both fixed here. A feed is refused
// as a unit: one bad item is enough.
TEST(CatalogFeed, BadFeeds) {
    struct Row {
        const char* name;
        std::string text;
        // Columns count from 1 and usually point at the last character read. For a null sample the
        // feed has 1 + 123 characters, then the comma at 125, the key at 126 to 133, the colon at
        // 134 and null at 135 to 138, hence column 138. The repeated kind key closes at 131, and
        // the x after the 126-character feed and a space stands at 128. The id rules carry no
        // position, because they judge the value and not the syntax.
        std::string error;
    } rows[] = {
        {"not json", "<html>",
         "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1"},
        {"not an array", std::string(kGood) + "}",
         "invalid type: map, expected a sequence at line 1 column 0"},
        {"sample null", one(R"(,"sample":null)"),
         "invalid type: null, expected a string at line 1 column 138"},
        {"negative size",
         R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":-1,"url":"u","note":"n","quality":1,"speed":1}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 60"},
        {"fractional quality",
         R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1.5,"speed":1}])",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 94"},
        {"missing url",
         R"([{"id":"m","kind":"asr","name":"M","author":"A","size_mb":1,"note":"n","quality":1,"speed":1}])",
         "missing field `url` at line 1 column 92"},
        {"member twice", "[" + std::string(kGood) + R"(,"kind":"x"}])",
         "duplicate field `kind` at line 1 column 131"},
        {"trailing text", one("") + " x", "trailing characters at line 1 column 128"},
        {"id climbing out",
         R"([{"id":"..","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])",
         "catalog item id \"..\" is not a plain name"},
        {"id with separator",
         R"([{"id":"a/b","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])",
         "catalog item id \"a/b\" is not a plain name"},
        {"empty id",
         R"([{"id":"","kind":"asr","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])",
         "catalog item id \"\" is not a plain name"},
        {"id of a folder of the program's own",
         R"([{"id":"VAD","kind":"voice","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])",
         "catalog item id \"VAD\" names a folder of the program's own"},
        {"id too long",
         R"([{"id":")" + std::string(129, 'a') +
             R"(","kind":"voice","name":"M","author":"A","size_mb":1,"url":"u","note":"n","quality":1,"speed":1}])",
         "catalog item id of 129 bytes is longer than 128"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto parsed = qorv::parse_catalog_feed(r.text);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(parsed.error, r.error);
    }
}

// Serves one catalog whose status and body a test may change between requests, since the handler
// reads both through this each time. They are declared before the server so that they exist before
// it starts and outlive it. The handler holds the address of this object, so it must stay where it
// was built.
struct Feed {
    int status = 200;
    std::string body;
    testutil::ScriptedServer srv{[this](const testutil::ScriptedRequest& req) {
        if (!req.path.ends_with("/main/catalog.json"))
            return testutil::ScriptedReply{404, "Not Found", {}, ""};
        return testutil::ScriptedReply{status, "X", {}, body};
    }};
    // The constructor body runs after the members are built, so the server already has its address
    // here.
    Feed() { setenv("QORV_NET_ROOT", srv.url("").c_str(), 1); }
    ~Feed() { unsetenv("QORV_NET_ROOT"); }
};

// A feed that cannot be had or is refused gives the built-in list and says why, in a few Polish
// words for the catalog page's status line.
TEST(CatalogFeed, FetchFallsBackToTheBuiltInList) {
    // Must stay alive for the whole test: it keeps the server up and the address variable set.
    Feed f;
    const auto builtin = qorv::builtin_catalog();
    f.body = one("");
    auto got = qorv::fetch_catalog();
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].id, "m1");
    EXPECT_EQ(got.problem, "");
    // Puts another id into the good item. The quoted "m1" matches only the id value, as the
    // address has m1 without quotes; 4 is its length with them.
    auto with_id = [](const std::string& id) {
        std::string item = kGood;
        item.replace(item.find("\"m1\""), 4, "\"" + id + "\"");
        return "[" + item + "}]";
    };
    struct Row {
        int status;
        std::string body;
        std::string problem;
    };
    // An empty array gives the built-in list with no problem to report. The 404 and 500 rows send
    // a good body, so the status alone must rule it out. In the last row the slash makes the name
    // bad, and the text shows just its first 16 characters, RUNTIME- and eight x, before the
    // ellipsis.
    for (const Row& row : std::vector<Row>{
             {200, "[]", ""},
             {404, one(""), "katalog: HTTP 404"},
             {500, one(""), "katalog: HTTP 500"},
             {200, one(R"(,"sample":null)"), "katalog uszkodzony"},
             {200, "<html>", "katalog uszkodzony"},
             {200, "[" + std::string(kGood) + "}," + R"({"id":"x"}])", "katalog uszkodzony"},
             {200, with_id("asr"), "zastrzeżona nazwa „asr”"},
             {200, with_id("Runtime"), "zastrzeżona nazwa „Runtime”"},
             {200, with_id(".pobieranie"), "zastrzeżona nazwa „.pobieranie”"},
             {200, with_id("a/b"), "zła nazwa „a/b”"},
             {200, with_id(""), "model bez nazwy"},
             {200, with_id(std::string(200, 'z')), "za długa nazwa modelu"},
             {200, with_id("RUNTIME-" + std::string(20, 'x') + "/"),
              "zła nazwa „RUNTIME-xxxxxxxx…”"},
         }) {
        SCOPED_TRACE(row.body);
        f.status = row.status;
        f.body = row.body;
        got = qorv::fetch_catalog();
        EXPECT_TRUE(got.items == builtin);
        EXPECT_EQ(got.problem, row.problem);
    }
    testutil::RefusingPort refusing;
    // Replaces the address set by the fixture, whose destructor still clears the variable at the
    // end.
    setenv("QORV_NET_ROOT", ("http://127.0.0.1:" + std::to_string(refusing.port())).c_str(), 1);
    EXPECT_EQ(qorv::fetch_catalog().problem, "brak połączenia");
    EXPECT_EQ(qorv::fallback_status_text("katalog: HTTP 404"),
              "katalog: HTTP 404 · lista wbudowana");
}

// A feed longer than any real catalog gives the built-in list, however it is long: in bytes (it
// is not read past the bound) or in items, and says so on the status line.
TEST(CatalogFeed, AFeedFarLongerThanACatalogGivesTheBuiltInList) {
    // Builds a feed of n items. Real-sized ones come to about 188 bytes each, so 100,000 make
    // roughly 19 million bytes; the short ones keep the feed small, so that only the item count
    // can be at fault.
    auto items = [](std::size_t n, bool real_sized) {
        std::string item = kGood;
        if (real_sized)
            item += R"(,"note":"Polski i 24 inne języki. Szybki nawet na słabszym komputerze.")";
        // Drops the short note, 11 characters with its comma, because a member given twice would
        // be refused as a duplicate instead of for its length.
        if (real_sized) item.replace(item.find(R"("note":"N",)"), 11, "");
        std::string body = "[";
        for (std::size_t i = 0; i < n; ++i) body += (i ? ",\n" : "") + item + "}";
        return body + "]";
    };
    struct Row {
        const char* name;
        std::string body;
        std::size_t taken;  // items of the feed taken; 0: the built-in list
    } rows[] = {
        {"100,000 items", items(100000, true), 0},
        {"one item more than the bound, within the size bound",
         items(qorv::kMaxCatalogItems + 1, false), 0},
        {"as many items as the bound", items(qorv::kMaxCatalogItems, false),
         qorv::kMaxCatalogItems},
    };
    Feed f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.body = row.body;
        const auto got = qorv::fetch_catalog();
        // Exactly kMaxCatalogItems items are still taken; the bound is inclusive.
        if (row.taken) {
            EXPECT_EQ(got.items.size(), row.taken);
            EXPECT_EQ(got.problem, "");
            EXPECT_TRUE(qorv::parse_catalog_feed(row.body));
        } else {
            EXPECT_TRUE(got.items == qorv::builtin_catalog());
            EXPECT_EQ(qorv::fallback_status_text(got.problem),
                      "katalog jest za duży · lista wbudowana");
        }
    }
    // The item bound holds in the parser itself, not only in the fetch around it.
    EXPECT_FALSE(qorv::parse_catalog_feed(rows[1].body));
}

}  // namespace
