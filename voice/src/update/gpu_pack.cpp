/*
 * Installs the CUDA engine and its runtime libraries into one folder, in steps, so that a stopped
 * run can go on later. Each step downloads an archive into the staging folder, picks the libraries
 * out of it and records their digests in the steps file; a later run skips a step whose recorded
 * files are unchanged. The engine goes first, then the runtime packages, each with a wheel chosen
 * from the package index's answer. Once the steps are through, the folder is tidied, the digest
 * list written and the marker set last.
 */
#include "update/gpu_pack.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <system_error>

#include "ascii.h"
#include "net/failure_text.h"
#include "net/unpack.h"
#include "unicode.h"

namespace qorv {
namespace fs = std::filesystem;

// The two cuts are independent: "nvidia-abc-cu12" gives "abc", and a name with neither part comes
// back whole.
std::string gpu_package_short_name(std::string_view p) {
    if (p.starts_with("nvidia-")) p.remove_prefix(7);
    if (p.ends_with("-cu12")) p.remove_suffix(5);
    return std::string(p);
}

// One number for each piece between dots, so the list has at least one entry: "12.4.127" gives
// {12, 4, 127}. A piece that is empty, too large or not wholly digits counts as 0, so "1.2rc1"
// gives {1, 0}.
std::vector<std::uint64_t> split_version_numbers(std::string_view v) {
    std::vector<std::uint64_t> out;
    for (;;) {
        auto dot = v.find('.');
        std::string_view piece = v.substr(0, dot);
        // from_chars accepts no leading plus sign, so one is dropped first.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        out.push_back(
            !piece.empty() && ec == std::errc() && end == piece.data() + piece.size() ? n : 0);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return out;
}

std::vector<std::string> versions_newest_first(std::vector<std::string> versions) {
    std::stable_sort(versions.begin(), versions.end(),
                     [](const std::string& a, const std::string& b) {
                         // Compared as numbers, not as text, which puts 12.10 before 12.9. When
                         // the shared leading numbers are equal the longer version counts as
                         // newer: 12.4.1 comes before 12.4.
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
    // Both parts are needed: "manylinux" keeps out wheels with another platform tag such as
    // musllinux, the ending those for another processor such as aarch64.
    return f.ends_with(".whl") && f.find("manylinux") != std::string_view::npos &&
           f.ends_with("x86_64.whl");
#endif
}

// Walks the versions from the newest down and returns the first file that fits the platform and is
// not yanked. A version without such a file is passed over, so an older release can be the answer.
// A missing address, size or digest does not reject the file here; install_gpu_pack refuses an
// empty address or digest.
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
            if (name == f.end() || !name->is_string() ||
                !wheel_fits_platform(name->get<std::string>()))
                continue;
            auto yanked = f.find("yanked");
            if (yanked != f.end() && yanked->is_boolean() && yanked->get<bool>()) continue;
            WheelChoice c;
            if (auto u = f.find("url"); u != f.end() && u->is_string())
                c.url = u->get<std::string>();
            // Whole MiB, rounded down but at least 1: 5,000,000 bytes give 4, and 10,000 bytes
            // give 1.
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

// The test for "tensorrt" looks at the whole path, folders included; the test for a library looks
// at the last part alone.
bool engine_archive_entry_wanted(std::string_view path) {
    if (path.find("tensorrt") != std::string_view::npos) return false;
    // Without a slash find_last_of gives npos, and npos + 1 wraps round to 0, so the whole path is
    // the name.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
#ifdef _WIN32
    const std::string low = ascii::to_lower(name);
    return low.size() > 4 && low.ends_with(".dll");
#else
    // Looked for anywhere in the name, not just at its end, so that versioned names such as
    // "libabc.so.1" count.
    return name.find(".so") != std::string_view::npos;
#endif
}

namespace {

// A download that does not unpack: the archive library's words for the log, below what to do.
DamagedArchive damaged(std::string what) {
    // The handler keeps its own copy of the name, as it is used after this function has returned.
    return [what = std::move(what)](const std::string& library_text) {
        return Error(library_text)
            .context(what + " jest uszkodzony, kliknij „Pobierz”, by pobrać go ponownie");
    };
}

// Trailing slashes go first, so "lib/abc/" gives "abc"; a path of slashes alone gives "".
std::string file_name_of(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The chooser answers each entry with the bare file name to write, or with an empty one when the
// entry is not wanted. The archive's folders are dropped, so the libraries lie side by side in the
// target.
Status extract_engine_libraries(const fs::path& archive, const fs::path& target,
                                std::vector<std::string>* written) {
    auto choose = [](const ArchiveEntry& e) -> Result<std::string> {
        // Comes before the other tests, so a broken path gives an error even for an entry that
        // would not be wanted.
        if (!unicode::is_valid_utf8(e.path)) return Error("ścieżka w archiwum nie jest w UTF-8");
        if (!e.regular_file || !engine_archive_entry_wanted(e.path)) return std::string();
        std::string name = file_name_of(e.path);
        if (name == "." || name == "..") return std::string();
        return name;
    };
    return unpack_chosen_files(archive, ArchiveFormat::TarBz2, target, choose,
                               damaged("pobrany silnik CUDA"), written);
}

Status extract_wheel_libraries(const fs::path& wheel, const fs::path& target,
                               std::string_view package, std::vector<std::string>* written) {
    const std::string what = "pobrany pakiet " + std::string(package);
    auto choose = [&what](const ArchiveEntry& e) -> Result<std::string> {
        // Lowered for the test alone; the file is written with the case it has in the wheel.
        const std::string low = ascii::to_lower(e.path);
#ifdef _WIN32
        const bool wanted = low.ends_with(".dll");
#else
        const bool wanted = file_name_of(low).find(".so") != std::string::npos;
#endif
        if (!wanted || !e.regular_file) return std::string();
        std::string name = file_name_of(e.path);
        if (name.empty() || name == "." || name == "..")
            return Error("bad entry name " + std::string(e.path))
                .context(what + " ma błędną nazwę pliku");
        return name;
    };
    return unpack_chosen_files(wheel, ArchiveFormat::Zip, target, choose, damaged(what), written);
}

}  // namespace qorv

#include "app/native_libs.h"
#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/installed_code.h"
#include "catalog/catalog.h"
#include "engine/library.h"
#include "net/download.h"
#include "net/http.h"
#include "records/json_nesting.h"
#include "unicode.h"
#include "update/updater.h"

namespace qorv {

namespace {

// Cut, not rounded: 12.9 shows as 12.
std::string mib(float v) { return std::to_string(static_cast<long long>(v)); }

bool https_address(std::string_view url) { return url.rfind("https://", 0) == 0; }

// A package index answer is a few hundred kilobytes.
constexpr std::size_t kIndexAnswerCap = 8u * 1024 * 1024;

// A file with the wrong digest is deleted, so the next run starts the download afresh instead of
// building on it. When the digest cannot be computed, that error is returned and the file stays.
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

// The finished steps of the pack by name, with the digests of the files each wrote.
using StepRecords = std::map<std::string, FileDigests>;

StepRecords read_steps(const fs::path& target) {
    const FileRead read = read_whole_file(target / kGpuPackStepsFile);
    StepRecords out;
    // With exceptions off a failed parse gives a discarded value, which is not an object and so
    // ends at the next check.
    const auto steps = nlohmann::json::parse(read.ok ? read.bytes : "", nullptr, false);
    if (!steps.is_object()) return out;  // none, or unreadable: every step runs
    for (const auto& [step, files] : steps.items()) {
        if (!files.is_object()) continue;
        FileDigests digests;
        for (const auto& [name, digest] : files.items())
            if (digest.is_string()) digests[name] = digest.get<std::string>();
        out[step] = std::move(digests);
    }
    return out;
}

// Writes the record of all steps each time, not just the newest, so the map must still hold the
// steps finished before.
Status write_steps(const fs::path& target, const StepRecords& steps) {
    const nlohmann::json record(steps);
    if (auto w = write_file_atomic(target / kGpuPackStepsFile, record.dump(1) + "\n"); !w)
        return Error(w.error).context("błąd zapisu na dysku");
    return ok_status();
}

// A finished step whose files are all still those it wrote is not run again.
bool step_done(const fs::path& target, const StepRecords& steps, const std::string& step) {
    auto it = steps.find(step);
    if (it == steps.end()) return false;
    std::vector<std::string> names;
    for (const auto& [name, digest] : it->second) names.push_back(name);
    // Computed from the files on disk at each call, so a missing or changed library makes the step
    // run again.
    auto now = digest_files(target, names);
    return now && *now == it->second;
}

// The step's download: a whole file kept from a run that stopped before its unpack is taken as
// it is when it has the expected digest (or none is known); otherwise it is fetched, resuming a
// partial file. A known digest it does not have refuses it.
Status fetch_step_file(const std::string& url, const fs::path& file, std::uint32_t size_mb,
                       const DownloadProgress& progress, const std::function<bool()>& cancelled,
                       std::string_view sha256, std::string_view what) {
    std::error_code ec;
    bool kept = fs::is_regular_file(file, ec);
    if (kept && !sha256.empty()) {
        auto got = sha256_file(file);
        // A digest that cannot be computed counts as a mismatch, and the file goes to
        // download_file.
        kept = got && digests_match(*got, sha256);
    }
    if (!kept)
        if (auto st = download_file(url, file, size_mb, progress, cancelled); !st) return st;
    // A kept file and a fresh download both pass through this check.
    if (!sha256.empty()) return check_digest(file, sha256, what);
    return ok_status();
}

// Only the files of the recorded steps stay in the CUDA folder (its own records aside).
void keep_only(const fs::path& target, const FileDigests& files) {
    std::error_code ec;
    // Collected first and removed after the walk, because it is unspecified whether a directory
    // iterator sees changes made while it runs.
    std::vector<fs::path> extra;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Folders are treated like files: one with no leading dot and no recorded name goes with
        // all it contains.
        if (!name.starts_with(".") && !files.count(name)) extra.push_back(it->path());
    }
    for (const auto& p : extra) fs::remove_all(p, ec);
}

// The package index's answer as JSON; its digests count because it came over https.
Result<nlohmann::json> package_index_answer(const std::string& root, const std::string& pkg) {
    http::Request req;
    req.url = root + "/pypi/" + pkg + "/json";
    req.connect_timeout = std::chrono::seconds(30);
    req.use_proxy = false;
    req.body_cap = kIndexAnswerCap;
    // Refused before anything is sent, as the digests in this answer are what the wheels are later
    // held to.
    if (!https_address(req.url)) return Error("indeks pakietów tylko przez https");
    http::Result r = http::send(req);
    if (!r) {
        const Error e = transfer_error(r);
        return Error(e.chain()).context("indeks pakietów: " + e.message());
    }
    const char* not_versions =
        "indeks pakietów odpowiedział czymś innym niż listą wersji, spróbuj później";
    auto answer = parse_peer_json(r.response.body, kIndexAnswerCap);
    if (!answer)
        return Error("PyPI " + pkg + ": not JSON: " + answer.error().chain()).context(not_versions);
    return std::move(answer.value());
}

// The pack as it is loaded: only the files of its steps (a later step's file over an earlier
// one's of the same name), the list of their digests that the loader checks, then the marker.
Status complete_gpu_pack(const fs::path& target, const StepRecords& steps) {
    FileDigests files;
    // The order is spelled out because the map runs by name, not by step. A file written by both
    // the engine and a package must end up with the package's digest, or the list would not match
    // what lies in the folder.
    std::vector<std::string> order = {"engine"};
    for (std::string_view p : kGpuRuntimePackages) order.emplace_back(p);
    for (const auto& step : order)
        if (auto it = steps.find(step); it != steps.end())
            for (const auto& [name, digest] : it->second) files[name] = digest;
    keep_only(target, files);
    if (auto st = write_installed_digests(target, files); !st)
        return Error(st.error().chain()).context("błąd zapisu na dysku");
    std::error_code ec;
    fs::remove(target / kGpuPackChangedMarker, ec);
    // Comes after the digest list, so a failure to write that list returns before the marker is
    // touched.
    std::ofstream marker(target / kGpuPackMarker, std::ios::binary | std::ios::trunc);
    marker << "ok";
    // Closed before the test, so that an error which shows only when the buffer is flushed is
    // caught too.
    marker.close();
    if (!marker) return disk_error_from_errno(errno);
    return ok_status();
}

}  // namespace

// The address comes from the network roots and the digest from a constant, so a different archive
// needs both changed together.
GpuEngineSource gpu_engine_source() {
    return {net_roots().cuda_build_archive, std::string(kCudaBuildArchiveSha256)};
}

Status install_gpu_pack(const fs::path& base, const fs::path& models, const GpuPackStatus& status,
                        const std::function<bool()>& cancelled) {
    return install_gpu_pack(base, models, status, cancelled, gpu_engine_source());
}

// Returns at the first failure. Steps finished by then stay recorded, so calling it again goes on
// with the first one that is not done.
Status install_gpu_pack(const fs::path& base, const fs::path& models, const GpuPackStatus& status,
                        const std::function<bool()>& cancelled, const GpuEngineSource& engine) {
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
    StepRecords steps = read_steps(target);
    // A step run again starts with none of the files it wrote before (a link planted in place of
    // one goes, not what it leads to).
    auto clear_step = [&](const std::string& step) {
        auto it = steps.find(step);
        if (it == steps.end()) return;
        std::error_code rec;
        for (const auto& [name, digest] : it->second) fs::remove(target / name, rec);
        // Erased in memory only; the steps file names the step until the next write. A run that
        // stops in between is still handled, as step_done turns the old entry down while any of
        // its files is missing or different.
        steps.erase(it);
    };
    // Recorded once its files are in; its download goes only then.
    auto finish_step = [&](const std::string& step, const fs::path& file,
                           const std::vector<std::string>& written) -> Status {
        auto digests = digest_files(target, written);
        if (!digests) return digests.error();
        steps[step] = std::move(*digests);
        // The record comes before the removal: a stop between the two leaves a stray download,
        // while the other order could mean fetching it again.
        if (auto st = write_steps(target, steps); !st) return st;
        std::error_code rec;
        fs::remove(file, rec);
        return ok_status();
    };

    // Libraries we load come over an authenticated connection, checked where a digest is known.
    if (!https_address(engine.url)) return Error("silnik CUDA można pobrać tylko przez https");
    if (!step_done(target, steps, "engine")) {
        const fs::path archive = staging / "sherpa-onnx-cuda.tar.bz2";
        // The bar is split into sevenths and the engine has the first: 283.5 of 567 MB give 0.5 /
        // 7, about 0.07. An unknown total keeps it at 0.
        auto engine_progress = [&](float done, float total) {
            report("Silnik CUDA: " + mib(done) + " / " + mib(total) + " MB",
                   total > 0 ? done / total / 7.0f : 0.0f);
        };
        if (auto st = fetch_step_file(engine.url, archive, 567, engine_progress, cancelled,
                                      engine.sha256, "silnik CUDA");
            !st)
            return st;
        report("Rozpakowuję silnik CUDA…", 1.0f / 7.0f);
        // A download that does not unpack is not kept: the next "Pobierz" fetches it whole again.
        clear_step("engine");
        std::vector<std::string> written;
        const Status unpacked = extract_engine_libraries(archive, target, &written);
        if (!unpacked) fs::remove(archive, ec);
        if (!unpacked) return unpacked;
        // An archive can unpack without an error and still lack the engine's library. It is then
        // deleted and the step left unrecorded, so the next run fetches it again.
        if (!fs::is_regular_file(target / engine::kSherpaFile, ec)) {
            fs::remove(archive, ec);
            return Error(std::string("w paczce CUDA nie ma ") + engine::kSherpaFile);
        }
        if (auto st = finish_step("engine", archive, written); !st) return st;
    }

    int n = 0;
    for (std::string_view package : kGpuRuntimePackages) {
        // Counted before the skip below, so each package keeps its number and its part of the bar
        // even when earlier ones are already done.
        ++n;
        const std::string pkg(package);
        if (step_done(target, steps, pkg)) continue;
        // Asked again for each unfinished package, so a later run may pick a newer version. A
        // wheel kept from the older one then has another digest and is not taken as it is.
        auto answer = package_index_answer(roots.package_index_root, pkg);
        if (!answer) return answer.error();
        auto wheel = pick_runtime_wheel(*answer, pkg);
        if (!wheel) return wheel.error();
        if (!https_address(wheel->url)) return Error(pkg + ": pakiet tylko przez https");
        // Required here, unlike for the engine: with an empty digest fetch_step_file would accept
        // the download unchecked.
        if (wheel->sha256.empty()) return Error(pkg + ": indeks nie podaje sumy kontrolnej");
        const fs::path file = staging / (pkg + ".whl");
        const std::string short_name = gpu_package_short_name(pkg);
        // Package n starts at n / 7, after the engine's part: halfway through the third gives (3 +
        // 0.5) / 7 = 0.5. The 6 in the text and the 7 here have to change together with the number
        // of packages.
        auto wheel_progress = [&](float done, float total) {
            report("NVIDIA " + short_name + " (" + std::to_string(n) + "/6): " + mib(done) + " / " +
                       mib(total) + " MB",
                   (static_cast<float>(n) + (total > 0 ? done / total : 0.0f)) / 7.0f);
        };
        if (auto st = fetch_step_file(wheel->url, file, wheel->size_mb, wheel_progress, cancelled,
                                      wheel->sha256, pkg);
            !st)
            return st;
        // Cleared once the new wheel is fetched and checked, so a failed download leaves the old
        // files in place.
        clear_step(pkg);
        std::vector<std::string> written;
        const Status unpacked = extract_wheel_libraries(file, target, pkg, &written);
        if (!unpacked) fs::remove(file, ec);
        if (!unpacked) return unpacked;
        if (auto st = finish_step(pkg, file, written); !st) return st;
    }
    // Reached even when every step was skipped, so the tidying, the digest list and the marker are
    // then done again.
    return complete_gpu_pack(target, steps);
}

std::string gpu_pack_outcome_text(const Status& outcome, bool was_cancelled) {
    // Tested before the cancel flag, so a cancel that came too late to stop anything still reports
    // success.
    if (outcome) return "Pobrane i włączone. Uruchom aplikację ponownie.";
    if (was_cancelled) return "Wstrzymane. „Pobierz” dokończy od tego miejsca.";
    // At most 120 code points of the message, counted as code points so that a Polish letter of
    // two bytes is not split.
    return "Nie udało się: " +
           std::string(unicode::prefix_code_points(outcome.error().message(), 120));
}

}  // namespace qorv
