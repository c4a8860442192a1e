#pragma once
// The remote catalog feed: a JSON array of items, read strictly; any problem gives the built-in
// list instead.
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "records/json_io.h"

namespace qorv {

// The feed's text as a list of items. An id that could not name the item's own folder (not one
// plain component, a folder of the program's own in any letter case, too long) makes the whole
// feed bad: ids name folders and staging files.
json::Parsed<std::vector<Item>> parse_catalog_feed(std::string_view text);

// The feed from `net_roots().catalog_feed_address` (6 s for the whole exchange); the built-in
// list on any failure and for an empty array. Never fails.
std::vector<Item> fetch_catalog();

}  // namespace qorv
