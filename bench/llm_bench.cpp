// Overhead of one chat request against a loopback server (request built, sent, answer parsed),
// beside a bare libcurl GET of the same answer. Both build a new handle and connection per call,
// as the program does. Reports median and 95th percentile of each and their ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "llm/llm.h"
#include "loopback_server.h"
#include "records/settings.h"

namespace {

const std::string kAnswer =
    R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Ala ma kota, a kot ma Alę. To zdanie zostało poprawione."},"finish_reason":"stop"}],"usage":{"prompt_tokens":42,"completion_tokens":17}})";

// libcurl calls this for each piece of the body. It stores as many spaces as bytes arrived, so the
// string grows like a real answer without its content being kept. The return value must equal size
// * n, or libcurl ends the transfer with a write error.
std::size_t discard(char*, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(size * n, ' ');
    return size * n;
}

// Sorts its own copy, so the caller's samples keep their order, and picks the nearest rank without
// interpolating. With 500 samples, p = 0.95 gives 0.95 * 499 + 0.5 = 474.55, so index 474. The
// vector must not be empty, because size() - 1 would wrap around.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_ChatRequestVsBareGet(benchmark::State& state) {
    testutil::LoopbackServer srv;
    // One handler serves both routes, so the two clients receive the same body and differ only in
    // their own work.
    auto answer = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kAnswer, "application/json");
    };
    srv.http.Post("/v1/chat/completions", answer);
    srv.http.Get("/v1/answer", answer);
    srv.start();
    qorv::Provider p;
    p.id = "local";
    p.name = "Lokalnie";
    p.kind = "openai";
    p.base_url = srv.base() + "/v1";
    std::string get_url = srv.base() + "/v1/answer";
    qorv::KeyLookup no_keys = [](const std::string&) { return std::optional<std::string>(); };

    std::vector<double> chat_us, get_us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r =
            qorv::chat_complete(p, "bielik", "Popraw tekst.", "ala ma kota a kot ma ale", no_keys);
        auto t1 = std::chrono::steady_clock::now();
        if (!r) {
            state.SkipWithError(r.error().chain().c_str());
            break;
        }
        benchmark::DoNotOptimize(r.value());

        std::string body;
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, get_url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // the same encoded answer
        CURLcode rc = curl_easy_perform(h);
        // Cleanup comes before t2 is read, so the cost of closing the connection counts towards
        // the GET.
        curl_easy_cleanup(h);
        auto t2 = std::chrono::steady_clock::now();
        if (rc != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(rc));
            break;
        }
        benchmark::DoNotOptimize(body);
        // Samples are stored only after both requests succeeded, which keeps the two vectors
        // equally long.
        chat_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        get_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    // Empty when the first iteration failed. This one check also covers get_us and keeps
    // percentile from indexing into nothing.
    if (chat_us.empty()) return;
    double chat_med = percentile(chat_us, 0.5), get_med = percentile(get_us, 0.5);
    state.counters["chat_median_us"] = chat_med;
    state.counters["chat_p95_us"] = percentile(chat_us, 0.95);
    state.counters["get_median_us"] = get_med;
    state.counters["get_p95_us"] = percentile(get_us, 0.95);
    state.counters["median_ratio"] = chat_med / get_med;
}
// The library's own time per iteration covers both requests together, so the separate figures are
// found only in the counters.
BENCHMARK(BM_ChatRequestVsBareGet)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
