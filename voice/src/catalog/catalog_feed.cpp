#include "catalog/catalog_feed.h"

#include "app/data_dir.h"
#include "records/file_io.h"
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

json::Parsed<std::vector<Item>> parse_catalog_feed(std::string_view text) {
    auto parsed = json::read_text<std::vector<Item>>(text);
    if (!parsed) return parsed;
    for (const auto& item : *parsed.value)
        if (!is_plain_file_name(item.id)) {
            json::Parsed<std::vector<Item>> bad;
            bad.error = "catalog item id \"" + item.id + "\" is not a plain name";
            return bad;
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
