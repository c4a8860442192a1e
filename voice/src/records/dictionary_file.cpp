/*
 * Moves the user's correction pairs, words and pronunciations between the settings and a JSON
 * file. An export copies the three lists, serializes them and writes the file; an import reads and
 * parses the file, merges it into the settings and then saves those. The functions that do the
 * whole job return a Polish status text for success and failure alike, so a caller cannot tell the
 * two apart by type. The settings are changed in place, which is why the caller has to hold their
 * lock.
 */
#include "records/dictionary_file.h"

#include "ascii.h"
#include "base/file_io.h"
#include "records/settings_json.h"

namespace qorv::json {
namespace {
// With all three lists optional, a file may carry just one of them: {"words":["push"]} gives one
// word and two empty lists. The names must match those written by serialize_dictionary_file().
constexpr FieldDef<DictionaryFile> kDictionaryFileFields[] = {
    field<&DictionaryFile::pairs>("pairs", kOptional),
    field<&DictionaryFile::words>("words", kOptional),
    field<&DictionaryFile::pronunciation>("pronunciation", kOptional),
};
}  // namespace

std::span<const FieldDef<DictionaryFile>> Schema<DictionaryFile>::fields() {
    return kDictionaryFileFields;
}
// Clears all three lists, so a list absent from the text ends up empty rather than keeping earlier
// contents.
void Schema<DictionaryFile>::init(DictionaryFile& out) { out = DictionaryFile{}; }

}  // namespace qorv::json

namespace qorv {

namespace {

// Ends with a full stop, which lets import_message() append another sentence after a blank.
std::string counts_text(const MergeCounts& c) {
    return std::to_string(c.pairs) + " poprawek, " + std::to_string(c.words) + " słów, " +
           std::to_string(c.pronunciations) + " wymów.";
}

}  // namespace

std::string serialize_dictionary_file(const DictionaryFile& file) {
    // True asks for the indented layout, so the exported file can be read and edited by hand.
    json::Writer w(true);
    w.begin_object();
    // Unlike the two calls below, this one is given no key name; the "pairs" key has to come from
    // serialize_pairs() itself.
    serialize_pairs(w, file.pairs);
    serialize_string_list(w, "words", file.words);
    serialize_dict_entries(w, "pronunciation", file.pronunciation);
    w.end_object();
    return w.take();
}

json::Parsed<DictionaryFile> deserialize_dictionary_file(std::string_view text) {
    return json::read_text<DictionaryFile>(text);
}

DictionaryFile dictionary_file_from(const Settings& s) {
    return {s.dictionary.pairs, s.dictionary.words, s.reader.dictionary};
}

// Each accepted element joins the list that the next one is compared with, so duplicates inside
// the file are dropped too. With "git hub" and "Git Hub" both in the file and neither in the
// settings, the first is added, the second counts as known, and added.pairs is 1. Every element is
// compared with the whole list, so the cost grows with the product of both sizes.
MergeCounts merge_dictionary_file(Settings& s, const DictionaryFile& file) {
    MergeCounts added;
    auto& pairs = s.dictionary.pairs;
    for (const Pair& p : file.pairs) {
        bool known = false;
        // Just the heard side decides: an imported pair with a different correction for the same
        // text is skipped, and the user's own correction wins. Letters outside ASCII are not
        // folded, so "Łódź" and "łódź" are two pairs.
        for (const Pair& have : pairs) known = known || ascii::iequals(have.heard, p.heard);
        if (known) continue;
        // Built anew instead of copied, so that the use count in the file is not carried over.
        pairs.push_back({p.heard, p.fixed, 0});
        ++added.pairs;
    }
    auto& words = s.dictionary.words;
    for (const std::string& w : file.words) {
        bool known = false;
        // Case is kept apart on purpose of the list: "Push" is added even when "push" is there.
        for (const std::string& have : words) known = known || have == w;
        if (known) continue;
        words.push_back(w);
        ++added.words;
    }
    auto& entries = s.reader.dictionary;
    for (const DictEntry& e : file.pronunciation) {
        bool known = false;
        for (const DictEntry& have : entries) known = known || ascii::iequals(have.word, e.word);
        if (known) continue;
        entries.push_back(e);
        ++added.pronunciations;
    }
    return added;
}

std::string export_message(const MergeCounts& written) {
    return "Zapisano: " + counts_text(written);
}

std::string import_message(const MergeCounts& added) {
    return "Dodano: " + counts_text(added) + " To, co już było, zostało bez zmian.";
}

std::string failure_message(std::string_view error) {
    return "Nie udało się: " + std::string(error);
}

std::string export_dictionary(const Settings& s, const std::filesystem::path& path) {
    const DictionaryFile file = dictionary_file_from(s);
    // A place the user chose, for sharing maybe: the system's usual rights.
    const IoResult written =
        write_file_atomic(path, serialize_dictionary_file(file), FileAccess::Shared);
    if (!written) return failure_message(written.error);
    // Filled by position in the order pairs, words, pronunciations; all three are std::size_t, so
    // a swap would go unnoticed. The counts are the full sizes of the lists.
    return export_message({file.pairs.size(), file.words.size(), file.pronunciation.size()});
}

json::Parsed<DictionaryFile> read_dictionary_file(const std::filesystem::path& path) {
    const FileRead read = read_whole_file(path);
    if (!read.ok) {
        // A missing file gets its text here, made of the file name without its folder and the
        // system's wording. A file that exists but cannot be read passes on the error of
        // read_whole_file().
        json::Parsed<DictionaryFile> failed;
        failed.error =
            read.exists ? read.error
                        : path.filename().string() + ": " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message();
        return failed;
    }
    return deserialize_dictionary_file(read.bytes);
}

std::string merge_and_save(Settings& s, const DictionaryFile& file,
                           const std::filesystem::path& data_dir) {
    // The merge comes first because save_settings() writes `s` as it then stands. The counts are
    // reported only once that save has succeeded.
    const MergeCounts added = merge_dictionary_file(s, file);
    const IoResult saved = save_settings(s, data_dir);
    if (!saved) return failure_message(saved.error);
    return import_message(added);
}

std::string import_dictionary(Settings& s, const std::filesystem::path& path,
                              const std::filesystem::path& data_dir) {
    // Parsing is finished before the settings are touched, so a broken file cannot leave them half
    // merged.
    auto file = read_dictionary_file(path);
    if (!file) return failure_message(file.error);
    return merge_and_save(s, *file.value, data_dir);
}

}  // namespace qorv
