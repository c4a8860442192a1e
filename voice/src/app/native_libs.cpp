#include "app/native_libs.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/installed_code.h"
#include "engine/library.h"
#include "log.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qorv {
namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& p, std::span<const unsigned char> data, std::string& err) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) {
        err = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        err = std::error_code(errno ? errno : EIO, std::generic_category()).message();
        return false;
    }
    return true;
}

}  // namespace

WriteOutReport write_engine_libraries(const fs::path& folder,
                                      std::span<const EmbeddedLibrary> libs) {
    WriteOutReport report;
    auto fail = [&](const std::string& why) {
        qlog::error("qorv_voice", "unpacking libraries to {}: {}", folder.string(), why);
        report.ok = false;
        return report;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    for (const auto& lib : libs) {
        if (lib.data.size() != lib.expected_size || lib.data.empty())
            return fail(std::string("embedded ") + lib.name + " is truncated (" +
                        std::to_string(lib.data.size()) + " of " +
                        std::to_string(lib.expected_size) + " bytes)");
        fs::path target = folder / lib.name;
        std::error_code sec;
        auto size = fs::file_size(target, sec);
        if (!sec && size == lib.data.size()) continue;
        fs::path tmp = folder / (std::string(lib.name) + ".new");
        std::string err;
        if (!write_file(tmp, lib.data, err)) return fail(err);
        std::error_code rec;
        // A file delete: a folder in the way stays, and the rename below reports it.
        if (!fs::is_directory(fs::symlink_status(target, rec))) fs::remove(target, rec);
        fs::rename(tmp, target, rec);
        if (rec) return fail(rec.message());
        report.files_written++;
        report.bytes_written += lib.data.size();
    }
    return report;
}

bool cuda_runtime_ready(const fs::path& base) {
    std::error_code ec;
    fs::path dir = cuda_dir(base);
    return fs::is_regular_file(dir / kGpuPackMarker, ec) &&
           fs::is_regular_file(dir / engine::kSherpaFile, ec);
}

bool gpu_pack_changed(const fs::path& base) {
    std::error_code ec;
    return fs::exists(cuda_dir(base) / kGpuPackChangedMarker, ec);
}

namespace {

// No digest is published for the engine's CUDA build: its libraries are loaded only as they
// were installed. A pack that is not is left unloaded and waits for a new "Pobierz".
bool gpu_pack_intact(const fs::path& base) {
    const fs::path dir = cuda_dir(base);
    auto intact = check_installed_files(dir);
    if (intact) return true;
    qlog::error("qorv_voice", "GPU pack not loaded: {}", intact.error().chain());
    if (auto noted = write_file_atomic(dir / kGpuPackChangedMarker, intact.error().chain() + "\n");
        !noted)
        qlog::warn("qorv_voice", "GPU pack: {}", noted.error);
    std::error_code ec;
    fs::remove(dir / kGpuPackMarker, ec);
    return false;
}

}  // namespace

std::wstring path_with_folder_first(const std::wstring& folder, const wchar_t* current) {
    std::vector<std::wstring> entries{folder};
    std::wstring cur = current ? current : L"";
    std::wstring entry;
    bool quoted = false;
    for (wchar_t c : cur) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    entries.push_back(entry);
    std::wstring out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out += L';';
        if (entries[i].find(L';') != std::wstring::npos) out += L'"' + entries[i] + L'"';
        else out += entries[i];
    }
    return out;
}

NativeChoice prepare_cuda(bool gpu_asr, const fs::path& base) {
    if (!gpu_asr || !cuda_runtime_ready(base) || !gpu_pack_intact(base))
        return {false, native_dir(base)};
#ifdef _WIN32
    const wchar_t* cur = _wgetenv(L"PATH");
    std::wstring next = path_with_folder_first(cuda_dir(base).wstring(), cur);
    if (!SetEnvironmentVariableW(L"PATH", next.c_str())) return {false, native_dir(base)};
    _wputenv_s(L"PATH", next.c_str());
#endif
    return {true, cuda_dir(base)};
}

}  // namespace qorv
