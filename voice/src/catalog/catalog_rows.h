#pragma once
// What the pages show of the catalog: one card record per item, the lists built from the catalog,
// the download states, the per-item notes and the settings, and the reader's voices found on
// disk. Everything is copied out under each lock in turn; the disk checks run with no lock held.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "catalog/catalog.h"

namespace qorv {

// One model card (catalog page, models page, welcome screen).
struct ModelRow {
    std::string author;
    std::string id;
    std::string name;
    std::string note;
    std::string progress_text;  // the running download's or test's line
    std::string size;           // "999 MB", "1,5 GB"
    std::string status;         // the item's note: the outcome of its last download, test, sample
    float progress = 0.0f;
    float quality = 0.0f;  // 0..1
    float speed = 0.0f;    // 0..1
    bool active = false;   // the speech model or voice in use, and installed
    bool downloading = false;
    bool has_sample = false;
    bool installed = false;
    bool is_new = false;
    bool resumable = false;  // a partial download is kept: the next one goes on from it
    bool unpacking = false;  // the download has ended and its archive is being unpacked

    bool operator==(const ModelRow&) const = default;
};

// The copies a card is built from.
struct CatalogRowContext {
    std::filesystem::path models;  // where is_model_installed looks
    std::map<std::string, CatalogStatus> status;
    std::string asr_model;
    std::string voice_id;
    std::vector<std::string> known_models;
    std::map<std::string, std::string> notes;
    // Installed, but not usable: the speech models whose last load failed, with their notes
    // already among `notes`, and the voices that failed their trial. None of them is in use.
    std::set<std::string> failed_models;
    std::set<std::string> damaged_voices;
};

// Takes each copy under its own lock, one after the other.
CatalogRowContext catalog_row_context(AppState& state);

ModelRow build_catalog_rows(const CatalogRowContext& c, const Item& item);

// Below 1000 MB whole megabytes, else gigabytes with one decimal and a decimal comma.
std::string size_text(std::uint32_t size_mb);

// A picker label: "Name · pobrany", or "Name · 487 MB".
std::string choice_text(const ModelRow& row);

// Everything one scan hands to the UI thread.
struct CatalogLists {
    std::vector<ModelRow> speech;  // kind "asr", catalog order
    std::vector<ModelRow> voices;  // kind "voice"
    std::vector<ModelRow> text;    // kind "llm"
    std::vector<ModelRow> installed_speech;
    std::vector<ModelRow> installed_text;
    std::vector<ModelRow> in_use;  // the speech model's row, then the voice's, when listed
    std::vector<std::string> speech_choices;
    int speech_choice_index = -1;
    std::vector<std::string> voice_choices;
    int voice_choice_index = -1;
    int new_count = 0;  // new and not installed, over all kinds
};

CatalogLists build_catalog_lists(AppState& state);

// One voice of the reader page.
struct VoiceRow {
    std::string description;  // the catalog note without its trailing full stops
    std::string name;         // the catalog name, else the name made from the folder

    bool operator==(const VoiceRow&) const = default;
};

struct VoiceChoices {
    std::vector<VoiceRow> rows;
    int index = 0;  // the reader voice's row, 0 when it is not installed
};

// The voices installed in the reader's voice folder, in the order they are found.
VoiceChoices build_voice_choices(AppState& state);

// `text` without any "." at its end.
std::string_view without_trailing_periods(std::string_view text);

}  // namespace qorv
