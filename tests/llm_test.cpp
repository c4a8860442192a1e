// needs: nothing
#include "llm/llm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "llm/localllm.h"
#include "log.h"
#include "log_capture.h"
#include "loopback_server.h"
#include "records/settings.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using qorv::Provider;
using testutil::RawServer;

// A value distinctive enough that finding it in a log, a request line or an error chain can only
// mean that the key got there.
const std::string kSecret = "sk-SECRET-7f3a9";

// Gives a copy, so a test can point base_url at its own server without changing the built-in entry
// for the others. An unknown id marks the test failed but still returns an empty provider, and the
// caller runs on.
Provider builtin(const std::string& id) {
    for (auto& p : qorv::builtin_providers())
        if (p.id == id) return p;
    ADD_FAILURE() << "no built-in provider " << id;
    return {};
}

// The map is captured by value because callers pass temporaries, and the lookup outlives them. An
// id that was not stored gives nullopt, while a key stored as "" comes back as an empty string;
// the tests below rely on telling the two apart.
qorv::KeyLookup keys(std::map<std::string, std::string> stored) {
    return [stored](const std::string& id) -> std::optional<std::string> {
        auto it = stored.find(id);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    };
}

// Bodies are compared as text, so the order of the JSON members counts too: they are expected in
// alphabetical order, with "messages" before "model" before "temperature". The model name goes out
// just as given, spaces included, while the answer comes back trimmed.
TEST(ChatRequest, ExactBytesAndHeadersPerProvider) {
    testutil::LogCapture log;
    RawServer srv;
    srv.start();
    struct Row {
        const char* name;
        Provider provider;
        std::string base_tail;  // appended to the loopback address as the provider's base
        std::map<std::string, std::string> stored;
        std::string model, instruction, text;
        std::string reply;
        // Slashes at the end of the base are dropped before the endpoint is added: "/api/v1///"
        // becomes "/api/v1/chat/completions".
        std::string request_line;
        std::string body;
        // Each header is paired with all the values the server must have seen for it. An empty
        // list means the header must be absent, while a list holding "" means it must be sent with
        // an empty value.
        std::vector<std::pair<std::string, std::vector<std::string>>> headers;
        // For Claude the text blocks are joined before trimming and other blocks are skipped: "Po"
        // and "prawione. " around a tool_use block give "Poprawione."
        std::string answer;
    } rows[] = {
        {"local without a key",
         builtin("local"),
         "/v1",
         {},
         " bielik-11b ",
         "Popraw tekst.",
         "ala ma kota",
         R"({"choices":[{"message":{"content":"  Ala ma kota.\n"}}]})",
         "POST /v1/chat/completions HTTP/1.1",
         R"({"messages":[{"content":"Popraw tekst.","role":"system"},{"content":"ala ma kota","role":"user"}],"model":" bielik-11b ","temperature":0.3})",
         {{"Authorization", {}},
          {"X-Title", {}},
          {"x-api-key", {}},
          {"Content-Type", {"application/json"}}},
         "Ala ma kota."},
        {"openrouter with a key and three slashes",
         builtin("openrouter"),
         "/api/v1///",
         {{"openrouter", kSecret}},
         "meta/llama",
         "",
         "zdanie \"z\" cudzysłowem\n",
         R"({"choices":[{"message":{"content":"Zdanie."}}]})",
         "POST /api/v1/chat/completions HTTP/1.1",
         R"({"messages":[{"content":"","role":"system"},{"content":"zdanie \"z\" cudzysłowem\n","role":"user"}],"model":"meta/llama","temperature":0.3})",
         {{"Authorization", {"Bearer " + kSecret}}, {"X-Title", {"QORV Voice"}}},
         "Zdanie."},
        {"gemini with a key",
         builtin("gemini"),
         "/v1beta/openai",
         {{"gemini", kSecret}},
         "gemini-2.5-flash",
         "I",
         "t",
         R"({"choices":[{"message":{"content":"ok"}}]})",
         "POST /v1beta/openai/chat/completions HTTP/1.1",
         R"({"messages":[{"content":"I","role":"system"},{"content":"t","role":"user"}],"model":"gemini-2.5-flash","temperature":0.3})",
         {{"Authorization", {"Bearer " + kSecret}}, {"X-Title", {}}},
         "ok"},
        {"custom named like openrouter gets no title",
         builtin("custom"),
         "/openrouter.ai/api",
         {{"custom", kSecret}},
         "m",
         "I",
         "t",
         R"({"choices":[{"message":{"content":"ok"}}]})",
         "POST /openrouter.ai/api/chat/completions HTTP/1.1",
         R"({"messages":[{"content":"I","role":"system"},{"content":"t","role":"user"}],"model":"m","temperature":0.3})",
         {{"X-Title", {}}, {"Authorization", {"Bearer " + kSecret}}},
         "ok"},
        {"claude",
         builtin("claude"),
         "/v1/",
         {{"claude", kSecret}},
         "claude-3-5-haiku-latest",
         "Popraw.",
         "tekst",
         R"({"content":[{"type":"text","text":"Po"},{"type":"tool_use","id":"x"},{"type":"text","text":"prawione. "}]})",
         "POST /v1/messages HTTP/1.1",
         R"({"max_tokens":1500,"messages":[{"content":"tekst","role":"user"}],"model":"claude-3-5-haiku-latest","system":"Popraw."})",
         {{"x-api-key", {kSecret}},
          {"anthropic-version", {"2023-06-01"}},
          {"Authorization", {}},
          {"Content-Type", {"application/json"}}},
         "Poprawione."},
    };
    // An Anthropic-kind provider that needs no key sends the key header empty.
    Provider open_claude = builtin("claude");
    open_claude.needs_key = false;
    // With an id that is not built in, the row also shows that the Anthropic path and headers do
    // not depend on the provider being called "claude".
    open_claude.id = "my-claude";

    // An array cannot grow, so the rows are copied to a vector that can take the one whose
    // provider was altered above.
    std::vector<Row> all(std::begin(rows), std::end(rows));
    all.push_back(
        {"anthropic kind without a key",
         open_claude,
         "/v1",
         {},
         "m",
         "",
         "t",
         R"({"content":[{"type":"text","text":"x"}]})",
         "POST /v1/messages HTTP/1.1",
         R"({"max_tokens":1500,"messages":[{"content":"t","role":"user"}],"model":"m","system":""})",
         {{"x-api-key", {""}}, {"anthropic-version", {"2023-06-01"}}},
         "x"});

    for (auto& row : all) {
        SCOPED_TRACE(row.name);
        // The server's address is known only once it runs, so the base is put together here; this
        // is why the loop takes its rows by non-const reference.
        row.provider.base_url = srv.base() + row.base_tail;
        srv.reply(200, row.reply);
        // The server keeps the requests of earlier rows, so the count before the call is needed to
        // show that this call sent exactly one, with no retry or probe.
        std::size_t before = srv.requests().size();
        auto r = qorv::chat_complete(row.provider, row.model, row.instruction, row.text,
                                     keys(row.stored));
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(*r, row.answer);
        auto seen = srv.requests();
        // This must stop the test on failure: back() on an empty list is undefined, and on an
        // unchanged one it would check the previous row's request.
        ASSERT_EQ(seen.size(), before + 1);
        const auto& req = seen.back();
        EXPECT_EQ(req.request_line, row.request_line);
        EXPECT_EQ(req.body, row.body);
        for (const auto& [name, values] : row.headers) {
            SCOPED_TRACE(name);
            EXPECT_EQ(req.values(name), values);
        }
        // The key belongs in a header. In the request line it would be part of the address.
        EXPECT_EQ(req.request_line.find(kSecret), std::string::npos);
    }
    // The capture has been open since before the first row, so one check at the end covers the log
    // lines of all the calls.
    EXPECT_FALSE(log.any_contains(kSecret));
}

// A reply with status 200 is still an error when it holds no usable text. Missing, null, numeric
// and blank content all end in the same "empty answer" message, worded differently for Claude.
TEST(ChatRequest, AnswersAndBadReplies) {
    RawServer srv;
    srv.start();
    Provider openai = builtin("local");
    openai.base_url = srv.base() + "/v1";
    Provider claude = builtin("claude");
    claude.base_url = srv.base() + "/v1";
    struct Row {
        const char* name;
        // Points at one of the two providers above, whose bases are already set; the rows change
        // neither.
        Provider* provider;
        std::string content_type;
        std::string reply;
        // With no value here the call must fail, and the message below is checked instead.
        std::optional<std::string> answer;
        std::string message;  // the error shown
        std::string chain;    // the error logged; empty: same as the message
    } rows[] = {
        {"unicode white space trimmed", &openai, "application/json",
         "{\"choices\":[{\"message\":{\"content\":\"\xC2\xA0Tekst.\xE3\x80\x80\"}}]}", "Tekst.", "",
         ""},
        {"content null", &openai, "application/json",
         R"({"choices":[{"message":{"content":null}}]})", std::nullopt, "pusta odpowiedź modelu",
         "pusta odpowiedź modelu: empty"},
        {"no choices", &openai, "application/json", R"({"choices":[]})", std::nullopt,
         "pusta odpowiedź modelu", "pusta odpowiedź modelu: empty"},
        {"200 without choices at all", &openai, "application/json", R"({"id":"x"})", std::nullopt,
         "pusta odpowiedź modelu", ""},
        {"only white space", &openai, "application/json",
         R"({"choices":[{"message":{"content":" \n\t "}}]})", std::nullopt,
         "pusta odpowiedź modelu", ""},
        {"content a number", &openai, "application/json",
         R"({"choices":[{"message":{"content":5}}]})", std::nullopt, "pusta odpowiedź modelu", ""},
        {"reply an array", &openai, "application/json", R"([1,2])", std::nullopt,
         "pusta odpowiedź modelu", ""},
        {"claude only a tool block", &claude, "application/json",
         R"({"content":[{"type":"tool_use","id":"x"}]})", std::nullopt, "pusta odpowiedź Claude",
         "pusta odpowiedź Claude: empty"},
        {"claude content not an array", &claude, "application/json", R"({"content":"hej"})",
         std::nullopt, "pusta odpowiedź Claude", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        srv.reply(200, row.reply, row.content_type);
        // The stored key serves the Claude rows. The local provider needs none, so one lookup does
        // for both.
        auto r = qorv::chat_complete(*row.provider, "m", "i", "t", keys({{"claude", "k"}}));
        if (row.answer) {
            ASSERT_TRUE(r) << r.error().chain();
            EXPECT_EQ(*r, *row.answer);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), row.message);
        // The chain is compared only where a row gives one; for the others just the message is
        // checked.
        if (!row.chain.empty()) {
            EXPECT_EQ(r.error().chain(), row.chain);
        }
    }

    // Bodies that are no JSON at all: an HTML page with status 200, an empty body.
    for (std::string body : {std::string("<html><body>Bad gateway</body></html>"), std::string()}) {
        SCOPED_TRACE(body);
        srv.reply(200, body, "text/html");
        // An empty lookup is enough for a provider that needs no key.
        auto r = qorv::chat_complete(openai, "m", "i", "t", {});
        ASSERT_FALSE(r);
        // An empty body counts as "not JSON" and not as an empty answer. The reader sees the fixed
        // text, and the decoding error stays in the chain.
        EXPECT_EQ(r.error().message(), qorv::kNotJsonText);
        EXPECT_NE(r.error().chain().find("error decoding response body"), std::string::npos)
            << r.error().chain();
    }
}

// The server is ready with a good answer, so a call that wrongly went out would succeed and leave
// a request behind; the test would notice both.
TEST(ChatRequest, RefusedBeforeAnyTraffic) {
    RawServer srv;
    srv.start();
    srv.reply(200, R"({"choices":[{"message":{"content":"x"}}]})");
    Provider gemini = builtin("gemini");
    gemini.base_url = srv.base();
    struct Row {
        // The "empty model" row has no key stored either and still expects the model error, which
        // fixes the order of the checks: model first, then key.
        const char* name;
        std::string model;
        std::map<std::string, std::string> stored;
        std::string error;
    } rows[] = {
        {"blank model", "   ", {{"gemini", "k"}}, "nie wybrano modelu"},
        {"empty model", "", {}, "nie wybrano modelu"},
        {"no key", "gemini-2.5-flash", {}, "brak klucza API dla Google Gemini"},
        {"empty key counts as none",
         "gemini-2.5-flash",
         {{"gemini", ""}},
         "brak klucza API dla Google Gemini"},
    };
    // Set by the wrapper around the lookup and cleared for each row, so that it tells of the
    // current call only.
    bool looked_up = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        looked_up = false;
        auto lookup = keys(row.stored);
        auto r = qorv::chat_complete(gemini, row.model, "i", "t", [&](const std::string& id) {
            looked_up = true;
            return lookup(id);
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), row.error);
        // With no model chosen the call must end before the key store is asked at all.
        if (row.error == "nie wybrano modelu") {
            EXPECT_FALSE(looked_up);
        }
    }
    // Looked at once after the loop, since a request from any of the rows would still be in the
    // list.
    EXPECT_TRUE(srv.requests().empty());
}

// The message is "HTTP <status>: " and then error.message from the body if that is a string.
// Otherwise it is the raw body, cut to 200 characters.
TEST(ChatRequest, HttpErrorTable) {
    testutil::LogCapture log;
    RawServer srv;
    srv.start();
    Provider claude = builtin("claude");
    claude.base_url = srv.base() + "/v1";
    std::string html(300, 'h');
    // Six characters replace six, so the page stays 300 long and is over the limit.
    html.replace(0, 6, "<html>");
    std::string polish;
    // This letter takes two bytes in UTF-8, so the text is 300 characters in 600 bytes. A cut at
    // 200 bytes would leave 100 letters, where the row expects 200.
    for (int i = 0; i < 300; ++i) polish += "ł";
    std::string polish200;
    for (int i = 0; i < 200; ++i) polish200 += "ł";
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string expected;
    } rows[] = {
        {"json message", 401, R"({"error":{"message":"invalid x-api-key","type":"auth"}})",
         "HTTP 401: invalid x-api-key"},
        {"plain text", 401, "Unauthorized", "HTTP 401: Unauthorized"},
        {"html cut at 200", 500, html, "HTTP 500: " + html.substr(0, 200)},
        {"cut at 200 characters, not bytes", 403, polish, "HTTP 403: " + polish200},
        {"error is a string", 400, R"({"error":"bad request"})",
         R"(HTTP 400: {"error":"bad request"})"},
        {"message not a string", 404, R"({"error":{"message":7}})",
         R"(HTTP 404: {"error":{"message":7}})"},
        {"json with white space around", 429, " \n{\"error\":{\"message\":\"rate limited\"}}\n ",
         "HTTP 429: rate limited"},
        {"not utf-8", 502, "\xff\xfe\xfd", "HTTP 502: "},
        {"empty", 503, "", "HTTP 503: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All bodies are labelled as plain text, JSON ones included, so the error message has to
        // be found from the body and not from its content type.
        srv.reply(row.status, row.body, "text/plain");
        auto r = qorv::chat_complete(claude, "claude-x", "i", "t", keys({{"claude", kSecret}}));
        ASSERT_FALSE(r);
        // Bytes that are not UTF-8 leave nothing after the prefix: the row for 502 expects just
        // "HTTP 502: ".
        EXPECT_EQ(r.error().message(), row.expected);
        EXPECT_EQ(r.error().chain().find(kSecret), std::string::npos);
    }
    EXPECT_FALSE(log.any_contains(kSecret));
}

// Failures without a usable HTTP answer must come back in time, with a message for the user and
// the technical cause behind it. Only an error status keeps the "HTTP ..." form.
TEST(ChatRequest, TransportFailuresAndCaps) {
    testutil::RefusingPort refusing;
    testutil::LoopbackServer slow;
    slow.http.Post(".*", [](const httplib::Request&, httplib::Response& res) {
        // Longer than both the 300 ms limit of the call and the 1200 ms the test allows, so a call
        // that waited for this answer would fail the time check.
        std::this_thread::sleep_for(1500ms);
        res.set_content("{}", "application/json");
    });
    slow.start();
    RawServer big;
    big.start();

    qorv::ApiLimits quick;
    quick.total = 300ms;
    qorv::ApiLimits capped;
    // The reply built below holds 5000 letters, well past this cap of 1000 bytes.
    capped.body_cap = 1000;
    struct Row {
        const char* name;
        std::string base;
        qorv::ApiLimits limits;
        // Zero marks the rows that never reach the big server, and keeps them out of the checks
        // made for 200 and 500 further down.
        int status;  // reply of the big server
        std::string expected_prefix;
    } rows[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()), {}, 0, ""},
        {"never answers", slow.base(), quick, 0, ""},
        {"empty base", "", {}, 0, ""},
        // Said in Polish too; the client's words ("response body exceeds") are the cause.
        {"answer over the cap", big.base(), capped, 200, ""},
        {"error page over the cap", big.base(), capped, 500, "HTTP 500: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The big server is given a reply on each pass, also for rows that do not use it, so their
        // 0 is replaced by a real status.
        big.reply(row.status ? row.status : 200,
                  R"({"choices":[{"message":{"content":")" + std::string(5000, 'x') + "\"}}]}");
        Provider p = builtin("openrouter");
        p.base_url = row.base;
        auto start = std::chrono::steady_clock::now();
        auto r = qorv::chat_complete(p, "m", "i", "t", keys({{"openrouter", kSecret}}), row.limits);
        // The bound lies between the 300 ms limit and the 1500 ms sleep. It leaves room for a slow
        // machine and still shows that the limit ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
        ASSERT_FALSE(r);
        const std::string& msg = r.error().message();
        EXPECT_FALSE(msg.empty());
        if (row.expected_prefix.empty()) {
            EXPECT_NE(msg.rfind("HTTP ", 0), 0u) << msg;
            // A connection that fails is said in Polish; the client's words are the cause.
            EXPECT_TRUE(testutil::foreign_words(msg).empty()) << msg;
            // The message shown is one part of the error, so more than one means that a cause was
            // kept with it.
            EXPECT_GT(r.error().parts().size(), 1u) << r.error().chain();
        } else {
            EXPECT_EQ(msg.rfind(row.expected_prefix, 0), 0u) << msg;
        }
        if (row.status == 500) {
            // The status is known before the body is read, so it is still reported when the page
            // is too long; the text of the page is left out.
            EXPECT_EQ(msg, "HTTP 500: ");
        }
        if (row.status == 200) {
            // A good status does not help when the answer is over the cap: the call fails, and the
            // client's reason is in the chain.
            EXPECT_NE(r.error().chain().find("response body exceeds"), std::string::npos)
                << r.error().chain();
        }
        EXPECT_EQ(msg.find(kSecret), std::string::npos);
    }
}

// The switch is global to the HTTP client, and whether a call is refused depends on the address it
// goes to.
TEST(ChatRequest, OfflineSwitchBlocksCloudButNotLoopback) {
    RawServer srv;
    srv.start();
    srv.reply(200, R"({"choices":[{"message":{"content":"lokalnie"}}]})");
    qorv::http::set_offline(true);
    // Keeps its built-in address, unlike the providers in the other tests, so here it is the
    // switch that has to stop the call.
    Provider cloud = builtin("gemini");
    auto r = qorv::chat_complete(cloud, "gemini-2.5-flash", "i", "t", keys({{"gemini", "k"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), qorv::http::kOfflineMessage);
    Provider local = builtin("local");
    // A loopback address, which must work while the switch is still on.
    local.base_url = srv.base() + "/v1";
    r = qorv::chat_complete(local, "m", "i", "t", {});
    qorv::http::set_offline(false);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(*r, "lokalnie");
}

// Each row sends one GET to "<base>/models" and reads the ids from "data" or, without it, from
// "models". A reply with neither is an empty list and not an error.
TEST(ModelLists, RequestsIdsAndErrors) {
    testutil::LogCapture log;
    RawServer srv;
    srv.start();
    struct Row {
        const char* name;
        std::string provider;
        std::map<std::string, std::string> stored;
        int status;
        // In the mixed reply "models/models/c" loses its prefix twice and becomes "c", "models/"
        // becomes an empty id that stays in the list, and an id that is the number 5 gives way to
        // the name "n5".
        std::string reply;
        // The OpenRouter row expects no X-Title, which the same provider does send with a chat
        // request.
        std::vector<std::pair<std::string, std::vector<std::string>>> headers;
        // An empty vector is a success that lists no models; nullopt means that the call must fail
        // with the error below.
        std::optional<std::vector<std::string>> ids;
        std::string error;
    } rows[] = {
        {"empty data",
         "local",
         {},
         200,
         R"({"data":[]})",
         {{"Authorization", {}}},
         std::vector<std::string>{},
         ""},
        {"neither data nor models",
         "local",
         {},
         200,
         R"({"object":"list"})",
         {},
         std::vector<std::string>{},
         ""},
        {"ids sorted, repeats dropped, prefixes removed",
         "openrouter",
         {{"openrouter", kSecret}},
         200,
         R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"},{"id":"models/models/c"},{"id":"models/"},{"name":"by-name"},{"id":5,"name":"n5"},{"x":1},"s"]})",
         {{"Authorization", {"Bearer " + kSecret}}, {"X-Title", {}}},
         std::vector<std::string>{"", "a", "b", "by-name", "c", "n5"},
         ""},
        {"models array with names",
         "custom",
         {{"custom", "k"}},
         200,
         R"({"models":[{"name":"models/gemini-2.0-flash"},{"name":"models/gemini-2.5-pro"}]})",
         {{"Authorization", {"Bearer k"}}},
         std::vector<std::string>{"gemini-2.0-flash", "gemini-2.5-pro"},
         ""},
        {"data wins over models",
         "local",
         {},
         200,
         R"({"data":[{"id":"d"}],"models":[{"id":"m"}]})",
         {},
         std::vector<std::string>{"d"},
         ""},
        {"claude headers",
         "claude",
         {{"claude", kSecret}},
         200,
         R"({"data":[{"id":"claude-3-5-haiku-20241022"}]})",
         {{"x-api-key", {kSecret}}, {"anthropic-version", {"2023-06-01"}}, {"Authorization", {}}},
         std::vector<std::string>{"claude-3-5-haiku-20241022"},
         ""},
        {"status error",
         "openrouter",
         {{"openrouter", kSecret}},
         401,
         R"({"error":{"message":"No auth credentials found"}})",
         {},
         std::nullopt,
         "HTTP 401: No auth credentials found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Provider p = builtin(row.provider);
        p.base_url = srv.base() + "/api/v1/";
        srv.reply(row.status, row.reply);
        std::size_t before = srv.requests().size();
        // The first argument is the folder of downloaded models. Listing a remote provider does
        // not need it, so a path that does not exist will do.
        auto r = qorv::list_provider_models("/nonexistent", p, keys(row.stored));
        auto seen = srv.requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().request_line, "GET /api/v1/models HTTP/1.1");
        EXPECT_TRUE(seen.back().body.empty());
        for (const auto& [name, values] : row.headers) {
            SCOPED_TRACE(name);
            EXPECT_EQ(seen.back().values(name), values);
        }
        if (row.ids) {
            ASSERT_TRUE(r) << r.error().chain();
            EXPECT_EQ(*r, *row.ids);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), row.error);
        }
    }

    // Refused before any traffic.
    std::size_t before = srv.requests().size();
    Provider blank = builtin("custom");
    // A key is stored, so only the address can be the reason for the refusal. Spaces alone count
    // as no address.
    blank.base_url = "  ";
    auto r = qorv::list_provider_models("/nonexistent", blank, keys({{"custom", "k"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "brak adresu");
    Provider gemini = builtin("gemini");
    // Here it is the other way round: the address works and the key is missing.
    gemini.base_url = srv.base();
    r = qorv::list_provider_models("/nonexistent", gemini, keys({}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "brak klucza");
    // Neither refusal may have reached the server, so the count taken before them still holds.
    EXPECT_EQ(srv.requests().size(), before);

    // Not JSON.
    srv.reply(200, "<html>", "text/html");
    // The same provider with a key now gets through, and fails only on the reply.
    r = qorv::list_provider_models("/nonexistent", gemini, keys({{"gemini", "k"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), qorv::kNotJsonText);
    EXPECT_NE(r.error().chain().find("error decoding response body"), std::string::npos);
    EXPECT_FALSE(log.any_contains(kSecret));
}

// One reply is read twice, first as Gemini and then as a custom provider, so any difference
// between the two lists comes from the provider and not from the data.
TEST(ModelLists, GeminiFilterAndOrderOnlyForGemini) {
    RawServer srv;
    srv.start();
    // A mix of names to keep and names to drop: dated, numbered and experimental builds, an older
    // version, and models for images, speech, embeddings and other uses. Only 8 of the 25 are to
    // remain.
    std::vector<std::string> offered = {"models/gemini-2.5-flash",
                                        "models/gemini-2.5-flash-lite",
                                        "models/gemini-2.5-pro",
                                        "models/gemini-3-pro-preview",
                                        "models/gemini-flash-latest",
                                        "models/gemini-flash-lite-latest",
                                        "models/gemini-2.0-flash",
                                        "models/gemini-2.5-flash-preview-05-20",
                                        "models/gemini-2.5-flash-image",
                                        "models/gemini-exp-1206",
                                        "models/gemini-pro-latest",
                                        "models/text-embedding-004",
                                        "models/gemini-embedding-001",
                                        "models/gemma-3-27b-it",
                                        "models/gemini-2.5-pro-0325",
                                        "models/gemini-1.5-pro-002",
                                        "models/gemini-2.5-flash-001",
                                        "models/gemini-live-2.5",
                                        "models/gemini-2.5-flash-tts",
                                        "models/aqa",
                                        "models/gemini-2.5-computer-use",
                                        "models/gemini-robotics-er",
                                        "models/gemini-2.5-pro-12-2025",
                                        "models/gemini-2.5-flash-thinking",
                                        "models/gemini-pro"};
    nlohmann::json reply;
    reply["models"] = nlohmann::json::array();
    for (const auto& id : offered) reply["models"].push_back({{"name", id}});
    srv.reply(200, reply.dump());

    Provider gemini = builtin("gemini");
    gemini.base_url = srv.base() + "/v1beta";
    auto r = qorv::list_provider_models("/nonexistent", gemini, keys({{"gemini", "k"}}));
    ASSERT_TRUE(r) << r.error().chain();
    // Flash models come before pro ones, and lite before plain flash. Among the pro models the
    // higher version leads, 3 before 2.5, and the one with no version follows. The "latest" names
    // close the list. A plain "-preview" is kept, while "-preview-05-20" is dropped.
    EXPECT_EQ(*r, (std::vector<std::string>{"gemini-2.5-flash-lite", "gemini-2.5-flash",
                                            "gemini-3-pro-preview", "gemini-2.5-pro", "gemini-pro",
                                            "gemini-flash-latest", "gemini-flash-lite-latest",
                                            "gemini-pro-latest"}));
    EXPECT_EQ(qorv::pick_default_model("gemini", *r).value_or("?"), "gemini-2.5-flash-lite");

    // The same ids from another provider pass unfiltered, sorted by bytes.
    Provider custom = builtin("custom");
    custom.base_url = gemini.base_url;
    r = qorv::list_provider_models("/nonexistent", custom, keys({{"custom", "k"}}));
    ASSERT_TRUE(r);
    std::vector<std::string> sorted;
    // Removes "models/", which is 7 characters. The offered names hold no repeats, so the expected
    // list needs no further clearing.
    for (const auto& id : offered) sorted.push_back(id.substr(7));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(*r, sorted);
}

// These models are found on disk, so neither a key nor a server is involved. With nothing
// downloaded the result is an error that tells the user where to get a model, and not an empty
// list.
TEST(ModelLists, BuiltinListsTheDownloadedModels) {
    testutil::TempDir dir;
    auto models = dir.path() / "models";
    Provider p = builtin("builtin");
    auto r = qorv::list_provider_models(models, p, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "nie ma jeszcze pobranego modelu. Pobierz go w Katalogu, zakładka „Modele tekstowe”");
    testutil::write_file(models / "llm" / "qwen" / "q.gguf", "x");
    testutil::write_file(models / "llm" / "bielik" / "b.gguf", "x");
    // The "runtime" folder must not be offered as a model, even with a .gguf file in it.
    testutil::write_file(models / "llm" / "runtime" / "r.gguf", "x");
    r = qorv::list_provider_models(models, p, {});
    ASSERT_TRUE(r) << r.error().chain();
    // The ids are the names of the folders, not of the files, and come sorted although "qwen" was
    // written first.
    EXPECT_EQ(*r, (std::vector<std::string>{"bielik", "qwen"}));
}

// Each provider has its own rule for the model offered first, and a provider without a rule gets
// none. "First" means the order given: of "b" and "a" the built-in provider takes "b".
TEST(DefaultModel, PerProviderRules) {
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        std::string provider;
        V models;
        // No value means that nothing is suggested, either because the list is empty or because no
        // name fits. A Claude list with only an opus model is such a case.
        std::optional<std::string> pick;
    } rows[] = {
        {"local bielik any case",
         "local",
         {"llama3", "SpeakLeash/Bielik-11B", "zeta"},
         "SpeakLeash/Bielik-11B"},
        {"local first", "local", {"llama3", "qwen"}, "llama3"},
        {"local empty", "local", {}, std::nullopt},
        {"builtin first", "builtin", {"b", "a"}, "b"},
        {"builtin empty", "builtin", {}, std::nullopt},
        {"gemini skips preview and latest",
         "gemini",
         {"gemini-3-pro-preview", "gemini-flash-latest", "gemini-2.5-pro"},
         "gemini-2.5-pro"},
        {"gemini falls back to first",
         "gemini",
         {"gemini-3-pro-preview", "gemini-flash-latest"},
         "gemini-3-pro-preview"},
        {"claude later haiku",
         "claude",
         {"claude-3-5-haiku-20241022", "claude-haiku-4-5-20251001", "claude-sonnet-4-5"},
         "claude-haiku-4-5-20251001"},
        {"claude haiku preview only",
         "claude",
         {"claude-haiku-preview", "claude-sonnet-4"},
         "claude-haiku-preview"},
        {"claude haiku without preview wins",
         "claude",
         {"claude-haiku-4", "claude-haiku-5-preview"},
         "claude-haiku-4"},
        {"claude sonnet only",
         "claude",
         {"claude-sonnet-4-20250514", "claude-sonnet-4-5", "claude-sonnet-5-preview"},
         "claude-sonnet-4-5"},
        {"claude opus only", "claude", {"claude-opus-4"}, std::nullopt},
        {"openrouter none", "openrouter", {"a", "b"}, std::nullopt},
        {"custom none", "custom", {"a"}, std::nullopt},
    };
    // For Claude a haiku goes before a sonnet, and a preview is taken only when nothing else of
    // that family is there. Of "claude-sonnet-4-20250514", "claude-sonnet-4-5" and a preview of 5,
    // the pick is "claude-sonnet-4-5".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::pick_default_model(row.provider, row.models), row.pick);
    }
}

TEST(DefaultModel, GeminiOrderAndVersions) {
    std::vector<std::string> ids = {"gemini-flash-lite-latest", "gemini-2.5-pro",
                                    "gemini-flash-latest",      "gemini-2.5-flash",
                                    "gemini-3-pro-preview",     "gemini-2.5-flash-lite"};
    // The comparison answers "does a go before b", and the sort needs it to be false for names of
    // equal rank. Those keep the order they came in.
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return qorv::compare_llm_model_names(a, b);
    });
    // The family weighs more than the version: flash 2.5 stands before pro 3. Within pro the newer
    // 3 comes first even though it is a preview.
    EXPECT_EQ(ids, (std::vector<std::string>{"gemini-2.5-flash-lite", "gemini-2.5-flash",
                                             "gemini-3-pro-preview", "gemini-2.5-pro",
                                             "gemini-flash-latest", "gemini-flash-lite-latest"}));
    struct Row {
        const char* id;
        // A version is read only between "gemini-" at the very start and a following "-". So
        // "gemini-2.5" has none, nor has "xgemini-2.5-pro", while "gemini-10.25-x" gives 10.25.
        std::optional<float> version;
    } rows[] = {{"gemini-2.5-pro", 2.5f},
                {"gemini-3-pro-preview", 3.0f},
                {"gemini-pro-latest", std::nullopt},
                {"gemini-2.5", std::nullopt},
                {"gemini-10.25-x", 10.25f},
                {"xgemini-2.5-pro", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Comparing floats with == is fine here, since 2.5, 3 and 10.25 are all exact in binary.
        EXPECT_EQ(qorv::gemini_version(row.id), row.version);
    }
}

// Only the order between the two groups changes. Within each the files stay as listed, so
// "encoder.onnx" remains ahead of "decoder.onnx". The match is case-sensitive, and "x.INT8.onnx"
// stays with the plain files.
TEST(DefaultModel, Int8VariantsComeFirstInAStableSort) {
    std::vector<std::string> files = {"encoder.onnx", "encoder.int8.onnx", "decoder.onnx",
                                      "joiner.int8.onnx", "x.INT8.onnx"};
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return qorv::is_int8_variant(a, b);
    });
    EXPECT_EQ(files, (std::vector<std::string>{"encoder.int8.onnx", "joiner.int8.onnx",
                                               "encoder.onnx", "decoder.onnx", "x.INT8.onnx"}));
    // Two names of the same kind must compare false, or the function could not serve as an
    // ordering for the sort.
    EXPECT_FALSE(qorv::is_int8_variant("a.int8", "b.int8"));
}

// run_mode_llm takes the local server for every provider, but a cloud provider must be answered by
// its own API with no local process started.
TEST(ModeRoute, CloudProvidersGoStraightToTheirApi) {
    RawServer srv;
    srv.start();
    srv.reply(200, R"({"choices":[{"message":{"content":"Gotowe."}}]})");
    testutil::TempDir dir;
    // Its models folder is never created, so there is nothing here that it could run.
    qorv::LocalServer server(dir.path() / "models");
    Provider p = builtin("openrouter");
    p.base_url = srv.base() + "/api/v1";
    auto r = qorv::run_mode_llm(server, p, "m", "i", "t", keys({{"openrouter", "k"}}));
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(*r, "Gotowe.");
    // No process id means that the call did not start the local model server on the way.
    EXPECT_FALSE(server.running_pid());
    // Error texts pass through unchanged.
    r = qorv::run_mode_llm(server, p, " ", "i", "t", {});
    // The blank model is refused with the same words that chat_complete gives when called
    // directly.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "nie wybrano modelu");
}

}  // namespace
