// needs:
// The voice controller's command handling with fake devices, settings, reader and UI on a fake
// clock: every fake writes what it was asked into one log that the cases compare.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "dictation/controller.h"
#include "log_capture.h"

using namespace qorv;
using namespace std::chrono_literals;
namespace ev = hotkey_event;

namespace {

struct Log {
    std::vector<std::string> lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
};

struct FakeRecorder : RecordingPort {
    Log& log;
    bool open_fails = false;
    bool failed = false;  // the open stream stopped by itself
    bool open = false;
    std::function<void(float)> on_level;
    std::optional<Clock::time_point> pressed_at;  // the last recording's
    explicit FakeRecorder(Log& l) : log(l) {}
    Status open_microphone() override {
        log.add("mic.open");
        if (open_fails) return Error("no device: busy");
        failed = false;
        open = true;
        return ok_status();
    }
    bool stream_failed() override { return failed; }
    bool is_open() override { return open; }
    void close_microphone() override {
        log.add("mic.close");
        open = false;
    }
    void begin_recording(std::function<void(float)> cb, Clock::time_point pressed) override {
        log.add("rec.begin");
        on_level = std::move(cb);
        pressed_at = pressed;
    }
    std::function<void()> stream_cost;  // what starting the streaming recogniser costs
    void start_streaming() override {
        if (stream_cost) stream_cost();
        log.add("rec.stream");
    }
    void finish_recording(std::uint64_t mode) override {
        log.add(fmt::format("rec.finish({})", mode));
    }
    void lose_recording(std::uint64_t mode) override { log.add(fmt::format("rec.lost({})", mode)); }
    void discard_recording() override { log.add("rec.discard"); }
};

struct FakeReader : ReaderPort {
    Log& log;
    bool is_speaking = false;
    bool paused = false;
    explicit FakeReader(Log& l) : log(l) {}
    bool speaking() override { return is_speaking; }
    void stop_reading() override {
        log.add("reader.stop");
        is_speaking = false;
    }
    bool toggle_pause() override { return paused = !paused; }
};

struct FakeSettings : ControllerSettings {
    Log& log;
    int mode = 0;
    bool standby = false;
    HotkeySettings hotkeys;
    explicit FakeSettings(Log& l) : log(l) {}
    HotkeyMode dictate_mode() override { return HotkeyMode(mode); }
    bool mic_ready() override { return standby; }
    CaptureOutcome apply_capture(std::uint8_t slot, const Binding& b) override {
        CaptureOutcome o = apply_captured_binding(hotkeys, slot, b);
        if (o == CaptureOutcome::Stored) log.add("settings.save");
        log.add("hotkeys.install");
        return o;
    }
};

struct FakeUi : ControllerUi {
    Log& log;
    std::array<float, 12> last_levels{};
    std::uint64_t last_seconds = 0;
    explicit FakeUi(Log& l) : log(l) {}
    void post_pill_state(PillState state, const std::string& text, const std::string&,
                         const std::string& label) override {
        log.add(text.empty() ? fmt::format("pill({})", int(state))
                             : fmt::format("pill({}, {}, {})", int(state), text, label));
    }
    void hide_pill_after_delay() override {}
    void reset_pill_levels() override { log.add("pill.reset"); }
    void show_pill_levels(const std::array<float, 12>& l, std::uint64_t s) override {
        last_levels = l;
        last_seconds = s;
    }
    void show_pill_paused(bool p) override { log.add(fmt::format("pill.paused({})", p)); }
    void refresh_modes_and_hotkeys() override { log.add("refresh"); }
    void show_modes_notice(const std::string& t) override { log.add("modes.notice(" + t + ")"); }
};

struct Rig {
    Log log;
    std::shared_ptr<FakeRecorder> rec = std::make_shared<FakeRecorder>(log);
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(log);
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>(log);
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>(log);
    std::shared_ptr<NoticeAction> notice = std::make_shared<NoticeAction>();
    std::atomic<std::uint64_t> generation{0};
    Clock::time_point now{};
    WindowKind focused;                            // an ordinary window
    std::optional<std::string> no_sound_settings;  // why they cannot be opened
    std::optional<VoiceController> c;

    void make() {
        ControllerDeps d;
        d.recorder = rec;
        d.reader = reader;
        d.settings = settings;
        d.ui = ui;
        d.notice_action = notice;
        d.generation = &generation;
        d.start_read_selection = [this] { log.add("read_selection"); };
        d.press_ctrl_key = [this](std::uint32_t vk) -> Status {
            log.add(fmt::format("keys.ctrl({:#04x})", vk));
            return ok_status();
        };
        d.window_kind = [this] { return focused; };
        d.open_sound_settings = [this] {
            log.add("sound_settings");
            return no_sound_settings;
        };
        d.now = [this] { return now; };
        d.sleep = [this](std::chrono::milliseconds ms) {
            log.add(fmt::format("sleep({})", ms.count()));
        };
        c.emplace(std::move(d));
        c->start();
    }
};

// A command, or the fake clock moving on ("wait").
struct Step {
    std::optional<ControllerCommand> cmd;
    std::chrono::milliseconds wait{0};
};
Step cmd(ControllerCommand c) { return Step{std::move(c), 0ms}; }
Step wait(std::chrono::milliseconds ms) { return Step{std::nullopt, ms}; }

const std::vector<std::string> kStart = {"reader.stop", "mic.open", "rec.begin",
                                         "pill.reset",  "pill(1)",  "rec.stream"};

std::vector<std::string> start_then(std::vector<std::string> rest) {
    std::vector<std::string> out = kStart;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

struct Case {
    std::string name;
    int dictate_mode;
    bool standby;
    std::vector<Step> steps;
    std::vector<std::string> log;
    bool recording_after;
    std::uint64_t generation_after;
};

const std::vector<Case> kCases = {
    {"auto_tap_200ms_latches_next_press_ends",
     0,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(200ms), cmd(ev::ModeKeyUp{0}), wait(1s),
      cmd(ev::ModeKeyDown{0}), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"auto_hold_2s_ends_at_release",
     0,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(2s), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"auto_release_at_350ms_ends",
     0,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(350ms), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"auto_tap_keeps_recording",
     0,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(200ms), cmd(ev::ModeKeyUp{0})},
     kStart,
     true,
     1},
    {"hold_200ms_ends",
     1,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(200ms), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"hold_2s_ends",
     1,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(2s), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"unknown_mode_is_hold",
     7,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(200ms), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"toggle_200ms_release_ignored_next_press_ends",
     2,
     false,
     {cmd(ev::ModeKeyDown{1}), wait(200ms), cmd(ev::ModeKeyUp{1}), wait(3s),
      cmd(ev::ModeKeyDown{1})},
     start_then({"rec.finish(1)"}),
     false,
     1},
    {"toggle_2s_release_ignored",
     2,
     false,
     {cmd(ev::ModeKeyDown{1}), wait(2s), cmd(ev::ModeKeyUp{1})},
     kStart,
     true,
     1},
    {"latched_recording_keeps_its_mode",
     2,
     false,
     {cmd(ev::ModeKeyDown{2}), cmd(ev::ModeKeyDown{0})},
     start_then({"rec.finish(2)"}),
     false,
     1},
    {"hold_second_press_while_recording_ignored",
     1,
     false,
     {cmd(ev::ModeKeyDown{0}), cmd(ev::ModeKeyDown{1})},
     kStart,
     true,
     1},
    {"release_while_idle_does_nothing", 0, false, {cmd(ev::ModeKeyUp{0})}, {}, false, 0},
    {"escape_drops_the_recording",
     0,
     false,
     {cmd(ev::ModeKeyDown{0}), wait(1s), cmd(ev::Escape{})},
     start_then({"rec.discard", "mic.close", "pill(0)"}),
     false,
     2},
    {"escape_with_standby_keeps_the_microphone",
     0,
     true,
     {cmd(ev::ModeKeyDown{0}), cmd(command::Cancel{})},
     {"mic.open", "reader.stop", "mic.open", "rec.begin", "pill.reset", "pill(1)", "rec.stream",
      "rec.discard", "pill(0)"},
     false,
     2},
    {"cancel_idle_hides_the_pill", 0, false, {cmd(command::Cancel{})}, {"pill(0)"}, false, 1},
    {"microphone_failure_gives_a_notice",
     0,
     false,
     {cmd(ev::ModeKeyDown{0})},
     {"reader.stop", "mic.open", "pill(4, Nie słychać mikrofonu, Sprawdź)"},
     false,
     1},
    {"read_key_starts_the_worker", 0, false, {cmd(ev::ReadKey{})}, {"read_selection"}, false, 0},
    {"capture_cancelled_refreshes_labels",
     0,
     false,
     {cmd(ev::CaptureCancelled{3})},
     {"refresh"},
     false,
     0},
    {"toggle_pause_twice",
     0,
     false,
     {cmd(command::TogglePause{}), cmd(command::TogglePause{})},
     {"pill.paused(true)", "pill.paused(false)"},
     false,
     0},
    {"standby_on_opens", 0, false, {cmd(command::MicReady{true})}, {"mic.open"}, false, 0},
    {"standby_off_idle_closes", 0, false, {cmd(command::MicReady{false})}, {"mic.close"}, false, 0},
    {"standby_off_while_recording_waits_for_the_end",
     1,
     false,
     {cmd(ev::ModeKeyDown{0}), cmd(command::MicReady{false}), cmd(ev::ModeKeyUp{0})},
     start_then({"rec.finish(0)"}),
     false,
     1},
    {"pill_action_without_action_only_hides",
     0,
     false,
     {cmd(command::PillAction{})},
     {"pill(0)"},
     false,
     0},
};

TEST(Controller, Commands) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings->mode = c.dictate_mode;
        rig.settings->standby = c.standby;
        rig.rec->open_fails = c.name == "microphone_failure_gives_a_notice";
        rig.make();
        for (const Step& s : c.steps) {
            rig.now += s.wait;
            if (s.cmd) rig.c->handle(*s.cmd);
        }
        EXPECT_EQ(rig.log.lines, c.log);
        EXPECT_EQ(rig.c->recording(), c.recording_after);
        EXPECT_EQ(recording_active.load(), c.recording_after);
        EXPECT_EQ(rig.generation.load(), c.generation_after);
        if (c.name == "microphone_failure_gives_a_notice") EXPECT_EQ(rig.notice->get(), "sound");
        recording_active.store(false);
    }
}

TEST(Controller, CancelWhileReadingStopsTheReading) {
    Rig rig;
    rig.make();
    rig.reader->is_speaking = true;
    rig.c->handle(command::Cancel{});
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"reader.stop", "pill(0)"}));
}

TEST(Controller, PillActions) {
    struct Row {
        const char* action;
        std::vector<std::string> log;
        bool terminal_focused = false;
        bool no_sound_settings = false;  // nothing installed opens them
    };
    const Row rows[] = {
        {"undo", {"pill(0)", "sleep(60)", "keys.ctrl(0x5a)"}},
        // The focus went to a terminal since the paste: Ctrl+Z would suspend its job.
        {"undo", {"pill(0)", "sleep(60)"}, true},
        {"sound", {"pill(0)", "sound_settings"}},
        // Nothing opened: the pill says what to check instead.
        {"sound",
         {"pill(0)", "sound_settings",
          "pill(4, Sprawdź, czy mikrofon jest podłączony i włączony, )"},
         false,
         true},
        {"other", {"pill(0)"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.action) + (r.terminal_focused ? " in a terminal" : "") +
                     (r.no_sound_settings ? " without sound settings" : ""));
        Rig rig;
        if (r.terminal_focused)
            rig.focused = window_kind(platform::WindowClass{"lxterminal", "Lxterminal", ""});
        if (r.no_sound_settings) rig.no_sound_settings = "no tool";
        rig.make();
        rig.notice->set(r.action);
        testutil::LogCapture logs("info");
        rig.c->handle(command::PillAction{});
        EXPECT_EQ(rig.log.lines, r.log);
        // The action stays stored; the notice that replaced it has none.
        EXPECT_EQ(rig.notice->get(), r.no_sound_settings ? "" : r.action);
        EXPECT_EQ(logs.any_contains("sound settings: no tool"), r.no_sound_settings);
    }
}

TEST(Controller, LevelCallbackMovesTheMeterAndTheTimer) {
    Rig rig;
    rig.make();
    rig.now += 5s;
    rig.c->handle(ev::ModeKeyDown{0});
    ASSERT_TRUE(rig.rec->on_level);
    rig.now += 3500ms;
    rig.rec->on_level(0.25f);
    rig.rec->on_level(0.5f);
    EXPECT_EQ(rig.ui->last_seconds, 3u);
    EXPECT_FLOAT_EQ(rig.ui->last_levels[11], 0.5f);
    EXPECT_FLOAT_EQ(rig.ui->last_levels[10], 0.25f);
    EXPECT_FLOAT_EQ(rig.ui->last_levels[9], 0.0f);
    rig.c->handle(command::Cancel{});
}

TEST(Controller, CapturedBindings) {
    const Binding ctrl_space = make_binding(32, true), ctrl_shift = make_binding(0, true, true),
                  alt_k = make_binding(0x4B, false, false, true);
    const Binding mode1 = make_binding('X', true, true), mode3 = make_binding('M', true);
    struct Row {
        const char* name;
        std::uint8_t slot;
        Binding b;
        CaptureOutcome outcome;
        std::vector<std::string> log;
        std::vector<Binding> modes;
        Binding read, dictate;
    };
    const std::vector<Binding> base{ctrl_space, mode1, Binding{}, mode3};
    const std::string conflict_space =
        "modes.notice(Skrót Ctrl + Space jest już używany. Wybierz inny.)";
    const Row rows[] = {
        {"slot4_equal_to_read_key",
         4,
         ctrl_shift,
         CaptureOutcome::Conflict,
         {"hotkeys.install", "refresh",
          "modes.notice(Skrót Ctrl + Shift jest już używany. Wybierz inny.)"},
         base,
         ctrl_shift,
         ctrl_space},
        {"slot4_equal_to_mode1",
         4,
         mode1,
         CaptureOutcome::Conflict,
         {"hotkeys.install", "refresh",
          "modes.notice(Skrót Ctrl + Shift + X jest już używany. Wybierz inny.)"},
         base,
         ctrl_shift,
         ctrl_space},
        {"slot4_own_binding_again",
         4,
         mode3,
         CaptureOutcome::Stored,
         {"settings.save", "hotkeys.install", "refresh", "modes.notice()"},
         base,
         ctrl_shift,
         ctrl_space},
        {"slot1_updates_dictate_key",
         1,
         alt_k,
         CaptureOutcome::Stored,
         {"settings.save", "hotkeys.install", "refresh", "modes.notice()"},
         {alt_k, mode1, Binding{}, mode3},
         ctrl_shift,
         alt_k},
        {"slot100_updates_read_key_only",
         100,
         alt_k,
         CaptureOutcome::Stored,
         {"settings.save", "hotkeys.install", "refresh", "modes.notice()"},
         base,
         alt_k,
         ctrl_space},
        {"read_slot_equal_to_a_mode",
         100,
         ctrl_space,
         CaptureOutcome::Conflict,
         {"hotkeys.install", "refresh", conflict_space},
         base,
         ctrl_shift,
         ctrl_space},
        {"slot_beyond_the_list_stores_nothing",
         9,
         alt_k,
         CaptureOutcome::NoTarget,
         {"hotkeys.install", "refresh", "modes.notice()"},
         base,
         ctrl_shift,
         ctrl_space},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.settings->hotkeys = HotkeySettings{base, ctrl_shift, ctrl_space};
        rig.make();
        HotkeySettings copy = rig.settings->hotkeys;
        EXPECT_EQ(apply_captured_binding(copy, r.slot, r.b), r.outcome);
        rig.c->handle(ev::Captured{r.slot, r.b});
        EXPECT_EQ(rig.log.lines, r.log);
        EXPECT_EQ(rig.settings->hotkeys.modes, r.modes);
        EXPECT_EQ(rig.settings->hotkeys.read_key, r.read);
        EXPECT_EQ(rig.settings->hotkeys.dictate_key, r.dictate);
    }
}

TEST(StatusNotices, EveryNoticeShownIsAlsoLogged) {
    const StatusNotice notices[] = {notice_mic_silent(),         notice_mic_lost(),
                                    notice_heard_nothing(),      notice_model_not_loaded(),
                                    notice_recognised_nothing(), notice_ai_failed("limit"),
                                    notice_hotkeys_problem()};
    for (const StatusNotice& n : notices) {
        SCOPED_TRACE(n.text);
        Log log;
        auto ui = std::make_shared<FakeUi>(log);
        NoticeAction action;
        testutil::LogCapture logs("info");
        set_status_notice(action, ui, n);
        EXPECT_EQ(log.lines.front(), fmt::format("pill(4, {}, {})", n.text, n.label));
        EXPECT_EQ(logs.matching("INFO  qorv_voice] notice: " + n.text).size(), 1u);
    }
}

TEST(Controller, RelayForwardsHookEventsUnchanged) {
    auto [htx, hrx] = chan::unbounded<HotkeyEvent>();
    auto [ctx, crx] = chan::unbounded<ControllerCommand>();
    std::thread relay(hotkey_relay_thread, std::move(hrx), std::move(ctx));
    const std::vector<HotkeyEvent> sent = {ev::ModeKeyDown{3},
                                           ev::ModeKeyUp{3},
                                           ev::Escape{},
                                           ev::ReadKey{},
                                           ev::Captured{4, make_binding('K', true)},
                                           ev::CaptureCancelled{100}};
    for (const auto& e : sent) htx.send(e);
    htx = {};
    relay.join();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto c = crx.try_recv();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->index(), sent[i].index());
        EXPECT_EQ(describe(*c), describe(sent[i]));
    }
    EXPECT_FALSE(crx.try_recv());
}

TEST(Controller, StoppedStandbyStreamIsOpenedAgainAtOnceThenWithPauses) {
    Rig rig;
    rig.settings->standby = true;
    rig.make();
    ASSERT_EQ(rig.log.lines, std::vector<std::string>{"mic.open"});
    EXPECT_EQ(rig.c->stream_wait(), kStreamWatchEvery);
    rig.c->watch_stream();  // a healthy stream is left alone
    EXPECT_EQ(rig.log.lines.size(), 1u);

    testutil::LogCapture logs("info");
    rig.rec->failed = true;
    rig.rec->open_fails = true;  // the sound server is still away
    std::vector<long long> opened_at;
    const Clock::time_point t0 = rig.now;
    while (opened_at.size() < 6) {
        const std::size_t before = rig.log.lines.size();
        rig.c->watch_stream();
        if (rig.log.lines.size() > before)
            opened_at.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(rig.now - t0).count());
        auto wait = rig.c->stream_wait();
        ASSERT_TRUE(wait);
        rig.now += std::max(*wait, std::chrono::milliseconds(1));
    }
    // At once, then 0.5, 1, 2 and 5 s later, and every 5 s after that.
    EXPECT_EQ(opened_at, (std::vector<long long>{0, 500, 1500, 3500, 8500, 13500}));
    EXPECT_EQ(logs.matching("the standby stream stopped").size(), 1u);
    EXPECT_EQ(logs.matching("cannot open it again yet: no device: busy").size(), 1u);

    rig.rec->open_fails = false;  // the server is back
    while (!logs.any_contains("the standby stream is open again")) {
        rig.c->watch_stream();
        rig.now += *rig.c->stream_wait() + 1ms;
        ASSERT_LT(rig.now - t0, 30s);
    }
    const std::size_t opens = rig.log.lines.size();
    for (int i = 0; i < 50; ++i) {
        rig.now += *rig.c->stream_wait();
        rig.c->watch_stream();
    }
    EXPECT_EQ(rig.log.lines.size(), opens) << "an open stream is not opened again";
    EXPECT_EQ(rig.c->stream_wait(), kStreamWatchEvery);
}

// A device that opens but stops again at once is not reopened, and told of, every time: the
// pauses go on where they were, and only a stream that worked a while starts afresh.
TEST(Controller, AStreamThatStopsAgainSoonGoesOnWithThePauses) {
    Rig rig;
    rig.settings->standby = true;
    rig.make();
    testutil::LogCapture logs("info");
    // The stream stops now; how long until it is opened again.
    auto stop = [&]() -> long long {
        rig.rec->failed = true;
        const Clock::time_point stopped = rig.now;
        const std::size_t opens = rig.log.lines.size();
        for (rig.c->watch_stream(); rig.log.lines.size() == opens; rig.c->watch_stream())
            rig.now += std::max(*rig.c->stream_wait(), std::chrono::milliseconds(1));
        return std::chrono::duration_cast<std::chrono::milliseconds>(rig.now - stopped).count();
    };
    EXPECT_EQ(stop(), 0);  // at once
    rig.now += 1s;
    EXPECT_EQ(stop(), 500);  // soon again: the first pause
    rig.now += 1s;
    EXPECT_EQ(stop(), 1000);  // and the second
    rig.now += kStreamSettle + 1s;
    EXPECT_EQ(stop(), 0);  // after a while of work: afresh
    EXPECT_EQ(logs.matching("the standby stream stopped; opening it again").size(), 2u);
    EXPECT_EQ(logs.matching("the standby stream is open again").size(), 2u);
}

TEST(Controller, TheStreamIsWatchedOnStandbyAndDuringARecording) {
    Rig rig;
    rig.make();
    rig.rec->failed = true;
    EXPECT_EQ(rig.c->stream_wait(), std::nullopt) << "standby is off";
    rig.c->watch_stream();
    EXPECT_TRUE(rig.log.lines.empty());

    rig.rec->failed = false;
    rig.c->handle(ev::ModeKeyDown{0});
    ASSERT_TRUE(rig.c->recording());
    EXPECT_EQ(rig.c->stream_wait(), kRecordingWatchEvery) << "while recording";
    const std::size_t before = rig.log.lines.size();
    rig.c->watch_stream();  // a healthy stream is left alone
    EXPECT_EQ(rig.log.lines.size(), before);
    EXPECT_TRUE(rig.c->recording());
    rig.c->handle(command::Cancel{});
}

// A recording whose microphone goes away (its stream stopped, or went silent, or the sound
// server moved it to a sink's monitor) ends at the controller's next look: the pill leaves the
// recording with the notice, the port keeps what was heard without pasting it, and the release
// that follows does nothing. On standby the stream is opened again at once (it finds no
// microphone while none is there); without standby nothing more is watched.
TEST(Controller, AMicrophoneLostDuringARecordingEndsItAtOnceWithANotice) {
    struct Row {
        const char* name;
        bool standby;
        std::vector<std::string> after_loss;
    } rows[] = {
        {"without standby",
         false,
         {"pill(4, Mikrofon odłączony · podłącz go ponownie, Sprawdź)", "rec.lost(2)"}},
        {"on standby",
         true,
         {"pill(4, Mikrofon odłączony · podłącz go ponownie, Sprawdź)", "rec.lost(2)", "mic.open"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.settings->mode = 1;
        rig.settings->standby = r.standby;
        rig.make();
        rig.c->handle(ev::ModeKeyDown{2});
        ASSERT_TRUE(rig.c->recording());
        ASSERT_TRUE(recording_active.load());
        rig.log.lines.clear();
        testutil::LogCapture logs("info");
        rig.rec->failed = true;
        rig.rec->open_fails = true;  // no microphone left: the server offers only monitors
        rig.c->watch_stream();
        EXPECT_EQ(rig.log.lines, r.after_loss);
        EXPECT_FALSE(rig.c->recording());
        EXPECT_FALSE(recording_active.load()) << "Escape is no longer the recording's";
        EXPECT_EQ(rig.notice->get(), "sound");
        EXPECT_TRUE(logs.any_contains("microphone: lost during the recording"));
        rig.log.lines.clear();
        rig.c->handle(ev::ModeKeyUp{2});
        EXPECT_TRUE(rig.log.lines.empty()) << rig.log.lines.front();
        EXPECT_EQ(rig.c->stream_wait().has_value(), r.standby);
        recording_active.store(false);
    }
}

// Standby with no microphone at all (none at the start, or the last one gone): the program
// keeps trying with the pauses and takes one up as soon as it appears, without a press.
TEST(Controller, StandbyWithoutAMicrophoneTakesOneUpWhenItAppears) {
    Rig rig;
    rig.settings->standby = true;
    rig.rec->open_fails = true;
    testutil::LogCapture logs("info");
    rig.make();
    ASSERT_EQ(rig.log.lines, std::vector<std::string>{"mic.open"});
    const Clock::time_point t0 = rig.now;
    std::vector<long long> opened_at;
    // Twenty seconds of the fake clock at most.
    while (opened_at.size() < 4 && rig.now - t0 < 20s) {
        const std::size_t before = rig.log.lines.size();
        auto wait = rig.c->stream_wait();
        ASSERT_TRUE(wait);
        rig.now += std::max(*wait, std::chrono::milliseconds(1));
        rig.c->watch_stream();
        if (rig.log.lines.size() > before)
            opened_at.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(rig.now - t0).count());
    }
    EXPECT_EQ(opened_at, (std::vector<long long>{500, 1500, 3500, 8500}));
    EXPECT_EQ(logs.matching("cannot open it again yet").size(), 0u) << "the same error again";
    rig.rec->open_fails = false;  // a microphone is plugged in
    for (int i = 0; i < 10 && !rig.rec->open; ++i) {
        rig.now += *rig.c->stream_wait();
        rig.c->watch_stream();
    }
    EXPECT_TRUE(rig.rec->open);
    EXPECT_TRUE(logs.any_contains("microphone: standby stream open"));
    EXPECT_EQ(rig.c->stream_wait(), kStreamWatchEvery);
}

// The recording starts from the key's own press, however late the controller gets to it: the
// port is given the instant the key's time stamp stands for.
TEST(Controller, TheRecordingReachesBackFromTheKeysOwnPressTime) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> stamp;
        std::optional<std::chrono::milliseconds> age;  // what the platform says of the stamp
        std::chrono::milliseconds before_now;
    } rows[] = {
        {"handled 700 ms late", 5000u, 700ms, 700ms},
        {"handled at once", 5000u, 0ms, 0ms},
        {"a stamp of another clock counts as now", 5000u, std::nullopt, 0ms},
        {"no stamp counts as now", std::nullopt, 0ms, 0ms},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.now += 1h;
        rig.make();
        std::optional<std::uint32_t> asked;
        rig.c.reset();
        ControllerDeps d;
        d.recorder = rig.rec;
        d.settings = rig.settings;
        d.now = [&rig] { return rig.now; };
        d.key_age = [&](std::uint32_t t) {
            asked = t;
            return r.age;
        };
        rig.c.emplace(std::move(d));
        rig.c->handle(ev::ModeKeyDown{0, r.stamp});
        ASSERT_TRUE(rig.rec->pressed_at);
        EXPECT_EQ(rig.now - *rig.rec->pressed_at, r.before_now);
        EXPECT_EQ(asked, r.stamp);
        rig.c->handle(command::Cancel{});
        recording_active.store(false);
    }
}

// A quit ends the recording in progress as its key's release would, says so, lets the
// microphone go (a new version may take it next) and no hotkey starts another one afterwards.
TEST(Controller, QuitEndsTheRecordingForProcessingAndStartsNoOther) {
    Rig rig;
    rig.settings->mode = 1;  // hold to talk
    rig.make();
    rig.c->handle(ev::ModeKeyDown{2});
    ASSERT_TRUE(rig.c->recording());
    auto ended = std::make_shared<std::promise<void>>();
    auto told = ended->get_future();
    rig.log.lines.clear();
    rig.c->handle(command::Quit{ended});
    EXPECT_EQ(told.wait_for(0ms), std::future_status::ready);
    EXPECT_FALSE(rig.c->recording());
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"rec.finish(2)", "mic.close"}));
    rig.c->handle(ev::ModeKeyDown{0});
    EXPECT_FALSE(rig.c->recording());
    EXPECT_EQ(rig.log.lines.size(), 2u);
    // Without a recording the quit lets the microphone go and answers.
    Rig idle;
    idle.make();
    auto second = std::make_shared<std::promise<void>>();
    idle.c->handle(command::Quit{second});
    EXPECT_EQ(second->get_future().wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(idle.log.lines, std::vector<std::string>{"mic.close"});
    // With standby on, nothing opens the microphone again after the quit: not the stream's
    // watch, not the standby switch.
    Rig standby;
    standby.settings->standby = true;
    standby.make();
    standby.c->handle(command::Quit{std::make_shared<std::promise<void>>()});
    standby.log.lines.clear();
    standby.rec->failed = true;
    EXPECT_EQ(standby.c->stream_wait(), std::nullopt);
    standby.c->watch_stream();
    standby.c->handle(command::MicReady{true});
    EXPECT_TRUE(standby.log.lines.empty()) << standby.log.lines.front();
}

// Hold and tap are told apart by the key events' own times: a start of the recording that takes
// a second (a slow port, a busy controller thread) does not turn a tap into a hold.
TEST(Controller, TapAndHoldAreJudgedByTheKeysOwnTimes) {
    constexpr std::uint32_t kAt = 5'000'000;
    struct Row {
        const char* name;
        std::uint32_t down_ms, up_ms;
        bool recording_after_release;
    } rows[] = {
        {"tap of 100 ms latches", kAt, kAt + 100, true},
        {"tap of 349 ms latches", kAt, kAt + 349, true},
        {"hold of 800 ms ends at the release", kAt, kAt + 800, false},
        {"hold of 350 ms ends at the release", kAt, kAt + 350, false},
        {"a tap across the clock's wrap latches", 0xFFFFFF00u, 0x10u, true},
        {"a hold across the clock's wrap ends", 0xFFFFFF00u, 0x200u, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.settings->mode = 0;
        rig.rec->stream_cost = [&rig] { rig.now += 1s; };
        rig.make();
        rig.c->handle(ev::ModeKeyDown{0, r.down_ms});
        rig.c->handle(ev::ModeKeyUp{0, r.up_ms});
        EXPECT_EQ(rig.c->recording(), r.recording_after_release);
        if (r.recording_after_release) {
            rig.now += 3s;
            rig.c->handle(ev::ModeKeyDown{0, r.up_ms + 3000});
            EXPECT_EQ(rig.log.lines, start_then({"rec.finish(0)"}));
        }
        EXPECT_FALSE(rig.c->recording());
        recording_active.store(false);
    }
    // Events without times (a platform that gives none) fall back to the controller's clock.
    Rig rig;
    rig.make();
    rig.c->handle(ev::ModeKeyDown{0, kAt});
    rig.now += 100ms;
    rig.c->handle(ev::ModeKeyUp{0});
    EXPECT_TRUE(rig.c->recording());
    recording_active.store(false);
}

// The same on the controller's own thread with a port that really takes a second to start the
// streaming recogniser: the release waits in the channel meanwhile, and is judged by its time.
TEST(Controller, ASlowStartOnTheControllerThreadKeepsATapATap) {
    struct Row {
        const char* name;
        std::chrono::milliseconds held;
        bool latched;
    } rows[] = {{"100 ms tap", 100ms, true}, {"800 ms hold", 800ms, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Log log;
        auto rec = std::make_shared<FakeRecorder>(log);
        rec->stream_cost = [] { std::this_thread::sleep_for(1s); };
        auto settings = std::make_shared<FakeSettings>(log);
        settings->mode = 0;
        auto [tx, rx] = chan::unbounded<ControllerCommand>();
        ControllerDeps d;
        d.recorder = rec;
        d.settings = settings;
        std::atomic<bool> finished{false};
        std::thread t([&, rx = std::move(rx), d = std::move(d)]() mutable {
            run_voice_controller(std::move(rx), std::move(d));
            finished = true;
        });
        const auto at = std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count());
        tx.send(ev::ModeKeyDown{0, at});
        std::this_thread::sleep_for(r.held);
        tx.send(ev::ModeKeyUp{0, at + std::uint32_t(r.held.count())});
        // The next press ends a latched recording; a hold has ended already.
        tx.send(ev::ModeKeyDown{0, at + 5000});
        tx = {};
        t.join();
        ASSERT_TRUE(finished);
        const auto& lines = log.lines;
        const auto finishes = std::count(lines.begin(), lines.end(), "rec.finish(0)");
        const auto begins = std::count(lines.begin(), lines.end(), "rec.begin");
        // Latched: one recording, ended by the next press. A hold: it ended at the release,
        // and the next press began another (still running when the channel went).
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(begins, r.latched ? 1 : 2);
        recording_active.store(false);
    }
}

TEST(Controller, LoopEndsWhenTheChannelIsGone) {
    Rig rig;
    auto [tx, rx] = chan::unbounded<ControllerCommand>();
    ControllerDeps d;
    d.recorder = rig.rec;
    d.settings = rig.settings;
    d.ui = rig.ui;
    d.start_read_selection = [&] { rig.log.add("read_selection"); };
    rig.settings->standby = true;  // the loop also watches the waiting stream
    std::thread t(voice_controller_thread, std::move(rx), std::move(d));
    tx.send(ev::ReadKey{});
    tx = {};
    t.join();
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"mic.open", "read_selection"}));
}

// The port of a stream that goes quiet when the test says so; the loop's thread and the test's
// both read it.
struct QuietStream : RecordingPort {
    std::atomic<int> opens{0}, looks{0};
    std::atomic<bool> failed{false};
    Status open_microphone() override {
        failed = false;
        ++opens;
        return ok_status();
    }
    bool stream_failed() override {
        ++looks;
        return failed.load();
    }
    void close_microphone() override {}
    bool is_open() override { return true; }
    void begin_recording(std::function<void(float)>, Clock::time_point) override {}
    void start_streaming() override {}
    void finish_recording(std::uint64_t) override {}
    void lose_recording(std::uint64_t) override {}
    void discard_recording() override {}
};

// With nothing to do, the loop looks at the standby stream once a second: a stream gone quiet
// is opened again without any command coming, and the idle program wakes no more for it.
TEST(Controller, TheLoopReopensAQuietStreamAndLooksOnceASecond) {
    Log log;
    auto stream = std::make_shared<QuietStream>();
    auto settings = std::make_shared<FakeSettings>(log);
    settings->standby = true;
    auto [tx, rx] = chan::unbounded<ControllerCommand>();
    ControllerDeps d;
    d.recorder = stream;
    d.settings = settings;
    std::thread t(run_voice_controller, std::move(rx), std::move(d));
    auto within_10s = [](auto done) {
        const auto until = Clock::now() + 10s;
        while (!done() && Clock::now() < until) std::this_thread::sleep_for(10ms);
        return done();
    };
    EXPECT_TRUE(within_10s([&] { return stream->opens == 1; }));
    stream->failed = true;
    EXPECT_TRUE(within_10s([&] { return stream->opens == 2; })) << "the quiet stream stayed";

    // A window of three seconds holds at most four looks (one a second, and one at its edge).
    const int before = stream->looks;
    std::this_thread::sleep_for(3s);
    EXPECT_LE(stream->looks - before, 4);
    EXPECT_GE(stream->looks - before, 1);
    tx = {};
    t.join();
}

}  // namespace
