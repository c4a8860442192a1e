#pragma once
// Where the program keeps its files: the run mode, base_dir (engine libraries and models) and
// data_dir (settings, history, recordings), the fixed sub-paths and small folder listings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

namespace fs = std::filesystem;

enum class RunMode : std::uint8_t { Development = 0, Installed = 1, Portable = 2 };

struct DataRoot {
    RunMode mode;
    fs::path base_dir;
};

// File that marks the root of the source tree for the development run mode.
inline constexpr const char* kBuildManifest = "CMakeLists.txt";

// Decides the run mode from the program's path; pure, so tests can give it temporary trees.
DataRoot resolve_run_mode(const std::optional<fs::path>& program,
                          const std::optional<fs::path>& local_app_data);

// The data folder for a resolved root: base_dir, except in development, where it is the
// per-user folder below the roaming application data ("." when that is unknown).
fs::path data_dir_for(const DataRoot& root, const std::optional<fs::path>& roaming_app_data);

// Once per process; every later call returns the same pair.
const DataRoot& resolve_data_dir();
fs::path data_dir();
fs::path base_dir();

// One-time copy of settings, history and recordings from the old per-user folder into a new
// installed or portable data folder. Every failure is skipped.
void migrate_old_files(const DataRoot& root, const fs::path& data,
                       const std::optional<fs::path>& roaming_app_data);

// Fixed paths.
fs::path settings_file(const fs::path& data);
fs::path history_file(const fs::path& data);
fs::path recordings_dir(const fs::path& data);
fs::path update_dir(const fs::path& data);
fs::path native_dir(const fs::path& base);
fs::path cuda_dir(const fs::path& base);
fs::path models_folder(const fs::path& base);
fs::path vad_model_file(const fs::path& models);
fs::path llm_server_log(const fs::path& models);
fs::path download_staging_dir(const fs::path& models);

// Folder of a catalog item by its kind ("asr", "llm", anything else).
fs::path model_kind_dir(const fs::path& models, std::string_view kind, std::string_view id);

// Why a catalog id cannot name an item's folder and staging files.
enum class ItemIdProblem { None, Empty, NotPlain, Reserved, TooLong };
// Ids are at most this long: with the staging suffixes every name stays far below the file
// systems' 255.
inline constexpr std::size_t kMaxItemIdBytes = 128;
// A voice lies straight in models/, beside the folders of the program's own: an id that names
// one of those ("asr", "llm", "vad", "runtime", "server.log", in any letter case, or any name
// starting with ".", the staging folder's among them) would install into it or delete it.
ItemIdProblem item_id_problem(std::string_view id);
// The item's own folder; none for an id that could reach anything else.
std::optional<fs::path> item_folder(const fs::path& models, std::string_view kind,
                                    std::string_view id);

// First "*.gguf" file (exact lower-case extension) in models/llm/<name>, in listing order.
std::optional<fs::path> llm_model_path(const fs::path& models, std::string_view name);

// models/llm/runtime, where the local server's engine is unpacked.
fs::path llm_runtime_folder(const fs::path& models);
// The local server program in models/llm/runtime, at most `depth` folder levels below it.
std::optional<fs::path> find_llama_server(const fs::path& dir, int depth);
std::optional<fs::path> llm_runtime_dir(const fs::path& models);

// Folder listings, in listing order; unreadable entries are skipped.
std::vector<fs::directory_entry> walk_dir_entries(const fs::path& dir);
std::vector<std::string> list_runtime_entries(const fs::path& dir);
bool is_wav_entry(const fs::path& p);
std::vector<fs::path> wav_entries(const fs::path& dir);
std::vector<fs::path> find_model_file(const std::vector<fs::path>& paths, std::string_view pattern,
                                      std::string_view suffix);

// Extension as the program means it: the text after the last dot, unless that dot starts the name.
std::string file_extension(const fs::path& p);

}  // namespace qorv
