/*
 * Builds chat requests in two provider protocols, sends them, and turns replies and failures into
 * text the user can read. run_mode_llm chooses the route: for "builtin" it gets a running local
 * server and calls chat_complete with that server's address and key, otherwise it passes its
 * arguments straight on. chat_complete and list_provider_models go through the same steps: fetch
 * the key, apply the limits, send, parse within the cap, extract. The model lists leave here in a
 * fixed order, and pick_default_model depends on that order when it takes the first or the last
 * match.
 */
#include "llm/llm.h"

#include <algorithm>
#include <array>

#include "llm/localllm.h"
#include "net/failure_text.h"
#include "pcre_regex.h"
#include "records/json_nesting.h"
#include "unicode.h"

namespace qorv {

namespace {

using nlohmann::json;

constexpr const char* kAnthropicVersion = "2023-06-01";

// Paths are appended with their own slash, so a base ending in "/v1//" is cut to "/v1" and gives
// "/v1/models" rather than a path with doubled slashes.
std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// An empty stored key counts as no key, so a provider that needs one is refused before anything is
// sent. An empty lookup is tested first because calling an empty std::function throws.
std::optional<std::string> key_of(const KeyLookup& keys, const std::string& id) {
    if (!keys) return std::nullopt;
    auto key = keys(id);
    if (key && key->empty()) return std::nullopt;
    return key;
}

// A transcript may carry bytes that are not UTF-8; they go out as U+FFFD instead of failing.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The size is compared first: with a longer tail the unsigned subtraction would wrap and
    // substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void apply_limits(http::Request& req, const ApiLimits& limits) {
    req.connect_timeout = limits.connect;
    req.total_timeout = limits.total;
    req.max_redirects = 5;
    // The key and the dictated text go to the provider's own address, never where it points.
    req.same_origin_only = true;
    req.body_cap = limits.body_cap;
}

// Failures of the connection itself, which the user reads in Polish.
bool connection_failure(const http::Error& e) {
    return e.kind == http::ErrorKind::Transport || e.kind == http::ErrorKind::Unencrypted ||
           e.kind == http::ErrorKind::OtherOrigin;
}

// A failed call as the user sees it; an answer over the cap, like any other failure of the
// transfer, in Polish with the client's words below.
Error call_error(const http::Result& r) {
    if (r.error->kind == http::ErrorKind::Status || connection_failure(*r.error))
        return http_error_message(r);
    return transfer_error(r);
}

// The parser's English stays below, for the log.
Result<json> parse_body(const http::Response& response, std::size_t cap) {
    // A cap of 0 is replaced by the body's own size, a bound the body just meets.
    auto parsed = parse_peer_json(response.body, cap ? cap : response.body.size());
    if (!parsed) return parsed.error().context(kNotJsonText);
    return parsed;
}

}  // namespace

std::string chat_request_body(ProviderKind kind, const std::string& model,
                              const std::string& instruction, const std::string& text) {
    // nlohmann's objects keep their members sorted by key, which is the order asked for.
    json body;
    // The protocols place the instruction differently: Anthropic takes it as the top-level
    // "system" member and requires "max_tokens", the other takes it as the first message, with the
    // role "system".
    if (kind == ProviderKind::Anthropic) {
        body["max_tokens"] = 1500;
        // Each inner list of name and value pairs becomes an object; json::array states that the
        // outer list is an array instead of leaving nlohmann to infer it from the braces.
        body["messages"] = json::array({{{"content", text}, {"role", "user"}}});
        body["model"] = model;
        body["system"] = instruction;
    } else {
        body["messages"] = json::array({{{"content", instruction}, {"role", "system"}},
                                        {{"content", text}, {"role", "user"}}});
        body["model"] = model;
        body["temperature"] = 0.3;
    }
    return dump(body);
}

http::Request chat_http_request(const Provider& provider, const std::string& model,
                                const std::string& instruction, const std::string& text,
                                const std::optional<std::string>& key, const ApiLimits& limits) {
    // This one value settles the path, the headers and the body, so a request cannot mix the two
    // protocols.
    ProviderKind kind = provider.protocol();
    std::string base = without_trailing_slashes(provider.base_url);
    http::Request req;
    req.method = "POST";
    apply_limits(req, limits);
    if (kind == ProviderKind::Anthropic) {
        req.url = base + "/messages";
        // Sent even without a key, then with an empty value; in the other protocol the
        // Authorization header is left out altogether.
        req.header("x-api-key", key.value_or(""));
        req.header("anthropic-version", kAnthropicVersion);
    } else {
        req.url = base + "/chat/completions";
        if (key) req.header("Authorization", "Bearer " + *key);
        if (provider.id == "openrouter") req.header("X-Title", "QORV Voice");
    }
    req.json(chat_request_body(kind, model, instruction, text));
    return req;
}

// A reply of an unexpected shape gives an empty string rather than an error; chat_complete then
// reports it as an empty answer.
std::string chat_answer(ProviderKind kind, const json& reply) {
    if (kind == ProviderKind::Anthropic) {
        if (!reply.is_object()) return {};
        auto it = reply.find("content");
        if (it == reply.end() || !it->is_array()) return {};
        std::string out;
        for (const auto& block : *it) {
            // Blocks without a string "text" are passed over and the rest joined with nothing
            // between: the texts "Ala " and "ma" around a block of another type give "Ala ma".
            if (!block.is_object()) continue;
            auto t = block.find("text");
            if (t != block.end() && t->is_string()) out += t->get<std::string>();
        }
        return out;
    }
    static const json::json_pointer kContent("/choices/0/message/content");
    // at() throws on a path that does not exist, so the path is tested first; an empty "choices"
    // array ends here too.
    if (!reply.contains(kContent)) return {};
    const auto& content = reply.at(kContent);
    // "content" may be there and still be null, which also counts as no answer.
    return content.is_string() ? content.get<std::string>() : std::string();
}

Result<std::string> chat_complete(const Provider& provider, const std::string& model,
                                  const std::string& instruction, const std::string& text,
                                  const KeyLookup& keys, const ApiLimits& limits) {
    // Trimming serves this check only; the model name is sent exactly as it was given.
    if (unicode::trim(model).empty()) return Error("nie wybrano modelu");
    auto key = key_of(keys, provider.id);
    if (provider.needs_key && !key) return Error("brak klucza API dla " + provider.name);

    auto r = http::send(chat_http_request(provider, model, instruction, text, key, limits));
    // The request was a temporary that ended with the statement above, so after this line the
    // function holds no copy of the key while it handles the reply.
    key.reset();
    if (!r) return call_error(r);

    auto reply = parse_body(r.response, limits.body_cap);
    if (!reply) return reply.error();
    ProviderKind kind = provider.protocol();
    // The answer becomes a string of its own within this statement, while the temporary returned
    // by chat_answer still exists. Trimming before the empty check makes an answer of mere
    // whitespace count as empty.
    std::string answer(unicode::trim(chat_answer(kind, *reply)));
    if (answer.empty()) {
        return Error("empty").context(kind == ProviderKind::Anthropic ? "pusta odpowiedź Claude"
                                                                      : "pusta odpowiedź modelu");
    }
    return answer;
}

Error http_error_message(const http::Result& failure) {
    // A connection that fails is said in Polish; the client's words stay below, for the log.
    if (failure.error && connection_failure(*failure.error)) return transfer_error(failure);
    // Without an HTTP status there is no server answer to quote, so the client's message is
    // returned alone.
    if (!failure.error || failure.error->kind != http::ErrorKind::Status)
        return Error(failure.error ? failure.error->message : std::string());
    std::string body = failure.response.text().value_or("");
    std::string message;
    // Bounded as every answer is: a body of brackets is refused before a tree is built.
    auto parsed = parse_peer_json(body, kErrorBodyJsonCap);
    static const json::json_pointer kMessage("/error/message");
    if (parsed && parsed->contains(kMessage) && parsed->at(kMessage).is_string()) {
        message = parsed->at(kMessage).get<std::string>();
    } else {
        // Counts code points while pos moves in bytes, so the cut does not fall inside a
        // character: of 300 two-byte letters the first 200 are kept and pos ends at 400. A shorter
        // body is kept whole.
        std::size_t count = 0, pos = 0;
        while (pos < body.size() && count < 200) {
            unicode::next_code_point(body, pos);
            ++count;
        }
        message = body.substr(0, pos);
    }
    return Error("HTTP " + std::to_string(failure.response.status) + ": " + message);
}

std::vector<std::string> json_model_ids(const json& reply) {
    std::vector<std::string> out;
    if (!reply.is_object()) return out;
    // Points into reply instead of copying the array, so it is valid only as long as reply is.
    const json* list = nullptr;
    if (auto d = reply.find("data"); d != reply.end() && d->is_array())
        list = &*d;
    else if (auto m = reply.find("models"); m != reply.end() && m->is_array())
        list = &*m;
    if (!list) return out;
    for (const auto& item : *list) {
        // Entries that are not objects, or have neither a string "id" nor a string "name", are
        // skipped, so one odd entry does not cost the whole list.
        if (!item.is_object()) continue;
        std::string id;
        if (auto i = item.find("id"); i != item.end() && i->is_string())
            id = i->get<std::string>();
        else if (auto n = item.find("name"); n != item.end() && n->is_string())
            id = n->get<std::string>();
        else
            continue;
        // A view on id, which must outlive it; emplace_back makes the copy that is kept. An id of
        // "models/models/x" ends as "x".
        std::string_view v(id);
        while (v.substr(0, 7) == "models/") v.remove_prefix(7);
        out.emplace_back(v);
    }
    return out;
}

std::vector<std::string> filter_gemini_models(const std::vector<std::string>& sorted) {
    // Matched anywhere in the id, not as whole words, so "exp" also drops every id with
    // "experimental" in it. A new entry needs a check against the ids that should stay.
    static constexpr std::array<std::string_view, 19> kExcluded = {
        "embedding",   "image",         "banana",     "omni",       "tts",
        "audio",       "live",          "transcribe", "robotics",   "computer-use",
        "customtools", "deep-research", "exp",        "learnlm",    "aqa",
        "thinking",    "vision",        "gemma",      "antigravity"};
    // Matches ids that end in a numbered or dated snapshot: "-001", "-05-06", "-09-2025" or
    // "-1219". "gemini-2.5-pro" does not match, as no group of digits stands at its end.
    static const regex::Regex kSnapshot =
        regex::Regex::fixed(R"(-(\d{3}|\d{2}-\d{2}|\d{2}-\d{4}|\d{4})$)");
    std::vector<std::string> out;
    for (const auto& id : sorted) {
        if (id.rfind("gemini-", 0) != 0) continue;
        bool excluded = false;
        for (auto word : kExcluded) excluded = excluded || contains(id, word);
        if (excluded || kSnapshot.is_match(id)) continue;
        // Only a version that can be read and is below 2.5 drops an id: "gemini-2.0-flash" goes,
        // while "gemini-flash-latest" has no version and stays. 2.5 is exact in a float, so
        // version 2.5 itself passes.
        if (auto v = gemini_version(id); v && *v < 2.5f) continue;
        out.push_back(id);
    }
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return compare_llm_model_names(a, b);
    });
    return out;
}

Result<std::vector<std::string>> list_provider_models(const std::filesystem::path& models,
                                                      const Provider& provider,
                                                      const KeyLookup& keys,
                                                      const ApiLimits& limits) {
    // The builtin list comes from the models folder alone, so neither a key nor an address is
    // asked for on this path.
    if (provider.id == "builtin") {
        auto local = list_local_models(models);
        if (local.empty())
            return Error(
                "nie ma jeszcze pobranego modelu. Pobierz go w Katalogu, zakładka „Modele "
                "tekstowe”");
        return local;
    }
    // Checked before the key, so a provider with neither is reported as having no address.
    if (unicode::trim(provider.base_url).empty()) return Error("brak adresu");
    auto key = key_of(keys, provider.id);
    if (provider.needs_key && !key) return Error("brak klucza");

    http::Request req;
    apply_limits(req, limits);
    req.url = without_trailing_slashes(provider.base_url) + "/models";
    if (provider.protocol() == ProviderKind::Anthropic) {
        req.header("x-api-key", key.value_or(""));
        req.header("anthropic-version", kAnthropicVersion);
    } else if (key) {
        req.header("Authorization", "Bearer " + *key);
    }
    key.reset();
    auto r = http::send(req);
    if (!r) return call_error(r);
    auto reply = parse_body(r.response, limits.body_cap);
    if (!reply) return reply.error();

    auto ids = json_model_ids(*reply);
    // std::unique removes only neighbouring duplicates, so the sort must come first.
    // pick_default_model also needs the byte order when it searches the "claude" list from its
    // end.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (provider.id == "gemini") ids = filter_gemini_models(ids);
    return ids;
}

std::optional<std::string> pick_default_model(std::string_view provider_id,
                                              const std::vector<std::string>& models) {
    if (models.empty()) return std::nullopt;
    if (provider_id == "builtin") return models.front();
    if (provider_id == "local") {
        // Only the comparison is in lower case; the id is returned as the server spelled it, since
        // it goes back to that server in the request.
        for (const auto& m : models)
            if (contains(unicode::to_lower(m), "bielik")) return m;
        return models.front();
    }
    if (provider_id == "gemini") {
        // The list arrives in the Gemini order, so the first hit is the lightest family in its
        // newest version. If the list holds only previews and "-latest" names, its first entry is
        // used.
        for (const auto& m : models)
            if (!contains(m, "preview") && !ends_with(m, "-latest")) return m;
        return models.front();
    }
    if (provider_id == "claude") {
        // A haiku model, even a preview, is preferred to any sonnet, because both passes run for
        // one family before the next is tried.
        for (std::string_view family : {"haiku", "sonnet"}) {
            // Read from the end of a byte-sorted list, which favours later names:
            // "claude-haiku-4-5" sorts after "claude-3-5-haiku" because "h" comes after "3".
            for (auto it = models.rbegin(); it != models.rend(); ++it)
                if (contains(*it, family) && !contains(*it, "preview")) return *it;
            for (auto it = models.rbegin(); it != models.rend(); ++it)
                if (contains(*it, family)) return *it;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<float> gemini_version(std::string_view id) {
    // The hyphen after the number is required: "gemini-3-pro" gives 3, "gemini-2.5" alone gives
    // none.
    static const regex::Regex kVersion = regex::Regex::fixed(R"(^gemini-(\d+(?:\.\d+)?)-)");
    auto m = kVersion.find(id);
    if (!m) return std::nullopt;
    std::string text(m->group(1));
    // stof throws when the number does not fit a float; such an id is treated as having no
    // version.
    try {
        std::size_t used = 0;
        float v = std::stof(text, &used);
        // stof follows the C locale. Where the decimal sign is a comma it stops at the dot of
        // "2.5" after one of three characters, and the result is none instead of a wrong 2.
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

bool compare_llm_model_names(std::string_view a, std::string_view b) {
    // The order of the tests matters: a "flash-lite" id also contains "flash", and an id ending in
    // "-latest" goes last whatever its family.
    auto rank = [](std::string_view id) {
        if (ends_with(id, "-latest")) return 3;
        if (contains(id, "flash-lite")) return 0;
        if (contains(id, "flash")) return 1;
        return 2;
    };
    // Rank first, then the newer version, then the name: gemini-2.5-flash-lite, gemini-3-flash,
    // gemini-2.5-flash, gemini-2.5-pro, gemini-flash-latest. Different names never compare equal,
    // so the order does not depend on the input.
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    // An id without a version counts as 0 and follows the versioned ids of its rank.
    float va = gemini_version(a).value_or(0.0f), vb = gemini_version(b).value_or(0.0f);
    if (va != vb) return va > vb;
    return a < b;
}

// Two names that both contain "int8", or both lack it, count as equal, so only a stable sort keeps
// their earlier order.
bool is_int8_variant(std::string_view a, std::string_view b) {
    return contains(a, "int8") && !contains(b, "int8");
}

Result<std::string> run_mode_llm(LocalServer& server, const Provider& provider,
                                 const std::string& model, const std::string& instruction,
                                 const std::string& text, const KeyLookup& keys,
                                 const ApiLimits& limits) {
    if (provider.id != "builtin")
        return chat_complete(provider, model, instruction, text, keys, limits);
    auto local = list_local_models(server.models);
    if (local.empty()) return Error("nie wybrano modelu");
    std::string chosen =
        std::find(local.begin(), local.end(), model) != local.end() ? model : local.front();
    // May block for as long as the model takes to load when no matching server is running.
    auto local_server = ensure_local_server(server, chosen, local_server_threads());
    if (!local_server) return local_server.error();
    // provider is const and belongs to the caller, so the server's address goes into a copy; its
    // id, and with it the protocol, stay the same.
    Provider local_provider = provider;
    local_provider.base_url = local_server->base_url;
    // The server's own key, whatever the key store holds for the provider.
    const KeyLookup own_key = [key = local_server->key](const std::string&) {
        return std::optional<std::string>(key);
    };
    // Uses chosen, not model: the server was started with chosen, which differs when the requested
    // model is not downloaded.
    return chat_complete(local_provider, chosen, instruction, text, own_key, limits);
}

}  // namespace qorv
