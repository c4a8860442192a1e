/*
 * Builds the display rows for catalog items and for the voices found on disk. catalog_row_context
 * gathers copies of the shared state, build_catalog_rows combines them with disk checks into one
 * row, and build_catalog_lists does this for the whole catalog and sorts the rows by kind.
 * build_voice_choices goes the other way: it starts from the voices discovered in the reader's
 * folder and uses the catalog only for names and notes. The copies are taken one after another, so
 * they may reflect slightly different moments.
 */
#include "catalog/catalog_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "catalog/catalog_install.h"
#include "catalog/model_download.h"
#include "engine/tts.h"
#include "reader/voice_check.h"

namespace qorv {

CatalogRowContext catalog_row_context(AppState& state) {
    CatalogRowContext c;
    c.models = state.models_folder;
    c.status = state.catalog_status.snapshot();
    c.notes = state.catalog_notes.snapshot();
    {
        // The inner block releases the settings lock before the load failures and damaged voices
        // are read, so these locks are never nested here.
        auto s = state.settings.lock();
        c.asr_model = s->asr_model;
        c.voice_id = s->reader.voice_id;
        c.known_models = s->known_models;
    }
    // Only the ids are kept: a row needs to know that the load failed, not why.
    for (const auto& [id, failure] : state.asr_load_failures.snapshot()) c.failed_models.insert(id);
    c.damaged_voices = damaged_voice_ids(state.reader_state);
    return c;
}

// The switch to gigabytes comes at 1000, but the division is by 1024: 999 gives "999 MB", 1000
// gives "1,0 GB" and 1536 gives "1,5 GB".
std::string size_text(std::uint32_t size_mb) {
    if (size_mb < 1000) return std::to_string(size_mb) + " MB";
    std::string s = fmt::format("{:.1f}", static_cast<float>(size_mb) / 1024.0f);
    std::replace(s.begin(), s.end(), '.', ',');
    return s + " GB";
}

std::string choice_text(const ModelRow& row) {
    if (row.installed) return row.name + " · pobrany";
    return row.name + " · " + row.size;
}

// The order of the steps matters: `installed` feeds `active`, and both `resumable` and `active`
// must be set before shown_note uses them.
ModelRow build_catalog_rows(const CatalogRowContext& c, const Item& item) {
    ModelRow r;
    r.author = item.author;
    r.id = item.id;
    r.name = item.name;
    r.note = item.note;
    r.installed = is_model_installed(c.models, item);
    // An entry in the status map is itself the sign of a running operation; without one the
    // progress fields keep their defaults.
    if (auto it = c.status.find(item.id); it != c.status.end()) {
        r.downloading = true;
        r.progress = it->second.progress;
        r.progress_text = it->second.text;
        r.unpacking = it->second.unpacking;
    }
    r.size = size_text(item.size_mb);
    // A configured model that is not on disk, or that does not load, is not in use.
    const bool damaged = item.kind == "voice" && c.damaged_voices.count(item.id);
    // Items of any other kind, "llm" among them, are never marked active.
    if (item.kind == "asr")
        r.active = r.installed && item.id == c.asr_model && !c.failed_models.count(item.id);
    else if (item.kind == "voice")
        r.active = r.installed && item.id == c.voice_id && !damaged;
    r.resumable = has_resumable_download(c.models, item);
    // While nothing is known yet, every item counts as new.
    r.is_new =
        item.is_new || c.known_models.empty() ||
        std::find(c.known_models.begin(), c.known_models.end(), item.id) == c.known_models.end();
    r.has_sample = !item.sample.empty();
    if (auto it = c.notes.find(item.id); it != c.notes.end())
        r.status = shown_note(it->second, r.resumable, r.active);
    // Comes after the item's note so that it replaces it: for an installed voice the damage
    // matters more than the last outcome.
    if (damaged && r.installed) r.status = kVoiceDamagedNote;
    // The catalog gives whole percentages: 85 becomes 0.85. Nothing is clamped here.
    r.quality = static_cast<float>(item.quality) / 100.0f;
    r.speed = static_cast<float>(item.speed) / 100.0f;
    return r;
}

namespace {

// The first match wins when an id occurs twice; -1 means not found.
int index_of(const std::vector<ModelRow>& rows, const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

// Keeps the order and length of `rows`, so an index from index_of fits both the rows and their
// labels.
std::vector<std::string> choices(const std::vector<ModelRow>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(choice_text(r));
    return out;
}

}  // namespace

CatalogLists build_catalog_lists(AppState& state) {
    std::vector<Item> catalog = state.catalog.snapshot();
    CatalogRowContext c = catalog_row_context(state);

    CatalogLists out;
    std::vector<ModelRow> all;
    // One row for each item whatever its kind, so an unknown kind still adds to new_count though
    // it enters none of the lists by kind.
    all.reserve(catalog.size());
    for (const auto& item : catalog) {
        all.push_back(build_catalog_rows(c, item));
        const ModelRow& r = all.back();
        if (r.is_new && !r.installed) ++out.new_count;
        if (item.kind == "asr") {
            out.speech.push_back(r);
            if (r.installed) out.installed_speech.push_back(r);
        } else if (item.kind == "voice") {
            out.voices.push_back(r);
        } else if (item.kind == "llm") {
            out.text.push_back(r);
            if (r.installed) out.installed_text.push_back(r);
        }
    }
    // The fixed order puts the speech model before the voice. A chosen model that is listed but
    // not installed still gets its row, with `active` false.
    for (const std::string* id : {&c.asr_model, &c.voice_id})
        if (int i = index_of(all, *id); i >= 0) out.in_use.push_back(all[std::size_t(i)]);
    out.speech_choices = choices(out.speech);
    out.speech_choice_index = index_of(out.speech, c.asr_model);
    out.voice_choices = choices(out.voices);
    out.voice_choice_index = index_of(out.voices, c.voice_id);
    return out;
}

// Returns a view into the caller's text, so that text must outlive the result. "Szybki.." becomes
// "Szybki", and text made only of periods becomes empty.
std::string_view without_trailing_periods(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

VoiceChoices build_voice_choices(AppState& state) {
    std::vector<engine::VoiceInfo> voices = engine::discover_voices(state.reader_state.voices_dir);
    std::map<std::string, std::string> names, notes;
    {
        // Name and note are copied so the catalog lock can go before the rows are built; if an id
        // occurs twice, the later item wins.
        auto catalog = state.catalog.lock();
        for (const auto& item : *catalog) {
            names[item.id] = item.name;
            notes[item.id] = item.note;
        }
    }
    std::string voice_id = state.settings.lock()->reader.voice_id;
    const std::set<std::string> damaged = damaged_voice_ids(state.reader_state);

    VoiceChoices out;
    // Index 0 is also the default, so a separate flag is needed to stop at the first match.
    bool found = false;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const auto& v = voices[i];
        if (!found && v.id == voice_id) {
            out.index = static_cast<int>(i);
            found = true;
        }
        VoiceRow row;
        auto name = names.find(v.id);
        // A voice the catalog does not list keeps its discovered name and has no description,
        // unless it is damaged.
        row.name = name != names.end() ? name->second : v.name;
        if (auto note = notes.find(v.id); note != notes.end())
            row.description = std::string(without_trailing_periods(note->second));
        // Set last, so the damage text replaces the catalog's description.
        if (damaged.count(v.id)) row.description = kVoiceDamagedTile;
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace qorv
