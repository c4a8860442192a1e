// needs:
#include "player/player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/output.h"
#include "audio/test_output.h"
#include "test_util.h"

namespace {

using audio::TestOutputHost;
using audio::TestOutputPlan;
using namespace std::chrono_literals;

// Device at the rate of the sound, mono, so frames compare one to one.
TestOutputPlan plain_device() {
    TestOutputPlan p;
    p.rate = 1000;
    p.channels = 1;
    return p;
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

struct Rig {
    std::shared_ptr<TestOutputHost> host;
    std::optional<player::Player> player;

    explicit Rig(TestOutputPlan plan = plain_device(), player::PlayerOptions options = {})
        : host(std::make_shared<TestOutputHost>(std::move(plan))) {
        auto p = player::spawn_player(host, std::move(options));
        EXPECT_TRUE(p) << (p ? "" : p.error().chain());
        if (p) player.emplace(std::move(p.value()));
    }
    // Waits until the player thread has taken every Play sent so far.
    bool settle() {
        return host->wait_until(
            [&](const TestOutputHost&) { return player->flags().pending == 0; });
    }
    // Waits until every command sent so far is taken: an empty Play goes last.
    bool sync() {
        player::enqueue_samples(*player, {}, 1000);
        return settle();
    }
};

TEST(Player, StartsWithTheDeviceClosedAfterItsProbe) {
    Rig rig;
    ASSERT_TRUE(rig.player);
    EXPECT_EQ(rig.host->opens(), 1);
    EXPECT_EQ(rig.host->closes(), 1);
    EXPECT_FALSE(rig.player->is_playing());
}

TEST(Player, NoDeviceAndDevicesThatFail) {
    struct Row {
        const char* name;
        TestOutputPlan plan;
        bool starts;
        int device;  // the device that ends up open after a Play
    } rows[] = {
        {"no device at all",
         [] {
             auto p = plain_device();
             p.device_count = 0;
             return p;
         }(),
         false, -1},
        {"no default device",
         [] {
             auto p = plain_device();
             p.has_default = false;
             return p;
         }(),
         false, -1},
        {"default busy, second opens",
         [] {
             auto p = plain_device();
             p.device_count = 3;
             p.failing = {0};
             return p;
         }(),
         true, 1},
        {"every device busy",
         [] {
             auto p = plain_device();
             p.device_count = 2;
             p.failing = {0, 1};
             return p;
         }(),
         false, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto host = std::make_shared<TestOutputHost>(row.plan);
        auto p = player::spawn_player(host);
        ASSERT_EQ(static_cast<bool>(p), row.starts);
        if (!row.starts) {
            EXPECT_EQ(p.error().message(), player::kNoDevice);
            EXPECT_GE(p.error().parts().size(), 2u);
            continue;
        }
        player::enqueue_samples(*p, constant(100, 0.1f), 1000);
        ASSERT_TRUE(host->wait_until([](const TestOutputHost& h) { return h.is_open(); }));
        EXPECT_EQ(host->last_device(), row.device);
    }
}

TEST(Player, PlaysBackToBackAtTheDeviceRateAndClosesWhenDrained) {
    Rig rig;
    player::enqueue_samples(*rig.player, constant(300, 0.25f), 1000);
    player::enqueue_samples(*rig.player, constant(200, -0.5f), 1000);
    EXPECT_TRUE(rig.player->is_playing());  // seen at once after the send
    ASSERT_TRUE(rig.host->wait_until([](const TestOutputHost& h) { return h.appends() == 2; }));
    rig.host->advance(600);
    auto out = rig.host->output();
    ASSERT_EQ(out.size(), 600u);
    for (std::size_t i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(out[i], 0.25f) << i;
    for (std::size_t i = 300; i < 500; ++i) ASSERT_FLOAT_EQ(out[i], -0.5f) << i;
    for (std::size_t i = 500; i < 600; ++i) ASSERT_FLOAT_EQ(out[i], 0.0f) << i;
    // Drained: a busy poll closes the output and clears the flag, long before the 4 s idle rule.
    ASSERT_TRUE(rig.host->wait_until(
        [&](const TestOutputHost& h) { return !h.is_open() && !rig.player->is_playing(); },
        2000ms));
    EXPECT_EQ(rig.host->opens(), 2);
    EXPECT_EQ(rig.host->closes(), 2);
}

TEST(Player, ResamplesToTheDevice) {
    TestOutputPlan plan;
    plan.rate = 48000;
    plan.channels = 2;
    Rig rig(plan);
    player::enqueue_samples(*rig.player, constant(22050, 0.2f), 22050);
    ASSERT_TRUE(rig.host->wait_until([](const TestOutputHost& h) { return h.appends() == 1; }));
    EXPECT_EQ(rig.host->appended_frames(), 48000u);
}

TEST(Player, Volume) {
    struct Row {
        const char* name;
        float volume;
        float expected_gain;
        bool before_open;
    } rows[] = {
        {"half", 0.5f, 0.5f, false},
        {"above the top", 3.0f, 2.0f, false},
        {"negative is silent", -1.0f, 0.0f, false},
        {"sent while closed applies to the next output", 1.5f, 1.5f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        if (row.before_open) {
            rig.player->send(player::SetVolume{row.volume});
            player::enqueue_samples(*rig.player, constant(100, 0.25f), 1000);
        } else {
            player::enqueue_samples(*rig.player, constant(100, 0.25f), 1000);
            rig.player->send(player::SetVolume{row.volume});
        }
        ASSERT_TRUE(rig.sync());
        rig.host->advance(100);
        auto out = rig.host->output();
        ASSERT_EQ(out.size(), 100u);
        EXPECT_FLOAT_EQ(out[50], 0.25f * row.expected_gain);
    }
}

TEST(Player, StopDropsWhatIsQueuedEvenHalfPlayed) {
    Rig rig;
    player::enqueue_samples(*rig.player, constant(1000, 0.25f), 1000);
    ASSERT_TRUE(rig.settle());
    rig.host->advance(500);
    rig.player->send(player::Stop{});
    player::enqueue_samples(*rig.player, constant(100, -0.5f), 1000);
    ASSERT_TRUE(rig.settle());
    rig.host->advance(200);
    auto out = rig.host->output();
    ASSERT_EQ(out.size(), 700u);
    EXPECT_FLOAT_EQ(out[499], 0.25f);
    EXPECT_FLOAT_EQ(out[500], -0.5f);  // the fresh queue plays at once
    EXPECT_FLOAT_EQ(out[599], -0.5f);
    EXPECT_FLOAT_EQ(out[600], 0.0f);
}

TEST(Player, PauseAndResume) {
    std::atomic<int> polls{0};
    player::PlayerOptions opt;
    opt.idle_close = 300ms;  // shortened so that an idle output closes within the test
    opt.on_poll = [&polls](bool before_store) { polls += before_store ? 1 : 0; };
    Rig rig(plain_device(), opt);
    player::enqueue_samples(*rig.player, constant(200, 0.25f), 1000);
    rig.player->send(player::Pause{true});
    // Play appends to the paused queue.
    player::enqueue_samples(*rig.player, constant(100, 0.5f), 1000);
    ASSERT_TRUE(rig.settle());
    rig.host->advance(100);
    EXPECT_FLOAT_EQ(rig.host->output()[50], 0.0f);
    // Paused sound keeps the output: it is still open after the player has looked at it for
    // longer than the idle time.
    const int from = polls.load();
    const int enough = int(opt.idle_close / opt.busy_poll) + 2;
    ASSERT_TRUE(
        rig.host->wait_until([&](const TestOutputHost&) { return polls - from >= enough; }));
    EXPECT_TRUE(rig.host->is_open());
    EXPECT_TRUE(rig.player->is_playing());
    rig.player->send(player::Pause{false});
    ASSERT_TRUE(rig.sync());
    rig.host->clear_output();
    rig.host->advance(300);
    auto out = rig.host->output();
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[250], 0.5f);

    // A pause on an empty queue is lost when that output closes.
    ASSERT_TRUE(rig.host->wait_until([](const TestOutputHost& h) { return !h.is_open(); }));
    player::enqueue_samples(*rig.player, constant(100, 0.1f), 1000);
    ASSERT_TRUE(rig.settle());
    rig.host->advance(100);
    rig.player->send(player::Pause{true});
    ASSERT_TRUE(rig.host->wait_until([](const TestOutputHost& h) { return !h.is_open(); }));
    player::enqueue_samples(*rig.player, constant(100, 0.3f), 1000);
    ASSERT_TRUE(rig.settle());
    rig.host->clear_output();
    rig.host->advance(50);
    EXPECT_FLOAT_EQ(rig.host->output()[10], 0.3f);
}

TEST(Player, StoppedOutputClosesAfterTheIdleTime) {
    Rig rig;  // the real 4 s
    ASSERT_EQ(player::PlayerOptions{}.idle_close, 4000ms);
    player::enqueue_samples(*rig.player, constant(5000, 0.1f), 1000);
    ASSERT_TRUE(rig.settle());
    const auto stopped = std::chrono::steady_clock::now();
    rig.player->send(player::Stop{});
    ASSERT_TRUE(
        rig.host->wait_until([&](const TestOutputHost&) { return !rig.player->is_playing(); }));
    EXPECT_TRUE(rig.host->is_open());
    ASSERT_TRUE(rig.host->wait_until([](const TestOutputHost& h) { return !h.is_open(); },
                                     testutil::kPatience))
        << "the output never closed";
    // Not before the idle time has passed since the stop.
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, 4000ms);
}

TEST(Player, SoundWithoutRateIsDropped) {
    Rig rig;
    player::enqueue_samples(*rig.player, constant(100, 0.1f), 0);
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(rig.player->is_playing());
    EXPECT_EQ(rig.host->appends(), 0u);
}

TEST(Player, ReleaseEndsTheThreadWhileSoundIsQueued) {
    Rig rig;
    player::enqueue_samples(*rig.player, constant(100000, 0.1f), 1000);
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(rig.host->is_open());
    const auto t0 = std::chrono::steady_clock::now();
    rig.player.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_FALSE(rig.host->is_open());
}

// A time-out of the player may rewrite its flag while a Play is already on its way; a reader
// that looks at that moment must still see sound coming.
TEST(Player, FlagStaysSetWhileAPlayIsOnItsWay) {
    std::atomic<const player::Player*> handle{nullptr};
    std::atomic<int> phase{0};  // 0 waiting, 1 sent during a poll, 2 checked
    std::atomic<bool> seen_playing{false};
    std::atomic<bool> armed{false};
    player::PlayerOptions opt;
    opt.busy_poll = 5ms;
    opt.on_poll = [&](bool before_store) {
        const player::Player* p = handle.load();
        if (!p) return;
        if (before_store && phase == 0 && armed) {
            // The thread has just found its queue empty and is about to store false.
            player::enqueue_samples(*p, constant(10, 0.1f), 1000);
            phase = 1;
        } else if (!before_store && phase == 1) {
            seen_playing = p->is_playing();
            phase = 2;
        }
    };
    Rig rig(plain_device(), opt);
    // Keep the output open with an empty queue: one buffer played out, then idle polls.
    player::enqueue_samples(*rig.player, constant(10, 0.1f), 1000);
    ASSERT_TRUE(rig.settle());
    handle = &*rig.player;
    armed = true;
    rig.host->advance(10);
    ASSERT_TRUE(rig.host->wait_until([&](const TestOutputHost&) { return phase == 2; }));
    EXPECT_TRUE(seen_playing);
    handle = nullptr;
}

TEST(Resample, LinearToAnyRate) {
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    auto up = audio::resample_linear(ramp, 100, 200);
    ASSERT_EQ(up.size(), 200u);
    EXPECT_FLOAT_EQ(up[1], 0.5f);
    EXPECT_FLOAT_EQ(up[100], 50.0f);
    auto down = audio::resample_linear(ramp, 22050, 16000);
    EXPECT_EQ(down.size(), 73u);
    auto same = audio::resample_linear(ramp, 48000, 48000);
    EXPECT_EQ(same, ramp);
}

}  // namespace
