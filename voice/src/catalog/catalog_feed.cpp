/*
 * Fetches a JSON list of catalog items over HTTP and falls back to the built-in list when it
 * cannot be used. fetch_catalog checks in a fixed order: the exchange itself, the JSON, the item
 * count, then the ids; the first failure decides both the log line and the Polish status text.
 * parse_catalog_feed runs the last three checks on text already at hand and returns an error
 * instead of a fallback. The helpers come in pairs, one wording for the log and a shorter one for
 * the page.
 */
#include "catalog/catalog_feed.h"

#include "base/data_dir.h"
#include "net/failure_text.h"
#include "net/http.h"
#include "log.h"
#include "unicode.h"

namespace qorv::json {

// Maps JSON keys to Item members. Only "new" and "sample" may be left out, and the key "new" fills
// is_new, because `new` is a reserved word in C++.
template <>
struct Schema<qorv::Item> {
    static constexpr std::string_view name = "Item";
    static std::span<const FieldDef<qorv::Item>> fields() {
        static constexpr FieldDef<qorv::Item> table[] = {
            field<&Item::id>("id", kRequired),
            field<&Item::kind>("kind", kRequired),
            field<&Item::name>("name", kRequired),
            field<&Item::author>("author", kRequired),
            field<&Item::size_mb>("size_mb", kRequired),
            field<&Item::url>("url", kRequired),
            field<&Item::note>("note", kRequired),
            field<&Item::quality>("quality", kRequired),
            field<&Item::speed>("speed", kRequired),
            field<&Item::is_new>("new", kOptional),
            field<&Item::sample>("sample", kOptional),
        };
        return table;
    }
    // Puts every member back to its default, so an optional key that is absent cannot leave a
    // value from earlier use of the object.
    static void init(qorv::Item& out) { out = qorv::Item{}; }
};

}  // namespace qorv::json

namespace qorv {

namespace {

// The result points into `items`, so it holds only while that vector is alive and unchanged; null
// means no id was refused, also for an empty list.
const Item* first_bad_id(const std::vector<Item>& items) {
    for (const auto& item : items)
        if (item_id_problem(item.id) != ItemIdProblem::None) return &item;
    return nullptr;
}

std::string bad_id_log_text(const Item& item) {
    switch (item_id_problem(item.id)) {
        case ItemIdProblem::Reserved:
            return "catalog item id \"" + item.id + "\" names a folder of the program's own";
        // Logs the length instead of the id, which keeps the line short however long the id is.
        case ItemIdProblem::TooLong:
            return "catalog item id of " + std::to_string(item.id.size()) +
                   " bytes is longer than " + std::to_string(kMaxItemIdBytes);
        default:
            return "catalog item id \"" + item.id + "\" is not a plain name";
    }
}

// The problems are short: they share the status line with the tabs.
std::string bad_id_problem(const Item& item) {
    // The id comes from outside: short, and whole code points only.
    const std::string id = unicode::sanitize_utf8(item.id);
    // Cuts by code points, not bytes, so a letter such as "ż" is never split. An id of 16 code
    // points is shown whole; one of 20 is shown as its first 16 followed by "…".
    std::string shown(unicode::prefix_code_points(id, 16));
    if (unicode::code_point_count(id) > 16) shown += "…";
    // The verdict is taken from the raw id, as in first_bad_id; the sanitized copy serves for
    // display only.
    switch (item_id_problem(item.id)) {
        case ItemIdProblem::Empty:
            return "model bez nazwy";
        case ItemIdProblem::Reserved:
            return "zastrzeżona nazwa „" + shown + "”";
        case ItemIdProblem::TooLong:
            return "za długa nazwa modelu";
        default:
            return "zła nazwa „" + shown + "”";
    }
}

std::string too_many_log_text(const std::vector<Item>& items) {
    return "catalog feed of " + std::to_string(items.size()) + " items, more than " +
           std::to_string(kMaxCatalogItems);
}

// Call it only for a failed result, since it reads r.error unchecked. The transport reason is
// consulted only once the kind is known to be Transport; `Other` leaves the switch and shares the
// general text at the end.
std::string unreachable_problem(const http::Result& r) {
    if (r.error->kind == http::ErrorKind::Status)
        return "katalog: HTTP " + std::to_string(r.status());
    if (r.error->kind == http::ErrorKind::BodyTooLarge) return kCatalogTooLargeText;
    if (r.error->kind == http::ErrorKind::Unencrypted) return kUnencryptedText;
    if (r.error->kind != http::ErrorKind::Transport) return "katalog niedostępny";
    switch (r.error->transport) {
        case http::TransportFailure::NoConnection:
            return "brak połączenia";
        case http::TransportFailure::TimedOut:
            return "katalog nie odpowiada";
        case http::TransportFailure::Cut:
            return "połączenie przerwane";
        case http::TransportFailure::Other:
            break;
    }
    return "katalog niedostępny";
}

}  // namespace

json::Parsed<std::vector<Item>> parse_catalog_feed(std::string_view text) {
    auto parsed = json::read_text<std::vector<Item>>(text);
    if (!parsed) return parsed;
    // A separate result that carries only an error, so a refused list is never handed back along
    // with the reason.
    json::Parsed<std::vector<Item>> refused;
    // The count is checked before the ids: exactly kMaxCatalogItems items pass, one more is
    // refused.
    if (parsed.value->size() > kMaxCatalogItems) {
        refused.error = too_many_log_text(*parsed.value);
        return refused;
    }
    if (const Item* bad = first_bad_id(*parsed.value)) {
        refused.error = bad_id_log_text(*bad);
        return refused;
    }
    return parsed;
}

CatalogFetch fetch_catalog() {
    http::Request req;
    req.url = net_roots().catalog_feed_address;
    req.total_timeout = std::chrono::seconds(6);
    req.use_proxy = false;
    req.body_cap = kCatalogFeedCap;
    http::Result r = http::send(req);
    // Starting from the built-in list means each early return below needs to set only the problem
    // text.
    CatalogFetch out(builtin_catalog());
    if (!r) {
        // At the update check's level: both are the program's own feeds failing.
        qlog::warn("qorv_voice::catalog", "catalog feed: {}", r.error->message);
        out.problem = unreachable_problem(r);
        return out;
    }
    // Repeats the checks of parse_catalog_feed because each failure needs its own status text
    // here; a new check has to be added in both places.
    auto parsed = json::read_text<std::vector<Item>>(r.response.body);
    if (!parsed) {
        qlog::warn("qorv_voice::catalog", "catalog feed: {}", parsed.error);
        out.problem = "katalog uszkodzony";
        return out;
    }
    if (parsed.value->size() > kMaxCatalogItems) {
        qlog::warn("qorv_voice::catalog", "{}", too_many_log_text(*parsed.value));
        out.problem = kCatalogTooLargeText;
        return out;
    }
    if (const Item* bad = first_bad_id(*parsed.value)) {
        qlog::warn("qorv_voice::catalog", "catalog feed: {}", bad_id_log_text(*bad));
        out.problem = bad_id_problem(*bad);
        return out;
    }
    // An empty array keeps the built-in list and leaves the problem empty, so it does not count as
    // a failure.
    if (!parsed.value->empty()) out.items = std::move(*parsed.value);
    return out;
}

// Meant for a non-empty problem; an empty one would give a line that starts with the separator.
std::string fallback_status_text(const std::string& problem) {
    return problem + " · lista wbudowana";
}

}  // namespace qorv
