#include "app/native_libs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/installed_code.h"
#include "engine/library.h"
#include "log.h"
#include "net/failure_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qorv {
namespace fs = std::filesystem;

namespace {

// Whether `p` is a plain file (no link) holding exactly `data`: a library changed on the disk,
// even one of the same size, is written again.
bool holds(const fs::path& p, std::span<const unsigned char> data) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || fs::file_size(p, ec) != data.size() ||
        ec)
        return false;
    std::ifstream in(p, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min(chunk.size(), data.size() - at);
        if (!in.read(chunk.data(), static_cast<std::streamsize>(n)) ||
            std::memcmp(chunk.data(), data.data() + at, n) != 0)
            return false;
        at += n;
    }
    return true;
}

}  // namespace

WriteOutReport write_engine_libraries(const fs::path& folder,
                                      std::span<const EmbeddedLibrary> libs) {
    WriteOutReport report;
    auto fail = [&](const std::string& why, const std::error_code& cause) {
        qlog::error("qorv_voice", "unpacking libraries to {}: {}", folder.string(), why);
        report.ok = false;
        report.problem = disk_failure_text(cause);
        return report;
    };
    // The first thing a start makes: in a portable or installed copy the data folder comes with it.
    if (const std::error_code ec = create_private_directories(folder))
        return fail(ec.message(), ec);
    for (const auto& lib : libs) {
        if (lib.data.size() != lib.expected_size || lib.data.empty()) {
            qlog::error("qorv_voice",
                        "unpacking libraries to {}: embedded {} is truncated ({} of {} bytes)",
                        folder.string(), lib.name, lib.data.size(), lib.expected_size);
            report.ok = false;
            report.problem = "program jest uszkodzony, pobierz go ponownie";
            return report;
        }
        fs::path target = folder / lib.name;
        if (holds(target, lib.data)) continue;
        // Written whole under "<name>.new" and renamed: a failed write (a full disk) leaves no
        // part of a library behind, and a folder in the way makes the rename fail.
        const std::string_view bytes(reinterpret_cast<const char*>(lib.data.data()),
                                     lib.data.size());
        const IoResult written = write_file_atomic(target, bytes, FileAccess::Shared, ".new");
        if (!written) return fail(written.error, written.cause);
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
        if (entries[i].find(L';') != std::wstring::npos)
            out += L'"' + entries[i] + L'"';
        else
            out += entries[i];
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
