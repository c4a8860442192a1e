// needs:
// Runs against the real Secret Service of the test session (gnome-keyring on a session D-Bus).
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "records/api_keys.h"
#include "log.h"
#include "records/settings_json.h"
#include "test_util.h"

namespace {

struct LogCapture {
    std::mutex m;
    std::string all;
    LogCapture() {
        qlog::init("trace", qlog::ColorStyle::Never, [this](std::string_view line) {
            std::lock_guard lock(m);
            all.append(line).push_back('\n');
        });
    }
    ~LogCapture() { qlog::init("info", qlog::ColorStyle::Never); }
};

TEST(SecretService, KeysLiveInTheStoreOnly) {
    ASSERT_FALSE(testutil::env_or_empty("DBUS_SESSION_BUS_ADDRESS").empty())
        << "run through scripts/test, which starts the session bus and the keyring";
    LogCapture log;
    auto store = std::shared_ptr<platform::CredentialStore>(platform::system_credential_store());
    const std::string account = "qorv-test-" + std::to_string(getpid());
    const std::string key = "sk-secret-" + std::to_string(getpid()) + "-ZX81";

    EXPECT_EQ(qorv::load_api_key(store, account), std::nullopt);
    const auto saved = qorv::save_api_key(store, account, key);
    ASSERT_TRUE(saved.stored) << saved.message;
    EXPECT_EQ(qorv::load_api_key(store, account), key);

    // Writing again replaces the secret instead of adding a second credential.
    const std::string newer = key + "-2";
    ASSERT_TRUE(qorv::save_api_key(store, account, newer).stored);
    EXPECT_EQ(qorv::load_api_key(store, account), newer);
    // A second handle on the store sees the same credential.
    EXPECT_EQ(qorv::load_api_key(platform::system_credential_store(), account), newer);
    // Service and account together name the credential.
    EXPECT_EQ(store->read("Another Service", account).secret, std::nullopt);

    ASSERT_TRUE(store->write(std::string(qorv::kCredentialService), account, "").ok);
    EXPECT_EQ(qorv::load_api_key(store, account), std::nullopt);

    testutil::TempDir dir;
    qorv::Settings s = qorv::default_settings();
    s.providers.push_back({account, "Test", "openai", "http://127.0.0.1:1", false, true, ""});
    ASSERT_TRUE(qorv::save_settings(s, dir.path()));
    const std::string file = testutil::read_file(dir / "settings.json");
    EXPECT_NE(file.find(account), std::string::npos);
    EXPECT_EQ(file.find(key), std::string::npos);
    std::lock_guard lock(log.m);
    EXPECT_EQ(log.all.find(key), std::string::npos) << log.all;
}

}  // namespace
