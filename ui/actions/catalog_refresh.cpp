// The catalog check and the start-up fetch of the catalog feed.
#include "actions/catalog_refresh.h"

namespace qorv_ui {

std::string catalog_checked_text(bool offline, const std::tm& local) {
    if (offline) return "tryb offline · lista wbudowana";
    // Room for five characters such as 09:05 and the closing zero.
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &local);
    return std::string("sprawdzono ") + buf;
}

void refresh_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan) {
    // Read once, so that the list chosen and the text shown agree even if the switch is flipped
    // during the fetch.
    bool offline = state->settings.lock()->offline;
    qorv::CatalogFetch got =
        offline || !fetch ? qorv::CatalogFetch(qorv::builtin_catalog()) : fetch();
    *state->catalog.lock() = std::move(got.items);
    // The rescan comes after the new items are stored, because it builds its rows from the state's
    // catalog.
    if (rescan) rescan(main, state);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A fetch that reports a problem shows that problem instead of a check time, since the items
    // then come from the fallback.
    const std::string text = got.problem.empty() ? catalog_checked_text(offline, local)
                                                 : qorv::fallback_status_text(got.problem);
    post_property(main, kCatalogCheckText, QString::fromStdString(text));
}

void startup_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan) {
    // Without a fetch function the built-in list is used, and the check line is left alone unless
    // a problem is reported.
    qorv::CatalogFetch got = fetch ? fetch() : qorv::CatalogFetch(qorv::builtin_catalog());
    *state->catalog.lock() = std::move(got.items);
    if (rescan) rescan(main, state);
    if (!got.problem.empty())
        post_property(main, kCatalogCheckText,
                      QString::fromStdString(qorv::fallback_status_text(got.problem)));
}

}  // namespace qorv_ui
