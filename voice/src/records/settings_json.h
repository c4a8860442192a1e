#pragma once
// settings.json: the JSON forms of the settings records, the exact writer, and the file's
// load and save. The same record readers and writers serve the dictionary file, the history
// and the update description.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "records/json_io.h"
#include "records/settings.h"

namespace qorv::json {

#define QORV_JSON_SCHEMA(Type, Name)                     \
    template <>                                          \
    struct Schema<Type> {                                \
        static constexpr std::string_view name = Name;   \
        static std::span<const FieldDef<Type>> fields(); \
        static void init(Type& out);                     \
    }

QORV_JSON_SCHEMA(qorv::Binding, "Binding");
QORV_JSON_SCHEMA(qorv::Mode, "Mode");
QORV_JSON_SCHEMA(qorv::Provider, "Provider");
QORV_JSON_SCHEMA(qorv::Pair, "Pair");
QORV_JSON_SCHEMA(qorv::Dictionary, "Dictionary");
QORV_JSON_SCHEMA(qorv::DictEntry, "DictEntry");
QORV_JSON_SCHEMA(engine::TtsParams, "VoiceParams");
QORV_JSON_SCHEMA(qorv::ReaderSettings, "ReaderSettings");
QORV_JSON_SCHEMA(qorv::Settings, "Settings");
QORV_JSON_SCHEMA(qorv::Asset, "Asset");

}  // namespace qorv::json

namespace qorv {

// Whole-text readers (the text must hold the one value and blanks only).
json::Parsed<Settings> deserialize_settings(std::string_view text);
json::Parsed<ReaderSettings> deserialize_reader_settings(std::string_view text);
json::Parsed<Asset> deserialize_asset(std::string_view text);

// Member writers: each appends one member (key and value) at the writer's current depth.
void serialize_binding(json::Writer& w, std::string_view key, const Binding& b);
void serialize_pairs(json::Writer& w, const std::vector<Pair>& pairs);  // member "pairs"
void serialize_dict_entries(json::Writer& w, std::string_view key,
                            const std::vector<DictEntry>& entries);
void serialize_string_list(json::Writer& w, std::string_view key,
                           const std::vector<std::string>& list);

// The exact text of settings.json. A float that is not finite is written as its default.
std::string serialize_settings(const Settings& s);

// Writes settings.json into `data_dir` (created with its parents), through a temporary file.
// Every caller but start-up holds the settings lock across the call.
IoResult save_settings(const Settings& s, const std::filesystem::path& data_dir);
// The same into the program's data folder.
IoResult save_settings(const Settings& s);

struct SettingsLoad {
    Settings settings;
    bool from_file = false;  // false: the defaults were taken and written at once
    std::string error;       // why an existing file was not used
};

// Start-up's read of settings.json in `data_dir`. When the file is missing or unusable, the
// defaults with the sibling product's reader block (from `roaming_app_data`, or relative to the
// current folder when that is unknown) are taken and saved; an unusable file keeps its bytes
// in "settings.json.broken" first.
SettingsLoad load_settings(const std::filesystem::path& data_dir,
                           const std::optional<std::filesystem::path>& roaming_app_data);

// The sibling narrator product's settings file whose reader block a first start takes over.
std::filesystem::path sibling_settings_file(
    const std::optional<std::filesystem::path>& roaming_app_data);

}  // namespace qorv
