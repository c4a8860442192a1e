/*
 * Tries a voice in a child process before the reader loads it, and remembers the outcome.
 * prove_voice starts the checker program with kSwitchCheckVoice; in that child run_voice_check
 * loads the voice, speaks a short phrase and answers by its exit code. Both outcomes are tied to a
 * signature of the voice's files: a pass is written to a marker in the voice's folder, a failure
 * goes into damaged_voices in memory, and changed files lead to a new trial. The mutex of
 * damaged_voices is not held while the child runs.
 */
#include "reader/voice_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/trial_run.h"
#include "log.h"
#include "reader/reader.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

// Lies in the voice's own folder, so deleting that folder removes the proof with it.
constexpr const char* kProofFile = ".proven";

// The voice's model, tokens and every file of its espeak-ng data, which the engine reads.
std::optional<std::string> voice_signature(const engine::VoiceInfo& voice) {
    std::string out;
    for (const fs::path& p : {voice.model, voice.dir / "tokens.txt"}) {
        auto line = trial_file_line(p, p.filename().string());
        if (!line) return std::nullopt;
        out += *line;
    }
    std::vector<fs::path> data;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(voice.data_dir, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec)) data.push_back(it->path());
    // A folder that cannot be walked to its end gives no signature at all, because a partial one
    // would not cover every file the engine reads.
    if (ec) return std::nullopt;
    // Directory order is unspecified. Unsorted, the same files could give another signature and
    // cause a needless trial.
    std::sort(data.begin(), data.end());
    for (const fs::path& p : data) {
        // The path below data_dir keeps files of the same name in different subfolders apart.
        auto line = trial_file_line(p, p.lexically_relative(voice.data_dir).generic_string());
        if (!line) return std::nullopt;
        out += *line;
    }
    return out;
}

}  // namespace

std::optional<int> run_voice_check(std::span<const std::string> args) {
    // nullopt tells the caller that this is an ordinary start of the program and not a check.
    if (args.size() < 2 || args[1] != kSwitchCheckVoice) return std::nullopt;
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s %s ENGINE_FOLDER VOICES_FOLDER VOICE_ID\n", args[0].c_str(),
                     std::string(kSwitchCheckVoice).c_str());
        return 2;
    }
    auto voices = engine::discover_voices(args[3]);
    auto voice = std::find_if(voices.begin(), voices.end(),
                              [&](const engine::VoiceInfo& v) { return v.id == args[4]; });
    if (voice == voices.end()) {
        std::fprintf(stderr, "no voice %s in %s\n", args[4].c_str(), args[3].c_str());
        return 2;
    }
    engine::TtsParams params;
    params.threads = 1;
    auto loaded = engine::load_engine(args[2], *voice, params);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().chain().c_str());
        return 2;
    }
    // Speaking runs espeak-ng over the voice's data, which loading alone may not read.
    auto spoken = loaded->generate(
        "Próba głosu.", 1.0f, [](const float*, int32_t, float, void*) -> int32_t { return 1; },
        nullptr);
    if (!spoken) {
        std::fprintf(stderr, "%s\n", spoken.error().chain().c_str());
        return 2;
    }
    // A voice can load and report no error yet give no samples, so a count of zero fails the trial
    // too.
    if (*spoken == 0) {
        std::fprintf(stderr, "the voice made no sound\n");
        return 2;
    }
    return 0;
}

bool has_speech_data(const engine::VoiceInfo& voice) {
    // With the error code a missing or unreadable path gives false instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(voice.data_dir / "phontab", ec);
}

// Goes from the cheap answers to the dear one: no checker, missing data, the marker on disk, a
// remembered failure, and only then a child process.
Status prove_voice(ReaderState& reader, const engine::VoiceInfo& voice) {
    if (reader.voice_check_program.empty()) return ok_status();
    // No trial needed: without its data the voice has nothing to speak with.
    if (!has_speech_data(voice)) {
        Error missing = Error("no espeak-ng data in " + voice.data_dir.string() + " (no phontab)")
                            .context(kVoiceCheckFailed);
        qlog::error(kReaderLogTarget, "reader: voice {}: {}", voice.id, missing.chain());
        std::lock_guard lock(reader.damaged_voices.mu);
        // No files to sign: data that comes later is tried afresh.
        reader.damaged_voices.value[voice.id] = DamagedVoice{"", missing};
        return missing;
    }
    auto signature = voice_signature(voice);
    // Files that cannot be read fail the load itself, with its own words.
    if (!signature) return ok_status();
    const fs::path marker = voice.dir / kProofFile;
    if (trial_marker_holds(marker, *signature)) return ok_status();
    {
        std::lock_guard lock(reader.damaged_voices.mu);
        auto& damaged = reader.damaged_voices.value;
        if (auto it = damaged.find(voice.id); it != damaged.end()) {
            // The same files would fail again, so the stored failure is returned without a new
            // child. With other files the entry is dropped before the trial.
            if (it->second.signature == *signature) return it->second.failure;
            damaged.erase(it);
        }
    }
    // The arguments arrive in the child as args[1] to args[4], in the order run_voice_check reads
    // them.
    const Status tried = run_trial(reader.voice_check_program,
                                   {std::string(kSwitchCheckVoice), reader.native_dir.string(),
                                    reader.voices_dir.string(), voice.id},
                                   "voice check", kVoiceCheckFailed, "cannot check the voice");
    if (tried) {
        // This signature was taken before the trial, so files replaced while the child ran will
        // not match the marker later.
        write_trial_marker(marker, *signature);
        return ok_status();
    }
    qlog::error(kReaderLogTarget, "reader: voice {}: {}", voice.id, tried.error().chain());
    // A checker that could not run says nothing of the voice: it is tried again next time.
    if (!failed_trial(tried)) return tried;
    std::lock_guard lock(reader.damaged_voices.mu);
    reader.damaged_voices.value[voice.id] = DamagedVoice{*signature, tried.error()};
    return tried;
}

Status prove_voice(ReaderState& reader, std::string_view voice_id) {
    for (const auto& voice : engine::discover_voices(reader.voices_dir))
        if (voice.id == voice_id) return prove_voice(reader, voice);
    return ok_status();
}

std::set<std::string> damaged_voice_ids(ReaderState& reader) {
    std::set<std::string> ids;
    // The ids are copied out, so the caller works on the set without holding the lock.
    std::lock_guard lock(reader.damaged_voices.mu);
    for (const auto& [id, damage] : reader.damaged_voices.value) ids.insert(id);
    return ids;
}

}  // namespace qorv
