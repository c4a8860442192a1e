#pragma once
// The dictionary export and import file: the correction pairs, the vocabulary and the reader's
// pronunciations, and how an imported file is merged into the settings.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_io.h"
#include "records/settings.h"

namespace qorv {

struct DictionaryFile {
    std::vector<Pair> pairs;
    std::vector<std::string> words;
    std::vector<DictEntry> pronunciation;

    bool operator==(const DictionaryFile&) const = default;
};

// File-type filter and proposed name of the file dialogs.
inline constexpr std::string_view kDictionaryFilterName = "Słownik QORV Voice";
inline constexpr std::string_view kDictionaryFilterExtension = "json";
inline constexpr std::string_view kDictionaryDefaultName = "slownik-qorv-voice.json";

std::string serialize_dictionary_file(const DictionaryFile& file);
json::Parsed<DictionaryFile> deserialize_dictionary_file(std::string_view text);

// The user's three lists as a file.
DictionaryFile dictionary_file_from(const Settings& s);

struct MergeCounts {
    std::size_t pairs = 0;
    std::size_t words = 0;
    std::size_t pronunciations = 0;
};

// Appends what is new, in file order; existing elements are never changed. A pair or a
// pronunciation is known when its `heard` / `word` equals one in the list ignoring ASCII case;
// a word only when it is byte for byte the same. Imported pairs start with 0 uses.
MergeCounts merge_dictionary_file(Settings& s, const DictionaryFile& file);

// The status-line texts.
std::string export_message(const MergeCounts& written);
std::string import_message(const MergeCounts& added);
std::string failure_message(std::string_view error);

// Writes the settings' dictionary to `path`; returns the status-line text. Called with the
// settings lock held.
std::string export_dictionary(const Settings& s, const std::filesystem::path& path);

// Reads and parses the file at `path`; the error is the file system's or the reader's text.
json::Parsed<DictionaryFile> read_dictionary_file(const std::filesystem::path& path);

// Merges a read file into `s` and saves the settings into `data_dir`; returns the status-line
// text. A failed save keeps the merged lists in memory. Called with the settings lock held.
std::string merge_and_save(Settings& s, const DictionaryFile& file,
                           const std::filesystem::path& data_dir);

// Reads `path`, merges it into `s` and saves the settings into `data_dir`; returns the
// status-line text. A file that does not read leaves `s` untouched; a failed save keeps the
// merged lists in memory. Called with the settings lock held.
std::string import_dictionary(Settings& s, const std::filesystem::path& path,
                              const std::filesystem::path& data_dir);

}  // namespace qorv

namespace qorv::json {
template <>
struct Schema<qorv::DictionaryFile> {
    static constexpr std::string_view name = "DictionaryFile";
    static std::span<const FieldDef<qorv::DictionaryFile>> fields();
    static void init(qorv::DictionaryFile& out);
};
}  // namespace qorv::json
