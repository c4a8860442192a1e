/*
 * Takes an update from the release description to a running new program, and back again when the
 * new one does not come up. check_update yields a Latest, install_update downloads its asset,
 * proves the digest and swaps the program file, and restart_into_update hands over to the result.
 * The last step depends on the swap before it, because the ".old" copy left there is what it falls
 * back to. Between runs the state lives on disk: that copy beside the program, and the update
 * folder with the download or the record of a failed start. Version comparisons all go through
 * version_parts.
 */
#include "update/updater.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ascii.h"

namespace qorv {
namespace fs = std::filesystem;

// "v1.10.beta" gives 1, 10, 0. The list is never empty: an empty string yields a single 0.
std::vector<std::uint32_t> version_parts(std::string_view v) {
    while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    std::vector<std::uint32_t> out;
    for (;;) {
        auto dot = v.find('.');
        std::string_view part = v.substr(0, dot);
        std::string_view digits = part;
        // from_chars accepts no plus sign, so one is dropped here: "+5" counts as 5, while "++5"
        // still counts as 0.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint32_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // from_chars stops quietly at the first non-digit, so the end pointer must be checked too:
        // "3rc1" would otherwise pass as 3. A number beyond 32 bits sets ec and also becomes 0.
        bool whole = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
        out.push_back(whole ? n : 0);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return out;
}

// Numbers are compared, not text: 0.10.0 beats 0.9.5 because 10 > 9. With equal leading numbers
// the length decides, so 1.2.0 is newer than 1.2, and equal versions give false.
bool version_is_newer(std::string_view release, std::string_view own) {
    auto a = version_parts(release), b = version_parts(own);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return a.size() > b.size();
}

namespace {

struct ParsedUrl {
    std::string scheme, host, port, path;
};

// Splits an address for comparison, with scheme and host in lower case and the path left as
// written. Gives nothing for an address without "://", with an empty host, with user info or with
// a climbing path.
std::optional<ParsedUrl> parse_url(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    ParsedUrl p;
    p.scheme = ascii::to_lower(url.substr(0, sep));
    std::string_view rest = url.substr(sep + 3);
    auto slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no user info
    // Without a colon the position is npos and the substr below takes the whole authority as host.
    auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) p.port = std::string(authority.substr(colon + 1));
    p.host = ascii::to_lower(host);
    if (p.host.empty()) return std::nullopt;
    p.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // A query or fragment may follow the host directly; "?x" becomes "/?x", so a path always
    // starts with a slash.
    if (p.path.front() != '/') p.path.insert(p.path.begin(), '/');
    // A path that climbs with ".." could leave the releases folder on the server.
    if (p.path.find("/../") != std::string::npos || p.path.ends_with("/..")) return std::nullopt;
    // The default port is filled in so that an address naming 443 and one leaving it out compare
    // equal under https.
    if (p.port.empty()) p.port = p.scheme == "https" ? "443" : p.scheme == "http" ? "80" : "";
    return p;
}

}  // namespace

bool url_within_releases(std::string_view url, std::string_view releases_root) {
    // The text prefix alone is not enough: a root that ends right after its host name is also a
    // prefix of a longer host name. The comparison of parsed parts below tells those apart.
    if (url.size() < releases_root.size() || url.substr(0, releases_root.size()) != releases_root)
        return false;
    auto u = parse_url(url), r = parse_url(releases_root);
    if (!u || !r) return false;
    return u->scheme == "https" && r->scheme == "https" && u->host == r->host &&
           u->port == r->port && u->path.rfind(r->path, 0) == 0;
}

bool plain_version(std::string_view v) {
    // Both names consist of allowed characters, so the loop would let them through, yet as path
    // components they mean a folder.
    if (v.empty() || v == "." || v == "..") return false;
    for (char c : v) {
        // The cast matters: isalnum is undefined for a negative char, which bytes outside ASCII
        // can be.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
                  c == '+';
        if (!ok) return false;
    }
    return true;
}

std::string update_file_name(std::string_view version) {
#ifdef _WIN32
    return "QORV-Voice-" + std::string(version) + ".exe";
#else
    return "QORV-Voice-" + std::string(version);
#endif
}

namespace {

fs::path old_copy(const fs::path& program) {
    // += appends to the name without a separator, so "app.exe" becomes "app.exe.old" in the same
    // folder. swap_program_file and restart_into_update both find the copy through this function.
    fs::path old = program;
    old += ".old";
    return old;
}

}  // namespace

// The program file could not be replaced: what the user can do; the system's words are the cause.
Error swap_error(const char* step, const std::error_code& ec) {
    std::string why = "spróbuj jeszcze raz";
    // Comparing with std::errc goes through the portable error conditions, so the same branches
    // serve POSIX and Windows error codes.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system)
        why = "brak prawa zapisu w folderze programu, pobierz nową wersję ręcznie";
    else if (ec == std::errc::no_space_on_device)
        why = "brak miejsca na dysku, zwolnij miejsce";
    else if (ec == std::errc::text_file_busy)
        why = "plik programu jest zajęty, spróbuj jeszcze raz";
    return Error(ec.message()).context(std::string(step) + ": " + why);
}

Status swap_program_file(const fs::path& new_file, const fs::path& program) {
    const fs::path old = old_copy(program);
    std::error_code ec;
    // The new file must be runnable like the one it replaces.
    fs::permissions(new_file,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    // Clears the copy left by an earlier update. The error is not looked at, since the rename
    // below sets ec anew.
    fs::remove(old, ec);
    fs::rename(program, old, ec);
    // At this point the program still stands under its own name, so nothing has to be undone.
    if (ec) return swap_error("nie mogę podmienić programu", ec);
    fs::rename(new_file, program, ec);
    if (!ec) return ok_status();
    std::error_code cec;
    // A rename cannot cross file systems, and the update folder may lie on another one than the
    // program; copying can.
    fs::copy_file(new_file, program, fs::copy_options::overwrite_existing, cec);
    if (cec) {
        std::error_code back;
        // Puts the old program back over whatever the broken copy left. The copy's error is the
        // one reported, whether or not this rename works.
        fs::rename(old, program, back);
        return swap_error("nie mogę zapisać nowej wersji", cec);
    }
    return ok_status();
}

}  // namespace qorv

#include "app/cli.h"
#include "base/data_dir.h"
#include "base/file_io.h"
#include "catalog/catalog.h"
#include "net/download.h"
#include "net/failure_text.h"
#include "net/http.h"
#include "records/settings_json.h"

namespace qorv::json {

// Ties the keys of latest.json to the fields of Latest for json::read_text; a release must name
// its version and its "portable" asset, the rest may be absent.
template <>
struct Schema<qorv::Latest> {
    static constexpr std::string_view name = "Latest";
    static std::span<const FieldDef<qorv::Latest>> fields() {
        static constexpr FieldDef<qorv::Latest> table[] = {
            field<&Latest::version>("version", kRequired),
            field<&Latest::date>("date", kOptional),
            field<&Latest::portable>("portable", kRequired),
            field<&Latest::notes>("notes", kOptional),
            {"linux", kOptional,
             [](Reader& r, Event& e, Latest& out) {
                 // The optional needs an Asset inside before the reader can fill it. Without the
                 // key this never runs and linux_asset stays empty.
                 out.linux_asset.emplace();
                 return Value<Asset>::read(r, e, *out.linux_asset);
             }},
        };
        return table;
    }
    static void init(qorv::Latest& out) { out = qorv::Latest{}; }
};

}  // namespace qorv::json

namespace qorv {

Result<Latest> parse_latest(std::string_view text) {
    auto parsed = json::read_text<Latest>(text);
    if (!parsed) return Error(parsed.error);
    return std::move(*parsed.value);
}

// A Latest returned from here has at most kMaxReleaseNotes notes (100 pass, 101 are refused) and a
// version that passes plain_version.
Result<Latest> check_update() {
    // Checked here too: the switch blocks the update even where the host is local.
    if (http::offline()) return Error(http::kOfflineMessage);
    http::Request req;
    // The file name is appended directly, so the root has to end with a slash.
    req.url = net_roots().releases_root + "latest.json";
    req.total_timeout = std::chrono::seconds(15);
    req.use_proxy = false;
    req.body_cap = kLatestCap;
    http::Result r = http::send(req);
    if (!r) return transfer_error(r);
    auto latest = parse_latest(r.response.body);
    if (!latest) return latest.error().context("latest.json");
    if (latest->notes.size() > kMaxReleaseNotes)
        return Error("latest.json: " + std::to_string(latest->notes.size()) + " notes, more than " +
                     std::to_string(kMaxReleaseNotes))
            .context("opis wydania jest za długi");
    // The version becomes part of a file name.
    if (!plain_version(latest->version))
        return Error("latest.json: wersja \"" + latest->version + "\" nie jest zwykłą nazwą");
    return latest;
}

std::optional<Asset> asset_for_this_system(const Latest& latest) {
#ifdef _WIN32
    return latest.portable;
#else
    return latest.linux_asset;
#endif
}

std::string update_notes_text(const std::vector<std::string>& notes) {
    if (notes.empty()) return {};
    std::string out = "Co nowego:\n• ";
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i) out += "\n• ";
        out += notes[i];
    }
    return out;
}

// The checks that need no network come first, and the running program is not touched until the
// digest matches. On success the new file stands under the program's name, but the old process is
// still the one running.
Status install_update(const Latest& latest, const fs::path& data_dir, const fs::path& program,
                      const UpdateProgress& progress) {
    if (http::offline()) return Error(http::kOfflineMessage);
    auto asset = asset_for_this_system(latest);
    if (!asset) return Error("Brak wersji dla tego systemu");
    if (!url_within_releases(asset->url, net_roots().releases_root))
        return Error("nieznany adres pobierania");
    // check_update tests this as well, but a Latest can also come straight from parse_latest, and
    // the version goes into the path below.
    if (!plain_version(latest.version)) return Error("nieznany adres pobierania");
    const fs::path folder = update_dir(data_dir);
    const fs::path file = folder / update_file_name(latest.version);
    // Whole MiB rounded down, at least 1: 5,767,168 bytes (5.5 MiB) give 5, and 300,000 bytes give
    // 1 instead of 0.
    std::uint32_t hint =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, asset->size / 1048576));
    // The last argument always answers false, so this download cannot be cancelled.
    if (auto st = download_file(asset->url, file, hint, progress, [] { return false; }); !st)
        return st;
    auto digest = sha256_file(file);
    if (!digest) return digest.error();
    if (!digests_match(*digest, asset->sha256)) {
        std::error_code ec;
        fs::remove(file, ec);
        return Error("pobrany plik jest uszkodzony, spróbuj jeszcze raz");
    }
    if (auto st = swap_program_file(file, program); !st) return st;
    std::error_code ec;
    // Also covers a file that was copied rather than renamed. A failure here is ignored because
    // the program has already been replaced.
    fs::remove_all(folder, ec);
    return ok_status();
}

namespace {

// Beside the half-done downloads of the update folder, which an install clears when it is done.
fs::path failed_update_file(const fs::path& data_dir) {
    return update_dir(data_dir) / "failed-start.json";
}

bool said(const std::string& output, std::string_view words) {
    return output.find(words) != std::string::npos;
}

// The end of what it wrote, a few lines, for the log.
std::string last_words(std::string output) {
    // Trimming comes first for the search below: with a last line longer than kKept, a final
    // newline would be the one found and everything would be erased.
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())))
        output.pop_back();
    constexpr std::size_t kKept = 600;
    if (output.size() > kKept) {
        // Starts at a whole line where possible. Of 1000 bytes the search begins at 400; a newline
        // at 450 keeps the text from 451 on, and without one exactly the last 600 bytes stay.
        std::size_t from = output.find('\n', output.size() - kKept);
        output.erase(0, from == std::string::npos ? output.size() - kKept : from + 1);
    }
    return output;
}

std::string code_text(std::int64_t code) {
    // Ordinary exit codes stay decimal, as do negative ones; large status codes are easier to
    // recognise in hex, so 3221225477 reads "0xc0000005".
    if (code <= 0xffff) return std::to_string(code);
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(code));
    return buf;
}

// The handover's end in the log's words.
std::string handover_detail(const platform::Handover& h) {
    using End = platform::Handover::End;
    std::string out;
    switch (h.end) {
        case End::Up:
            return "up";
        case End::NotStarted:
            return "the system did not start it: " + h.error;
        case End::Silent:
            out = "no \"up\" in time, ended";
            break;
        case End::Ended:
            out = "ended before \"up\", " + platform::exit_status_text(h.status);
            break;
    }
    // Reached only for Silent and Ended; the other two outcomes have returned above.
    if (const std::string words = last_words(h.output); !words.empty())
        out += "; it said: " + words;
    return out;
}

}  // namespace

// Goes from the specific to the general: the outcome, then known loader failures, then a crash,
// then a plain exit code. Up gives an empty text.
std::string handover_failure_reason(const platform::Handover& h) {
    using End = platform::Handover::End;
    switch (h.end) {
        case End::Up:
            return {};
        case End::NotStarted:
            // The system's own words (English) go to the log with the handover's detail.
            switch (h.refusal) {
                case platform::Handover::Refusal::NotAProgram:
                    return "system nie uruchamia tego pliku: to nie jest program dla tego systemu";
                case platform::Handover::Refusal::Missing:
                    return "plik zniknął, zanim mogła się uruchomić";
                case platform::Handover::Refusal::NotAllowed:
                    return "system nie pozwala uruchomić tego pliku";
                case platform::Handover::Refusal::Other:
                    break;
            }
            return "system nie uruchamia tego pliku";
        case End::Silent:
            return "nie zgłosiła gotowości w ciągu " + std::to_string(kHandoverWait.count()) +
                   " s, więc została zatrzymana";
        case End::Ended:
            break;
    }
    // The dynamic linker's words on Linux, the loader's status codes on Windows.
    constexpr std::int64_t kDllNotFound = 0xc0000135, kEntryPointNotFound = 0xc0000139;
    // Both loader codes are above kWindowsException, so they must be tested before the general
    // crash branch, which would otherwise claim them.
    if (said(h.output, "' not found (required by") || h.status.code == kEntryPointNotFound)
        return "wymaga nowszej wersji bibliotek systemu, niż ma ten komputer";
    if (said(h.output, "error while loading shared libraries") || h.status.code == kDllNotFound)
        return "system nie może załadować bibliotek, których wymaga";
    // For a signalled end the code is the signal number, so it is reported before any comparison
    // that treats it as an exit status.
    if (h.status.signaled)
        return "uległa awarii przed pełnym startem (sygnał " + std::to_string(h.status.code) + ")";
    constexpr std::int64_t kWindowsException = 0xc0000000;  // an access violation and the like
    if (h.status.code >= kWindowsException)
        return "uległa awarii przed pełnym startem (kod " + code_text(h.status.code) + ")";
    return "zamknęła się przed pełnym startem (kod " + code_text(h.status.code) + ")";
}

// Compares the number lists, lengths included: "1.2" and "1.2.0" differ, while "1.x" equals "1.0"
// because a non-number counts as 0.
bool same_version(std::string_view a, std::string_view b) {
    return version_parts(a) == version_parts(b);
}

std::string failed_update_text(const FailedUpdate& failed) {
    std::string_view version = failed.version;
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    return "Wersja " + std::string(version) +
           " nie uruchomiła się na tym komputerze: " + failed.reason;
}

Status remember_failed_update(const fs::path& data_dir, const FailedUpdate& failed) {
    std::error_code ec;
    // A finished install has removed this folder, so it is made again. Should that fail, the write
    // below fails too and reports it.
    fs::create_directories(update_dir(data_dir), ec);
    const nlohmann::json record = {{"version", failed.version}, {"reason", failed.reason}};
    if (auto w = write_file_atomic(failed_update_file(data_dir), record.dump(2) + "\n"); !w)
        return Error(w.error);
    return ok_status();
}

// Reading also cleans up: a record that is unreadable, incomplete or not newer than this program
// is deleted. A record for 0.7.0 is therefore gone once 0.7.0 itself runs.
std::optional<FailedUpdate> failed_update(const fs::path& data_dir) {
    const fs::path file = failed_update_file(data_dir);
    const FileRead read = read_whole_file(file);
    if (!read.exists) return std::nullopt;
    // With exceptions off, broken JSON gives a discarded value that is not an object, so the
    // version stays empty and the record is removed below.
    const nlohmann::json record = nlohmann::json::parse(read.bytes, nullptr, false);
    FailedUpdate out;
    // The null default makes a missing key fail the string test instead of throwing.
    if (record.is_object() && record.value("version", nlohmann::json()).is_string() &&
        record.value("reason", nlohmann::json()).is_string()) {
        out.version = record["version"].get<std::string>();
        out.reason = record["reason"].get<std::string>();
    }
    // A record from before this program's own version (installed some other way) is over.
    if (!read.ok || out.version.empty() || !version_is_newer(out.version)) {
        std::error_code ec;
        fs::remove(file, ec);
        fs::remove(update_dir(data_dir), ec);  // only when nothing else waits there
        return std::nullopt;
    }
    return out;
}

// Needs the ".old" copy that swap_program_file leaves. Success means the new version is up;
// otherwise an error is returned even when the old version came back fine.
Status restart_into_update(const fs::path& program, const fs::path& data_dir,
                           std::string_view version, const HandOver& hand_over) {
    const std::vector<std::string> args = {std::string(kSwitchUpdated)};
    // A silent new version is ended rather than left running, so it cannot come up later beside
    // the old one.
    const platform::Handover started =
        hand_over(program, args, kHandoverWait, platform::WhenSilent::End);
    if (started.end == platform::Handover::End::Up) return ok_status();
    const FailedUpdate failed{std::string(version), handover_failure_reason(started)};
    std::string detail = handover_detail(started);
    // The old version goes back under the program's own name, over the new file, so the
    // autostart entry and the user's shortcuts keep working; only when that fails it is
    // started from where it lies.
    fs::path fallback = program;
    std::error_code ec;
    fs::rename(old_copy(program), program, ec);
    // If the rename failed and no old copy exists, fallback remains the program's own path.
    if (ec && fs::exists(old_copy(program))) fallback = old_copy(program);
    // A record that cannot be written only adds to the log detail; bringing the old version back
    // matters more.
    if (auto kept = remember_failed_update(data_dir, failed); !kept)
        detail += "; the failed version is not remembered: " + kept.error().message();
    // Known to work: should it be slow today it is left to come up in its own time.
    const platform::Handover again =
        hand_over(fallback, args, kHandoverWait, platform::WhenSilent::Leave);
    if (again.end != platform::Handover::End::Up)
        detail += "; the old version did not come up either: " + handover_detail(again);
    // The detail for the log is the cause, and the Polish sentence with version and reason is the
    // context around it.
    return Error(detail).context(failed_update_text(failed));
}

}  // namespace qorv
