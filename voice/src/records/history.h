#pragma once
// The history of dictations (history.json), newest first.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "records/json_io.h"

namespace qorv {

// One finished dictation.
struct Entry {
    std::uint64_t at = 0;  // Unix time in whole seconds (UTC)
    std::string raw;       // the text before the final step
    std::string text;      // the text handed to the paste
    std::uint64_t fixes = 0;
    float audio_secs = 0.0f;
    std::uint64_t asr_ms = 0;
    std::optional<std::string> wav;  // file name in the recordings folder; none = no recording
    std::string mode;
    std::string ai;  // short name of the provider whose answer was pasted; empty if none

    bool operator==(const Entry&) const = default;
};

// The compact text of history.json.
std::string serialize_history(std::span<const Entry> entries);

// Reads the whole text as the list of entries. A `wav` that is not one plain file name is
// dropped (the entry stays, without a recording).
json::Parsed<std::vector<Entry>> deserialize_history(std::string_view text);

// The first `n` entries of the text (the newest), read without parsing the rest; an error
// where those are not a list's first entries. Fewer when the list is shorter.
json::Parsed<std::vector<Entry>> deserialize_history_head(std::string_view text, std::size_t n);

// Writes history.json into `data_dir` (created when missing) through a temporary file.
// Called with the history lock held; callers may ignore the result.
IoResult save_history(std::span<const Entry> entries, const std::filesystem::path& data_dir);
// The same into the program's data folder.
IoResult save_history(std::span<const Entry> entries);

// Start-up's read: empty when the file is missing or unusable. An unusable file is copied to
// "history.json.broken" (moved there when it cannot be read at all) and otherwise left alone
// until the next save replaces it.
std::vector<Entry> load_history(const std::filesystem::path& data_dir);

// The same, first handing `head` the newest `first` entries of a longer history as soon as they
// are read, so they can be shown while the rest is parsed; a history of no more than `first`
// entries, or one whose start cannot be read, calls it not.
std::vector<Entry> load_history_paged(const std::filesystem::path& data_dir, std::size_t first,
                                      const std::function<void(std::vector<Entry>)>& head);

}  // namespace qorv

namespace qorv::json {
template <>
struct Schema<qorv::Entry> {
    static constexpr std::string_view name = "Entry";
    static std::span<const FieldDef<qorv::Entry>> fields();
    static void init(qorv::Entry& out);
};
}  // namespace qorv::json
