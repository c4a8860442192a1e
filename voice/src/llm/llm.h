#pragma once
// Language-model post-editing: one chat request per dictation in the OpenAI-compatible or the
// Anthropic protocol, the providers' model lists with the default-model rules, and the route of a
// mode through the built-in local server or straight to its provider.
//
// API keys come from a lookup the caller hands in (the credential store in the program). A key
// travels only in a request header: never in an address, an error text or a log line.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "net/http.h"
#include "records/settings.h"

namespace qorv {

struct LocalServer;

// The stored API key of a provider id; none when there is none or it is empty.
using KeyLookup = std::function<std::optional<std::string>(const std::string& provider_id)>;

// Limits of chat requests and model lists.
struct ApiLimits {
    std::chrono::milliseconds connect{8000};
    std::chrono::milliseconds total{60000};
    std::size_t body_cap = 16u * 1024 * 1024;
};

// The exact body of one chat request: compact JSON, members in ascending key order.
std::string chat_request_body(ProviderKind kind, const std::string& model,
                              const std::string& instruction, const std::string& text);

// The whole request: address, headers and body.
http::Request chat_http_request(const Provider& provider, const std::string& model,
                                const std::string& instruction, const std::string& text,
                                const std::optional<std::string>& key,
                                const ApiLimits& limits = {});

// The answer text of a parsed reply: "/choices/0/message/content", or the concatenated text blocks
// of an Anthropic "content" array. Not trimmed; empty when there is none.
std::string chat_answer(ProviderKind kind, const nlohmann::json& reply);

// Sends one instruction and one text to the provider and returns the trimmed answer.
Result<std::string> chat_complete(const Provider& provider, const std::string& model,
                                  const std::string& instruction, const std::string& text,
                                  const KeyLookup& keys, const ApiLimits& limits = {});

// An answer with status 200 that is no JSON (an HTML page of a proxy, an empty body).
inline constexpr const char* kNotJsonText =
    "odpowiedź serwera nie jest w oczekiwanym formacie, spróbuj później";

// The error of a failed HTTP call: the client's own description for transport failures, else
// "HTTP <status>: " and the body's "/error/message" or its first 200 characters.
Error http_error_message(const http::Result& failure);

// The ids of a model-list reply: its "data" array, else its "models" array; each object's "id",
// else its "name"; every leading "models/" removed.
std::vector<std::string> json_model_ids(const nlohmann::json& reply);

// The model ids a provider offers (for "builtin" the downloaded local models), sorted by bytes
// without duplicates, and for "gemini" filtered and put in the Gemini order.
Result<std::vector<std::string>> list_provider_models(const std::filesystem::path& models,
                                                      const Provider& provider,
                                                      const KeyLookup& keys,
                                                      const ApiLimits& limits = {});

// The Gemini filter and order over a sorted list.
std::vector<std::string> filter_gemini_models(const std::vector<std::string>& sorted);

// The default model of a provider id among `models`; none for providers without a rule.
std::optional<std::string> pick_default_model(std::string_view provider_id,
                                              const std::vector<std::string>& models);

// Whether `a` comes before `b` in the Gemini order.
bool compare_llm_model_names(std::string_view a, std::string_view b);

// The version in "gemini-<version>-...", e.g. 2.5 for "gemini-2.5-pro".
std::optional<float> gemini_version(std::string_view id);

// Speech-model scan order: `a` before `b` exactly when only `a`'s name contains "int8".
bool is_int8_variant(std::string_view a, std::string_view b);

// The single entry of post-editing: for "builtin" through the local server (the requested model
// when downloaded, else the first local one), otherwise straight to the provider.
Result<std::string> run_mode_llm(LocalServer& server, const Provider& provider,
                                 const std::string& model, const std::string& instruction,
                                 const std::string& text, const KeyLookup& keys,
                                 const ApiLimits& limits = {});

}  // namespace qorv
