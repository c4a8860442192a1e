#pragma once
// Builds small archives with chosen entry names, unsafe ones included.
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace testutil {

struct ArchiveEntry {
    std::string path;
    std::string content;  // for a file
    std::string symlink;  // non-empty: a symbolic link to this target
    bool directory = false;
};

inline void write_archive(const std::filesystem::path& out,
                          const std::vector<ArchiveEntry>& entries, bool zip) {
    struct archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_add_filter_bzip2(a);
        archive_write_set_format_pax_restricted(a);
    }
    archive_write_open_filename(a, out.c_str());
    for (const auto& e : entries) {
        struct archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.path.c_str());
        if (e.directory) {
            archive_entry_set_filetype(en, AE_IFDIR);
            archive_entry_set_perm(en, 0755);
        } else if (!e.symlink.empty()) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.symlink.c_str());
            archive_entry_set_perm(en, 0777);
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_perm(en, 0644);
            archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, en);
        if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// A voice's tar.bz2 (its folder with tokens.txt, the model and `noise_bytes` of random data), so a
// download of it crosses the download layer's progress steps.
inline std::string voice_archive(const std::string& id, std::size_t noise_bytes) {
    TempDir tmp;
    std::mt19937 rng(7);
    std::string noise(noise_bytes, '\0');
    for (auto& c : noise) c = char(rng());
    write_archive(tmp / "a.tar.bz2",
                  {{id + "/", "", "", true},
                   {id + "/tokens.txt", "a 1\n"},
                   {id + "/" + id + ".onnx", "onnx"},
                   {id + "/noise.bin", noise}},
                  false);
    return read_file(tmp / "a.tar.bz2");
}

// An archive that unpacks to far more than its own size: `top`'s folder with "tokens.txt" and a
// model of `model_bytes` repeating bytes, for a disk that fills up during the unpack.
inline std::string swelling_archive(const std::string& top, std::size_t model_bytes,
                                    bool zip = false) {
    TempDir tmp;
    std::string model(model_bytes, '\0');
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = char('a' + i % 23);
    const fs::path out = tmp / (zip ? "a.zip" : "a.tar.bz2");
    write_archive(
        out,
        {{top + "/", "", "", true}, {top + "/tokens.txt", "a 1\n"}, {top + "/model.onnx", model}},
        zip);
    return read_file(out);
}

}  // namespace testutil
