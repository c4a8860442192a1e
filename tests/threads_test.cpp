// The program's threads: the three named ones carry their names at OS level.
#include "app/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

namespace {

std::string name_inside(std::string_view name) {
    std::promise<std::string> seen;
    auto got = seen.get_future();
    auto err = qorv::try_spawn_thread(name, [&seen] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen.set_value(buf);
    });
    EXPECT_FALSE(err) << *err;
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

}  // namespace
