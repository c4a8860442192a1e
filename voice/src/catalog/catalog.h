#pragma once
// The catalog of downloadable speech models, voices and text models: the record, the built-in
// list used when the remote feed cannot be had, and the address roots of every download.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

struct Item {
    std::string id;
    std::string kind;  // "asr", "voice" or "llm"
    std::string name;
    std::string author;
    std::uint32_t size_mb = 0;
    std::string url;
    std::string note;
    std::uint32_t quality = 0;
    std::uint32_t speed = 0;
    bool is_new = false;  // the feed's key "new"
    std::string sample;   // voice sample address, empty when there is none

    bool operator==(const Item&) const = default;
};

// Scheme and host of every outside address, in one place. The defaults are the real sites; a
// test sets QORV_NET_ROOT (e.g. "http://127.0.0.1:8123") to send every request to a local server.
struct NetRoots {
    std::string catalog_feed_address;  // ... "/main/catalog.json"
    std::string model_hub_root;        // scheme, host and a slash
    std::string asr_release_folder;    // ... "/asr-models/"
    std::string tts_release_folder;    // ... "/tts-models/"
    std::string llama_releases_root;   // ... "ggml-org/llama.cpp/releases"
    std::string releases_root;         // the maker's release site, ending in "/releases/"
    std::string package_index_root;    // the public Python package index (JSON API)
    std::string cuda_build_archive;    // the engine's CUDA build for this platform
};
// Read afresh on each call (cheap), so a test can point it at its server.
NetRoots net_roots();
NetRoots make_net_roots(std::string_view override_root);
// While QORV_NET_ROOT is set, QORV_NET_ROOT_CA may name the certificate (PEM) that the test's
// HTTPS server is trusted by, in place of the system's; without QORV_NET_ROOT it is ignored.
std::optional<std::string> net_root_ca();

// Owner accounts of the two voice-sample repositories on the model hub.
inline constexpr std::string_view kPolishVoicesOwner = "qorv-voices";
inline constexpr std::string_view kPiperVoicesOwner = "rhasspy";

Item llm_item(std::string id, std::string name, std::string author, std::uint32_t size_mb,
              std::string_view hub_path, std::string note, std::uint32_t quality,
              std::uint32_t speed);
Item asr_item(std::string id, std::string name, std::string author, std::uint32_t size_mb,
              std::string_view archive, std::string note, std::uint32_t quality,
              std::uint32_t speed);
Item voice_item(std::string id, std::string name, std::uint32_t size_mb, std::string note,
                std::uint32_t quality);

// Sample address of a built-in voice by its id; empty when the id has no sample.
std::string builtin_voice_sample(std::string_view id);

// The sixteen built-in items, in catalog order.
std::vector<Item> builtin_catalog();

}  // namespace qorv
