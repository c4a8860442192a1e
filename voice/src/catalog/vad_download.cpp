/*
 * Fetches the voice-activity model to its path, with the download step passed in so that another
 * can stand in for it.
 */
#include "catalog/vad_download.h"

#include <system_error>

#include "catalog/catalog.h"
#include "log.h"
#include "net/download.h"

namespace qorv {

namespace fs = std::filesystem;

bool vad_download_needed(const fs::path& vad_model_path, bool offline) {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    if (fs::is_regular_file(vad_model_path, ec)) return false;  // follows links
    return !offline;
}

void vad_download_thread(const fs::path& vad_model_path, const DownloadFile& download) {
    std::error_code ec;
    // The result is not looked at; only the download's own status decides what is logged.
    fs::create_directories(vad_model_path.parent_path(), ec);
    auto st = download(vad_model_url(), vad_model_path);
    if (!st) qlog::warn("qorv_voice", "vad model: {}", st.error().chain());
}

std::string vad_model_url() { return net_roots().asr_release_folder + "silero_vad.onnx"; }

void vad_download_thread(const fs::path& vad_model_path) {
    vad_download_thread(vad_model_path, [](const std::string& url, const fs::path& target) {
        return download_file(url, target, 2, {}, {});
    });
}

}  // namespace qorv
