#include "app/startup_settings.h"

#include <algorithm>

namespace qorv {
namespace {

const Binding kCtrlSpace{.ctrl = true, .key = 32};

int provider_group(const Provider& p) {
    if (p.id == "builtin") return 0;
    return p.local ? 1 : 2;
}

}  // namespace

void fix_loaded_settings(Settings& s, const std::vector<Provider>& builtin) {
    auto raw =
        std::find_if(s.modes.begin(), s.modes.end(), [](const Mode& m) { return m.id == "raw"; });
    if (raw != s.modes.end() && raw->binding == kCtrlSpace && s.dictate_key != kCtrlSpace)
        raw->binding = s.dictate_key;

    for (const auto& b : builtin) {
        bool present = std::any_of(s.providers.begin(), s.providers.end(),
                                   [&](const Provider& p) { return p.id == b.id; });
        if (!present) s.providers.push_back(b);
    }
    if (s.providers.size() >= 2)
        std::stable_sort(s.providers.begin(), s.providers.end(),
                         [](const Provider& a, const Provider& b) {
                             return provider_group(a) < provider_group(b);
                         });
}

void fill_known_models(Settings& s, const std::vector<Item>& catalog) {
    if (!s.known_models.empty()) return;
    for (const auto& item : catalog) s.known_models.push_back(item.id);
}

}  // namespace qorv
