/*
 * Recognises a dictation while it is still being recorded, so that little remains to be done at
 * its end. The worker polls the recording and feeds it to the cutter, which decodes a piece
 * whenever the detector has reported enough finished speech. The closing samples arrive over a
 * channel; the worker decodes the rest and sends back the joined text. If no usable text comes in
 * time, the dictation is recognised in one pass. The recogniser is used under its slot's mutex,
 * the detector through a lease.
 */
#include "speech/streaming.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <system_error>

#include "engine/library.h"
#include "engine/sherpa_api.h"
#include "log.h"
#include "base/threads.h"
#include "unicode.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "qorv_voice::streaming";

// The engine counts samples in 32 bits; clamping keeps a huge size from turning negative.
int32_t count_i32(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

// Segments are split past this length.
constexpr float kMaxSpeechSeconds = 20.0f;
// The detector keeps the speech segment still open: the longest one, the silence that ends it
// and what it looks back before its start (a longer one makes the engine grow the ring, keeping
// what it holds). Sized to that rather than to a whole dictation: 1.3 MB, not 8 MB.
constexpr float kVadBufferSeconds = kMaxSpeechSeconds + 1.0f;

}  // namespace

// --- VadApi -----------------------------------------------------------------------------

VadApi::VadApi(VadApi&& o) noexcept
    : api_(o.api_),
      detector_(o.detector_),
      model_path_(std::move(o.model_path_)),
      provider_(std::move(o.provider_)) {
    // The destructor skips a null detector, so the handle is destroyed once, by the object it
    // moved to.
    o.detector_ = nullptr;
}

VadApi::~VadApi() {
    if (!detector_) return;
    // An exception leaving a destructor would end the program.
    try {
        api_->DestroyVoiceActivityDetector(detector_);
    } catch (...) {
    }
}

void VadApi::accept(std::span<const float> samples) {
    if (samples.empty()) return;
    // A failure here costs cuts, not text: samples without a reported span are still decoded as
    // part of a later piece or by finish().
    try {
        api_->VoiceActivityDetectorAcceptWaveform(detector_, samples.data(),
                                                  count_i32(samples.size()));
    } catch (const std::exception& e) {
        qlog::warn(kLogTarget, "vad: {}", e.what());
    }
}

void VadApi::flush() {
    try {
        api_->VoiceActivityDetectorFlush(detector_);
    } catch (const std::exception& e) {
        qlog::warn(kLogTarget, "vad: {}", e.what());
    }
}

void VadApi::reset() {
    try {
        // Reset restarts the detection and Clear empties the queue of finished segments, so no
        // span of the previous recording can turn up in the next.
        api_->VoiceActivityDetectorReset(detector_);
        api_->VoiceActivityDetectorClear(detector_);
    } catch (const std::exception& e) {
        qlog::warn(kLogTarget, "vad: {}", e.what());
    }
}

std::vector<SpeechSpan> VadApi::take_segments() {
    std::vector<SpeechSpan> out;
    try {
        // Front hands out a segment that has to be destroyed separately from the queue entry. Pop
        // stands outside the `if`, so a null segment cannot keep the loop going forever.
        while (api_->VoiceActivityDetectorEmpty(detector_) == 0) {
            if (const SherpaOnnxSpeechSegment* s = api_->VoiceActivityDetectorFront(detector_)) {
                // Clamped before the cast, since a negative value would become an enormous
                // unsigned one. A start of 16000 with n 8000 gives the span 16000 to 24000.
                std::uint64_t start = static_cast<std::uint64_t>(std::max(s->start, 0));
                out.push_back({start, start + static_cast<std::uint64_t>(std::max(s->n, 0))});
                api_->DestroySpeechSegment(s);
            }
            api_->VoiceActivityDetectorPop(detector_);
        }
    } catch (const std::exception& e) {
        qlog::warn(kLogTarget, "vad: {}", e.what());
    }
    return out;
}

Result<VadApi> load_vad_api(const fs::path& engine_folder, const fs::path& model_path) {
    auto loaded = engine::load_engine(engine_folder);
    if (auto* e = std::get_if<engine::LoadError>(&loaded))
        return Error(e->message).context(std::string("cannot load ") + engine::kSherpaFile);
    VadApi v;
    v.api_ = std::get<const engine::SherpaApi*>(loaded);
    auto path = path_to_c_string(model_path);
    if (!path) return Error("the voice activity model path holds a NUL byte");
    // The config below holds bare pointers into strings, so the path is stored in the object and
    // not in a temporary.
    v.model_path_ = std::move(*path);

    SherpaOnnxVadModelConfig c{};
    c.silero_vad.model = v.model_path_.c_str();
    c.silero_vad.threshold = 0.4f;
    // At 16 kHz, 0.45 s is 7200 samples of silence before a segment ends; a window of 512 samples
    // is 32 ms.
    c.silero_vad.min_silence_duration = 0.45f;
    c.silero_vad.min_speech_duration = 0.25f;
    c.silero_vad.window_size = 512;
    c.silero_vad.max_speech_duration = kMaxSpeechSeconds;
    c.sample_rate = 16000;
    c.num_threads = 1;
    c.provider = v.provider_.c_str();
    c.debug = 0;
    // With no model given here, the silero one configured above is used.
    c.ten_vad.model = nullptr;
    c.ten_vad.threshold = 0.5f;
    c.ten_vad.min_silence_duration = 0.5f;
    c.ten_vad.min_speech_duration = 0.25f;
    c.ten_vad.window_size = 256;
    c.ten_vad.max_speech_duration = 20.0f;
    try {
        v.detector_ = v.api_->CreateVoiceActivityDetector(&c, kVadBufferSeconds);
    } catch (const std::exception& e) {
        return Error(e.what()).context("cannot create the voice activity detector");
    }
    // Creation can also fail by returning null. `v` is then destroyed without a handle, which its
    // destructor allows.
    if (!v.detector_) return Error("cannot create the voice activity detector");
    return v;
}

// --- The cut rule ---------------------------------------------------------------------------

StreamCutter::StreamCutter(SpeechDetector& vad, DecodeSegment decode)
    : vad_(vad), decode_(std::move(decode)) {}

std::string StreamCutter::decode_range(const SampleView& from, std::uint64_t start,
                                       std::uint64_t end) {
    return with_contiguous(from.subview(std::size_t(start), std::size_t(end)),
                           [this](std::span<const float> piece) { return decode_(piece); });
}

void StreamCutter::feed(const SampleView& recording) {
    const std::size_t before = std::size_t(consumed());
    // `recording` is everything so far. Without growth there is nothing to feed, and the
    // subtraction below would wrap if the view were shorter.
    if (recording.size() <= before) return;
    // The detector places its boundaries by the samples of each call: all the new ones at once,
    // as they came.
    fresh_.resize(recording.size() - before);
    recording.copy_to(before, recording.size(), fresh_.data());
    recording_ = recording;
    vad_.accept(fresh_);
    for (const auto& s : vad_.take_segments()) segments_.push_back(s);
    const std::uint64_t consumed = recording_.size();
    // Newest span first, so at most one piece is decoded per call and it reaches as far as
    // possible. The cut lies a little after the speech, but not past what has been heard. A cut
    // closer than kMinCut to the previous one is passed over, and its span waits in the list for a
    // later call.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        std::uint64_t cut = std::min(it->end + kCutAfterSpeech, consumed);
        if (cut < decoded_ + kMinCut) continue;
        pieces_.push_back(decode_range(recording_, decoded_, cut));
        // Spans ending at or before the cut are covered by the piece just decoded; later ones can
        // still supply the next cut.
        std::erase_if(segments_, [cut](const SpeechSpan& s) { return s.end <= cut; });
        // The next piece starts exactly here, so pieces neither overlap nor leave a gap.
        decoded_ = cut;
        break;
    }
}

std::string StreamCutter::finish(const SampleView& whole) {
    // `whole` has to begin with the same sample as the recording fed before, because decoded_ is a
    // position in it. It may hold samples that were not fed; they are decoded here even if the
    // detector found no speech.
    if (whole.size() > decoded_) pieces_.push_back(decode_range(whole, decoded_, whole.size()));
    return join_text_pieces(pieces_);
}

// --- The worker -----------------------------------------------------------------------------

void streaming_worker(chan::Receiver<SampleView> input, chan::Sender<std::string> reply,
                      SpeechDetector& vad, const ReadRecording& read, const DecodeSegment& decode,
                      std::chrono::milliseconds poll, const std::function<void()>& heard_all) {
    StreamCutter cutter(vad, decode);
    for (;;) {
        // The wait doubles as the polling interval: running out of time is the normal case and
        // leads to the next feed.
        if (auto whole = input.recv_for(poll)) {
            // Called before the rest is decoded, so the detector can go to the next recording
            // meanwhile. finish() must therefore not touch the detector.
            if (heard_all) heard_all();
            reply.send(cutter.finish(*whole));  // dropped when nobody listens any more
            return;
        }
        if (!input.connected()) return;  // the recording was cancelled or dropped
        cutter.feed(read());
    }
}

std::string decode_stream_segment(RecognizerSlot& slot, std::span<const float> samples) {
    // Locked per piece, so the model may have gone since the last one. A missing model or a failed
    // pass gives empty text, which the joining leaves out.
    std::lock_guard lock(slot.mu);
    if (!slot.recognizer) return {};
    auto text = recognize_samples(*slot.recognizer, samples);
    return text ? text.value() : std::string();
}

StreamHandle start_streaming(StreamingParts parts, ReadRecording read) {
    auto [in_tx, in_rx] = chan::unbounded<SampleView>();
    auto [out_tx, out_rx] = chan::unbounded<std::string>();
    // The thread body must be copyable; the channel ends are not.
    struct Owned {
        chan::Receiver<SampleView> input;
        chan::Sender<std::string> reply;
    };
    auto owned = std::make_shared<Owned>(Owned{std::move(in_rx), std::move(out_tx)});
    spawn_thread(kThreadStreamer, [owned, parts = std::move(parts), read = std::move(read)] {
        // Moved into locals so that both channel ends close when the body returns, however long
        // the shared holder lives. The other side notices a worker that gave up by that closing.
        chan::Receiver<SampleView> input = std::move(owned->input);
        chan::Sender<std::string> reply = std::move(owned->reply);
        {
            // Waits for a recognition in progress; the recording goes on meanwhile.
            std::lock_guard lock(parts.recognizer->mu);
            if (!parts.recognizer->recognizer) return;  // nothing to recognise with
        }
        bool closed = false;
        auto lease = parts.detector->borrow(parts.make_detector, [&] {
            // try_recv takes the closing samples off the channel, so `closed` has to remember that
            // the recording ended normally. A plain disconnect means it was cancelled, and then no
            // reply is sent.
            if (input.try_recv()) return closed = true;
            return !input.connected();
        });
        if (!lease) {
            if (closed) reply.send(std::string());  // the processing recognises it in one pass
            return;
        }
        // The lambdas refer to `parts` and `lease` in this thread body, which outlive the call
        // because the worker runs on this same thread.
        streaming_worker(
            std::move(input), std::move(reply), **lease, read,
            [&parts](std::span<const float> s) {
                return decode_stream_segment(*parts.recognizer, s);
            },
            kStreamPoll, [&lease] { lease->release(); });
    });
    return {std::move(in_tx), std::move(out_rx)};
}

Result<std::string> recognize_dictation(std::optional<StreamHandle> stream, SampleView closing,
                                        const SampleView& trimmed, RecognizerSlot& slot,
                                        std::chrono::milliseconds wait) {
    if (stream) {
        StreamHandle h = std::move(*stream);
        stream.reset();
        // Fails when the worker has already gone, and the one-pass recognition below starts
        // without waiting.
        if (h.input.send(std::move(closing))) {
            // The slot's mutex must not be held during this wait: the worker needs it to decode
            // the rest.
            if (auto text = h.reply.recv_for(wait)) {
                // Trimming serves the test alone; the text is returned as it came. A blank result
                // is not taken as silence but recognised again in one pass.
                std::string trimmed_text(unicode::trim(*text));
                if (!trimmed_text.empty()) return *text;
            }
        }
    }  // both channel ends close here
    std::lock_guard lock(slot.mu);
    if (!slot.recognizer) return Error("model not loaded");
    return with_contiguous(trimmed, [&slot](std::span<const float> samples) {
        return recognize_samples(*slot.recognizer, samples);
    });
}

// --- Joining the pieces -----------------------------------------------------------------------

namespace {

// Words that a recogniser capitalises only because a new piece starts with them.
constexpr std::array<std::string_view, 60> kLowerAgain = {
    "a",     "i",       "o",      "w",     "z",      "że",  "to",    "ten",       "ta",
    "te",    "tak",     "nie",    "no",    "ale",    "bo",  "więc",  "czy",       "jak",
    "jeśli", "jeżeli",  "potem",  "teraz", "tylko",  "też", "także", "oraz",      "albo",
    "lub",   "gdy",     "kiedy",  "jest",  "są",     "był", "była",  "było",      "będzie",
    "można", "trzeba",  "może",   "mamy",  "mam",    "ma",  "chcę",  "chciałbym", "zrób",
    "dodaj", "sprawdź", "zobacz", "daj",   "napisz", "na",  "do",    "od",        "po",
    "przy",  "pod",     "nad",    "dla",   "przez",  "żeby"};

// Scans back over white space to the last visible character. A colon counts as an ending, and
// empty text does not.
bool ends_sentence(std::string_view text) {
    std::size_t pos = text.size();
    while (pos > 0) {
        char32_t c = unicode::prev_code_point(text, pos);
        if (unicode::is_white_space(c)) continue;
        return c == U'.' || c == U'!' || c == U'?' || c == U':';
    }
    return false;
}

// The first word of `piece` without leading and trailing non-alphanumerics, lower-cased.
std::string first_word_key(std::string_view piece) {
    std::size_t end = 0;
    while (end < piece.size()) {
        std::size_t next = end;
        if (unicode::is_white_space(unicode::next_code_point(piece, next))) break;
        end = next;
    }
    return unicode::to_lower(unicode::trim_non_alnum(piece.substr(0, end)));
}

}  // namespace

// Joins trimmed, non-empty pieces with single spaces and undoes a capital that exists just because
// a piece began there. "idę" and "Nie wiem" become "idę nie wiem"; after "Idę." the capital stays.
std::string join_text_pieces(std::span<const std::string> pieces) {
    std::string result;
    for (const auto& raw : pieces) {
        std::string piece(unicode::trim(raw));
        if (piece.empty()) continue;
        if (result.empty()) {
            result = std::move(piece);
            continue;
        }
        std::size_t p = 0;
        char32_t first = unicode::next_code_point(piece, p);
        std::size_t first_len = p;
        bool second_lower = false;
        // Requiring a small second letter leaves a word in capitals, such as "NIE", untouched.
        if (p < piece.size()) second_lower = unicode::is_lower(unicode::next_code_point(piece, p));
        if (!ends_sentence(result) && unicode::is_upper(first) && second_lower) {
            std::string key = first_word_key(piece);
            // Limited to listed words because another capital, as in "Warszawa", may belong to a
            // name.
            if (std::find(kLowerAgain.begin(), kLowerAgain.end(), key) != kLowerAgain.end()) {
                std::string head;
                unicode::append_utf8(head, first);
                // The rest is cut by the byte length of the first character, which may exceed one:
                // in "Że" the first letter takes two bytes, so the copy resumes at byte 2.
                piece = unicode::to_lower(head) + piece.substr(first_len);
            }
        }
        result += " ";
        result += piece;
    }
    return result;
}

}  // namespace qorv
