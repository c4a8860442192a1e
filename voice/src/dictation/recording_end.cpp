#include "dictation/recording_end.h"

#include <algorithm>
#include <cmath>

#include "log.h"

namespace qorv {

namespace {

float frame_rms(std::span<const float> s, std::size_t frame) {
    const std::size_t from = frame * kTrimFrame;
    const std::size_t to = std::min(s.size(), from + kTrimFrame);
    float sum = 0.0f;
    for (std::size_t i = from; i < to; ++i) sum += s[i] * s[i];
    return std::sqrt(sum / static_cast<float>(std::max<std::size_t>(to - from, 1)));
}

}  // namespace

TrimRange trim_range(std::span<const float> samples) {
    const std::size_t frames = (samples.size() + kTrimFrame - 1) / kTrimFrame;
    std::size_t first = 0;
    while (first < frames && !(frame_rms(samples, first) > kSpeechThreshold)) ++first;
    if (first == frames) return {};
    std::size_t last = frames - 1;
    while (last > first && !(frame_rms(samples, last) > kSpeechThreshold)) --last;
    TrimRange r;
    r.start = (first > kTrimMarginFrames ? first - kTrimMarginFrames : 0) * kTrimFrame;
    r.end = std::min(samples.size(), (last + kTrimMarginFrames + 1) * kTrimFrame);
    return r;
}

RecordingCheck check_recording(std::span<const float> samples) {
    RecordingCheck out;
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    if (samples.size() > kSilenceLength && peak < kSilencePeak) {
        out.notice = kNoticeMicSilent;
        return out;
    }
    const TrimRange r = trim_range(samples);
    if (r.size() < kShortestRecording) {
        out.notice = kNoticeHeardNothing;
        return out;
    }
    out.trimmed.assign(samples.begin() + static_cast<std::ptrdiff_t>(r.start),
                       samples.begin() + static_cast<std::ptrdiff_t>(r.end));
    return out;
}

std::optional<EndedRecording> end_recording(Microphone& mic, bool mic_ready, const NoticeFn& show_notice) {
    // The buffer on its way holds the sound of the last moments; the last word's end may be in
    // it. (A recording's buffers are short; a layer that keeps its own, at most the middle.)
    mic.wait_for_next_buffer(kCaptureBufferTime + std::chrono::milliseconds(20));
    std::vector<float> samples = take_samples(*mic.buffer());
    mic.set_buffer_time(kStandbyBufferTime);
    if (!mic_ready) close_microphone(mic);
    RecordingCheck check = check_recording(samples);
    if (check.notice) {
        if (show_notice) show_notice(*check.notice);
        return std::nullopt;
    }
    return EndedRecording{std::move(check.trimmed), std::move(samples)};
}

Status start_recording(Microphone& mic, LevelCallback level, const NoticeFn& show_notice) {
    if (auto opened = open_microphone(mic); !opened) {
        qlog::error("qorv_voice", "mic: {}", opened.error().chain());
        if (show_notice) show_notice(kNoticeMicSilent);
        return opened;
    }
    begin_recording(*mic.buffer(), std::move(level));
    return ok_status();
}

}  // namespace qorv
