/*
 * Builds the download addresses and the built-in item list. Each address is a root, taken from the
 * environment on each call, plus a fixed path; the item builders join those roots with the file
 * names given in the list. An item therefore keeps the roots in force when it was built, and a
 * later change of the environment affects only items built afterwards.
 */
#include "catalog/catalog.h"

#include <cstdlib>

namespace qorv {

NetRoots make_net_roots(std::string_view override_root) {
    // The override stands in for scheme and host alone, and the paths stay as they are. One local
    // server can thus play all the sites and tell requests apart by path. It should carry no slash
    // at the end, since the parts appended here begin with one.
    auto root = [&](std::string_view real) {
        return override_root.empty() ? std::string(real) : std::string(override_root);
    };
    NetRoots r;
    r.catalog_feed_address =
        root("https://raw.githubusercontent.com") + "/qorv/qorv-voice-catalog/main/catalog.json";
    // This root ends in a slash, so the hub paths joined to it must not begin with one.
    r.model_hub_root = root("https://huggingface.co") + "/";
    r.asr_release_folder =
        root("https://github.com") + "/k2-fsa/sherpa-onnx/releases/download/asr-models/";
    r.tts_release_folder =
        root("https://github.com") + "/k2-fsa/sherpa-onnx/releases/download/tts-models/";
    r.llama_releases_root = root("https://github.com") + "/ggml-org/llama.cpp/releases";
    r.releases_root = root("https://github.com") + "/qorv/qorv-voice/releases/";
    r.package_index_root = root("https://pypi.org");
#ifdef _WIN32
    r.cuda_build_archive =
        root("https://github.com") +
        "/k2-fsa/sherpa-onnx/releases/download/v1.13.8/"
        "sherpa-onnx-v1.13.8-cuda-12.x-cudnn-9.x-onnxruntime1.28.2-win-x64-cuda.tar.bz2";
#else
    // The archive differs by platform in more than its ending, so a new engine build means editing
    // both branches.
    r.cuda_build_archive = root("https://github.com") +
                           "/k2-fsa/sherpa-onnx/releases/download/v1.13.8/"
                           "sherpa-onnx-v1.13.8-cuda-12.x-cudnn-9.x-linux-x64-gpu.tar.bz2";
#endif
    return r;
}

NetRoots net_roots() {
    const char* o = std::getenv("QORV_NET_ROOT");
    // An unset variable and an empty one both lead to the real sites.
    return make_net_roots(o ? o : "");
}

std::optional<std::string> net_root_ca() {
    const char* root = std::getenv("QORV_NET_ROOT");
    const char* ca = std::getenv("QORV_NET_ROOT_CA");
    // Both variables must be set and not empty; a certificate without the redirected root yields
    // nothing, so requests to the real sites keep the system's certificates.
    if (!root || !*root || !ca || !*ca) return std::nullopt;
    return std::string(ca);
}

// `hub_path` is the repository, the revision and the file below the hub root. The two closing
// values say that the item is not marked new and has no voice sample.
Item llm_item(std::string id, std::string name, std::string author, std::uint32_t size_mb,
              std::string_view hub_path, std::string note, std::uint32_t quality,
              std::uint32_t speed) {
    return {std::move(id),
            "llm",
            std::move(name),
            std::move(author),
            size_mb,
            net_roots().model_hub_root + std::string(hub_path),
            std::move(note),
            quality,
            speed,
            false,
            ""};
}

// The archive name is passed separately from the id, so the id can stay short: "parakeet-v3"
// stands for a much longer file name.
Item asr_item(std::string id, std::string name, std::string author, std::uint32_t size_mb,
              std::string_view archive, std::string note, std::uint32_t quality,
              std::uint32_t speed) {
    return {std::move(id),
            "asr",
            std::move(name),
            std::move(author),
            size_mb,
            net_roots().asr_release_folder + std::string(archive),
            std::move(note),
            quality,
            speed,
            false,
            ""};
}

Item voice_item(std::string id, std::string name, std::uint32_t size_mb, std::string note,
                std::uint32_t quality) {
    // The id doubles as the archive's name, so renaming a voice's id changes what is downloaded.
    // Address and sample are both worked out before the id is moved into the item, which would
    // leave it unusable here.
    std::string url = net_roots().tts_release_folder + id + ".tar.bz2";
    std::string sample = builtin_voice_sample(id);
    // Author and speed are the same for the built-in voices; only size, note and quality vary.
    return {std::move(id),    "voice",         std::move(name), "Piper", size_mb,
            std::move(url),   std::move(note), quality,         90,      false,
            std::move(sample)};
}

std::string builtin_voice_sample(std::string_view id) {
    constexpr std::string_view prefix = "vits-piper-pl_PL-";
    // substr clamps to the length of the id, so a shorter one simply fails the comparison and gets
    // an empty sample.
    if (id.substr(0, prefix.size()) != prefix) return {};
    std::string r(id.substr(prefix.size()));
    const std::string hub = net_roots().model_hub_root;
    // These voices live in another repository with one flat folder of samples. For
    // "jarvis_wg_glos-medium" the file is "pl_PL-jarvis_wg_glos-medium1.wav"; the 1 belongs to the
    // sample's file name. This case must come before the split below, which would also accept such
    // a name.
    if (r.find("_wg_glos") != std::string::npos)
        return hub + std::string(kPolishVoicesOwner) + "/polish_piper_models/resolve/main/pl_PL-" +
               r + "1.wav";
    // The last dash parts the voice from its quality: "mc_speech-medium" becomes
    // "mc_speech/medium/samples/speaker_0.mp3". Without a dash there is no quality folder to name,
    // so the result is empty.
    auto dash = r.rfind('-');
    if (dash == std::string::npos) return {};
    return hub + std::string(kPiperVoicesOwner) + "/piper-voices/resolve/main/pl/pl_PL/" +
           r.substr(0, dash) + "/" + r.substr(dash + 1) + "/samples/speaker_0.mp3";
}

// Text models come first, then recognisers, then voices. Sizes are in megabytes, and the two
// closing numbers of a model are quality and speed, in that order; a voice gives only its quality.
// Each id should stay unique and, for voices, match the published archive's name.
std::vector<Item> builtin_catalog() {
    return {
        llm_item("bielik-1.5b-v3", "Bielik 1.5B v3", "SpeakLeash", 1740,
                 "speakleash/Bielik-1.5B-v3.0-Instruct-GGUF/resolve/main/"
                 "Bielik-1.5B-v3.0-Instruct.Q8_0.gguf",
                 "Polski model, najmniejszy i najszybszy. Na start do Lekkiego szlifu.", 60, 80),
        llm_item("gemma-4-e2b", "Gemma 4 E2B", "Google", 3180,
                 "unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_K_M.gguf",
                 "Wielojęzyczny, zwykle lepiej trzyma się instrukcji (mail, prompt). Wolniejszy "
                 "od małego Bielika.",
                 72, 50),
        llm_item("bielik-4.5b-v3", "Bielik 4.5B v3", "SpeakLeash", 5180,
                 "speakleash/Bielik-4.5B-v3.0-Instruct-GGUF/resolve/main/"
                 "Bielik-4.5B-v3.0-Instruct.Q8_0.gguf",
                 "Większy Bielik, lepsza polszczyzna. Na laptopie wolny, sensowny na mocniejszym "
                 "PC.",
                 80, 25),
        asr_item("parakeet-v3", "Parakeet v3", "NVIDIA", 487,
                 "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8.tar.bz2",
                 "Polski i 24 inne języki. Szybki nawet na słabszym komputerze, polecany na start.",
                 78, 95),
        asr_item("whisper-turbo", "Whisper turbo", "OpenAI", 564,
                 "sherpa-onnx-whisper-turbo.tar.bz2",
                 "Lepiej łapie angielskie nazwy, ok. 5× wolniejszy na laptopie. Na długich "
                 "nagraniach potrafi się zapętlić.",
                 85, 35),
        asr_item("whisper-large-v3", "Whisper large-v3", "OpenAI", 1068,
                 "sherpa-onnx-whisper-large-v3.tar.bz2",
                 "Najdokładniejszy Whisper, sensowny tylko na mocnym PC.", 90, 15),
        asr_item("omnilingual-300m", "Omnilingual 300M", "Meta", 292,
                 "sherpa-onnx-omnilingual-asr-1600-languages-300M-ctc-v2-int8-2026-02-05.tar.bz2",
                 "1600 języków, mały i szybki. Bez interpunkcji.", 60, 90),
        asr_item("omnilingual-1b", "Omnilingual 1B", "Meta", 787,
                 "sherpa-onnx-omnilingual-asr-1600-languages-1B-ctc-v2-int8-2026-02-05.tar.bz2",
                 "Większa wersja, dokładniejsza. Bez interpunkcji.", 72, 60),
        voice_item("vits-piper-pl_PL-bass-high", "Bass (wysoka jakość)", 116,
                   "Męski, najwyższa jakość z polskich głosów Piper. Trochę wolniejszy start.", 90),
        voice_item("vits-piper-pl_PL-darkman-medium", "Darkman", 67, "Męski, niski.", 75),
        voice_item("vits-piper-pl_PL-mc_speech-medium", "MC Speech", 67, "Męski, wyraźny.", 75),
        voice_item("vits-piper-pl_PL-gosia-medium", "Gosia", 67, "Żeński.", 65),
        voice_item("vits-piper-pl_PL-jarvis_wg_glos-medium", "Jarvis", 67, "Męski, spokojny.", 80),
        voice_item("vits-piper-pl_PL-justyna_wg_glos-medium", "Justyna", 67, "Żeński, ciepły.", 70),
        voice_item("vits-piper-pl_PL-meski_wg_glos-medium", "Męski", 67, "Męski, neutralny.", 70),
        voice_item("vits-piper-pl_PL-zenski_wg_glos-medium", "Żeński", 67, "Żeński, neutralny.",
                   70),
    };
}

}  // namespace qorv
