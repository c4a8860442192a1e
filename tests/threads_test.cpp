// The program's threads: the three named ones carry their names at OS level; workers spawned in
// turn end in the order they were spawned.
#include "base/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

std::string name_inside(std::string_view name) {
    std::promise<std::string> seen;
    auto got = seen.get_future();
    auto st = qorv::try_spawn_thread(name, [&seen] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen.set_value(buf);
    });
    EXPECT_TRUE(st) << st.error().chain();
    return got.get();
}

TEST(Threads, NamedAtTheSystemLevel) {
    struct Row {
        std::string_view name;
        std::string seen;  // Linux keeps 15 bytes
    };
    const Row rows[] = {
        {qorv::kThreadKeys, "voice-keys"},
        {qorv::kThreadController, "voice-controlle"},
        {qorv::kThreadStreamer, "voice-streamer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(name_inside(row.name), row.seen);
    }
}

TEST(Threads, UnnamedWorkerKeepsTheProcessName) {
    char own[32] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    EXPECT_EQ(name_inside({}), own);
}

TEST(Threads, WorkersInTurnRunInTheOrderTheyWereSpawned) {
    qorv::InTurn turns;
    std::mutex m;
    std::vector<int> order;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::promise<void> all_done;
    for (int i = 0; i < 6; ++i)
        turns.spawn([&, i] {
            if (i == 0) open.wait();  // the first is slow: none after it may overtake it
            std::lock_guard lock(m);
            order.push_back(i);
            if (order.size() == 6) all_done.set_value();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(order.empty());
    }
    gate.set_value();
    all_done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Another InTurn has turns of its own.
    qorv::InTurn other;
    std::promise<void> ran;
    other.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
