#pragma once
// What the UI shows about modes and providers, computed from copies of the shared state: the
// mode cards, the provider rows, the privacy summary, the one-line AI summary and the hotkey
// labels; and the edits the mode editor makes to the settings. Plain values, no locks, no UI.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "records/history.h"
#include "records/settings.h"

namespace qorv {

// One mode card.
struct ModeRow {
    std::string description;
    std::string latency;  // the expected wait, e.g. "ok. 1,0 s", "2–6 s"
    std::string hotkey_label;
    std::string name;
    std::string place;  // where the text is processed
    int kind = 0;       // 0 no AI, 1 local provider, 2 cloud provider, 3 no known provider
};

// One provider as the modes, models and settings pages show it.
struct ProviderRow {
    std::vector<std::string> models;
    std::string base_url;
    std::string badge_text;
    std::string model;
    std::string name;
    std::string note;
    ProviderState status = ProviderState::Unknown;
    bool url_editable = false;
    bool key_saved = false;
    bool local = false;
    bool needs_key = false;
};

// One line of the privacy summary; `outbound` marks text that leaves the computer.
struct PrivacyLine {
    std::string text;
    bool outbound = false;
};

struct ModesPageData {
    std::vector<ModeRow> mode_rows;
    std::vector<ProviderRow> provider_rows;
    std::vector<PrivacyLine> privacy_lines;
    std::string ai_summary;
    bool ai_summary_active = false;
    std::string dictate_hotkey_label;  // the first mode's; empty without modes
    std::string read_hotkey_label;
};

// Mean recognition time of the 20 newest entries in seconds, at least 0.3; 1.0 without history.
float average_asr_secs(const std::vector<Entry>& history);

// One decimal with a decimal comma ("0,3").
std::string one_decimal_comma(float value);

// Everything of the modes page from the copied state; `local_models` are the downloaded local
// text models (the built-in provider's list).
ModesPageData build_modes_page(const Settings& settings,
                               const std::map<std::string, ProviderStatus>& provider_status,
                               const std::map<std::string, bool>& key_status, float average_secs,
                               const std::vector<std::string>& local_models);

// The processing place the editor shows for mode `index`: the index of its provider while the
// mode uses AI, else -1 (also when the provider is gone).
int mode_place(const Settings& settings, std::size_t index);

// A fresh mode made at `now_secs` (Unix seconds; earlier than 1970 counts as 0).
Mode make_new_mode(std::int64_t now_secs);

// The editor's fields as the page left them.
struct ModeEdit {
    std::string name;
    std::string instruction;
    std::string model;
    int place = -1;  // index into the providers; outside the list means no AI
};

// Writes the edit into mode `index`; false (nothing changed) when there is no such mode.
bool apply_mode_edit(Settings& settings, std::size_t index, const ModeEdit& edit);

// Gives the built-in modes still present their built-in hotkeys and resets the dictation and
// read hotkeys. Nothing is added or removed.
void restore_default_hotkeys(Settings& settings);

// The hook's capture slot for a slot the page asked for: the mode slots that exist (index + 1,
// within one byte) and the read key's slot pass; anything else is no capture (0), so a slot
// never wraps around onto another mode.
std::uint8_t capture_slot_for(long long slot, std::size_t mode_count);

// The text a mode test sends: the newest dictation before any mode, else an example sentence.
std::string mode_test_text(const std::vector<Entry>& history);
inline constexpr const char* kModeTestExample =
    "no to napisz jej że yyy wrzuciłem poprawioną stronę z rezerwacjami i niech da znać czy pasuje";
inline constexpr const char* kModeTestOffline =
    "Tryb offline jest włączony (Modele), więc nic nie wysyłam.";

// The test's result texts; the elapsed time has a decimal point. A failure shows the error's
// own message, in Polish; the client's and the parser's words below it are the log's.
std::string mode_test_success(const std::string& text, const std::string& model, double secs,
                              const std::string& answer);
std::string mode_test_failure(const Error& error);

}  // namespace qorv
