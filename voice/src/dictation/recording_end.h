#pragma once
// The end of a recording: the dead-microphone test, trimming the silence off both ends in
// 20 ms frames, and the shortest recording worth recognising. The voice controller calls
// end_recording and hands what it returns to the processing of the dictation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/recorder.h"

namespace qorv {

inline constexpr std::size_t kSilenceLength = 8000;  // longer recordings get the dead-mic test
inline constexpr float kSilencePeak = 0.003f;
inline constexpr std::size_t kTrimFrame = 320;           // 20 ms
inline constexpr float kSpeechThreshold = 0.01f;         // frame RMS above this holds sound
inline constexpr std::size_t kTrimMarginFrames = 10;     // 0.2 s kept on each side
inline constexpr std::size_t kShortestRecording = 4800;  // 0.3 s

// A pill notice as the recorder asks for it; the caller shows it (set_status_notice).
struct RecorderNotice {
    std::string_view text;
    std::string_view action_id;     // "" for none
    std::string_view action_label;  // "" for no button
    std::uint16_t ms = 0;
};

// Also the notice for a microphone that does not open at the start of a recording.
inline constexpr RecorderNotice kNoticeMicSilent{"Nie słychać mikrofonu", "sound", "Sprawdź", 5000};
inline constexpr RecorderNotice kNoticeHeardNothing{"Nic nie usłyszałem", "", "", 1300};

using NoticeFn = std::function<void(const RecorderNotice&)>;

// The part of `samples` worth recognising: from ten frames before the first frame whose RMS
// is above 0.01 to ten frames after the last one; empty when no frame is.
struct TrimRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
};
TrimRange trim_range(std::span<const float> samples);
TrimRange trim_range(const SampleView& samples);

// The checks on a whole recording: a notice to show, or the trimmed copy to recognise.
struct RecordingCheck {
    std::optional<RecorderNotice> notice;
    std::vector<float> trimmed;  // empty when `notice` is set
};
RecordingCheck check_recording(std::span<const float> samples);

// What a recording worth recognising leaves: the trimmed samples for recognition (a range of
// the recording) and the whole untrimmed recording (the streaming worker's closing message
// counts positions from its start; drop it when there is no streaming).
struct EndedRecording {
    SampleView trimmed;
    SampleView untrimmed;
    bool mic_lost = false;  // the microphone went away during it: kept, not pasted
};

// Ends the recording of `mic`: takes its samples, closes the microphone unless `mic_ready`
// (standby) is on, and runs the checks. A recording not worth recognising is dropped after
// `show_notice` got its notice, and the result is empty. Lowering the hotkey's recording flag
// before, and reading the dictation generation and starting the processing after, are the
// caller's.
std::optional<EndedRecording> end_recording(Microphone& mic, bool mic_ready,
                                            const NoticeFn& show_notice);

// The start of a recording: opens the microphone (a healthy open stream stays in use) and
// begins the recording with `level`. When the microphone does not open, logs "mic: " and the
// error, shows kNoticeMicSilent and returns the error; no recording runs then.
Status start_recording(Microphone& mic, LevelCallback level, const NoticeFn& show_notice);

}  // namespace qorv
