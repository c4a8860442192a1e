#include "update/gpu_pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <system_error>

#include "net/failure_text.h"

namespace qorv {
namespace fs = std::filesystem;

std::string gpu_package_short_name(std::string_view p) {
    if (p.starts_with("nvidia-")) p.remove_prefix(7);
    if (p.ends_with("-cu12")) p.remove_suffix(5);
    return std::string(p);
}

std::vector<std::uint64_t> split_version_numbers(std::string_view v) {
    std::vector<std::uint64_t> out;
    for (;;) {
        auto dot = v.find('.');
        std::string_view piece = v.substr(0, dot);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        out.push_back(!piece.empty() && ec == std::errc() && end == piece.data() + piece.size() ? n : 0);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return out;
}

std::vector<std::string> versions_newest_first(std::vector<std::string> versions) {
    std::stable_sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
        auto x = split_version_numbers(a), y = split_version_numbers(b);
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (x[i] != y[i]) return x[i] > y[i];
        return x.size() > y.size();
    });
    return versions;
}

bool wheel_fits_platform(std::string_view f) {
#ifdef _WIN32
    return f.ends_with("win_amd64.whl");
#else
    return f.ends_with(".whl") && f.find("manylinux") != std::string_view::npos &&
           f.ends_with("x86_64.whl");
#endif
}

Result<WheelChoice> pick_runtime_wheel(const nlohmann::json& answer, std::string_view package) {
    const std::string pkg(package);
    if (!answer.is_object() || !answer.contains("releases") || !answer["releases"].is_object())
        return Error("PyPI " + pkg + ": no releases")
            .context("indeks pakietów nie podał wersji " + pkg + ", spróbuj później");
    const auto& releases = answer["releases"];
    std::vector<std::string> versions;
    for (auto it = releases.begin(); it != releases.end(); ++it) versions.push_back(it.key());
    for (const auto& v : versions_newest_first(versions)) {
        const auto& files = releases[v];
        if (!files.is_array()) continue;
        for (const auto& f : files) {
            if (!f.is_object()) continue;
            auto name = f.find("filename");
            if (name == f.end() || !name->is_string() || !wheel_fits_platform(name->get<std::string>()))
                continue;
            auto yanked = f.find("yanked");
            if (yanked != f.end() && yanked->is_boolean() && yanked->get<bool>()) continue;
            WheelChoice c;
            if (auto u = f.find("url"); u != f.end() && u->is_string()) c.url = u->get<std::string>();
            if (auto s = f.find("size"); s != f.end() && s->is_number_unsigned())
                c.size_mb = static_cast<std::uint32_t>(
                    std::max<std::uint64_t>(1, s->get<std::uint64_t>() / 1048576));
            if (auto d = f.find("digests"); d != f.end() && d->is_object())
                if (auto s = d->find("sha256"); s != d->end() && s->is_string())
                    c.sha256 = s->get<std::string>();
            return c;
        }
    }
#ifdef _WIN32
    return Error(pkg + ": brak wersji dla Windows");
#else
    return Error(pkg + ": brak wersji dla Linuksa");
#endif
}

bool engine_archive_entry_wanted(std::string_view path) {
    if (path.find("tensorrt") != std::string_view::npos) return false;
    std::string_view name = path.substr(path.find_last_of('/') + 1);
#ifdef _WIN32
    std::string low(name);
    std::transform(low.begin(), low.end(), low.begin(), ::tolower);
    return low.size() > 4 && low.ends_with(".dll");
#else
    return name.find(".so") != std::string_view::npos;
#endif
}

namespace {

struct Reader {
    struct archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};

std::string text_of(struct archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "archive error";
}

// A download that does not unpack: the archive library's words for the log, below what to do.
Error damaged(struct archive* a, std::string_view what) {
    return Error(text_of(a)).context(std::string(what) +
                                     " jest uszkodzony, kliknij „Pobierz”, by pobrać go ponownie");
}

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

// Streams the current entry of the download `what` into `out`. A library that is not whole (a
// full disk; its last bytes are written only as the file closes) is not left behind.
Status copy_entry(struct archive* a, const fs::path& out, std::string_view what) {
    auto refused = [&](Error e) {
        std::error_code ec;
        fs::remove(out, ec);
        return e;
    };
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) return disk_error_from_errno(errno);
    char buf[8192];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            f.close();
            return refused(damaged(a, what));
        }
        f.write(buf, n);
        if (!f) return refused(disk_error_from_errno(errno));
    }
    f.close();
    if (!f) return refused(disk_error_from_errno(errno));
    return ok_status();
}

std::string file_name_of(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Status extract_engine_libraries(const fs::path& archive, const fs::path& target) {
    Reader r;
    archive_read_support_filter_bzip2(r.a);
    archive_read_support_format_tar(r.a);
    archive_read_support_format_gnutar(r.a);
    constexpr std::string_view what = "pobrany silnik CUDA";
    if (archive_read_open_filename(r.a, archive.c_str(), 8192) != ARCHIVE_OK)
        return damaged(r.a, what);
    for (;;) {
        struct archive_entry* e = nullptr;
        int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return damaged(r.a, what);
        const char* p = archive_entry_pathname(e);
        std::string path = p ? p : "";
        if (!valid_utf8(path)) return Error("ścieżka w archiwum nie jest w UTF-8");
        if (archive_entry_filetype(e) != AE_IFREG || !engine_archive_entry_wanted(path)) continue;
        std::string name = file_name_of(path);
        if (name.empty() || name == "." || name == "..") continue;
        if (auto st = copy_entry(r.a, target / name, what); !st) return st;
    }
    return ok_status();
}

Status extract_wheel_libraries(const fs::path& wheel, const fs::path& target,
                               std::string_view package) {
    const std::string what = "pobrany pakiet " + std::string(package);
    Reader r;
    archive_read_support_format_zip(r.a);
    if (archive_read_open_filename(r.a, wheel.c_str(), 65536) != ARCHIVE_OK)
        return damaged(r.a, what);
    for (;;) {
        struct archive_entry* e = nullptr;
        int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return damaged(r.a, what);
        const char* p = archive_entry_pathname(e);
        std::string path = p ? p : "";
        std::string low = path;
        std::transform(low.begin(), low.end(), low.begin(), ::tolower);
#ifdef _WIN32
        bool wanted = low.ends_with(".dll");
#else
        bool wanted = file_name_of(low).find(".so") != std::string::npos;
#endif
        if (!wanted || archive_entry_filetype(e) != AE_IFREG) continue;
        std::string name = file_name_of(path);
        if (name.empty() || name == "." || name == "..")
            return Error("bad entry name " + path).context(what + " ma błędną nazwę pliku");
        if (auto st = copy_entry(r.a, target / name, what); !st) return st;
    }
    return ok_status();
}

}  // namespace qorv

#include "catalog/catalog.h"
#include "base/data_dir.h"
#include "net/download.h"
#include "engine/library.h"
#include "net/http.h"
#include "unicode.h"
#include "update/updater.h"

namespace qorv {

namespace {

std::string mib(float v) { return std::to_string(static_cast<long long>(v)); }

bool https_address(std::string_view url) { return url.rfind("https://", 0) == 0; }

Status check_digest(const fs::path& file, std::string_view expected, std::string_view what) {
    auto got = sha256_file(file);
    if (!got) return got.error();
    if (!digests_match(*got, expected)) {
        std::error_code ec;
        fs::remove(file, ec);
        return Error(std::string(what) + ": suma kontrolna się nie zgadza");
    }
    return ok_status();
}

}  // namespace

Status install_gpu_pack(const fs::path& base, const fs::path& models, const GpuPackStatus& status,
                        const std::function<bool()>& cancelled) {
    if (http::offline()) return Error(http::kOfflineMessage);
    const auto roots = net_roots();
    const fs::path target = cuda_dir(base);
    const fs::path staging = download_staging_dir(models);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return disk_error(ec);
    fs::create_directories(staging, ec);
    if (ec) return disk_error(ec);
    auto report = [&](const std::string& text, float fraction) {
        if (status) status(text, fraction);
    };

    // Libraries we load come over an authenticated connection, checked where a digest is known.
    if (!https_address(roots.cuda_build_archive))
        return Error("silnik CUDA można pobrać tylko przez https");
    const fs::path archive = staging / "sherpa-onnx-cuda.tar.bz2";
    auto engine_progress = [&](float done, float total) {
        report("Silnik CUDA: " + mib(done) + " / " + mib(total) + " MB",
               total > 0 ? done / total / 7.0f : 0.0f);
    };
    if (auto st = download_file(roots.cuda_build_archive, archive, 567, engine_progress, cancelled); !st)
        return st;
    if (!kCudaBuildArchiveSha256.empty())
        if (auto st = check_digest(archive, kCudaBuildArchiveSha256, "silnik CUDA"); !st) return st;
    report("Rozpakowuję silnik CUDA…", 1.0f / 7.0f);
    // A download that does not unpack is not kept: the next "Pobierz" fetches it whole again.
    const Status engine = extract_engine_libraries(archive, target);
    fs::remove(archive, ec);
    if (!engine) return engine;
    if (!fs::is_regular_file(target / engine::kSherpaFile, ec))
        return Error(std::string("w paczce CUDA nie ma ") + engine::kSherpaFile);

    int n = 0;
    for (std::string_view package : kGpuRuntimePackages) {
        ++n;
        const std::string pkg(package);
        http::Request req;
        req.url = roots.package_index_root + "/pypi/" + pkg + "/json";
        req.connect_timeout = std::chrono::seconds(30);
        req.use_proxy = false;
        http::Result r = http::send(req);
        if (!r) {
            const Error e = transfer_error(r);
            return Error(e.chain()).context("indeks pakietów: " + e.message());
        }
        nlohmann::json answer = nlohmann::json::parse(r.response.body, nullptr, false);
        if (answer.is_discarded())
            return Error("PyPI " + pkg + ": not JSON")
                .context("indeks pakietów odpowiedział czymś innym niż listą wersji, spróbuj później");
        auto wheel = pick_runtime_wheel(answer, pkg);
        if (!wheel) return wheel.error();
        if (!https_address(wheel->url)) return Error(pkg + ": pakiet tylko przez https");
        if (wheel->sha256.empty()) return Error(pkg + ": indeks nie podaje sumy kontrolnej");
        const fs::path file = staging / (pkg + ".whl");
        const std::string short_name = gpu_package_short_name(pkg);
        auto wheel_progress = [&](float done, float total) {
            report("NVIDIA " + short_name + " (" + std::to_string(n) + "/6): " + mib(done) + " / " +
                       mib(total) + " MB",
                   (static_cast<float>(n) + (total > 0 ? done / total : 0.0f)) / 7.0f);
        };
        if (auto st = download_file(wheel->url, file, wheel->size_mb, wheel_progress, cancelled); !st)
            return st;
        if (auto st = check_digest(file, wheel->sha256, pkg); !st) return st;
        const Status unpacked = extract_wheel_libraries(file, target, pkg);
        fs::remove(file, ec);
        if (!unpacked) return unpacked;
    }
    std::ofstream marker(target / ".complete", std::ios::binary | std::ios::trunc);
    marker << "ok";
    marker.close();
    if (!marker) return disk_error_from_errno(errno);
    return ok_status();
}

std::string gpu_pack_outcome_text(const Status& outcome, bool was_cancelled) {
    if (outcome) return "Pobrane i włączone. Uruchom aplikację ponownie.";
    if (was_cancelled) return "Wstrzymane. „Pobierz” dokończy od tego miejsca.";
    return "Nie udało się: " + std::string(unicode::prefix_code_points(outcome.error().message(), 120));
}

}  // namespace qorv
