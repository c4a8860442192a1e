#pragma once
// Makes one catalog item usable: archives are downloaded with resume into the staging folder,
// unpacked and moved into the item's folder; a text model is one ".gguf" file, and before the
// first one the local server engine is fetched.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "net/download.h"
#include "error.h"

namespace qorv {

// Returns the item's install folder. An id that could reach a folder other than the item's own
// (see item_id_problem) is refused before anything is touched. The staging folder is removed
// again when nothing is left in it. `unpacking` runs once an archive's download has ended, as
// its unpack begins. An unpack that fails (a full disk among its causes) leaves nothing of
// itself, and a folder installed before stays as it was until the new one is whole.
Result<std::filesystem::path> install_catalog_item(const std::filesystem::path& models,
                                                   const Item& item, const DownloadHooks& hooks,
                                                   const std::function<void()>& unpacking = {});
Result<std::filesystem::path> install_catalog_item(const std::filesystem::path& models,
                                                   const Item& item,
                                                   const DownloadProgress& progress,
                                                   const DownloadCancelled& cancelled);

// Removes the item's folder with everything in it; an id that could reach any other folder
// removes nothing. What cannot be removed stays, the rest goes, and the first refusal is the
// error.
Status remove_catalog_item(const std::filesystem::path& models, const Item& item);

// The partial download that the next install of the item resumes, whether or not it exists.
std::filesystem::path resumable_download(const std::filesystem::path& models, const Item& item);
// It exists and holds bytes: the item's download button says it goes on.
bool has_resumable_download(const std::filesystem::path& models, const Item& item);

inline constexpr std::string_view kFallbackLlamaTag = "b12110";
inline constexpr const char* kBadItemIdText = "ten model ma w katalogu niedozwoloną nazwę";

// The release tag from the body of "nightly-tag.txt"; the fallback tag when it is not "b" and
// digits, shorter than 12 bytes.
std::string llama_tag_from_body(std::string_view body);

// Address of the engine archive of a release for this platform.
std::string llama_engine_address(const std::string& releases_root, const std::string& tag);

// The name a text model is stored under: the text after the last "/" of its address, or
// "model.gguf" when that is empty or not one plain file name.
std::string model_file_name(std::string_view url);

// A voice folder counts when it holds its model (a file with the extension "onnx") and
// "tokens.txt", or a file whose name ends with it.
bool voice_installed(const std::filesystem::path& folder);

// Whether a catalog item's files are in the models folder: a complete speech model, a ".gguf"
// text model, or a voice.
bool is_model_installed(const std::filesystem::path& models, const Item& item);

}  // namespace qorv
