#include "catalog/catalog_feed.h"

#include "app/data_dir.h"
#include "net/http.h"
#include "log.h"

namespace qorv::json {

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
    static void init(qorv::Item& out) { out = qorv::Item{}; }
};

}  // namespace qorv::json

namespace qorv {

namespace {

const Item* first_bad_id(const std::vector<Item>& items) {
    for (const auto& item : items)
        if (item_id_problem(item.id) != ItemIdProblem::None) return &item;
    return nullptr;
}

std::string bad_id_log_text(const Item& item) {
    switch (item_id_problem(item.id)) {
        case ItemIdProblem::Reserved:
            return "catalog item id \"" + item.id + "\" names a folder of the program's own";
        case ItemIdProblem::TooLong:
            return "catalog item id of " + std::to_string(item.id.size()) +
                   " bytes is longer than " + std::to_string(kMaxItemIdBytes);
        default:
            return "catalog item id \"" + item.id + "\" is not a plain name";
    }
}

}  // namespace

json::Parsed<std::vector<Item>> parse_catalog_feed(std::string_view text) {
    auto parsed = json::read_text<std::vector<Item>>(text);
    if (!parsed) return parsed;
    if (const Item* bad = first_bad_id(*parsed.value)) {
        json::Parsed<std::vector<Item>> refused;
        refused.error = bad_id_log_text(*bad);
        return refused;
    }
    return parsed;
}

std::vector<Item> fetch_catalog() {
    http::Request req;
    req.url = net_roots().catalog_feed_address;
    req.total_timeout = std::chrono::seconds(6);
    req.use_proxy = false;
    http::Result r = http::send(req);
    if (!r) {
        // At the update check's level: both are the program's own feeds failing.
        qlog::warn("qorv_voice::catalog", "catalog feed: {}", r.error->message);
        return builtin_catalog();
    }
    auto parsed = parse_catalog_feed(r.response.body);
    if (!parsed || parsed.value->empty()) {
        if (!parsed) qlog::warn("qorv_voice::catalog", "catalog feed: {}", parsed.error);
        return builtin_catalog();
    }
    return std::move(*parsed.value);
}

}  // namespace qorv
