#pragma once
// The engine libraries carried inside the program, written out at start, and the choice of
// the folder they are loaded from (the processor build or the GPU pack).
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace qorv {

struct EmbeddedLibrary {
    const char* name;                     // file name in the native folder
    std::span<const unsigned char> data;  // bytes linked into the program
    std::size_t expected_size;            // size the build recorded; a mismatch means truncation
};

// The libraries linked into this program, in write-out order.
std::span<const EmbeddedLibrary> embedded_libraries();

struct WriteOutReport {
    std::size_t files_written = 0;
    std::size_t bytes_written = 0;
    bool ok = true;
    std::string problem;  // the failure in the user's words ("brak miejsca na dysku, …"), or empty
};

// Writes each library whose file is not a plain file holding exactly its bytes (compared whole,
// so a changed file of the right size is written again): a temporary ".new" name, then a rename.
// Stops at the first failure with one error record, leaving no temporary; never throws.
WriteOutReport write_engine_libraries(const std::filesystem::path& native_folder,
                                      std::span<const EmbeddedLibrary> libs);

struct NativeChoice {
    bool cuda_active = false;
    std::filesystem::path native_folder;
};

// The GPU pack's marker, written when its install ends ("ok"), and the one that takes its place
// when its libraries were found changed since and were not loaded.
inline constexpr const char* kGpuPackMarker = ".complete";
inline constexpr const char* kGpuPackChangedMarker = ".changed";

// The GPU pack counts when its folder holds ".complete" and the engine library.
bool cuda_runtime_ready(const std::filesystem::path& base);
// Its libraries were found changed since their install: the settings page says so until a new
// "Pobierz" has put them right.
bool gpu_pack_changed(const std::filesystem::path& base);

// GPU recognition on and the pack complete: the CUDA folder, once every file in it is as it was
// installed; otherwise the processor folder (a changed pack loses its marker and is not loaded).
// On Windows the CUDA folder also goes in front of PATH; here libraries load by full path.
NativeChoice prepare_cuda(bool gpu_asr, const std::filesystem::path& base);

// The Windows PATH with `folder` put first: entries split at semicolons outside double quotes,
// quotes dropped, empty entries kept, entries holding a semicolon quoted again.
std::wstring path_with_folder_first(const std::wstring& folder, const wchar_t* current);

}  // namespace qorv
