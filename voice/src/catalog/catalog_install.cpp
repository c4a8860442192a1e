#include "catalog/catalog_install.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "ascii.h"
#include "speech/asr.h"
#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/installed_code.h"
#include "net/failure_text.h"
#include "net/http.h"
#include "log.h"
#include "net/unpack.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kLlamaAsset = "bin-win-cpu-x64";
#else
constexpr const char* kLlamaAsset = "bin-ubuntu-x64";
#endif

Error refused(const Item& item) {
    return Error("catalog item id \"" + item.id + "\" refused").context(kBadItemIdText);
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Installs run side by side, and one that starts finds the staging folder empty until its first
// bytes come: the folder goes only when the last install running ends.
struct StagingUse {
    std::mutex mutex;
    int installs = 0;
};
StagingUse& staging_use() {
    static StagingUse use;
    return use;
}

void begin_staging() {
    std::lock_guard lock(staging_use().mutex);
    ++staging_use().installs;
}

// Nothing of any item left in the staging folder, and no other install that may still write
// there: it goes too.
void end_staging(const fs::path& models) {
    std::lock_guard lock(staging_use().mutex);
    if (--staging_use().installs > 0) return;
    std::error_code ec;
    fs::remove(download_staging_dir(models), ec);  // refuses a folder that holds anything
}

// The unpack's own words stay on top (after `subject`, when given); the step and the reader's
// text go to the log.
Error unpack_error(const Error& failure, const std::string& step, const std::string& subject = "") {
    std::string cause = step;
    for (std::size_t i = 1; i < failure.parts().size(); ++i) cause += ": " + failure.parts()[i];
    return Error(cause).context(subject + failure.message());
}

// Engine fetches share the runtime folder: one at a time, so two never wipe each other.
std::mutex& engine_mutex() {
    static std::mutex m;
    return m;
}

Status fetch_llama_engine(const fs::path& models, const DownloadCancelled& cancelled) {
    const auto& roots = net_roots();
    http::Request tag_req;
    tag_req.url = roots.llama_releases_root + "/latest/download/nightly-tag.txt";
    tag_req.total_timeout = std::chrono::seconds(15);
    tag_req.body_cap = 4096;  // a tag is a few bytes; anything longer gives the fallback tag
    http::Result tag_answer = http::send(tag_req);
    std::string tag =
        tag_answer ? llama_tag_from_body(tag_answer.response.body) : std::string(kFallbackLlamaTag);
    std::string url = llama_engine_address(roots.llama_releases_root, tag);
    // A program we are going to run comes over an authenticated connection only.
    if (url.rfind("https://", 0) != 0)
        return Error("silnik llama.cpp można pobrać tylko przez https");

    fs::path staging = download_staging_dir(models);
    fs::path archive = staging / ("llama-" + tag + ".zip");
    if (auto st = download_file(url, archive, 20, DownloadHooks{{}, cancelled, {}}); !st)
        return st.error();

    fs::path runtime = llm_runtime_folder(models);
    remove_quietly(runtime);
    std::error_code ec;
    fs::create_directories(runtime, ec);
    if (ec) return disk_error(ec);
    Status unpacked = unpack_archive(archive, runtime);
    remove_quietly(archive);
    if (!unpacked)
        return unpack_error(unpacked.error(), "rozpakowywanie silnika", "silnik llama.cpp: ");
    auto server = llm_runtime_dir(models);
    if (!server) return Error("w paczce llama.cpp nie ma llama-server");
    fs::permissions(*server, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    // No digest is published for it: what came is recorded, and checked before each start.
    if (auto recorded = record_installed_files(runtime); !recorded)
        return Error(recorded.error().chain()).context("silnik llama.cpp: błąd zapisu na dysku");
    return ok_status();
}

// The engine is fetched again when it is missing or no longer what was installed.
bool llama_engine_usable(const fs::path& models) {
    if (!llm_runtime_dir(models)) return false;
    auto intact = check_installed_files(llm_runtime_folder(models));
    if (!intact)
        qlog::warn("qorv_voice::catalog", "llama.cpp engine fetched again: {}",
                   intact.error().chain());
    return intact.ok();
}

Result<fs::path> install_text_model(const fs::path& models, const Item& item,
                                    const fs::path& folder, const DownloadHooks& hooks) {
    {
        std::lock_guard lock(engine_mutex());
        if (!llama_engine_usable(models))
            if (auto st = fetch_llama_engine(models, hooks.cancelled); !st) return st.error();
    }
    if (auto st = download_file(item.url, folder / model_file_name(item.url), item.size_mb, hooks);
        !st)
        return st.error();
    return folder;
}

// Puts the whole new folder where the old one was. The old one waits aside until the new one is
// in place, and comes back when the new one cannot be moved or copied there.
Status replace_folder(const fs::path& source, const fs::path& target, const fs::path& aside) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return disk_error(ec);
    remove_quietly(aside);
    bool kept_aside = false;
    if (fs::exists(target, ec)) {
        fs::rename(target, aside, ec);
        kept_aside = !ec;
        if (!kept_aside) remove_quietly(target);  // it cannot wait aside: it goes, as it always did
    }
    fs::rename(source, target, ec);
    if (ec) {
        if (auto st = copy_dir_recursive(source, target); !st) {
            if (kept_aside) {
                remove_quietly(target);
                fs::rename(aside, target, ec);
            }
            return st;
        }
    }
    remove_quietly(aside);
    return ok_status();
}

Result<fs::path> install_archive_item(const fs::path& models, const Item& item,
                                      const fs::path& target, const DownloadHooks& hooks,
                                      const std::function<void()>& unpacking) {
    const fs::path staging = download_staging_dir(models);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return disk_error(ec);
    const fs::path archive = staging / (item.id + ".tar.bz2");
    if (auto st = download_file(item.url, archive, item.size_mb, hooks); !st) return st.error();
    // The whole archive is here, whatever size the catalog gave: the card says it is unpacked.
    if (unpacking) unpacking();

    const fs::path unpack = staging / (item.id + "-unpack");
    remove_quietly(unpack);
    fs::create_directories(unpack, ec);
    if (ec) return disk_error(ec);
    if (auto st = unpack_tar_bz2(archive, unpack); !st) {
        remove_quietly(archive);
        remove_quietly(unpack);
        return unpack_error(st.error(), "rozpakowywanie");
    }

    fs::path source = unpack;
    fs::directory_iterator it(unpack, ec), end;
    if (ec) return disk_error(ec);
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code dec;
        if (fs::is_directory(it->path(), dec)) {
            source = it->path();
            break;
        }
    }
    remove_quietly(source / "test_wavs");
    if (auto st = replace_folder(source, target, staging / (item.id + "-old")); !st)
        return st.error();
    remove_quietly(unpack);
    remove_quietly(archive);
    return target;
}

}  // namespace

std::string llama_tag_from_body(std::string_view body) {
    body = ascii::trim(body);
    bool ok = !body.empty() && body.front() == 'b' && body.size() < 12;
    for (size_t i = 1; ok && i < body.size(); ++i) ok = body[i] >= '0' && body[i] <= '9';
    return ok ? std::string(body) : std::string(kFallbackLlamaTag);
}

std::string llama_engine_address(const std::string& releases_root, const std::string& tag) {
    return releases_root + "/download/" + tag + "/llama-" + tag + "-" + kLlamaAsset + ".zip";
}

std::string model_file_name(std::string_view url) {
    auto slash = url.rfind('/');
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    if (!is_plain_file_name(name)) return "model.gguf";
    return std::string(name);
}

bool voice_installed(const fs::path& folder) {
    const auto entries = walk_dir_entries(folder);
    // Without its model the reader does not list it (a delete that removed only part of it).
    if (std::none_of(entries.begin(), entries.end(), [](const fs::directory_entry& e) {
            return file_extension(e.path()) == "onnx";
        }))
        return false;
    std::error_code ec;
    if (fs::is_regular_file(folder / "tokens.txt", ec)) return true;
    for (const auto& e : entries)
        if (e.path().filename().string().ends_with("tokens.txt")) return true;
    return false;
}

bool is_model_installed(const fs::path& models, const Item& item) {
    std::optional<fs::path> folder = item_folder(models, item.kind, item.id);
    if (!folder) return false;
    if (item.kind == "asr") return scan_asr_model_files(asr_model_installed(models, item.id)).ok();
    if (item.kind == "llm") return llm_model_path(models, item.id).has_value();
    return voice_installed(*folder);
}

Result<fs::path> install_catalog_item(const fs::path& models, const Item& item,
                                      const DownloadHooks& hooks,
                                      const std::function<void()>& unpacking) {
    // The id names the item's folder and its staging files: nothing else may be reached.
    std::optional<fs::path> folder = item_folder(models, item.kind, item.id);
    if (!folder) return refused(item);
    begin_staging();
    Result<fs::path> installed =
        item.kind == "llm" ? install_text_model(models, item, *folder, hooks)
                           : install_archive_item(models, item, *folder, hooks, unpacking);
    end_staging(models);
    return installed;
}

Result<fs::path> install_catalog_item(const fs::path& models, const Item& item,
                                      const DownloadProgress& progress,
                                      const DownloadCancelled& cancelled) {
    return install_catalog_item(models, item, DownloadHooks{progress, cancelled, {}});
}

namespace {

// Removes everything below `path` that can go, and `path` itself; the first refusal, or none.
std::error_code remove_what_can_go(const fs::path& path) {
    std::error_code first, ec;
    auto keep = [&first](const std::error_code& e) {
        if (e && !first) first = e;
    };
    const auto status = fs::symlink_status(path, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
    if (fs::is_directory(status)) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        keep(ec);
        for (const fs::path& entry : entries) keep(remove_what_can_go(entry));
    }
    fs::remove(path, ec);
    keep(ec);
    return first;
}

}  // namespace

Status remove_catalog_item(const fs::path& models, const Item& item) {
    std::optional<fs::path> folder = item_folder(models, item.kind, item.id);
    if (!folder) return refused(item);
    // A file that cannot go does not keep the rest: what stays is what the scan then finds.
    if (std::error_code ec = remove_what_can_go(*folder))
        return Error(ec.message() + ": " + folder->string()).context(disk_failure_text(ec));
    return ok_status();
}

fs::path resumable_download(const fs::path& models, const Item& item) {
    if (item.kind == "llm")
        return partial_path(model_kind_dir(models, item.kind, item.id) / model_file_name(item.url));
    return partial_path(download_staging_dir(models) / (item.id + ".tar.bz2"));
}

bool has_resumable_download(const fs::path& models, const Item& item) {
    if (!item_folder(models, item.kind, item.id)) return false;
    std::error_code ec;
    auto size = fs::file_size(resumable_download(models, item), ec);
    return !ec && size > 0;
}

}  // namespace qorv
