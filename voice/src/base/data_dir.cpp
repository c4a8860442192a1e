/*
 * Derives the program's folders from where its executable lies, then builds the fixed paths below
 * them and lists what they hold. resolve_data_dir settles the run mode and base folder once per
 * process; data_dir and base_dir read that stored pair. The path builders only join names and
 * touch no disk, so a returned folder may not exist yet. Listings go through walk_dir_entries,
 * which turns a missing folder into an empty list, so the searches built on it simply find
 * nothing. Catalog ids become folders through item_folder, which checks them before joining.
 */
#include "base/data_dir.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "ascii.h"
#include "platform/known_folders.h"
#include "base/file_io.h"
#include "unicode.h"

namespace qorv {
namespace {

#ifdef _WIN32
// Folder name below native/; cuda_dir adds "-cuda" to it for a sibling folder.
constexpr const char* kNativePlatform = "win-x64";
constexpr const char* kLlamaServerFile = "llama-server.exe";
#else
constexpr const char* kNativePlatform = "linux-x64";
constexpr const char* kLlamaServerFile = "llama-server";
#endif

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// An installed.txt beside the program wins over a source tree, and portable is what remains when
// neither is found. With no program path the folder is empty, so the marker and the portable
// folder are relative to the working directory.
DataRoot resolve_run_mode(const std::optional<fs::path>& program,
                          const std::optional<fs::path>& local_app_data) {
    fs::path folder = program ? program->parent_path() : fs::path();
    if (is_regular(folder / "installed.txt")) {
        fs::path base = local_app_data ? *local_app_data / "QORV Voice" : folder / "QORV Voice";
        return {RunMode::Installed, base};
    }
    // Climbs from the program's folder. For /src/app/target/release/voice it tries "release", then
    // "target", whose parent /src/app holds the manifest and becomes the base folder. A "target"
    // without the manifest beside it does not stop the climb.
    for (fs::path f = folder; !f.empty(); f = f.parent_path()) {
        fs::path parent = f.parent_path();
        if (f.filename() == "target" && !parent.empty() && parent != f &&
            is_regular(parent / kBuildManifest))
            return {RunMode::Development, parent};
        // The parent of a root folder is the root itself, so without this the loop would never
        // end; a relative path ends by becoming empty.
        if (parent == f) break;
    }
    return {RunMode::Portable, folder / "QORV Voice data"};
}

fs::path data_dir_for(const DataRoot& root, const std::optional<fs::path>& roaming_app_data) {
    if (root.mode != RunMode::Development) return root.base_dir;
    return roaming_app_data.value_or(fs::path(".")) / "pl.qorv.voice";
}

// The static is initialised on the first call, even when several threads arrive together, and the
// reference stays valid until the process exits.
const DataRoot& resolve_data_dir() {
    static const DataRoot root =
        resolve_run_mode(platform::program_path(), platform::local_app_data());
    return root;
}

fs::path data_dir() { return data_dir_for(resolve_data_dir(), platform::roaming_app_data()); }

fs::path base_dir() { return resolve_data_dir().base_dir; }

void migrate_old_files(const DataRoot& root, const fs::path& data,
                       const std::optional<fs::path>& roaming_app_data) {
    if (root.mode == RunMode::Development) return;
    // Settings already in the new folder mean it is in use, so nothing there is overwritten by
    // older files.
    if (is_regular(settings_file(data))) return;
    fs::path old = roaming_app_data.value_or(fs::path(".")) / "pl.qorv.voice";
    if (!is_regular(settings_file(old))) return;
    // Copies of the user's own files: readable by the user alone, written whole.
    auto copy = [](const fs::path& from, const fs::path& to) {
        const FileRead read = read_whole_file(from);
        if (read.ok) (void)write_file_atomic(to, read.bytes);
    };
    (void)create_private_directories(data);
    copy(settings_file(old), settings_file(data));
    copy(history_file(old), history_file(data));
    std::error_code ec;
    // Opened only to learn whether the old folder can be listed; if not, no empty recordings
    // folder is made in the new place.
    fs::directory_iterator it(recordings_dir(old), ec);
    if (ec) return;
    (void)create_private_directories(recordings_dir(data));
    // A subfolder among the entries fails to read as a file and is passed over, so only the top
    // level is copied.
    for (const auto& e : walk_dir_entries(recordings_dir(old)))
        copy(e.path(), recordings_dir(data) / e.path().filename());
}

fs::path settings_file(const fs::path& data) { return data / "settings.json"; }
fs::path history_file(const fs::path& data) { return data / "history.json"; }
fs::path recordings_dir(const fs::path& data) { return data / "nagrania"; }
fs::path update_dir(const fs::path& data) { return data / "aktualizacja"; }
fs::path native_dir(const fs::path& base) { return base / "native" / kNativePlatform; }
fs::path cuda_dir(const fs::path& base) {
    // The std::string is needed because two C strings cannot be joined with +.
    return base / "native" / (std::string(kNativePlatform) + "-cuda");
}
fs::path models_folder(const fs::path& base) { return base / "models"; }
fs::path vad_model_file(const fs::path& models) { return models / "vad" / "silero_vad.onnx"; }
fs::path llm_server_log(const fs::path& models) { return models / "llm" / "server.log"; }
fs::path download_staging_dir(const fs::path& models) { return models / ".pobieranie"; }

// Joins the id as given; item_folder is the variant that checks it first. A kind other than "asr"
// or "llm" lands straight in the models folder.
fs::path model_kind_dir(const fs::path& models, std::string_view kind, std::string_view id) {
    if (kind == "asr") return models / "asr" / fs::path(std::string(id));
    if (kind == "llm") return models / "llm" / fs::path(std::string(id));
    return models / fs::path(std::string(id));
}

// The order decides which problem is reported: "..", for example, is NotPlain, not Reserved, and
// the empty check must come before front(). The length is counted in bytes, so 128 passes and 129
// is TooLong.
ItemIdProblem item_id_problem(std::string_view id) {
    if (id.empty()) return ItemIdProblem::Empty;
    if (!is_plain_file_name(id)) return ItemIdProblem::NotPlain;
    if (id.size() > kMaxItemIdBytes) return ItemIdProblem::TooLong;
    if (id.front() == '.') return ItemIdProblem::Reserved;
    // Upper then lower case, code point by code point: a folder system that ignores letter case
    // takes "ASR", and "aſr" (a long s), for "asr".
    std::string folded;
    for (auto [offset, cp] : unicode::code_points(id))
        unicode::append_utf8(folded, unicode::to_lower(unicode::to_upper(cp)));
    for (std::string_view name : {"asr", "llm", "vad", "runtime", "server.log"})
        if (folded == name) return ItemIdProblem::Reserved;
    return ItemIdProblem::None;
}

std::optional<fs::path> item_folder(const fs::path& models, std::string_view kind,
                                    std::string_view id) {
    if (item_id_problem(id) != ItemIdProblem::None) return std::nullopt;
    return model_kind_dir(models, kind, id);
}

// "a.tar.gz" gives "gz", while ".gguf" and "name" give an empty string. Letter case is kept, so
// callers comparing with "wav" or "gguf" do not match "WAV".
std::string file_extension(const fs::path& p) {
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::optional<fs::path> llm_model_path(const fs::path& models, std::string_view name) {
    for (const auto& e : walk_dir_entries(models / "llm" / fs::path(std::string(name))))
        if (file_extension(e.path()) == "gguf") return e.path();
    return std::nullopt;
}

// Looks in the folder itself before going deeper, then takes subfolders one by one in listing
// order. Depth 3 covers the folder and three levels below it; the limit also ends the search when
// a linked folder leads back to one above it.
std::optional<fs::path> find_llama_server(const fs::path& dir, int depth) {
    auto direct = dir / kLlamaServerFile;
    if (is_regular(direct)) return direct;
    if (depth <= 0) return std::nullopt;
    for (const auto& e : walk_dir_entries(dir)) {
        std::error_code ec;
        if (e.is_directory(ec))
            if (auto found = find_llama_server(e.path(), depth - 1)) return found;
    }
    return std::nullopt;
}

fs::path llm_runtime_folder(const fs::path& models) { return models / "llm" / "runtime"; }

std::optional<fs::path> llm_runtime_dir(const fs::path& models) {
    return find_llama_server(llm_runtime_folder(models), 3);
}

// Collects with increment(ec) because a range-for over the iterator would throw on a read error.
// An error midway ends the list but keeps the entries gathered so far.
std::vector<fs::directory_entry> walk_dir_entries(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    while (!ec && it != end) {
        out.push_back(*it);
        it.increment(ec);
    }
    return out;
}

// Returns bare folder names, not paths; plain files and entries whose status cannot be read are
// left out.
std::vector<std::string> list_runtime_entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : walk_dir_entries(dir)) {
        std::error_code ec;
        auto st = fs::status(e.path(), ec);  // follows links
        if (ec || !fs::is_directory(st)) continue;
        out.push_back(e.path().filename().string());
    }
    return out;
}

bool is_wav_entry(const fs::path& p) { return file_extension(p) == "wav"; }

std::vector<fs::path> wav_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : walk_dir_entries(dir))
        if (is_wav_entry(e.path())) out.push_back(e.path());
    return out;
}

// Only the file name is lowered, so pattern and suffix must be given in lower case: "encoder" and
// ".onnx" match "Tiny-Encoder.ONNX". Folder names in the path play no part, and the input order is
// kept.
std::vector<fs::path> find_model_file(const std::vector<fs::path>& paths, std::string_view pattern,
                                      std::string_view suffix) {
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        const std::string name = ascii::to_lower(p.filename().string());
        // The size test comes first because the subtraction is unsigned: a 1-byte name less a
        // 5-byte suffix would wrap to a huge offset and make compare throw.
        bool ends = name.size() >= suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (ends && name.find(pattern) != std::string::npos) out.push_back(p);
    }
    return out;
}

}  // namespace qorv
