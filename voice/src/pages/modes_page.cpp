/*
 * Turns settings, provider states and history into the texts of the modes page, and writes the
 * editor's changes back into the Settings it is given. build_modes_page makes one card per mode
 * and one row per provider, then walks the modes twice for the privacy lines and gathers the names
 * for the AI summary on the way. Providers are looked up by id, so an AI mode whose provider is
 * gone still gets a card but no privacy line. The editing side uses provider indexes instead:
 * mode_place gives one, and apply_mode_edit takes one and stores the id. No state is kept between
 * calls.
 */
#include "pages/modes_page.h"

#include <algorithm>
#include <fmt/format.h>

#include "dictation/hotkey.h"
#include "unicode.h"

namespace qorv {
namespace {

// The pointer goes into `providers` itself, so it is valid only while that vector is unchanged;
// null means that no provider has the id.
const Provider* find_provider(const std::vector<Provider>& providers, const std::string& id) {
    for (const auto& p : providers)
        if (p.id == id) return &p;
    return nullptr;
}

// A name without a space comes back whole, because find then gives npos and substr takes
// everything.
std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

std::string without_google(std::string name) {
    const std::string google = "Google ";
    // The search resumes where the text was erased, so a second "Google " that slides into that
    // place is removed too.
    for (auto at = name.find(google); at != std::string::npos; at = name.find(google, at))
        name.erase(at, google.size());
    return name;
}

std::string badge_text(const std::string& id) {
    if (id == "builtin") return "W";
    if (id == "local") return "L";
    if (id == "gemini") return "G";
    if (id == "claude") return "A";
    if (id == "openrouter") return "OR";
    return "API";
}

ModeRow mode_row(const Mode& m, const std::vector<Provider>& providers, bool offline,
                 float average_secs) {
    // Latency and place start empty and are filled by exactly one of the branches below.
    ModeRow row{.description = m.description,
                .latency = {},
                .hotkey_label = format_hotkey_label(m.binding),
                .name = m.name,
                .place = {},
                .kind = 0};
    const Provider* p = find_provider(providers, m.provider);
    // The mode's own model wins over the provider's. The result only decides whether a cloud card
    // asks for a model to be chosen.
    const std::string model = !m.model.empty() ? m.model : p ? p->model : std::string();
    // Returns before the offline check at the end, since a mode without AI works the same offline.
    if (!m.ai) {
        row.place = "lokalnie";
        row.latency = "ok. " + one_decimal_comma(average_secs) + " s";
        return row;
    }
    if (p && p->local) {
        row.kind = 1;
        row.place = first_word(p->name) + " lokalnie";
        row.latency = "2–6 s";
    } else if (p) {
        row.kind = 2;
        row.place = p->name + " przez API";
        if (model.empty()) row.place += " · wybierz model";
        row.latency = "2–5 s";
    } else {
        row.kind = 3;
        row.place = "wybierz model AI";
    }
    // Replaces the place of every AI card, with a local provider or none too; kind and latency
    // stay as the branches set them.
    if (offline) row.place = "offline: wklei surowy";
    return row;
}

ProviderRow provider_row(const Provider& p,
                         const std::map<std::string, ProviderStatus>& provider_status,
                         const std::map<std::string, bool>& key_status,
                         const std::vector<std::string>& local_models) {
    ProviderRow row;
    // A provider without a reported status keeps the row's defaults: Unknown, no note, no models.
    if (auto it = provider_status.find(p.id); it != provider_status.end()) {
        row.note = it->second.message;
        row.status = it->second.state;
        row.models = it->second.models;
    }
    if (p.id == "builtin") {
        // The downloaded models replace whatever list the status brought, while a note from the
        // status is kept and only an empty one is filled in.
        row.models = local_models;
        if (row.note.empty())
            row.note = !local_models.empty()
                           ? "Działa w aplikacji, bez internetu i bez klucza."
                           : "Pobierz model w Katalogu, zakładka „Modele tekstowe”.";
    }
    auto key = key_status.find(p.id);
    row.key_saved = key != key_status.end() && key->second;
    row.badge_text = badge_text(p.id);
    // Among local providers all but the built-in one have an editable address; among the others
    // only "custom" has.
    row.url_editable = p.local ? p.id != "builtin" : p.id == "custom";
    row.base_url = p.base_url;
    row.model = p.model;
    row.name = p.name;
    row.local = p.local;
    row.needs_key = p.needs_key;
    return row;
}

}  // namespace

// Reads from the front of the history, where the newest entries are. Entries of 1500 ms and 500 ms
// give 1.0; a single one of 100 ms gives 0.1, which is raised to 0.3. The empty case returns
// first, as the mean would divide by zero.
float average_asr_secs(const std::vector<Entry>& history) {
    const std::size_t n = std::min<std::size_t>(history.size(), 20);
    if (n == 0) return 1.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += float(history[i].asr_ms) / 1000.0f;
    return std::max(sum / float(n), 0.3f);
}

std::string one_decimal_comma(float value) {
    std::string s = fmt::format("{:.1f}", value);  // fmt ignores the process locale
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

ModesPageData build_modes_page(const Settings& settings,
                               const std::map<std::string, ProviderStatus>& provider_status,
                               const std::map<std::string, bool>& key_status, float average_secs,
                               const std::vector<std::string>& local_models) {
    ModesPageData d;
    const auto& providers = settings.providers;
    for (const auto& m : settings.modes)
        d.mode_rows.push_back(mode_row(m, providers, settings.offline, average_secs));
    for (const auto& p : providers)
        d.provider_rows.push_back(provider_row(p, provider_status, key_status, local_models));

    d.privacy_lines.push_back(
        {"Głos zawsze rozpoznawany na tym komputerze. Nagrania nie wychodzą nigdzie.", false});
    // Modes without AI share one line with their names joined; each AI mode with a known provider
    // gets a line of its own below.
    std::string plain;
    for (const auto& m : settings.modes) {
        if (m.ai) continue;
        if (!plain.empty()) plain += ", ";
        plain += m.name;
    }
    if (!plain.empty())
        d.privacy_lines.push_back({plain + ": nic nie wychodzi z komputera.", false});
    std::vector<std::string> words;
    for (const auto& m : settings.modes) {
        if (!m.ai) continue;
        const Provider* p = find_provider(providers, m.provider);
        if (!p) continue;
        if (p->local) {
            d.privacy_lines.push_back(
                {m.name + ": model lokalny (" + p->name + "), nic nie wychodzi.", false});
            words.push_back(first_word(p->name));
        } else {
            // Offline the line still names the provider, but is no longer marked as outbound.
            d.privacy_lines.push_back(
                {m.name + ": sam tekst idzie do " + p->name + ", bo tak ustawiłeś.",
                 !settings.offline});
            words.push_back(without_google(p->name));
        }
    }
    if (settings.offline)
        d.privacy_lines.push_back(
            {"Tryb offline: nic nie wychodzi. Tryby AI wklejają surowy "
             "tekst, katalog się nie odświeża.",
             false});

    // std::unique drops only neighbouring duplicates, so the sort has to come first: B, A, B
    // becomes A, B and the summary reads "AI: A, B".
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    // Offline wins over the collected names, and the summary then stays inactive even when AI
    // modes are set up.
    if (settings.offline) {
        d.ai_summary = "Tryb offline";
    } else if (!words.empty()) {
        d.ai_summary = "AI: ";
        for (std::size_t i = 0; i < words.size(); ++i) d.ai_summary += (i ? ", " : "") + words[i];
        d.ai_summary_active = true;
    } else {
        d.ai_summary = "Tryby AI: nieustawione";
    }

    if (!settings.modes.empty())
        d.dictate_hotkey_label = format_hotkey_label(settings.modes.front().binding);
    d.read_hotkey_label = format_hotkey_label(settings.read_key);
    return d;
}

// The -1 has two meanings, no AI and provider gone. Saved back through apply_mode_edit, either one
// leaves the mode without AI and with its provider id cleared.
int mode_place(const Settings& settings, std::size_t index) {
    if (index >= settings.modes.size()) return -1;
    const Mode& m = settings.modes[index];
    if (!m.ai) return -1;
    for (std::size_t i = 0; i < settings.providers.size(); ++i)
        if (settings.providers[i].id == m.provider) return int(i);
    return -1;
}

Mode make_new_mode(std::int64_t now_secs) {
    Mode m;
    // The time is the whole identity of the mode: 1000 gives "mode-1000", and a clock before 1970
    // gives "mode-0".
    m.id = "mode-" + std::to_string(std::max<std::int64_t>(now_secs, 0));
    m.name = "Nowy tryb";
    m.description = "Własny tryb. Ustaw skrót, model i instrukcję poniżej.";
    m.verb = "Piszę…";
    m.binding = Binding{};
    m.ai = false;
    return m;
}

bool apply_mode_edit(Settings& settings, std::size_t index, const ModeEdit& edit) {
    if (index >= settings.modes.size()) return false;
    // Points into settings.providers, which stays valid because only the mode is changed below.
    const Provider* chosen = nullptr;
    if (edit.place >= 0 && std::size_t(edit.place) < settings.providers.size())
        chosen = &settings.providers[std::size_t(edit.place)];
    Mode& m = settings.modes[index];
    std::string name(unicode::trim(edit.name));
    // A blank name keeps the old one, so an edit can't leave a mode nameless. The instruction is
    // stored as typed, without trimming.
    if (!name.empty()) m.name = std::move(name);
    m.instruction = edit.instruction;
    m.ai = chosen != nullptr;
    m.provider = chosen ? chosen->id : std::string();
    m.model = std::string(unicode::trim(edit.model));
    // Only a missing verb is filled in; one the mode already has survives the edit.
    if (m.ai && m.verb.empty()) m.verb = "Piszę…";
    return true;
}

// Modes are matched by id, so a renamed built-in mode is still found, and a mode the user added
// keeps its hotkey.
void restore_default_hotkeys(Settings& settings) {
    const std::vector<Mode> builtin = builtin_modes();
    for (auto& m : settings.modes)
        for (const auto& b : builtin)
            if (m.id == b.id) {
                m.binding = b.binding;
                break;
            }
    settings.dictate_key = make_binding(32, true);
    settings.read_key = make_binding(0, true, true);
}

std::uint8_t capture_slot_for(long long slot, std::size_t mode_count) {
    // Tested before the range, because this slot is no mode index and must pass whatever the
    // number of modes.
    if (slot == kReadKeySlot) return kReadKeySlot;
    // With 3 modes, 1 to 3 pass and 4 gives 0. Without the limit of 255, slot 257 would be cast to
    // 1 and capture for the first mode. The test for less than 1 also keeps negative values from
    // the unsigned comparison.
    if (slot < 1 || slot > 255 || std::size_t(slot) > mode_count) return 0;
    return std::uint8_t(slot);
}

std::string mode_test_text(const std::vector<Entry>& history) {
    return history.empty() ? std::string(kModeTestExample) : history.front().raw;
}

std::string mode_test_success(const std::string& text, const std::string& model, double secs,
                              const std::string& answer) {
    return fmt::format("Powiedziałeś: {}\n\nWynik ({}, {:.1f} s):\n{}", text, model, secs, answer);
}

std::string mode_test_failure(const Error& error) { return "Nie zadziałało: " + error.message(); }

}  // namespace qorv
