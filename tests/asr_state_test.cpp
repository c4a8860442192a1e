// needs: engine exe
#include "speech/asr_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/data_dir.h"
#include "log.h"
#include "speech_util.h"
#include "log_capture.h"
#include "test_util.h"
#include "audio/wav.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

fs::path fixtures() { return testutil::env_or_empty("FIXTURE_DIR"); }
fs::path program() { return testutil::env_or_empty("QORV_VOICE_EXE"); }

const std::vector<float>& speech() { return speechutil::test_sentence(); }

// A shared state over temporary folders with the NeMo fixture installed as "moj"; the data
// folder (settings, recordings) is the development one below XDG_CONFIG_HOME.
struct StateTree {
    // Declared first because `base` is built from it, and members are initialised in the order of
    // declaration. It is also destroyed last, after this tree has dropped its reference to the
    // state.
    TempDir t;
    fs::path base = t / "base";
    std::shared_ptr<qorv::AppState> state;
    // The order matters: the environment is set before the state is made, and the model is in
    // place before a load can look for it. setenv's last argument of 1 replaces the value an
    // earlier tree left, since the variable stays set after that tree is gone. fs::copy creates
    // "moj" but not its parents, hence the create_directories. The catalogue item has the same id
    // as the model of the settings, which is how the display gets "Mój model" instead of the bare
    // id.
    StateTree(bool tuned, std::vector<qorv::Entry> history = {}) {
        setenv("XDG_CONFIG_HOME", (t / "roaming").string().c_str(), 1);
        fs::create_directories(qorv::models_folder(base) / "asr");
        fs::copy(fixtures() / "asr", qorv::models_folder(base) / "asr/moj");
        qorv::Settings s;
        s.asr_model = "moj";
        s.asr_threads = 1;
        s.asr_tuned = tuned;
        qorv::Item item;
        item.id = "moj";
        item.kind = "asr";
        item.name = "Mój model";
        state = qorv::make_app_state({.base_dir = base,
                                      .native_folder = testutil::env_or_empty("ENGINE_LIB_DIR"),
                                      .cuda_active = false,
                                      .settings = s,
                                      .history = std::move(history),
                                      .key_status = {},
                                      .catalog = {item}});
    }
    // Asks data_dir() on each call and creates the folder if needed; create_directories does
    // nothing for one that exists, so repeated calls are fine.
    fs::path recordings() const {
        fs::path dir = qorv::recordings_dir(qorv::data_dir());
        fs::create_directories(dir);
        return dir;
    }
};

// Collects what a load on another thread shows. The hooks keep a pointer to this object, so it has
// to stay alive and in place until the load has made its last call. `mu` guards `shown` while the
// load runs; the tests read it without the lock once the future has given its result, which orders
// the earlier pushes before the read.
struct Display {
    std::mutex mu;
    std::vector<std::string> shown;
    std::promise<std::pair<std::string, bool>> result;
    qorv::AsrDisplay hooks() {
        qorv::AsrDisplay d;
        d.show_loading = [this](const std::string& s) { add(s); };
        d.show_tuning = [this](const std::string& s) { add(s); };
        // A promise takes one value: a second result for the same Display would throw
        // std::future_error, so each load needs a Display of its own.
        d.show_result = [this](const std::string& s, bool ok) { result.set_value({s, ok}); };
        return d;
    }
    void add(const std::string& s) {
        std::lock_guard lock(mu);
        shown.push_back(s);
    }
};

TEST(AsrState, LoadsTheModelOfTheSettingsUnderItsCatalogName) {
    // `tuned` is true, so the tuning step is left out and the loading text is the one line in
    // `shown`.
    StateTree tree(true);
    Display display;
    auto done = display.result.get_future();
    qorv::spawn_asr_load(tree.state, display.hooks(), program());
    // The wait is bounded so that a load which never answers fails the test instead of hanging the
    // run.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), std::make_pair(std::string("Mój model · lokalnie"), true));
    EXPECT_EQ(display.shown, std::vector<std::string>{"Wczytuję Mój model…"});
    // Held to the end of the test, because the recogniser is used in place inside the shared slot.
    std::lock_guard lock(tree.state->recognizer.mu);
    ASSERT_TRUE(tree.state->recognizer.recognizer);
    auto text = qorv::recognize_samples(*tree.state->recognizer.recognizer, speech());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), "hello world");
}

TEST(AsrState, TunesOnTheNewestFittingRecordingAndSavesTheSettings) {
    qorv::Entry fitting;
    // 3.2 s lies in the range the tuning accepts, 3.0 to 20.0 s with both ends included.
    fitting.audio_secs = 3.2f;
    fitting.wav = "1000.wav";
    StateTree tree(false, {fitting});
    // The recording has to be on disk before the load starts, because an entry whose file is gone
    // is passed over and nothing would be tuned. write_wav returns something that is false on
    // success, hence ASSERT_FALSE.
    ASSERT_FALSE(qorv::write_wav(tree.recordings() / "1000.wav", speech()));
    Display display;
    auto done = display.result.get_future();
    qorv::spawn_asr_load(tree.state, display.hooks(), program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(done.get().second);
    EXPECT_EQ(display.shown,
              (std::vector<std::string>{"Wczytuję Mój model…", "Dopasowuję do procesora…"}));
    auto s = tree.state->settings.snapshot();
    EXPECT_TRUE(s.asr_tuned);
    // Which count wins depends on the machine, so each count the tuning can try is accepted. The
    // tree started with 1, which is not among them, so a pass also shows that the tuned count
    // replaced it.
    EXPECT_TRUE(s.asr_threads == 2 || s.asr_threads == 3 || s.asr_threads == 4 ||
                s.asr_threads == 6 || s.asr_threads == 8)
        << s.asr_threads;
    // Reads the file back, because the snapshot above would look the same if the new settings had
    // stayed in memory.
    std::string saved = testutil::read_file(qorv::settings_file(qorv::data_dir()));
    EXPECT_NE(saved.find("\"asr_tuned\": true"), std::string::npos) << saved;
}

// All three recordings hold the same "hello world" sentence, and only the reference texts differ.
// The entry with `ai` set is skipped, which leaves two. The first matches its 2 words; the third
// has 3 words, of which "there" is not heard. That is 1 error in 2 + 3 = 5 words, or 20%.
// Averaging the two recordings' own rates, 0% and 33%, would give about 17% instead. The comma in
// "hello," does not count, or there would be 2 errors and 40%.
TEST(AsrState, SelfTestOfTheModelInUse) {
    std::vector<qorv::Entry> history(3);
    history[0].text = "hello world";
    history[0].wav = "1.wav";
    history[1].text = "rewritten";
    history[1].ai = "Claude";  // not a plain dictation
    history[1].wav = "2.wav";
    history[2].text = "hello, there world";
    history[2].wav = "3.wav";
    StateTree tree(true, history);
    for (const char* f : {"1.wav", "2.wav", "3.wav"})
        ASSERT_FALSE(qorv::write_wav(tree.recordings() / f, speech()));
    {
        // Puts "moj" into the slot first, so that the self-test runs on the model in use. The
        // block ends the Display's life only after its result has come.
        Display display;
        auto done = display.result.get_future();
        qorv::spawn_asr_load(tree.state, display.hooks(), program());
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    std::promise<std::string> note;
    auto done = note.get_future();
    // Filled from the callbacks without a lock. That works because it is read only after the
    // future has delivered the text of `finish`, which comes after the status calls. The callbacks
    // hold references to these locals, so the test must wait for `finish` before it returns.
    std::vector<std::string> statuses;
    qorv::SelfTestDisplay d;
    d.set_status = [&](float, const std::string& s) { statuses.push_back(s); };
    d.finish = [&](const std::string& s) { note.set_value(s); };
    // The corrections turn the recogniser's text into the second reference.
    qorv::spawn_asr_self_test(
        tree.state, "moj", [](const qorv::Dictionary&, const std::string& text) { return text; }, d,
        program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::string got = done.get();
    // Only the start is compared, as what follows "śr. " is measured and changes from run to run.
    EXPECT_TRUE(got.starts_with("Twoje nagrania (2): 20% różnic · śr. ")) << got;
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Wczytuję model…", "Testuję 1/2…", "Testuję 2/2…"}));
}

}  // namespace

namespace {

using testutil::LogCapture;

// True once `done` holds, false after `limit`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Returns once the result is shown, which is before the voice detector is made; a test that needs
// the detector has to wait for it separately. A failed ASSERT here leaves only this helper, and
// the calling test goes on.
void load_into_slot(StateTree& tree) {
    Display display;
    auto done = display.result.get_future();
    qorv::spawn_asr_load(tree.state, display.hooks(), program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(done.get().second);
}

TEST(RecordingStream, StartsOnlyWithDetectorModelAndRecogniser) {
    LogCapture logs;
    StateTree tree(true);
    auto buffer = std::make_shared<qorv::RecorderBuffer>();
    fs::path vad = tree.state->vad_model_path;
    // Neither the detector model nor a recogniser.
    EXPECT_FALSE(qorv::start_recording_stream(tree.state, buffer));
    fs::create_directories(vad.parent_path());
    fs::copy_file(testutil::env_or_empty("SILERO_VAD_MODEL"), vad);
    // A detector model, but no recogniser yet.
    EXPECT_FALSE(qorv::start_recording_stream(tree.state, buffer));
    load_into_slot(tree);
    // The detector is made with the recogniser (right after it), once: its model file is not
    // read again.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return tree.state->detector.made(); }));
    // If the worker read the model file again it would now fail and log a line with "vad: ", which
    // the last check of this test rules out.
    testutil::write_file(vad, "broken");

    // Both: the worker reads the growing recording and answers the closing message.
    auto stream = qorv::start_recording_stream(tree.state, buffer);
    ASSERT_TRUE(stream);
    // One second of silence, 16000 samples at 16 kHz, goes before the sentence and one after it.
    std::vector<float> recording(16000, 0.0f);
    recording.insert(recording.end(), speech().begin(), speech().end());
    recording.insert(recording.end(), 16000, 0.0f);
    {
        // The samples are pushed under the buffer's lock, as the recorder's buffer is shared with
        // the worker. The block ends before the sleep, so that the worker can read them during it.
        std::lock_guard lock(buffer->mutex);
        for (float v : recording) buffer->samples.push(v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qorv::SampleView whole = qorv::recorded_so_far(*buffer);
    auto text = qorv::recognize_dictation(std::move(stream), whole, whole, tree.state->recognizer);
    ASSERT_TRUE(text.ok()) << text.error().chain();
    EXPECT_EQ(text.value(), "hello world");
    EXPECT_FALSE(logs.any_contains("vad: "));
}

// A detector model that cannot be loaded when the detector is to be made (with the recogniser,
// and again by the worker of a recording): logged, and the worker ends without streaming, so the
// processing recognises the recording in one pass.
TEST(RecordingStream, ABrokenDetectorModelIsLoggedAndTheWorkerEnds) {
    LogCapture logs;
    StateTree tree(true);
    fs::path vad = tree.state->vad_model_path;
    fs::create_directories(vad.parent_path());
    testutil::write_file(vad, "broken");
    load_into_slot(tree);
    // The result of the load comes before the detector is tried, so the log is the sign to wait
    // for.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        return logs.any_contains(
            "WARN  qorv_voice::streaming] vad: cannot create the voice activity detector");
    }));
    EXPECT_FALSE(tree.state->detector.made());
    auto buffer = std::make_shared<qorv::RecorderBuffer>();
    auto stream = qorv::start_recording_stream(tree.state, buffer);
    // A handle comes back although the model is broken: the start asks for a detector file and a
    // recogniser, and the contents of the file only matter once the worker loads it.
    ASSERT_TRUE(stream);
    // The worker gives up its channels without an answer.
    EXPECT_FALSE(stream->reply.recv_for(std::chrono::seconds(20)));
    // An empty recv_for alone could also mean that the time ran out. The closed channel shows that
    // the worker has ended.
    EXPECT_FALSE(stream->reply.connected());
    // One line comes from the load and one from the worker, so a failed first attempt does not
    // stop the second.
    EXPECT_EQ(logs.matching("vad: cannot create the voice activity detector").size(), 2u);
}

// A stand-in worker: answers the closing message with a fixed reply, or not at all.
struct FakeWorker {
    std::thread thread;
    qorv::StreamHandle handle;
    // With `drop_input` the receiver is released and the constructor returns, which lets go of the
    // reply sender as well. Both channels are then closed and no thread is started, like a worker
    // that died before the recording ended.
    FakeWorker(std::optional<std::string> reply, bool drop_input = false) {
        auto [in_tx, in_rx] = chan::unbounded<qorv::SampleView>();
        auto [out_tx, out_rx] = chan::unbounded<std::string>();
        handle = {std::move(in_tx), std::move(out_rx)};
        auto in = std::make_shared<chan::Receiver<qorv::SampleView>>(std::move(in_rx));
        auto out = std::make_shared<chan::Sender<std::string>>(std::move(out_tx));
        if (drop_input) {
            in.reset();
            return;
        }
        thread = std::thread([in, out, reply] {
            // recv gives nothing once the sender is gone, so the thread also ends when no closing
            // message is ever sent, and the join in the destructor cannot block on it.
            if (!in->recv()) return;
            // Without a reply the thread outsleeps the 100 ms limit used by the test. It holds
            // `out` during that time, so the caller meets a real timeout and not a closed channel.
            if (reply)
                out->send(*reply);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    }
    // Destroying a std::thread that is still joinable ends the process. The `drop_input` case has
    // no thread, hence the check.
    ~FakeWorker() {
        if (thread.joinable()) thread.join();
    }
};

TEST(RecognizeDictation, StreamedTextOrTheWholePass) {
    StateTree tree(true);
    load_into_slot(tree);
    qorv::RecognizerSlot empty;
    struct Row {
        const char* name;
        // Two levels of optional: an empty outer one means no stream handle at all, an empty inner
        // one a worker that takes the message and never answers.
        std::optional<std::optional<std::string>> worker;  // none: no streaming
        bool drop_input;
        bool loaded;
        std::string expect;  // "error: ..." for an error
    } rows[] = {
        {"no streaming", std::nullopt, false, true, "hello world"},
        {"no streaming, no model", std::nullopt, false, false, "error: model not loaded"},
        {"streamed text wins", std::optional<std::string>("tekst z kawałków"), false, true,
         "tekst z kawałków"},
        {"blank streamed text", std::optional<std::string>(" \t"), false, true, "hello world"},
        {"worker gone", std::optional<std::string>("x"), true, true, "hello world"},
        {"worker too slow", std::optional<std::string>(), false, true, "hello world"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // `worker` is declared before `handle`, so the handle is destroyed first and any sender it
        // still holds is closed by the time ~FakeWorker joins.
        std::optional<FakeWorker> worker;
        std::optional<qorv::StreamHandle> handle;
        if (row.worker) {
            worker.emplace(*row.worker, row.drop_input);
            handle = std::move(worker->handle);
        }
        const qorv::SampleView recording(speech());
        // The streamed replies differ from "hello world", so the text tells which path was taken.
        // The limit of 100 ms is what makes the silent worker, which sleeps 300 ms, count as too
        // slow.
        auto r = qorv::recognize_dictation(std::move(handle), recording, recording,
                                           row.loaded ? tree.state->recognizer : empty,
                                           std::chrono::milliseconds(100));
        EXPECT_EQ(r.ok() ? r.value() : "error: " + r.error().chain(), row.expect);
    }
}

}  // namespace
