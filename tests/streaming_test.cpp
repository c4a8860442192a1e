// needs: engine
#include "speech/streaming.h"
#include "catalog/vad_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "log.h"
#include "speech_util.h"
#include "log_capture.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::SpeechSpan;
using testutil::TempDir;

using testutil::LogCapture;

TEST(JoinTextPieces, Table) {
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        std::string expect;
    } rows[] = {
        {"capital taken back", {"Ala ma kota", "Ale nie psa"}, "Ala ma kota ale nie psa"},
        {"after a sentence end", {"Koniec.", "To wszystko"}, "Koniec. To wszystko"},
        {"word not in the table", {"jutro", "Warszawa jest duża"}, "jutro Warszawa jest duża"},
        {"one character is never changed", {"tak", "I"}, "tak I"},
        {"empty pieces leave the result", {"", "  ", "raz", "\t", "dwa"}, "raz dwa"},
        {"only blank pieces", {" ", "", "\n"}, ""},
        {"no pieces", {}, ""},
        {"pieces are trimmed", {"  raz ", " dwa  "}, "raz dwa"},
        {"Polish letter in the table", {"coś", "Że tak"}, "coś że tak"},
        {"punctuation around the first word", {"coś", "Więc, dalej"}, "coś więc, dalej"},
        {"question and colon end a sentence",
         {"Czy?", "Tak", "Uwaga:", "Teraz"},
         "Czy? Tak Uwaga: Teraz"},
        {"white space after the sentence end", {"Koniec. ", "Potem"}, "Koniec. Potem"},
        {"all capitals stay", {"raz", "ALE"}, "raz ALE"},
        {"Polish capital letter lowered", {"raz", "Żeby było"}, "raz żeby było"},
        {"first piece keeps its capital", {"Ale", "teraz"}, "Ale teraz"},
        {"comma is no sentence end", {"raz,", "Potem dwa"}, "raz, potem dwa"},
        {"word longer than a table word", {"raz", "Alek przyszedł"}, "raz Alek przyszedł"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::join_text_pieces(row.pieces), row.expect);
    }
}

// Reports each scripted segment once `delay` samples past its end have been fed.
class FakeVad : public qorv::SpeechDetector {
  public:
    FakeVad(std::vector<SpeechSpan> script, std::uint64_t delay)
        : script_(std::move(script)), delay_(delay) {}
    void accept(std::span<const float> s) override { fed_ += s.size(); }
    void flush() override { flushed_ = true; }
    void reset() override {
        fed_ = 0;
        next_ = 0;
        flushed_ = false;
    }
    std::vector<SpeechSpan> take_segments() override {
        std::vector<SpeechSpan> out;
        while (next_ < script_.size() &&
               (fed_ >= script_[next_].end + delay_ || (flushed_ && fed_ > script_[next_].start)))
            out.push_back(script_[next_++]);
        return out;
    }

  private:
    std::vector<SpeechSpan> script_;
    std::uint64_t delay_;
    std::uint64_t fed_ = 0;
    std::size_t next_ = 0;
    bool flushed_ = false;
};

// A recording whose sample i holds the value i, and a recogniser that names the range it got.
std::vector<float> indexed(std::uint64_t n) {
    std::vector<float> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// `samples` as the capture holds a recording: in the store's blocks.
qorv::SampleView stored(const std::vector<float>& samples) {
    qorv::SampleStore store;
    for (float v : samples) store.push(v);
    return store.view();
}

struct RangeRecogniser {
    std::mutex mu;
    std::vector<SpeechSpan> calls;
    std::string operator()(std::span<const float> s) {
        SpeechSpan r{static_cast<std::uint64_t>(s.front()),
                     static_cast<std::uint64_t>(s.back()) + 1};
        EXPECT_EQ(r.end - r.start, s.size()) << "samples out of order";
        std::lock_guard lock(mu);
        calls.push_back(r);
        return "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
    }
    qorv::DecodeSegment fn() {
        return [this](std::span<const float> s) { return (*this)(s); };
    }
};

// Whether `done` came true within a bound far past what a busy machine needs.
bool waited_for(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + testutil::kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every sample recognised exactly once, in order.
void expect_covers_once(const std::vector<SpeechSpan>& calls, std::uint64_t total) {
    std::uint64_t at = 0;
    for (const auto& c : calls) {
        EXPECT_EQ(c.start, at) << "gap or overlap";
        at = c.end;
    }
    EXPECT_EQ(at, total);
}

TEST(StreamCutter, CutsAfterSpeechOnceFourSecondsPiledUp) {
    struct Row {
        const char* name;
        std::vector<SpeechSpan> segments;
        std::uint64_t report_delay, chunk, total;
        std::vector<SpeechSpan> during;  // pieces recognised while recording
    } rows[] = {
        // A is reported at 38000 (cut 33200 < 64000); B at 78000 (cut 73200); C at 98000
        // (93200 < 73200 + 64000); D at 188000 (cut 183200).
        {"segments reported late",
         {{1000, 30000}, {32000, 70000}, {75000, 90000}, {100000, 180000}},
         7200,
         2000,
         200000,
         {{0, 73200}, {73200, 183200}}},
        // Reported the moment it ends: the cut is capped at what has arrived.
        {"cut capped at the samples read", {{0, 70000}}, 0, 1000, 90000, {{0, 70000}}},
        // Both segments come in one poll: one cut, at the newest.
        {"one cut per poll", {{0, 70000}, {72000, 139000}}, 0, 140000, 150000, {{0, 140000}}},
        {"shorter than 4 s", {{0, 50000}}, 7200, 1920, 60000, {}},
        {"speech without an end", {{2000, 1000000}}, 7200, 1920, 300000, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeVad vad(row.segments, row.report_delay);
        RangeRecogniser rec;
        qorv::StreamCutter cutter(vad, rec.fn());
        const auto whole = stored(indexed(row.total));
        while (cutter.consumed() < row.total)
            cutter.feed(whole.subview(0, std::min(cutter.consumed() + row.chunk, row.total)));
        EXPECT_EQ(rec.calls, row.during);
        std::string text = cutter.finish(whole);
        std::uint64_t last = row.during.empty() ? 0 : row.during.back().end;
        std::vector<SpeechSpan> all = row.during;
        all.push_back({last, row.total});
        EXPECT_EQ(rec.calls, all);
        expect_covers_once(rec.calls, row.total);
        std::string expect;
        for (const auto& c : all) {
            if (!expect.empty()) expect += " ";
            expect += "[" + std::to_string(c.start) + "," + std::to_string(c.end) + ")";
        }
        EXPECT_EQ(text, expect);
    }
}

TEST(StreamCutter, NothingLeftWhenTheLastCutIsTheEnd) {
    FakeVad vad({{0, 70000}}, 0);
    RangeRecogniser rec;
    qorv::StreamCutter cutter(vad, rec.fn());
    const auto whole = stored(indexed(70000));
    cutter.feed(whole);
    EXPECT_EQ(cutter.decoded(), 70000u);
    EXPECT_EQ(cutter.finish(whole), "[0,70000)");
    EXPECT_EQ(rec.calls.size(), 1u);
}

// The cutter reads the capture's blocks where it used to copy the recording: the detector gets
// the same calls with the same samples (each poll's new samples in one call, also across a
// block's end) and the recogniser the same pieces as from one contiguous copy.
TEST(StreamCutter, TheRecordingsBlocksGiveWhatOneCopyGave) {
    struct Heard {
        std::vector<std::vector<float>> accepted;  // per detector call
        std::vector<std::vector<float>> pieces;    // per recognition
    };
    // A detector that keeps what it was given, reporting as FakeVad does.
    struct KeepingVad : FakeVad {
        using FakeVad::FakeVad;
        std::vector<std::vector<float>>* into = nullptr;
        void accept(std::span<const float> s) override {
            into->emplace_back(s.begin(), s.end());
            FakeVad::accept(s);
        }
    };
    const std::uint64_t total = 3 * qorv::kSampleBlock + 1234;
    std::vector<float> audio(total);
    for (std::uint64_t i = 0; i < total; ++i) audio[i] = std::sin(static_cast<float>(i) * 0.01f);
    const std::vector<SpeechSpan> script = {{1000, 66000}, {70000, 140000}, {150000, 190000}};
    auto run = [&](const qorv::SampleView& recording, std::uint64_t chunk) {
        Heard h;
        KeepingVad vad(script, 4000);
        vad.into = &h.accepted;
        qorv::StreamCutter cutter(vad, [&h](std::span<const float> s) {
            h.pieces.emplace_back(s.begin(), s.end());
            return std::string("x");
        });
        while (cutter.consumed() < total)
            cutter.feed(recording.subview(0, std::min(cutter.consumed() + chunk, total)));
        cutter.finish(recording);
        return h;
    };
    for (std::uint64_t chunk : {1920u, 7000u, 65536u}) {
        SCOPED_TRACE(chunk);
        const Heard one = run(qorv::SampleView(audio), chunk);
        const Heard blocks = run(stored(audio), chunk);
        EXPECT_EQ(blocks.accepted, one.accepted);
        EXPECT_EQ(blocks.pieces, one.pieces);
        // The detector's calls are the polls' new samples, in order and whole.
        std::vector<float> fed;
        for (const auto& call : blocks.accepted) {
            EXPECT_LE(call.size(), chunk);
            fed.insert(fed.end(), call.begin(), call.end());
        }
        EXPECT_EQ(fed, audio);
        // The pieces cover the recording once, in order.
        std::vector<float> recognised;
        for (const auto& piece : blocks.pieces)
            recognised.insert(recognised.end(), piece.begin(), piece.end());
        EXPECT_EQ(recognised, audio);
        EXPECT_GE(blocks.pieces.size(), 3u);
    }
}

// A recording that grows on another thread, read the way the worker reads the capture buffer.
struct GrowingRecording {
    std::mutex mu;
    qorv::SampleStore samples;
    qorv::ReadRecording reader() {
        return [this] {
            std::lock_guard lock(mu);
            return samples.view();
        };
    }
};

TEST(StreamingWorker, RepliesWithEveryPieceOnceAndStopsWhenDropped) {
    struct Row {
        const char* name;
        bool close_without_message;
    } rows[] = {{"closing message", false}, {"recording dropped", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint64_t total = 200000;
        auto whole = indexed(total);
        FakeVad vad({{1000, 30000}, {32000, 70000}, {75000, 90000}, {100000, 180000}}, 7200);
        RangeRecogniser rec;
        GrowingRecording recording;
        auto [in_tx, in_rx] = chan::unbounded<qorv::SampleView>();
        auto [out_tx, out_rx] = chan::unbounded<std::string>();
        std::thread worker([&, in_rx = std::move(in_rx), out_tx = std::move(out_tx)]() mutable {
            qorv::streaming_worker(std::move(in_rx), std::move(out_tx), vad, recording.reader(),
                                   rec.fn(), std::chrono::milliseconds(2));
        });
        for (std::uint64_t at = 0; at < total; at += 4000) {
            {
                std::lock_guard lock(recording.mu);
                auto end = std::min(at + 4000, total);
                for (auto i = at; i < end; ++i) recording.samples.push(whole[i]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The end comes once the worker has recognised the pieces cut during the recording, as
        // a user's last words come after the words before.
        EXPECT_TRUE(waited_for([&] {
            std::lock_guard lock(rec.mu);
            return rec.calls.size() >= 2;
        })) << "no piece was recognised during the recording";
        if (row.close_without_message) {
            { auto gone = std::move(in_tx); }
            worker.join();
            EXPECT_FALSE(out_rx.recv().has_value());
            continue;
        }
        in_tx.send(recording.reader()());
        auto text = out_rx.recv();
        worker.join();
        ASSERT_TRUE(text.has_value());
        expect_covers_once(rec.calls, total);
        EXPECT_GE(rec.calls.size(), 2u) << "no piece was recognised during the recording";
        std::string expect;
        for (const auto& c : rec.calls) {
            if (!expect.empty()) expect += " ";
            expect += "[" + std::to_string(c.start) + "," + std::to_string(c.end) + ")";
        }
        EXPECT_EQ(*text, expect);
    }
}

// A detector that counts its resets, for the slot's tests.
struct CountingVad : FakeVad {
    std::atomic<int>* resets;
    explicit CountingVad(std::atomic<int>* r) : FakeVad({}, 0), resets(r) {}
    void reset() override {
        ++*resets;
        FakeVad::reset();
    }
};

TEST(DetectorSlot, OneDetectorLentToOneRecordingAtATimeAndResetForEach) {
    std::atomic<int> made{0}, resets{0};
    qorv::MakeDetector make = [&]() -> std::unique_ptr<qorv::SpeechDetector> {
        ++made;
        return std::make_unique<CountingVad>(&resets);
    };
    qorv::DetectorSlot slot;
    slot.prepare(make);
    slot.prepare(make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(resets, 0);
    auto first = slot.borrow(make, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(resets, 1);
    // The next recording waits until the one before gives it back: still without it after it
    // has asked three times whether to give up.
    std::atomic<bool> second_got{false};
    std::atomic<int> second_asked{0};
    std::thread next([&] {
        auto waits = [&] { return ++second_asked, false; };
        auto second = slot.borrow(make, waits, std::chrono::milliseconds(5));
        second_got = second.has_value();
    });
    EXPECT_TRUE(waited_for([&] { return second_asked >= 3 || second_got; }))
        << "the second recording neither waited nor got the detector";
    EXPECT_FALSE(second_got) << "lent to a second recording while the first held it";
    first->release();
    next.join();
    EXPECT_TRUE(second_got);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(made, 1);
    // One that waits gives up when its recording is gone.
    auto held = slot.borrow(make, {});
    ASSERT_TRUE(held);
    int asked = 0;
    EXPECT_FALSE(slot.borrow(
        make, [&] { return ++asked == 2; }, std::chrono::milliseconds(1)));
    EXPECT_EQ(asked, 2);
}

TEST(DetectorSlot, MadeByWhoeverNeedsItFirstAndTriedAgainAfterAFailure) {
    std::atomic<int> resets{0};
    std::atomic<int> calls{0};
    bool fail = true;
    qorv::MakeDetector make = [&]() -> std::unique_ptr<qorv::SpeechDetector> {
        ++calls;
        if (fail) return nullptr;
        return std::make_unique<CountingVad>(&resets);
    };
    qorv::DetectorSlot slot;
    EXPECT_FALSE(slot.borrow(make, {}));
    EXPECT_FALSE(slot.made());
    fail = false;
    EXPECT_TRUE(slot.borrow(make, {}));
    EXPECT_TRUE(slot.made());
    EXPECT_EQ(calls, 2);
    // While one thread makes it, a recording waits for that one instead of making its own.
    qorv::DetectorSlot later;
    std::promise<void> go;
    auto gate = go.get_future().share();
    std::atomic<int> slow_calls{0};
    qorv::MakeDetector slow = [&]() -> std::unique_ptr<qorv::SpeechDetector> {
        ++slow_calls;
        gate.wait_for(std::chrono::seconds(10));
        return std::make_unique<CountingVad>(&resets);
    };
    std::thread loader([&] { later.prepare(slow); });
    EXPECT_TRUE(waited_for([&] { return slow_calls > 0; })) << "the loader never began making it";
    std::atomic<bool> lent{false};
    std::atomic<int> asked{0};
    std::thread recording([&] {
        auto waits = [&] { return ++asked, false; };
        lent = later.borrow(slow, waits, std::chrono::milliseconds(5)).has_value();
    });
    EXPECT_TRUE(waited_for([&] { return asked >= 3 || lent; }))
        << "the recording neither waited nor got the detector";
    EXPECT_FALSE(lent) << "lent before the one being made was there";
    EXPECT_EQ(slow_calls, 1) << "the recording made a detector of its own";
    go.set_value();
    loader.join();
    recording.join();
    EXPECT_TRUE(lent);
    EXPECT_EQ(slow_calls, 1);
}

TEST(DecodeStreamSegment, EmptySlotGivesNothing) {
    qorv::RecognizerSlot slot;
    std::vector<float> s(16000, 0.5f);
    EXPECT_EQ(qorv::decode_stream_segment(slot, s), "");
}

fs::path engine_dir() { return testutil::env_or_empty("ENGINE_LIB_DIR"); }
fs::path silero() { return testutil::env_or_empty("SILERO_VAD_MODEL"); }

TEST(Vad, RealSileroFindsOneSegmentInSpeechWithSilenceAround) {
    const auto& speech = speechutil::test_sentence();
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng or sox failed";
    std::vector<float> audio(16000, 0.0f);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.insert(audio.end(), 16000, 0.0f);
    auto vad = qorv::load_vad_api(engine_dir(), silero());
    ASSERT_TRUE(vad.ok()) << vad.error().chain();
    std::vector<SpeechSpan> segments;
    for (size_t at = 0; at < audio.size(); at += 1920) {  // what arrives in one 120 ms poll
        size_t n = std::min<size_t>(1920, audio.size() - at);
        vad->accept(std::span<const float>(audio.data() + at, n));
        for (const auto& s : vad->take_segments()) segments.push_back(s);
    }
    vad->flush();
    for (const auto& s : vad->take_segments()) segments.push_back(s);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_NEAR(static_cast<double>(segments[0].start), 16000.0, 2400.0);
    EXPECT_NEAR(static_cast<double>(segments[0].end), 16000.0 + speech.size(), 8000.0);
}

TEST(StreamCutter, EncoderDecoderModelWithRealSileroOverARecordingWithPauses) {
    const auto& speech = speechutil::test_sentence();
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng or sox failed";
    ASSERT_LT(speech.size(), 64000u) << "a sentence must be shorter than one piece";
    // 1 s of quiet, then three sentences each followed by 2 s of quiet: every sentence ends
    // more than 4 s after the previous cut, so each becomes its own piece while "recording".
    std::vector<float> audio(16000, 0.0f);
    for (int i = 0; i < 3; ++i) {
        audio.insert(audio.end(), speech.begin(), speech.end());
        audio.insert(audio.end(), 32000, 0.0f);
    }
    auto files = qorv::scan_asr_model_files(testutil::env_or_empty("FIXTURE_DIR") + "/asr-whisper");
    ASSERT_TRUE(files.ok()) << files.error().chain();
    auto rec = qorv::load_offline_recognizer(engine_dir(), files.value(), 1, qorv::kProviderCpu);
    ASSERT_TRUE(rec.ok()) << rec.error().chain();
    qorv::RecognizerSlot slot;
    slot.recognizer.emplace(std::move(rec.value()));
    auto vad = qorv::load_vad_api(engine_dir(), silero());
    ASSERT_TRUE(vad.ok()) << vad.error().chain();
    qorv::StreamCutter cutter(vad.value(), [&slot](std::span<const float> s) {
        return qorv::decode_stream_segment(slot, s);
    });
    const auto recording = stored(audio);
    for (size_t at = 0; at < audio.size(); at += 1920)  // what arrives in one 120 ms poll
        cutter.feed(recording.subview(0, std::min(at + 1920, audio.size())));
    EXPECT_EQ(cutter.pieces(), std::vector<std::string>(3, "hello world"));
    // What is left after the last cut is quiet.
    EXPECT_EQ(cutter.finish(recording), "hello world hello world hello world");
    EXPECT_EQ(cutter.pieces().size(), 4u);
}

// What one real detector reports over `audio` fed as the polls feed it, flushed at the end.
std::vector<SpeechSpan> segments_of(qorv::SpeechDetector& vad, const std::vector<float>& audio) {
    std::vector<SpeechSpan> segments;
    for (size_t at = 0; at < audio.size(); at += 1920) {
        vad.accept(
            std::span<const float>(audio.data() + at, std::min<size_t>(1920, audio.size() - at)));
        for (const auto& s : vad.take_segments()) segments.push_back(s);
    }
    vad.flush();
    for (const auto& s : vad.take_segments()) segments.push_back(s);
    return segments;
}

// The program keeps one detector and resets it for each recording: two recordings in a row
// are cut as two new detectors cut them. The first ends in the middle of speech, so a segment
// still open, the model's state and the sample count would all leak into the second if the
// reset left them.
TEST(Vad, OneDetectorResetForEachRecordingCutsThemAsNewOnes) {
    const auto& speech = speechutil::test_sentence();
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng or sox failed";
    std::vector<float> first(8000, 0.0f);
    first.insert(first.end(), speech.begin(), speech.end());
    first.insert(first.end(), 32000, 0.0f);
    first.insert(first.end(), speech.begin(), speech.begin() + std::ptrdiff_t(speech.size() / 2));
    std::vector<float> second(24000, 0.0f);
    for (int i = 0; i < 2; ++i) {
        second.insert(second.end(), speech.begin(), speech.end());
        second.insert(second.end(), 20000, 0.0f);
    }
    auto fresh = [&](const std::vector<float>& audio) {
        auto vad = qorv::load_vad_api(engine_dir(), silero());
        EXPECT_TRUE(vad.ok()) << vad.error().chain();
        return vad.ok() ? segments_of(vad.value(), audio) : std::vector<SpeechSpan>{};
    };
    const auto first_alone = fresh(first), second_alone = fresh(second);
    ASSERT_EQ(first_alone.size(), 2u);
    ASSERT_EQ(second_alone.size(), 2u);

    auto kept = qorv::load_vad_api(engine_dir(), silero());
    ASSERT_TRUE(kept.ok()) << kept.error().chain();
    struct Row {
        const char* name;
        const std::vector<float>& audio;
        const std::vector<SpeechSpan>& expect;
    } rows[] = {{"first", first, first_alone},
                {"second after the first", second, second_alone},
                {"first again", first, first_alone},
                {"second again", second, second_alone}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kept->reset();
        EXPECT_EQ(segments_of(kept.value(), r.audio), r.expect);
        // And the cuts of the streaming recogniser over it, as with a new detector.
        kept->reset();
        auto other = qorv::load_vad_api(engine_dir(), silero());
        ASSERT_TRUE(other.ok());
        std::vector<std::size_t> pieces_kept, pieces_new;
        qorv::StreamCutter a(kept.value(), [&](std::span<const float> p) {
            pieces_kept.push_back(p.size());
            return std::string("x");
        });
        qorv::StreamCutter b(other.value(), [&](std::span<const float> p) {
            pieces_new.push_back(p.size());
            return std::string("x");
        });
        const qorv::SampleView heard(r.audio);
        for (size_t at = 0; at < r.audio.size(); at += 1920) {
            a.feed(heard.subview(0, std::min(at + 1920, r.audio.size())));
            b.feed(heard.subview(0, std::min(at + 1920, r.audio.size())));
        }
        EXPECT_EQ(pieces_kept, pieces_new);
        EXPECT_EQ(a.decoded(), b.decoded());
    }
}

// The engine's detector, telling when it hears its first samples.
class HeardDetector final : public qorv::SpeechDetector {
  public:
    HeardDetector(qorv::VadApi vad, std::atomic<bool>& heard)
        : vad_(std::move(vad)), heard_(heard) {}
    void accept(std::span<const float> s) override {
        vad_.accept(s);
        if (!s.empty()) heard_ = true;
    }
    void flush() override { vad_.flush(); }
    std::vector<SpeechSpan> take_segments() override { return vad_.take_segments(); }
    void reset() override { vad_.reset(); }

  private:
    qorv::VadApi vad_;
    std::atomic<bool>& heard_;
};

// The start of a recording's worker waits for nothing: with the detector still being made (a
// make that takes as long as the test holds it), start_streaming returns at once, and once the
// detector is there the worker hears the recording from its first sample.
TEST(StreamingWorker, StartsAtOnceWhileTheDetectorIsMadeAndHearsTheWholeRecording) {
    const auto& speech = speechutil::test_sentence();
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng or sox failed";
    auto files = qorv::scan_asr_model_files(testutil::env_or_empty("FIXTURE_DIR") + "/asr-whisper");
    ASSERT_TRUE(files.ok()) << files.error().chain();
    auto rec = qorv::load_offline_recognizer(engine_dir(), files.value(), 1, qorv::kProviderCpu);
    ASSERT_TRUE(rec.ok()) << rec.error().chain();
    auto recognizer = std::make_shared<qorv::RecognizerSlot>();
    recognizer->recognizer.emplace(std::move(rec.value()));

    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> returned{false}, returned_before_made{false};
    qorv::StreamingParts parts;
    parts.detector = std::make_shared<qorv::DetectorSlot>();
    parts.recognizer = recognizer;
    std::atomic<bool> heard{false};
    parts.make_detector = [&]() -> std::unique_ptr<qorv::SpeechDetector> {
        released.wait_for(std::chrono::seconds(10));
        returned_before_made = returned.load();
        auto vad = qorv::load_vad_api(engine_dir(), silero());
        if (!vad.ok()) return nullptr;
        return std::make_unique<HeardDetector>(std::move(vad.value()), heard);
    };
    GrowingRecording recording;
    qorv::StreamHandle h = qorv::start_streaming(parts, recording.reader());
    returned = true;
    // The user speaks while the detector is still being made.
    std::vector<float> audio(16000, 0.0f);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.insert(audio.end(), 16000, 0.0f);
    {
        std::lock_guard lock(recording.mu);
        for (float v : audio) recording.samples.push(v);
    }
    release.set_value();
    // The recording ends once the worker hears it; before, it would be recognised in one pass.
    ASSERT_TRUE(waited_for([&] { return heard.load(); })) << "the worker never heard the recording";
    ASSERT_TRUE(h.input.send(recording.reader()()));
    auto text = h.reply.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(text);
    EXPECT_TRUE(returned_before_made) << "start_streaming waited for the detector";
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(parts.detector->made());
}

TEST(Vad, RealSileroHearsNothingInSilence) {
    auto vad = qorv::load_vad_api(engine_dir(), silero());
    ASSERT_TRUE(vad.ok()) << vad.error().chain();
    std::vector<float> zeros(48000, 0.0f);
    vad->accept(zeros);
    vad->flush();
    EXPECT_TRUE(vad->take_segments().empty());
}

TEST(Vad, LoadErrors) {
    TempDir t;
    auto no_engine = qorv::load_vad_api(t.path(), silero());
    ASSERT_FALSE(no_engine.ok());
    EXPECT_EQ(no_engine.error().message(), "cannot load libsherpa-onnx-c-api.so");
    EXPECT_GT(no_engine.error().parts().size(), 1u);
    auto no_model = qorv::load_vad_api(engine_dir(), t / "silero_vad.onnx");
    ASSERT_FALSE(no_model.ok());
    EXPECT_EQ(no_model.error().message(), "cannot create the voice activity detector");
    testutil::write_file(t / "broken.onnx", "not a model");
    auto broken = qorv::load_vad_api(engine_dir(), t / "broken.onnx");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), "cannot create the voice activity detector");
}

TEST(VadModelDownload, OnlyWhenMissingAndOnline) {
    TempDir t;
    testutil::write_file(t / "file.onnx", "x");
    fs::create_directories(t / "folder.onnx");
    struct Row {
        const char* name;
        fs::path path;
        bool offline, expect;
    } rows[] = {
        {"present", t / "file.onnx", false, false},
        {"missing", t / "missing.onnx", false, true},
        {"a folder in its place", t / "folder.onnx", false, true},
        {"missing but offline", t / "missing.onnx", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::vad_download_needed(row.path, row.offline), row.expect);
    }
}

TEST(VadModelDownload, FailureIsOnlyLogged) {
    LogCapture logs;
    TempDir t;
    std::string asked;
    fs::path target = t / "models/vad/silero_vad.onnx";
    qorv::vad_download_thread(target,
                              [&](const std::string& url, const fs::path& to) -> qorv::Status {
                                  asked = url;
                                  EXPECT_EQ(to, target);
                                  EXPECT_TRUE(fs::is_directory(to.parent_path()));
                                  return qorv::Error("connection refused");
                              });
    EXPECT_TRUE(asked.starts_with("https://"));
    EXPECT_TRUE(asked.ends_with(qorv::kVadModelPath));
    auto lines = logs.matching("vad model: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN  qorv_voice] vad model: connection refused"), std::string::npos)
        << lines[0];
}

}  // namespace
