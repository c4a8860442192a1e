#pragma once
// The voice-activity model's file: where it comes from, whether it must be fetched, and the
// download thread that fetches it at start, beside the program's other downloads.
#include <filesystem>
#include <functional>
#include <string>

#include "error.h"

namespace qorv {

// Path below the public release-download host of the speech engine project.
inline constexpr const char* kVadModelPath =
    "/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx";
std::string vad_model_url();

// Downloads `url` to `target` (through a ".part" file); an error on failure.
using DownloadFile =
    std::function<Status(const std::string& url, const std::filesystem::path& target)>;

// Body of the download thread of the voice-activity model: failures are only logged. The
// first form uses the program's resumable download.
void vad_download_thread(const std::filesystem::path& vad_model_path);
void vad_download_thread(const std::filesystem::path& vad_model_path, const DownloadFile& download);

// The model must be fetched when its path is no regular file and the program is not offline.
bool vad_download_needed(const std::filesystem::path& vad_model_path, bool offline);

}  // namespace qorv
