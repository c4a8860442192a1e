#pragma once
// The remote catalog feed: a JSON array of items, read strictly; any problem gives the built-in
// list instead, with the reason in Polish for the catalog page's status line.
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "records/json_io.h"

namespace qorv {

// Bounds a feed cannot pass, far above any real catalog (tens of items): a longer body is not
// read on, and more items than this are refused; either gives the built-in list.
inline constexpr std::size_t kCatalogFeedCap = 2u * 1024 * 1024;
inline constexpr std::size_t kMaxCatalogItems = 2000;
inline constexpr const char* kCatalogTooLargeText = "katalog jest za duży";

// The feed's text as a list of items. An id that could not name the item's own folder (not one
// plain component, a folder of the program's own in any letter case, too long) makes the whole
// feed bad: ids name folders and staging files. So do more than kMaxCatalogItems items.
json::Parsed<std::vector<Item>> parse_catalog_feed(std::string_view text);

// One fetch: the items to use and, when they are the built-in list in place of a feed that
// could not be had or was refused, why ("zastrzeżona nazwa „asr”", "katalog: HTTP 404").
struct CatalogFetch {
    std::vector<Item> items;
    std::string problem;  // empty: the feed was taken (or was an empty array)

    CatalogFetch() = default;
    // A list with no problem, as a stand-in fetch gives it.
    CatalogFetch(std::vector<Item> list) : items(std::move(list)) {}
};

// The feed from `net_roots().catalog_feed_address` (6 s for the whole exchange); the built-in
// list on any failure and for an empty array. Never fails.
CatalogFetch fetch_catalog();

// What the catalog page's status line says after a fetch that fell back: "<problem> · lista
// wbudowana".
std::string fallback_status_text(const std::string& problem);

}  // namespace qorv
