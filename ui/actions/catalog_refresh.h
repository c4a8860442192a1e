#pragma once
// The catalog check: the built-in list offline, else the fetched feed, then the lists rebuilt and
// the check line saying when, or why the built-in list stands in for the feed. Both run on a
// worker thread; `fetch` is the feed download (replaceable by tests).
#include <ctime>
#include <functional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "catalog/catalog_feed.h"

namespace qorv_ui {

// The user's check from the catalog page.
void refresh_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan);
// The fetch at start-up: the same, but a feed that was taken leaves the check line empty.
void startup_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan);
// The main-window property of the check line, and its text after a check at `local` time.
inline constexpr const char* kCatalogCheckText = "catalog_status";
std::string catalog_checked_text(bool offline, const std::tm& local);

}  // namespace qorv_ui
