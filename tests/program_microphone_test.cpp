// needs: engine ui exe
// The built program end to end when the microphone goes away, as a user meets it: the virtual
// microphone of the private sound server is unplugged (its module unloaded) during a recording
// while the user goes on speaking, or while the microphone waits in standby, and plugged in
// again. The recording ends at once with the pill's notice, what was heard before is kept in the
// history and not pasted, the sink's monitor the server falls back on is never recorded, and a
// microphone plugged in again is taken up without a restart; nothing stored is lost.
#include "program_dictation.h"

#include <map>

namespace {

using Unplug = testutil::PrivateSoundServer::Unplug;

constexpr const char* kLostNotice = "notice: Mikrofon odłączony · podłącz go ponownie";

class ProgramMicrophone : public ProgramDictation {
  protected:
    // Plays `file` into the sink without waiting for it.
    pid_t play(const fs::path& file) {
        return testutil::spawn({"/usr/bin/paplay", "--device=" + sound.sink(), file.string()});
    }
    bool played(pid_t player, std::chrono::milliseconds limit) {
        int st = 0;
        return poll_until([&] { return waitpid(player, &st, WNOHANG) == player; }, limit);
    }

    // The files of the data folder that a loss must leave as they were: the settings, the
    // history and the recordings, each with its bytes.
    std::map<std::string, std::string> stored() {
        std::map<std::string, std::string> out;
        for (const char* name : {"settings.json", "history.json"})
            if (fs::exists(p.data / name)) out[name] = testutil::read_file(p.data / name);
        if (fs::exists(p.data / "nagrania"))
            for (const auto& f : fs::directory_iterator(p.data / "nagrania"))
                out["nagrania/" + f.path().filename().string()] = testutil::read_file(f.path());
        return out;
    }
};

// One second and more into a recording the microphone is unplugged while the user goes on
// speaking: the pill leaves the recording with the notice while the speech still plays (the
// sound server's word, not a wait for silence), nothing is pasted, and the history keeps what
// was heard before the loss with its recording, which holds nothing of what the sink's monitor
// heard afterwards. What was stored before is untouched; once the microphone is back, the next
// dictation arrives with no restart.
TEST_F(ProgramMicrophone, AMicrophoneLostDuringARecordingIsSaidAndWhatItHeardIsKept) {
    const fs::path more = work / "more.wav";
    ASSERT_TRUE(speechutil::make_speech_wav(
        "A potem mówię dalej, choć mikrofonu już nie ma, zdanie za zdaniem, jeszcze przez chwilę.",
        more));
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    auto run = start();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));
    auto first = dictate(*run, client);
    ASSERT_TRUE(first) << run->err();
    const auto earlier_entries = history(1);
    ASSERT_EQ(earlier_entries.size(), 1u);
    const qorv::Entry earlier = earlier_entries[0];
    const auto before = stored();

    testutil::XTestTyper user;
    ASSERT_TRUE(speak_holding(*run, user, speech));  // heard before the loss
    const pid_t speaking = play(more);               // and the user goes on speaking
    ASSERT_GT(speaking, 0);
    ASSERT_TRUE(sound.unplug(Unplug::EveryMicrophone));
    ASSERT_TRUE(run->wait_for_log(kLostNotice, 10s)) << run->err();
    int st = 0;
    const bool speech_over = waitpid(speaking, &st, WNOHANG) == speaking;
    EXPECT_FALSE(speech_over) << "the notice came after the speech ended";
    // The pill's change is logged after the notice's line, maybe a moment later.
    EXPECT_TRUE(run->wait_for_log("pill: state 4 (was 1)", 5s)) << run->err();
    EXPECT_TRUE(run->logged("moved the recording to a sink's monitor")) << run->err();
    EXPECT_FALSE(run->logged("delivered nothing")) << run->err();
    user.up(kSpace);
    user.up(kCtrl);

    auto saved = history(2);
    ASSERT_EQ(saved.size(), 2u) << run->err();
    EXPECT_EQ(saved[0].text, "hello world");
    // Stored before it could have been pasted: the pill never said "Rozpoznaję…" or "Wklejone"
    // for it, and the next two seconds of the speech, heard by the monitor, are not in it.
    EXPECT_EQ(run->count("pill: state 2"), 1u) << run->err();
    EXPECT_EQ(run->count("pill: state 3"), 1u) << run->err();
    ASSERT_TRUE(saved[0].wav);
    auto wav = qorv::load_wav(p.data / "nagrania" / *saved[0].wav);
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(wav));
    const auto& rec = std::get<qorv::WavData>(wav).samples;
    auto said = qorv::load_wav(speech);
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(said));
    const std::size_t spoken = qorv::trim_range(std::get<qorv::WavData>(said).samples).size();
    EXPECT_GE(rec.size(), spoken / 2);
    EXPECT_LE(rec.size(), spoken + 16000);
    float peak = 0;
    for (float v : rec) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(sound.recorded_by_clients(), std::vector<std::string>{});
    // The settings, the earlier entry's recording and the history's other entry are untouched.
    auto after = stored();
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        if (name == "history.json") continue;  // it gained the new entry
        ASSERT_TRUE(after.count(name));
        EXPECT_EQ(after[name], bytes);
    }
    EXPECT_EQ(saved[1].text, earlier.text);
    EXPECT_EQ(saved[1].wav, earlier.wav);
    if (!speech_over) {
        EXPECT_TRUE(played(speaking, 30s));
    }

    ASSERT_TRUE(sound.plug_in());
    auto back = dictate(*run, client);
    ASSERT_TRUE(back) << "no dictation once the microphone was back\n" << run->err();
    EXPECT_EQ(*back, "hello world");
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

// Unplugged while the microphone waits in standby: no stream of the program records the sink's
// monitor the server falls back on, the next press says there is no microphone and records
// nothing, and once a microphone is plugged in again the standby stream opens by itself and the
// next dictation arrives, with no restart.
TEST_F(ProgramMicrophone, UnpluggedInStandbyThereIsNoMicrophoneUntilOneComesBack) {
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));  // standby is on by default
    auto run = start();
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));
    EXPECT_EQ(sound.recorded_by_clients(), std::vector<std::string>{"qorv_test_mic"});

    ASSERT_TRUE(sound.unplug(Unplug::EveryMicrophone));
    ASSERT_TRUE(run->wait_for_log("microphone: cannot open it again yet: no microphone", 10s))
        << run->err();
    EXPECT_EQ(sound.recorded_by_clients(), std::vector<std::string>{});

    testutil::XTestTyper user;
    const std::size_t notices = run->count("notice: Nie słychać mikrofonu");
    ASSERT_TRUE(user.down(kCtrl) && user.down(kSpace));
    EXPECT_TRUE(
        poll_until([&] { return run->count("notice: Nie słychać mikrofonu") > notices; }, 10s))
        << run->err();
    user.up(kSpace);
    user.up(kCtrl);
    EXPECT_FALSE(run->logged("recording: mode 0")) << run->err();
    EXPECT_EQ(sound.recorded_by_clients(), std::vector<std::string>{});

    ASSERT_TRUE(sound.plug_in());
    ASSERT_TRUE(run->wait_for_log("microphone: the standby stream is open again", 20s))
        << run->err();
    EXPECT_EQ(sound.recorded_by_clients(), std::vector<std::string>{"qorv_test_mic"});
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_EQ(history(1).size(), 1u);
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

}  // namespace
