#pragma once
// What start-up does to the settings after reading them: the two fix-ups of a file that was
// read, and the catalog's ids as the known models.
#include <vector>

#include "catalog/catalog.h"
#include "records/settings.h"

namespace qorv {

// The raw mode takes a changed dictation key, and missing built-in providers are appended;
// then the list is ordered: "builtin", the local providers, the others (stable). The file is
// not written here.
void fix_loaded_settings(Settings& s, const std::vector<Provider>& builtin);

// An empty known-models list takes the catalog's ids, in catalog order (kept in memory until
// the next save).
void fill_known_models(Settings& s, const std::vector<Item>& catalog);

}  // namespace qorv
