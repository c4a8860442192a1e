#include "dictation/recording_end.h"

#include <algorithm>
#include <cmath>
#include <variant>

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

// The trimming over `count` samples whose frame RMS values `rms(frame)` gives.
template <typename FrameRms>
TrimRange trim_frames(std::size_t count, FrameRms rms) {
    const std::size_t frames = (count + kTrimFrame - 1) / kTrimFrame;
    std::size_t first = 0;
    while (first < frames && !(rms(first) > kSpeechThreshold)) ++first;
    if (first == frames) return {};
    std::size_t last = frames - 1;
    while (last > first && !(rms(last) > kSpeechThreshold)) --last;
    TrimRange r;
    r.start = (first > kTrimMarginFrames ? first - kTrimMarginFrames : 0) * kTrimFrame;
    r.end = std::min(count, (last + kTrimMarginFrames + 1) * kTrimFrame);
    return r;
}

float peak_of(std::span<const float> samples, float peak = 0.0f) {
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

float peak_of(const SampleView& samples) {
    float peak = 0.0f;
    for (auto span : samples.spans()) peak = peak_of(span, peak);
    return peak;
}

}  // namespace

TrimRange trim_range(std::span<const float> samples) {
    return trim_frames(samples.size(),
                       [&](std::size_t frame) { return frame_rms(samples, frame); });
}

TrimRange trim_range(const SampleView& samples) {
    // Each frame in one piece (a frame may straddle two blocks), summed as above.
    float frame[kTrimFrame];
    return trim_frames(samples.size(), [&](std::size_t k) {
        const std::size_t from = k * kTrimFrame;
        const std::size_t to = std::min(samples.size(), from + kTrimFrame);
        samples.copy_to(from, to, frame);
        return frame_rms(std::span<const float>(frame, to - from), 0);
    });
}

namespace {

// The checks in their order: the dead-microphone test first (a long recording without any
// sound), then the trimming and the shortest recording; the notice, or the part to recognise.
template <typename Samples>
std::variant<RecorderNotice, TrimRange> judge_recording(const Samples& samples) {
    if (samples.size() > kSilenceLength && peak_of(samples) < kSilencePeak) return kNoticeMicSilent;
    const TrimRange r = trim_range(samples);
    if (r.size() < kShortestRecording) return kNoticeHeardNothing;
    return r;
}

}  // namespace

RecordingCheck check_recording(std::span<const float> samples) {
    RecordingCheck out;
    const auto judged = judge_recording(samples);
    if (const auto* notice = std::get_if<RecorderNotice>(&judged)) {
        out.notice = *notice;
        return out;
    }
    const TrimRange r = std::get<TrimRange>(judged);
    out.trimmed.assign(samples.begin() + static_cast<std::ptrdiff_t>(r.start),
                       samples.begin() + static_cast<std::ptrdiff_t>(r.end));
    return out;
}

std::optional<EndedRecording> end_recording(Microphone& mic, bool mic_ready,
                                            const NoticeFn& show_notice) {
    // The buffer on its way holds the sound of the last moments; the last word's end may be in
    // it. (A recording's buffers are short; a layer that keeps its own, at most the middle.)
    mic.wait_for_next_buffer(kCaptureBufferTime + std::chrono::milliseconds(20));
    SampleView samples = take_samples(*mic.buffer());
    mic.set_buffer_time(kStandbyBufferTime);
    if (!mic_ready) close_microphone(mic);
    const auto judged = judge_recording(samples);
    if (const auto* notice = std::get_if<RecorderNotice>(&judged)) {
        if (show_notice) show_notice(*notice);
        return std::nullopt;
    }
    const TrimRange r = std::get<TrimRange>(judged);
    SampleView trimmed = samples.subview(r.start, r.end);
    return EndedRecording{std::move(trimmed), std::move(samples)};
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
