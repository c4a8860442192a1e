// needs: engine ui exe
// The built program end to end, as a user runs it on a Linux desktop: a portable copy with the
// fixture speech model and the voice-activity model, a private PulseAudio whose default source
// hears what is played, and a focused test window. The test presses and holds the dictation
// hotkey through XTest (as the user's keys arrive from a VNC server), plays espeak-ng speech into
// the microphone, lets go, and the window receives the text; the history, the recording and the
// user's clipboard (text, then an image) are as they should be. With microphone standby, a
// restart of the sound server does not cost the next dictation. The program ends on SIGTERM.
#include "program_dictation.h"

namespace {

TEST_F(ProgramDictation, HotkeyToTextWithHistoryRecordingAndTheClipboardBack) {
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    auto run = start();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));

    // The user's text on the clipboard before a dictation.
    selutil::xclip_in("schowek użytkownika");
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << "nothing was pasted; the window saw "
                      << ::testing::PrintToString(client.seen) << "\n" << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([] { return selutil::xclip_out() == "schowek użytkownika"; }, 3s));
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().text, "hello world");
    expect_recording_of_speech(saved.front());

    // An image on the clipboard comes back as well.
    const std::string png = selutil::png_bytes();
    selutil::xclip_in(png, "image/png");
    text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([&] { return selutil::xclip_out("image/png") == png; }, 3s));
    ASSERT_EQ(history(2).size(), 2u);

    // SIGTERM ends the program cleanly, and the quit keeps both dictations.
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
    saved = history(2);
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& e : saved) EXPECT_EQ(e.text, "hello world");
    EXPECT_NE(saved[0].wav, saved[1].wav);
}

TEST_F(ProgramDictation, StandbyMicrophoneSurvivesASoundServerRestartAndDiacriticsArrive) {
    qorv::Settings s = settings();
    s.mic_ready = true;
    s.dictionary.pairs = {{"hello world", "Zażółć gęślą jaźń", 0}};
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    auto run = start();
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));

    ASSERT_TRUE(sound.restart());
    ASSERT_TRUE(run->wait_for_log("microphone: the standby stream is open again", 20s))
        << run->err();
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "Zażółć gęślą jaźń");
    // The history keeps what was heard beside what was pasted, and the recording.
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].raw, "hello world");
    EXPECT_EQ(saved[0].text, "Zażółć gęślą jaźń");
    EXPECT_EQ(saved[0].fixes, 1u);
    expect_recording_of_speech(saved[0]);

    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

}  // namespace
